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

// Inserts the notes, colour, hidden and inactive entries and the solo attributes,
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
