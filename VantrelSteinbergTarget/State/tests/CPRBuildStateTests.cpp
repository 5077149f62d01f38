/*
 * Checks the position maps, the class table and the pool identifiers against small cases worked
 * out by hand, and class lookup also against a plain model over seeded random tables. Most cases
 * sit on a boundary and one step beside it, because the functions differ mainly in whether a
 * threshold is inclusive and whether an edit's start or end is tested. Each test builds its own
 * state, so they can run in any order.
 */
#include "VantrelSteinbergTarget/State/CPRBuildState.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <string>

namespace {

// Fills in just the declarations, which are all that makeClasses reads. Offsets must differ: a
// repeated one would overwrite the earlier declaration.
CPRParsedFile declaring(const std::vector<std::pair<std::int64_t, std::string>>& declarations) {
    CPRParsedFile parsed;
    for (const auto& [offset, name] : declarations)
        parsed.classesByOffset[offset] = CPRClassDecl{.declarationOffset = offset, .className = name, .isFull = true};
    return parsed;
}

TEST(CPRBuildState, ClassesResolveBeforeThenAddedThenAfterWithGrowth) {
    // The split at 400 puts 100, 150 and 300 before it and 500, 520 and 600 after. AAdded would
    // resolve to 642 if the table after the split were asked before the added one.
    auto classes = CPRBuildState::makeClasses(
        declaring({{100, "ATwice"}, {150, "ATwice"}, {300, "ASplit"}, {500, "ALate"}, {520, "ALate"}, {600, "AAdded"}}), 400);
    classes.growthBefore = 30;
    classes.growthAfter = 12;
    CPRBuildState::registerDeclaredClass(classes, "AAdded", 900);
    CPRBuildState::registerDeclaredClass(classes, "AAdded", 950);  // the first registration wins
    CPRBuildState::registerDeclaredClass(classes, "ANew", 1000);
    struct Case {
        const char* name;
        std::optional<std::int64_t> expected;
    };
    const std::vector<Case> cases{
        {"ATwice", 100},   // declared twice before the split: the first
        {"ASplit", 300},   // before the split: never moves
        {"ALate", 542},    // after the split at 500, grown by 30 and 12
        {"AAdded", 900},   // added, also declared after the split: the added position
        {"ANew", 1000},
        {"AMissing", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(CPRBuildState::lookupDeclaredClass(classes, c.name), c.expected) << c.name;
    try {
        (void)CPRBuildState::requireDeclaredClass(classes, "AMissing");
        // Records a failure without throwing, so the catch below does not mistake it for the
        // expected error.
        ADD_FAILURE() << "resolved";
    } catch (const CPRError& error) {
        EXPECT_NE(std::string(error.what()).find("class resolution: required class 'AMissing' is not declared"),
                  std::string::npos)
            << error.what();
    }
    // 500 + 30 still fits, so it is the second addition, of the largest 64-bit value, that
    // overflows here.
    classes.growthAfter = std::numeric_limits<std::int64_t>::max();
    EXPECT_THROW((void)CPRBuildState::lookupDeclaredClass(classes, "ALate"), CPRError);
}

// The class table is searched by hash; the plain rule is a walk of the declarations in
// the order they were made, the first of a name winning, table by table. Seeded tables
// of names that share long prefixes, are prefixes of one another, differ in their last
// byte only or hold a NUL, are looked up by every name and by names they lack. Some
// tables hold hundreds of names, as a project's do, so that buckets hold several names
// and a lookup walks past names whose stored hash it compares.
TEST(CPRBuildState, ClassLookupAgreesWithAWalkOfTheDeclarationsInOrder) {
    // The explicit length of 11 keeps the NUL and what follows it; built from the pointer alone,
    // the string would end at "PAudio".
    std::vector<std::string> pool{"MAudioEvent", "MAudioEvents", "MAudioEvenT", "MAudio", "M", "",
                                  "PAudioClip", "PAudioClip2", std::string("PAudio\0Clip", 11), "MFadeIn",
                                  "MFadeOut", "MLinearInterpolator", "MInterpolator", "FAttributes",
                                  "PGridDefinition", "MRegionMarker", "MParamEvent", "MAutomationTrack"};
    for (int k = 0; k < 300; ++k) pool.push_back("MAutomationTrackEventListNode" + std::to_string(k));
    using Declarations = std::vector<std::pair<std::string, std::int64_t>>;
    // The model keeps repeats and returns the first match, which is what an emplace that ignores
    // repeats must amount to.
    const auto plain = [](const Declarations& made, std::string_view name) -> std::optional<std::int64_t> {
        for (const auto& [declared, at] : made)
            if (declared == name) return at;
        return std::nullopt;
    };
    // The engine's sequence is fixed by the C++ standard and is reduced with % rather than a
    // distribution, whose results may vary between libraries, so a failing round can be reproduced
    // elsewhere.
    std::mt19937_64 random(0x5eed);
    for (int round = 0; round < 200; ++round) {
        CPRClasses classes;
        classes.growthBefore = static_cast<std::int64_t>(random() % 64);
        classes.growthAfter = static_cast<std::int64_t>(random() % 64);
        Declarations before, added, after;
        // Anything from 0 to 317 draws from the 318 names. Names are drawn with repetition, so one
        // may recur within a table or appear in several, which tests both the first-wins rule and
        // the order of the tables.
        const auto count = random() % pool.size();
        for (std::size_t k = 0; k < count; ++k) {
            const auto& name = pool[random() % pool.size()];
            const auto at = static_cast<std::int64_t>(random() % 10000);
            switch (random() % 3) {
                // The table and its model must be filled together with the same name and position;
                // the comma keeps the pair in one statement.
                case 0: classes.declaredBefore.emplace(name, at), before.emplace_back(name, at); break;
                case 1: CPRBuildState::registerDeclaredClass(classes, name, at), added.emplace_back(name, at); break;
                default: classes.declaredAfter.emplace(name, at), after.emplace_back(name, at); break;
            }
        }
        // Goes through the whole pool, so names that were never drawn check that a miss gives no
        // position.
        for (const auto& name : pool) {
            std::optional<std::int64_t> expected = plain(before, name);
            if (!expected) expected = plain(added, name);
            // Growth belongs to the last table alone; adding it to a match in the first two would
            // move declarations that must stay put.
            if (!expected)
                if (const auto late = plain(after, name)) expected = *late + classes.growthBefore + classes.growthAfter;
            EXPECT_EQ(CPRBuildState::lookupDeclaredClass(classes, name), expected) << "round " << round << " '" << name << "'";
        }
    }
}

TEST(CPRBuildState, PoolIdentifiersAreReservedInVersionAndClipOrder) {
    CPRPoolState state;
    // The second "A" takes no identifier, so "C" gets 6 rather than 7.
    CPRBuildState::reservePoolEntryIDs(state, {{"A", "B"}, {"A", "C"}});
    EXPECT_EQ(state.reservedPoolIDs, (std::map<std::string, std::int64_t>{{"A", 4}, {"B", 5}, {"C", 6}}));
    EXPECT_EQ(state.nextPoolID, 7);
    EXPECT_EQ(CPRBuildState::claimPoolEntryID(state, "A"), 4);
    EXPECT_EQ(CPRBuildState::claimPoolEntryID(state, "A"), 7);  // a second claim gets a fresh identifier
    EXPECT_EQ(CPRBuildState::claimPoolEntryID(state, "D"), 8);  // not reserved: the counter
    // A new reservation drops what was not claimed.
    CPRBuildState::reservePoolEntryIDs(state, {{"E"}});
    // "B" and "C" were never claimed, yet 5 and 6 do not come back: the counter stood at 9 after
    // the claims and goes on from there.
    EXPECT_EQ(state.reservedPoolIDs, (std::map<std::string, std::int64_t>{{"E", 9}}));
    EXPECT_EQ(CPRBuildState::mediaKey(std::string("pool:1"), "/a/b.wav"), "pool:1");
    // Two spellings of one path are compared with each other, leaving the exact normalised form to
    // PortableFilePath.
    EXPECT_EQ(CPRBuildState::mediaKey(std::nullopt, "/a/./b.wav"), CPRBuildState::mediaKey(std::nullopt, "/a/b.wav"));
}

// Edits (100, 4 bytes -> 10) and (200, 0 -> 6), both of growth 6.
TEST(CPRBuildState, SeedPositionsMapPastTheEditsThatEndBeforeThem) {
    const std::vector<CPREdit> edits{{100, 4, std::vector<std::byte>(10), {}}, {200, 0, std::vector<std::byte>(6), {}}};
    const auto spans = CPRBuildState::editSpans(edits);
    EXPECT_EQ(spans, (std::vector<CPREditSpan>{{100, 104, 6}, {200, 200, 6}}));
    struct Case {
        std::int64_t position, shifted, growthStartingAtOrBefore;
    };
    // 103 lies within the replaced bytes 100..104: it is not shifted, though the edit has started
    // and its growth of 6 counts. 104 is the first position shifted. At 200 the insertion counts
    // at once, since it starts and ends there, giving 200 + 6 + 6 = 212.
    const std::vector<Case> cases{
        {99, 99, 0}, {100, 100, 6}, {103, 103, 6}, {104, 110, 6}, {199, 205, 6}, {200, 212, 12}, {500, 512, 12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CPRBuildState::shiftPositionPastEdits(c.position, spans), c.shifted) << c.position;
        EXPECT_EQ(CPRBuildState::growthOfEditsStartingAtOrBefore(c.position, spans), c.growthStartingAtOrBefore) << c.position;
    }
    // The input is deliberately unsorted: the result must keep its order, and 100, equal to the
    // threshold, must move.
    EXPECT_EQ(CPRBuildState::shiftPositionsFrom({50, 200, 100, 300}, 100, 7), (std::vector<std::int64_t>{50, 207, 107, 307}));
    CPRClasses classes;
    classes.declaredAdded = {{"ABefore", 90}, {"AAt", 100}, {"AAfter", 150}};
    CPRBuildState::shiftAddedClassPositionsFrom(classes, 100, 6);
    EXPECT_EQ(classes.declaredAdded, (CPRClassPositions{{"ABefore", 90}, {"AAt", 106}, {"AAfter", 156}}));
    // Both spans end before the largest 64-bit value, so adding the first growth of 6 already
    // overflows.
    EXPECT_THROW((void)CPRBuildState::shiftPositionPastEdits(std::numeric_limits<std::int64_t>::max(), spans), CPRError);
}

TEST(CPRBuildState, SeedPositionsMapPastEditsAndTheTail) {
    const std::vector<CPREdit> edits{{100, 4, std::vector<std::byte>(10), {}},
                                     {200, 0, std::vector<std::byte>(6), {}},
                                     {300, 8, std::vector<std::byte>(2), {}}};  // growth -6
    // The insertion at 200 has no length and so ends at 200 and counts; the edit at 300 does not.
    EXPECT_EQ(CPRBuildState::editsEndingAtOrBefore(edits, 200).size(), 2u);
    struct Case {
        std::int64_t position, extra, mapped;
    };
    // Threshold 500, tail length 40: 499 gets no tail, 500 does; the shrinking edit pulls
    // later positions back by 6.
    const Case cases[] = {{99, 0, 99}, {104, 3, 113}, {307, 0, 319}, {308, 0, 314}, {499, 0, 505}, {500, 0, 546}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(CPRBuildState::mapSeedPosition(c.position, edits, c.extra, 500, 40), c.mapped);
    }
    // 104 + 1 + 6: the edit ending exactly at 104 counts, and no tail is involved.
    EXPECT_EQ(CPRBuildState::shiftPositionPastEditsPlus(104, edits, 1), 111);
}

TEST(CPRBuildState, AddedClassesMoveFromTheirThresholdInclusive) {
    // Neighbouring values surround the thresholds 250 and 1000, so a comparison that is off by one
    // moves the wrong entry.
    const CPRClassPositions start{{"A", 249}, {"B", 250}, {"C", 300}, {"D", 999}, {"E", 1000}};
    struct Case {
        const char* name;
        std::function<void(CPRClasses&)> shift;
        CPRClassPositions expected;
    };
    // Names the positions of B and E in the starting table; C and D lie past the thresholds used
    // below but are untracked and must stay.
    const std::set<std::int64_t> tracked{250, 1000};
    // The slots case starts at the larger of 250 and 249, so A at 249 stays. In the tracked case B
    // is tracked but lies below 260, which leaves E alone to move. In the last case the insertions
    // fall at 150 and 1000: B passes the first and gains 3, E passes both and gains 10.
    const Case cases[] = {
        {"from the larger of 300 and 250", [](CPRClasses& c) { CPRBuildState::shiftAddedClassPositions(c, 300, 250, 5); },
         {{"A", 249}, {"B", 250}, {"C", 305}, {"D", 1004}, {"E", 1005}}},
        {"insert of 24 at 1000", [](CPRClasses& c) { CPRBuildState::shiftAddedClassPositionsForInsert(c, 1000, 24); },
         {{"A", 249}, {"B", 250}, {"C", 300}, {"D", 999}, {"E", 1024}}},
        {"slots 200+50 and 200+49", [](CPRClasses& c) { CPRBuildState::shiftAddedClassPositionsAtSlots(c, 200, 50, 49, 1); },
         {{"A", 249}, {"B", 251}, {"C", 301}, {"D", 1000}, {"E", 1001}}},
        {"tracked only", [&](CPRClasses& c) { CPRBuildState::shiftTrackedAddedClassPositions(c, tracked, 260, 8); },
         {{"A", 249}, {"B", 250}, {"C", 300}, {"D", 999}, {"E", 1008}}},
        {"remapped through insertions",
         [&](CPRClasses& c) { CPRBuildState::remapAddedClassPositions(c, tracked, {{.offset = 50, .length = 3}, {.offset = 900, .length = 7}}, 100); },
         {{"A", 249}, {"B", 253}, {"C", 300}, {"D", 999}, {"E", 1010}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new table for each case, as the shifts work in place and would otherwise add up.
        CPRClasses classes;
        classes.declaredAdded = start;
        c.shift(classes);
        EXPECT_EQ(classes.declaredAdded, c.expected);
    }
}

TEST(CPRBuildState, SnapshotsAreCopiesAndAWordOutsideIsRefused) {
    std::vector<std::byte> bytes(20);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::byte>(i);
    // 12 is the last position whose word fits in 20 bytes: it covers 12 to 19.
    const auto words = CPRBuildState::snapshotWordsAt(bytes, {0, 12});
    // Changed after the snapshot: the first word must still begin with 0, which a view into the
    // buffer would not.
    bytes[0] = std::byte{0xFF};
    // Stops the test here if the count is wrong, before the words are indexed.
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].second.front(), std::byte{0});
    EXPECT_EQ(words[1].second.back(), std::byte{19});
    // One step outside at either end: 13 + 8 is 21, one more than the 20 bytes held.
    for (const std::int64_t outside : {-1, 13}) {
        SCOPED_TRACE(outside);
        EXPECT_THROW((void)CPRBuildState::snapshotWordsAt(bytes, {outside}), CPRError);
    }
}

TEST(CPRBuildState, NameTablesJoinOnNamesBothHold) {
    // A name missing from either side is dropped: "Only A" has no route and "Only B" no
    // identifier.
    EXPECT_EQ(CPRBuildState::joinNameTables({{"Bus A", 3}, {"Group", 9}, {"Only A", 1}}, {{"Bus A", "r1"}, {"Group", "r2"}, {"Only B", "r3"}}),
              (std::vector<CPRNamedRoute>{{"Bus A", 3, "r1"}, {"Group", 9, "r2"}}));
}

}  // namespace
