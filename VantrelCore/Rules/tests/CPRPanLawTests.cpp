/*
 * Runs a table of decibel values through panLawCodeFromDecibels and checks that finite values land
 * on the nearest of the laws 0, -3, -4.5 and -6 dB, while NaN and minus infinity give -3 dB.
 */
#include "VantrelCore/Rules/CPRPanLaw.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(CPRPanLaw, NearestProjectPanLaw) {
    struct Case {
        double decibels;
        CPRPanLawCode want;
    };
    const Case kCases[] = {
        {-4.5, {5, -4.5}},  {-1.0, {4, 0.0}},  {-3.0, {2, -3.0}}, {-10.0, {1, -6.0}},
        {-3.75, {2, -3.0}},  // a tie keeps the earlier law
        {-5.25, {5, -4.5}},  {3.0, {4, 0.0}},
        {std::numeric_limits<double>::quiet_NaN(), {2, -3.0}},
        {-std::numeric_limits<double>::infinity(), {2, -3.0}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.decibels);
        EXPECT_EQ(panLawCodeFromDecibels(c.decibels), c.want);
    }
}

}  // namespace
