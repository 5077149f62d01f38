/*
 * Maps byte positions of a seed file to where they lie after edits and insertions, and keeps the
 * class table and pool identifiers a build carries along. Edits become spans, and the shift
 * functions add the growth of spans lying before a position; the comparisons stay in seed
 * coordinates while the results are in output coordinates. No state is held here: registering,
 * shifting, reserving and claiming change the CPRClasses or CPRPoolState the caller passes in. The
 * shift functions move added declarations in place, whereas parsed ones keep their seed offsets
 * and are corrected at lookup. Position sums that overflow throw CPRError.
 */
#include "VantrelSteinbergTarget/State/CPRBuildState.h"

#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"

#include <algorithm>

namespace CPRBuildState {

namespace {

// Signed overflow is undefined in C++, so testing the sum afterwards would prove nothing; the
// builtin reports it instead.
std::int64_t checkedAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) throw CPRError(CPRError::Kind::malformed, "position arithmetic overflows");
    return sum;
}

}  // namespace

std::vector<CPREditSpan> editSpans(const std::vector<CPREdit>& edits) {
    std::vector<CPREditSpan> spans;
    for (const auto& edit : edits) {
        // Growth is the new size less the old: 4 bytes replaced by 10 at 100 give {100, 104, 6},
        // and 8 bytes replaced by 2 give a growth of -6.
        spans.push_back({edit.position, checkedAdd(edit.position, edit.length),
                         checkedAdd(static_cast<std::int64_t>(edit.replacement.size()), -edit.length)});
    }
    return spans;
}

std::int64_t shiftPositionPastEdits(std::int64_t position, const std::vector<CPREditSpan>& spans) {
    auto result = position;
    // Spans are compared with the seed position, not with the running result. With growth 6 at
    // 100..104 and an insertion at 200, position 199 becomes 205; testing that 205 against 200
    // would wrongly add the second growth too.
    for (const auto& span : spans)
        if (span.end <= position) result = checkedAdd(result, span.growth);
    return result;
}

// Tests the start where shiftPositionPastEdits tests the end, so the two differ inside replaced
// bytes: for a span of 100..104, position 103 counts the growth here but is not shifted there.
std::int64_t growthOfEditsStartingAtOrBefore(std::int64_t position, const std::vector<CPREditSpan>& spans) {
    std::int64_t growth = 0;
    for (const auto& span : spans)
        if (span.start <= position) growth = checkedAdd(growth, span.growth);
    return growth;
}

std::vector<std::int64_t> shiftPositionsFrom(std::vector<std::int64_t> positions, std::int64_t threshold, std::int64_t delta) {
    for (auto& position : positions)
        if (position >= threshold) position = checkedAdd(position, delta);
    return positions;
}

// Positions are compared as they stand now, so after one shift the next threshold must be given in
// the already shifted layout. Each entry moves independently, which makes the table's unordered
// walk harmless.
void shiftAddedClassPositionsFrom(CPRClasses& classes, std::int64_t position, std::int64_t delta) {
    for (auto& [name, at] : classes.declaredAdded)
        if (at >= position) at = checkedAdd(at, delta);
}

// The growth deltas stay zero here, so until the caller sets them a declaration past the split
// resolves to its seed offset. A declaration exactly at the split counts as after it.
CPRClasses makeClasses(const CPRParsedFile& parsed, std::int64_t splitOffset) {
    CPRClasses classes;
    for (const auto& [offset, declaration] : parsed.classesByOffset) {
        auto& table = offset < splitOffset ? classes.declaredBefore : classes.declaredAfter;
        table.emplace(declaration.className, offset);  // the first of a name wins
    }
    return classes;
}

// Growth is applied at lookup and never stored, so the caller may change the deltas between
// lookups without touching the table: 500 with deltas 30 and 12 gives 542. An added declaration
// hides one of the same name after the split, but not one before it.
std::optional<std::int64_t> lookupDeclaredClass(const CPRClasses& classes, std::string_view name) {
    if (const auto found = classes.declaredBefore.find(name); found != classes.declaredBefore.end()) return found->second;
    if (const auto found = classes.declaredAdded.find(name); found != classes.declaredAdded.end()) return found->second;
    if (const auto found = classes.declaredAfter.find(name); found != classes.declaredAfter.end()) {
        std::int64_t moved = 0;
        // The second addition runs only when the first fits, so it never works on a wrapped value.
        if (__builtin_add_overflow(found->second, classes.growthBefore, &moved) ||
            __builtin_add_overflow(moved, classes.growthAfter, &moved))
            throw CPRError(CPRError::Kind::malformed, "class resolution: position of '" + std::string(name) + "' overflows");
        return moved;
    }
    return std::nullopt;
}

std::int64_t requireDeclaredClass(const CPRClasses& classes, std::string_view name) {
    if (const auto position = lookupDeclaredClass(classes, name)) return *position;
    throw CPRError(CPRError::Kind::malformed, "class resolution: required class '" + std::string(name) + "' is not declared");
}

// A repeated name is ignored without notice; a registered position changes through the shift
// functions, not by registering again.
void registerDeclaredClass(CPRClasses& classes, std::string_view name, std::int64_t position) {
    classes.declaredAdded.emplace(std::string(name), position);
}

// An empty pool key counts as none, since otherwise unrelated files would share the empty key.
std::string mediaKey(const std::optional<std::string>& poolKey, std::string_view path) {
    if (poolKey && !poolKey->empty()) return *poolKey;
    return PortableFilePath::normalize(path);
}

void reservePoolEntryIDs(CPRPoolState& state, const std::vector<std::vector<std::string>>& mediaKeysByGroup) {
    state.reservedPoolIDs.clear();
    for (const auto& group : mediaKeysByGroup) {
        for (const auto& key : group) {
            // The counter advances only when the key is new: groups {A, B} and {A, C} starting at
            // 4 give A 4, B 5, C 6 and leave 7 next. It is not reset with the reservations, so
            // identifiers left unclaimed become gaps instead of being handed out twice.
            if (state.reservedPoolIDs.emplace(key, state.nextPoolID).second) ++state.nextPoolID;
        }
    }
}

std::int64_t claimPoolEntryID(CPRPoolState& state, const std::string& mediaKey) {
    if (const auto found = state.reservedPoolIDs.find(mediaKey); found != state.reservedPoolIDs.end()) {
        // Copied before the erase, which invalidates the iterator. With the reservation gone, a
        // second claim of the key draws a new identifier, so a caller that wants the same one must
        // remember it.
        const auto id = found->second;
        state.reservedPoolIDs.erase(found);
        return id;
    }
    return state.nextPoolID++;
}

std::vector<CPREdit> editsEndingAtOrBefore(const std::vector<CPREdit>& edits, std::int64_t position) {
    std::vector<CPREdit> ending;
    for (const auto& edit : edits)
        if (checkedAdd(edit.position, edit.length) <= position) ending.push_back(edit);
    return ending;
}

std::int64_t shiftPositionPastEditsPlus(std::int64_t position, const std::vector<CPREdit>& edits, std::int64_t extra) {
    std::int64_t growth = 0;
    // The edits are chosen by the seed position alone; `extra` has no part in the choice.
    for (const auto& span : editSpans(editsEndingAtOrBefore(edits, position))) growth = checkedAdd(growth, span.growth);
    return checkedAdd(checkedAdd(position, extra), growth);
}

std::int64_t mapSeedPosition(std::int64_t position, const std::vector<CPREdit>& edits, std::int64_t extra,
                             std::int64_t tailThreshold, std::int64_t tailLength) {
    const auto shifted = shiftPositionPastEditsPlus(position, edits, extra);
    // The threshold is a seed position, so the unshifted position is tested; the shifted one could
    // cross it merely because earlier edits grew.
    return position >= tailThreshold ? checkedAdd(shifted, tailLength) : shifted;
}

std::int64_t remapTrackedPosition(std::int64_t position, const std::set<std::int64_t>& tracked,
                                  const std::vector<CPRInsertion>& insertions, std::int64_t base) {
    if (!tracked.contains(position)) return position;
    auto moved = position;
    // Every offset refers to the layout before any of the insertions. With base 100, 3 bytes at
    // offset 50 and 7 at 900, position 250 becomes 253 and 1000 becomes 1010.
    for (const auto& insertion : insertions)
        if (checkedAdd(base, insertion.offset) <= position) moved = checkedAdd(moved, insertion.length);
    return moved;
}

void shiftAddedClassPositions(CPRClasses& classes, std::int64_t a, std::int64_t b, std::int64_t delta) {
    shiftAddedClassPositionsFrom(classes, std::max(a, b), delta);
}

void shiftAddedClassPositionsForInsert(CPRClasses& classes, std::int64_t position, std::int64_t insertedLength) {
    shiftAddedClassPositionsFrom(classes, position, insertedLength);
}

void shiftAddedClassPositionsAtSlots(CPRClasses& classes, std::int64_t base, std::int64_t a, std::int64_t b,
                                     std::int64_t delta) {
    shiftAddedClassPositionsFrom(classes, std::max(checkedAdd(base, a), checkedAdd(base, b)), delta);
}

void shiftTrackedAddedClassPositions(CPRClasses& classes, const std::set<std::int64_t>& tracked, std::int64_t position,
                                     std::int64_t insertedLength) {
    // The tracked set is read, not updated: it still names the old positions afterwards, so the
    // caller must refresh it before a further pass.
    for (auto& [name, at] : classes.declaredAdded)
        if (tracked.contains(at) && at >= position) at = checkedAdd(at, insertedLength);
}

void remapAddedClassPositions(CPRClasses& classes, const std::set<std::int64_t>& tracked,
                              const std::vector<CPRInsertion>& insertions, std::int64_t base) {
    for (auto& [name, at] : classes.declaredAdded) at = remapTrackedPosition(at, tracked, insertions, base);
}

std::vector<std::pair<std::int64_t, std::vector<std::byte>>> snapshotWordsAt(std::span<const std::byte> bytes,
                                                                             const std::vector<std::int64_t>& positions) {
    std::vector<std::pair<std::int64_t, std::vector<std::byte>>> words;
    for (const auto position : positions) {
        // The size is made signed before 8 is taken off, so fewer than 8 bytes give a negative
        // limit and refuse every position; an unsigned difference would wrap to a huge one. Of 20
        // bytes, 12 is the last position accepted.
        if (position < 0 || position > static_cast<std::int64_t>(bytes.size()) - 8)
            throw CPRError(CPRError::Kind::malformed, "8-byte word at byte " + std::to_string(position) +
                                                          " lies outside the " + std::to_string(bytes.size()) +
                                                          " bytes of the seed");
        words.emplace_back(position, std::vector<std::byte>(bytes.begin() + position, bytes.begin() + position + 8));
    }
    return words;
}

std::vector<CPRNamedRoute> joinNameTables(const std::map<std::string, std::int64_t>& identifiers,
                                          const std::map<std::string, std::string>& routes) {
    std::vector<CPRNamedRoute> joined;
    for (const auto& [name, identifier] : identifiers)
        if (const auto route = routes.find(name); route != routes.end()) joined.push_back({name, identifier, route->second});
    return joined;
}

std::vector<std::int64_t> poolEntryFourthValues(const CPRPoolState& state) {
    std::vector<std::int64_t> values;
    for (const auto& entry : state.entryList) values.push_back(entry.poolID);
    return values;
}

std::int64_t firstFreePoolID(const CPRPoolState& state) {
    // Reserved identifiers count as handed out, because reserving advanced the counter. The
    // entries are checked as well, since one may carry an identifier above the counter. A fresh
    // state gives 4.
    std::int64_t largest = state.nextPoolID - 1;
    for (const auto value : poolEntryFourthValues(state)) largest = std::max(largest, value);
    return largest + 1;
}

}  // namespace CPRBuildState
