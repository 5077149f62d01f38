#pragma once

#include "VantrelTemplatePack/TemplatePack.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The per-track view states of the mix-view settings (0x2587: one 0x2589 entry
// per track in its 0x258A list, built from the pack's "ptx.view.audio",
// "ptx.view.folder" and "ptx.view.video") and the two "<ALL>" track groups
// (0x202B: every track's ordinal in both 0x202A records).
namespace PTXTrackViewStateWriter {

using Bytes = std::vector<std::byte>;

// One track as its view state sees it.
struct ViewTrack {
    std::int64_t specIndex = 0;
    std::string kind;
    std::int64_t videoFirstOrdinal = 0;     // its position with the video tracks counted first
    std::int64_t nonVideoFirstOrdinal = 0;  // its position with the other tracks counted first
    bool folderOpen = true;
    bool hidden = false;
    friend bool operator==(const ViewTrack&, const ViewTrack&) = default;
};

// Returns the 0x2587 block with one entry per track inserted, the list count set
// and the four enclosing sizes raised. Throws BuildFailure (expand): no 0x258A list
// ("Missing entry: in"), a view template the pack lacks ("Missing template: ...").
Bytes writeViewStates(std::span<const std::byte> block, std::span<const ViewTrack> tracks, const TemplatePack& pack);

// The order of the entries: the tracks' positions in the session description.
std::vector<std::int64_t> entryOrder(std::span<const ViewTrack> tracks);

// The aux and MIDI forms of an audio entry (the aux form falls back to the entry
// when its children are not as expected).
Bytes auxVariant(std::span<const std::byte> entry);
Bytes midiVariant(std::span<const std::byte> entry);

// Returns the 0x202B block with the ordinals of tracks 0..n-1 in both records.
// Throws BuildFailure (expand): not exactly two records ("Expected 2 sub-blocks,
// found N"), a record without its FE FF terminator ("terminator in").
Bytes extendTrackGroups(std::span<const std::byte> block, std::int64_t trackCount);

}  // namespace PTXTrackViewStateWriter
