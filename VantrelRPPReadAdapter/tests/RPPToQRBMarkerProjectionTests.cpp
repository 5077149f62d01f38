/*
 * Builds small REAPER marker lists by hand, projects them and checks the resulting markers,
 * ranges, lanes and diagnostics. A Project gathers the inputs and its run() hands them to the
 * projection in one request at 48 kHz, so a time of 1.0 s lands on sample 48000. The region helper
 * makes one boundary, and two boundaries with the same number are needed for a range.
 */
#include "VantrelRPPReadAdapter/RPPToQRBMarkerProjection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;

// One second comes to 1,920,000 ticks with this converter, which is the figure the lane test
// expects.
const RPPTickConverter kTicks = RPPTickConverter::make({}, 120.0);

// The inputs of one projection, owned by the test.
struct Project {
    std::vector<RPPMarker> markers;
    std::vector<RPPRulerLane> lanes{};
    std::map<std::int64_t, std::int64_t> timebases{};
    std::optional<std::int64_t> defaultTimebase{};
    bool wanted = true;

    // The request takes the address of timebases, so the Project has to outlive the call. A
    // temporary Project does, because it lasts until the end of the full expression.
    RPPToQRBMarkerProjection::Result run() const {
        return RPPToQRBMarkerProjection::project({.markers = markers, .rulerLanes = lanes, .laneTimebases = &timebases,
                                                  .defaultTimebase = defaultTimebase, .ticks = &kTicks,
                                                  .sampleRate = 48000, .markersWanted = wanted});
    }
};

RPPMarker region(std::int64_t number, double position, std::string name = "", std::int64_t lane = 1) {
    return RPPMarker{.number = number, .position = position, .name = std::move(name), .isRegion = true, .lane = lane};
}

TEST(RPPToQRBMarkerProjectionTests, RegionBoundariesPairByNumber) {
    // Number 3 pairs its boundaries by time, 4.0 s to 10.0 s, and takes the earlier one's name
    // although it is listed later. The plain marker 3 shares the number without joining the pair.
    // Number 7 uses up its first two boundaries and leaves the third over.
    const auto result = Project{{region(3, 10.0, "end"), RPPMarker{.number = 3, .position = 1.00001},
                                 region(3, 4.0, "Verse", 2), region(5, 6.0), region(5, 6.0), region(7, 1.0),
                                 region(7, 2.0), region(7, 3.0, "late"), region(9, 1.0), region(2, 1.0)}}
                            .run();
    ASSERT_EQ(result.markers.size(), 3u);
    EXPECT_EQ(result.markers[0].kind, "marker");
    EXPECT_EQ(result.markers[0].name, "Marker 3");
    EXPECT_EQ(result.markers[0].position, 48000);  // truncated
    EXPECT_EQ(result.markers[1].kind, "range");
    EXPECT_EQ(result.markers[1].name, "Verse");
    EXPECT_EQ(result.markers[1].position, 192000);
    EXPECT_EQ(result.markers[1].end, 480000);
    EXPECT_EQ(result.markers[2].name, "Region 7");
    std::vector<std::string> messages;
    for (const auto& d : result.diagnostics) messages.push_back(d.message);
    // The leftovers are named in number order, 2, 7, 9, although 2 stands last in the input.
    EXPECT_THAT(messages, ElementsAre("Region id 5 has a non-positive range and was omitted.",
                                      "Unpaired region boundary '' (id 2) was omitted.",
                                      "Unpaired region boundary 'late' (id 7) was omitted.",
                                      "Unpaired region boundary '' (id 9) was omitted."));
}

TEST(RPPToQRBMarkerProjectionTests, NumberZeroLeavesTheMarkerUnnumbered) {
    // REAPER projects in the wild carry region 0, which a document cannot number.
    const auto result =
        Project{{region(0, 1.5, "Intro"), region(0, 26.8), RPPMarker{.number = 4, .position = 2.0, .color = 0x1000000}}}.run();
    ASSERT_EQ(result.markers.size(), 2u);
    // The number is dropped, but zero still pairs the two boundaries into one entry.
    EXPECT_EQ(result.markers[0].number, std::nullopt);
    EXPECT_EQ(result.markers[0].name, "Intro");
    EXPECT_EQ(result.markers[1].number, 4);
    EXPECT_EQ(result.markers[1].color, (QRBColor{0, 0, 0}));
}

TEST(RPPToQRBMarkerProjectionTests, LaneTimebasesDecideTicksAndLinearLanes) {
    // Lane 2 has timebase -1 and so falls back to the default of 1, which gives ticks. Lane 1 has
    // its own 0 and stays linear. The lanes are passed as 2, 1 and come back in index order.
    const auto result = Project{{RPPMarker{.number = 1, .position = 1.0, .lane = 1}, RPPMarker{.number = 2, .position = 1.0, .lane = 2}},
                                {RPPRulerLane{.index = 2, .name = "Beats", .timebase = -1}, RPPRulerLane{.index = 1, .name = "Time", .timebase = 0}},
                                {{1, 0}, {2, -1}},
                                1}
                            .run();
    EXPECT_EQ(result.markers[0].tickPosition, std::nullopt);
    EXPECT_EQ(result.markers[1].tickPosition, 1920000);
    ASSERT_EQ(result.markerLanes.size(), 2u);
    EXPECT_EQ(result.markerLanes[0].name, "Time");
    EXPECT_TRUE(result.markerLanes[0].linear);
    EXPECT_FALSE(result.markerLanes[1].linear);
    EXPECT_EQ(result.markerLanes[1].markers.size(), 1u);

    const Project unnamedLane{{}, {RPPRulerLane{.index = 0, .name = ""}}};
    EXPECT_TRUE(unnamedLane.run().markerLanes.empty());
    // With markersWanted false the marker is left out, yet the lane still comes through.
    const auto unwanted = Project{{RPPMarker{}}, {RPPRulerLane{.index = 0, .name = "A"}}, {}, std::nullopt, false}.run();
    EXPECT_TRUE(unwanted.markers.empty());
    ASSERT_EQ(unwanted.markerLanes.size(), 1u);
}

}  // namespace
