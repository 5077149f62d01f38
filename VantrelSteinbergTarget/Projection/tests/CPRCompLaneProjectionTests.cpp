// The takes of a document's clips on the lanes of a Cubase/Nuendo track: which lane each
// take and each clip under the takes lies on, which one plays, and what the projection
// says when the document's own lane record cannot be kept. On synthetic sequences and on
// documents of the readers that give takes.
#include "VantrelSteinbergTarget/Projection/CPRAudioClipProjection.h"
#include "VantrelSteinbergTarget/Projection/CPRSessionProjection.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelSteinbergTarget/Projection/tests/CPRRealDocuments.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

QRBNestedClip clipOf(const std::string& name, std::int64_t start, std::int64_t end,
                     std::optional<std::int64_t> lane = std::nullopt) {
    QRBNestedClip clip{.name = name, .sourceFile = "/m/" + name + ".wav", .start = start, .end = end};
    clip.sourceLane = lane;
    return clip;
}

// A clip from 1000 to 5000 whose takes are named by `names`, each with its recorded lane.
QRBNestedClip takesOf(const std::vector<std::string>& names, std::int64_t active,
                      const std::vector<std::optional<std::int64_t>>& lanes = {}) {
    QRBNestedClip clip = clipOf(names.front(), 1000, 5000);
    QRBClipAlternatives alternatives;
    alternatives.activeTakeIndex = active;
    for (std::size_t t = 0; t < names.size(); ++t) {
        QRBTake take{.id = "t" + std::to_string(t), .clip = clipOf(names[t], 0, 100)};
        take.clip.sourceIn = static_cast<std::int64_t>(t) * 10;
        if (t < lanes.size()) take.sourceLane = lanes[t];
        alternatives.takes.push_back(std::move(take));
    }
    clip.alternatives = std::move(alternatives);
    return clip;
}

struct Placed {
    std::string name;
    std::int64_t lane;
    bool muted;
    friend bool operator==(const Placed&, const Placed&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Placed& p) {
        return out << p.name << "@" << p.lane << (p.muted ? " muted" : "");
    }
};

std::vector<Placed> placed(const QRBToSteinbergAudioAdapter::LaneLayout& layout) {
    std::vector<Placed> out;
    for (std::size_t i = 0; i < layout.clips.size(); ++i)
        out.push_back({layout.clips[i].name.value_or(""), layout.lanes[i], layout.clips[i].muted});
    return out;
}

const char* const kCompacted = "Track 'Vox': comp lane provenance was incomplete or conflicting \xE2\x80\x94 lanes were "
                               "compacted (original layout not restored)";

TEST(CPRCompLanes, TakesLieOnLanesAndOnlyTheOneThatPlaysSounds) {
    struct Case {
        const char* what;
        std::vector<QRBNestedClip> clips;
        std::vector<Placed> expected;
        bool noted;
    };
    QRBNestedClip mutedUnder = clipOf("U", 1500, 2500);
    mutedUnder.muted = true;
    const std::vector<Case> cases = {
        {"no takes: every clip on the main lane, in its order",
         {clipOf("B", 5000, 6000), clipOf("A", 0, 1000)},
         {{"B", 0, false}, {"A", 0, false}},
         false},
        {"three takes, the last plays",
         {takesOf({"A", "B", "C"}, 2)},
         {{"A", 0, true}, {"B", 1, true}, {"C", 2, false}},
         false},
        {"three takes, the first plays",
         {takesOf({"A", "B", "C"}, 0)},
         {{"A", 0, false}, {"B", 1, true}, {"C", 2, true}},
         false},
        {"an index past the takes plays the last", {takesOf({"D", "E"}, 7)}, {{"D", 0, true}, {"E", 1, false}}, false},
        {"recorded lanes are kept", {takesOf({"A", "B"}, 1, {3, 5})}, {{"A", 3, true}, {"B", 5, false}}, false},
        {"a take without its lane: lanes compacted, said",
         {takesOf({"A", "B", "C"}, 1, {3, 5, std::nullopt})},
         {{"A", 0, true}, {"B", 1, false}, {"C", 2, true}},
         true},
        {"a lane below 0 is no lane", {takesOf({"A", "B"}, 1, {-1, 4})}, {{"A", 0, true}, {"B", 1, false}}, true},
        {"two takes on one lane at once: compacted, said",
         {takesOf({"A", "B"}, 0, {2, 2})},
         {{"A", 0, false}, {"B", 1, true}},
         true},
        {"under three takes, two overlapping clips lie on the next two lanes; a muted one keeps its state",
         {takesOf({"A", "B", "C"}, 2), clipOf("X", 1200, 3000), mutedUnder},
         {{"A", 0, true}, {"B", 1, true}, {"C", 2, false}, {"X", 3, false}, {"U", 4, true}},
         false},
        {"under takes, clips that follow each other share a lane",
         {takesOf({"A", "B", "C"}, 2), clipOf("X", 1000, 2000), clipOf("Y", 2000, 3000)},
         {{"A", 0, true}, {"B", 1, true}, {"C", 2, false}, {"X", 3, false}, {"Y", 3, false}},
         false},
        {"clips under takes with their recorded lanes",
         {takesOf({"A", "B"}, 0, {0, 1}), clipOf("X", 1000, 2000, 4)},
         {{"A", 0, false}, {"B", 1, true}, {"X", 4, false}},
         false},
        {"a clip that only crosses the takes' edge stays on the main lane",
         {takesOf({"A", "B"}, 1), clipOf("E", 4500, 6000)},
         {{"A", 0, true}, {"B", 1, false}, {"E", 0, false}},
         false},
        {"a main-lane clip before the takes comes first",
         {takesOf({"A", "B"}, 1), clipOf("M", 0, 900)},
         {{"M", 0, false}, {"A", 0, true}, {"B", 1, false}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> notes;
        const auto layout = QRBToSteinbergAudioAdapter::layOutLanes(c.clips, "Vox", notes);
        EXPECT_EQ(placed(layout), c.expected);
        if (c.noted) {
            EXPECT_THAT(notes, ElementsAre(kCompacted));
        } else {
            EXPECT_THAT(notes, IsEmpty());
        }
    }
}

// A take keeps its own source offset and plays over its clip's span; no take keeps takes.
TEST(CPRCompLanes, ATakePlaysItsOwnSourceOverItsClipsSpan) {
    std::vector<std::string> notes;
    QRBNestedClip clip = takesOf({"A", "B"}, 1);
    clip.exactStartSamples = 1000.25;
    const auto layout = QRBToSteinbergAudioAdapter::layOutLanes({clip}, "Vox", notes);
    ASSERT_EQ(layout.clips.size(), 2u);
    for (std::size_t t = 0; t < 2; ++t) {
        EXPECT_EQ(layout.clips[t].start, 1000);
        EXPECT_EQ(layout.clips[t].end, 5000);
        EXPECT_EQ(layout.clips[t].exactStartSamples, 1000.25);
        EXPECT_EQ(layout.clips[t].sourceIn, static_cast<std::int64_t>(t) * 10);
        EXPECT_FALSE(layout.clips[t].alternatives);
    }
}

// The projected track: each take a clip whose attributes name its lane (the gain/lane
// slot of the clip's event) and whether it sounds; crossfades never join clips on take
// lanes; the takes of a Track Version that does not play are named as not written.
TEST(CPRCompLanes, TheProjectedClipsCarryTheirLanes) {
    QRBTrack track;
    track.name = "Vox";
    track.kind = QRBTrackKind{.value = QRBTrackKind::audio};
    track.format = "mono";
    track.clips = {takesOf({"A", "B", "C"}, 1)};
    static const QRBSession session;
    ColourRegistry colours;
    const QRBToSteinbergAudioAdapter::Context context{.sampleRate = 48000, .session = &session};
    const auto result = QRBToSteinbergAudioAdapter::projectAudioClips(track, "Vox", "mono", context, colours);
    ASSERT_EQ(result.clips.size(), 3u);
    std::vector<std::pair<std::int64_t, bool>> lanes;
    for (const auto& clip : result.clips) {
        ASSERT_TRUE(clip.attributes);
        lanes.push_back({clip.attributes->tailSlotValue, clip.attributes->muted});
    }
    EXPECT_EQ(lanes, (std::vector<std::pair<std::int64_t, bool>>{{0, true}, {1, false}, {2, true}}));
    EXPECT_THAT(result.notes, IsEmpty());

    QRBTrack versions = track;
    versions.clips[0].playlistName = "Take 1";
    QRBNestedClip other = clipOf("Z", 0, 100);
    other.playlistName = "Take 2";
    versions.clips.push_back(other);
    versions.playlistOrder = std::vector<std::string>{"Take 1", "Take 2"};
    versions.activePlaylistIndex = 1;
    const auto versioned = QRBToSteinbergAudioAdapter::projectAudioClips(versions, "Vox", "mono", context, colours);
    ASSERT_EQ(versioned.versions.size(), 2u);
    EXPECT_EQ(versioned.versions[0].clips.size(), 1u);
    EXPECT_THAT(versioned.notes, ElementsAre("Clip 'A' on 'Vox': 2 take(s) besides the one that plays are not written "
                                             "(a Track Version that does not play holds no lanes)"));
}

}  // namespace

namespace {

// Documents of the three readers whose tracks hold alternatives as the reader gives them:
// Pro Tools playlists and Cubase lanes become the Track Versions of the track (exactly one
// playing, every clip of every playlist in a version); REAPER item takes come as playlists
// beside the clips that play: a take of a clip's span lies on a lane below that clip (the
// takes of tears_dont_fall are all of items shorter than one sample, which have no length:
// they are skipped with the clips, each named), and the clips of no clip's span are counted
// in a note.
TEST(CPRCompLanes, ThePlaylistsOfRealDocumentsBecomeTrackVersions) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Source {
        const char* kind;
        const char* file;
        std::size_t versionedTracks;
        std::size_t versions;
        std::size_t clips;
        std::size_t unplayed;  // clips of playlists beside the clips that play, named
        std::size_t onLanes;   // of them, clips written as takes on lanes below the clip they belong to
    };
    const std::vector<Source> sources = {
        {"rpp", "201205_1424__test.rpp", 0, 0, 0, 0, 6},
        {"rpp", "tears_dont_fall__project.rpp", 0, 0, 0, 0, 0},
        {"rpp", "shreyasgune-reaper_projects__wincing.rpp", 0, 0, 0, 0, 1},
        {"ptx", "Musc156__Vocal Comping Session.Edited.ptx", 1, 11, 18, 0, 0},
        {"ptx", "reip-project-Microphone-Array__Reip Test.ptx", 1, 10, 10, 0, 0},
        {"cpr", "shreyasgune-reaper_projects__Nebula-02(2).bak.cpr", 4, 19, 38, 0, 0},
    };
    for (const auto& source : sources) {
        SCOPED_TRACE(source.file);
        const auto path = SharedFixtures::corpusFile(source.kind, source.file);
        const QRBSession session = CPRRealDocuments::documentOf(source.kind, path);
        const auto projected = QRBToSteinbergAdapter::projectSteinbergSession(session, {.target = "cpr", .planning = true});
        std::size_t versionedTracks = 0, versions = 0, clips = 0, onLanes = 0;
        for (const auto& track : projected.spec.audioTracks) {
            for (const auto& clip : track.clips) onLanes += clip.attributes && clip.attributes->tailSlotValue >= 1;
            if (track.versions.empty()) continue;
            ++versionedTracks;
            versions += track.versions.size();
            std::size_t playing = 0;
            for (const auto& version : track.versions) {
                playing += version.isActive;
                clips += version.clips.size();
            }
            EXPECT_EQ(playing, 1u) << track.name;
            EXPECT_TRUE(track.clips.empty()) << track.name;
        }
        EXPECT_EQ(versionedTracks, source.versionedTracks);
        EXPECT_EQ(versions, source.versions);
        EXPECT_EQ(clips, source.clips);
        // Playlists left beside the clips that play (REAPER item takes) are named, never lost without a word.
        std::size_t unplayed = 0;
        for (const auto& warning : projected.warnings)
            if (const auto at = warning.find("': "); at != std::string::npos && warning.find("beside the clips that play") != std::string::npos)
                unplayed += std::stoul(warning.substr(at + 3));
        EXPECT_EQ(unplayed, source.unplayed);
        EXPECT_EQ(onLanes, source.onLanes);
    }
}

}  // namespace
