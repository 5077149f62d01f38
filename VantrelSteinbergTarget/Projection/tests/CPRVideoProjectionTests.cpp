/*
 * Runs projectVideoTracks on small hand-built sessions and compares the projection, or the text of
 * the refusal, with fixed expectations. The first test is a table: a case supplies tracks, clips
 * and a target extension, and one loop builds the session, catches a refusal through errorOf and
 * otherwise compares clip and version counts. The second test looks at the values of a single
 * clip, at the refusal of a negative source start and at the list of video pool files. Both pass
 * 48000 as the rate, so 48000 samples make one second.
 */
#include "VantrelSteinbergTarget/Projection/CPRVideoProjection.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

QRBTrack videoTrack(std::string name) {
    QRBTrack track;
    track.name = std::move(name);
    track.kind = QRBTrackKind{.value = QRBTrackKind::video};
    return track;
}

// Builds a session-level clip, which is tied to its track only by trackName. The source start and
// the length are fixed, because the table checks how clips are distributed and not their geometry.
// Leaving out the playlist gives nullopt, while passing "" gives a present but empty name; the
// table uses both.
QRBVideoClip clipOn(std::string track, std::string file, std::int64_t start, std::optional<std::string> playlist = std::nullopt) {
    return {.trackName = std::move(track), .sourceFile = std::move(file), .timelineStartSamples = start,
            .sourceInSamples = 24000, .durationSamples = 96000, .playlistName = std::move(playlist)};
}

// Returns the message of a QrbToCprVideoError, or an empty string when run finishes, so one
// comparison covers both outcomes. Another exception type isn't caught here and fails the running
// test.
std::string errorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const QrbToCprVideoError& error) {
        return error.what();
    }
    return "";
}

// How many video tracks a target holds, and what a target that cannot keep Track
// Versions keeps of them.
TEST(CPRVideoProjectionTest, TracksVersionsAndClipsAsTheTargetHoldsThem) {
    struct Case {
        const char* name;
        std::vector<QRBTrack> tracks;
        std::vector<QRBVideoClip> clips;
        const char* target;
        // A track written with versions has its clips inside them and counts 0 here: the .npr case
        // with two versions on its second track expects {1, 0} plain clips and {0, 2} versions.
        std::vector<std::size_t> clipsPerTrack;    // plain clips of each written track
        std::vector<std::size_t> versionsPerTrack;  // versions of each written track
        std::size_t warnings;
        std::size_t infos;
        // Empty when the projection must succeed; otherwise the exact text of the error, so
        // rewording a message in the projection needs a change here too.
        const char* error;
    };
    auto versioned = videoTrack("V2");
    versioned.playlistOrder = std::vector<std::string>{"Cut A", "Cut B"};
    // The index counts from 0 into playlistOrder, so 1 makes "Cut B" the active version.
    versioned.activePlaylistIndex = 1;
    auto badIndex = videoTrack("V1");
    badIndex.playlistOrder = std::vector<std::string>{"Cut A", "Cut B"};
    // With two names the valid indexes are 0 and 1, so 2 is the first value past the end.
    badIndex.activePlaylistIndex = 2;
    // In the first case "Other" is named only by a clip and still counts as a track, which is how
    // the source reaches 2. In the case of a lone versioned track, the two clips belong to
    // different versions and one plain clip remains, at the price of one warning. With a single
    // playlist name nothing is lost, so an info is expected and no warning. The last case has a
    // clip with an empty track name and no declared track, and one track must still be written for
    // it.
    const std::vector<Case> cases{
        {"a .cpr with one video track and clips naming another", {videoTrack("V1")},
         {clipOn("V1", "a.mov", 0), clipOn("Other", "b.mov", 0)}, "cpr", {}, {}, 0, 0,
         "Cubase 10 supports at most 1 video track(s); source has 2, refusing silent loss"},
        {"three names on a .npr", {videoTrack("V1"), videoTrack("V2"), videoTrack("V3")}, {}, "npr", {}, {}, 0, 0,
         "Nuendo 15 supports at most 2 video track(s); source has 3, refusing silent loss"},
        {"the second .npr track keeps its versions", {videoTrack("V1"), versioned},
         {clipOn("V1", "a.mov", 0), clipOn("V2", "b.mov", 0, "Cut A"), clipOn("V2", "c.mov", 48000, "Cut B")}, "npr",
         {1, 0}, {0, 2}, 0, 0, ""},
        {"the first track keeps only its active version", {versioned}, {clipOn("V2", "b.mov", 0, "Cut A"),
                                                                        clipOn("V2", "c.mov", 0, "Cut B")},
         "npr", {1}, {0}, 1, 0, ""},
        {"one playlist name: plain clips and an info", {videoTrack("V1")},
         {clipOn("V1", "a.mov", 0, "Take"), clipOn("V1", "b.mov", 9, "Take")}, "cpr", {2}, {0}, 0, 1, ""},
        {"one name beside clips without one", {videoTrack("V1")},
         {clipOn("V1", "a.mov", 0, "Take"), clipOn("V1", "b.mov", 9, "")}, "cpr", {1}, {0}, 1, 1, ""},
        {"an active index past the versions", {badIndex}, {clipOn("V1", "a.mov", 0, "Cut A"), clipOn("V1", "b.mov", 0, "Cut B")},
         "npr", {}, {}, 0, 0, "video track 'V1' has an invalid active Track Version index"},
        {"a clip without a track of its own", {}, {clipOn("", "a.mov", 0)}, "cpr", {1}, {0}, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QRBSession session;
        session.tracks = c.tracks;
        session.videoClips = c.clips;
        // A new registry for each case keeps colours registered by one case out of the next.
        ColourRegistry colours;
        QRBToSteinbergTrackAdapter::VideoProjection projection;
        const auto error = errorOf([&] {
            projection = QRBToSteinbergTrackAdapter::projectVideoTracks(session, c.target, 48000, colours);
        });
        EXPECT_EQ(error, c.error);
        // After a refusal the projection was never assigned, so there are no counts worth
        // comparing. An unexpected error has already been reported by the comparison above.
        if (!error.empty()) continue;
        std::vector<std::size_t> clips, versions;
        for (const auto& track : projection.tracks) clips.push_back(track.clips.size()), versions.push_back(track.versions.size());
        EXPECT_EQ(clips, c.clipsPerTrack);
        EXPECT_EQ(versions, c.versionsPerTrack);
        EXPECT_EQ(projection.warnings.size(), c.warnings);
        EXPECT_EQ(projection.infos.size(), c.infos);
    }
}

// Clip geometry in seconds; the active version of the second Nuendo track plays; a clip
// whose source start is negative is refused, a negative timeline start is kept.
TEST(CPRVideoProjectionTest, ClipsInSecondsAndThePoolsVideoFiles) {
    QRBSession session;
    auto track = videoTrack("Picture");
    track.notes = "cut 3";
    track.color = QRBColor{10, 20, 30};
    // This clip sits on the track itself and gives start and end instead of a length. At 48000 it
    // starts at -48000 / 48000 = -1.0 s, lasts (96000 + 48000) / 48000 = 3.0 s and enters the
    // source at 12000 / 48000 = 0.25 s.
    track.clips.push_back({.sourceFile = "/film/reel.mov", .start = -48000, .end = 96000, .sourceIn = 12000});
    session.tracks = {track};
    session.poolFiles.push_back({.id = "v", .path = "/film/reel.mov", .mediaKind = QRBMediaKind::video});
    // The audio entry is there to be filtered out: the expected pool list below has the video path
    // alone.
    session.poolFiles.push_back({.id = "a", .path = "/audio/a.wav", .mediaKind = QRBMediaKind::audio});
    ColourRegistry colours;
    const auto projection = QRBToSteinbergTrackAdapter::projectVideoTracks(session, "cpr", 48000, colours);
    // ASSERT and not EXPECT, because front() on an empty vector is undefined; the test has to stop
    // here. The same holds for the clips below.
    ASSERT_EQ(projection.tracks.size(), 1u);
    const auto& written = projection.tracks.front();
    EXPECT_EQ(written.name, "Picture");
    EXPECT_EQ(written.notes, "cut 3");
    EXPECT_TRUE(written.colorIndex.has_value());
    ASSERT_EQ(written.clips.size(), 1u);
    EXPECT_EQ(written.clips.front(), (CPRVideoClipSpec{.path = "/film/reel.mov", .startSeconds = -1.0,
                                                       .durationSeconds = 3.0, .sourceInSeconds = 0.25}));
    EXPECT_EQ(projection.videoPoolPaths, std::vector<std::string>{"/film/reel.mov"});

    // One sample below zero is enough for the refusal. The timeline start of this clip is negative
    // as well and was accepted above, so the message can only come from the source start.
    session.tracks.front().clips.front().sourceIn = -1;
    EXPECT_EQ(errorOf([&] { (void)QRBToSteinbergTrackAdapter::projectVideoTracks(session, "cpr", 48000, colours); }),
              "video clip '/film/reel.mov' has invalid negative geometry");

    // A video file that no clip uses creates no track, yet its path is still listed for the pool.
    QRBSession none;
    none.poolFiles.push_back({.id = "v", .path = "/film/other.mp4", .mediaKind = QRBMediaKind::video});
    const auto empty = QRBToSteinbergTrackAdapter::projectVideoTracks(none, "npr", 48000, colours);
    EXPECT_TRUE(empty.tracks.empty());
    EXPECT_EQ(empty.videoPoolPaths, std::vector<std::string>{"/film/other.mp4"});
}

}  // namespace
