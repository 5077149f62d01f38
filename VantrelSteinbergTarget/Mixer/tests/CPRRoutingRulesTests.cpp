/*
 * Checks three sets of routing rules on plain values, without any project file. Format names
 * decide whether one channel format can feed another, and a pair of left and right positions is
 * turned into the knobs of a panner. For automation, the four position lanes are brought onto one
 * shared set of times, and the knobs at each time must equal those computed directly from the
 * positions there. Reading a lane between its points is tested on its own.
 */
#include "VantrelSteinbergTarget/Mixer/CPRRoutingRules.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using CPRRoutingRules::PannerLane;

// Each string is a row, and character d of row s answers whether format s may feed format d. Only
// mono and stereo reach every column. Direction matters: "3.0" goes into "5.1" but not the other
// way round.
TEST(CPRRoutingRules, RoutableFormatsFollowThePannersAtHand) {
    const std::array<const char*, 9> formats = {"mono", "stereo", "3.0", "4.0", "5.0", "5.1", "7.1", "7.0.2", "7.1.2"};
    // Rows: source; columns: destination, in the order above.
    const std::array<const char*, 9> expected = {
        "yyyyyyyyy",  // mono
        "yyyyyyyyy",  // stereo
        "nnynyynnn",  // 3.0
        "nnnyyynnn",  // 4.0
        "nnnnyynnn",  // 5.0
        "nnnnnynnn",  // 5.1
        "nnnnnnyny",  // 7.1
        "nnnnnnnyn",  // 7.0.2
        "nnnnnnnny",  // 7.1.2
    };
    for (std::size_t s = 0; s < formats.size(); ++s)
        for (std::size_t d = 0; d < formats.size(); ++d)
            EXPECT_EQ(CPRRoutingRules::isRoutableFormat(formats[s], formats[d]), expected[s][d] == 'y')
                << formats[s] << " into " << formats[d];
    // A name outside the formats reaches only itself.
    EXPECT_TRUE(CPRRoutingRules::isRoutableFormat("quad", "quad"));
    for (const char* format : formats) {
        EXPECT_FALSE(CPRRoutingRules::isRoutableFormat("quad", format)) << format;
        EXPECT_FALSE(CPRRoutingRules::isRoutableFormat(format, "quad")) << format;
    }
    // Names are compared with their case.
    EXPECT_FALSE(CPRRoutingRules::isRoutableFormat("Stereo", "stereo"));
    EXPECT_TRUE(CPRRoutingRules::isRoutableFormat("stereo", "5.1.2"));
    EXPECT_TRUE(CPRRoutingRules::isRoutableFormat("5.1", "5.1.2"));
    EXPECT_FALSE(CPRRoutingRules::isRoutableFormat("5.1.2", "7.1.2"));  // the 7.x buses take mono/stereo only
}

// The scale is half the distance between the positions and the rotation follows the direction from
// left to right. For (-100, -100) and (100, 100) the distance is about 282.84, so the scale is
// about 141.42.
TEST(CPRRoutingRules, PannerKnobsOfPositionPairs) {
    struct Case {
        double lx, ly, rx, ry;
        double x, y, scale, rotation;
    };
    const double wide = 100.0 * std::sqrt(2.0);
    // Both positions at 50 give sqrt(3125) - 25, about 30.9 and not 50: the centre knob is not
    // simply the midpoint.
    const double half = std::sqrt(50.0 * 50 + 625) - 25;  // 30.901699...
    const std::vector<Case> cases = {
        {-100, 0, 100, 0, 0, 0, 100, 0},   {100, 0, -100, 0, 0, 0, 100, 180},
        {0, 100, 0, -100, 0, 0, 100, 90},  {-100, -100, 100, 100, 0, 0, wide, 315},
        {-100, 100, 100, 100, 0, 50, 100, 0}, {50, 0, 50, 0, half, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::to_string(test.lx) + "," + std::to_string(test.ly) + " / " + std::to_string(test.rx) + "," +
                     std::to_string(test.ry));
        const auto knobs = CPRRoutingRules::pannerKnobsFromPositionPair(test.lx, test.ly, test.rx, test.ry);
        EXPECT_NEAR(knobs.at("x"), test.x, 1e-9);
        EXPECT_NEAR(knobs.at("y"), test.y, 1e-9);
        EXPECT_NEAR(knobs.at("scale_x"), test.scale, 1e-9);
        EXPECT_NEAR(knobs.at("rot_z"), test.rotation, 1e-9);
        EXPECT_EQ(knobs.at("z"), 0.0);
        // Rotation is kept from 0 up to but not including 360, so a turn of -45 reads as 315.
        EXPECT_GE(knobs.at("rot_z"), 0.0);
        EXPECT_LT(knobs.at("rot_z"), 360.0);
    }
}

TEST(CPRRoutingRules, LanesAreAlignedOnTheUnionOfTheirTimes) {
    EXPECT_TRUE(CPRRoutingRules::alignPannerLanes({}, {}, {}, {}).empty());
    // Left X moves from -100 to 0 over two seconds; right X has one point at 1 s.
    const PannerLane leftX = {{0, -100}, {2, 0}};
    const PannerLane rightX = {{1, 100}};
    // The times 0, 1 and 2 come from both lanes together. The empty Y lanes count as 0 throughout.
    const auto lanes = CPRRoutingRules::alignPannerLanes(leftX, {}, rightX, {});
    ASSERT_EQ(lanes.size(), 4U);
    for (const char* name : {"x", "y", "rot_z", "scale_x"}) {
        ASSERT_EQ(lanes.at(name).size(), 3U) << name;
        EXPECT_EQ(lanes.at(name)[0].first, 0);
        EXPECT_EQ(lanes.at(name)[1].first, 1);
        EXPECT_EQ(lanes.at(name)[2].first, 2);
    }
    // At 1 s the left X is the midpoint -50.
    const auto atOne = CPRRoutingRules::pannerKnobsFromPositionPair(-50, 0, 100, 0);
    EXPECT_DOUBLE_EQ(lanes.at("x")[1].second, atOne.at("x"));
    EXPECT_DOUBLE_EQ(lanes.at("scale_x")[1].second, atOne.at("scale_x"));
    // The single point counts at every time.
    EXPECT_DOUBLE_EQ(lanes.at("scale_x")[0].second, 100.0);
    // A time that is not a number is left out.
    const auto withNaN = CPRRoutingRules::alignPannerLanes({{std::numeric_limits<double>::quiet_NaN(), 5}, {1, 5}}, {}, {}, {});
    EXPECT_EQ(withNaN.at("x").size(), 1U);
}

TEST(CPRRoutingRules, LaneValues) {
    // Two points share time 10. At 10 itself the first one counts, giving 100, while at 15 the
    // value runs from the second, halfway from 50 to 70, giving 60. Outside the lane the nearest
    // end value holds.
    const PannerLane lane = {{0, 0}, {10, 100}, {10, 50}, {20, 70}};
    struct Case {
        double time, value;
    };
    for (const auto test : {Case{-5, 0}, Case{0, 0}, Case{5, 50}, Case{10, 100}, Case{15, 60}, Case{25, 70}})
        EXPECT_DOUBLE_EQ(CPRRoutingRules::laneValueAt(lane, test.time), test.value) << test.time;
    // A lane without points gives the fallback passed in.
    EXPECT_EQ(CPRRoutingRules::laneValueAt({}, 3, 7.5), 7.5);
}

}  // namespace
