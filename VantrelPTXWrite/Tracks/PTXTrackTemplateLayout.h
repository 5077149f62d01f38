#pragma once

#include "VantrelPTXRead/Format/PTXStructureIndex.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

// Where, in a session built on the empty-session template, the track writer
// finds the eight top-level blocks it grows (the track catalogue source
// families) and the session's multi-track state, checked against the shape the
// writer was made for. Failures are BuildFailure (expand, invalid template).
struct PTXTrackTemplateLayout {
    struct Slot {
        std::int64_t offset = 0;  // of the block's 0x5A marker
        std::int64_t size = 0;    // its declared size
        std::int64_t end = 0;     // as the index recorded it
        std::int64_t span = 0;    // the bytes the track writer cuts: size when 9 or more, else end - offset
        friend bool operator==(const Slot&, const Slot&) = default;
    };

    // The multi-track state of the session block 0x201f. Where the block is long
    // enough to hold it, a u32 at +85 holds 5 and becomes FF FF FF FF once the
    // session has three or more tracks (a 2024.10 session of 15 tracks holds it).
    // The 53-byte block of Pro Tools 2019.6 to 2022.12 has no such field: its
    // sessions of 3 to 53 tracks hold the same bytes there as the empty ones.
    enum class MultiTrackState { field, none, unknown };

    PTXStructureIndex index;
    std::map<std::uint16_t, Slot> slots;
    MultiTrackState multiTrackState = MultiTrackState::unknown;
    std::int64_t multiTrackStateField = 0;  // offset of the u32, with MultiTrackState::field
    std::int64_t multiTrackOwnerLength = 0;  // bytes of the 0x201f block, for messages
    friend bool operator==(const PTXTrackTemplateLayout&, const PTXTrackTemplateLayout&) = default;
};

namespace PTXTrackTemplateLayouts {

// The families in the order they are located and expanded.
const std::vector<std::uint16_t>& families();

// Returns the layout of the session buffer. Throws BuildFailure (expand): a block chain
// that breaks ("track-composition root structure: ..."), a family that is not
// unique ("track-composition owner 0x2587 count 2"), a slot whose span does not
// fit its block, a 0x201f block that is not unique, or a field at +85 that does
// not hold 5 ("multi-track state field").
PTXTrackTemplateLayout parse(std::span<const std::byte> session);

// Marks the session as holding three or more tracks. With a field, it must still
// hold 5 ("multi-track state field moved" otherwise, buffer unchanged); without
// one nothing is written; a 0x201f shape that no session at hand shows fails
// naming its length, since the writer cannot know where such a session keeps it.
void markMultiTrackState(std::vector<std::byte>& session, const PTXTrackTemplateLayout& layout);

}  // namespace PTXTrackTemplateLayouts
