#pragma once

#include "VantrelPTXRead/ContainerAReader.h"
#include "VantrelTemplatePack/TemplatePack.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The track containers of saved sessions as pack templates. Each track of a
// session's roster is matched to its container in the track registry by the
// 8 identity bytes both hold; an audio track gives its channel format's
// container ("ptx.automation.<format>") and the view state of its mix window
// entry ("ptx.view.audio"), an aux track its format's ("ptx.aux.<format>"). The
// sites the track writer patches are found from the container's own bytes:
//
//   "anchorSites"     audio: the playlist anchor (u32 ordinal, 01 00, the ordinal,
//                     FF FF), the ordinal being the track's place among the
//                     session's audio tracks
//   "identitySites"   audio: every place the container holds the track's identity
//   "containerSites"  aux: every place it holds the tag 42 and the identity
//
// A container whose sites cannot be found unambiguously, or that the writer's
// shape check refuses, is not taken; a note says why, and the next track of the
// same kind and format may give it. The first session that gives a template wins.
namespace PTXTrackHarvest {

struct Collected {
    std::vector<TemplatePackEntry> templates;  // in the order first met
    std::vector<std::string> notes;            // containers that could not be taken, and why
};

// Adds the track containers and view state of one session read by our reader.
void collect(const ContainerAReader& reader, const std::string& sessionName, Collected& collected);

// The playlist anchors of a container holding `ordinal`: offsets of (u32 ordinal, 01 00, u32 ordinal, FF FF).
std::vector<std::int64_t> anchorSites(std::span<const std::byte> container, std::uint32_t ordinal);

// Every offset at which the 8 identity bytes occur in the container, from byte 9 on.
std::vector<std::int64_t> identitySites(std::span<const std::byte> container, std::span<const std::byte> identity);

}  // namespace PTXTrackHarvest
