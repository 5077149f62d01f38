/*
 * Checks the order in which a track's clip groups are placed, given as indices into the input
 * list, so the groups themselves stay where they are.
 */
#include "VantrelRPPWrite/RPPClipGroupOrdering.h"

#include <gtest/gtest.h>

namespace {

struct G {
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool takes = false;
};

// The ordering reads a group through these three accessors alone, so a minimal struct can stand in
// for a real clip group.
std::vector<std::size_t> order(const std::vector<G>& groups) {
    return RPPClipGroupOrdering::orderClipGroups<G>(
        groups, [](const G& g) { return g.start; }, [](const G& g) { return g.end; }, [](const G& g) { return g.takes; });
}

TEST(RPPClipGroupOrdering, PlacesGroupsWithTakesAfterWhatTheyOverlap) {
    struct Case {
        const char* name;
        std::vector<G> groups;
        std::vector<std::size_t> want;
    };
    // In the third case the group with takes starts first, at 0, but reaches past 50 and so waits
    // for group 1. An end equal to the next start, as with 100 and 100, causes no wait.
    const Case kCases[] = {
        {"plain groups by start", {{100, 200}, {0, 50}, {50, 60}}, {1, 2, 0}},
        {"equal starts keep their order", {{10, 20}, {10, 30}}, {0, 1}},
        {"takes after the overlapped plain group", {{0, 100, true}, {50, 300}}, {1, 0}},
        {"touching groups do not overlap", {{0, 100, true}, {100, 150}}, {0, 1}},
        {"negative positions compare as signed", {{5, 10}, {-5, 0}}, {1, 0}},
        {"empty track", {}, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(order(c.groups), c.want);
    }
}

}  // namespace
