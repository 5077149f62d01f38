#pragma once

#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

struct CPRParsedFile;

// Which bytes that read as a class reference header are data. Object content is not
// self-describing, so the walks find objects by trying bytes as headers, and ordinary
// data (a position word, a node identifier) can read as a word naming a real declaration
// with a small size. Such a reading is data when the owner's structure rules it out; the
// object index asks the question here.
namespace CPRFalseHeaders {

// An object whose place the parse proved by its owner's structure: a track of the
// Arrangement's list, a record after it, an owner of the registries and the tail, the
// pool registry, its root, folders and entries (the compact ones of the Video folder's
// nested folders too). `header` is where its frame starts (base declarations before it
// included).
using PlacedObject = CPRObjectIndex::PlacedObject;

// The objects the parse placed, by header position (the outer one first where two start
// together).
std::vector<PlacedObject> placedObjects(const CPRParsedFile& parsed);

// The position of the plain reference field in the content of an object of `className`
// whose content starts at `contentStart`, or -1 when the class holds none.
std::int64_t referenceFieldOf(std::string_view className, std::int64_t contentStart);

// Whether the class reference header read at `position` (its object `header`) is data:
// it overlaps `ownerReferenceField` (the reference field of the object around it, or -1)
// without starting at it, or it cannot stand beside `placed` (see placedObjects): it
// starts inside the frame of one, or one starts inside its frame, or one starts inside
// its content and ends past it.
bool isFalseHeader(std::span<const PlacedObject> placed, std::int64_t ownerReferenceField, std::int64_t position,
                   const CPRObjectIndex::Header& header);
// Whether the header cannot stand beside `placed` (the second half of isFalseHeader), for a
// caller that asks about positions in ascending order: `searchedTo` (0 at first) keeps where
// the last search in `placed` stopped, and the next one goes on from there instead of halving
// the whole list again.
bool crossesPlacedObjectFrom(std::span<const PlacedObject> placed, std::int64_t position,
                             const CPRObjectIndex::Header& header, std::size_t& searchedTo);
// The isFalseHeader answer for such a caller (a walk). Inline: the walks ask it of every word
// that heads an object, and most of those lie before the next placed object, in no frame of
// the one before: that is told here without the search.
inline bool isFalseHeader(std::span<const PlacedObject> placed, std::int64_t ownerReferenceField, std::int64_t position,
                          const CPRObjectIndex::Header& header, std::size_t& searchedTo) {
    const auto field = ownerReferenceField;
    if (field >= 0 && position != field && position < field + 4 && position + 8 > field) return true;
    if (placed.empty()) return false;
    // Every placed object before `searchedTo` starts at or before the position asked last.
    const auto next = searchedTo < placed.size() ? searchedTo : placed.size();
    if (next == placed.size() || placed[next].header > position) {
        if (next > 0 && placed[next - 1].header < position && position < placed[next - 1].contentStart) return true;
        if (next == placed.size() || placed[next].header >= header.end) {
            searchedTo = next;
            return false;
        }
    }
    return crossesPlacedObjectFrom(placed, position, header, searchedTo);
}

}  // namespace CPRFalseHeaders
