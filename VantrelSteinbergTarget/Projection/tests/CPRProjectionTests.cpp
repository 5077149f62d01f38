/*
 * Checks how a session document is turned into the description from which a Cubase or Nuendo
 * project is written. The first groups of tests call one stage each on small hand-made sessions:
 * colours, session plan, timeline, track headers, clips and alternatives. The last group sends
 * whole sessions through projectSteinbergSession, which brings the stages together, and reads the
 * description and its warnings. Stages pass state along through arguments the caller owns, such as
 * the colour registry and the set of used track names, so the order of calls on one of these
 * matters. Most media paths lead to files that do not exist, since offline media is a case of its
 * own here.
 */
#include "VantrelSteinbergTarget/Projection/CPRAlternativesProjection.h"
#include "VantrelSteinbergTarget/Projection/CPRAudioClipProjection.h"
#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelSteinbergTarget/Projection/CPRColourRegistry.h"
#include "VantrelSteinbergTarget/Projection/CPRSessionPlan.h"
#include "VantrelSteinbergTarget/Projection/CPRSessionProjection.h"
#include "VantrelSteinbergTarget/Projection/CPRTimelineProjection.h"
#include "VantrelSteinbergTarget/Projection/CPRTrackHeaderProjection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>
#include <unistd.h>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Used as input and not as an expected value: NaN is unequal to itself, so a comparison with it
// could not succeed.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Stereo unless a test changes the format afterwards. The clips are the track's own timeline;
// playlists, alternatives and pans are left for the tests to add.
QRBTrack audioTrack(std::string name, std::vector<QRBNestedClip> clips = {}) {
    QRBTrack track;
    track.name = std::move(name);
    track.kind = QRBTrackKind{.value = QRBTrackKind::audio};
    track.format = "stereo";
    track.clips = std::move(clips);
    return track;
}

// --- Colours ------------------------------------------------------------------------

TEST(CPRColourRegistryTest, PaletteColoursKeepTheirPlaceAndOthersAreAddedOnceInOrderOfFirstUse) {
    ColourRegistry colours;
    // The palette takes the indices 0 to 15, and these two colours are its first and last entries.
    // The first colour outside it therefore gets 16.
    EXPECT_EQ(colours.colourIndex(229, 54, 54), 0);
    EXPECT_EQ(colours.colourIndex(229, 54, 121), 15);
    EXPECT_EQ(colours.colourIndex(1, 2, 3), 16);
    EXPECT_EQ(colours.colourIndex(4, 5, 6), 17);
    // Asking again for a known colour gives the index it already has. An index handed out earlier
    // must stay valid, because markers and tracks already refer to it.
    EXPECT_EQ(colours.colourIndex(1, 2, 3), 16);
    EXPECT_EQ(colours.colourIndex(229, 54, 55), 18) << "no nearest-colour matching";
    // Holds the added colours without the palette, so the entry at place k has the index 16 + k.
    EXPECT_THAT(colours.extraColours(), ElementsAre(CPREventColor{1, 2, 3}, CPREventColor{4, 5, 6},
                                                    CPREventColor{229, 54, 55}));
}

// --- Session plan -------------------------------------------------------------------

TEST(CPRSessionPlanTest, FrameRatesGiveTheProjectCodeAndPullFactor) {
    struct Case {
        std::optional<QRBFrameRate> rate;
        std::int64_t code;
        double start;  // of a 3600 s start timecode
    };
    // A rate of 30000/1001 without drop counts 3600 * 30 = 108000 frames up to the start, which
    // last 108000 * 1001 / 30000 = 3603.6 s. Drop-frame numbering skips labels to keep up with the
    // clock, so its start stays at 3600. At 24000/1001 the drop flag does not hold the start back.
    // No rate, an unknown rate of 48 and a denominator of 0 share one code and leave the start as
    // it is.
    const std::vector<Case> cases = {
        {std::nullopt, 2, 3600.0},
        {QRBFrameRate{.num = 30000, .den = 1001, .drop = false}, 4, 3603.6},
        {QRBFrameRate{.num = 30000, .den = 1001, .drop = true}, 6, 3600.0},
        {QRBFrameRate{.num = 30, .den = 1, .drop = true}, 7, 3600.0},
        {QRBFrameRate{.num = 24000, .den = 1001, .drop = true}, 12, 3603.6},
        {QRBFrameRate{.num = 25, .den = 1}, 3, 3600.0},
        {QRBFrameRate{.num = 48, .den = 1}, 2, 3600.0},
        {QRBFrameRate{.num = 30, .den = 0}, 2, 3600.0},
    };
    for (const Case& c : cases) {
        QRBSession session;
        session.frameRate = c.rate;
        session.startTcSeconds = 3600.0;
        const auto plan = QRBToSteinbergSessionAdapter::planSteinbergSession(session, "cpr");
        EXPECT_EQ(plan.frameRateCode, c.code) << (c.rate ? c.rate->num : 0);
        EXPECT_DOUBLE_EQ(plan.startSeconds, c.start) << (c.rate ? c.rate->num : 0);
    }
}

TEST(CPRSessionPlanTest, PanLawsTimeDisplayAndLength) {
    struct Case {
        std::optional<QRBSessionPanLaw> law;
        // An empty code differs from any real one: it says that the plan leaves this setting
        // alone.
        std::optional<std::int64_t> code;  // none: the base's stays
        std::string warning;               // empty: none
    };
    // A depth of -3.05 is close enough to -3.0 to pass in silence, while -2.5 is half a decibel
    // away and is moved to -3.0 with a warning. -5.25 moves 0.75 dB to -4.5. The equal-power law
    // has a code of its own and no depth to round.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, ""},
        {QRBSessionPanLaw::depthOf(-3.0), 2, ""},
        {QRBSessionPanLaw::depthOf(-3.05), 2, ""},
        {QRBSessionPanLaw::depthOf(-2.5), 2, "Session pan law -2.50 dB is not available in CPR; using -3.0 dB."},
        {QRBSessionPanLaw::depthOf(-5.25), 5, "Session pan law -5.25 dB is not available in CPR; using -4.5 dB."},
        {QRBSessionPanLaw::equalPower(), 6, ""},
    };
    for (const Case& c : cases) {
        QRBSession session;
        session.panLaw = c.law;
        const auto plan = QRBToSteinbergSessionAdapter::planSteinbergSession(session, "cpr");
        EXPECT_EQ(plan.panLawCode, c.code);
        // In a case without a warning this looks for an empty line, which must not be found; the
        // expectation below turns the result round for that.
        const bool warned = std::find(plan.warnings.begin(), plan.warnings.end(), c.warning) != plan.warnings.end();
        EXPECT_EQ(warned, !c.warning.empty()) << c.warning;
    }
    QRBSession session;
    session.mainTimeScale = 3;
    EXPECT_EQ(QRBToSteinbergSessionAdapter::planSteinbergSession(session, "cpr").timeDisplayCode, 9);
    // The time scale set above is still 3. The bar offset changes the answer from 9 to 0, so it
    // takes precedence over the scale.
    session.barDisplayOffset = 2;
    EXPECT_EQ(QRBToSteinbergSessionAdapter::planSteinbergSession(session, "cpr").timeDisplayCode, 0);
    // Zero, negative and absent lengths all mean that the session gives none, and the plan must
    // say so rather than pass on a project without extent.
    for (const std::optional<double> length : {std::optional<double>(0.0), std::optional<double>(-5.0),
                                               std::optional<double>()}) {
        session.lengthSeconds = length;
        EXPECT_EQ(QRBToSteinbergSessionAdapter::planSteinbergSession(session, "cpr").lengthSeconds, std::nullopt);
    }
    session.lengthSeconds = 390.0;
    session.frameRate = QRBFrameRate{.num = 30000, .den = 1001};
    // The pull factor of the frame rate applies to the length as it does to the start: 390 * 1.001
    // = 390.39 s. The expectation repeats the multiplication, so an exact comparison is possible.
    EXPECT_EQ(QRBToSteinbergSessionAdapter::planSteinbergSession(session, "cpr").lengthSeconds, 390.0 * 1.001);
}

// --- Timeline -----------------------------------------------------------------------

TEST(CPRTimelineTest, TempoValuesTheProjectCannotHoldTakeThePreviousValidTempo) {
    // One bad value costs one warning, even when several stand in a row. A map with a single point
    // is written as the project's tempo alone and leaves the list of points empty.
    struct Case {
        const char* label;
        std::vector<double> bpms;  // at ticks 0, 3,840,000, 7,680,000, ...
        std::optional<double> sessionTempo;
        double projectTempo;
        std::vector<double> written;  // empty: a single tempo
        std::size_t warnings;
    };
    // A bad value takes the tempo in force before it, so 100, 0, -20, NaN, infinity, 140 becomes
    // five times 100 and then 140. At the first point nothing comes before: the session's own
    // tempo steps in, and 120 if there is none.
    const std::vector<Case> cases = {
        {"one valid point", {90}, std::nullopt, 90, {}, 0},
        {"one point of 0: the session's tempo", {0}, 100.0, 100, {}, 1},
        {"one point of 0 without a session tempo", {0}, std::nullopt, 120, {}, 1},
        {"later points 0, negative, NaN, infinite", {100, 0, -20, kNaN, kInf, 140}, std::nullopt, 100,
         {100, 100, 100, 100, 100, 140}, 4},
        {"first point negative", {-5, 80}, 110.0, 110, {110, 80}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QRBSession session;
        session.tempo = c.sessionTempo;
        // The points stand 3,840,000 ticks apart, which is four quarter notes of 960,000 ticks.
        for (std::size_t i = 0; i < c.bpms.size(); ++i)
            session.tempoMap.push_back({.tick = static_cast<std::int64_t>(i) * 3'840'000, .bpm = c.bpms[i]});
        ColourRegistry colours;
        const auto timeline = QRBToSteinbergTimelineAdapter::projectTimeline(session, "cpr", 48000, colours);
        ASSERT_TRUE(timeline.projectTempo);
        EXPECT_DOUBLE_EQ(*timeline.projectTempo, c.projectTempo);
        std::vector<double> written;
        for (const CPRTempoPointSpec& point : timeline.tempoPoints) {
            written.push_back(point.bpm);
            // The time of a point depends on the tempos before it. A 0 or NaN that was not
            // replaced first would spread into the seconds of the points behind it.
            EXPECT_TRUE(std::isfinite(point.seconds) && point.seconds >= 0);
        }
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(timeline.warnings.size(), c.warnings);
        // The anchors serve to convert between ticks and seconds, so they need the replaced tempos
        // as much as the points do.
        for (const CPRTempoAnchor& anchor : timeline.tempoAnchors)
            EXPECT_TRUE(std::isfinite(anchor.bpm) && anchor.bpm > 0 && std::isfinite(anchor.seconds));
    }
}

TEST(CPRTimelineTest, TempoRampsTicksAndAnchorsFromTheSortedMap) {
    QRBSession session;
    // The point at tick 0 comes second on purpose: the map has to be sorted before the times are
    // added up.
    session.tempoMap = {{.tick = 3'840'000, .bpm = 60, .linear = false}, {.tick = 0, .bpm = 120, .linear = true}};
    ColourRegistry colours;
    const auto timeline = QRBToSteinbergTimelineAdapter::projectTimeline(session, "cpr", 48000, colours);
    ASSERT_EQ(timeline.tempoPoints.size(), 2u);
    // The session marks a ramp on the point where it begins, the project on the point where it
    // ends. The first point is therefore no ramp although it is the linear one, and the second
    // carries the flag.
    EXPECT_EQ(timeline.tempoPoints[0], (CPRTempoPointSpec{.seconds = 0, .bpm = 120, .isRamp = false, .ticks = 0.0}));
    // The project counts 480 ticks to the quarter note where the session counts 960,000: 3,840,000
    // / 960,000 * 480 = 1920.
    EXPECT_EQ(timeline.tempoPoints[1].ticks, 1920.0);
    EXPECT_TRUE(timeline.tempoPoints[1].isRamp);
    EXPECT_EQ(*timeline.projectTempo, 120);
}

TEST(CPRTimelineTest, MeterPointsTheProjectCannotHoldAreDroppedWithAWarning) {
    struct Case {
        const char* label;
        std::vector<QRBMeterPoint> meters;
        std::vector<CPRSignatureSpec> signatures;
        std::size_t warnings;
    };
    // The project needs a meter from bar 1 on, so the first valid one is repeated there: 6/8 at
    // bar 5 gives entries at bars 1 and 5. Which one is first is decided after the drops: with bar
    // 0 gone, 3/4 at bar 2 is the one repeated. The repetition is not a warning, but the loser of
    // two meters at one bar is.
    const std::vector<Case> cases = {
        {"sorted by bar, first at bar 5 repeated at bar 1",
         {{.bar = 9, .num = 3, .denom = 4}, {.bar = 5, .num = 6, .denom = 8}},
         {{1, 6, 8}, {5, 6, 8}, {9, 3, 4}},
         0},
        {"numerator 0 and negative denominator dropped",
         {{.bar = 1, .num = 4, .denom = 4}, {.bar = 3, .num = 0, .denom = 4}, {.bar = 4, .num = 7, .denom = -8}},
         {{1, 4, 4}},
         2},
        {"denominator 0 as the only point", {{.bar = 1, .num = 4, .denom = 0}}, {}, 1},
        {"bar 0 dropped", {{.bar = 0, .num = 5, .denom = 4}, {.bar = 2, .num = 3, .denom = 4}}, {{1, 3, 4}, {2, 3, 4}}, 1},
        {"two at one bar: the later stays", {{.bar = 1, .num = 4, .denom = 4}, {.bar = 1, .num = 7, .denom = 8}},
         {{1, 7, 8}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QRBSession session;
        session.meterMap = c.meters;
        ColourRegistry colours;
        const auto timeline = QRBToSteinbergTimelineAdapter::projectTimeline(session, "cpr", 48000, colours);
        EXPECT_EQ(timeline.signatures, c.signatures);
        EXPECT_EQ(timeline.warnings.size(), c.warnings);
    }
}

// The project's bars are whole from bar 1 on: a meter the document places elsewhere than
// where its bar starts after the meters before it (a pick-up bar, a change inside a bar)
// is said once where the shift begins or changes, with both times; a map whose meters
// stand where their bars start is said nothing about.
TEST(CPRTimelineTest, MetersOffTheirBarStartsAreNamedWhereTheShiftChanges) {
    // Ticks in a quarter note, so that the table can be read in quarter notes: 355 * q / 2 is
    // quarter note 177.5.
    constexpr std::int64_t q = 960000;
    struct Case {
        const char* label;
        std::vector<QRBMeterPoint> meters;
        std::vector<std::string> warnings;
    };
    // In the first case bar 2 starts at 1.5 in the document and at 4 in the project, a shift of
    // 2.5. Bar 46 follows after 44 bars of 4, at 177.5, and bar 47 three later, at 180.5. Both are
    // shifted by the same 2.5, so one warning is enough. In the third case the shift of 1 begins
    // at bar 3 and then stays.
    const std::vector<Case> cases = {
        {"a pick-up bar of one and a half quarter notes",
         {{.tick = 3 * q / 2, .bar = 2, .num = 4, .denom = 4}, {.tick = 355 * q / 2, .bar = 46, .num = 3, .denom = 4},
          {.tick = 361 * q / 2, .bar = 47, .num = 4, .denom = 4}},
         {"Time signature 4/4 at bar 2 starts at quarter note 1.500 in the document; the project's bars are whole from "
          "bar 1 on, so it starts at quarter note 4.000 there, and the meters after it by as much"}},
        {"bars where their meters put them",
         {{.tick = 0, .bar = 1, .num = 4, .denom = 4}, {.tick = 8 * q, .bar = 3, .num = 3, .denom = 4},
          {.tick = 14 * q, .bar = 5, .num = 6, .denom = 8}, {.tick = 20 * q, .bar = 7, .num = 4, .denom = 4}},
         {}},
        {"a change inside bar 2, then bars that follow it",
         {{.tick = 0, .bar = 1, .num = 4, .denom = 4}, {.tick = 7 * q, .bar = 3, .num = 3, .denom = 4},
          {.tick = 10 * q, .bar = 4, .num = 4, .denom = 4}},
         {"Time signature 3/4 at bar 3 starts at quarter note 7.000 in the document; the project's bars are whole from "
          "bar 1 on, so it starts at quarter note 8.000 there, and the meters after it by as much"}},
        {"meters without times", {{.bar = 5, .num = 6, .denom = 8}, {.bar = 9, .num = 3, .denom = 4}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QRBSession session;
        session.meterMap = c.meters;
        ColourRegistry colours;
        const auto timeline = QRBToSteinbergTimelineAdapter::projectTimeline(session, "cpr", 48000, colours);
        EXPECT_EQ(timeline.warnings, c.warnings);
    }
}

TEST(CPRTimelineTest, MarkerLanesNamesCommentsAndColours) {
    QRBSession session;
    // Has a position in samples and no ticks, so it belongs to linear time. Its colour is outside
    // the palette and is registered as the first extra one.
    QRBMarker intro{.name = "Intro", .comments = "B", .position = 48000, .color = QRBColor{1, 2, 3}};
    // The tick position makes this a musical marker, although it sits in the same lane as a linear
    // one. Without a name, its comment has to serve as one.
    QRBMarker bar{.name = "", .comments = "Chorus", .position = 0, .tickPosition = 1'920'000};
    QRBMarker range{.name = "Take", .position = 96000, .end = 144000};
    session.markerLanes = {{.name = "Cues", .markers = {intro, bar}}, {.name = "Cues", .markers = {range}},
                           {.name = "", .markers = {}}};
    ColourRegistry colours;
    const auto cpr = QRBToSteinbergTimelineAdapter::projectTimeline(session, "cpr", 48000, colours);
    // Three lanes give four, because a lane of the project has one timebase: the first is split
    // into a linear lane and a "(Musical)" one.
    ASSERT_EQ(cpr.markerLanes.size(), 4u);
    EXPECT_EQ(cpr.markerLanes[0].name, "Cues");
    EXPECT_TRUE(cpr.markerLanes[0].linearTimebase);
    // The description for cpr has no separate comment, so it is joined to the name. For npr,
    // below, name and comment stay apart.
    EXPECT_EQ(cpr.markerLanes[0].markers[0].name, "Intro — B");
    EXPECT_FALSE(cpr.markerLanes[0].markers[0].comment);
    EXPECT_EQ(cpr.markerLanes[0].markers[0].colorIndex, 16);
    EXPECT_EQ(cpr.markerLanes[1].name, "Cues (Musical)");
    EXPECT_FALSE(cpr.markerLanes[1].linearTimebase);
    EXPECT_EQ(cpr.markerLanes[1].markers[0].name, "Chorus");
    // Ticks are scaled as they are for tempo points: 1,920,000 / 960,000 * 480 = 960.
    EXPECT_EQ(cpr.markerLanes[1].markers[0].positionTicks, 960.0);
    // The second lane of the session is also called "Cues"; a number keeps the names apart.
    EXPECT_EQ(cpr.markerLanes[2].name, "Cues 2");
    // The end is in samples, 144000 / 48000 = 3 s. As the range has no tick position, no end in
    // ticks is made up for it.
    EXPECT_EQ(cpr.markerLanes[2].markers[0].endSeconds, 3.0);
    EXPECT_FALSE(cpr.markerLanes[2].markers[0].endTicks);
    // A lane without markers is still written. It has no name to take over and becomes "Markers",
    // and with nothing in it to make it linear it is musical.
    EXPECT_EQ(cpr.markerLanes[3].name, "Markers");
    EXPECT_FALSE(cpr.markerLanes[3].linearTimebase);
    const auto npr = QRBToSteinbergTimelineAdapter::projectTimeline(session, "npr", 48000, colours);
    EXPECT_EQ(npr.markerLanes[0].markers[0].name, "Intro");
    EXPECT_EQ(npr.markerLanes[0].markers[0].comment, "B");
}

// --- Track headers ------------------------------------------------------------------

TEST(CPRTrackHeaderTest, FormatsNamesAndHeaderState) {
    // The order of the cases counts, since they share one set of used names: an entry may expect a
    // suffix because of the one before it.
    struct Case {
        std::string name;
        std::string format;
        std::optional<std::string> formatRaw;
        std::optional<std::string> written;  // none: skipped
        std::vector<std::string> warnings{};  // of a written track
    };
    // Capitals in "Stereo" do no harm, but "5.1 " with a space behind it is not accepted. An empty
    // format is taken as stereo and said so. The raw format, if there is one, decides over the
    // plain one: "6.0" alone is refused, with "7.1.2" as the raw text the track is written. An
    // empty name becomes "Track", so the track really called that gets "(2)".
    const std::vector<Case> cases = {
        {"Gtr", "Stereo", std::nullopt, "Gtr"},
        {"Gtr", "", std::nullopt, "Gtr (2)",
         {"Track 'Gtr': the session gives no channel format — written as a stereo track"}},
        {"", "mono", std::nullopt, "Track"},
        {"Track", "5.1", std::nullopt, "Track (2)"},
        {"Wide", "6.0", std::nullopt, std::nullopt},
        {"Wide", "5.1 ", std::nullopt, std::nullopt},
        {"Raw", "6.0", "7.1.2", "Raw"},
        {"Wide", "mono", std::nullopt, "Wide"},  // a skipped track left its name free
    };
    // Kept outside the loop so that names stay unique over the whole project and not just within
    // one call.
    std::set<std::string> used;
    ColourRegistry colours;
    for (const Case& c : cases) {
        QRBTrack track = audioTrack(c.name);
        track.format = c.format;
        track.formatRaw = c.formatRaw;
        const auto outcome = QRBToSteinbergTrackAdapter::projectAudioHeader(track, "cpr", used, colours);
        if (!c.written) {
            EXPECT_FALSE(outcome.plan);
            // A track that is left out must leave exactly one line, which is all that remains of
            // it.
            ASSERT_EQ(outcome.warnings.size(), 1u);
            EXPECT_THAT(outcome.warnings[0], HasSubstr("not writable to .cpr — skipped"));
            continue;
        }
        ASSERT_TRUE(outcome.plan) << c.name;
        EXPECT_EQ(outcome.plan->name, *c.written);
        EXPECT_EQ(outcome.warnings, c.warnings);
    }
    QRBTrack plain = audioTrack("Plain");
    // With nothing to set there is no state at all, and the project's default applies. One set
    // flag brings the state into being.
    EXPECT_FALSE(QRBToSteinbergTrackAdapter::projectAudioHeader(plain, "cpr", used, colours).plan->spec.trackState);
    plain.hidden = true;
    const auto hidden = QRBToSteinbergTrackAdapter::projectAudioHeader(plain, "cpr", used, colours).plan->spec.trackState;
    ASSERT_TRUE(hidden);
    EXPECT_TRUE(hidden->hidden);
    // Setting one flag must not fill in the others: a track without a colour still has none.
    EXPECT_FALSE(hidden->colorIndex);
}

// --- Clips --------------------------------------------------------------------------

TEST(CPRAudioClipTest, FadeShapesGiveThePresetsAndCurves) {
    // The bare shape decides when the slope names nothing stronger. inVersion says whether the
    // clip belongs to a Track Version, where the result for an equal-power fade differs.
    struct Case {
        double shape;
        std::optional<std::string> slope;
        std::optional<std::int64_t> form;
        bool inVersion;
        std::optional<std::int64_t> preset;
        std::string curve;
    };
    // Shapes from 2 down to -2 run through the presets 8, 7, 6, 3, 2 and 1, and close to 0 none is
    // needed. NaN ends at 3. An s_curve is 5 whatever the shape, and the standard slope hands its
    // form through. Equal power is a curve of its own and drops the preset, but in a version it is
    // ignored: the shape of 2.0 counts again and gives 8 with a linear curve.
    const std::vector<Case> cases = {
        {2.0, std::nullopt, std::nullopt, false, 8, "linear"},
        {1.0, std::nullopt, std::nullopt, false, 7, "linear"},
        {0.5, std::nullopt, std::nullopt, false, 6, "linear"},
        {0.1, std::nullopt, std::nullopt, false, std::nullopt, "linear"},
        {-0.1, std::nullopt, std::nullopt, false, std::nullopt, "linear"},
        {-0.5, std::nullopt, std::nullopt, false, 3, "linear"},
        {-1.0, std::nullopt, std::nullopt, false, 2, "linear"},
        {-2.0, std::nullopt, std::nullopt, false, 1, "linear"},
        {kNaN, std::nullopt, std::nullopt, false, 3, "linear"},
        {0.0, "s_curve", std::nullopt, false, 5, "linear"},
        {0.0, "standard", 4, false, 4, "linear"},
        {2.0, "equal_power", std::nullopt, false, std::nullopt, "equal_power"},
        {2.0, "equal_power", std::nullopt, true, 8, "linear"},
    };
    for (const Case& c : cases) {
        QRBNestedClip clip;
        clip.fades = {QRBFade{.direction = "fade_in", .duration = 4800, .curveSlope = c.slope, .shape = c.shape,
                              .crossfadeForm = c.form}};
        CPRClipAttrs attributes;
        QRBToSteinbergAudioAdapter::applyClipFades(clip, 48000, c.inVersion, attributes);
        // The preset and the curve are two separate answers, and both are checked because an
        // equal-power fade must not carry a preset beside its curve.
        EXPECT_EQ(attributes.fadeInShape, c.preset) << c.shape << " " << c.slope.value_or("");
        EXPECT_EQ(attributes.fadeInCurve, c.curve);
        // The duration is in samples: 4800 / 48000 = 0.1 s.
        EXPECT_DOUBLE_EQ(attributes.fadeInLength, 0.1);
    }
}

TEST(CPRAudioClipTest, SubSampleClipsMissingSourcesTicksAndVersions) {
    QRBNestedClip first{.name = "A", .sourceFile = "/gone/A.wav", .start = 0, .end = 48000};
    // The whole sample positions are equal, so the length in the note, 0.30, has to come from the
    // exact positions.
    QRBNestedClip tiny{.name = "Dust", .sourceFile = "/gone/A.wav", .start = 100, .end = 100,
                       .exactStartSamples = 100.0, .exactEndSamples = 100.3};
    // Has no source file of its own. The clip before it in the list is the skipped one, with the
    // same file as the first, so the path expected below is the same for both.
    QRBNestedClip inherits{.name = "B", .start = 48000, .end = 96000, .tickPosition = 1'920'000};
    QRBTrack track = audioTrack("Gtr", {first, tiny, inherits});
    // Without this the tick position of a clip would have no part in the result; the track has to
    // follow the tempo.
    track.isTickBased = true;
    QRBSession session;
    ColourRegistry colours;
    const QRBToSteinbergAudioAdapter::Context context{.sampleRate = 48000, .session = &session};
    const auto result = QRBToSteinbergAudioAdapter::projectAudioClips(track, "Gtr", "stereo", context, colours);
    // The skipped clip leaves no gap: the clip after it moves up to index 1.
    ASSERT_EQ(result.clips.size(), 2u);
    EXPECT_THAT(result.notes, ElementsAre("Clip 'Dust' on 'Gtr' spans 0.30 samples at 48000 Hz — less than one sample, "
                                          "so it carries no audio and cannot be placed; skipped"));
    EXPECT_EQ(result.clips[1].mediaPath, "/gone/A.wav") << "a clip without a source plays the earlier clip's";
    // Both positions are filled: 1,920,000 session ticks are 960 project ticks, and 48000 samples
    // are 1 second.
    EXPECT_EQ(result.clips[1].startTicks, 960.0);
    EXPECT_DOUBLE_EQ(result.clips[1].startSeconds, 1.0);
    // Two entries for one file: missing media is listed per clip at this stage.
    ASSERT_EQ(result.missingMedia.size(), 2u);
    // What stands in for a file that cannot be read: two channels from the track's stereo format,
    // the session's rate, and the 48000 samples the clip plays.
    EXPECT_EQ(result.missingMedia[0].placeholder, (CPRWavMeta{.channels = 2, .sampleRate = 48000, .bitDepth = 24,
                                                              .sampleCount = 48000}));

    QRBTrack lonely = audioTrack("Solo", {QRBNestedClip{.name = "X", .start = 0, .end = 10}});
    // No earlier clip exists whose file it could play, so the clip is skipped instead of being
    // written with an empty path.
    EXPECT_THAT(QRBToSteinbergAudioAdapter::projectAudioClips(lonely, "Solo", "mono", context, colours).notes,
                ElementsAre("Clip 'X' on 'Solo' has no source file — skipped"));

    // Two playlists: Track Versions, the active one where the document has it.
    QRBNestedClip one{.sourceFile = "/gone/1.wav", .start = 0, .end = 10, .playlistName = "Take 1"};
    QRBNestedClip two{.sourceFile = "/gone/2.wav", .start = 0, .end = 10, .playlistName = "Take 2"};
    // Copied from the second clip, so it lies in the same playlist and the version "Take 2" ends
    // up with two clips.
    QRBNestedClip three = two;
    three.start = 20;
    three.end = 30;
    QRBTrack versions = audioTrack("Vox", {one, two, three});
    versions.playlistOrder = std::vector<std::string>{"Take 1", "Take 2"};
    versions.activePlaylistIndex = 1;
    const auto versioned = QRBToSteinbergAudioAdapter::projectAudioClips(versions, "Vox", "mono", context, colours);
    // Clips are in one place or the other: once the track has versions, its own list stays empty,
    // the active version included.
    EXPECT_THAT(versioned.clips, IsEmpty());
    ASSERT_EQ(versioned.versions.size(), 2u);
    EXPECT_EQ(versioned.versions[0].name, "Take 1");
    EXPECT_FALSE(versioned.versions[0].isActive);
    EXPECT_TRUE(versioned.versions[1].isActive);
    EXPECT_EQ(versioned.versions[1].clips.size(), 2u);
    QRBSession counted;
    CPRSessionSpec spec;
    spec.audioTracks.push_back({.clips = {}, .versions = versioned.versions});
    spec.audioTracks.push_back({.clips = std::vector<CPRClipSpec>(3)});
    // Counts the clips of the versions as well as those in the tracks' own lists: 1 + 2 in the
    // versions and 3 in the second track make 6.
    EXPECT_EQ(QRBToSteinbergAdapter::countTracksAndClips(spec), (QRBToSteinbergAdapter::Counts{2, 6}));
}

// Each missing file is named by the clip it was found for, among the clips the result
// holds: past a clip skipped before it, for a clip playing the file of the clip before,
// and in the versions of a track with playlists, each in its own version's clips.
TEST(CPRAudioClipTest, EachMissingFileNamesTheClipItWasFoundFor) {
    QRBSession session;
    ColourRegistry colours;
    const QRBToSteinbergAudioAdapter::Context context{.sampleRate = 48000, .session = &session};
    // Follows the two indices of an entry back to the clip and returns its path. A track with
    // versions is indexed by version and then by clip, one without by clip alone. An index out of
    // range throws in at() and fails the test.
    const auto pathsOf = [](const QRBToSteinbergAudioAdapter::Result& result) {
        std::vector<std::string> paths;
        for (const auto& missing : result.missingMedia) {
            const auto& clips = result.versions.empty() ? result.clips : result.versions.at(missing.version).clips;
            paths.push_back(clips.at(missing.clip).mediaPath + (missing.activeSequence ? "" : " (not played)"));
        }
        return paths;
    };
    // Start and end are equal and there are no exact positions, so this clip is skipped. Standing
    // first, it would shift the indices by one if they were counted over the session's clips.
    QRBNestedClip tiny{.name = "Dust", .sourceFile = "/gone/Dust.wav", .start = 100, .end = 100};
    QRBNestedClip inherits{.name = "B", .start = 48000, .end = 96000};
    const auto flat = QRBToSteinbergAudioAdapter::projectAudioClips(
        audioTrack("Gtr", {tiny, {.name = "A", .sourceFile = "/gone/A.wav", .start = 0, .end = 48000}, inherits,
                           {.name = "C", .sourceFile = "/gone/C.wav", .start = 96000, .end = 98000}}),
        "Gtr", "stereo", context, colours);
    // The second entry belongs to the clip without a source, so a path appears twice. Had the
    // indices counted the skipped clip, the paths would move by one and the last would run past
    // the end.
    EXPECT_EQ(pathsOf(flat), (std::vector<std::string>{"/gone/A.wav", "/gone/A.wav", "/gone/C.wav"}));

    QRBNestedClip one{.sourceFile = "/gone/1.wav", .start = 0, .end = 10, .playlistName = "Take 1"};
    QRBNestedClip two{.sourceFile = "/gone/2.wav", .start = 0, .end = 10, .playlistName = "Take 2"};
    QRBNestedClip three{.sourceFile = "/gone/3.wav", .start = 20, .end = 30, .playlistName = "Take 2"};
    QRBTrack versions = audioTrack("Vox", {one, two, three});
    versions.playlistOrder = std::vector<std::string>{"Take 1", "Take 2"};
    versions.activePlaylistIndex = 1;
    const auto versioned = QRBToSteinbergAudioAdapter::projectAudioClips(versions, "Vox", "mono", context, colours);
    // Files of a version that is not active are listed too, but marked as outside the playing
    // sequence, so that the two kinds can be told apart.
    EXPECT_EQ(pathsOf(versioned), (std::vector<std::string>{"/gone/1.wav (not played)", "/gone/2.wav", "/gone/3.wav"}));
}

// The pool index gives each id its files in pool order, as a walk over the pool finds
// them: ids held by one file and by several, scattered through the pool, ids that differ
// only in their last byte, the empty id, files without one, and ids no file has.
TEST(CPRAudioClipTest, ThePoolIndexGivesEachIdItsFilesAsAWalkFindsThem) {
    // The seed belongs to the case, so a failing case gives the same pool again on the next run.
    struct Case {
        const char* what;
        std::size_t files;
        std::size_t ids;
        std::uint32_t seed;
    };
    const Case cases[] = {
        {"no file", 0, 1, 1},
        {"one file", 1, 1, 2},
        {"every file its own id", 3000, 3000, 3},
        {"ids of many files", 3000, 40, 4},
        {"a few ids", 12, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The numbers of this engine are fixed by the standard and are used with plain remainders,
        // not with a distribution whose results may differ between libraries. The pools are
        // therefore the same on every platform.
        std::mt19937 random(c.seed);
        // The last two differ in their final letter, which a comparison or hash that stops early
        // would miss.
        std::vector<std::string> ids{"", "rpp:path:/media/take 1.wav", "rpp:path:/media/take 1.wax"};
        // The three ids above come on top of the case's number. The new ones share a long
        // beginning and the same ending and differ in the number between.
        while (ids.size() < c.ids + 3)
            ids.push_back("rpp:path:/media/track " + std::to_string(ids.size()) + " take 0.wav");
        QRBSession session;
        for (std::size_t i = 0; i < c.files; ++i) {
            QRBPoolFile file{.path = "/media/" + std::to_string(i) + ".wav"};
            // About one file in seven is left as it was created, without an id being set.
            if (random() % 7 != 0)
                file.id = ids[random() % ids.size()];
            session.poolFiles.push_back(std::move(file));
        }
        // Built after the last file has gone in. It hands out pointers to the session's files, and
        // a vector that grows may move them.
        const auto index = QRBToSteinbergAudioAdapter::indexPool(session);
        // Added after the files were given theirs, so no file can have this id and the index must
        // answer with an empty list.
        ids.push_back("rpp:path:/media/never");
        for (const std::string& id : ids) {
            std::vector<const QRBPoolFile*> walked;
            for (const QRBPoolFile& file : session.poolFiles)
                if (file.id == id)
                    walked.push_back(&file);
            // Passes a copy of the text, so the answer has to rest on the characters and not on
            // the address of the string.
            const auto indexed = index.filesOf(std::string(id));
            // Compares pointers: the index must give the session's own files in pool order, not
            // equal copies of them.
            EXPECT_EQ(std::vector<const QRBPoolFile*>(indexed.begin(), indexed.end()), walked) << id;
        }
    }
}

// A clip finds the pool files of its id (the first of them on disk, in pool order) and
// takes its name from the first that has one, whether the session's pool is indexed
// (as the whole projection does it) or walked.
TEST(CPRAudioClipTest, AClipFindsItsPoolFilesByIdWithOrWithoutThePoolIndex) {
    // The process number keeps test runs that go on at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("vantrel-cpr-pool-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto present = (folder / "Take.wav").string();
    // Four bytes are no complete audio file, but the search only asks whether a regular file is
    // there.
    std::ofstream(present) << "RIFF";
    QRBSession session;
    // The first file of id "a" is missing and has no name; the third exists and has one. Both the
    // search for the file and the search for a name must go on past the first match.
    session.poolFiles = {QRBPoolFile{.id = "a", .path = "/gone/Take.wav"}, QRBPoolFile{.id = "b", .path = "/gone/Other.wav"},
                         QRBPoolFile{.id = "a", .path = present, .name = "Lead vocal.wav"}};
    const auto index = QRBToSteinbergAudioAdapter::indexPool(session);
    struct Case {
        const char* what;
        const QRBToSteinbergAudioAdapter::PoolIndex* pool;
    };
    // A null pool stands for the walk over the session's files. Both ways have to give the same
    // answers, so they share all the checks.
    for (const auto& [what, pool] : {Case{"walked", nullptr}, Case{"indexed", &index}}) {
        SCOPED_TRACE(what);
        const QRBToSteinbergAudioAdapter::Context context{.sampleRate = 48000, .session = &session, .pool = pool};
        QRBNestedClip clip{.name = "Vox", .sourceFile = "Take.wav", .start = 0, .end = 4};
        clip.sourcePoolID = "a";
        const auto found = QRBToSteinbergAudioAdapter::locateMedia(clip, "Take.wav", context);
        EXPECT_TRUE(found.found);
        EXPECT_EQ(found.path, present);
        clip.sourcePoolID = "b";
        const auto missing = QRBToSteinbergAudioAdapter::locateMedia(clip, "Other.wav", context);
        EXPECT_FALSE(missing.found);
        // A file that is not found is still named by its best candidate, here the pool's path and
        // not the bare "Other.wav" of the clip.
        EXPECT_EQ(missing.path, "/gone/Other.wav");
        clip.sourcePoolID = "a";
        ColourRegistry colours;
        const auto projected = QRBToSteinbergAudioAdapter::projectAudioClips(audioTrack("Vox", {clip}), "Vox", "mono", context, colours);
        ASSERT_EQ(projected.clips.size(), 1u);
        // The pool's name wins over the clip's own name "Vox", and its ending ".wav" is cut off.
        EXPECT_EQ(projected.clips[0].clipName, "Lead vocal");
    }
    std::filesystem::remove_all(folder);
}

// The search for a clip's media file as it reads plainly: every candidate a copy, every
// folder join and lookup made through path objects.
QRBToSteinbergAudioAdapter::MediaLocation plainMediaSearch(const QRBNestedClip& clip, const std::string& sourceFile,
                                                           const QRBToSteinbergAudioAdapter::Context& context) {
    namespace fs = std::filesystem;
    // The order in which this list is filled is the result: the first candidate that exists is
    // taken, and if none does the first of all names the missing file.
    std::vector<std::string> candidates;
    const std::string fileName = PortableFilePath::lastComponent(sourceFile);
    const std::string stem = PortableFilePath::fileStem(sourceFile);
    if (const QRBSession* session = context.session) {
        // The keys go from the most exact to the loosest. For "Audio/Take.wav" they are the text
        // itself, then "Take.wav", then "Take". One source may add several candidates.
        for (const std::string& key : {sourceFile, fileName, stem})
            if (const auto hit = session->pathOverrides.find(key); hit != session->pathOverrides.end())
                candidates.push_back(hit->second);
        // Runs only for a clip that has a pool id; otherwise a file without one could match a clip
        // without one.
        for (const QRBPoolFile& pool : session->poolFiles)
            if (clip.sourcePoolID && pool.id == clip.sourcePoolID)
                candidates.push_back(pool.path);
        for (const std::string& key : {sourceFile, fileName, stem})
            if (const auto hit = session->audioAbsPaths.find(key); hit != session->audioAbsPaths.end())
                candidates.push_back(hit->second);
    }
    if (context.audioFolder)
        candidates.push_back((*context.audioFolder / fileName).string());
    // Added whatever came before, so the list holds at least one entry and front() at the end is
    // valid.
    candidates.push_back(sourceFile);
    for (const std::string& candidate : candidates) {
        // An absolute candidate is checked as it stands. A relative one is looked up in the audio
        // folder, and without a folder it is passed over instead of being tried against the
        // working directory.
        if (PortableFilePath::isAbsolute(candidate)) {
            if (fs::is_regular_file(fs::path(candidate)))
                return {.path = candidate, .found = true};
        } else if (context.audioFolder) {
            // Separators and dots are evened out before the join, so "Sub\\Deep.wav" leads to the
            // same file as "Sub/Deep.wav".
            const std::string inFolder = (*context.audioFolder / PortableFilePath::normalize(candidate)).string();
            if (fs::is_regular_file(fs::path(inFolder)))
                return {.path = inFolder, .found = true};
        }
    }
    return {.path = candidates.front(), .found = false};
}

// A clip's media file is found where the plain search finds it, and a missing one named
// by the same first candidate, over sessions whose overrides, pool files and absolute
// paths are keyed by the recorded text, its file name or its stem (or are empty), with
// audio folders written with and without a closing separator, relative candidates that
// normalise ("./", "..", "\\"), non-ASCII names, and with or without the pool index, the
// table of file checks, the session itself and the overrides' names told to hold no
// separator where they hold none.
TEST(CPRAudioClipTest, AClipsMediaIsFoundWhereThePlainSearchFindsIt) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("vantrel-cpr-locate-" + std::to_string(::getpid()));
    fs::create_directories(root / "Audio" / "Sub");
    // One name has accented letters written as their UTF-8 bytes, so that the comparison does not
    // depend on the encoding of the source.
    for (const char* name : {"Audio/Take.wav", "Audio/Sub/Deep.wav", "Audio/Voix \xC3\xA9t\xC3\xA9.wav", "Elsewhere.wav"})
        std::ofstream(root / name) << "RIFF";
    const std::string audio = (root / "Audio").string();
    const std::string elsewhere = (root / "Elsewhere.wav").string();
    // One session's worth of hints for the search. Where a path is "/gone/..." the candidate is
    // meant to miss and let the next one have its turn.
    struct Case {
        const char* what;
        std::map<std::string, std::string> overrides;
        std::map<std::string, std::string> absolutes;
        std::vector<QRBPoolFile> pool;
    };
    const Case cases[] = {
        {"nothing but the folder", {}, {}, {}},
        {"override by name", {{"Take.wav", elsewhere}}, {}, {}},
        {"override by stem", {{"Take", "Sub/Deep.wav"}}, {}, {}},
        {"override by the text", {{"Audio/Take.wav", "/gone/Take.wav"}, {"Take", elsewhere}}, {}, {}},
        {"override by a text with backslashes", {{"C:\\Media\\Take.wav", elsewhere}, {"Deep", "/gone/Deep.wav"}}, {}, {}},
        {"absolute paths", {}, {{"Take.wav", "/gone/x.wav"}, {"Take", elsewhere}, {"Deep", "./Sub/../Sub/Deep.wav"}}, {}},
        {"pool files", {}, {}, {QRBPoolFile{.id = "a", .path = "/gone/Take.wav"}, QRBPoolFile{.id = "a", .path = "Sub\\Deep.wav"}}},
        {"pool then override", {{"Other.wav", elsewhere}}, {{"Other", "../Elsewhere.wav"}},
         {QRBPoolFile{.id = "a", .path = "/gone/Other.wav"}, QRBPoolFile{.id = "b", .path = elsewhere}}},
        // Candidates that repeat one text (more of them than a search keeps track of), the
        // one that exists among them or after them.
        {"candidates of one text",
         {{"Take.wav", "Other.wav"}, {"Take", "/gone/Take.wav"}, {"Other.wav", "Other.wav"}, {"Deep", "Other.wav"}},
         {{"Take.wav", "/gone/Take.wav"}, {"Other", "Other.wav"}, {"Deep.wav", "Sub/Deep.wav"}},
         {QRBPoolFile{.id = "a", .path = "Other.wav"}, QRBPoolFile{.id = "a", .path = "/gone/Take.wav"},
          QRBPoolFile{.id = "a", .path = "Other.wav"}, QRBPoolFile{.id = "a", .path = "/gone/Take.wav"},
          QRBPoolFile{.id = "a", .path = "Missing"}, QRBPoolFile{.id = "a", .path = "Other.wav"},
          QRBPoolFile{.id = "a", .path = "/gone/x.wav"}, QRBPoolFile{.id = "a", .path = "Missing"},
          QRBPoolFile{.id = "a", .path = "Take.wav"}, QRBPoolFile{.id = "b", .path = "Other.wav"},
          QRBPoolFile{.id = "b", .path = "Other.wav"}}},
    };
    // The recorded texts include a bare stem, an absolute path, a Windows path, one that ends in a
    // separator and so has no file name, and an empty one.
    const char* const sources[] = {"Take.wav", "Audio/Take.wav", "Deep.wav", "./Sub/Deep.wav", "Other.wav", "Missing",
                                   "/abs/Take.wav", "Voix \xC3\xA9t\xC3\xA9.wav", "C:\\Media\\Take.wav", "dir/", ""};
    // No folder and an empty folder are different cases: with the empty one a relative candidate
    // is still joined and looked up.
    const std::optional<fs::path> folders[] = {std::nullopt, fs::path(audio), fs::path(audio + "/"), fs::path()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QRBSession session;
        session.pathOverrides = c.overrides;
        session.audioAbsPaths = c.absolutes;
        session.poolFiles = c.pool;
        // One index serves all combinations of a case, as the pool does not change within it.
        const auto index = QRBToSteinbergAudioAdapter::indexPool(session);
        for (const auto& folder : folders)
            for (const char* source : sources)
                for (const char* poolID : {"", "a", "b"})
                    for (const int form : {0, 1, 2, 3, 4}) {
                        SCOPED_TRACE(std::string(source) + " in '" + (folder ? folder->string() : "(none)") +
                                     "', pool id '" + poolID + "', form " + std::to_string(form));
                        // Starts empty for each combination, so an answer remembered for another
                        // folder or pool id cannot hide a difference.
                        std::unordered_map<std::string, bool> checks;
                        QRBToSteinbergAudioAdapter::Context context{.sampleRate = 48000, .audioFolder = folder};
                        // The forms are: 0 with the session alone, 1 with the pool index added, 2
                        // with the table of file checks as well, 3 without a session, and 4 like 2
                        // but also told whether override names hold separators. The shortcuts may
                        // change the work done but not the answer.
                        if (form != 3)
                            context.session = &session;
                        if (form == 1 || form == 2 || form == 4)
                            context.pool = &index;
                        if (form == 2 || form == 4)
                            context.fileChecks = &checks;
                        if (form == 4)
                            context.separatedOverrideNames =
                                QRBToSteinbergAudioAdapter::overridesNameSeparatedPaths(session);
                        QRBNestedClip clip{.sourceFile = source};
                        if (*poolID)
                            clip.sourcePoolID = poolID;
                        // The plain search reads the session and the audio folder and none of the
                        // shortcuts, so one function gives the expected answer for all forms.
                        const auto want = plainMediaSearch(clip, source, context);
                        // Asked twice: the second answer comes from the checks the first made.
                        for (int ask = 0; ask < 2; ++ask) {
                            const auto got = QRBToSteinbergAudioAdapter::locateMedia(clip, source, context);
                            EXPECT_EQ(got.path, want.path);
                            EXPECT_EQ(got.found, want.found);
                        }
                    }
    }
    fs::remove_all(root);
}

// A recorded clip's source carries its take regions and recording time to the project:
// found by the clip's pool id (a later file of the id replacing an earlier one), else by
// the file name of its source; the regions in seconds of the file, their sample values
// carried only where the file plays at the session's rate; a recording time of 0 is none.
TEST(CPRAudioClipTest, RecordedSourcesGiveTheirTakeRegionsAndRecordingTime) {
    // The regions are written as name, start, length and anchor, with start and length in samples
    // of the file.
    QRBSession session;
    session.poolFiles = {
        QRBPoolFile{.id = "a", .path = "/rec/Vox_01.wav", .regions = {{"early", 1, 2, 3}}},
        QRBPoolFile{.id = "a", .path = "/rec/Vox_01.wav",
                    .regions = {{"Take 1", 0, 48000, 12.5}, {"Take 2", 48000, 24000.5, 12.5}}, .originSeconds = 12.5},
        QRBPoolFile{.id = "b", .path = "/rec/Gtr_01.wav", .regions = {{"Take 1", 44100, 22050, 0}},
                    .originSeconds = 0.0, .sampleRateHint = 44100},
        QRBPoolFile{.id = "c", .path = "/rec/Bass.wav", .originSeconds = 7.0},
        QRBPoolFile{.id = "d", .path = "/plain/Keys.wav"},
    };
    const auto index = QRBToSteinbergAudioAdapter::indexPool(session);
    const auto recorded = QRBToSteinbergAudioAdapter::indexRecordedPoolFiles(session);
    struct Case {
        // In two of the cases the rate of the file is 44100 while the session runs at 48000, which
        // shows which of the two the conversion uses.
        const char* what;
        std::optional<std::string> poolID;
        std::string source;
        std::vector<CPRTakeRegionSpec> regions;
        std::optional<double> time;
    };
    // The second region has a start of 48000 samples, carried as a whole number, but a length of
    // 24000.5, which is given in seconds alone. At 44100 a start of 44100 is 1 s and a length of
    // 22050 is 0.5 s. The id "zz" is in no file, so "Gtr_01.wav" is found by its name.
    const std::vector<Case> cases = {
        {"by id, later file wins", "a", "Vox_01.wav",
         {{.name = "Take 1", .regionStart = 0, .regionLength = 1, .anchor = 12.5, .regionExtraA = 0, .regionExtraB = 48000},
          {.name = "Take 2", .regionStart = 1, .regionLength = 24000.5 / 48000, .anchor = 12.5, .regionExtraA = 48000}},
         12.5},
        {"another rate: seconds only, no time", "b", "Gtr_01.wav",
         {{.name = "Take 1", .regionStart = 1, .regionLength = 0.5, .anchor = 0}}, std::nullopt},
        {"unknown id, by file name", "zz", "Gtr_01.wav",
         {{.name = "Take 1", .regionStart = 1, .regionLength = 0.5, .anchor = 0}}, std::nullopt},
        {"a time without regions", "c", "Bass.wav", {}, 7.0},
    };
    // The cast gives both entries of the braced list one type, which the loop needs. With null the
    // file names are searched in the pool itself.
    for (const auto* byName : {static_cast<const QRBToSteinbergAudioAdapter::PoolFilesByName*>(nullptr), &recorded}) {
        const QRBToSteinbergAudioAdapter::Context context{
            .sampleRate = 48000, .session = &session, .pool = &index, .recordedByFileName = byName};
        for (const auto& test : cases) {
            SCOPED_TRACE(std::string(test.what) + (byName ? " (indexed)" : " (walked)"));
            QRBNestedClip clip{.name = "c", .sourceFile = test.source, .start = 0, .end = 4};
            clip.sourcePoolID = test.poolID;
            const auto found = QRBToSteinbergAudioAdapter::regionsForSource(clip, test.source, context);
            ASSERT_TRUE(found.has_value());
            EXPECT_EQ(found->regions, test.regions);
            EXPECT_EQ(found->recordingTime, test.time);
        }
        // This file has neither regions nor a recording time. The answer is then no value at all,
        // not an empty record that the caller would have to examine.
        QRBNestedClip plain{.name = "k", .sourceFile = "Keys.wav", .start = 0, .end = 4};
        plain.sourcePoolID = "d";
        EXPECT_FALSE(QRBToSteinbergAudioAdapter::regionsForSource(plain, "Keys.wav", context).has_value());
    }

    // Through the whole projection: the regions of a played file reach the description;
    // those of a file no clip plays are named.
    session.poolFiles.push_back(QRBPoolFile{.id = "e", .path = "/rec/Unused.wav", .regions = {{"Take 9", 0, 1, 0}}});
    QRBNestedClip vox{.name = "Vox", .sourceFile = "/rec/Vox_01.wav", .start = 0, .end = 4800};
    vox.sourcePoolID = "a";
    session.tracks = {audioTrack("Vox", {vox})};
    const auto projected = QRBToSteinbergAdapter::projectSteinbergSession(session, {.target = "cpr"});
    ASSERT_EQ(projected.spec.audioTracks.size(), 1u);
    ASSERT_EQ(projected.spec.audioTracks[0].clips.size(), 1u);
    // Regions and recording times are kept under the normalised path of the media, so the path in
    // the written clip has to be normalised before the lookup.
    const auto key = PortableFilePath::normalize(projected.spec.audioTracks[0].clips[0].mediaPath);
    ASSERT_TRUE(projected.spec.takeRegionsByMediaKey.contains(key));
    EXPECT_EQ(projected.spec.takeRegionsByMediaKey.at(key).size(), 2u);
    EXPECT_EQ(projected.spec.poolMediaValues.at(key), 12.5);
    // The pool holds five regions: three in the two files of id "a", one in "b" and one in "e".
    // Two of them reach the description, which leaves three to be named.
    EXPECT_THAT(projected.warnings,
                ::testing::Contains("3 region(s) of the media pool not written to CPR (no written clip plays their "
                                    "file) \xE2\x80\x94 dropped"));
}

// --- Alternatives -------------------------------------------------------------------

QRBTrackAlternatives threeTakes(QRBAlternativePlayback playback) {
    QRBTrackAlternatives alternatives;
    alternatives.playback = std::move(playback);
    for (const char* name : {"A", "B", "C"}) {
        alternatives.identities.push_back({.id = std::string("id-") + name, .name = name});
        QRBNestedClip clip{.name = name, .sourceFile = std::string("/gone/") + name + ".wav", .start = 0, .end = 100};
        alternatives.audio.push_back({.identityID = std::string("id-") + name, .clips = {clip}});
        alternatives.midi.push_back({.identityID = std::string("id-") + name, .clips = {QRBMIDIClip{.name = name}}});
    }
    return alternatives;
}

// Shows the playlist's name and that of its first clip, which reveals content attached to the
// wrong playlist. at(0) throws for a playlist without clips.
std::vector<std::string> playlistNames(const QRBTrack& track) {
    std::vector<std::string> names;
    for (const auto& playlist : track.playlists) names.push_back(playlist.name + ":" + playlist.clips.at(0).name.value_or(""));
    return names;
}

// Alternatives of a whole track become its playlists (the others than the playing one,
// in identity order), so that they reach the project as Track Versions.
TEST(CPRAlternativesTest, TrackAlternativesBecomePlaylistsUnlessTheTrackHasSome) {
    using QRBToSteinbergAlternativesAdapter::activeAlternativeIndex;
    EXPECT_EQ(activeAlternativeIndex(threeTakes(QRBAlternativePlayback::single(1)), "Vox"), 1);
    // An index outside the three identities is moved to the nearest end: 7 becomes 2, and -3 below
    // becomes 0.
    EXPECT_EQ(activeAlternativeIndex(threeTakes(QRBAlternativePlayback::single(7)), "Vox"), 2);
    EXPECT_EQ(activeAlternativeIndex(threeTakes(QRBAlternativePlayback::single(-3)), "Vox"), 0);
    // A lane set has no single playing index. The identity with the track's name is taken, and the
    // first one where none has it.
    EXPECT_EQ(activeAlternativeIndex(threeTakes(QRBAlternativePlayback::laneSet({})), "C"), 2) << "named like the track";
    EXPECT_EQ(activeAlternativeIndex(threeTakes(QRBAlternativePlayback::laneSet({})), "Vox"), 0);

    QRBSession session;
    QRBTrack fresh = audioTrack("Vox");
    fresh.alternatives = threeTakes(QRBAlternativePlayback::single(1));
    // This track already has an order of playlists. Its alternatives would replace what the
    // session states, so the whole track has to come through unchanged.
    QRBTrack listed = audioTrack("Gtr", {QRBNestedClip{.name = "own", .sourceFile = "/gone/own.wav", .start = 0, .end = 5}});
    listed.playlistOrder = std::vector<std::string>{"Main", "Alt"};
    listed.alternatives = threeTakes(QRBAlternativePlayback::single(0));
    QRBTrack single = audioTrack("Bass");
    single.alternatives = threeTakes(QRBAlternativePlayback::single(0));
    // The content for B and C is still there; the number of identities decides, not the number of
    // contents.
    single.alternatives->identities.resize(1);
    session.tracks = {fresh, listed, single};
    const auto prepared = QRBToSteinbergAlternativesAdapter::prepareAlternatives(session, "Cubase");
    const auto& vox = prepared.session.tracks[0];
    // The order names all three, the playing one included, while the list of playlists leaves it
    // out, because its clips already lie on the track.
    EXPECT_EQ(vox.playlistOrder, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(vox.activePlaylistIndex, 1);
    ASSERT_EQ(vox.clips.size(), 1u);
    EXPECT_EQ(vox.clips[0].name, "B") << "the playing identity's clips are the track's";
    EXPECT_EQ(playlistNames(vox), (std::vector<std::string>{"A:A", "C:C"}));
    EXPECT_TRUE(vox.midiPlaylists.empty()) << "MIDI content waits while the audio gave the playlists";
    // Compares the whole track, so a changed field anywhere in it would show.
    EXPECT_EQ(prepared.session.tracks[1], listed) << "a track with playlists keeps them";
    EXPECT_EQ(prepared.session.tracks[2], single) << "one identity is no alternative";

    // A MIDI track's alternatives become its MIDI playlists.
    QRBTrack keys;
    keys.name = "Keys";
    keys.kind = QRBTrackKind{.value = QRBTrackKind::MIDI};
    keys.alternatives = threeTakes(QRBAlternativePlayback::single(2));
    // With no audio content left, the MIDI content is what the playlists are made from.
    keys.alternatives->audio.clear();
    QRBSession midi;
    midi.tracks = {keys};
    const auto& prepMidi = QRBToSteinbergAlternativesAdapter::prepareAlternatives(midi, "Nuendo").session.tracks[0];
    EXPECT_EQ(prepMidi.activePlaylistIndex, 2);
    ASSERT_EQ(prepMidi.midiClips.size(), 1u);
    EXPECT_EQ(prepMidi.midiClips[0].name, "C");
    ASSERT_EQ(prepMidi.midiPlaylists.size(), 2u);
    EXPECT_EQ(prepMidi.midiPlaylists[1].name, "B");

    // Through the projection: three Track Versions, the playing one second, and no
    // warning that only the main timeline is written.
    QRBSession whole;
    // The track goes in as the session has it, with alternatives and no playlists: the projection
    // prepares them itself.
    whole.tracks = {fresh};
    const auto projected = QRBToSteinbergAdapter::projectSteinbergSession(whole, {.target = "cpr"});
    ASSERT_EQ(projected.spec.audioTracks.size(), 1u);
    const auto& versions = projected.spec.audioTracks[0].versions;
    ASSERT_EQ(versions.size(), 3u);
    // Puts name, active mark and number of clips in one text, so order, choice and content are
    // compared at once.
    std::vector<std::string> shown;
    for (const auto& version : versions)
        shown.push_back(version.name + (version.isActive ? "*" : "") + ":" + std::to_string(version.clips.size()));
    EXPECT_EQ(shown, (std::vector<std::string>{"A:1", "B*:1", "C:1"}));
    // The playing take is the active version and must not stand in the track's own list a second
    // time.
    EXPECT_TRUE(projected.spec.audioTracks[0].clips.empty());
    for (const auto& warning : projected.warnings) EXPECT_THAT(warning, ::testing::Not(HasSubstr("alternatives")));
}

// --- The projection as a whole ------------------------------------------------------

TEST(CPRSessionProjectionTest, TracksTheTargetCannotWriteYetAreNamedInWarnings) {
    QRBSession session;
    // Has no volume, which the projection takes as 0 dB, as its line in the infos says.
    QRBTrack master;
    master.name = "Main";
    master.kind = QRBTrackKind{.value = QRBTrackKind::master};
    QRBTrack vca;
    vca.name = "Pads";
    vca.kind = QRBTrackKind{.value = QRBTrackKind::vca};
    // Neither a track of the project nor a loss: no warning about this folder is expected.
    QRBTrack masterFolder;
    masterFolder.name = "MASTER";
    masterFolder.kind = QRBTrackKind{.value = QRBTrackKind::routing_folder};
    QRBTrack midi;
    midi.name = "Keys";
    midi.kind = QRBTrackKind{.value = QRBTrackKind::MIDI};
    QRBTrack gtr = audioTrack("Gtr");
    gtr.sends = {QRBSend{.bus = "Reverb"}};
    session.tracks = {master, vca, masterFolder, midi, gtr};
    const auto cpr = QRBToSteinbergAdapter::projectSteinbergSession(session, {.target = "cpr"});
    // The list is exact, so the master, the folder and the MIDI track must not add a line to it.
    EXPECT_THAT(cpr.warnings,
                ElementsAre("Track 'Pads' (vca) skipped — CPR write for this track type is pending",
                            "Track 'Gtr': send to 'Reverb' dropped — no bus or group of that name is written"));
    EXPECT_THAT(cpr.infos, ::testing::Contains("Track 'Main' (master) is the CPR project's main output: its level (0 dB) is "
                                               "the main output's"));
    EXPECT_EQ(cpr.spec.audioTracks.size(), 1u);
    EXPECT_EQ(cpr.spec.midiTracks.size(), 1u) << "a MIDI track is written";
    const auto npr = QRBToSteinbergAdapter::projectSteinbergSession(session, {.target = "npr"});
    // The text names the target it was made for, with the rest of the reason unchanged.
    EXPECT_THAT(npr.warnings[0], HasSubstr("NPR write for this track type is pending"));
}

// A master track is the project's main output: the only one, with one level from the
// start in a session that gives the main output none, gives it that level (what else it
// carries named); any other is named with the reason its level stays out. Nothing of it
// is silent.
TEST(CPRSessionProjectionTest, AMasterTrackGivesTheMainOutputItsLevelOrIsNamed) {
    using Levels = std::vector<QRBBreakpoint>;
    // The expected level is empty in two situations that must not be mixed up: the master sits at
    // unity, which is no loss, or its level could not be taken over, which has to be named.
    struct Case {
        const char* what;
        std::optional<Levels> volume;
        bool secondMaster = false;
        std::optional<double> sessionLevel;
        bool withInsertAndMute = false;
        std::optional<double> mainLevel;
        std::vector<std::string> warnings;
    };
    // The reasons differ between the cases and the beginning does not; each case adds its reason
    // and the closing bracket.
    const std::string kept = "Track 'Mix' (master) not written to CPR — the project's main output keeps its own level (";
    // A level counts if it is a single point at 0 with a finite value. Two points, a first point
    // at 480 or silence keep it out. The session's own -1 wins over the master's -2. With two
    // masters neither is used, and both are named.
    const Case cases[] = {
        {"one level", Levels{{0, -4.5}}, false, std::nullopt, false, -4.5, {}},
        {"unity", Levels{{0, 0.0}}, false, std::nullopt, false, std::nullopt, {}},
        {"silence", Levels{{0, -std::numeric_limits<double>::infinity()}}, false, std::nullopt, false, std::nullopt,
         {kept + "its level is silence)"}},
        {"with an insert and its mute", Levels{{0, -2.0}}, false, std::nullopt, true, -2.0,
         {"Track 'Mix' (master): its mute and 1 insert(s) not written to CPR — the project's main output takes its level only"}},
        {"a moving level", Levels{{0, -2.0}, {48000, -6.0}}, false, std::nullopt, false, std::nullopt,
         {kept + "its level moves (2 points))"}},
        {"a level after the start", Levels{{480, -2.0}}, false, std::nullopt, false, std::nullopt,
         {kept + "its level is not one level from the start)"}},
        {"the session's own level", Levels{{0, -2.0}}, false, -1.0, false, -1.0,
         {kept + "the session gives the main output its own level)"}},
        {"two masters", Levels{{0, -2.0}}, true, std::nullopt, false, std::nullopt,
         {kept + "the session has 2 master tracks)", "Track 'Mix 2' (master) not written to CPR — the project's main output "
                                                     "keeps its own level (the session has 2 master tracks)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QRBTrack master;
        master.name = "Mix";
        master.kind = QRBTrackKind{.value = QRBTrackKind::master};
        master.volume = c.volume;
        if (c.withInsertAndMute) {
            master.inserts.push_back(QRBInsert{});
            master.mute = std::vector<QRBSwitchPoint>{{0, true}};
        }
        QRBSession session;
        session.sampleRate = 48000;
        session.masterVolumeDb = c.sessionLevel;
        session.tracks = {master};
        if (c.secondMaster) {
            // The first master is already in the session as a copy, so the same object can be
            // renamed and added again.
            master.name = "Mix 2";
            session.tracks.push_back(master);
        }
        const auto projected = QRBToSteinbergAdapter::projectSteinbergSession(session, {.target = "cpr"});
        EXPECT_EQ(projected.spec.masterVolumeDb, c.mainLevel);
        std::vector<std::string> named;
        // Other warnings may come along; the test looks at the lines about master tracks and
        // expects exactly the listed ones.
        for (const auto& warning : projected.warnings)
            if (warning.find("(master)") != std::string::npos) named.push_back(warning);
        EXPECT_EQ(named, c.warnings);
        const bool carried = std::any_of(projected.infos.begin(), projected.infos.end(), [](const std::string& info) {
            return info.starts_with("Track 'Mix' (master) is the CPR project's main output");
        });
        // The info says that the level was taken over. It is there without a warning, and also
        // beside the one about the insert and mute, because then the level was still used.
        EXPECT_EQ(carried, c.warnings.empty() || c.withInsertAndMute);
    }
}

// The buses the project gets nothing of are named: those a track feeds (its own line
// names the change of its routing) apart from those no track feeds. The master's input
// and output are the project's main output and no loss.
TEST(CPRSessionProjectionTest, BusesTheProjectLacksAreNamedByWhetherATrackFeedsThem) {
    QRBSession session;
    QRBTrack master;
    master.name = "Master";
    master.kind = QRBTrackKind{.value = QRBTrackKind::master};
    // "Mix" and "Out" stand for the master's two ends. Both are missing from the warnings below,
    // although the project writes no bus called so.
    master.input = "Mix";
    master.output = "Out";
    QRBTrack gtr = audioTrack("Gtr");
    gtr.output = "Mix";
    // A send counts as feeding a bus as much as an output does: this one puts "Wide Verb" in the
    // first group. "Spare" is used by nothing and falls in the second.
    gtr.sends = {QRBSend{.bus = "Wide Verb"}};
    session.tracks = {master, gtr};
    session.buses = {QRBBus{.name = "Mix", .format = "stereo"}, QRBBus{.name = "Out", .format = "stereo"},
                     QRBBus{.name = "Wide Verb", .format = "7.0.2"}, QRBBus{.name = "Spare", .format = "stereo"}};
    const auto projected = QRBToSteinbergAdapter::projectSteinbergSession(session, {.target = "cpr"});
    std::vector<std::string> buses;
    for (const auto& warning : projected.warnings)
        if (warning.find("bus(es) of the session") != std::string::npos) buses.push_back(warning);
    // Two lines, because the consequence differs: the first group changes what is heard, the
    // second does not. The order is fixed too.
    EXPECT_THAT(buses, ElementsAre("1 bus(es) of the session not written to CPR yet ('Wide Verb') — the tracks routed to "
                                   "them play through the project's main output",
                                   "1 bus(es) of the session not written to CPR yet ('Spare') — no track feeds them"));
    EXPECT_THAT(projected.warnings, ::testing::Contains(HasSubstr("Track 'Gtr': send to 'Wide Verb'")));
}

// A track's pan reaches the writer on the document's scale (-100...100): a stereo track's
// left and right positions (a dual panner), automation as the lanes "pan" and "pan2"
// (/ 100); a stereo track's balance alone stays a balance (the panner a stereo channel
// Cubase saves holds), its automation the lane "pan", and two positions at full width
// from the start are its centred balance; a mono track's panner holds its first
// position, and a pan that moves is also the lane "pan".
TEST(CPRSessionProjectionTest, PanPositionsKeepTheDocumentsScale) {
    using Points = std::vector<QRBIntegerPoint>;
    // left and right are what the writer gets. An empty right makes the panner a balance or a mono
    // position, a filled one makes it a dual panner.
    struct Case {
        const char* what;
        const char* format;
        std::optional<Points> pan;
        std::optional<Points> panR;
        std::optional<double> left;
        std::optional<double> right;
        std::vector<std::string> lanes;
    };
    // Full width from the start is turned into a balance of 0. In the second case the left
    // position begins at sample 480, so the pair stays as it is. Values outside the scale end at
    // its edges, where even the largest 64-bit integer becomes 100. A dual panner gets both lanes
    // as soon as one side moves: the right one has a single point in "stereo dual automated".
    const Case cases[] = {
        {"stereo full width", "stereo", Points{{0, -100, 0}}, Points{{0, 100, 0}}, 0.0, std::nullopt, {}},
        {"stereo full width from later on", "stereo", Points{{480, -100, 0}}, Points{{0, 100, 0}}, -100.0, 100.0, {}},
        {"stereo narrowed", "stereo", Points{{0, -100, 0}}, Points{{0, 80, 0}}, -100.0, 80.0, {}},
        {"stereo hard left", "stereo", Points{{0, -100, 0}}, Points{{0, -100, 0}}, -100.0, -100.0, {}},
        {"stereo balance right 30", "stereo", Points{{0, 30, 0}}, std::nullopt, 30.0, std::nullopt, {}},
        {"stereo balance left 30", "stereo", Points{{0, -30, 0}}, std::nullopt, -30.0, std::nullopt, {}},
        {"stereo without pan", "stereo", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}},
        {"stereo automated", "stereo", Points{{0, 30, 0}, {48000, -30, 0}}, std::nullopt, 30.0, std::nullopt, {"pan"}},
        {"stereo dual automated", "stereo", Points{{0, -100, 0}, {48000, -20, 0}}, Points{{0, 100, 0}}, -100.0, 100.0,
         {"pan", "pan2"}},
        {"stereo values past the scale", "stereo", Points{{0, -250, 0}}, Points{{0, std::numeric_limits<std::int64_t>::max(), 0}},
         -100.0, 100.0, {}},
        {"stereo balance past the scale", "stereo", Points{{0, 400, 0}}, std::nullopt, 100.0, std::nullopt, {}},
        {"mono centred", "mono", Points{{0, 0, 0}}, std::nullopt, 0.0, std::nullopt, {}},
        {"mono left", "mono", Points{{0, -50, 0}}, std::nullopt, -50.0, std::nullopt, {}},
        {"mono without pan", "mono", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}},
        {"mono past the scale", "mono", Points{{0, -300, 0}}, std::nullopt, -100.0, std::nullopt, {}},
        {"mono automated", "mono", Points{{0, -50, 0}, {48000, 50, 0}}, std::nullopt, -50.0, std::nullopt, {"pan"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QRBTrack track = audioTrack("Gtr");
        track.format = c.format;
        track.pan = c.pan;
        track.panR = c.panR;
        QRBSession session;
        session.sampleRate = 48000;
        session.tracks = {track};
        const auto projected = QRBToSteinbergAdapter::projectSteinbergSession(session, {.target = "cpr"});
        ASSERT_EQ(projected.spec.audioTracks.size(), 1u);
        const auto& spec = projected.spec.audioTracks.front();
        EXPECT_EQ(spec.pan, c.left);
        EXPECT_EQ(spec.panRight, c.right);
        std::vector<std::string> lanes;
        // The lanes are kept by name, and the expected lists give the names in alphabetical order.
        for (const auto& [name, points] : spec.automationLanes) lanes.push_back(name);
        EXPECT_EQ(lanes, c.lanes);
    }
    QRBTrack automated = audioTrack("Gtr");
    automated.pan = Points{{0, 30, 0}, {48000, -30, 0}};
    QRBSession session;
    session.sampleRate = 48000;
    session.tracks = {automated};
    const auto lanes = QRBToSteinbergAdapter::projectSteinbergSession(session, {.target = "cpr"}).spec.audioTracks.front().automationLanes;
    // The fixed position keeps the scale up to 100, but the lane is divided by it: 30 becomes 0.3.
    // The times are in seconds, 48000 / 48000 = 1.
    EXPECT_EQ(lanes.at("pan"), (std::vector<CPRAutomationPoint>{{0.0, 0.3}, {1.0, -0.3}}));
    EXPECT_FALSE(lanes.contains("pan2"));
}

// A track's surround panner reaches the writer where its output is a surround bus: its
// fixed values and the lanes of its moving axes, its output the main bus when it names
// none, and no stereo pan beside it. Without a surround destination it is named as
// dropped and the stereo pan stays.
TEST(CPRSessionProjectionTest, ASurroundPannerReachesTheWriterWhereItsOutputIsASurroundBus) {
    // statics are the fixed values of the surround panner and pan is that of the stereo one. In
    // each case one of them is empty, as the two panners exclude each other.
    struct Case {
        const char* what;
        std::string mainFormat;
        std::optional<std::string> output;
        std::optional<std::map<std::string, double>> statics;
        std::vector<std::string> lanes;
        std::optional<double> pan;
        std::vector<std::string> warnings;
    };
    const std::string dropped =
        "Track 'Vox': surround panner dropped — no surround routing destination in the target Steinberg project";
    // The fixed values come from the first points: x is 25 and y is -10. Only the front-rear axis
    // has a second point, so "pan_y" is the one lane. The track names no output, and in 5.1 it is
    // given "Surround Out", since the panner needs a surround bus to work into.
    const Case cases[] = {
        {"into a 5.1 main bus", "5.1", "Surround Out", std::map<std::string, double>{{"x", 25.0}, {"y", -10.0}},
         {"pan_y"}, std::nullopt, {}},
        {"in a stereo session", "stereo", std::nullopt, std::nullopt, {}, 30.0, {dropped}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QRBSession session;
        session.sampleRate = 48000;
        QRBTrack master;
        master.name = "Master";
        master.kind = QRBTrackKind{.value = QRBTrackKind::master};
        master.format = c.mainFormat;
        master.output = "Surround Out";
        // Master and bus share the format of the case, so one text decides whether the project has
        // a surround destination.
        session.buses = {QRBBus{.name = "Surround Out", .format = c.mainFormat, .isPhysicalOutput = true}};
        QRBTrack vox = audioTrack("Vox");
        vox.format = "mono";
        // The stereo pan is set in both cases. It gives way to the surround panner in the first
        // and survives as 30 in the second.
        vox.pan = std::vector<QRBIntegerPoint>{{0, 30, 0}};
        QRBSurroundPan panner;
        panner.frontPan = std::vector<QRBIntegerPoint>{{0, 25, 0}};
        panner.frontRear = std::vector<QRBIntegerPoint>{{0, -10, 0}, {48000, 10, 0}};
        vox.surroundPan = {panner};
        session.tracks = {master, vox};
        const auto projected = QRBToSteinbergAdapter::projectSteinbergSession(session, {.target = "cpr"});
        ASSERT_EQ(projected.spec.audioTracks.size(), 1u);
        const auto& spec = projected.spec.audioTracks.front();
        EXPECT_EQ(spec.outputName, c.output);
        EXPECT_EQ(spec.pannerParameters, c.statics);
        std::vector<std::string> lanes;
        for (const auto& [name, points] : spec.automationLanes) lanes.push_back(name);
        EXPECT_EQ(lanes, c.lanes);
        EXPECT_EQ(spec.pan, c.pan);
        std::vector<std::string> named;
        for (const auto& warning : projected.warnings)
            if (warning.starts_with("Track 'Vox'")) named.push_back(warning);
        EXPECT_EQ(named, c.warnings);
    }
}

// An instrument track's channel reaches the writer as a stereo audio track's does:
// volume (dB) and mute lanes, its panner (a balance, or a dual panner with a right pan),
// and a moving pan as the lane "pan". Nothing of it is named as dropped.
TEST(CPRSessionProjectionTest, AnInstrumentTracksChannelAutomationBecomesItsLanes) {
    using Lane = std::vector<CPRAutomationPoint>;
    using Pans = std::vector<QRBIntegerPoint>;
    // The lanes for volume and mute are expected throughout; the cases differ in the pan, which
    // adds a lane when it moves and is a fixed position otherwise.
    struct Case {
        const char* what;
        std::optional<Pans> pan;
        std::optional<Pans> panR;
        std::vector<std::string> lanes;
        std::optional<double> left;
        std::optional<double> right;
    };
    // A centred pan gives 0 and a missing one gives nothing, which the writer can tell apart. A
    // right position makes a dual panner of -60 and 20, and since neither side moves there is no
    // lane.
    const Case cases[] = {
        {"moving pan", Pans{{0, 30, 0}, {48000, -30, 0}}, std::nullopt, {"mute", "pan", "volume"}, 30.0, std::nullopt},
        {"centred pan", Pans{{0, 0, 0}}, std::nullopt, {"mute", "volume"}, 0.0, std::nullopt},
        {"pan off the centre", Pans{{0, 40, 0}}, std::nullopt, {"mute", "volume"}, 40.0, std::nullopt},
        {"dual pan", Pans{{0, -60, 0}}, Pans{{0, 20, 0}}, {"mute", "volume"}, -60.0, 20.0},
        {"no pan", std::nullopt, std::nullopt, {"mute", "volume"}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QRBTrack synth;
        synth.name = "Synth";
        synth.kind = QRBTrackKind{.value = QRBTrackKind::Instrument};
        synth.volume = std::vector<QRBBreakpoint>{{0, -6.0}, {96000, -12.0}};
        synth.mute = std::vector<QRBSwitchPoint>{{24000, true}};
        synth.pan = c.pan;
        synth.panR = c.panR;
        QRBSession session;
        session.sampleRate = 48000;
        session.tracks = {synth};
        const auto projected = QRBToSteinbergAdapter::projectSteinbergSession(session, {.target = "cpr"});
        ASSERT_EQ(projected.spec.midiTracks.size(), 1u);
        const auto& spec = projected.spec.midiTracks.front();
        EXPECT_EQ(spec.kind, "instr");
        std::vector<std::string> lanes;
        for (const auto& [name, points] : spec.automationLanes) lanes.push_back(name);
        EXPECT_EQ(lanes, c.lanes);
        // Levels stay in decibels and the times become seconds: 96000 / 48000 = 2.
        EXPECT_EQ(spec.automationLanes.at("volume"), (Lane{{0.0, -6.0}, {2.0, -12.0}}));
        // The single mute point stands at 24000 samples, so the lane starts at 0.5 s with 1 for
        // muted. No point is added at 0.
        EXPECT_EQ(spec.automationLanes.at("mute"), (Lane{{0.5, 1.0}}));
        if (spec.automationLanes.contains("pan")) {
            EXPECT_EQ(spec.automationLanes.at("pan"), (Lane{{0.0, 0.3}, {1.0, -0.3}}));
        }
        // The panner the channel is written with: nothing of it is left unsaid.
        EXPECT_EQ(spec.pan, c.left);
        EXPECT_EQ(spec.panRight, c.right);
        std::vector<std::string> named;
        for (const auto& warning : projected.warnings)
            if (warning.find("pan") != std::string::npos || warning.find("volume") != std::string::npos ||
                warning.find("mute") != std::string::npos)
                named.push_back(warning);
        // The cases that have no pan lane are the ones to watch: their pan must be in the fixed
        // position and not in a warning.
        EXPECT_EQ(named, std::vector<std::string>{});
    }
}

// Volume and mute automation become the lanes "volume" (decibels) and "mute" (1 muted, 0
// not), times in seconds; a volume of one point at the start at 0 dB is the fader's state
// and no lane. Pan on a track of another format than mono or stereo is named as dropped.
TEST(CPRSessionProjectionTest, VolumeAndMuteAutomationBecomeLanes) {
    using Lane = std::vector<CPRAutomationPoint>;
    // An empty lane here means that the lane is missing altogether, not that it is there without
    // points.
    struct Case {
        const char* what;
        const char* format;
        std::optional<std::vector<QRBBreakpoint>> volume;
        std::optional<std::vector<QRBSwitchPoint>> mute;
        std::optional<std::vector<QRBIntegerPoint>> pan;
        std::optional<Lane> volumeLane;
        std::optional<Lane> muteLane;
        std::vector<std::string> warnings;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // A first point at 0 dB is left out, with either sign of zero, but -6 dB at the same place is
    // a lane. 0 dB at 24000 is a lane too, as it does not begin at the start. A single mute point
    // at 0 is written, unlike the volume at rest. The 5.1 track loses nothing when its pan is
    // centred, so it is named for 10 and not for 0.
    const Case cases[] = {
        {"0 dB at the start", "mono", std::vector<QRBBreakpoint>{{0, 0.0}}, {}, {}, std::nullopt, std::nullopt, {}},
        {"-0 dB at the start", "mono", std::vector<QRBBreakpoint>{{0, -0.0}}, {}, {}, std::nullopt, std::nullopt, {}},
        {"-6 dB at the start", "mono", std::vector<QRBBreakpoint>{{0, -6.0}}, {}, {}, Lane{{0.0, -6.0}}, std::nullopt, {}},
        {"0 dB later", "stereo", std::vector<QRBBreakpoint>{{24000, 0.0}}, {}, {}, Lane{{0.5, 0.0}}, std::nullopt, {}},
        {"a ramp to silence", "mono", std::vector<QRBBreakpoint>{{0, 0.0}, {96000, -inf}}, {}, {}, Lane{{0.0, 0.0}, {2.0, -inf}},
         std::nullopt, {}},
        {"two mute points", "mono", {}, std::vector<QRBSwitchPoint>{{0, true}, {48000, false}}, {}, std::nullopt,
         Lane{{0.0, 1.0}, {1.0, 0.0}}, {}},
        {"a muted track", "stereo", {}, std::vector<QRBSwitchPoint>{{0, true}}, {}, std::nullopt, Lane{{0.0, 1.0}}, {}},
        {"5.1 centred", "5.1", {}, {}, std::vector<QRBIntegerPoint>{{0, 0, 0}}, std::nullopt, std::nullopt, {}},
        {"5.1 panned", "5.1", {}, {}, std::vector<QRBIntegerPoint>{{0, 10, 0}}, std::nullopt, std::nullopt,
         {"Track 'Gtr': stereo pan automation dropped — 5.1 tracks host the surround panner"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QRBTrack track = audioTrack("Gtr");
        track.format = c.format;
        track.volume = c.volume;
        track.mute = c.mute;
        track.pan = c.pan;
        QRBSession session;
        session.sampleRate = 48000;
        session.tracks = {track};
        const auto projected = QRBToSteinbergAdapter::projectSteinbergSession(session, {.target = "cpr"});
        ASSERT_EQ(projected.spec.audioTracks.size(), 1u);
        const auto& lanes = projected.spec.audioTracks.front().automationLanes;
        // Turns a missing lane into an empty optional, so that absence and content are compared in
        // one step. Minus infinity equals itself, so the ramp to silence can be compared as well.
        EXPECT_EQ(lanes.contains("volume") ? std::optional<Lane>(lanes.at("volume")) : std::nullopt, c.volumeLane);
        EXPECT_EQ(lanes.contains("mute") ? std::optional<Lane>(lanes.at("mute")) : std::nullopt, c.muteLane);
        // The whole list is compared, so a lane that was written must not leave a warning either.
        EXPECT_EQ(projected.warnings, c.warnings);
    }
}

TEST(CPRSessionProjectionTest, OfflineMediaAreCountedOnceEachOutsidePlanning) {
    QRBSession session;
    // The first two clips play one file and the third another: three clips, two files to report.
    QRBNestedClip a{.sourceFile = "/gone/A.wav", .start = 0, .end = 10};
    QRBNestedClip b{.sourceFile = "/gone/A.wav", .start = 20, .end = 30};
    QRBNestedClip c{.sourceFile = "/gone/B.wav", .start = 40, .end = 50};
    session.tracks = {audioTrack("Gtr", {a, b, c})};
    const auto converting = QRBToSteinbergAdapter::projectSteinbergSession(session, {.target = "cpr"});
    // One line is expected for all files together, and its number counts files and not clips.
    EXPECT_THAT(converting.warnings, ElementsAre(::testing::StartsWith("2 audio file(s) offline")));
    // The description still needs the measures of files that could not be read, one entry for each
    // path.
    EXPECT_EQ(converting.spec.wavMetaByPath.size(), 2u);
    const auto planning = QRBToSteinbergAdapter::projectSteinbergSession(session, {.target = "cpr", .planning = true});
    // In planning the same offline files are no reason for a warning.
    EXPECT_THAT(planning.warnings, IsEmpty());
}

}  // namespace
