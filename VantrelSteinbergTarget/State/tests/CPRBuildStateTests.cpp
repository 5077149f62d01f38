#include "VantrelSteinbergTarget/State/CPRBuildState.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

CPRParsedFile declaring(const std::vector<std::pair<std::int64_t, std::string>>& declarations) {
    CPRParsedFile parsed;
    for (const auto& [offset, name] : declarations)
        parsed.classesByOffset[offset] = CPRClassDecl{.declarationOffset = offset, .className = name, .isFull = true};
    return parsed;
}

TEST(CPRBuildState, ClassesResolveBeforeThenAddedThenAfterWithGrowth) {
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
        ADD_FAILURE() << "resolved";
    } catch (const CPRError& error) {
        EXPECT_NE(std::string(error.what()).find("class resolution: required class 'AMissing' is not declared"),
                  std::string::npos)
            << error.what();
    }
    classes.growthAfter = std::numeric_limits<std::int64_t>::max();
    EXPECT_THROW((void)CPRBuildState::lookupDeclaredClass(classes, "ALate"), CPRError);
}

TEST(CPRBuildState, PoolIdentifiersAreReservedInVersionAndClipOrder) {
    CPRPoolState state;
    CPRBuildState::reservePoolEntryIDs(state, {{"A", "B"}, {"A", "C"}});
    EXPECT_EQ(state.reservedPoolIDs, (std::map<std::string, std::int64_t>{{"A", 4}, {"B", 5}, {"C", 6}}));
    EXPECT_EQ(state.nextPoolID, 7);
    EXPECT_EQ(CPRBuildState::claimPoolEntryID(state, "A"), 4);
    EXPECT_EQ(CPRBuildState::claimPoolEntryID(state, "A"), 7);  // a second claim gets a fresh identifier
    EXPECT_EQ(CPRBuildState::claimPoolEntryID(state, "D"), 8);  // not reserved: the counter
    // A new reservation drops what was not claimed.
    CPRBuildState::reservePoolEntryIDs(state, {{"E"}});
    EXPECT_EQ(state.reservedPoolIDs, (std::map<std::string, std::int64_t>{{"E", 9}}));
    EXPECT_EQ(CPRBuildState::mediaKey(std::string("pool:1"), "/a/b.wav"), "pool:1");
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
    const std::vector<Case> cases{
        {99, 99, 0}, {100, 100, 6}, {103, 103, 6}, {104, 110, 6}, {199, 205, 6}, {200, 212, 12}, {500, 512, 12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CPRBuildState::shiftPositionPastEdits(c.position, spans), c.shifted) << c.position;
        EXPECT_EQ(CPRBuildState::growthOfEditsStartingAtOrBefore(c.position, spans), c.growthStartingAtOrBefore) << c.position;
    }
    EXPECT_EQ(CPRBuildState::shiftPositionsFrom({50, 200, 100, 300}, 100, 7), (std::vector<std::int64_t>{50, 207, 107, 307}));
    CPRClasses classes;
    classes.declaredAdded = {{"ABefore", 90}, {"AAt", 100}, {"AAfter", 150}};
    CPRBuildState::shiftAddedClassPositionsFrom(classes, 100, 6);
    EXPECT_EQ(classes.declaredAdded, (std::map<std::string, std::int64_t>{{"ABefore", 90}, {"AAt", 106}, {"AAfter", 156}}));
    EXPECT_THROW((void)CPRBuildState::shiftPositionPastEdits(std::numeric_limits<std::int64_t>::max(), spans), CPRError);
}

}  // namespace
