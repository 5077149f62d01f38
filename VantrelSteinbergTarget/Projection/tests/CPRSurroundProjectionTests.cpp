/*
 * Runs projectSurroundPanner on small hand-built surround pans and checks the plan it fills in:
 * the output name, the fixed values, the automation lanes and the warnings. The helper project
 * supplies the same track name, sample rate, buses and stereo group to the tests, so a case varies
 * only the pan, the requested output, the main bus format and the track format. Expected warnings
 * are compared as whole strings, so a change of wording in the projection fails here.
 */
#include "VantrelSteinbergTarget/Projection/CPRSurroundProjection.h"

#include <gtest/gtest.h>

namespace {

using namespace QRBToSteinbergMixerAdapter;

std::vector<QRBIntegerPoint> points(std::vector<std::pair<std::int64_t, std::int64_t>> list) {
    std::vector<QRBIntegerPoint> out;
    for (const auto& [position, value] : list) out.push_back({.position = position, .value = value});
    return out;
}

// The format is copied into busFormats before it is moved into mainFormat. Braced initializers run
// left to right, so the "Main" entry still sees the full string.
GroupOutputs outputsWithMain(std::string format) {
    return GroupOutputs{.busFormats = {{"Main", format}, {"Atmos", "7.1.2"}, {"Five", "5.1"}},
                        .defaultOutputName = "Main",
                        .mainFormat = std::move(format)};
}

GroupPlan groupsWithStereoGroup() {
    GroupPlan groups;
    groups.inputToGroup = {{"Sub", "Sub"}};
    groups.groupFormats = {{"Sub", "stereo"}};
    groups.groupNames = {"Sub"};
    return groups;
}

SurroundPannerPlan project(const QRBSurroundPan& pan, std::optional<std::string> output, std::string mainFormat = "7.1",
                           std::string format = "mono") {
    // The plan goes in carrying the requested output and comes back with the result, so the
    // projection can fill in an output that was unset.
    SurroundPannerPlan plan{.output = std::move(output)};
    // Positions are samples at 48000 Hz, so a point at 96000 lands at 2.0 seconds.
    projectSurroundPanner(pan, "Vox", format, 48000.0, outputsWithMain(std::move(mainFormat)), groupsWithStereoGroup(), plan);
    return plan;
}

const std::string kDropped =
    "Track 'Vox': surround panner dropped — no surround routing destination in the target Steinberg project";

TEST(CPRSurroundProjectionTest, APannerWithoutASurroundDestinationIsDropped) {
    QRBSurroundPan pan;
    pan.frontPan = points({{0, 20}});
    struct Case {
        std::string label;
        std::optional<std::string> output;
        std::string mainFormat;
        std::string format;
        // nullopt means the track must still have no output afterwards.
        std::optional<std::string> outputAfter;
    };
    for (const auto& c : std::vector<Case>{{"into a stereo group", "Sub", "7.1", "mono", "Sub"},
                                           {"into a bus no plan knows", "Elsewhere", "7.1", "mono", "Elsewhere"},
                                           // The main bus takes the track either way; it is only no surround bus.
                                           {"no output and a stereo main bus", std::nullopt, "stereo", "mono", "Main"},
                                           {"no output and a main bus that cannot take the format", std::nullopt, "5.1",
                                            "7.1", std::nullopt}}) {
        SCOPED_TRACE(c.label);
        const auto plan = project(pan, c.output, c.mainFormat, c.format);
        EXPECT_EQ(plan.warnings, std::vector<std::string>{kDropped});
        // Checks that the optional itself is unset; a present but empty map would fail.
        EXPECT_FALSE(plan.surroundStatics);
        EXPECT_TRUE(plan.lanes.empty());
        EXPECT_EQ(plan.output, c.outputAfter);
    }
}

// A control with one point yields just a fixed value. With several points it yields a lane too,
// and the fixed value is the lane's first: centre 40 then 60 gives the static 40 and the lane {40,
// 60}.
TEST(CPRSurroundProjectionTest, FixedValuesAndLanesByDestination) {
    struct Case {
        std::string label;
        QRBSurroundPan pan;
        std::optional<std::string> output;
        // Compared as a whole map, so an unexpected extra key fails as well as a wrong value.
        std::map<std::string, double> statics;
        std::map<std::string, std::vector<double>> lanes;  // lane -> values
        std::vector<std::string> warnings;
    };
    QRBSurroundPan mono;
    mono.frontPan = points({{0, 25}});
    mono.frontRear = points({{0, -10}});
    // Equal left and right positions give scale_x 0 and no rot_z.
    QRBSurroundPan twins = mono;
    twins.isStereo = true;
    twins.frontPanR = points({{0, 25}});
    twins.frontRearR = points({{0, -10}});
    // At sample 0 the size is 0, so front divergence 30 becomes 100 - 30 = 70, and the rear, with
    // no divergence set, becomes 100 - 100 = 0. At 48000 the size 40 is used directly in all three
    // lanes.
    QRBSurroundPan atmos;
    atmos.size = points({{0, 0}, {48000, 40}});
    atmos.divergenceFront = points({{0, 30}});
    // With no size present, divergence is inverted point by point: 10 and 20 become 90 and 80.
    QRBSurroundPan rear;
    rear.divergenceRear = points({{0, 10}, {48000, 20}});
    QRBSurroundPan sizeOnly;
    sizeOnly.size = points({{0, 30}});
    // Z follows the left height: 75 comes out as 50, which fits 2 * 75 - 100. The differing right
    // height only adds the warning.
    QRBSurroundPan heights;
    heights.heightL = points({{0, 75}});
    heights.heightR = points({{0, 60}});
    heights.lfe = std::vector<QRBBreakpoint>{{.position = 0, .value = 30.0}};
    heights.centerPercent = points({{0, 40}, {24000, 60}});
    // X takes the front pan's 10; the rear pan's -10 only causes the warning.
    QRBSurroundPan collapsed;
    collapsed.frontPan = points({{0, 10}});
    collapsed.rearPan = points({{0, -10}});
    const std::string fold =
        "[STEINBERG_SURROUND_SIZE_DIVERGENCE_FOLD] Size and divergence share one bed-panner control; using Size while "
        "nonzero and divergence while Size is exactly zero; Atmos objectSize is not used";
    const std::vector<Case> cases{
        {"a mono source's position", mono, "Five", {{"x", 25}, {"y", -10}}, {}, {}},
        {"a stereo source whose twins agree", twins, "Five", {{"x", 25}, {"y", -10}, {"scale_x", 0}}, {}, {}},
        // Size reaches all three divergence controls; where it is 0 the divergence (none: 100) is used.
        {"size and divergence share a 7.1.2 control", atmos, "Atmos",
         {{"divergence_front", 70}, {"bottom_top_divergence", 70}, {"divergence_rear", 0}, {"divergence_front_rear", 0}},
         {{"divergence_front", {70, 40}}, {"divergence_rear", {0, 40}}, {"divergence_front_rear", {0, 40}}},
         {"Track 'Vox': surround panner — " + fold}},
        {"divergence automation on 5.1", rear, "Five", {{"divergence_rear", 90}}, {{"divergence_rear", {90, 80}}}, {}},
        {"one size point alone gives no divergence", sizeOnly, "Five", {}, {}, {}},
        {"height, LFE held at +20 dB, centre lane", heights, "Five",
         {{"z", 50}, {"lfe_level", 20}, {"center_distribution", 40}}, {{"center_distribution", {40, 60}}},
         {"Track 'Vox': surround panner — right-channel height differs — collapsed to one Z axis"}},
        {"rear pan unlike front pan", collapsed, "Five", {{"x", 10}}, {},
         {"Track 'Vox': surround panner — rear-pan differs from front-pan — collapsed to one X axis"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The track format stays "mono" even for the twins case, so its scale_x comes from the pan
        // data and not from the format.
        const auto plan = project(c.pan, c.output);
        // Unset statics count as an empty map here, as the size-only case expects none.
        EXPECT_EQ(plan.surroundStatics.value_or(std::map<std::string, double>{}), c.statics);
        std::map<std::string, std::vector<double>> lanes;
        // Keeps only the values; point times are checked in the main bus test below.
        for (const auto& [name, lane] : plan.lanes)
            for (const auto& point : lane) lanes[name].push_back(point.value);
        EXPECT_EQ(lanes, c.lanes);
        EXPECT_EQ(plan.warnings, c.warnings);
        EXPECT_EQ(plan.output, c.output);
    }
}

TEST(CPRSurroundProjectionTest, ATrackWithoutOutputTakesTheMainBusWhenItCarriesThePanner) {
    QRBSurroundPan pan;
    pan.frontPan = points({{0, -40}, {96000, 40}});
    const auto plan = project(pan, std::nullopt, "7.1", "stereo");
    EXPECT_EQ(plan.output, "Main");
    // Stops the test before at() would throw on a missing lane. The lane is called "pan_x" while
    // its fixed value is stored under "x".
    ASSERT_TRUE(plan.lanes.contains("pan_x"));
    EXPECT_EQ(plan.lanes.at("pan_x"), (std::vector<CPRAutomationPoint>{{.seconds = 0.0, .value = -40.0}, {.seconds = 2.0, .value = 40.0}}));
    EXPECT_EQ(plan.surroundStatics->at("x"), -40.0);
}

// Left and right sit at opposite X and the same Y. Only the presence of the four keys is checked,
// not their values.
TEST(CPRSurroundProjectionTest, AStereoPairThatDivergesIsSpreadByRotationAndWidth) {
    QRBSurroundPan pan;
    pan.isStereo = true;
    pan.frontPan = points({{0, -100}});
    pan.frontRear = points({{0, 100}});
    pan.frontPanR = points({{0, 100}});
    pan.frontRearR = points({{0, 100}});
    const auto plan = project(pan, "Five");
    ASSERT_TRUE(plan.surroundStatics);
    for (const char* key : {"x", "y", "rot_z", "scale_x"}) EXPECT_TRUE(plan.surroundStatics->contains(key)) << key;
    EXPECT_TRUE(plan.lanes.empty()) << "single points are fixed values";
}

}  // namespace
