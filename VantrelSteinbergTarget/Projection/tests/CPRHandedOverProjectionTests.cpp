#include "VantrelSteinbergTarget/Projection/CPRSessionProjection.h"
#include "VantrelSteinbergTarget/Projection/tests/CPRRealDocuments.h"

#include "VantrelCore/Model/testsupport/QRBTestSessions.h"
#include "VantrelCore/Model/testsupport/SharedFixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Outcome = QRBToSteinbergAdapter::Outcome;
using Request = QRBToSteinbergAdapter::Request;

struct Projected {
    std::optional<Outcome> outcome;
    std::string error;  // the message of what the projection threw
};

Projected projected(auto&& project) {
    try {
        return {.outcome = project()};
    } catch (const std::exception& error) {
        return {.error = error.what()};
    }
}

// The projection of a session handed over, which lets go of it as it goes, gives what the
// projection of the same session kept gives: the notes of each kind in their order, and the
// description part by part (each track named where one differs), or the same error.
void expectHandedOverAsKept(const QRBSession& session, const Request& request) {
    const Projected kept = projected([&] { return QRBToSteinbergAdapter::projectSteinbergSession(session, request); });
    const Projected handedOver =
        projected([&] { return QRBToSteinbergAdapter::projectSteinbergSession(QRBSession(session), request); });
    ASSERT_EQ(handedOver.error, kept.error);
    ASSERT_EQ(handedOver.outcome.has_value(), kept.outcome.has_value());
    if (!kept.outcome) return;
    const Outcome& a = *handedOver.outcome;
    const Outcome& b = *kept.outcome;
    EXPECT_EQ(a.warnings, b.warnings);
    EXPECT_EQ(a.mediaWarnings, b.mediaWarnings);
    EXPECT_EQ(a.infos, b.infos);
    ASSERT_EQ(a.spec.audioTracks.size(), b.spec.audioTracks.size());
    for (std::size_t t = 0; t < b.spec.audioTracks.size(); ++t)
        EXPECT_TRUE(a.spec.audioTracks[t] == b.spec.audioTracks[t]) << "audio track '" << b.spec.audioTracks[t].name << "'";
    ASSERT_EQ(a.spec.midiTracks.size(), b.spec.midiTracks.size());
    for (std::size_t t = 0; t < b.spec.midiTracks.size(); ++t)
        EXPECT_TRUE(a.spec.midiTracks[t] == b.spec.midiTracks[t]) << "MIDI track '" << b.spec.midiTracks[t].name << "'";
    EXPECT_TRUE(a.spec.wavMetaByPath == b.spec.wavMetaByPath) << "the placeholders of missing files";
    EXPECT_TRUE(a.spec.takeRegionsByMediaKey == b.spec.takeRegionsByMediaKey) << "the take regions";
    EXPECT_TRUE(a.spec.poolOnlyAudio == b.spec.poolOnlyAudio) << "the files no clip plays";
    EXPECT_TRUE(a.spec.trackOrder == b.spec.trackOrder) << "the track order";
    EXPECT_TRUE(a.spec == b.spec) << "the description as a whole";
}

// Each corpus session of the three source formats, to both targets, planned and written.
TEST(CPRHandedOverProjection, EveryRealSessionProjectsAsWhenItIsKept) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::size_t compared = 0;
    for (const char* kind : {"rpp", "ptx", "cpr"}) {
        for (const auto& path : SharedFixtures::corpusFiles(kind)) {
            SCOPED_TRACE(path.filename().string());
            QRBSession session;
            try {
                session = CPRRealDocuments::documentOf(kind, path);
            } catch (const std::exception&) {
                continue;  // a source the readers refuse has no document to project
            }
            expectHandedOverAsKept(session, {.sourceAudioDirectory = path.parent_path(), .target = "cpr"});
            expectHandedOverAsKept(session, {.target = "npr", .planning = true});
            ++compared;
        }
    }
    EXPECT_GT(compared, 30u);
}

// A seeded session whose audio tracks hold what the clip projection moves between the
// document and the description: clips that carry no source (and take the one before),
// clips that name their playlist, playlists kept as records beside or instead of the
// track's clips, clips with takes, pool files with regions and files no clip plays.
QRBSession seededSession(std::uint64_t seed) {
    QRBSession session = QRBTestSessions::largeSession({.trackCount = 12,
                                                        .clipCount = 240,
                                                        .gainPointsPerClip = 2,
                                                        .automationPointsPerTrack = 3,
                                                        .poolFileCount = 60,
                                                        .markerCount = 4,
                                                        .tempoPointCount = 3,
                                                        .midiSourceCount = 4,
                                                        .notesPerMIDISource = 4,
                                                        .midiClipCount = 8,
                                                        .seed = seed});
    std::mt19937_64 random(seed);
    const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    for (std::size_t f = 0; f < session.poolFiles.size(); f += 7)
        session.poolFiles[f].regions.push_back(
            {.name = "Region " + std::to_string(f), .startSamples = 480, .lengthSamples = 4800, .originSeconds = 1.5});
    for (QRBTrack& track : session.tracks) {
        if (track.kind != QRBTrackKind::audio) continue;
        for (QRBNestedClip& clip : track.clips) {
            const std::string file = "/media/take-" + clip.sourcePoolID->substr(5) + ".wav";
            if (chance(10)) continue;  // no source: the clip before's, or none
            clip.sourceFile = chance(20) ? file.substr(7) : file;
            if (chance(10)) clip.sourcePoolID.reset();
            if (chance(15)) {
                QRBClipAlternatives takes;
                takes.activeTakeIndex = static_cast<std::int64_t>(random() % 2);
                for (const char* id : {"a", "b"}) {
                    QRBNestedClip take = clip;
                    take.sourceFile = "/media/alt-" + std::string(id) + ".wav";
                    takes.takes.push_back(QRBTake{.id = id, .clip = std::move(take)});
                }
                clip.alternatives = std::move(takes);
            }
        }
        switch (random() % 4) {
        case 0:  // the flat form: each clip names its playlist
            track.playlistOrder = std::vector<std::string>{"Main", "Other"};
            track.activePlaylistIndex = static_cast<std::int64_t>(random() % 2);
            for (QRBNestedClip& clip : track.clips)
                if (chance(50)) clip.playlistName = chance(50) ? "Main" : "Other";
            break;
        case 1: {  // records beside the clips: the takes of the clips of their spans
            QRBPlaylist beside{.name = "Beside"};
            for (std::size_t k = 0; k < track.clips.size(); k += 3) beside.clips.push_back(track.clips[k]);
            track.playlists.push_back(std::move(beside));
            break;
        }
        case 2: {  // records only, in order
            track.playlistOrder = std::vector<std::string>{"First", "Second"};
            track.activePlaylistIndex = 1;
            track.playlists = {QRBPlaylist{.name = "First", .clips = track.clips},
                               QRBPlaylist{.name = "Second", .clips = std::move(track.clips)}};
            track.clips.clear();
            break;
        }
        default:
            break;
        }
    }
    return session;
}

TEST(CPRHandedOverProjection, SeededSessionsProjectAsWhenTheyAreKept) {
    for (std::uint64_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const QRBSession session = seededSession(seed);
        expectHandedOverAsKept(session, {.target = "cpr"});
        expectHandedOverAsKept(session, {.target = "npr", .planning = true});
    }
}

// A session with every field set holds track alternatives, which the projection turns
// into playlists on a copy of the session: the session handed over goes then, and the
// copy is let go of as the tracks are projected.
TEST(CPRHandedOverProjection, ASessionWithTrackAlternativesProjectsAsWhenItIsKept) {
    const QRBSession session = QRBTestSessions::everyField();
    expectHandedOverAsKept(session, {.target = "cpr"});
    expectHandedOverAsKept(session, {.target = "npr", .planning = true});
}

// The session handed over keeps none of its audio tracks' clips: the description is not
// made beside the whole document.
TEST(CPRHandedOverProjection, TheSessionHandedOverKeepsNoClipOfItsAudioTracks) {
    QRBSession session = seededSession(3);
    const auto outcome = QRBToSteinbergAdapter::projectSteinbergSession(std::move(session), {.target = "cpr"});
    ASSERT_FALSE(outcome.spec.audioTracks.empty());
    // What the projection left of the session is the point here.
    for (const QRBTrack& track : session.tracks) {
        if (track.kind != QRBTrackKind::audio) continue;
        EXPECT_EQ(track.clips.capacity(), 0u) << track.name;
        EXPECT_EQ(track.playlists.capacity(), 0u) << track.name;
    }
}

}  // namespace
