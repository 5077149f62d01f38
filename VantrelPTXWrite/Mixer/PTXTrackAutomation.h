#pragma once

#include "VantrelPTXWrite/Layout/PTXLayoutPlan.h"
#include "VantrelTemplatePack/TemplatePack.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The automation lanes of a track container: the volume, mute and pan lanes of
// the track's main mixer state and the lanes of the send carriers in its send
// table. Pro Tools keeps a value that does not move as a one-record lane resting
// at it, so a lane without automation points is written at the track's static
// value: no lane keeps the automation of the session its container came from.
// Lanes are encoded on their placeholders and applied from the end of the
// container, growing every enclosing block; a failure is a BuildFailure (layout)
// naming the track and leaves the container unchanged.
namespace PTXAutomationWriter {

// The row with the neutral values of a track filled in where the session
// description gives none: volume 0 dB for audio, aux and routing-folder tracks;
// pan 0 for a mono and -100 / 100 for a stereo audio or aux track.
PTXLayoutPlan::TrackRow settled(PTXLayoutPlan::TrackRow row);

// The track's volume, mute and pan lanes (video, folder and MIDI tracks have
// none; a routing folder no mute lane; the pan lanes of a track that is neither
// mono nor stereo are left to the surround panner).
void writeTrackAutomation(std::vector<std::byte>& container, const PTXLayoutPlan::TrackRow& row);

// The level, mute, LFE and panner lanes of the track's sends written by the send
// writer. Returns a note for every automation a send's carrier cannot take.
std::vector<std::string> writeSendAutomation(std::vector<std::byte>& container, const PTXLayoutPlan::TrackRow& row,
                                             const PTXLayoutPlan& plan);

using ContainerWriter =
    std::function<void(std::vector<std::byte>& container, const PTXLayoutPlan::TrackRow& row, const PTXLayoutPlan& plan)>;

// Both, for the settled row, as a per-track container writer whose notes go to
// `notes` (which must outlive it); a surround panner it does not write is noted.
ContainerWriter writer(std::vector<std::string>& notes);

// The same, with the track's surround panner written first from the pack's
// default panner (PTXSurroundPanWriter::writeSurroundPanner; its front and rear
// pan then stand for the track's pan). The pack must outlive the writer.
ContainerWriter writer(const TemplatePack& pack, std::vector<std::string>& notes);

}  // namespace PTXAutomationWriter
