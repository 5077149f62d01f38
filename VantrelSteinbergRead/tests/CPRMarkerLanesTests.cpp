/*
 * Builds a marker track object piece by piece, runs readMarkerLanes over it and checks what lands
 * in the project model. One test covers a well-formed track; the other varies the timebase field
 * through LaneSpec and expects a CPRError with an exact message. The reader fills the model passed
 * to it, so each run starts with a new one.
 */
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/CPRMarkerLanes.h"
#include "VantrelSteinbergRead/testsupport/CPRModelTestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

struct LaneSpec {
    std::uint32_t discriminator = 0;
    std::uint64_t linearValue = 0x3FF0000000000000;
    // Ends the track right after the discriminator, so linearValue and the markers are not
    // written.
    bool truncated = false;
};

// A marker track object as the byte-pattern reader sees it: its name wire, the timebase
// field, then a point marker at 960 (colour 7), a range marker at 480 of length 240 and
// a range marker of length 0.
CPRParsedFile markerTrack(const LaneSpec& spec) {
    CPRModelTestFile file;
    file.w.zeros(8);
    const auto declared = file.open("MMarkerEvent");  // the project declares its marker classes
    file.close(declared);
    const auto track = file.open("MMarkerTrackEvent");
    file.w.wire("Verse marks");
    file.w.u32(spec.discriminator);
    if (spec.truncated) {
        file.close(track);
        file.w.zeros(16);
        return file.parsed();
    }
    file.w.u64(spec.linearValue);
    const auto point = file.open("MMarkerEvent");
    // The explicit length 6 keeps the embedded zero byte; without it the view would stop after
    // "braF".
    file.w.raw(std::string_view("braF\0\x01", 6)), file.w.u64(7);
    file.w.wire("Chorus"), file.w.zeros(6), file.w.f64(960.0), file.w.zeros(4);
    file.close(point);
    // Length 240 must come back as end 480 + 240 = 720. Length 0 must yield no marker, which is
    // why the test expects two markers from three objects.
    for (const double length : {240.0, 0.0}) {
        const auto range = file.open("MRangeMarkerEvent");
        file.w.wire("Solo"), file.w.zeros(6), file.w.f64(480.0), file.w.f64(length), file.w.zeros(4);
        file.close(range);
    }
    file.close(track);
    file.w.zeros(16);
    return file.parsed();
}

TEST(CPRMarkerLanes, TheFallbackReadsMarkerTrackObjects) {
    CPRProjectModel model;
    CPRMarkerLanes::readMarkerLanes(markerTrack({.discriminator = 1}), model);
    ASSERT_EQ(model.markerLanes.size(), 1u);
    const auto& lane = model.markerLanes[0];
    EXPECT_EQ(lane.name, "Verse marks");
    EXPECT_TRUE(lane.isLinear);
    ASSERT_EQ(lane.markers.size(), 2u);
    // The range was written after the point, so finding it first shows the sort by position, 480
    // before 960.
    EXPECT_EQ(lane.markers[0].name, "Solo");
    EXPECT_EQ(lane.markers[0].position, 480.0);
    EXPECT_EQ(lane.markers[0].end, 720.0);
    EXPECT_EQ(lane.markers[1].name, "Chorus");
    EXPECT_EQ(lane.markers[1].position, 960.0);
    EXPECT_FALSE(lane.markers[1].end);
    EXPECT_EQ(lane.markers[1].colourIndex, 7);
}

TEST(CPRMarkerLanes, BrokenTimebaseFieldsFailTheParse) {
    struct Case {
        LaneSpec spec;
        const char* message;
    };
    const Case kCases[] = {
        {{.discriminator = 1, .linearValue = 0x4000000000000000}, "marker lane 'Verse marks' has an invalid linear timebase field"},
        {{.discriminator = 2}, "marker lane 'Verse marks' has an unknown timebase discriminator"},
        {{.discriminator = 0, .truncated = true}, "marker lane 'Verse marks' has a truncated timebase field"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.message);
        CPRProjectModel model;
        try {
            CPRMarkerLanes::readMarkerLanes(markerTrack(c.spec), model);
            FAIL() << "no error";
        } catch (const CPRError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        // The throw must leave no half-read lane behind, although the name was already known for
        // the message.
        EXPECT_TRUE(model.markerLanes.empty());
    }
}

}  // namespace
