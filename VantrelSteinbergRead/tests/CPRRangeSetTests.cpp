/*
 * Checks which offsets a set built from unsorted, overlapping, touching, empty and reversed ranges
 * contains.
 */
#include "VantrelSteinbergRead/Container/CPRRangeSet.h"

#include <gtest/gtest.h>

namespace {

TEST(CPRRangeSet, OverlappingAdjacentAndEmptyRanges) {
    // Ends are exclusive: the first three ranges cover 10 to 31, while {40, 40} and {5, 3} cover
    // nothing.
    const CPRRangeSet set({{10, 20}, {15, 30}, {30, 32}, {40, 40}, {50, 51}, {5, 3}});
    struct Case {
        std::int64_t offset;
        bool inside;
    };
    const Case kCases[] = {{9, false}, {10, true}, {25, true}, {31, true}, {32, false},
                           {40, false}, {50, true}, {51, false}, {4, false}, {-1, false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(set.contains(c.offset), c.inside);
    }
    EXPECT_FALSE(CPRRangeSet({}).contains(0));
}

}  // namespace
