/*
 * Checks the tempo map against positions worked out by hand: points go through a builder, and the
 * resulting anchors are compared directly or queried through the lookups in both directions. Exact
 * comparison is used where the same arithmetic must give the same bits, a tolerance where a
 * logarithm is undone by an exponential. Further cases cover unusable input, anchors out of order
 * and sample counts.
 */
#include "VantrelCore/Tempo/CPRTempoMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace CPRTempoMap;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(CPRTempoMap, EmptyMapUsesTheDefaultOrTheFallbackTempo) {
    struct Case { double defaultBPM; double wantSeconds; };
    // 960 ticks are two beats. The first three defaults are unusable and give way to 120, hence 1
    // s; 90 gives 120 / 90 and 60 gives 2 s.
    const Case cases[] = {{0.0, 1.0}, {kNaN, 1.0}, {-5.0, 1.0}, {90.0, 1.3333333333333333}, {60.0, 2.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.defaultBPM);
        EXPECT_DOUBLE_EQ(secondsAtTick(960.0, {}, c.defaultBPM), c.wantSeconds);
        EXPECT_DOUBLE_EQ(tickAtSeconds(c.wantSeconds, {}, c.defaultBPM), 960.0);
    }
}

TEST(CPRTempoMap, SecondsPointsAreSortedAndIntegrated) {
    // Listed backwards so that the builder has to sort. The segment then lasts 1.5 s at 120, which
    // is 3 beats or 1440 ticks.
    const std::vector<CPRSecondsTempoPoint> points = {{2.0, 60.0, false}, {0.5, 120.0, false}};
    const auto anchors = buildTempoAnchorsFromSeconds(points, 120.0);
    const std::vector<CPRTempoAnchor> want = {{0.5, 120.0, 0.0, false}, {2.0, 60.0, 1440.0, false}};
    EXPECT_EQ(anchors, want);
    // Before the map and after it, the edge anchor's own tempo extrapolates.
    EXPECT_DOUBLE_EQ(tickAtSeconds(0.0, anchors, 100.0), -480.0);
    // One second past the last anchor at 60 adds one beat, 1440 + 480. The default of 100 has no
    // effect once there are anchors.
    EXPECT_DOUBLE_EQ(tickAtSeconds(3.0, anchors, 100.0), 1920.0);
    EXPECT_DOUBLE_EQ(secondsAtTick(1440.0, anchors, 100.0), 2.0);
}

TEST(CPRTempoMap, TickPointAwayFromZeroShiftsTheOrigin) {
    const std::vector<CPRTickTempoPoint> points = {{960.0, 120.0, false}};
    const auto anchors = buildTempoAnchorsFromTicks(points, 120.0);
    ASSERT_EQ(anchors.size(), 1u);
    EXPECT_EQ(anchors[0], (CPRTempoAnchor{0.0, 120.0, 960.0, false}));
    // Tick 0 lies two beats before the only anchor, and two beats at 120 last one second.
    EXPECT_DOUBLE_EQ(secondsAtTick(0.0, anchors, 120.0), -1.0);
    EXPECT_DOUBLE_EQ(tickAtSeconds(0.0, anchors, 120.0), 960.0);
}

TEST(CPRTempoMap, RampIsLinearInBeatsAndBothConversionsAgree) {
    const std::vector<CPRTickTempoPoint> points = {{0.0, 60.0, true}, {480.0, 120.0, true}};
    const auto anchors = buildTempoAnchorsFromTicks(points, 120.0);
    ASSERT_EQ(anchors.size(), 2u);
    EXPECT_FALSE(anchors[0].ramp);  // a ramp into the first point has nothing to ramp from
    // One beat from 60 to 120 takes ln 2 seconds.
    EXPECT_EQ(anchors[1].seconds, 0.6931471805599453);
    // Halfway through the beat the tempo is 90, so the time is ln(90 / 60).
    EXPECT_EQ(secondsAtTick(240.0, anchors, 120.0), 0.4054651081081644);
    EXPECT_NEAR(tickAtSeconds(0.4054651081081644, anchors, 120.0), 240.0, 1e-9);
    EXPECT_EQ(secondsAtTick(480.0, anchors, 120.0), anchors[1].seconds);  // an inner anchor ends its segment

    // The seconds builder inverts the same model.
    const std::vector<CPRSecondsTempoPoint> secondsPoints = {{0.0, 60.0, false},
                                                             {0.6931471805599453, 120.0, true}};
    const auto fromSeconds = buildTempoAnchorsFromSeconds(secondsPoints, 120.0);
    EXPECT_NEAR(fromSeconds[1].tick, 480.0, 1e-9);
}

TEST(CPRTempoMap, UnusablePointsAreDroppedOrTakeThePreviousTempo) {
    // The NaN and infinite times drop out, leaving three points. The one at 0 takes the default of
    // 90 and the other two inherit it, so the ramp flag at 2 s joins equal tempos and changes
    // nothing.
    const std::vector<CPRSecondsTempoPoint> points = {
        {kNaN, 200.0, false}, {0.0, kNaN, false}, {1.0, 0.0, false}, {2.0, -3.0, true}, {kInf, 90.0, false}};
    const auto anchors = buildTempoAnchorsFromSeconds(points, 90.0);
    ASSERT_EQ(anchors.size(), 3u);
    for (const auto& anchor : anchors) EXPECT_EQ(anchor.bpm, 90.0);
    EXPECT_DOUBLE_EQ(anchors[2].tick, 2.0 * 90.0 / 60.0 * 480.0);

    // Two points at one time: a zero-length segment, whatever its ramp flag says.
    const std::vector<CPRSecondsTempoPoint> sameTime = {{1.0, 100.0, false}, {1.0, 150.0, true}};
    const auto pair = buildTempoAnchorsFromSeconds(sameTime, 120.0);
    // No time passes between the points, so beatsOverSeconds returns 0 before it reaches the ramp
    // formula.
    EXPECT_EQ(pair[1].tick, pair[0].tick);
    // Dropping the only point leaves an empty map, not an anchor made from the default.
    EXPECT_TRUE(buildTempoAnchorsFromSeconds(std::vector<CPRSecondsTempoPoint>{{kNaN, 1, false}}, 1).empty());
}

TEST(CPRTempoMap, AnchorsOutOfOrderAnswerAsInOrder) {
    const std::vector<CPRSecondsTempoPoint> points = {{0.0, 60.0, false}, {2.0, 120.0, true}, {5.0, 90.0, false}};
    const auto ordered = buildTempoAnchorsFromSeconds(points, 120.0);
    // Neither field is in order here, so both lookups have to sort a copy. The times reach before
    // the first anchor, into the ramp, into the constant segment and past the last anchor.
    const std::vector<CPRTempoAnchor> shuffled = {ordered[2], ordered[0], ordered[1]};
    for (const double seconds : {-1.0, 0.0, 1.0, 2.5, 4.0, 7.0}) {
        SCOPED_TRACE(seconds);
        // Exact equality is justified: after sorting, the same anchors go through the same
        // arithmetic.
        EXPECT_EQ(tickAtSeconds(seconds, shuffled, 120.0), tickAtSeconds(seconds, ordered, 120.0));
        EXPECT_EQ(secondsAtTick(seconds * 480.0, shuffled, 120.0), secondsAtTick(seconds * 480.0, ordered, 120.0));
    }
}

TEST(CPRTempoMap, NonFinitePositionsPassThrough) {
    const std::vector<CPRTempoAnchor> anchors = {{0.0, 120.0, 0.0, false}};
    // NaN fails each ordering test, so the last anchor's formula answers and carries it through.
    EXPECT_TRUE(std::isnan(tickAtSeconds(kNaN, anchors, 120.0)));
    EXPECT_TRUE(std::isinf(secondsAtTick(kInf, anchors, 120.0)));
}

TEST(CPRTempoMap, RescaleSampleCount) {
    struct Case { std::int64_t count; double from; double to; std::optional<std::int64_t> want; };
    // The first row gives 52244.9 before rounding. A NaN source rate returns the count as it is,
    // while an infinite or zero target rate returns nothing. Doubling the largest count goes
    // beyond 2^63 and is refused rather than wrapped.
    const Case cases[] = {
        {48000, 44100.0, 48000.0, 52245},
        {48000, kNaN, 96000.0, 48000},
        {0, 44100.0, 48000.0, std::nullopt},
        {-5, 44100.0, 48000.0, std::nullopt},
        {100, 44100.0, 0.0, std::nullopt},
        {100, 44100.0, kInf, std::nullopt},
        {std::numeric_limits<std::int64_t>::max(), 1.0, 2.0, std::nullopt},
        {3, 2.0, 1.0, 2},  // 1.5 rounds away from zero
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(rescaleSampleCount(c.count, c.from, c.to), c.want);
    }
}

}  // namespace
