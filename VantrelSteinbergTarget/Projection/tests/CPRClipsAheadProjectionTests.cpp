#include "VantrelSteinbergTarget/Projection/CPRMidiProjection.h"
#include "VantrelSteinbergTarget/Projection/CPRSessionProjection.h"

#include "VantrelCore/Model/testsupport/QRBTestSessions.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Outcome = QRBToSteinbergAdapter::Outcome;
using Request = QRBToSteinbergAdapter::Request;

constexpr std::size_t kOneThread = std::numeric_limits<std::size_t>::max();

struct Projected {
    std::optional<Outcome> outcome;
    std::string error;  // the message of what the projection threw
};

Projected projected(const QRBSession& session, Request request, std::size_t clipsOnThreadsFrom, bool handOver) {
    request.clipsOnThreadsFrom = clipsOnThreadsFrom;
    try {
        if (handOver) return {.outcome = QRBToSteinbergAdapter::projectSteinbergSession(QRBSession(session), request)};
        return {.outcome = QRBToSteinbergAdapter::projectSteinbergSession(session, request)};
    } catch (const std::exception& error) {
        return {.error = error.what()};
    }
}

// The projection with the clips made ahead on threads gives what the projection on one
// thread gives, of the session kept and handed over: the notes of each kind in their
// order, each track, the added colours in their order and the description as a whole,
// or the same error.
void expectAsOnOneThread(const QRBSession& session, const Request& request) {
    for (const bool handOver : {false, true}) {
        SCOPED_TRACE(handOver ? "handed over" : "kept");
        const Projected one = projected(session, request, kOneThread, handOver);
        const Projected ahead = projected(session, request, 1, handOver);
        ASSERT_EQ(ahead.error, one.error);
        ASSERT_EQ(ahead.outcome.has_value(), one.outcome.has_value());
        if (!one.outcome) continue;
        const Outcome& a = *ahead.outcome;
        const Outcome& b = *one.outcome;
        EXPECT_EQ(a.warnings, b.warnings);
        EXPECT_EQ(a.mediaWarnings, b.mediaWarnings);
        EXPECT_EQ(a.infos, b.infos);
        EXPECT_TRUE(a.spec.eventColors == b.spec.eventColors) << "the added colours";
        ASSERT_EQ(a.spec.audioTracks.size(), b.spec.audioTracks.size());
        for (std::size_t t = 0; t < b.spec.audioTracks.size(); ++t)
            EXPECT_TRUE(a.spec.audioTracks[t] == b.spec.audioTracks[t]) << "audio track '" << b.spec.audioTracks[t].name << "'";
        EXPECT_TRUE(a.spec == b.spec) << "the description as a whole";
    }
}

// A drawn session whose tracks and clips share a few colours, in and out of the palette,
// first used by a track's header or by a clip of any track (the project numbers the
// colours it adds by first use); whose tracks share names, audio and MIDI tracks alike
// (the project makes them unique in the tracks' order); and whose audio tracks now and
// then name no format or one that cannot be written (no name taken, no clips made).
QRBSession drawnSession(std::uint64_t seed) {
    QRBSession session = QRBTestSessions::largeSession({.trackCount = 30,
                                                        .clipCount = 900,
                                                        .gainPointsPerClip = 1,
                                                        .automationPointsPerTrack = 2,
                                                        .poolFileCount = 120,
                                                        .markerCount = 2,
                                                        .tempoPointCount = 2,
                                                        .midiSourceCount = 3,
                                                        .notesPerMIDISource = 2,
                                                        .midiClipCount = 6,
                                                        .seed = seed});
    std::mt19937_64 random(seed);
    const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    // Two of the palette's and four added colours.
    const std::array<QRBColor, 6> colours = {{{229, 54, 54}, {48, 204, 204}, {1, 2, 3}, {200, 10, 90}, {7, 7, 7}, {90, 180, 30}}};
    const auto colour = [&] { return colours[random() % colours.size()]; };
    for (QRBTrack& track : session.tracks) {
        if (chance(30)) track.name = "Shared";
        if (chance(30)) track.color = colour();
        if (track.kind != QRBTrackKind::audio) continue;
        if (chance(8)) track.formatRaw = "";
        else if (chance(8)) track.formatRaw = "9.1.6";
        for (QRBNestedClip& clip : track.clips) {
            clip.sourceFile = "/media/take-" + clip.sourcePoolID->substr(5) + ".wav";
            if (chance(40)) clip.color = colour();
            else clip.color.reset();
        }
    }
    return session;
}

TEST(CPRClipsAheadProjection, DrawnSessionsProjectAsOnOneThread) {
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const QRBSession session = drawnSession(seed);
        expectAsOnOneThread(session, {.target = "cpr"});
        expectAsOnOneThread(session, {.target = "npr", .planning = true});
    }
}

// A MIDI track among the audio tracks whose loop passes the project's bound stops the
// projection there with its error, the clips of the audio tracks after it made ahead or not.
TEST(CPRClipsAheadProjection, AFailureAmongTheTracksIsTheOneOnOneThread) {
    constexpr std::int64_t kBeat = 960'000;
    QRBSession session = drawnSession(5);
    session.midiSources.push_back(
        QRBMIDISource{.id = "riff", .lengthTick = kBeat, .notes = {QRBMIDINote{.pitch = 60}}});
    QRBTrack looping;
    looping.name = "Looping";
    looping.kind = QRBTrackKind{.value = QRBTrackKind::MIDI};
    looping.isTickBased = true;
    looping.midiClips = {QRBMIDIClip{.sourceID = "riff",
                                     .name = "Riff",
                                     .positionTick = 0,
                                     .lengthTick = (QRBToSteinbergMIDIAdapter::kMaxLoopParts + 2) * kBeat,
                                     .loop = true}};
    session.tracks.insert(session.tracks.begin() + static_cast<std::ptrdiff_t>(session.tracks.size() / 2),
                          std::move(looping));
    const Projected one = projected(session, {.target = "cpr"}, kOneThread, false);
    ASSERT_FALSE(one.outcome);
    EXPECT_NE(one.error.find("'Looping'"), std::string::npos) << one.error;
    expectAsOnOneThread(session, {.target = "cpr"});
}

}  // namespace
