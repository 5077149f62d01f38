#pragma once

#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelTemplatePack/TemplatePack.h"

#include <cstdint>
#include <map>
#include <optional>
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
//   "containerSites"  aux, Instrument: every place it holds the tag 42 and the identity
//   "laneSlotSites"   Instrument: the u16 count of its lane slot list, after the
//                     lane container id; the list ends right before its view state
//   "laneNameSites"   Instrument: each later copy of its name with its u32 length,
//                     outside its input field (no container Pro Tools saved holds
//                     one; a copy in the input field names the input's bus)
//
// A container whose sites cannot be found unambiguously, or that the writer's
// shape check refuses, is not taken; a note says why, and the next track of the
// same kind and format may give it. The first session that gives a template wins.
namespace PTXTrackHarvest {

struct Collected {
    std::vector<TemplatePackEntry> templates;  // in the order first met
    std::vector<std::string> notes;            // containers that could not be taken, and why
    // What the pack must say of a taken template beyond its bytes:
    // "track.instrument.format", the channel format of the Instrument container.
    std::map<std::string, TemplatePackValue> shapeFacts;
};

// The shape fact naming the channel format of the pack's Instrument container.
inline constexpr const char* kInstrumentFormatFact = "track.instrument.format";

// Adds the track containers and view state of one session read by our reader.
void collect(const PTXReader& reader, const std::string& sessionName, Collected& collected);

// The playlist anchors of a container holding `ordinal`: offsets of (u32 ordinal, 01 00, u32 ordinal, FF FF).
std::vector<std::int64_t> anchorSites(std::span<const std::byte> container, std::uint32_t ordinal);

// The count of a saved container's lane slot list: 12 bytes after its ten object
// IDs (8 zero bytes and the u32 lane container id come between), a u16 n there,
// then n u32 entries and the byte 01 right before its first view state (0x2010).
// Nothing when the container does not have that shape.
std::optional<std::int64_t> laneSlotSite(std::span<const std::byte> container);

// The rows of the session's track registry (0x2624), in order; none when it has no
// single registry.
std::vector<PTXStructureIndex::Entry> registryRows(std::span<const std::byte> data);

// Every offset at which the 8 identity bytes occur in the container, from byte 9 on.
std::vector<std::int64_t> identitySites(std::span<const std::byte> container, std::span<const std::byte> identity);

}  // namespace PTXTrackHarvest
