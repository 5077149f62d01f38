#pragma once

#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Byte-level searches over a whole project or a brick cut from one. Every object is a
// header (an inline class declaration or a class reference word), a big-endian u32
// size field and its content; these functions find the headers, the size fields an
// edit must change, name wires and segment distance fields. They keep no state.
namespace CPRProjectBytes {

using Bytes = std::span<const std::byte>;

// Origin of class reference words in the projects the writer builds. A project read
// from disk counts from where its Arrangement archive starts (the parse's archive base);
// every function that follows references takes that origin.
inline constexpr std::int64_t kReferenceOrigin = 232;
// Distance of a segment self-pointer from its own field when a block names none.
inline constexpr std::int64_t kDefaultSegmentDistance = 276;

using ObjectHeader = CPRObjectIndex::Header;

struct ClassDeclarationAt {
    std::int64_t position = 0;  // first marker byte
    std::string name;
    friend bool operator==(const ClassDeclarationAt&, const ClassDeclarationAt&) = default;
};

struct NameWire {
    std::int64_t position = 0;  // the length word
    std::string name;
    friend bool operator==(const NameWire&, const NameWire&) = default;
};

// A u32 stored 8 bytes after a segment marker 04 01 00 00: either a distance entry
// (own position minus the block's distance) or a class reference word.
struct SegmentSelfPointer {
    std::int64_t field = 0;
    std::uint32_t value = 0;
    bool isClassReference() const { return (value & 0x80000000u) != 0; }
    friend bool operator==(const SegmentSelfPointer&, const SegmentSelfPointer&) = default;
};

// Every run shaped like an inline class declaration (CPRObjectIndex::declarationAt), in file order.
std::vector<ClassDeclarationAt> scanClassDeclarations(Bytes bytes);
std::set<std::int64_t> declarationPositions(Bytes bytes);

using CPRObjectIndex::passLowBytes;

// The header at `position` by the object index's rule (CPRObjectIndex::headerAt): an inline
// declaration, or a reference word whose target is an earlier declaration of the bytes, the
// base class declared at the origin excepted. `limit` is the largest end accepted; `count`
// must be the length of the bytes.
std::optional<ObjectHeader> probeObjectHeaderByTarget(Bytes bytes, std::int64_t position, std::int64_t limit,
                                                      std::int64_t count, std::int64_t origin = kReferenceOrigin);

// As probeObjectHeaderByTarget for a brick written apart from its project: a reference
// word's target inside the bytes is tested as there; one outside them (negative, or past
// their end) is a declaration when `isOutsideDeclaration` says so.
using OutsideDeclarationTest = std::function<bool(std::int64_t target)>;
std::optional<ObjectHeader> probeBrickObjectHeader(Bytes bytes, std::int64_t position, std::int64_t limit,
                                                   std::int64_t origin, const OutsideDeclarationTest& isOutsideDeclaration);
// The size fields of the brick's objects that contain `position`, found with that probe
// (the walk of findEnclosingSizeFieldsByTarget, within the brick); `outsideClassName`
// names the class declared at a position outside the bytes, which that walk's reading of
// reference fields needs (none: no class).
using OutsideClassName = std::function<std::string(std::int64_t target)>;
std::vector<std::int64_t> findBrickEnclosingSizeFields(Bytes bytes, std::int64_t position, std::int64_t origin,
                                                       const OutsideDeclarationTest& isOutsideDeclaration,
                                                       const OutsideClassName& outsideClassName = {});

// The object index's header at `position` of the first `count` bytes of a brick whose class
// words are not bound yet: a word heads an object where its own position is one of
// `referencePositions` (the brick's class reference slots), whatever it points at.
std::optional<ObjectHeader> probeTemplateObjectHeader(Bytes bytes, std::int64_t position, std::int64_t limit,
                                                      std::int64_t count, const std::set<std::int64_t>& referencePositions,
                                                      std::int64_t origin = kReferenceOrigin);
// The size fields of the objects of a brick that contain `position`, found with that probe.
std::set<std::int64_t> findTemplateEnclosingSizeFields(Bytes bytes, std::int64_t position,
                                                       const std::set<std::int64_t>& referencePositions,
                                                       std::int64_t origin = kReferenceOrigin);
// The same size fields, outermost first, with the reference positions in ascending order
// (an edit loop makes them anew for each edit, which costs a set a node each).
std::vector<std::int64_t> findTemplateEnclosingSizeFields(Bytes bytes, std::int64_t position,
                                                          std::span<const std::int64_t> sortedReferencePositions,
                                                          std::int64_t origin = kReferenceOrigin);
// The same with the brick's class words (by position, ascending).
std::vector<std::int64_t> findTemplateEnclosingSizeFields(Bytes bytes, std::int64_t position,
                                                          std::span<const CPRObjectIndex::ClassWord> words,
                                                          std::int64_t origin = kReferenceOrigin);

// Size fields of the objects that contain `position` (content start <= position < end),
// outermost first, found with probeObjectHeaderByTarget. An object ending exactly at
// `position` does not contain it. The search passes over bytes inside an object's plain
// reference field that read as a class reference header (CPRFalseHeaders), as the
// splice's walk does.
std::vector<std::int64_t> findEnclosingSizeFieldsByTarget(Bytes bytes, std::int64_t position, std::int64_t origin = kReferenceOrigin);

// The position of the first declaration of each class name.
std::map<std::string, std::int64_t> firstDeclarationOffsets(Bytes bytes);

// The values after every "RuntimeID" key (the key, 00, 00 01, then a signed 64-bit
// value): the largest and smallest, or none without a key. `shiftRuntimeIDs` returns
// the bytes with `delta` added to each value. Throws CPRError when a key's value is cut
// off or a shifted value leaves the signed 64-bit range.
std::optional<std::int64_t> maxRuntimeID(Bytes bytes);
std::optional<std::int64_t> minRuntimeID(Bytes bytes);
std::vector<std::byte> shiftRuntimeIDs(Bytes bytes, std::int64_t delta);

// The first name wire of a track brick: the nearest u32 L before a 00 EF BB BF
// terminator t with L = t - (L's position), 1 to 86 name bytes. Throws CPRError.
NameWire locateTrackNameWire(Bytes brick);

// u32 (byte count + 4), the bytes, 00 EF BB BF.
std::vector<std::byte> encodeNameWire(std::string_view name);

// The segment distance fields of a block, in file order: distance entries whose
// distance equals the block's own (or 276), and class reference words that point at a
// declaration of the bytes.
std::vector<SegmentSelfPointer> findSegmentSelfPointers(Bytes bytes, std::int64_t origin = kReferenceOrigin);

// The thrower of the writer's byte sinks: a refused write becomes a CPRError naming
// the field and its offset.
[[noreturn]] void throwSinkError(std::string message, std::uint64_t offset);

}  // namespace CPRProjectBytes
