#include "VantrelReadAdaptersCommon/LegacyReadTrackAssembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

using LegacyReadTrackAssembler::Input;
using LegacyReadTrackAssembler::assemble;

// The items from `from` on in groups by the key `keyOf(item, index)` gives, the groups
// in the order their keys first appear and each item in its group in turn.
template <class Item, class KeyOf>
std::vector<std::vector<Item>> inGroups(const std::vector<Item>& items, std::size_t from, KeyOf keyOf) {
    std::vector<std::vector<Item>> groups;
    std::map<decltype(keyOf(items[0], std::size_t{0})), std::size_t> slotOf;
    for (std::size_t i = from; i < items.size(); ++i) {
        const auto [slot, added] = slotOf.try_emplace(keyOf(items[i], i), groups.size());
        if (added) groups.emplace_back();
        groups[slot->second].push_back(items[i]);
    }
    return groups;
}

QRBReadClip clip(std::string track, std::int64_t start, std::int64_t duration) {
    return QRBReadClip{.track = std::move(track), .region = "r", .start = start, .duration = duration};
}

QRBReadFade fade(std::string track, std::string direction, std::int64_t start, std::int64_t duration) {
    return QRBReadFade{.track = std::move(track), .start = start, .duration = duration, .direction = std::move(direction)};
}

TEST(LegacyReadTrackAssembler, ListedTracksComeFirstThenTracksOnlyClipsName) {
    Input input;
    input.orderedTracks = {{"Drums", {.type = "Audio", .format = "5.1", .isTickBased = true}}, {"Bus", {.type = "Aux"}}};
    input.readClips = {clip("Loose", 0, 10), clip("Drums", 0, 10), clip("Loose", 20, 10)};
    const auto tracks = assemble(input);
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0].name, "Drums");
    EXPECT_EQ(tracks[0].format, "5.1");
    EXPECT_TRUE(tracks[0].isTickBased);
    EXPECT_TRUE(tracks[0].fromOrderedTracks);
    EXPECT_EQ(tracks[0].typeRaw, "Audio");
    EXPECT_EQ(tracks[1].kind, QRBTrackKind::aux);
    EXPECT_EQ(tracks[1].format, "stereo") << "a listed track without a format";
    EXPECT_TRUE(tracks[1].clips.empty());
    EXPECT_EQ(tracks[2].name, "Loose");
    EXPECT_EQ(tracks[2].kind, QRBTrackKind::audio);
    EXPECT_EQ(tracks[2].format, "stereo");
    EXPECT_FALSE(tracks[2].fromOrderedTracks);
    EXPECT_FALSE(tracks[2].typeRaw);
    ASSERT_EQ(tracks[2].clips.size(), 2u);
    EXPECT_EQ(tracks[2].clips[0].end, 10);
}

TEST(LegacyReadTrackAssembler, ClipFieldsFollowTheReadRecord) {
    Input input;
    QRBReadClip read{.track = "A", .region = "Take", .start = 1000, .duration = 480, .sourceFileChannel = 1,
                     .clipColorR = 1, .clipColorG = 2};
    read.clipGainBreakpoints = std::vector<ClipGainBreakpoint>{{.positionSamples = 5, .db = -3}};
    input.readClips = {read, QRBReadClip{.track = "A", .start = 7}};
    const auto tracks = assemble(input);
    ASSERT_EQ(tracks[0].clips.size(), 2u);
    const auto& first = tracks[0].clips[0];
    EXPECT_EQ(first.end, 1480);
    EXPECT_EQ(first.chanSourceStart, 0);
    EXPECT_FALSE(first.color) << "blue is missing";
    ASSERT_TRUE(first.gainBreakpoints);
    EXPECT_EQ(first.gainBreakpoints->front(), (QRBBreakpoint{.position = 5, .value = -3, .extra = 0}));
    EXPECT_EQ(tracks[0].clips[1].end, 7) << "neither end nor duration: the clip ends at its start";
}

TEST(LegacyReadTrackAssembler, FadesAttachByDirectionPositionAndPlaylist) {
    Input input;
    QRBReadClip onAlt = clip("A", 1000, 1000);
    onAlt.playlistName = "A.1";
    input.readClips = {clip("A", 1000, 1000), onAlt};
    QRBReadFade altOnly = fade("A", "fade_in", 1000, 50);
    altOnly.playlist = "A.1";
    input.readFades = {
        fade("A", "fade_in", 1000, 100),    // 0: both clips
        fade("A", "fade_in", 1000, 200),    // 1: repeat, dropped
        fade("A", "fade_out", 2000, 300),   // 2: anchored at the clip end
        fade("A", "fade_out", 1700, 300),   // 3: anchored where it begins: not this clip's
        altOnly,                            // 4: only the clip on A.1 (after fade 0 there)
        fade("A", "crossfade", 1990, 8),    // 5: ends 2 samples before the clip end
        fade("A", "crossfade", 500, 480),   // 6: starts before the clip end and ends within 2,000 of it
        fade("A", "crossfade", 900, 200),   // 7: covers the start
        fade("A", "crossfade", 900, 200),   // 8: same key, dropped
        fade("B", "fade_in", 1000, 10),     // other track
        fade("A", "bounce", 1000, 10),      // unknown direction
    };
    const auto tracks = assemble(input);
    ASSERT_GE(tracks.size(), 1u);
    std::vector<std::int64_t> main;
    for (const auto& f : tracks[0].clips[0].fades) main.push_back(f.sourceIndex);
    EXPECT_EQ(main, (std::vector<std::int64_t>{0, 2, 5, 6, 7}));
    std::vector<std::int64_t> alt;
    for (const auto& f : tracks[0].clips[1].fades) alt.push_back(f.sourceIndex);
    EXPECT_EQ(alt, (std::vector<std::int64_t>{0, 2, 5, 6, 7})) << "the playlist fade comes after fade 0 and is a repeat";
    const QRBFade& fadeOut = tracks[0].clips[0].fades[1];
    EXPECT_EQ(fadeOut.start, 2000);
    EXPECT_EQ(fadeOut.duration, 300);
}

// Two clips starting on one sample (a one-sample clip at the head of a longer one): where
// the fades name their clip, each clip keeps only its own fade; otherwise a fade belongs
// to every clip at its place. A fade without a name, and a crossfade, go by place.
TEST(LegacyReadTrackAssembler, FadesThatNameTheirClipStayWithIt) {
    QRBReadClip longer = clip("A", 1000, 5000);
    longer.region = "Long";
    QRBReadClip tiny = clip("A", 1000, 1);
    tiny.region = "Tiny";
    QRBReadFade own = fade("A", "fade_in", 1000, 441);
    own.region = "Long";
    QRBReadFade ownOut = fade("A", "fade_out", 6000, 441);
    ownOut.region = "Long";
    QRBReadFade crossing = fade("A", "crossfade", 990, 20);
    crossing.region = "Long";
    struct Case {
        bool fadesNameTheirClip;
        std::vector<std::int64_t> longer;
        std::vector<std::int64_t> tiny;
    };
    for (const auto& test : {Case{true, {0, 1, 2}, {2, 3}}, Case{false, {0, 1, 2}, {0, 2}}}) {
        SCOPED_TRACE(test.fadesNameTheirClip);
        Input input;
        input.readClips = {longer, tiny};
        input.readFades = {own, ownOut, crossing, fade("A", "fade_in", 1000, 5)};
        input.fadesNameTheirClip = test.fadesNameTheirClip;
        const auto tracks = assemble(input);
        ASSERT_EQ(tracks.size(), 1u);
        ASSERT_EQ(tracks[0].clips.size(), 2u);
        const auto indexes = [](const QRBNestedClip& c) {
            std::vector<std::int64_t> out;
            for (const auto& f : c.fades) out.push_back(f.sourceIndex);
            return out;
        };
        EXPECT_EQ(indexes(tracks[0].clips[0]), test.longer);
        EXPECT_EQ(indexes(tracks[0].clips[1]), test.tiny);
    }
}

// A clip takes its fades from those that start near its edges; a seeded run of
// many clips and fades on one track (fades at the edges and off them, long and
// backward crossfades, with and without an end) gives every clip what a look at
// all the track's fades gives.
TEST(LegacyReadTrackAssembler, EveryClipTakesTheFadesALookAtAllFadesGives) {
    std::mt19937 random(46);
    const auto draw = [&](std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    };
    Input input;
    std::vector<std::int64_t> edges;
    for (int i = 0; i < 400; ++i) {
        const std::int64_t start = draw(0, 2'000'000);
        const std::int64_t length = draw(0, 20'000);
        input.readClips.push_back(clip("A", start, length));
        edges.push_back(start);
        edges.push_back(start + length);
    }
    const char* directions[] = {"fade_in", "fade_out", "crossfade", "crossfade"};
    for (int i = 0; i < 1200; ++i) {
        const std::int64_t at = edges[static_cast<std::size_t>(draw(0, static_cast<std::int64_t>(edges.size()) - 1))];
        const int kind = static_cast<int>(draw(0, 3));
        // On an edge, near one, or a long way before it.
        const std::int64_t start = kind < 2 ? at : at - draw(-3'000, i % 50 == 0 ? 400'000 : 3'000);
        QRBReadFade read = fade("A", directions[kind], start, draw(-500, i % 50 == 0 ? 500'000 : 6'000));
        if (i % 7 == 0) read.end = start + draw(-100, 8'000);
        if (i % 9 == 0) read.duration.reset();
        if (i % 5 == 0) read.region = "other";
        if (i % 5 == 1) read.region = "r";
        input.readFades.push_back(read);
    }
    std::vector<std::pair<std::int64_t, const QRBReadFade*>> all;
    for (std::size_t i = 0; i < input.readFades.size(); ++i) all.emplace_back(static_cast<std::int64_t>(i), &input.readFades[i]);
    for (const bool fadesNameTheirClip : {false, true}) {
        SCOPED_TRACE(fadesNameTheirClip);
        input.fadesNameTheirClip = fadesNameTheirClip;
        const auto tracks = assemble(input);
        ASSERT_EQ(tracks.size(), 1u);
        ASSERT_EQ(tracks[0].clips.size(), input.readClips.size());
        std::size_t withFades = 0;
        for (const auto& assembled : tracks[0].clips) {
            EXPECT_EQ(assembled.fades, LegacyReadTrackAssembler::attachFades(assembled, all, fadesNameTheirClip))
                << "clip at " << assembled.start;
            withFades += assembled.fades.empty() ? 0 : 1;
        }
        EXPECT_GT(withFades, input.readClips.size() / 2);
    }
}

TEST(LegacyReadTrackAssembler, CrossfadeToleranceIsTwoThousandSamples) {
    struct Case { std::int64_t fadeEnd; bool attached; };
    const Case cases[] = {{8001, true}, {8000, true}, {7999, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fadeEnd);
        Input input;
        input.readClips = {clip("A", 5000, 5000)};  // ends at 10000
        QRBReadFade crossfade = fade("A", "crossfade", 7500, 0);  // too late to cover the start
        crossfade.end = c.fadeEnd;
        input.readFades = {crossfade};
        EXPECT_EQ(assemble(input)[0].clips[0].fades.size(), c.attached ? 1u : 0u);
    }
}

TEST(LegacyReadTrackAssembler, FadeShapeIsClampedAndDurationDerived) {
    Input input;
    input.readClips = {clip("A", 0, 100)};
    QRBReadFade steep = fade("A", "fade_in", 0, 0);
    steep.duration.reset();
    steep.end = 40;
    steep.shape = 5.0;
    QRBReadFade other = fade("A", "fade_out", 100, 20);
    other.shape = -4.5;
    input.readFades = {steep, other};
    const auto fades = assemble(input)[0].clips[0].fades;
    ASSERT_EQ(fades.size(), 2u);
    EXPECT_EQ(fades[0].shape, 3.0);
    EXPECT_EQ(fades[0].duration, 40);
    EXPECT_EQ(fades[1].shape, -3.0);
}

TEST(LegacyReadTrackAssembler, AutomationTablesBecomeLanes) {
    Input input;
    input.orderedTracks = {{"A", {}}, {"B", {}}};
    using Point = QRBReadAutomationPoint;
    input.volumeByTrack = std::map<std::string, std::vector<Point>>{
        {"A", {Point{.pos = 0, .human = Point::AutoValue{std::string("-inf")}},
               Point{.pos = 10, .human = Point::AutoValue{std::string("abc")}},
               Point{.pos = 20, .human = Point::AutoValue{-6.5}}, Point{.pos = 30}}},
        {"B", {}}};
    input.panRightByTrack = std::map<std::string, std::vector<QRBReadPanPoint>>{{"A", {{0, -20}}}};
    input.panByTrack = std::map<std::string, std::vector<QRBReadPanPoint>>{};
    input.muteByTrack = std::map<std::string, std::vector<QRBReadMutePoint>>{{"B", {{0, true}}}};
    input.playlistOrderByTrack = std::map<std::string, std::vector<std::string>>{{"A", {"A", "A.1"}}};
    const auto tracks = assemble(input);
    ASSERT_TRUE(tracks[0].volume);
    ASSERT_EQ(tracks[0].volume->size(), 4u);
    EXPECT_TRUE(std::isinf((*tracks[0].volume)[0].value));
    EXPECT_EQ((*tracks[0].volume)[1].value, 0);
    EXPECT_EQ((*tracks[0].volume)[2].value, -6.5);
    EXPECT_EQ((*tracks[0].volume)[3].value, 0);
    EXPECT_FALSE(tracks[1].volume) << "an empty list is no lane";
    EXPECT_FALSE(tracks[0].pan);
    ASSERT_TRUE(tracks[0].panR);
    EXPECT_EQ(tracks[0].panR->front().value, -20);
    ASSERT_TRUE(tracks[1].mute);
    EXPECT_TRUE(tracks[1].mute->front().on);
    EXPECT_EQ(tracks[0].playlistOrder, (std::vector<std::string>{"A", "A.1"}));
    EXPECT_FALSE(tracks[1].playlistOrder);
}

// Volume lanes given as levels are the lanes the same points give as read points, for
// a track with either table, both (the read points' lane wins) or an empty entry (no lane),
// whether the assembly takes its input or reads it.
TEST(LegacyReadTrackAssembler, VolumeLevelsGiveTheLanesOfTheSamePoints) {
    using Point = QRBReadAutomationPoint;
    using LegacyReadTrackAssembler::LevelPoint;
    struct Case {
        const char* name;
        std::optional<std::vector<Point>> read;
        std::optional<std::vector<LevelPoint>> levels;
        std::optional<std::vector<QRBBreakpoint>> want;
    };
    const std::vector<Point> points{Point{.pos = 0, .human = Point::AutoValue{-6.5}}, Point{.pos = 480, .human = Point::AutoValue{0.0}},
                                    Point{.pos = 960, .human = Point::AutoValue{-144.0}}};
    const std::vector<LevelPoint> levels{{0, -6.5}, {480, 0.0}, {960, -144.0}};
    const std::vector<QRBBreakpoint> lane{{0, -6.5, 0}, {480, 0.0, 0}, {960, -144.0, 0}};
    const Case kCases[] = {
        {"read points", points, std::nullopt, lane},
        {"levels", std::nullopt, levels, lane},
        {"both: the read points'", std::vector<Point>{Point{.pos = 5, .human = Point::AutoValue{-1.0}}}, levels,
         std::vector<QRBBreakpoint>{{5, -1.0, 0}}},
        {"no read points: the levels'", std::vector<Point>{}, levels, lane},
        {"empty levels", std::nullopt, std::vector<LevelPoint>{}, std::nullopt},
        {"neither", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Input input;
        input.orderedTracks = {{"A", {}}, {"B", {}}};
        if (c.read) input.volumeByTrack = std::map<std::string, std::vector<Point>>{{"A", *c.read}};
        if (c.levels) input.volumeLevelsByTrack = std::map<std::string, std::vector<LevelPoint>>{{"A", *c.levels}};
        const auto read = assemble(input);
        ASSERT_EQ(read.size(), 2u);
        EXPECT_EQ(read[0].volume, c.want);
        EXPECT_FALSE(read[1].volume);
        Input taken = input;
        EXPECT_EQ(assemble(std::move(taken)), read);
        EXPECT_FALSE(taken.volumeLevelsByTrack && taken.volumeLevelsByTrack->contains("A"));
    }
}

// An assembly that takes its input gives the tracks the same lanes and playlist orders as
// one that only reads it, and leaves in its tables only the entries of tracks it did not
// build: those of the listed tracks and of the tracks only clips name go as each is built.
TEST(LegacyReadTrackAssembler, TakenAutomationTablesGiveTheSameLanesAndGoWithTheirTracks) {
    using Point = QRBReadAutomationPoint;
    const auto volume = [](std::int64_t pos) { return std::vector<Point>{Point{.pos = pos, .human = Point::AutoValue{-3.0}}}; };
    Input input;
    input.orderedTracks = {{"Listed", {}}, {"Quiet", {}}};
    input.readClips = {clip("Clips only", 0, 10), clip("Listed", 0, 10)};
    input.volumeByTrack = std::map<std::string, std::vector<Point>>{
        {"Listed", volume(5)}, {"Clips only", volume(6)}, {"Quiet", {}}, {"Nowhere", volume(7)}};
    input.panByTrack = std::map<std::string, std::vector<QRBReadPanPoint>>{{"Listed", {{0, 10}}}, {"Nowhere", {{0, 11}}}};
    input.panRightByTrack = std::map<std::string, std::vector<QRBReadPanPoint>>{{"Clips only", {{0, -10}}}};
    input.muteByTrack = std::map<std::string, std::vector<QRBReadMutePoint>>{{"Quiet", {{0, true}}}, {"Nowhere", {{0, true}}}};
    input.playlistOrderByTrack = std::map<std::string, std::vector<std::string>>{{"Listed", {"Listed", "Listed.1"}}};
    const auto read = assemble(input);
    ASSERT_EQ(read.size(), 3u);
    ASSERT_TRUE(read[0].volume && read[0].pan && read[2].volume && read[2].panR && read[1].mute && read[0].playlistOrder);

    Input taken = input;
    EXPECT_EQ(assemble(std::move(taken)), read);
    const auto namesOf = [](const auto& table) {
        std::vector<std::string> names;
        if (table)
            for (const auto& [name, entry] : *table) names.push_back(name);
        return names;
    };
    const std::vector<std::string> nowhere{"Nowhere"};
    EXPECT_EQ(namesOf(taken.volumeByTrack), nowhere);
    EXPECT_EQ(namesOf(taken.panByTrack), nowhere);
    EXPECT_EQ(namesOf(taken.panRightByTrack), std::vector<std::string>{});
    EXPECT_EQ(namesOf(taken.muteByTrack), nowhere);
    EXPECT_EQ(namesOf(taken.playlistOrderByTrack), std::vector<std::string>{});
}

}  // namespace

// Clips handed over in groups give the tracks the same clips, in the same order, as
// the one flat list they come from, whether the assembly takes the groups (letting
// each go once its track is built, the clips' texts moved) or only reads them; a group
// that holds clips of two tracks is kept until both are built.
TEST(LegacyReadTrackAssembler, GroupedClipsGiveTheTracksOfTheFlatList) {
    std::mt19937_64 random(20261229);
    const auto draw = [&](std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    };
    const char* names[] = {"A", "B", "C", "Listed", "Loose"};
    Input flat;
    flat.orderedTracks = {{"Listed", {.type = "Audio"}}, {"Empty", {.type = "Aux"}}};
    for (int i = 0; i < 300; ++i) {
        QRBReadClip read = clip(names[draw(0, 4)], draw(0, 1'000'000), draw(0, 20'000));
        read.region = "r" + std::to_string(i);
        if (i % 4 == 0) read.playlistName = "alt";
        // Texts past the short-string room, so that a clip made twice of one record
        // taken would show with an empty name or path.
        if (i % 3 == 0) read.region = "a region named at length, number " + std::to_string(i);
        if (i % 2 == 0) read.sourceFile = "Audio Files/a source file named at length " + std::to_string(i) + ".wav";
        if (i % 5 == 0) read.sourcePoolID = "a pool identity long enough to live apart " + std::to_string(i);
        if (i % 7 == 0)
            read.alternatives = QRBClipAlternatives{
                .takes = {QRBTake{.id = "a take identity long enough to live apart " + std::to_string(i)}}};
        flat.readClips.push_back(std::move(read));
    }
    for (int i = 0; i < 200; ++i) {
        const QRBReadClip& at = flat.readClips[static_cast<std::size_t>(draw(0, 299))];
        flat.readFades.push_back(fade(at.track, i % 2 ? "fade_in" : "crossfade", at.start - draw(0, 1'000), draw(1, 4'000)));
    }
    const auto expected = assemble(flat);
    Input flatTaken = flat;
    EXPECT_EQ(assemble(std::move(flatTaken)), expected) << "the flat list taken";

    // How the flat list is cut into groups: by track (as a reader files them), by track
    // with each track's clips split in two (its earlier clips, then its later ones), and
    // in runs that mix tracks.
    struct Layout { const char* name; std::function<std::size_t(const QRBReadClip&, std::size_t)> groupOf; };
    const Layout layouts[] = {
        {"one group per track", [&](const QRBReadClip& read, std::size_t) { return static_cast<std::size_t>(read.track[0]); }},
        {"a track over two groups",
         [&](const QRBReadClip& read, std::size_t index) {
             return static_cast<std::size_t>(read.track[0]) * 2 + (index < 150 ? 0 : 1);
         }},
        {"runs of mixed tracks", [&](const QRBReadClip&, std::size_t index) { return index / 37; }},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        Input grouped = flat;
        grouped.readClips.clear();
        grouped.clipGroups = inGroups(flat.readClips, 0, layout.groupOf);
        ASSERT_GT(grouped.clipGroups.size(), 1u);
        EXPECT_EQ(assemble(grouped), expected) << "groups read";
        Input taken = grouped;
        EXPECT_EQ(assemble(std::move(taken)), expected) << "groups taken";
        for (const auto& group : taken.clipGroups) EXPECT_EQ(group.capacity(), 0u) << "a group kept after its tracks";
    }

    // Fades handed over in groups of the list's runs (as a reader files them, track after
    // track), with the clips grouped by track or left flat, and a flat list of the first
    // fades with the rest in groups: each fade keeps its place in the fade list (its
    // index), and a group goes once the tracks whose fades it holds are built, a group of
    // several tracks' fades only after all of them.
    std::vector<std::size_t> trackRun(flat.readFades.size(), 0);  // a new run wherever the track changes
    for (std::size_t i = 1; i < flat.readFades.size(); ++i)
        trackRun[i] = trackRun[i - 1] + (flat.readFades[i].track != flat.readFades[i - 1].track ? 1 : 0);
    struct FadeLayout { const char* name; std::size_t flatCount; std::function<std::size_t(std::size_t)> groupOf; };
    const FadeLayout fadeLayouts[] = {
        {"a fade group per run of one track", 0, [&](std::size_t index) { return trackRun[index]; }},
        {"fade runs of mixed tracks", 0, [](std::size_t index) { return index / 37; }},
        {"the first fades flat, the rest in runs", 60, [](std::size_t index) { return index / 50; }},
    };
    for (const bool clipsGrouped : {false, true})
        for (const auto& layout : fadeLayouts) {
            SCOPED_TRACE(std::string(layout.name) + (clipsGrouped ? ", clips by track" : ", clips flat"));
            Input grouped = flat;
            if (clipsGrouped) {
                grouped.clipGroups = inGroups(flat.readClips, 0, [](const auto& read, std::size_t) { return read.track[0]; });
                grouped.readClips.clear();
            }
            grouped.readFades.resize(layout.flatCount);
            grouped.fadeGroups =
                inGroups(flat.readFades, layout.flatCount, [&](const auto&, std::size_t index) { return layout.groupOf(index); });
            ASSERT_GT(grouped.fadeGroups.size(), 1u);
            EXPECT_EQ(assemble(grouped), expected) << "fade groups read";
            Input taken = grouped;
            EXPECT_EQ(assemble(std::move(taken)), expected) << "fade groups taken";
            for (const auto& group : taken.fadeGroups) EXPECT_EQ(group.capacity(), 0u) << "a fade group kept after its tracks";
        }
}

TEST(LegacyReadTrackAssembler, AFlatListAndGroupsTogetherGiveTheListsClipsFirst) {
    Input input;
    input.readClips = {clip("A", 30, 5)};
    input.clipGroups = {{clip("B", 10, 5), clip("A", 20, 5)}, {clip("A", 0, 5)}};
    const auto tracks = assemble(std::move(input));
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].name, "A");
    EXPECT_EQ(tracks[1].name, "B");
    ASSERT_EQ(tracks[0].clips.size(), 3u);
    EXPECT_EQ(tracks[0].clips[0].start, 30);
    EXPECT_EQ(tracks[0].clips[1].start, 20);
    EXPECT_EQ(tracks[0].clips[2].start, 0);
}

// The assembly looks up a run of one track's clips and fades by the run's first name only:
// with runs of every length, tracks left and come back to, in the flat list and in groups,
// every track comes where its first clip names it and holds the clips and fades naming
// it, in their order, as a plain walk of every record finds them.
TEST(LegacyReadTrackAssembler, RunsOfOneTracksRecordsGiveWhatAPlainWalkFinds) {
    std::mt19937_64 random(20261230);
    const auto draw = [&](std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    };
    const char* names[] = {"Track 1", "Track 10", "Track 11", "Track 2", "T"};
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Input input;
        std::vector<std::string> order;                        // tracks by their first clip
        std::map<std::string, std::vector<std::string>> regions;  // each track's clips in order
        std::map<std::string, std::size_t> fadeCount;
        const auto add = [&](std::vector<QRBReadClip>& list, int count) {
            for (int i = 0; i < count;) {
                const std::string track = names[draw(0, 4)];
                for (auto run = draw(1, 6); run > 0 && i < count; --run, ++i) {
                    QRBReadClip read = clip(track, 1'000'000 * i, 10);
                    read.region = "r" + std::to_string(round) + "-" + std::to_string(list.size()) + "-" +
                                  std::to_string(input.clipGroups.size());
                    if (!regions.contains(track)) order.push_back(track);
                    regions[track].push_back(*read.region);
                    list.push_back(std::move(read));
                }
            }
        };
        add(input.readClips, static_cast<int>(draw(0, 30)));
        for (auto groups = draw(0, 3); groups > 0; --groups) add(input.clipGroups.emplace_back(), static_cast<int>(draw(1, 20)));
        for (auto fades = draw(0, 20); fades > 0;) {
            const std::string track = names[draw(0, 4)];
            for (auto run = draw(1, 4); run > 0 && fades > 0; --run, --fades) {
                input.readFades.push_back(fade(track, "crossfade", 0, 3'000'000'000'000));
                ++fadeCount[track];
            }
        }
        const auto tracks = assemble(input);
        ASSERT_EQ(tracks.size(), order.size());
        for (std::size_t t = 0; t < tracks.size(); ++t) {
            EXPECT_EQ(tracks[t].name, order[t]);
            std::vector<std::string> got;
            for (const auto& built : tracks[t].clips) {
                got.push_back(built.name.value_or(""));
                EXPECT_EQ(built.fades.size(), std::min<std::size_t>(fadeCount[order[t]], 1u))
                    << "every fade of the track spans the clip, and one crossfade of a start and length is taken";
            }
            EXPECT_EQ(got, regions[order[t]]);
        }
    }
}

namespace {

// A drawn session of many tracks: clips in groups by track and some flat, fades in runs
// (some of several tracks), fades naming their clip, and automation and playlist tables
// with entries of tracks that are not built.
Input drawnSession(std::uint64_t seed) {
    std::mt19937_64 random(seed);
    const auto draw = [&](std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    };
    Input input;
    input.fadesNameTheirClip = seed % 2 == 0;
    for (int t = 0; t < 9; ++t) input.orderedTracks.push_back({"Listed " + std::to_string(t), {.type = "Audio"}});
    std::vector<QRBReadClip> clips;
    for (int i = 0; i < 900; ++i) {
        QRBReadClip read = clip(draw(0, 9) == 0 ? "Loose " + std::to_string(draw(0, 3)) : "Listed " + std::to_string(draw(0, 7)),
                                draw(0, 2'000'000), draw(1, 30'000));
        read.region = "a region named at length, number " + std::to_string(i);
        if (i % 5 == 0) read.playlistName = "alt";
        clips.push_back(std::move(read));
    }
    input.readClips.assign(clips.begin(), clips.begin() + 40);
    input.clipGroups = inGroups(clips, 40, [](const QRBReadClip& read, std::size_t) { return read.track; });
    std::vector<QRBReadFade> fades;
    for (int i = 0; i < 700; ++i) {
        const QRBReadClip& at = clips[static_cast<std::size_t>(draw(0, 899))];
        const char* directions[] = {"fade_in", "fade_out", "crossfade"};
        const std::string direction = directions[draw(0, 2)];
        QRBReadFade read = fade(at.track, direction, direction == "fade_out" ? at.start + at.duration.value_or(0) : at.start - draw(0, 1'000),
                                draw(1, 4'000));
        if (draw(0, 2) == 0) read.region = at.region;
        fades.push_back(std::move(read));
    }
    std::stable_sort(fades.begin() + 30, fades.end(), [](const auto& a, const auto& b) { return a.track < b.track; });
    input.readFades.assign(fades.begin(), fades.begin() + 30);
    input.fadeGroups = inGroups(fades, 30, [](const QRBReadFade&, std::size_t index) { return index / 45; });
    using LegacyReadTrackAssembler::LevelPoint;
    input.volumeLevelsByTrack.emplace();
    input.panByTrack.emplace();
    input.muteByTrack.emplace();
    input.playlistOrderByTrack.emplace();
    for (const char* name : {"Listed 1", "Listed 4", "Listed 8", "Loose 2", "Nowhere"}) {
        (*input.volumeLevelsByTrack)[name] = {LevelPoint{.position = draw(0, 100), .level = -6.0}};
        (*input.panByTrack)[name] = {{draw(0, 100), 10}};
        (*input.muteByTrack)[name] = {{draw(0, 100), true}};
        (*input.playlistOrderByTrack)[name] = {name, std::string(name) + ".1"};
    }
    return input;
}

template <class Table>
std::vector<std::string> namesIn(const std::optional<Table>& table) {
    std::vector<std::string> names;
    if (table)
        for (const auto& [name, entry] : *table) names.push_back(name);
    return names;
}

}  // namespace

// A session built on several threads gives the tracks one thread gives, in their order,
// whether the assembly reads its input or takes it; taken, it lets go of every group and
// leaves in its tables the entries of the tracks it did not build, as one thread does.
TEST(LegacyReadTrackAssembler, TracksBuiltOnThreadsAreThoseOfOneThread) {
    using LegacyReadTrackAssembler::Threads;
    for (const std::uint64_t seed : {20261231u, 20261232u, 20261233u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Input input = drawnSession(seed);
        const auto alone = assemble(input, Threads{.threads = 1});
        ASSERT_GT(alone.size(), 8u);
        Input aloneTaken = input;
        ASSERT_EQ(assemble(std::move(aloneTaken), Threads{.fromClips = 0, .threads = 1}), alone);
        struct Case { const char* name; Threads threads; };
        const Case cases[] = {
            {"two threads", {.fromClips = 0, .threads = 2}},
            {"four threads", {.fromClips = 0, .threads = 4}},
            {"more threads asked than are used", {.fromClips = 0, .threads = 64}},
            {"at the threshold", {.fromClips = 900, .threads = 4}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(assemble(input, c.threads), alone) << "read";
            Input taken = input;
            EXPECT_EQ(assemble(std::move(taken), c.threads), alone) << "taken";
            for (const auto& group : taken.clipGroups) EXPECT_EQ(group.capacity(), 0u) << "a clip group kept";
            for (const auto& group : taken.fadeGroups) EXPECT_EQ(group.capacity(), 0u) << "a fade group kept";
            EXPECT_EQ(namesIn(taken.volumeLevelsByTrack), namesIn(aloneTaken.volumeLevelsByTrack));
            EXPECT_EQ(namesIn(taken.panByTrack), namesIn(aloneTaken.panByTrack));
            EXPECT_EQ(namesIn(taken.muteByTrack), namesIn(aloneTaken.muteByTrack));
            EXPECT_EQ(namesIn(taken.playlistOrderByTrack), namesIn(aloneTaken.playlistOrderByTrack));
        }
    }
}

// A track that fails while others are built beside it: the assembly throws the failure of
// the first failing track in the tracks' order, as one thread meets it, whichever thread
// met its failure first, and a session below the threshold is built by the calling
// thread alone.
TEST(LegacyReadTrackAssembler, AFailureOnThreadsIsTheFirstTracksOne) {
    using LegacyReadTrackAssembler::Threads;
    const Input input = drawnSession(20261234);
    struct Case { const char* name; std::vector<std::size_t> failing; std::string expected; };
    const Case cases[] = {
        {"one track in the middle", {5}, "track 5"},
        {"a later track fails too", {3, 7}, "track 3"},
        {"the first and the last", {0, 12}, "track 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const unsigned count : {1u, 2u, 4u}) {
            SCOPED_TRACE(std::to_string(count) + " threads");
            const auto fail = [&](std::size_t k) {
                if (std::find(c.failing.begin(), c.failing.end(), k) != c.failing.end())
                    throw std::runtime_error("track " + std::to_string(k));
            };
            Input taken = input;
            try {
                assemble(std::move(taken), Threads{.fromClips = 0, .threads = count, .beforeTrack = fail});
                ADD_FAILURE() << "no failure";
            } catch (const std::runtime_error& error) {
                EXPECT_EQ(std::string(error.what()), c.expected);
            }
        }
    }
    // The earlier track fails only once the later one has: the failure met first is not the one thrown.
    for (const unsigned count : {2u, 4u}) {
        SCOPED_TRACE(std::to_string(count) + " threads, the later failure met first");
        std::mutex turn;
        std::condition_variable laterFailed;
        bool later = false;
        const auto fail = [&](std::size_t k) {
            if (k == 7) {
                {
                    std::lock_guard hold(turn);
                    later = true;
                }
                laterFailed.notify_all();
                throw std::runtime_error("track 7");
            }
            if (k == 3) {
                std::unique_lock hold(turn);
                // Bounded only so that a machine that gives no thread does not hang here.
                laterFailed.wait_for(hold, std::chrono::seconds(30), [&] { return later; });
                throw std::runtime_error("track 3");
            }
        };
        try {
            assemble(input, Threads{.fromClips = 0, .threads = count, .beforeTrack = fail});
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "track 3");
        }
    }
    std::set<std::thread::id> builders;
    std::mutex lock;
    const auto note = [&](std::size_t) {
        std::lock_guard hold(lock);
        builders.insert(std::this_thread::get_id());
    };
    assemble(input, Threads{.fromClips = 901, .threads = 4, .beforeTrack = note});
    EXPECT_EQ(builders, std::set<std::thread::id>{std::this_thread::get_id()}) << "a small session on threads";
}
