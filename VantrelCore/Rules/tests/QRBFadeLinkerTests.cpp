/*
 * Tests how separately read fades are joined to the clips of a track. Snapping moves clip edges to
 * the bounds of a crossfade, matching pairs a fade with the clips that start or end at its
 * position, and trimming shortens a clip that overlaps the next one. The snap function changes the
 * clips in place and returns the number of moved edges. The link function leaves its input alone
 * and returns new clips, fade lookups keyed by clip index, and counts of the moves and trims.
 */
#include "VantrelCore/Rules/QRBFadeLinker.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A null playlist leaves the clip's playlist name unset, which is a different input from an
// explicitly empty name. The playlist trimming test needs both.
QRBNestedClip clip(std::int64_t start, std::int64_t end, std::int64_t sourceIn = 0, const char* playlist = nullptr) {
    QRBNestedClip c{.start = start, .end = end, .sourceIn = sourceIn};
    if (playlist) c.playlistName = playlist;
    return c;
}

// The region serves as a label: tests read it back from a linked fade to see which of several
// fades was matched.
QRBReadFade fade(const char* direction, std::int64_t start, std::int64_t duration, const char* region = "") {
    return {.track = "Gtr", .region = region, .start = start, .duration = duration, .direction = direction};
}

// Holds the three values the snapping and trimming tests compare. The defaulted equality lets
// whole vectors of edges be compared in one check.
struct Edges {
    std::int64_t start;
    std::int64_t end;
    std::int64_t sourceIn;
    friend bool operator==(const Edges&, const Edges&) = default;
};

std::vector<Edges> edges(const std::vector<QRBNestedClip>& clips) {
    std::vector<Edges> out;
    for (const auto& c : clips) out.push_back({c.start, c.end, c.sourceIn});
    return out;
}

TEST(QRBFadeLinker, CrossfadeSnapsBothClipsAndPairsThem) {
    const std::vector<QRBNestedClip> clips{clip(0, 1'000), clip(1'000, 2'000, 300)};
    const std::vector<QRBReadFade> fades{fade("crossfade", 800, 400, "xf")};

    const auto linked = QRBFadeLinker::link(clips, fades, false);

    // The crossfade spans 800 to 1,200. The first clip's end moves from 1,000 to 1,200; the second
    // clip's start moves back by 200 to 800, and its source offset drops by the same 200, from 300
    // to 100, so the audio stays where it was. That makes two moved edges.
    EXPECT_EQ(edges(linked.clips), (std::vector<Edges>{{0, 1'200, 0}, {800, 2'000, 100}}));
    EXPECT_EQ(linked.crossfadeEdgeAdjustments, 2);
    ASSERT_TRUE(linked.fadeOutByClip.contains(0));
    ASSERT_TRUE(linked.fadeInByClip.contains(1));
    EXPECT_EQ(linked.fadeOutByClip.at(0)->region, "xf");
    EXPECT_EQ(linked.fadeInByClip.at(1)->region, "xf");
    EXPECT_FALSE(linked.fadeInByClip.contains(0));
    EXPECT_FALSE(linked.fadeOutByClip.contains(1));
}

TEST(QRBFadeLinker, SnappingEdgeCases) {
    struct Case {
        const char* name;
        QRBNestedClip input;
        QRBReadFade crossfade;
        Edges want;
        std::int64_t wantMoves;
    };
    // Both bounds of the crossfade belong to it, so an end at 800 or a start at 1,200 still snaps.
    // The count is of edges that really move: one already in place adds 0. In the zero case the
    // start goes back by 200 but only 50 samples of source lie before it, so the offset stops at
    // 0. A crossfade may give its end in place of a duration, and the direction is compared with
    // regard to case.
    const Case cases[] = {
        {"end already at the crossfade end", clip(0, 1'200), fade("crossfade", 800, 400), {0, 1'200, 0}, 0},
        {"start already at the crossfade start", clip(800, 2'000, 50), fade("crossfade", 800, 400), {800, 2'000, 50}, 0},
        {"end at the crossfade start is extended", clip(0, 800), fade("crossfade", 800, 400), {0, 1'200, 0}, 1},
        {"start at the crossfade end is pulled back", clip(1'200, 2'000, 900), fade("crossfade", 800, 400), {800, 2'000, 500}, 1},
        {"source offset stops at zero", clip(500, 900, 50), fade("crossfade", 300, 300), {300, 900, 0}, 1},
        {"clip outside the crossfade", clip(2'000, 3'000), fade("crossfade", 800, 400), {2'000, 3'000, 0}, 0},
        {"crossfade given by an end", clip(0, 1'000), {.start = 900, .end = 1'100, .direction = "crossfade"}, {0, 1'100, 0}, 1},
        {"other directions never snap", clip(0, 1'000), fade("Crossfade", 800, 400), {0, 1'000, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QRBNestedClip> clips{c.input};
        const std::vector<QRBReadFade> fades{c.crossfade};
        EXPECT_EQ(QRBFadeLinker::snapClipsToCrossfades(clips, fades), c.wantMoves);
        EXPECT_EQ(edges(clips), std::vector<Edges>{c.want});
    }
}

TEST(QRBFadeLinker, SyncOffsetsFollowTheSourceOffsetNotTheShift) {
    QRBNestedClip moved = clip(500, 900, 50);
    moved.syncOffsetSamples = 10;
    moved.exactSyncOffsetSamples = 10.5;
    moved.exactStartSamples = 500.25;
    moved.tickPosition = 777;
    std::vector<QRBNestedClip> clips{moved};
    const std::vector<QRBReadFade> fades{fade("crossfade", 300, 300)};

    QRBFadeLinker::snapClipsToCrossfades(clips, fades);

    // The start moves by 200 but the source offset only by 50, from 50 to 0. The sync offsets grow
    // by 50, not 200, so source offset plus sync offset stays 60 and the sync point keeps its
    // place in the source.
    EXPECT_EQ(clips[0].syncOffsetSamples, 60);
    EXPECT_EQ(clips[0].exactSyncOffsetSamples, 60.5);
    // The exact forms and the tick position are not rewritten.
    EXPECT_EQ(clips[0].exactStartSamples, 500.25);
    EXPECT_EQ(clips[0].tickPosition, 777);
}

TEST(QRBFadeLinker, LaterCrossfadesSeeEarlierMoves) {
    // The first crossfade extends the clip to 1,200, which then lies inside the second.
    std::vector<QRBNestedClip> clips{clip(0, 1'000)};
    const std::vector<QRBReadFade> fades{fade("crossfade", 900, 300), fade("crossfade", 1'100, 400)};
    // The clip's end goes from 1,000 to 1,200 and then to 1,500. The second crossfade starts at
    // 1,100, so it would not touch the original end; fades have to be applied in turn to the
    // already moved clips.
    EXPECT_EQ(QRBFadeLinker::snapClipsToCrossfades(clips, fades), 2);
    EXPECT_EQ(clips[0].end, 1'500);
}

TEST(QRBFadeLinker, ATrackOfThousandsOfCrossfadedClipsSnapsEveryJoin) {
    // 5,000 butted clips, a 200-sample crossfade over every join (listed last join first), and a fade-in on every
    // clip's start that must move nothing: each clip ends 100 after its join and starts 100 before it.
    constexpr std::int64_t kClips = 5'000;
    std::vector<QRBNestedClip> clips;
    std::vector<QRBReadFade> fades;
    for (std::int64_t i = 0; i < kClips; ++i) clips.push_back(clip(i * 1'000, (i + 1) * 1'000, 500));
    for (std::int64_t join = kClips - 1; join >= 1; --join) {
        fades.push_back(fade("crossfade", join * 1'000 - 100, 200));
        fades.push_back(fade("fade_in", join * 1'000, 50));
    }
    EXPECT_EQ(QRBFadeLinker::snapClipsToCrossfades(clips, fades), 2 * (kClips - 1));
    std::vector<Edges> want;
    for (std::int64_t i = 0; i < kClips; ++i) {
        // The outer edges have no join and stay put, so the first clip keeps its start and source
        // offset and the last keeps its end. Clip 1, for example, becomes 900 to 2,100 with offset
        // 400.
        want.push_back({i == 0 ? 0 : i * 1'000 - 100, i == kClips - 1 ? kClips * 1'000 : (i + 1) * 1'000 + 100,
                        i == 0 ? 500 : 400});
    }
    EXPECT_EQ(edges(clips), want);
}

TEST(QRBFadeLinker, MatchesFadesByExactPosition) {
    const std::vector<QRBNestedClip> clips{clip(0, 5'000), clip(6'000, 7'000), clip(6'000, 8'000), clip(9'000, 10'000)};
    // A fade-in is looked up by a clip's start and a fade-out by its end, with no tolerance: one
    // sample off is no match. When two fades share a position and direction, the later one in the
    // list wins.
    const std::vector<QRBReadFade> fades{
        fade("fade_out", 5'000, 480, "out"),   // anchored at the clip's end
        fade("fade_in", 6'000, 100, "first"),
        fade("fade_in", 6'000, 200, "second"),  // replaces the earlier one at 6,000
        fade("fade_out", 10'001, 100, "late"),  // no clip ends at 10,001
        fade("fade_in ", 9'000, 100, "typo"),   // not a known direction
    };

    const auto linked = QRBFadeLinker::link(clips, fades, false);

    EXPECT_EQ(linked.fadeOutByClip.size(), 1u);
    EXPECT_EQ(linked.fadeOutByClip.at(0)->region, "out");
    // One fade can open several clips that share the position.
    EXPECT_EQ(linked.fadeInByClip.at(1)->region, "second");
    EXPECT_EQ(linked.fadeInByClip.at(2)->region, "second");
    EXPECT_FALSE(linked.fadeInByClip.contains(3));
    EXPECT_EQ(linked.crossfadeEdgeAdjustments, 0);
}

TEST(QRBFadeLinker, OverlapTrimming) {
    struct Case {
        const char* name;
        std::vector<QRBNestedClip> clips;
        std::vector<QRBReadFade> fades;
        bool trim;
        std::vector<Edges> want;
        std::int64_t wantTrims;
    };
    // A trim moves the earlier clip's end to the next clip's start, so 1,000 becomes 600. A
    // fade-out whose position lies in the overlap, bounds included, keeps the overlap: 900 and
    // 1,000 do, 1,500 does not. Neighbours are found by start position, but results stay at their
    // input index. With three nested clips, each is cut at the next one's start, at 200 and then
    // at 400, giving two trims.
    const Case cases[] = {
        {"overlap without a fade is trimmed", {clip(0, 1'000), clip(600, 1'500)}, {}, true,
         {{0, 600, 0}, {600, 1'500, 0}}, 1},
        {"trimming not asked for", {clip(0, 1'000), clip(600, 1'500)}, {}, false,
         {{0, 1'000, 0}, {600, 1'500, 0}}, 0},
        {"fade-out inside the overlap keeps it", {clip(0, 1'000), clip(600, 1'500)}, {fade("fade_out", 900, 100)}, true,
         {{0, 1'000, 0}, {600, 1'500, 0}}, 0},
        {"fade-out at the overlap's edges keeps it", {clip(0, 1'000), clip(600, 1'500)}, {fade("fade_out", 1'000, 100)}, true,
         {{0, 1'000, 0}, {600, 1'500, 0}}, 0},
        {"fade-out outside the overlap does not", {clip(0, 1'000), clip(600, 1'500)}, {fade("fade_out", 1'500, 100)}, true,
         {{0, 600, 0}, {600, 1'500, 0}}, 1},
        {"touching clips do not overlap", {clip(0, 1'000), clip(1'000, 1'500)}, {}, true,
         {{0, 1'000, 0}, {1'000, 1'500, 0}}, 0},
        {"order is by start, not by index", {clip(600, 1'500), clip(0, 1'000)}, {}, true,
         {{600, 1'500, 0}, {0, 600, 0}}, 1},
        {"each neighbour pair once", {clip(0, 1'000), clip(200, 900), clip(400, 800)}, {}, true,
         {{0, 200, 0}, {200, 400, 0}, {400, 800, 0}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto linked = QRBFadeLinker::link(c.clips, c.fades, c.trim);
        EXPECT_EQ(edges(linked.clips), c.want);
        EXPECT_EQ(linked.overlapTrims, c.wantTrims);
    }
}

TEST(QRBFadeLinker, PlaylistsAreTrimmedApart) {
    const std::vector<QRBNestedClip> clips{clip(0, 1'000, 0, "Main"), clip(600, 1'500, 0, "Alt"),
                                           clip(700, 1'600), clip(800, 900, 0, "")};
    // Main and Alt overlap from 600 to 1,000 but are left alone because they are in different
    // playlists. The unnamed clip is cut from 1,600 to 800 by the shorter one that starts there,
    // and its part after 900 is not kept.
    const auto linked = QRBFadeLinker::link(clips, {}, true);
    // A clip without a playlist shares the empty name with an explicitly empty one.
    EXPECT_EQ(edges(linked.clips), (std::vector<Edges>{{0, 1'000, 0}, {600, 1'500, 0}, {700, 800, 0}, {800, 900, 0}}));
    EXPECT_EQ(linked.overlapTrims, 1);
}

// Clips that start together would be trimmed to nothing; the longer one stays
// whole and keeps the fade-out that matches its end.
TEST(QRBFadeLinker, TrimmingNeverLeavesAClipWithoutLength) {
    const std::vector<QRBNestedClip> clips{clip(0, 400), clip(0, 1'000)};
    const std::vector<QRBReadFade> fades{fade("fade_out", 1'000, 200, "long out"), fade("fade_in", 0, 50, "in")};

    const auto linked = QRBFadeLinker::link(clips, fades, true);

    // Cutting at the next clip's start would end the first clip at 0, where it begins. Neither
    // clip is changed, so the end at 1,000 is still there for the fade-out to match, and the
    // fade-in at 0 opens both.
    EXPECT_EQ(edges(linked.clips), (std::vector<Edges>{{0, 400, 0}, {0, 1'000, 0}}));
    EXPECT_EQ(linked.overlapTrims, 0);
    ASSERT_TRUE(linked.fadeOutByClip.contains(1));
    EXPECT_EQ(linked.fadeOutByClip.at(1)->region, "long out");
    EXPECT_EQ(linked.fadeInByClip.at(0)->region, "in");
    EXPECT_EQ(linked.fadeInByClip.at(1)->region, "in");
    for (const auto& c : linked.clips) EXPECT_GT(c.end, c.start);
}

}  // namespace
