#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct CPRParsedFile;

// The class table of the project being written: where each class is declared, so that
// a placed brick re-points its class references at the right declaration while bytes
// are inserted before them. Declarations before the split offset (where the build
// inserts) never move; those at or after it move by the two growth deltas; a
// declaration a writer adds is registered at its final position.
// Class name -> position. Looked up by views of names, so a lookup makes no string.
// Hashed rather than ordered: a writer looks up a handful of names per clip block in
// tables of hundreds of names sharing long prefixes, where an ordered search spends
// most of its time comparing those prefixes. Nothing walks a table in order.
// The hasher is deliberately not noexcept: the standard library then keeps each name's
// hash beside it, so a lookup walking a bucket compares stored hashes instead of hashing
// again every name it passes (a table of a few hundred names hashed about 1.7 names a
// lookup).
struct CPRClassNameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
using CPRClassPositions = std::unordered_map<std::string, std::int64_t, CPRClassNameHash, std::equal_to<>>;

struct CPRClasses {
    CPRClassPositions declaredBefore;
    CPRClassPositions declaredAfter;
    CPRClassPositions declaredAdded;
    std::int64_t growthBefore = 0;
    std::int64_t growthAfter = 0;
    friend bool operator==(const CPRClasses&, const CPRClasses&) = default;
};

// What the writers report about lossy fallbacks during one build. The builder owns one
// per build and hands it to the caller with the bytes.
struct CPRBuildReport {
    std::vector<std::string> warnings;
    std::vector<std::string> notes;
    friend bool operator==(const CPRBuildReport&, const CPRBuildReport&) = default;
};

// One entry of the pool's "Audio" folder, registered by a track writer for each file a
// clip of it plays: the pool declaration writes one folder record per entry.
struct CPRPoolEntry {
    std::string name;             // the name the pool shows
    std::int64_t firstValue = 0;  // the record's first word (its node identifier)
    std::int64_t poolID = 0;      // the identifier the clip names (the record's closing number)
    bool flag = false;            // type code 611 instead of 609/873/865
    friend bool operator==(const CPRPoolEntry&, const CPRPoolEntry&) = default;
};

// Pool identifiers of one build: the first handed out is 4; identifiers are reserved
// per track in version and clip order before the track is written.
struct CPRPoolState {
    std::int64_t nextPoolID = 4;
    std::map<std::string, std::int64_t> reservedPoolIDs;  // media key -> identifier
    std::vector<CPRPoolEntry> entryList;                  // in the order registered
    friend bool operator==(const CPRPoolState&, const CPRPoolState&) = default;
};

// One recorded change of the seed: `length` bytes at `position` become `replacement`;
// `extraSizeFields` (seed offsets) grow with it beside the sizes found around it.
struct CPREdit {
    std::int64_t position = 0;
    std::int64_t length = 0;
    std::vector<std::byte> replacement;
    std::vector<std::int64_t> extraSizeFields;
    friend bool operator==(const CPREdit&, const CPREdit&) = default;
};

// The applied form of an edit: start, end (start + replaced length), growth.
struct CPREditSpan {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t growth = 0;
    friend bool operator==(const CPREditSpan&, const CPREditSpan&) = default;
};

// Bytes inserted into a brick at `offset` (relative to the brick's base).
struct CPRInsertion {
    std::int64_t offset = 0;
    std::int64_t length = 0;
    friend bool operator==(const CPRInsertion&, const CPRInsertion&) = default;
};

// An output name with its identifier and route text.
struct CPRNamedRoute {
    std::string name;
    std::int64_t identifier = 0;
    std::string route;
    friend bool operator==(const CPRNamedRoute&, const CPRNamedRoute&) = default;
};

namespace CPRBuildState {

// Where a seed position lies once the edits are applied: an edit that ends at or before
// it counts, one that starts before it but ends after it does not. Additions that
// leave the 64-bit range throw CPRError.
std::vector<CPREditSpan> editSpans(const std::vector<CPREdit>& edits);
std::int64_t shiftPositionPastEdits(std::int64_t position, const std::vector<CPREditSpan>& spans);
// The growth of the spans starting at or before the position (the position not added).
std::int64_t growthOfEditsStartingAtOrBefore(std::int64_t position, const std::vector<CPREditSpan>& spans);
// The positions at or past `threshold` moved by `delta`; order kept.
std::vector<std::int64_t> shiftPositionsFrom(std::vector<std::int64_t> positions, std::int64_t threshold, std::int64_t delta);
// Added class declarations at or past `position` moved by `delta`.
void shiftAddedClassPositionsFrom(CPRClasses& classes, std::int64_t position, std::int64_t delta);

// The edits that end at or before the position, in their order.
std::vector<CPREdit> editsEndingAtOrBefore(const std::vector<CPREdit>& edits, std::int64_t position);
// position + extra + the growth of the edits ending at or before it.
std::int64_t shiftPositionPastEditsPlus(std::int64_t position, const std::vector<CPREdit>& edits, std::int64_t extra);
// As shiftPositionPastEditsPlus, plus the tail length when the position is at or past the
// seed position where the arrangement tail goes in.
std::int64_t mapSeedPosition(std::int64_t position, const std::vector<CPREdit>& edits, std::int64_t extra,
                             std::int64_t tailThreshold, std::int64_t tailLength);

// A tracked position moved by every insertion at or before it (base + offset <= p);
// a position outside the tracked set is returned unchanged.
std::int64_t remapTrackedPosition(std::int64_t position, const std::set<std::int64_t>& tracked,
                                  const std::vector<CPRInsertion>& insertions, std::int64_t base);

// Added class declarations moved by `delta`: at or past the larger of a and b.
void shiftAddedClassPositions(CPRClasses& classes, std::int64_t a, std::int64_t b, std::int64_t delta);
// At or past the position, by the inserted length.
void shiftAddedClassPositionsForInsert(CPRClasses& classes, std::int64_t position, std::int64_t insertedLength);
// At or past base + a and base + b.
void shiftAddedClassPositionsAtSlots(CPRClasses& classes, std::int64_t base, std::int64_t a, std::int64_t b,
                                     std::int64_t delta);
// Only tracked declarations at or past the position, by the inserted length.
void shiftTrackedAddedClassPositions(CPRClasses& classes, const std::set<std::int64_t>& tracked, std::int64_t position,
                                     std::int64_t insertedLength);
// Every added declaration through remapTrackedPosition.
void remapAddedClassPositions(CPRClasses& classes, const std::set<std::int64_t>& tracked,
                              const std::vector<CPRInsertion>& insertions, std::int64_t base);

// A copy of the 8 bytes at each position, in order. Throws CPRError for a position
// whose 8 bytes do not lie inside the bytes.
std::vector<std::pair<std::int64_t, std::vector<std::byte>>> snapshotWordsAt(std::span<const std::byte> bytes,
                                                                             const std::vector<std::int64_t>& positions);

// One record per name of `identifiers` that `routes` also holds, in name order.
std::vector<CPRNamedRoute> joinNameTables(const std::map<std::string, std::int64_t>& identifiers,
                                          const std::map<std::string, std::string>& routes);

// The class table of a parsed project split at `splitOffset`: each name's first
// declaration below the offset, and its first at or after it.
CPRClasses makeClasses(const CPRParsedFile& parsed, std::int64_t splitOffset);
// Before, then added, then after plus both deltas; none when no table holds the name.
// Throws CPRError when the sum leaves the 64-bit range.
std::optional<std::int64_t> lookupDeclaredClass(const CPRClasses& classes, std::string_view name);
// Throws CPRError "class resolution: required class '<name>' is not declared".
std::int64_t requireDeclaredClass(const CPRClasses& classes, std::string_view name);
// The first registration of a name wins.
void registerDeclaredClass(CPRClasses& classes, std::string_view name, std::int64_t position);

// A clip's media key: its pool key when it has one, else its normalised path.
std::string mediaKey(const std::optional<std::string>& poolKey, std::string_view path);
// Empties the reservations, then gives each media key not yet reserved the next
// identifier, group by group and clip by clip.
void reservePoolEntryIDs(CPRPoolState& state, const std::vector<std::vector<std::string>>& mediaKeysByGroup);
// The key's reservation (removed), else the next identifier.
std::int64_t claimPoolEntryID(CPRPoolState& state, const std::string& mediaKey);
// The pool identifier of every registered entry, in order.
std::vector<std::int64_t> poolEntryFourthValues(const CPRPoolState& state);
// The first identifier no entry and no claim has used: one more than the larger of the
// entries' largest identifier and the last one handed out (nextPoolID - 1).
std::int64_t firstFreePoolID(const CPRPoolState& state);

}  // namespace CPRBuildState
