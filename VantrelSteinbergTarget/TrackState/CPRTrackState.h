#pragma once

#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <vector>

// A track's colour, notes, hidden, inactive and solo state added to a track brick of
// the template catalogue before the brick is placed: entries of the brick's state list
// (the tagged list after the track's name wire) and attributes of its mixer channel.

// Where the state list of a brick lies.
struct CPRTrackStateList {
    std::int64_t countPosition = 0;
    std::int64_t anchorPosition = 0;  // the last entry with the anchor tag
    std::int64_t endPosition = 0;     // just past the last entry
    std::optional<std::int64_t> psnIPosition;
    // The brick's own colour, hidden and inactive entries (an i64 each), the last of each.
    std::optional<std::int64_t> colourPosition;
    std::optional<std::int64_t> hiddenPosition;
    std::optional<std::int64_t> inactivePosition;
    friend bool operator==(const CPRTrackStateList&, const CPRTrackStateList&) = default;
};

namespace CPRTrackStates {

// The notes entry ("daPN", a text-editor buffer): with the class declared in full when
// the project has no "UTextEditorBuffer" yet, else a reference to `declarationPosition`.
std::vector<std::byte> buildTrackNotepadRecord(std::string_view text, bool declareInFull,
                                               std::int64_t declarationPosition);

// True when no colour is given and none of the five flag bytes has its low bit set.
bool trackStateIsEmpty(std::uint64_t flags, std::optional<std::int64_t> colorIndex);

// The state list with the anchor tag ("iCVT" or "mdit"), behind the track's name wire,
// timebase and events; none when the list is invalid (no name wire, an event or object
// that cannot be measured, count outside 1...256, an entry past the end, a disallowed
// type, no entry with the anchor tag).
std::optional<CPRTrackStateList> parseTrackStateList(std::span<const std::byte> brick, std::string_view anchorTag);

// What the state of a track adds to a brick, before any byte of it changes: each
// insertion (its position in the brick as handed in, its bytes, the entries it adds to
// the state list's count), from the last position to the first (equal positions in the
// order made), where the count lies and the anchor tag found. A colour, hidden or
// inactive entry the brick holds already (a track saved with a colour) takes the value
// in place, as an overwrite of its 8 value bytes: a second entry of the tag would go
// unread behind the first. The inactive entry goes only into a brick anchored by
// "iCVT". Throws CPRError as normalizeTrackTemplateState.
struct CPRStateEntryInsertion {
    std::int64_t position = 0;
    std::vector<std::byte> bytes;
    std::int64_t countIncrement = 0;
    friend bool operator==(const CPRStateEntryInsertion&, const CPRStateEntryInsertion&) = default;
};
struct CPRStateValueOverwrite {
    std::int64_t position = 0;  // of the 8 value bytes
    std::int64_t value = 0;
    friend bool operator==(const CPRStateValueOverwrite&, const CPRStateValueOverwrite&) = default;
};
struct CPRTrackStatePlan {
    std::string_view anchorTag;  // "iCVT" or "mdit"
    std::int64_t countPosition = 0;
    std::vector<CPRStateEntryInsertion> insertions;
    std::vector<CPRStateValueOverwrite> overwrites;  // positions before any insertion
    bool inactiveLeftOut = false;  // asked for, on a brick anchored by "mdit" without an entry of its own
    // The solo attributes join the channel node's attributes: where its count lies (a
    // position before any insertion) and the attributes they add.
    std::optional<std::int64_t> channelCountPosition;
    std::int64_t channelCountIncrement = 0;
    friend bool operator==(const CPRTrackStatePlan&, const CPRTrackStatePlan&) = default;
};
CPRTrackStatePlan planTrackTemplateState(std::span<const std::byte> brick, std::uint64_t flags,
                                         std::optional<std::int64_t> colorIndex, std::span<const std::byte> notepadEntry);

// Inserts the notes, colour, hidden and inactive entries and the solo attributes (which
// the channel node's attribute count then counts, as in a soloed channel Cubase saves),
// growing every size field around each insertion (declarations of `declarationPositions`
// resolve reference words counted from `referenceOrigin`, in the brick's own positions)
// and the entry count. Returns `trackedPosition` moved by the
// bytes inserted before it. Throws CPRError: "track template lacks the iCVT/mdit
// attribute anchor", "track template has an invalid state attribute list", "track
// template lacks the RuntimeID→VUSelect channel slot".
// `applied`, when given, receives each insertion made: its position in the brick as it
// was handed in and its length (a caller moves what it tracks itself by them: bytes at
// or after a position move by its length).
struct CPRStateInsertion {
    std::int64_t position = 0;
    std::int64_t length = 0;
    friend bool operator==(const CPRStateInsertion&, const CPRStateInsertion&) = default;
};
std::int64_t normalizeTrackTemplateState(std::vector<std::byte>& brick, std::int64_t trackedPosition,
                                         std::uint64_t flags, std::optional<std::int64_t> colorIndex,
                                         const std::set<std::int64_t>& declarationPositions,
                                         std::span<const std::byte> notepadEntry,
                                         std::int64_t referenceOrigin = 232,
                                         std::vector<CPRStateInsertion>* applied = nullptr);

}  // namespace CPRTrackStates
