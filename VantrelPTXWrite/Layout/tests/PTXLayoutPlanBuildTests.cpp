/*
 * Checks the plan that PTXLayoutPlans::init derives from a session spec held in memory: track
 * positions and visibility, marker rulers and numbers, MIDI lanes, object IDs and the starting
 * values of a track. The tests build specs from track(), plan them through planOf() with a seeded
 * random source, and read one field across the track rows with column(). Several tests change the
 * same spec and plan it again, so the later expectations rest on what the earlier steps left in
 * it.
 */
#include "VantrelPTXWrite/Layout/PTXLayoutPlanBuild.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::byte>;
using I = std::vector<std::int64_t>;

// Each call seeds a new random source, so equal specs and seeds give equal plans however many
// plans were made before. Path and start value stay fixed, which leaves the spec and the seed as
// the only causes of a difference.
PTXLayoutPlan planOf(const PTXSessionSpec& spec, std::uint64_t seed = 1) {
    auto random = PTXRandomSource::seeded(seed);
    return PTXLayoutPlans::init(spec, "/Users/me/S/S.ptx", 0.0, random);
}

PTXTrackSpec track(std::string name, std::string type) {
    PTXTrackSpec t;
    t.name = std::move(name);
    t.type = std::move(type);
    return t;
}

template <class F>
I column(const PTXLayoutPlan& plan, F field) {
    I out;
    for (const auto& r : plan.trackRows) out.push_back(field(r));
    return out;
}

// Without markers there is not even a ruler, whereas markers given directly in the spec bring one
// unnamed ruler with them.
TEST(PTXLayoutPlanBuild, EmptySpec) {
    const auto plan = planOf({});
    EXPECT_TRUE(plan.trackRows.empty() && plan.laneRows.empty() && plan.markerLanes.empty() && plan.markers.empty());
    EXPECT_TRUE(plan.laneOrdinalsByTrack.empty());
    EXPECT_EQ(plan.videoRegistryOwner, std::nullopt);
}

TEST(PTXLayoutPlanBuild, PositionsOrdinalsAndFolders) {
    PTXSessionSpec spec;
    spec.tracks = {track("v1", "video"), track("a1", "audio"), track("v2", "video"), track("a2", "audio")};
    auto plan = planOf(spec);
    // The two videos take 0 and 1 and the audio tracks follow with 2 and 3, each kind in spec
    // order; videoLastPosition is the mirror case.
    EXPECT_EQ(column(plan, [](const auto& r) { return r.videoFirstPosition; }), (I{0, 2, 1, 3}));
    EXPECT_EQ(column(plan, [](const auto& r) { return r.videoLastPosition; }), (I{2, 0, 3, 1}));
    // Video rows stay at 0 and use up no ordinal: the audio tracks count 1 and 2 across them.
    EXPECT_EQ(column(plan, [](const auto& r) { return r.visibleOrdinal; }), (I{0, 1, 0, 2}));
    EXPECT_NE(plan.trackRows[0].objectID, planOf(spec, 2).trackRows[0].objectID) << "video IDs are drawn at random";
    EXPECT_EQ(plan.trackRows[0].objectID, planOf(spec, 1).trackRows[0].objectID) << "the same seed gives the same plan";
    // The track is row 1 but has ID index 0, because the video before it is not counted.
    EXPECT_EQ(*plan.trackRows[1].objectID, PTXLayoutPlans::trackObjectID(0, false));

    auto folder = track("F", "folder");
    folder.folderOpen = false;
    folder.children = {"child"};
    auto routing = track("R", "routing_folder");
    routing.children = {"routed"};
    spec.tracks = {folder, track("child", "audio"), track("after", "audio"), routing, track("routed", "audio")};
    plan = planOf(spec);
    // The child of the closed folder gets 0 and the count goes on past it: F is 1, "after" is 2.
    // The routing folder hides nothing, so "routed" still gets 4.
    EXPECT_EQ(column(plan, [](const auto& r) { return r.visibleOrdinal; }), (I{1, 0, 2, 3, 4}));
    EXPECT_TRUE(plan.trackRows[1].isInFolder);
    EXPECT_FALSE(plan.trackRows[4].isInFolder) << "routing folders hold no children in the plan";
}

TEST(PTXLayoutPlanBuild, MarkerNumbersAndRulers) {
    const auto marker = [](std::optional<std::int64_t> number) { return PTXMarkerSpec{.name = "m", .number = number}; };
    PTXSessionSpec spec;
    spec.markers = {marker(std::nullopt), marker(3), marker(std::nullopt), marker(3)};
    auto plan = planOf(spec);
    ASSERT_EQ(plan.markerLanes.size(), 1u);
    EXPECT_EQ(plan.markerLanes[0].name, "");
    I numbers;
    for (const auto& m : plan.markers) numbers.push_back(m.number);
    // Traced: the first unnumbered marker gets 1, 3 is kept, the next gets 4, and the repeated 3
    // is renumbered to 5.
    EXPECT_EQ(numbers, (I{1, 3, 4, 5}));

    spec.markers = {marker(5), marker(std::nullopt), marker(0)};
    numbers.clear();
    for (const auto& m : planOf(spec).markers) numbers.push_back(m.number);
    EXPECT_EQ(numbers, (I{5, 6, 7})) << "the candidate follows the largest number; 0 is replaced like an absent one";

    spec.markers = {};
    // Seven rulers must fit into five: A to D stay, and E takes in F and G. Marker "r" has the
    // kind "marker" but an end, and is still treated as a range.
    spec.markerLanes = {{.name = "A", .markers = {marker(1)}},
                        {.name = "B", .markers = {PTXMarkerSpec{.name = "r", .tickPosition = 4, .kind = "marker", .end = 10},
                                                  PTXMarkerSpec{.name = "t", .tickPosition = 4, .endTickPosition = 9}}},
                        {.name = "C"}, {.name = "D"}, {.name = "E"}, {.name = "F"}, {.name = "G", .markers = {marker(9)}}};
    plan = planOf(spec);
    ASSERT_EQ(plan.markerLanes.size(), 5u);
    EXPECT_EQ(plan.markerLanes[4].name, "E + 2 more");
    // This marker comes from G, so folding rulers together loses no markers.
    EXPECT_EQ(plan.markerLanes[4].markers.size(), 1u);
    ASSERT_EQ(plan.markerLanes[0].markers.size(), 3u) << "ranges move to the first ruler";
    const auto& ranged = plan.markerLanes[0].markers[1];
    EXPECT_EQ(ranged.end, 10);
    // An end of 10 outranks the tick position of 4, which is dropped.
    EXPECT_EQ(ranged.tickPosition, std::nullopt);
    const auto& tickEnded = plan.markerLanes[0].markers[2];
    EXPECT_EQ(tickEnded.end, std::nullopt);
    EXPECT_EQ(tickEnded.tickPosition, 4) << "a range ended in ticks keeps its range";
    EXPECT_EQ(tickEnded.endTick, 9);
    EXPECT_EQ(ranged.endTick, std::nullopt);

    spec.markerLanes = {{.name = "A", .markers = {PTXMarkerSpec{.name = "Chorus", .kind = "range"}}}};
    try {
        planOf(spec);
        FAIL() << "no error";
    } catch (const BuildFailure& e) {
        // A failure with another code is thrown on, so that it cannot pass for the expected one.
        if (e.code != BuildFailure::Code::layout) throw;
        EXPECT_STREQ(e.what(), "Range marker 'Chorus' has no valid end coordinate.");
    }
}

TEST(PTXLayoutPlanBuild, MIDILanes) {
    auto first = track("Keys", "MIDI");
    first.midiPlaylists = {{"k1"}};
    auto second = track("Pads", "Instrument");
    second.midiPlaylists = {{"p1"}, {"p2"}};
    PTXSessionSpec spec;
    spec.tracks = {first, track("a", "audio"), second};
    auto plan = planOf(spec);
    EXPECT_EQ(plan.midiTrackIndices, (I{0, 2}));
    I ordinals, counters;
    for (const auto& l : plan.laneRows) {
        ordinals.push_back(l.ordinal);
        if (l.laneIndex) counters.push_back(std::to_integer<std::int64_t>(l.objectID[4]));
    }
    // The two MIDI tracks' own rows come first as 0 and 1, then the further lanes: k1 is 2, p1 and
    // p2 are 3 and 4.
    EXPECT_EQ(ordinals, (I{0, 1, 2, 3, 4}));
    EXPECT_EQ(counters, (I{3, 4, 5}));
    // The key is the track's index in the spec, 2, not its place among the MIDI tracks.
    EXPECT_EQ(plan.laneOrdinalsByTrack.at(2), (I{1, 3, 4}));

    PTXSessionSpec single;
    single.tracks = {track("Solo", "MIDI")};
    single.tracks[0].activePlaylistIndex = 7;  // not checked without further lanes
    const auto one = planOf(single);
    ASSERT_EQ(one.laneRows.size(), 1u);
    EXPECT_EQ(one.laneRows[0].laneIndex, std::nullopt);
    EXPECT_EQ(one.laneRows[0].nextOrdinal, std::nullopt);
    EXPECT_EQ(one.laneRows[0].laneOrdinal, std::nullopt);

    // Three MIDI tracks, the first with two lanes selecting index 1: [3, 0, 4].
    auto selected = track("Keys", "MIDI");
    selected.midiPlaylists = {{"x"}, {"y"}};
    selected.activePlaylistIndex = 1;
    PTXSessionSpec three;
    three.tracks = {selected, track("b", "MIDI"), track("c", "MIDI")};
    EXPECT_EQ(planOf(three).laneOrdinalsByTrack.at(0), (I{3, 0, 4}));
    // The track's own row, ordinal 0, sits in the slot of the active index, and lanes 3 and 4 fill
    // the remaining slots in order.
    three.tracks[0].activePlaylistIndex = 2;
    EXPECT_EQ(planOf(three).laneOrdinalsByTrack.at(0), (I{3, 4, 0}));
    // Two lanes and the track's own row make slots 0 to 2, so 3 is the first index past the end.
    for (std::int64_t bad : {3, -1}) {
        three.tracks[0].activePlaylistIndex = bad;
        EXPECT_THAT([&] { planOf(three); },
                    testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::layout)))
            << bad;
    }
}

TEST(PTXLayoutPlanBuild, TrackObjectIDs) {
    const auto bytes = [](std::initializer_list<int> v) {
        Bytes out;
        for (int x : v) out.push_back(static_cast<std::byte>(x));
        return out;
    };
    EXPECT_EQ(PTXLayoutPlans::trackObjectID(-1, false), bytes({0x92, 0x5A, 0xA9, 0xE5, 0xB7, 0xC3, 0x9D, 0x1C}));
    EXPECT_EQ(PTXLayoutPlans::trackObjectID(-1, true), bytes({0x92, 0x5A, 0xA9, 0xE5, 0xB8, 0xC3, 0x9D, 0x1C}));
    // Only the first byte follows the index here: F8 for 3, FA for 5. Index -1 gives another
    // pattern, in which the flag raises the fifth byte by one.
    EXPECT_EQ(PTXLayoutPlans::trackObjectID(3, false), bytes({0xF8, 0xFF, 0xB4, 0xE5, 0x90, 0xB9, 0x51, 0x8F}));
    EXPECT_EQ(PTXLayoutPlans::trackObjectID(5, false), bytes({0xFA, 0xFF, 0xB4, 0xE5, 0x90, 0xB9, 0x51, 0x8F}));
}

TEST(PTXLayoutPlanBuild, TrackValues) {
    auto a = track("Vox", "audio");
    // The points are out of order on purpose: the earliest position is 0, and of its two points
    // the first listed wins, giving -60 rather than the lower -90.
    a.volumeAutomation = std::vector<PTXAutomationPoint>{{480, -30, 0}, {0, -60, 0}, {0, -90, 0}};
    a.muteAutomation = std::vector<PTXAutomationPoint>{{0, 1, 0}};
    a.panStaticL = -20.5;
    a.output = "Bus 5.1";
    a.surroundPan = PTXSurroundPanSpec{.frontPan = std::vector<PTXAutomationPoint>{{0, 5, 0}},
                                       .lfe = std::vector<PTXAutomationPoint>{{0, -100, 0}},
                                       .frontPanR = std::vector<PTXAutomationPoint>{{0, 6, 0}}};
    // The sends are listed out of order, yet A's "y" must come first, and only two of the three
    // reach the row.
    a.sends = {{"B", PTXSendSpec{.bus = "x"}}, {"A", PTXSendSpec{.bus = "y"}}, {"K", PTXSendSpec{.bus = "z"}}};
    a.color = std::pair<std::uint8_t, std::uint8_t>{0x30, 0x01};
    PTXSessionSpec spec;
    spec.buses = {{.name = "Bus 5.1", .format = "5.1"}};
    spec.tracks = {a};
    const auto plan = planOf(spec);
    const auto& row = plan.trackRows[0];
    EXPECT_EQ(row.initialVolume, -60);
    EXPECT_TRUE(row.initiallyMuted);
    EXPECT_EQ(row.staticPan, -21) << "halves away from zero";
    // The first colour byte is the low one: 0x30 + 0x01 * 256 = 0x0130.
    EXPECT_EQ(row.color, 0x0130);
    ASSERT_EQ(row.sends.size(), 2u);
    EXPECT_EQ(row.sends[0].destination, "y");
    EXPECT_TRUE(row.hasSurroundPan && row.hasLFEAutomation);
    std::vector<std::string> names;
    for (const auto& [name, points] : row.surroundPanLanes) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"front_pan", "lfe"})) << "a mono source has no right lanes";
}

}  // namespace
