#pragma once

#include "VantrelPTXRead/PTXReader.h"
#include "VantrelTemplatePack/TemplatePack.h"

#include <string>
#include <vector>

// The send carriers of a pack, taken from the sends a saved session holds. Every
// send state (0x260D) in the send table of an audio or aux track becomes the
// carrier "ptx.send.<source>_<code>" for its track's width (1 mono, 2 wider; the
// width from the session's roster, matched to the track by its identity) and its
// destination's format code, once the send writer's own layout check accepts it.
// A carrier is made neutral before it is kept, to the values of a new send:
// post-fader, active, at minus infinity, unmuted, its panners centred (a stereo
// source hard left and hard right), in the settings block and in the resting value
// of its lanes; the destination's number and identity are cleared (the send writer
// writes the destination's). A send holding automation, or of a layout the writer
// does not take, is not taken; a note says why. The first send of a kind wins.
namespace PTXSendHarvest {

struct Collected {
    std::vector<TemplatePackEntry> templates;  // in the order first met
    std::vector<std::string> notes;            // sends that could not be taken, and why
};

// Adds the send carriers of one session read by our reader.
void collect(const PTXReader& reader, const std::string& sessionName, Collected& collected);

}  // namespace PTXSendHarvest
