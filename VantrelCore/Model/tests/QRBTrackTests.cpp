/*
 * Checks how a track whose clips carry playlist names is split into its inactive playlists, how
 * its kind is set through text, and which defaults a named track has. The playlist table works on
 * one track: clips and timebases stay fixed while each row sets the order and the active index.
 * Results are cut down to name, clip starts and timebase, so that whole lists can be compared at
 * once.
 */
#include "VantrelCore/Model/QRBTrack.h"

#include <gtest/gtest.h>

#include <vector>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// Every clip is 10 long; its start is what identifies it in a summary.
QRBNestedClip clipIn(std::optional<std::string> playlist, std::int64_t start) {
    return {.start = start, .end = start + 10, .sourceIn = 0, .playlistName = std::move(playlist)};
}

// The defaulted comparison is what lets EXPECT_EQ compare whole vectors of summaries.
struct PlaylistSummary {
    std::string name;
    std::vector<std::int64_t> clipStarts;
    std::optional<QRBTimebaseMode> timebaseMode;
    friend bool operator==(const PlaylistSummary&, const PlaylistSummary&) = default;
};

std::vector<PlaylistSummary> summarize(const std::vector<QRBPlaylist>& playlists) {
    std::vector<PlaylistSummary> out;
    for (const auto& playlist : playlists) {
        PlaylistSummary summary{.name = playlist.name, .timebaseMode = playlist.timebaseMode};
        // Starts are kept in the order of the clips, so a playlist with the right clips in the
        // wrong order fails.
        for (const auto& clip : playlist.clips) summary.clipStarts.push_back(clip.start);
        out.push_back(summary);
    }
    return out;
}

TEST(QRBTrack, InactivePlaylistsOfTheFlatForm) {
    QRBTrack track;
    track.name = "Gtr";
    // Names alternate, so a playlist's clips have to be gathered from the whole list: "A" owns the
    // starts 0 and 300. The clip without a name and the one with an empty name both fall under "".
    track.clips = {clipIn("A", 0), clipIn("B", 100), clipIn("C", 200), clipIn("A", 300), clipIn(std::nullopt, 400),
                   clipIn("", 500)};
    track.playlistTimebase = {{"C", QRBTimebaseMode{QRBTimebaseMode::time}}};
    const QRBTimebaseMode time{QRBTimebaseMode::time};

    struct Case {
        const char* name;
        std::optional<std::vector<std::string>> order;
        std::optional<std::int64_t> active;
        std::vector<PlaylistSummary> want;
    };
    const std::vector<std::string> abc{"A", "B", "C"};
    // The active index is brought into range before it is used: with three names, 7 becomes the
    // last one and leaves A and B, while -3 and an absent index both become the first and leave B
    // and C. A name listed twice collects its clips twice, so the clip at 100 appears under both
    // entries of "B".
    const Case cases[] = {
        {"active in the middle", abc, 1, {{"A", {0, 300}, std::nullopt}, {"C", {200}, time}}},
        {"index past the end is the last", abc, 7, {{"A", {0, 300}, std::nullopt}, {"B", {100}, std::nullopt}}},
        {"no index is the first", abc, std::nullopt, {{"B", {100}, std::nullopt}, {"C", {200}, time}}},
        {"negative index is the first", abc, -3, {{"B", {100}, std::nullopt}, {"C", {200}, time}}},
        {"one name gives nothing", std::vector<std::string>{"A"}, 0, {}},
        {"no order gives nothing", std::nullopt, 1, {}},
        {"clips without a playlist belong to the empty name", std::vector<std::string>{"A", ""}, 0, {{"", {400, 500}, std::nullopt}}},
        {"a name without clips", std::vector<std::string>{"A", "Z"}, 0, {{"Z", {}, std::nullopt}}},
        {"a repeated name yields two playlists", std::vector<std::string>{"A", "B", "B"}, 0,
         {{"B", {100}, std::nullopt}, {"B", {100}, std::nullopt}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both fields are set for each row, so nothing carries over from the row before.
        track.playlistOrder = c.order;
        track.activePlaylistIndex = c.active;
        EXPECT_EQ(summarize(track.inactivePlaylists()), c.want);
    }
}

TEST(QRBTrack, KindThroughItsRawText) {
    QRBTrack track{.name = "Synth"};
    track.setKindRawValue("Instrument");
    EXPECT_EQ(track.kind, QRBTrackKind::Instrument);
    track.setKindRawValue("instrument");  // not a raw kind text: kept as a custom kind
    EXPECT_EQ(track.kind, QRBTrackKind::custom);
    // The text is kept as given, so an unknown kind can be written back unchanged.
    EXPECT_EQ(track.kindRawValue(), "instrument");
}

TEST(QRBTrack, ATrackFromANameHasTheDocumentDefaults) {
    const QRBTrack track{.name = "Gtr"};
    EXPECT_EQ(track.kind, QRBTrackKind::audio);
    EXPECT_EQ(track.format, "mono");
    EXPECT_TRUE(track.active);
    // Volume and alternatives start absent, which is not the same as present and empty; notes
    // start as an empty text.
    EXPECT_FALSE(track.volume.has_value());
    EXPECT_FALSE(track.alternatives.has_value());
    EXPECT_EQ(track.notes, "");
}

}  // namespace
