// Fades of audio events on a lane other than the first: each event keeps its own fade-in
// and fade-out as reader fades on the lane's playlist, without crossfade detection.
#include "VantrelSteinbergReadAdapter/SteinbergToQRBAudioAdapter.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using SteinbergToQRBAudioAdapter::FadeProjection;

// Makes an event of length 500 on a zero-based lane; an empty optional leaves that fade unset. The
// two fades differ in shape, and only the fade-in has a preset, so a mix-up of the two shows in
// the mapped curve.
CPRAudioEventModel laneEvent(std::string name, std::int64_t lane, std::optional<double> fadeIn, std::optional<double> fadeOut) {
    CPRAudioEventModel event{.length = 500.0, .laneIndex = lane, .name = std::move(name)};
    if (fadeIn) event.fadeIn = CPRFadeModel{.length = *fadeIn, .shape = CPRFadeShape::spline, .presetIndex = 5};
    if (fadeOut) event.fadeOut = CPRFadeModel{.length = *fadeOut, .shape = CPRFadeShape::linear};
    return event;
}

TEST(SteinbergLaneFades, EachFadeOfALaneEventBecomesARecordOnTheLanesPlaylist) {
    struct Expected {
        std::string direction;
        // A fade-out is expected to start at the clip's end, not before it: a clip at 1000 of
        // length 500 with a 12.6 sample fade-out gives start 1500, duration 13 and end 1513.
        std::int64_t start;
        std::int64_t duration;
        double exact;
    };
    struct Case {
        const char* name;
        CPRAudioEventModel event;
        // Without a name here, the playlist is named from the track and the lane index plus one,
        // so index 1 gives "Gtr Lane 2".
        std::optional<std::string> playlist;
        std::int64_t clipStart;
        std::int64_t clipLength;
        std::string wantPlaylist;
        // Compared by position, so a fade-in must come before the fade-out; an empty list means
        // that no record may be written.
        std::vector<Expected> want;
    };
    // A fade that rounds to zero samples or has no numeric length is dropped by itself: in the
    // last case the NaN fade-in leaves no record, while the fade-out of 10 still arrives at 500.
    const Case cases[] = {
        {"lane index 2 names lane 3", laneEvent("Vox", 2, 100.0, 200.0), std::nullopt, 0, 500, "Gtr Lane 3",
         {{"fade_in", 0, 100, 100.0}, {"fade_out", 500, 200, 200.0}}},
        {"a given playlist name is kept", laneEvent("Vox", 1, 100.0, std::nullopt), std::string("Gtr v2"), 0, 500, "Gtr v2",
         {{"fade_in", 0, 100, 100.0}}},
        {"0.4 samples round to nothing", laneEvent("Vox", 1, 0.4, std::nullopt), std::nullopt, 0, 500, "Gtr Lane 2", {}},
        {"0.5 samples round to one", laneEvent("Vox", 1, 0.5, std::nullopt), std::nullopt, 0, 500, "Gtr Lane 2",
         {{"fade_in", 0, 1, 0.5}}},
        {"a fade-out of 12.6 samples at the clip's end", laneEvent("Vox", 1, std::nullopt, 12.6), std::nullopt, 1000, 500,
         "Gtr Lane 2", {{"fade_out", 1500, 13, 12.6}}},
        {"a length that is no number", laneEvent("Vox", 1, std::numeric_limits<double>::quiet_NaN(), 10.0), std::nullopt,
         0, 500, "Gtr Lane 2", {{"fade_out", 500, 10, 10.0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new projection for each case, because appendLaneFades adds to the records already
        // there.
        FadeProjection fades;
        fades.appendLaneFades("Gtr", c.event, c.playlist, c.clipStart, c.clipLength, static_cast<double>(c.clipStart));
        // Has to be an ASSERT: the loop below indexes readFades by the expected count and would
        // read past the end of a shorter list.
        ASSERT_EQ(fades.readFades.size(), c.want.size());
        for (std::size_t i = 0; i < c.want.size(); ++i) {
            const auto& fade = fades.readFades[i];
            EXPECT_EQ(fade.track, "Gtr");
            EXPECT_EQ(fade.region, std::optional<std::string>("Vox"));
            EXPECT_EQ(fade.playlist, c.wantPlaylist);
            EXPECT_EQ(fade.direction, c.want[i].direction);
            EXPECT_EQ(fade.start, c.want[i].start);
            EXPECT_EQ(fade.end, c.want[i].start + c.want[i].duration);
            EXPECT_EQ(fade.duration, c.want[i].duration);
            // Compared without tolerance, since the stored length must come through unrounded
            // beside the whole-sample duration.
            EXPECT_EQ(fade.exactDurationSamples, c.want[i].exact);
            EXPECT_FALSE(fade.crossfadeMid);
        }
        EXPECT_TRUE(fades.replacedFadeOuts.empty());
        EXPECT_TRUE(fades.junctionsByLane.empty()) << "no crossfade is looked for on these lanes";
    }
}

TEST(SteinbergLaneFades, ShapesComeFromThePresetAndNamelessEventsGiveNoRegion) {
    FadeProjection fades;
    fades.appendLaneFades("Gtr", laneEvent("", 1, 100.0, 100.0), std::nullopt, 0, 500, 0.0);
    ASSERT_EQ(fades.readFades.size(), 2u);
    EXPECT_FALSE(fades.readFades[0].region);
    EXPECT_FALSE(fades.readFades[1].region);
    // Preset 5 of a spline fade-in: an S curve; a linear fade-out without preset keeps the defaults.
    EXPECT_EQ(fades.readFades[0].curveSlope, std::optional<std::string>("s_curve"));
    EXPECT_EQ(fades.readFades[0].crossfadeForm, 5);
    EXPECT_EQ(fades.readFades[0].presetType, std::optional<std::string>("spline"));
    // The expected values come from the mapping itself, so this checks that the fade-out goes
    // through mapFadeShape without a preset, not what its defaults are.
    const auto plain = SteinbergToQRBAudioAdapter::mapFadeShape(CPRFadeShape::linear, std::nullopt);
    EXPECT_EQ(fades.readFades[1].curveSlope, plain.curveSlope);
    EXPECT_EQ(fades.readFades[1].presetType, plain.presetType);
}

TEST(SteinbergLaneFades, OverlappingLaneClipsKeepBothFadesAndNoCrossfade) {
    FadeProjection fades;
    // A covers 0 to 500 and B 400 to 900, so they overlap by 100 samples, exactly the length of
    // A's fade-out and B's fade-in. The records follow call order, which puts these two at indexes
    // 1 and 2.
    fades.appendLaneFades("Gtr", laneEvent("A", 1, 50.0, 100.0), std::nullopt, 0, 500, 0.0);
    fades.appendLaneFades("Gtr", laneEvent("B", 1, 100.0, 50.0), std::nullopt, 400, 500, 400.0);
    ASSERT_EQ(fades.readFades.size(), 4u);
    for (const auto& fade : fades.readFades) EXPECT_NE(fade.direction, "crossfade");
    EXPECT_EQ(fades.readFades[1].start, 500);  // A's fade-out, though B's fade-in meets it
    EXPECT_EQ(fades.readFades[2].start, 400);

    // On the first lane the same pair meets in a crossfade (the fade-in matches nothing
    // here, so both fades stay): the call is handed to the first lane's projection.
    FadeProjection first;
    first.appendLaneFades("Gtr", laneEvent("A", 0, 50.0, 100.0), std::nullopt, 0, 500, 0.0);
    // One event is enough to leave a junction entry on lane index 0, whereas the other lanes leave
    // the map empty.
    EXPECT_EQ(first.junctionsByLane.size(), 1u);
}

}  // namespace
