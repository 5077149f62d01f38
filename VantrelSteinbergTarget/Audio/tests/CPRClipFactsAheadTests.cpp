// The facts of a run's clips made on a second thread ahead of the walk: each track taken
// in the walk's order gets the facts the walk would make of its clips; a track passed, a
// track not of the run, or a run below the threshold gets none; a run let go of with
// tracks not taken stops its thread.
#include "VantrelSteinbergTarget/Audio/CPRClipFactsAhead.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergTarget/Audio/CPRClipBlocks.h"
#include "VantrelSteinbergTarget/State/CPRBuildState.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace CPRAudioTrackWriter;

CPRClipSpec clipOn(const std::string& path) {
    CPRClipSpec clip;
    clip.mediaPath = path;
    return clip;
}

// Header facts by path: a path naming "broken" has none.
CPRWavMeta wavMetaOf(const std::string& path) {
    if (path.find("broken") != std::string::npos) throw CPRError(CPRError::Kind::malformed, "cannot read WAV " + path);
    return {.channels = 1, .sampleRate = 44100.0, .bitDepth = 16, .sampleCount = static_cast<std::int64_t>(path.size())};
}

// Tracks of `clips` clips each; the second plays an active version.
std::vector<CPRAudioTrackSpec> tracksOf(std::size_t count, std::size_t clips) {
    std::vector<CPRAudioTrackSpec> tracks(count);
    for (std::size_t t = 0; t < count; ++t) {
        std::vector<CPRClipSpec> played;
        for (std::size_t k = 0; k < clips; ++k) played.push_back(clipOn("/media/Folder " + std::to_string(t) + "/take " + std::to_string(k) + ".wav"));
        if (t == 1) {
            tracks[t].versions = {{.name = "Old", .clips = {clipOn("/media/old.wav")}},
                                  {.name = "New", .isActive = true, .clips = std::move(played)}};
        } else {
            tracks[t].clips = std::move(played);
        }
    }
    return tracks;
}

const std::vector<CPRClipSpec>& playedBy(const CPRAudioTrackSpec& track) {
    return track.versions.empty() ? track.clips : track.versions[1].clips;
}

// Each fact as the walk makes it; one that fails is none, the others are made.
TEST(CPRClipFactsAhead, AClipsFactsAreThoseTheWalkMakesAndAFailingOneIsNone) {
    std::vector<CPRClipSpec> clips{clipOn("/media/a.wav"), clipOn("/media/broken.wav"), clipOn("/media/c.mp3")};
    clips[0].poolKey = "pooled";
    clips[2].clipName = "Named";
    struct Case {
        const char* name;
        bool identities;
    };
    for (const auto& c : {Case{"with identities", true}, Case{"without identities", false}}) {
        SCOPED_TRACE(c.name);
        const auto made = clipFactsOf(clips, wavMetaOf, c.identities);
        ASSERT_EQ(made.clips, &clips);
        ASSERT_EQ(made.facts.size(), clips.size());
        EXPECT_EQ(made.facts[0].mediaKey, "pooled");
        EXPECT_EQ(made.facts[1].mediaKey, CPRBuildState::mediaKey(std::nullopt, "/media/broken.wav"));
        EXPECT_EQ(made.facts[0].wav, wavMetaOf("/media/a.wav"));
        EXPECT_EQ(made.facts[1].wav, std::nullopt);
        EXPECT_EQ(made.facts[0].poolClipName, "a");
        EXPECT_EQ(made.facts[2].poolClipName, "Named");
        for (std::size_t k = 0; k < clips.size(); ++k)
            EXPECT_EQ(made.facts[k].identity,
                      c.identities ? std::optional(CPRClipBlocks::mediaIdentity(clips[k].mediaPath)) : std::nullopt);
    }
}

// Tracks taken in order, with tracks passed, taken twice, not of the run, or never taken;
// with the facts kept ahead fewer than a track's clips, the threshold above the run, and
// tracks too large to make ahead.
TEST(CPRClipFactsAhead, EachTrackTakenGetsItsFactsAndAPassedTrackNone) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: no second thread";
    const auto tracks = tracksOf(8, 5);
    const CPRAudioTrackSpec stranger;
    struct Case {
        const char* name;
        std::vector<int> taken;  // track indices, -1: a track not of the run
        std::vector<bool> made;  // whether each take gets facts
        std::size_t clipsAhead = 512;
        std::size_t leastClips = 0;
        std::size_t mostClipsATrack = 2048;
    };
    const std::vector<Case> cases{
        {"all in order", {0, 1, 2, 3, 4, 5, 6, 7}, {true, true, true, true, true, true, true, true}},
        {"all in order, one clip kept ahead", {0, 1, 2, 3, 4, 5, 6, 7}, {true, true, true, true, true, true, true, true}, 1},
        {"some passed", {0, 3, 4, 7}, {true, true, true, true}},
        {"a passed track asked for after", {2, 5, 1, 6}, {true, true, false, true}},
        {"a track taken twice", {0, 0, 1}, {true, false, true}},
        {"a track not of the run", {0, -1, 1}, {true, false, true}},
        {"let go of with tracks not taken", {0}, {true}},
        {"none taken", {}, {}},
        {"below the threshold", {0, 1}, {false, false}, 512, 41},
        {"tracks of more clips than a track may make ahead", {0, 1, 2}, {false, false, false}, 512, 0, 4},
    };
    std::vector<const CPRAudioTrackSpec*> run;
    for (const auto& track : tracks) run.push_back(&track);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPRClipFactsAhead ahead(run, wavMetaOf,
                                {.leastClips = c.leastClips, .clipsAhead = c.clipsAhead, .mostClipsATrack = c.mostClipsATrack});
        EXPECT_EQ(ahead.running(), c.leastClips <= 40);
        for (std::size_t n = 0; n < c.taken.size(); ++n) {
            const auto& track = c.taken[n] < 0 ? stranger : tracks[static_cast<std::size_t>(c.taken[n])];
            const auto facts = ahead.take(track);
            ASSERT_EQ(facts.has_value(), c.made[n]) << "take " << n;
            if (facts) {
                EXPECT_EQ(*facts, clipFactsOf(playedBy(track), wavMetaOf, true));
            }
        }
    }
}

}  // namespace
