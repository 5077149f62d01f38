// Surround panners of Steinberg tracks in the routing model's parameter set.
#include "VantrelSteinbergReadAdapter/SteinbergToQRBMixerAdapter.h"

#include <gtest/gtest.h>

namespace {

using SteinbergToQRBMixerAdapter::projectSurroundPan;
using Lane = PTXSurroundPan::Lane;

// Checks how a track's panner parameters and automation lanes become the lanes of a surround pan.
// The tests build a track through panned(), pass it to projectSurroundPan with a sample rate and a
// destination format, and compare the lanes as pairs of position and value. A stereo source fills
// a second set of lanes for its right channel, which a mono source leaves empty.
CPRTrackModel panned(std::map<std::string, double> parameters) {
    CPRTrackModel track{.name = "Pad", .kind = "Audio"};
    track.pannerParameters = std::move(parameters);
    return track;
}

TEST(SteinbergSurroundPan, MonoSourcesKeepTheirPositions) {
    EXPECT_FALSE(projectSurroundPan(panned({}), "Pad", 48000.0, "5.1"));
    // In 5.1 the front divergence is turned round, 100 - 25 = 75; the LFE level counts in tenths,
    // -10 giving -100; z at -100 is height 0.
    const auto pan = projectSurroundPan(panned({{"x", 10}, {"y", -20}, {"divergence_front", 25}, {"z", -100}, {"lfe_level", -10}}),
                                        "Pad", 48000.0, "5.1");
    ASSERT_TRUE(pan);
    EXPECT_FALSE(pan->isStereo);
    EXPECT_EQ(pan->frontPan, (Lane{{0, 10}}));
    EXPECT_EQ(pan->rearPan, pan->frontPan);
    EXPECT_EQ(pan->frontRear, (Lane{{0, -20}}));
    EXPECT_EQ(pan->divergenceFront, (Lane{{0, 75}}));
    EXPECT_TRUE(pan->divergenceRear.empty());
    EXPECT_EQ(pan->heightL, (Lane{{0, 0}}));
    ASSERT_EQ(pan->lfe.size(), 1u);
    EXPECT_EQ(pan->lfe[0].rawLevel, -100);
    EXPECT_TRUE(pan->frontPanR.empty());

    // A 7.1.2 destination takes the front divergence as the size.
    const auto height = projectSurroundPan(panned({{"x", 0}, {"divergence_front", 25}}), "Pad", 48000.0, "7.1.2");
    EXPECT_EQ(height->size, (Lane{{0, 25}}));
    EXPECT_TRUE(height->divergenceFront.empty());
}

TEST(SteinbergSurroundPan, StereoSourcesAreTwoChannelsAroundTheirCentre) {
    const auto straight = projectSurroundPan(panned({{"l_x", 0}, {"x", 0}, {"y", 0}, {"rot_z", 0}, {"scale_x", 100}}), "Pad", 48000.0, "5.1");
    ASSERT_TRUE(straight && straight->isStereo);
    EXPECT_EQ(straight->frontPan, (Lane{{0, -100}}));
    EXPECT_EQ(straight->frontPanR, (Lane{{0, 100}}));
    EXPECT_EQ(straight->frontRear, (Lane{{0, 0}}));
    // A quarter turn moves the pair onto the front-rear axis: the left channel goes to 100, the
    // right to -100.
    const auto turned = projectSurroundPan(panned({{"l_x", 0}, {"x", 0}, {"y", 0}, {"rot_z", 90}, {"scale_x", 100}}), "Pad", 48000.0, "5.1");
    EXPECT_EQ(turned->frontPan, (Lane{{0, 0}}));
    EXPECT_EQ(turned->frontRear, (Lane{{0, 100}}));
    EXPECT_EQ(turned->frontRearR, (Lane{{0, -100}}));

    // The grid is the union of the lanes' times; between points a lane is interpolated.
    auto moving = panned({{"l_x", 0}, {"scale_x", 0}});
    // Lane times are seconds: at a rate of 1000 the scale point at 1.0 lands on 1000, halfway
    // between -20 and 20.
    moving.automationLanes["pan_x"] = {{0.0, -20.0}, {2.0, 20.0}};
    moving.automationLanes["scale_x"] = {{1.0, 0.0}};
    const auto pan = projectSurroundPan(moving, "Pad", 1000.0, "5.1");
    ASSERT_EQ(pan->frontPan.size(), 3u);
    EXPECT_EQ(pan->frontPan[1].position, 1000);
    EXPECT_EQ(pan->frontPan[1].value, 0);
}

}  // namespace
