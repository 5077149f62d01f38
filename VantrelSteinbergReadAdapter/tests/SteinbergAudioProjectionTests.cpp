// The audio side of the Steinberg import: placement, takes, lane comps, versions and fades.
#include "VantrelSteinbergReadAdapter/SteinbergToQRBAudioAdapter.h"
#include "VantrelSteinbergReadAdapter/detail/SteinbergImportNumbers.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <tuple>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// Fails the std::isfinite test in rounded(), so each field set to it is refused. std::to_string
// writes it as "inf", or "-inf" when negated, which is the text the expected messages contain.
constexpr double kInf = std::numeric_limits<double>::infinity();

using namespace SteinbergToQRBAudioAdapter;

TrackFunctions linearFunctions(double rate = 48000.0) {
    TrackFunctions f{.sampleRate = rate, .isMusical = false};
    f.startSeconds = [](double s) { return s; };
    // The inverse of startSeconds, here the identity as well, so a cut that a comp makes at second
    // 4 comes back as an event start of exactly 4.0.
    f.secondsToPosition = [](double s) { return s; };
    // Path, file name and pool identity are all built from the event's name, so a test can tell
    // from a clip's file which event it came from.
    f.mediaReference = [](const CPRAudioEventModel& e) {
        return MediaReference{.path = "/a/" + e.name + ".wav", .fileName = e.name + ".wav", .poolIdentity = "steinberg:path:/a/" + e.name + ".wav"};
    };
    // Gives no colour for any index; the test that compares colours replaces this function.
    f.colour = [](std::optional<std::int64_t>) { return std::optional<QRBColor>{}; };
    return f;
}

// The start is in seconds under linearFunctions and the length in samples. Lane 0 is the first
// lane; fades, stamps, takes and the rest keep the model's defaults until a test sets them.
CPRAudioEventModel event(std::string name, double start, double length, std::int64_t lane = 0) {
    return CPRAudioEventModel{.start = start, .length = length, .laneIndex = lane, .name = std::move(name)};
}

// Builds an input by hand, without a plan. startSeconds can be copied from the start because
// linearFunctions maps it to itself; a test that changes event.start afterwards leaves
// startSeconds as it was. The rate is not stored, so the caller passes it again to
// projectMainAudio.
EventProjectionInput input(const CPRAudioEventModel& e, double rate = 48000.0) {
    auto f = linearFunctions(rate);
    return {.event = e, .media = f.mediaReference(e), .startSeconds = e.start};
}

TEST(SteinbergAudioTakes, StackedEventsBecomeOneClipWithTakesOrderedByLane) {
    // The events stand in lane order 2, 0, 1, so an index into this list and a place among the
    // takes differ and cannot be confused by the checks.
    auto events = std::vector{event("c", 1.0, 100, 2), event("a", 1.0, 100, 0), event("b", 1.0, 100, 1)};
    const auto stacked = collapseStackedTakes(events, "Vox", linearFunctions());
    ASSERT_EQ(stacked.takesByEvent.size(), 1u);
    const auto& [active, takes] = *stacked.takesByEvent.begin();
    // The key is the index in the event list: with no take marked, the event of the lowest lane
    // plays, and "a" on lane 0 stands at index 1.
    EXPECT_EQ(active, 1u);
    EXPECT_EQ(takes.activeTakeIndex, 0);
    ASSERT_EQ(takes.takes.size(), 3u);
    EXPECT_EQ(takes.takes[0].id, "Vox/comp0/tk0");
    EXPECT_EQ(takes.takes[2].id, "Vox/comp0/tk2");
    EXPECT_EQ(takes.takes[2].sourceLane, 2);
    // Indexes 0 and 2 live on only as takes of event 1, so they must not be placed as clips of
    // their own.
    EXPECT_EQ(stacked.excludedEvents, (std::set<std::size_t>{0, 2}));

    // A marked take plays; the ids carry its lane.
    events = std::vector{event("c", 1.0, 100, 2), event("a", 1.0, 100, 0), event("b", 1.0, 100, 1)};
    // Marks the event at index 0, which is on lane 2. The list was built anew first because
    // collapseStackedTakes writes into the events it is given.
    events[0].isActiveTake = true;
    const auto marked = collapseStackedTakes(events, "Vox", linearFunctions());
    // Takes stay ordered by lane whichever one plays, so the marked event of lane 2 is take 2
    // while the map key is its list index 0.
    EXPECT_EQ(marked.takesByEvent.at(0).activeTakeIndex, 2);
    EXPECT_EQ(marked.takesByEvent.at(0).takes[0].id, "Vox/comp2/tk0");
    // The event that plays was moved from lane 2 to lane 0 in the caller's own list, so its clip
    // lands on the main lane.
    EXPECT_EQ(events[0].laneIndex, 0);
}

TEST(SteinbergAudioTakes, AnOlderEventUnderAStackIsMuted) {
    // "a" and "b" share start and length on two lanes and form the stack over seconds 0 to 1.
    // "old" starts at 0.5, so it overlaps the stack without being part of it.
    auto events = std::vector{event("a", 0.0, 48000, 0), event("b", 0.0, 48000, 1), event("old", 0.5, 48000, 3)};
    events[0].recordStamp = 12;
    // A smaller stamp means an earlier recording: 7 against the stack's 12 makes this event the
    // one recorded over.
    events[2].recordStamp = 7;
    const auto stacked = collapseStackedTakes(events, "T", linearFunctions());
    // The muted event moves to lane 0, so the lane it came from survives only in sourceLanes,
    // keyed by its index in the list.
    EXPECT_EQ(stacked.sourceLanes.at(2), 3);
    EXPECT_EQ(events[2].laneIndex, 0);
    EXPECT_TRUE(events[2].muted);
}

TEST(SteinbergAudioTakes, LaneSetCompCutsSegmentsByPriority) {
    auto low = event("low", 0.0, 10 * 48000.0, 0);
    // Covers seconds 4 to 6, inside the ten seconds of "low", so the lower event has to be cut
    // into a part before and a part after.
    auto high = event("high", 4.0, 2 * 48000.0, 1);
    high.compPriority = 5;
    const auto comp = compLaneSet({low, high}, "Gtr", linearFunctions());
    // The higher priority wins where both sound: "low" from 0 to 4, "high" from 4 to 6, then "low"
    // again from 6 to 10.
    ASSERT_EQ(comp.events.size(), 3u);
    EXPECT_EQ(comp.events[0].name, "low");
    EXPECT_DOUBLE_EQ(comp.events[1].start, 4.0);
    EXPECT_EQ(comp.events[1].name, "high");
    EXPECT_DOUBLE_EQ(comp.events[2].start, 6.0);
    // The last piece starts six seconds into "low", so its source offset moves by the same 288000
    // samples. Without that shift it would play the start of the recording again.
    EXPECT_DOUBLE_EQ(comp.events[2].offset, 6 * 48000.0);
    // The track's own name comes first for the comp, followed by one take name for each of the two
    // source lanes, counted from 1.
    EXPECT_EQ(comp.laneNames, (std::vector<std::string>{"Gtr", "Gtr.Take 1", "Gtr.Take 2"}));
}

TEST(SteinbergAudioVersions, InactiveVersionsBecomePlaylists) {
    CPRTrackVersionModel active{.name = "Take A", .versionID = 1, .isEmpty = true};
    // Without a name the version is called after its versionID, which gives "Vox v3" below; a
    // named version gets the track name in front, as in "Vox Take A".
    CPRTrackVersionModel inactive{.name = "", .versionID = 3};
    inactive.audioEvents = {event("x", 0.0, 10)};
    const auto projection = projectTrackVersions("Vox", {active, inactive}, "linear", std::nullopt,
                                                 [](bool) { return linearFunctions(); });
    EXPECT_EQ(projection.names, (std::vector<std::string>{"Vox Take A", "Vox v3"}));
    EXPECT_EQ(projection.activeIndex, 0);
    // Just the inactive version is processed here. The active one still takes its place in names,
    // so that activeIndex can point at it.
    EXPECT_EQ(projection.processedNames, (std::vector<std::string>{"Vox v3"}));
    // The id ends in 1, the version's place in the list counted from 0, and not in its versionID
    // 3, which shows up in the name alone.
    EXPECT_EQ(projection.idPairs, (std::vector<std::pair<std::string, std::string>>{{"Vox v3", "Vox/v1"}}));
    ASSERT_EQ(projection.versionEvents.size(), 1u);
    EXPECT_EQ(projection.versionEvents[0].label, "Vox v3");
}

TEST(SteinbergAudioFades, MatchingFadesOnOneLaneBecomeACrossfade) {
    auto first = event("a", 0.0, 48000);
    first.fadeOut = CPRFadeModel{.length = 4800, .shape = CPRFadeShape::spline, .presetIndex = 5};
    // Starts at 0.9 seconds, which is sample 43200. "a" ends at 48000, so the clips overlap by
    // 4800 samples, exactly the length of both fades.
    auto second = event("b", 43200.0 / 48000.0, 48000);
    second.fadeIn = CPRFadeModel{.length = 4800, .shape = CPRFadeShape::spline, .presetIndex = 5};
    const auto result = projectMainAudio("T", 48000.0, {input(first), input(second)});
    // The two fades merge into one record: the fade-in is not added and the fade-out is taken out
    // of the list.
    ASSERT_EQ(result.readFades.size(), 1u);
    const auto& fade = result.readFades[0];
    EXPECT_EQ(fade.direction, "crossfade");
    // The crossfade covers the overlap, from the second clip's start at 43200 to the first clip's
    // end at 48000.
    EXPECT_EQ(fade.start, 43200);
    EXPECT_EQ(fade.resolvedEnd(), 48000);
    // The slope comes from preset 5, which gives an s_curve; other presets of the same spline
    // shape give equal_gain.
    EXPECT_EQ(fade.curveSlope, "s_curve");

    // Lengths that differ by half a sample are two plain fades.
    second.fadeIn->length = 4800.5;
    // The clips still overlap by 4800 samples, so the difference between the fade lengths alone
    // keeps them from becoming a crossfade.
    const auto apart = projectMainAudio("T", 48000.0, {input(first), input(second)});
    ASSERT_EQ(apart.readFades.size(), 2u);
    EXPECT_EQ(apart.readFades[0].direction, "fade_out");
    EXPECT_EQ(apart.readFades[1].direction, "fade_in");
}

// Each clip meets the last clip of its own lane: a chain of clips cross-fades link by
// link, and a clip of another lane in between is not met.
TEST(SteinbergAudioFades, EachClipMeetsTheLastClipOfItsLane) {
    // Each clip lasts 48000 samples with a 4800-sample fade at both ends, so two clips of one lane
    // cross-fade when the later one starts 43200 samples, or 0.9 seconds, after the earlier. No
    // lane name means the main lane.
    const auto faded = [](std::string name, double start, std::optional<std::string> lane) {
        auto e = event(std::move(name), start, 48000);
        e.fadeIn = CPRFadeModel{.length = 4800, .shape = CPRFadeShape::spline, .presetIndex = 5};
        e.fadeOut = CPRFadeModel{.length = 4800, .shape = CPRFadeShape::spline, .presetIndex = 5};
        auto in = input(e);
        in.laneName = std::move(lane);
        return in;
    };
    // Main lane: a, b, c at 0, 43200 and 86400. "T.Take 1": x, y at 24000 and 67200. The input
    // order interleaves the lanes, so comparing each clip with the one just before it would find
    // none of these junctions.
    const auto result = projectMainAudio("T", 48000.0,
                                         {faded("a", 0.0, std::nullopt), faded("x", 0.5, "T.Take 1"), faded("b", 0.9, std::nullopt),
                                          faded("y", 1.4, "T.Take 1"), faded("c", 1.8, std::nullopt)});
    std::vector<std::tuple<std::string, std::optional<std::string>, std::int64_t>> got;
    for (const auto& fade : result.readFades) got.emplace_back(fade.direction, fade.playlist, fade.start);
    using F = std::tuple<std::string, std::optional<std::string>, std::int64_t>;
    // Records follow the order of the clips, not of their starts: the fade-out of y at 115200
    // stands before the crossfade at 86400. A fade-out record starts at its clip's end, so y gives
    // 67200 + 48000 = 115200. The fade-outs of a, x and b are gone because crossfades replaced
    // them.
    EXPECT_THAT(got, ::testing::ElementsAre(F{"fade_in", std::nullopt, 0}, F{"fade_in", "T.Take 1", 24000},
                                            F{"crossfade", std::nullopt, 43200}, F{"crossfade", "T.Take 1", 67200},
                                            F{"fade_out", "T.Take 1", 115200}, F{"crossfade", std::nullopt, 86400},
                                            F{"fade_out", std::nullopt, 134400}));
}

// The fades a crossfade replaced leave the list, wherever they stand; the others keep
// their order.
TEST(SteinbergAudioFades, ReplacedFadesLeaveTheListInOrder) {
    struct Case {
        const char* name;
        // Indexes into the list of fades, not sample positions. In these cases the two coincide,
        // since fade i is made to start at i.
        std::set<std::size_t> replaced;
        std::vector<std::int64_t> wantStarts;
    };
    // Gaps at the front, at the back, alone and side by side exercise the moving up of the fades
    // that stay. The last case includes index 9 of a list of five, which has to be ignored.
    const Case kCases[] = {
        {"none", {}, {0, 1, 2, 3, 4}},
        {"the first", {0}, {1, 2, 3, 4}},
        {"the last", {4}, {0, 1, 2, 3}},
        {"in between", {1, 3}, {0, 2, 4}},
        {"side by side", {1, 2, 3}, {0, 4}},
        {"all", {0, 1, 2, 3, 4}, {}},
        {"past the end", {2, 9}, {0, 1, 3, 4}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<QRBReadFade> fades;
        // The region repeats the start, so the check below notices a record whose fields were
        // mixed with those of a neighbour while the list closed up.
        for (std::int64_t i = 0; i < 5; ++i) fades.push_back({.track = "T", .region = "r" + std::to_string(i), .start = i, .direction = "fade_in"});
        std::vector<std::int64_t> starts;
        for (const auto& fade : dropReplacedFades(fades, c.replaced)) {
            EXPECT_EQ(fade.region, "r" + std::to_string(fade.start));
            starts.push_back(fade.start);
        }
        EXPECT_EQ(starts, c.wantStarts);
    }
}

// Copies the fields into a tuple for comparison and printing. A field left out here goes unchecked
// in the tests that use it, and the order is the one in which EachKindOfRecordHasEveryField lists
// its expected values.
auto everyFadeField(const QRBReadFade& f) {
    return std::tuple(f.track, f.region, f.playlist, f.start, f.end, f.duration, f.direction, f.curveSlope, f.shape,
                      f.curvature, f.crossfadeMid, f.exactDurationSamples, f.crossfadeForm, f.presetType);
}

// A fade-out made only once the clips are all projected, where no crossfade replaced it,
// holds the place, the fields and the replacement a fade-out made at once has: over chains of
// clips on the first lane's playlists and on other lanes, that meet in crossfades or do
// not (fades that differ, a fade-out or fade-in missing or of no length, nested clips,
// clips that do not reach each other), ending on a crossfade or on a fade-out, one
// projection made straight of plain fades too.
TEST(SteinbergAudioFades, ADeferredFadeOutIsTheOneMadeAtOnce) {
    // Its 4800 samples equal the overlap of one-second clips placed 0.9 seconds apart, so two such
    // fades facing each other make a crossfade.
    const CPRFadeModel matching{.length = 4800, .curvature = 0.3, .shape = CPRFadeShape::spline, .presetIndex = 5};
    struct Clip {
        double start;  // seconds
        std::int64_t lane = 0;
        // Names the playlist. An empty string counts like no name at all: one case below reaches
        // its three replacements only if a clip named "" meets the unnamed clip before it.
        std::optional<std::string> laneName;
        std::optional<CPRFadeModel> fadeIn;
        std::optional<CPRFadeModel> fadeOut;
        bool nested = false;
        std::string name = "clip";
        bool plainOnly = false;  // projected by projectPlainFades alone, its fade-in kept
    };
    const auto other = CPRFadeModel{.length = 2400, .shape = CPRFadeShape::equalPower};
    // Rounds to 0 samples, so it is present in the model and yet has no length that could make a
    // fade or a crossfade.
    const auto none = CPRFadeModel{.length = 0.4};
    // Does not fit the buffer inside a std::string, so this name lives on the heap, while "clip"
    // and the empty name stay inside the object. Both kinds of storage pass through the deferral.
    const std::string longName = "a clip whose name is longer than any short text's room";
    struct Case {
        const char* name;
        std::vector<Clip> clips;
        // The number of fade-outs taken by crossfades. Comparing the two runs alone would also
        // pass if both made no crossfade at all.
        std::size_t wantReplaced;
    };
    // Consecutive clips of a lane start 0.9 seconds apart where they should meet and 1.5 where
    // they should not. In the nested case one fade-out is replaced although a 4800 spline faces a
    // 2400 equal-power fade, so nested clips need no matching fades. In the last case "q" keeps
    // its fade-in, so two of the three junctions become crossfades.
    const Case kCases[] = {
        {"a chain of crossfades", {{0.0, 0, {}, matching, matching}, {0.9, 0, {}, matching, matching}, {1.8, 0, {}, matching, matching}}, 2},
        {"a chain ending on its own fade-out", {{0.0, 0, {}, {}, matching}, {0.9, 0, {}, matching, other}}, 1},
        {"fades that differ", {{0.0, 0, {}, {}, matching}, {0.9, 0, {}, other, matching}, {1.8, 0, {}, matching, {}}}, 1},
        {"clips apart", {{0.0, 0, {}, {}, matching}, {1.5, 0, {}, matching, matching}, {3.0, 0, {}, matching, {}}}, 0},
        {"a fade-out of no length", {{0.0, 0, {}, {}, none}, {0.9, 0, {}, matching, matching}, {1.8, 0, {}, none, matching}}, 0},
        {"nested clips without a fade-out", {{0.0, 0, {}, {}, {}, true}, {0.9, 0, {}, matching, matching, true}, {1.8, 0, {}, other, {}, true}}, 1},
        {"playlists of the first lane in turn",
         {{0.0, 0, {}, {}, matching}, {0.5, 0, "T.Take 1", {}, matching}, {0.9, 0, {}, matching, matching},
          {1.4, 0, "T.Take 1", matching, matching}, {1.8, 0, "", matching, matching}, {2.3, 0, "T.Take 1", other, {}}}, 3},
        {"other lanes in between",
         {{0.0, 0, {}, {}, matching, false, longName}, {0.5, 1, {}, matching, matching}, {0.9, 0, {}, matching, matching, false, ""},
          {1.2, 2, "T v2", matching, matching}, {1.8, 0, {}, matching, matching, false, longName}}, 2},
        {"plain fades made straight, then met", {{0.0, 0, {}, matching, matching, false, "p", true}, {0.9, 0, {}, matching, matching},
          {1.8, 0, {}, matching, matching, false, "q", true}, {2.7, 0, {}, matching, {}}}, 2},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Built once and shared by both runs, so a difference between the results can come from
        // the deferral alone.
        std::vector<CPRAudioEventModel> events;
        for (const auto& clip : c.clips) {
            auto e = event(clip.name, clip.start, 48000, clip.lane);
            e.fadeIn = clip.fadeIn;
            e.fadeOut = clip.fadeOut;
            e.isNested = clip.nested;
            events.push_back(std::move(e));
        }
        // Projects the clips in list order, which matters because a clip is compared with the
        // clips of its lane already projected.
        const auto project = [&](bool deferred) {
            FadeProjection projection;
            projection.deferFadeOuts = deferred;
            for (std::size_t i = 0; i < c.clips.size(); ++i) {
                const auto start = static_cast<std::int64_t>(c.clips[i].start * 48000);
                // A plain projection looks for no crossfade with the clip before it, yet the clip
                // must still be on record so that a later one can meet its fade-out.
                if (c.clips[i].plainOnly)
                    projection.projectPlainFades("T", events[i], c.clips[i].laneName, start, 48000, static_cast<double>(start), false);
                else
                    projection.appendLaneFades("T", events[i], c.clips[i].laneName, start, 48000, static_cast<double>(start));
            }
            // Makes the fade-outs that were put off and that no crossfade took. It must follow the
            // last clip, because until then a later clip could still replace one of them.
            projection.finishDeferredFadeOuts();
            return projection;
        };
        const auto atOnce = project(false);
        const auto deferred = project(true);
        // These are positions in readFades, so equal sets also mean that a deferred fade-out
        // reserves its place in the list when its clip is projected.
        EXPECT_EQ(deferred.replacedFadeOuts, atOnce.replacedFadeOuts);
        EXPECT_EQ(atOnce.replacedFadeOuts.size(), c.wantReplaced);
        ASSERT_EQ(deferred.readFades.size(), atOnce.readFades.size());
        for (std::size_t i = 0; i < atOnce.readFades.size(); ++i) {
            // In the deferred run the reserved place of a replaced fade-out stays unfilled, with
            // an empty direction, whereas the run at once holds the full record there. The fields
            // are therefore not compared for these places.
            if (atOnce.replacedFadeOuts.contains(i)) {
                EXPECT_EQ(deferred.readFades[i].direction, "") << "a replaced fade-out made all the same, at " << i;
                continue;
            }
            EXPECT_EQ(everyFadeField(deferred.readFades[i]), everyFadeField(atOnce.readFades[i])) << "fade " << i;
        }
        // After the finishing call no clip remembered for a later junction may still be waiting
        // for its fade-out.
        for (const auto& [lane, clips] : deferred.junctionsByLane)
            for (const auto& clip : clips) EXPECT_FALSE(clip.deferredFadeOut) << "a fade-out left to make on " << lane;
    }
}

// Every field of each kind of fade record, as a track's projection leaves it: a clip's own
// fade-in and fade-out on the first lane, those of a clip on another lane, and the
// crossfades of clips that meet, of a shape with a curve of its own and of one without.
TEST(SteinbergAudioFades, EachKindOfRecordHasEveryField) {
    using Fields = decltype(everyFadeField(QRBReadFade{}));
    const auto faded = [](std::string name, double start, std::int64_t lane, std::optional<CPRFadeModel> in,
                          std::optional<CPRFadeModel> out, std::optional<std::string> laneName = std::nullopt) {
        auto e = event(std::move(name), start, 48000, lane);
        e.fadeIn = std::move(in);
        e.fadeOut = std::move(out);
        auto made = input(e);
        made.laneName = std::move(laneName);
        return made;
    };
    // The fraction shows which fields are rounded: the duration becomes 4800 while
    // exactDurationSamples keeps 4800.4. Preset 6 gives the shape value 0.5.
    const CPRFadeModel spline6{.length = 4800.4, .curvature = 0.7, .shape = CPRFadeShape::spline, .presetIndex = 6};
    // The curvature of 0.25 does not appear in a plain fade's record; it is carried over as
    // crossfadeMid when the same shape makes a crossfade.
    const CPRFadeModel power{.length = 960, .curvature = 0.25, .shape = CPRFadeShape::equalPower};
    const CPRFadeModel damped{.length = 480, .shape = CPRFadeShape::dampedSpline};
    const CPRFadeModel linear{.length = 4800};
    // The same curve at 4800 samples, to match the overlap of clips at 0.0 and 0.9 seconds.
    const CPRFadeModel power4800{.length = 4800, .curvature = 0.25, .shape = CPRFadeShape::equalPower};
    using S = std::optional<std::string>;
    using I = std::optional<std::int64_t>;
    using D = std::optional<double>;
    struct Case {
        const char* name;
        std::vector<EventProjectionInput> inputs;
        std::vector<Fields> want;
    };
    // A clip at 1.0 fades in from 48000 to 52800, and its fade-out record runs from the clip's end
    // at 96000 to 96960. Lane index 2 without a name becomes "T Lane 3", and an empty event name
    // leaves the region unset. A crossfade carries the region of the later clip, "b", and covers
    // 43200 to 48000.
    const Case kCases[] = {
        {"a first-lane clip's own fades",
         {faded("a", 1.0, 0, spline6, power)},
         {{"T", S("a"), S(), 48000, I(52800), I(4800), "fade_in", S("equal_gain"), 0.5, 0.0, D(), D(4800.4), I(6), S("spline")},
          {"T", S("a"), S(), 96000, I(96960), I(960), "fade_out", S("equal_power"), 0.0, 0.0, D(), D(960.0), I(), S()}}},
        {"a clip on another lane, without a name",
         {faded("", 0.5, 2, damped, damped)},
         {{"T", S(), S("T Lane 3"), 24000, I(24480), I(480), "fade_in", S("equal_gain"), 0.0, 0.0, D(), D(480.0), I(), S("damped_spline")},
          {"T", S(), S("T Lane 3"), 72000, I(72480), I(480), "fade_out", S("equal_gain"), 0.0, 0.0, D(), D(480.0), I(), S("damped_spline")}}},
        {"an equal-power crossfade on a playlist",
         {faded("a", 0.0, 0, std::nullopt, power4800, "T.Take 1"), faded("b", 0.9, 0, power4800, std::nullopt, "T.Take 1")},
         {{"T", S("b"), S("T.Take 1"), 43200, I(48000), I(4800), "crossfade", S("equal_power"), 0.0, 0.0, D(0.25), D(4800.0), I(), S()}}},
        {"a crossfade of a shape without a curve of its own, then the clip's fade-out",
         {faded("a", 0.0, 0, std::nullopt, linear), faded("b", 0.9, 0, linear, spline6)},
         {{"T", S("b"), S(), 43200, I(48000), I(4800), "crossfade", S("equal_gain"), 0.0, 0.0, D(), D(4800.0), I(), S()},
          {"T", S("b"), S(), 91200, I(96000), I(4800), "fade_out", S("equal_gain"), 0.5, 0.0, D(), D(4800.4), I(6), S("spline")}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto result = projectMainAudio("T", 48000.0, c.inputs);
        std::vector<Fields> got;
        for (const auto& fade : result.readFades) got.push_back(everyFadeField(fade));
        EXPECT_EQ(got, c.want);
    }
}

TEST(SteinbergAudioFades, ShapesMapToCurvesAndPresets) {
    struct Case {
        CPRFadeShape shape;
        std::optional<std::int64_t> preset;
        // None means that the shape and preset settle no slope. The crossfade of linear fades in
        // the test above still carries equal_gain, so that value is filled in when the record is
        // made.
        std::optional<std::string> slope;
        double value;
        std::optional<std::int64_t> form;
        std::optional<std::string> type;
    };
    // A preset decides the curve where there is one: preset 5 makes even a linear fade an s_curve,
    // and presets 1 and 2 bend equal_gain by -2 and -1. Equal power ignores its preset and reports
    // neither form nor type. Linear without a preset leaves every optional unset.
    const Case cases[] = {
        {CPRFadeShape::equalPower, 3, "equal_power", 0.0, std::nullopt, std::nullopt},
        {CPRFadeShape::linear, 5, "s_curve", 0.0, 5, "linear"},
        {CPRFadeShape::spline, 1, "equal_gain", -2.0, 1, "spline"},
        {CPRFadeShape::dampedSpline, std::nullopt, "equal_gain", 0.0, std::nullopt, "damped_spline"},
        {CPRFadeShape::dampedSpline, 2, "equal_gain", -1.0, 2, "damped_spline"},
        {CPRFadeShape::linear, std::nullopt, std::nullopt, 0.0, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        const auto mapped = mapFadeShape(c.shape, c.preset);
        EXPECT_EQ(mapped.curveSlope, c.slope);
        EXPECT_EQ(mapped.shape, c.value);
        EXPECT_EQ(mapped.crossfadeForm, c.form);
        EXPECT_EQ(mapped.presetType, c.type);
    }
}

TEST(SteinbergAudioPlacement, EventsArePlacedInSamplesAndRefusedOutsideTheIntegers) {
    // At 44100 the start is 1.5 * 44100 = 66150. The length 100.5 rounds half away from zero to
    // 101, while the exact end keeps the fraction: 66150 + 100.5 = 66250.5.
    auto e = event("a", 1.5, 100.5);
    // Factors, not decibels: 0.5 is 20 * log10(0.5), about -6.02 dB. The logarithm of 0 is minus
    // infinity, so silence is written as the floor of -144 dB.
    e.volumeCurve = {{0, 0.5}, {10, 0}};
    const auto result = projectMainAudio("T", 44100.0, {input(e, 44100.0)});
    ASSERT_EQ(result.readClips.size(), 1u);
    const auto& clip = result.readClips[0];
    EXPECT_EQ(clip.start, 66150);
    EXPECT_EQ(clip.duration, 101);
    EXPECT_EQ(clip.exactEndSamples, 66250.5);
    ASSERT_TRUE(clip.clipGainBreakpoints);
    EXPECT_NEAR((*clip.clipGainBreakpoints)[0].db, -6.0206, 1e-4);
    EXPECT_EQ((*clip.clipGainBreakpoints)[1].db, -144.0);

    // A start beyond the document's integers costs only that event, and says so.
    auto far = event("far", 1e300, 10);
    // 1e300 seconds times 48000 is still a finite double, so this start is refused by the range
    // check and not by the test for infinity.
    const auto skipped = projectMainAudio("T", 48000.0, {input(far), input(event("b", 0, 10))});
    EXPECT_EQ(skipped.readClips.size(), 1u);
    ASSERT_EQ(skipped.skipped.size(), 1u);
    EXPECT_THAT(skipped.skipped[0], ::testing::HasSubstr("start of \"far\" on \"T\""));
}

// The read clip and the alternatives candidate of one event both name its file, its pool
// entry and its takes: the inputs are spent, and neither may be left with the other's rest.
// Where no candidate is made of an input (none asked for, or a lane event of no lane name)
// the read clip takes the input's names and takes alone, and still names all of them.
TEST(SteinbergAudioPlacement, TheClipAndItsCandidateBothNameTheFileAndTakes) {
    auto stacked = input(event("Vox", 1.0, 480));
    stacked.takes = QRBClipAlternatives{.activeTakeIndex = 1};
    stacked.takes->takes.push_back(QRBTake{.id = "Vox/comp0/tk0", .name = "first"});
    // The stamp reaches the clip as compFreshness only together with takes; the clips without
    // takes expect none.
    stacked.event.recordStamp = 7;
    auto lane = input(event("Gtr", 2.0, 480, 1));
    lane.laneName = "T Lane 2";
    // On a lane other than the first but without a lane name, so there is no playlist to offer it
    // for and it makes no candidate.
    auto unnamedLane = input(event("Keys with a long name", 3.0, 480, 1));
    // Const, so both runs start from the same inputs and the originals still serve as the expected
    // values after the projection has spent its own.
    const std::vector<EventProjectionInput> inputs = {stacked, lane, unnamedLane};
    for (const bool withCandidates : {true, false}) {
        SCOPED_TRACE(withCandidates);
        std::vector<QRBReadClip> clips;
        std::vector<QRBReadFade> fades;
        const auto result = projectMainAudio("T", 48000.0, inputs, clips, fades, withCandidates);
        ASSERT_EQ(clips.size(), 3u);
        // The stacked event and the named lane event make candidates, the unnamed one does not.
        ASSERT_EQ(result.candidates.size(), withCandidates ? 2u : 0u);
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const auto& wanted = inputs[i];
            EXPECT_EQ(clips[i].sourceFile, wanted.media.fileName);
            EXPECT_EQ(clips[i].sourcePoolID, wanted.media.poolIdentity);
            EXPECT_EQ(clips[i].alternatives, wanted.takes);
            EXPECT_EQ(clips[i].compFreshness, wanted.takes ? std::optional<std::int64_t>(7) : std::nullopt);
            // Candidates and inputs share indexes here because the one input without a candidate
            // stands last. Putting it earlier would shift the candidates against the inputs.
            if (i >= result.candidates.size()) continue;
            EXPECT_EQ(result.candidates[i].clip.sourceFile, wanted.media.fileName);
            EXPECT_EQ(result.candidates[i].clip.sourcePoolID, wanted.media.poolIdentity);
            EXPECT_EQ(result.candidates[i].clip.alternatives, wanted.takes);
            EXPECT_EQ(result.candidates[i].playlistName, wanted.laneName);
        }
        // A literal value, so the comparisons above cannot pass on file names that are empty on
        // both sides.
        EXPECT_EQ(clips[0].sourceFile, "Vox.wav");
    }
}

// Each field of an event that does not fit the document is named in its refusal, with the
// event and the track: the name is made only on the refusal, from the event being placed.
TEST(SteinbergAudioPlacement, EachRefusedFieldIsNamedWithItsEventAndTrack) {
    struct Case {
        const char* name;
        // Changes one field of an otherwise valid input, so the refusal can only come from that
        // field.
        void (*corrupt)(EventProjectionInput&);
        std::string wantMessage;
    };
    const Case kCases[] = {
        {"start", [](EventProjectionInput& in) { in.startSeconds = kInf; },
         "start of \"Gtr 1\" on \"Lead\" (inf) is outside the document's integer range"},
        {"length", [](EventProjectionInput& in) { in.event.length = kInf; },
         "length of \"Gtr 1\" on \"Lead\" (inf) is outside the document's integer range"},
        {"end",
         [](EventProjectionInput& in) {
             // Start and length are each about 9e18 samples and fit below 2^63, roughly 9.22e18,
             // but their sum of 1.8e19 does not. The refusal therefore comes from requireSum,
             // whose message has no value in parentheses.
             in.startSeconds = 9e18 / 48000.0;
             in.event.length = 9e18;
         },
         "end of \"Gtr 1\" on \"Lead\" is outside the document's integer range"},
        {"source offset", [](EventProjectionInput& in) { in.event.offset = -kInf; },
         "source offset of \"Gtr 1\" on \"Lead\" (-inf) is outside the document's integer range"},
        {"gain envelope", [](EventProjectionInput& in) { in.event.volumeCurve = {{0, 1.0}, {kInf, 0.5}}; },
         "gain envelope position of \"Gtr 1\" on \"Lead\" (inf) is outside the document's integer range"},
        {"sync point", [](EventProjectionInput& in) { in.event.syncPoint = kInf; },
         "sync point of \"Gtr 1\" on \"Lead\" (inf) is outside the document's integer range"},
        {"tick position",
         [](EventProjectionInput& in) {
             // The tick position is taken from event.start, and only for musical events.
             // startSeconds was set before and stays at 1.0, so the placement in samples succeeds
             // and the refusal is about ticks.
             in.isMusical = true;
             in.event.start = kInf;
         },
         "tick position of \"Gtr 1\" on \"Lead\" (inf) is outside the document's integer range"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto refused = input(event("Gtr 1", 1.0, 480));
        c.corrupt(refused);
        // A good event on either side shows that the refusal neither ends the loop nor removes
        // what was already placed.
        const auto result = projectMainAudio("Lead", 48000.0, {input(event("before", 0.0, 10)), refused, input(event("after", 2.0, 10))});
        ASSERT_EQ(result.readClips.size(), 2u);
        EXPECT_EQ(result.readClips[0].region, "before");
        EXPECT_EQ(result.readClips[1].region, "after");
        EXPECT_THAT(result.skipped, ::testing::ElementsAre("Audio event skipped: " + c.wantMessage));
    }
}

// A take's fields are named the same way, by the take's event alone.
TEST(SteinbergAudioTakes, EachRefusedTakeFieldIsNamedWithItsEvent) {
    // Catches the range refusal alone, so another kind of exception leaves the helper and fails
    // the test instead of passing as a message.
    const auto refusal = [](const auto& take) -> std::string {
        try {
            take();
        } catch (const SteinbergImportNumbers::RangeError& error) {
            return error.what();
        }
        return "no error";
    };
    auto e = event("Vox 3", 1.0, 480);
    // The returned call refers to e and copies the start, so it sees the field changed on the line
    // before it runs.
    const auto clip = [&](std::int64_t start) { return [&e, start] { makeTakeClip(e, std::nullopt, std::nullopt, start, std::nullopt); }; };
    e.length = kInf;
    EXPECT_EQ(refusal(clip(0)), "take length of \"Vox 3\" (inf) is outside the document's integer range");
    // Each bad field is put back before the next one is spoilt; otherwise the earlier refusal
    // would hide the one being tested.
    e.length = 480;
    // Adding the length of 480 to a start 100 below the largest integer overflows by 380, though
    // both values fit on their own.
    EXPECT_EQ(refusal(clip(INT64_MAX - 100)), "take end of \"Vox 3\" is outside the document's integer range");
    e.offset = kInf;
    EXPECT_EQ(refusal(clip(0)), "take source offset of \"Vox 3\" (inf) is outside the document's integer range");
    e.offset = 0;
    e.syncPoint = kInf;
    EXPECT_EQ(refusal(clip(0)), "take sync point of \"Vox 3\" (inf) is outside the document's integer range");
    e.syncPoint.reset();
    e.start = kInf;
    // makeTakeClip receives a start that is already an integer, so a bad one can only be refused a
    // step earlier, where projectTakeClip computes it from the event.
    EXPECT_EQ(refusal([&] { projectTakeClip(e, linearFunctions()); }),
              "take start of \"Vox 3\" (inf) is outside the document's integer range");

    // A plain event beside a stack is placed to learn whether the stack recorded over it.
    auto events = std::vector{event("a", 0.0, 100, 0), event("b", 0.0, 100, 1), event("Far", 5.0, kInf, 2)};
    // Here the refusal reaches the caller as an exception, unlike in projectMainAudio, which
    // catches it and reports the event as skipped.
    EXPECT_EQ(refusal([&] { collapseStackedTakes(events, "T", linearFunctions()); }),
              "event length of \"Far\" (inf) is outside the document's integer range");
}

// A clip and a fade as the fields the session reads of them, for comparing lists.
auto clipFields(const QRBReadClip& c) {
    // The gain envelope is compared by its presence alone, so two clips with different breakpoints
    // count as equal here.
    return std::tuple(c.track, c.region, c.start, c.end, c.sourceFile, c.sourceIn, c.clipGainBreakpoints.has_value(),
                      c.playlistName, c.sourcePoolID, c.syncOffsetSamples, c.alternatives, c.muted);
}
// A smaller set than everyFadeField: duration, curvature and the preset number are left out.
auto fadeFields(const QRBReadFade& f) {
    return std::tuple(f.track, f.region, f.playlist, f.start, f.end, f.direction, f.curveSlope, f.shape, f.presetType);
}

// A track projected onto a session's lists, which hold an earlier track's clips and fades,
// adds after them just what the track projected alone has, its crossfades replacing the
// fade-outs of its own clips, never one of the earlier track's.
TEST(SteinbergAudioPlacement, ATrackAppendedToASessionAddsWhatItHasAlone) {
    const auto faded = [](std::string name, double start, std::int64_t lane = 0) {
        auto e = event(std::move(name), start, 48000, lane);
        e.fadeIn = CPRFadeModel{.length = 4800, .shape = CPRFadeShape::spline, .presetIndex = 5};
        e.fadeOut = CPRFadeModel{.length = 4800, .shape = CPRFadeShape::spline, .presetIndex = 5};
        e.volumeCurve = {{0, 1.0}, {24000, 0.5}};
        return input(e);
    };
    auto refused = faded("far", 1.0);
    // Spoils the source offset alone: the event has fades and an envelope like the others, and
    // none of them may reach the lists once its clip is refused.
    refused.event.offset = kInf;
    auto onLane = faded("lane", 0.4, 1);
    onLane.laneName = "T Lane 2";
    auto withTakes = faded("takes", 3.0);
    withTakes.takes = QRBClipAlternatives{.activeTakeIndex = 0};
    const std::vector<EventProjectionInput> track{faded("a", 0.0), onLane, faded("b", 0.9), refused, faded("c", 1.8), withTakes};
    // These two cross-fade at 43200, so the earlier track already has a replaced fade-out.
    // Positions counted from the start of the track instead of the start of the shared list would
    // hit its records.
    const std::vector<EventProjectionInput> earlier{faded("x", 0.0), faded("y", 0.9)};

    const auto alone = projectMainAudio("T", 48000.0, track);
    for (const bool sessionEmpty : {true, false}) {
        SCOPED_TRACE(sessionEmpty ? "into empty lists" : "after an earlier track");
        std::vector<QRBReadClip> clips;
        std::vector<QRBReadFade> fades;
        // Fills the shared lists first, so the track under test begins at a position other than 0.
        if (!sessionEmpty) projectMainAudio("Earlier", 48000.0, earlier, clips, fades, false);
        // The expected front part of the lists, projected separately. With no inputs it is empty,
        // so the same size sums and loops serve both rounds.
        const auto before = projectMainAudio("Earlier", 48000.0, sessionEmpty ? std::vector<EventProjectionInput>{} : earlier);
        // This form writes clips and fades into the caller's lists and returns only what was
        // skipped and the candidates, so the returned lists are expected empty below.
        const auto rest = projectMainAudio("T", 48000.0, track, clips, fades, true);

        ASSERT_EQ(clips.size(), before.readClips.size() + alone.readClips.size());
        ASSERT_EQ(fades.size(), before.readFades.size() + alone.readFades.size());
        for (std::size_t i = 0; i < before.readClips.size(); ++i) EXPECT_EQ(clipFields(clips[i]), clipFields(before.readClips[i]));
        for (std::size_t i = 0; i < alone.readClips.size(); ++i)
            EXPECT_EQ(clipFields(clips[before.readClips.size() + i]), clipFields(alone.readClips[i])) << "clip " << i;
        for (std::size_t i = 0; i < before.readFades.size(); ++i) EXPECT_EQ(fadeFields(fades[i]), fadeFields(before.readFades[i]));
        for (std::size_t i = 0; i < alone.readFades.size(); ++i)
            EXPECT_EQ(fadeFields(fades[before.readFades.size() + i]), fadeFields(alone.readFades[i])) << "fade " << i;
        EXPECT_EQ(rest.skipped, alone.skipped);
        ASSERT_EQ(rest.candidates.size(), alone.candidates.size());
        for (std::size_t i = 0; i < alone.candidates.size(); ++i) {
            EXPECT_EQ(rest.candidates[i].playlistName, alone.candidates[i].playlistName);
            EXPECT_EQ(rest.candidates[i].clip, alone.candidates[i].clip);
        }
        EXPECT_TRUE(rest.readClips.empty());
        EXPECT_TRUE(rest.readFades.empty());
    }
    // A track without alternatives makes no candidates, and the same clips and fades.
    std::vector<QRBReadClip> plainClips;
    std::vector<QRBReadFade> plainFades;
    EXPECT_TRUE(projectMainAudio("T", 48000.0, track, plainClips, plainFades, false).candidates.empty());
    ASSERT_EQ(plainClips.size(), alone.readClips.size());
    ASSERT_EQ(plainFades.size(), alone.readFades.size());
    for (std::size_t i = 0; i < plainClips.size(); ++i) EXPECT_EQ(clipFields(plainClips[i]), clipFields(alone.readClips[i]));
    for (std::size_t i = 0; i < plainFades.size(); ++i) EXPECT_EQ(fadeFields(plainFades[i]), fadeFields(alone.readFades[i]));
    // What is compared is there: the refused clip left out, crossfades made, takes kept.
    EXPECT_EQ(alone.readClips.size(), track.size() - 1);
    // Ensures that the track really contains a refusal, a crossfade and takes; without them the
    // comparisons above would pass and show nothing about those paths.
    EXPECT_EQ(alone.skipped.size(), 1u);
    EXPECT_TRUE(std::any_of(alone.readFades.begin(), alone.readFades.end(),
                            [](const QRBReadFade& f) { return f.direction == "crossfade"; }));
    EXPECT_TRUE(alone.readClips.back().alternatives);
}

// An input appended to a list is the one made alone, after the inputs there; an event
// that lives on only as a take appends nothing.
TEST(SteinbergAudioPlacement, AnAppendedInputIsTheOneMadeAlone) {
    // "a" and "b" share start and length on lanes 0 and 1 and collapse into one clip with takes.
    // "c" stays a lane event and "d" a plain event on the first lane.
    auto stacked = event("a", 0, 100, 0);
    stacked.muted = true;
    auto events = std::vector{stacked, event("b", 0, 100, 1), event("c", 5, 1, 2), event("d", 9, 1, 0)};
    // Gives one event a colour index, so the comparison covers an input with a colour (red 3) as
    // well as inputs without one.
    events[2].colorIndex = 3;
    const auto plan = makeMainPlan("Bass", events, false, linearFunctions());
    // The loop needs an event that yields no input and one that carries takes; these checks stop
    // the test if the plan has neither.
    ASSERT_FALSE(plan.excludedEvents.empty());
    ASSERT_FALSE(plan.takesByEvent.empty());
    auto functions = linearFunctions();
    functions.colour = [](std::optional<std::int64_t> index) {
        return index ? std::optional(QRBColor{.red = static_cast<std::uint8_t>(*index)}) : std::nullopt;
    };
    std::vector<EventProjectionInput> inputs{input(event("earlier", 0, 1))};
    for (std::size_t i = 0; i < plan.events.size(); ++i) {
        SCOPED_TRACE(i);
        // None for an excluded event. That is the case in which the appending form has to return
        // false and leave the list's size alone.
        const auto alone = makeEventProjectionInput(i, plan.events[i], plan, "Bass", functions);
        const auto count = inputs.size();
        // Passes a fresh copy, because the function may use up the event it is handed while the
        // plan is needed again for the next round.
        EXPECT_EQ(appendEventProjectionInput(inputs, i, CPRAudioEventModel(plan.events[i]), plan, "Bass", functions),
                  alone.has_value());
        ASSERT_EQ(inputs.size(), count + (alone ? 1 : 0));
        EXPECT_EQ(inputs.front().event.name, "earlier");
        if (!alone) continue;
        const auto& got = inputs.back();
        EXPECT_EQ(got.event, alone->event);
        EXPECT_EQ(got.laneName, alone->laneName);
        EXPECT_EQ(got.media.path, alone->media.path);
        EXPECT_EQ(got.media.fileName, alone->media.fileName);
        EXPECT_EQ(got.media.poolIdentity, alone->media.poolIdentity);
        EXPECT_EQ(got.startSeconds, alone->startSeconds);
        EXPECT_EQ(got.takes, alone->takes);
        EXPECT_EQ(got.sourceLane, alone->sourceLane);
        EXPECT_EQ(got.muted, alone->muted);
        EXPECT_EQ(got.colour, alone->colour);
        EXPECT_EQ(got.isMusical, alone->isMusical);
    }

    // A reference that fails leaves the list as it was.
    functions.mediaReference = [](const CPRAudioEventModel&) -> MediaReference { throw std::runtime_error("no media"); };
    const auto count = inputs.size();
    // Event 3 is not excluded, so the media reference is really asked for. The exception has to
    // pass through without leaving a half-made input at the end of the list.
    EXPECT_THROW(appendEventProjectionInput(inputs, 3, CPRAudioEventModel(plan.events[3]), plan, "Bass", functions),
                 std::runtime_error);
    EXPECT_EQ(inputs.size(), count);
}

// The plan of prepared events, whose stacks the preparation found, is the plan of the
// same events alone, which looks for them itself: with stacks of distinct lanes, a stack
// on one lane, an event recorded over, lanes to rebase and none, in either container.
TEST(SteinbergAudioPlacement, APlanOfPreparedEventsIsThePlanOfTheEvents) {
    auto older = event("old", 0.5, 48000, 3);
    // Stamp 1 against the 9 of "a": this event starts at 0.5 under the stack made by "a" and "b",
    // which makes it the event recorded over.
    older.recordStamp = 1;
    auto newer = event("a", 0.0, 48000, 1);
    newer.recordStamp = 9;
    auto marked = event("m", 7.0, 100, 2);
    marked.isActiveTake = true;
    struct Case {
        const char* name;
        std::vector<CPRAudioEventModel> events;
    };
    const Case kCases[] = {
        {"a stack of distinct lanes", {newer, event("b", 0.0, 48000, 2), older, event("c", 9.0, 10, 1)}},
        {"a marked take", {event("l", 7.0, 100, 1), marked, event("n", 7.0, 100, 3)}},
        {"a stack on one lane", {event("a", 1.0, 10, 1), event("b", 1.0, 10, 1), event("c", 2.0, 10, 2)}},
        {"lanes without stacks", {event("a", 0, 1, 2), event("b", 5, 1, 3), event("c", 9, 1, 5)}},
        {"one lane", {event("a", 0, 1), event("b", 1, 1)}},
        {"none", {}},
    };
    for (const auto& c : kCases)
        for (const char* container : {"RIFF", "RIF2"})
            for (const bool inactiveVersion : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + " in " + container + (inactiveVersion ? " with an inactive version" : ""));
                const auto prepared = prepareTrackEvents(c.events, 4, container, inactiveVersion);
                // The preparation hands on its stacks except for "RIF2", where the optional stays
                // empty; the plan has to come out the same either way.
                EXPECT_EQ(prepared.stacks.has_value(), std::string(container) != "RIF2");
                const auto got = makeMainPlan("Gtr", prepared, linearFunctions());
                // Uses the prepared events and not the raw ones, since preparation may have moved
                // the lanes. The two plans then differ only in who looks for the stacks.
                const auto want = makeMainPlan("Gtr", prepared.events, prepared.laneSetComp, linearFunctions());
                EXPECT_EQ(got.events, want.events);
                EXPECT_EQ(got.takesByEvent, want.takesByEvent);
                EXPECT_EQ(got.excludedEvents, want.excludedEvents);
                EXPECT_EQ(got.sourceLanes, want.sourceLanes);
                EXPECT_EQ(got.laneNames, want.laneNames);
                EXPECT_EQ(got.extraLaneNames, want.extraLaneNames);
                EXPECT_EQ(got.musicalByLaneName, want.musicalByLaneName);
                ASSERT_EQ(got.laneSetEvents.size(), want.laneSetEvents.size());
                for (std::size_t i = 0; i < got.laneSetEvents.size(); ++i) {
                    EXPECT_EQ(got.laneSetEvents[i].label, want.laneSetEvents[i].label);
                    EXPECT_EQ(got.laneSetEvents[i].event, want.laneSetEvents[i].event);
                }
            }
    // The stacks of distinct lanes are found where they are kept.
    const auto stacked = prepareTrackEvents(kCases[0].events, -1, "RIFF", false);
    // Equal events on distinct lanes are takes, so the track is not cut into a lane comp and the
    // stack is left for the plan to collapse.
    EXPECT_FALSE(stacked.laneSetComp);
    EXPECT_EQ(makeMainPlan("Gtr", stacked, linearFunctions()).takesByEvent.size(), 1u);
}

TEST(SteinbergAudioPlacement, LanesAreRebasedAndNamed) {
    // The lowest lane in use becomes 0 and the others keep their distance: lanes 2 and 3 turn into
    // 0 and 1.
    const auto prepared = prepareTrackEvents({event("a", 0, 1, 2), event("b", 1, 1, 3)}, -1, "RIFF", false);
    EXPECT_EQ(prepared.events[0].laneIndex, 0);
    EXPECT_EQ(prepared.events[1].laneIndex, 1);
    // Lanes of an older project play as a newer one's do: they are cut into a
    // comp, unless they hold stacked takes (equal events on distinct lanes).
    EXPECT_TRUE(prepared.laneSetComp);
    // The first of three variations: equal events on two lanes are takes and make no comp. Below,
    // the same unstacked lanes make no comp in an inactive version but do in "RIF2".
    EXPECT_FALSE(prepareTrackEvents({event("a", 0, 1, 0), event("b", 0, 1, 1)}, -1, "RIFF", false).laneSetComp);
    EXPECT_FALSE(prepareTrackEvents({event("a", 0, 1, 0), event("b", 1, 1, 1)}, -1, "RIFF", true).laneSetComp);
    EXPECT_TRUE(prepareTrackEvents({event("a", 0, 1, 0), event("b", 1, 1, 1)}, -1, "RIF2", false).laneSetComp);

    // Lanes 0, 1 and 3 are used, yet lane index 2 gets a name too, so a lane's number in its name
    // is its index plus 1 whether or not the lanes before it hold events.
    const auto plan = makeMainPlan("Bass", {event("a", 0, 1, 0), event("b", 5, 1, 1), event("c", 9, 1, 3)}, false, linearFunctions());
    EXPECT_EQ(plan.extraLaneNames, (std::vector<std::string>{"Bass Lane 2", "Bass Lane 3", "Bass Lane 4"}));
    // The event at index 1 lies on lane index 1, which is the second lane by name.
    const auto lane = makeEventProjectionInput(1, plan.events[1], plan, "Bass", linearFunctions());
    ASSERT_TRUE(lane);
    EXPECT_EQ(lane->laneName, "Bass Lane 2");
}

}  // namespace
