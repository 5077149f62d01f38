#include "VantrelRPPReadAdapter/RPPToQRBAdapter.h"
#include "VantrelRPPReadAdapter/detail/RPPItemsAhead.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/ConversionCancellationToken.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using RPPToQRBAdapter::ItemsAhead;
using RPPToQRBAdapter::TrackClipsAhead;

const std::string kAudioFolder = (std::filesystem::path(VANTREL_SHARED_DIR) / "fixtures" / "real" / "wav").string();

// A session drawn from the seed whose tracks meet what a track's items can be:
// files missing and real ones, files sharing a name in two folders, items
// without a source, files of no media kind, items in musical time on tracks in
// either time, fades that overlap, channel modes dropped and unknown, gains;
// and tracks whose clips go on more than one track (a video track beside, a
// track split by width) or are placed by other rules (takes, fixed lanes).
RPPProject drawnSession(std::uint32_t seed, std::size_t trackCount) {
    std::mt19937 random(seed);
    const auto pick = [&](std::uint32_t count) { return std::uniform_int_distribution<std::uint32_t>(0, count - 1)(random); };
    const std::vector<std::string> real = {"lordB8r-reaper__Vox - 001-01.wav", "lordB8r-reaper__Zoom (monitor) - 003-01.wav"};
    RPPProject project;
    for (std::size_t t = 0; t < trackCount; ++t) {
        RPPTrack track;
        track.name = pick(5) == 0 ? "Same" : "T" + std::to_string(t);
        if (pick(3) == 0) track.beat = static_cast<std::int64_t>(pick(3)) - 1;
        if (pick(6) == 0) track.nchan = 4;
        const std::uint32_t kind = pick(10);
        if (kind == 0) {
            track.freeMode = 2;
            track.itemLanes = 2;
            track.laneNames = {"A", "B"};
        }
        const std::size_t items = 1 + pick(40);
        double at = 0.0;
        for (std::size_t i = 0; i < items; ++i) {
            RPPItem item;
            at += 0.25 * pick(8);
            item.position = at;
            item.length = 0.5 + 0.25 * pick(8);
            item.soffs = 0.001 * pick(400);
            item.name = pick(4) == 0 ? "" : "Item " + std::to_string(i);
            item.iguid = pick(3) == 0 ? "" : "{" + std::to_string(seed) + "-" + std::to_string(t) + "-" + std::to_string(i) + "}";
            item.fadeIn = RPPFade{.shape = 0.1 * pick(5), .curveType = static_cast<double>(pick(7)), .time = 0.05 * pick(20)};
            item.fadeOut = RPPFade{.shape = 0.0, .curveType = static_cast<double>(pick(7)), .time = 0.05 * pick(20)};
            item.volume = pick(4) == 0 ? 0.5 : 1.0;
            item.color = pick(5) == 0 ? 0x1000000 | static_cast<std::int64_t>(pick(0xFFFFFF)) : 0;
            item.chanMode = std::vector<std::int64_t>{0, 0, 0, 1, 3, 67, 200}[pick(7)];
            if (pick(4) == 0) item.beat = static_cast<std::int64_t>(pick(3)) - 1;
            if (pick(5) == 0) item.snapOffs = 0.01 * pick(10);
            if (pick(6) == 0) item.playRate = 2.0;
            item.laneIndex = kind == 0 ? pick(2) : 0;
            switch (pick(16)) {
            case 0: break;  // no source
            case 1: item.sourceFile = "notes.txt"; break;
            case 2: item.sourceFile = (pick(2) == 0 ? "x/" : "y/") + std::string("shared.wav"); break;
            case 3:
                if (kind == 2) item.sourceFile = "film.mov", item.isVideo = true;
                break;
            case 4: case 5: item.sourceFile = real[kind == 3 ? pick(2) : 0]; break;
            default: item.sourceFile = "gone " + std::to_string(pick(60)) + ".wav"; break;
            }
            if (kind == 1 && pick(2) == 0) {
                item.takes = {RPPTake{.sourceFile = "take a.wav", .name = "A"}, RPPTake{.sourceFile = "take b.wav", .name = "B"}};
                item.takeCount = 2;
            }
            track.items.push_back(std::move(item));
        }
        project.tracks.push_back(std::move(track));
    }
    return project;
}

struct Converted {
    RPPToQRBAdapter::TrackConversionResult result;
    RPPPreflightReport report;
};

Converted convertDrawn(const RPPProject& project, std::size_t threshold, std::size_t threads,
                       const ConversionCancellationToken* cancellation = nullptr) {
    Converted converted;
    const std::vector<RPPTempoListPoint> tempo = {{0.0, 100.0, false}, {6.0, 140.0, true}, {12.0, 90.0, false}};
    RPPToQRBAdapter::TrackConversionInput input{.sampleRate = 48000,
                                                .projectFolder = kAudioFolder,
                                                .tempoList = tempo,
                                                .tempo = 100.0,
                                                .timeLockMode = 0,
                                                .cancellation = cancellation,
                                                .itemsAheadThreshold = threshold,
                                                .itemsAheadThreads = threads};
    converted.result = RPPToQRBAdapter::convertTracks(project.tracks, input, converted.report);
    return converted;
}

// The clips made ahead on threads are those made track by track: the same
// tracks, clips, pool files, names and findings in the same order.
TEST(RPPItemsAheadTests, ClipsMadeAheadAreThoseMadeTrackByTrack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    constexpr std::size_t kInTurn = std::numeric_limits<std::size_t>::max();
    for (const std::uint32_t seed : {1u, 2u, 3u, 4u}) {
        const RPPProject project = drawnSession(seed, 30);
        const Converted inTurn = convertDrawn(project, kInTurn, 0);
        ASSERT_FALSE(inTurn.result.tracks.empty());
        for (const std::size_t threads : {1u, 2u, 3u, 5u}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(threads) + " thread(s)");
            const Converted ahead = convertDrawn(project, 0, threads);
            EXPECT_TRUE(ahead.result.tracks == inTurn.result.tracks);
            EXPECT_TRUE(ahead.result.poolFiles == inTurn.result.poolFiles);
            EXPECT_EQ(ahead.result.mediaNames, inTurn.result.mediaNames);
            EXPECT_EQ(ahead.result.mainTrackNames, inTurn.result.mainTrackNames);
            EXPECT_TRUE(ahead.report == inTurn.report);
        }
    }
}

// A session cancelled before or while its tracks are converted stops with the
// cancellation, its threads stopped and joined, and one not cancelled gives
// what one thread gives.
TEST(RPPItemsAheadTests, ACancelledSessionStopsItsThreads) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const RPPProject project = drawnSession(7, 60);
    const Converted inTurn = convertDrawn(project, std::numeric_limits<std::size_t>::max(), 0);
    for (const std::size_t threads : {1u, 3u}) {
        ConversionCancellationToken before;
        before.cancel();
        EXPECT_THROW(convertDrawn(project, 0, threads, &before), ConversionCancellationError);
        ConversionCancellationToken during;
        std::thread canceller([&] { during.cancel(); });
        try {
            const Converted ahead = convertDrawn(project, 0, threads, &during);
            EXPECT_TRUE(ahead.result.tracks == inTurn.result.tracks);
        } catch (const ConversionCancellationError&) {
        }
        canceller.join();
    }
}

// Each track's clips are taken in order whichever thread made them; a track
// whose making fails, one whose clips are not made (given nothing) and one
// passed without being taken leave the others as they are, on one thread or
// several, however far ahead the threads may go.
TEST(RPPItemsAheadTests, TracksAreTakenInOrderAndAFailureGivesNothing) {
    constexpr std::size_t kTracks = 40;
    const auto made = [](std::size_t index) -> std::optional<TrackClipsAhead> {
        if (index == 5) throw std::bad_alloc();
        if (index == 17) throw std::runtime_error("seventeen");
        if (index % 9 == 4) return std::nullopt;
        TrackClipsAhead clips;
        clips.timebaseCode = static_cast<std::int64_t>(index);
        clips.clips.resize(index % 3);
        return clips;
    };
    for (const std::size_t threads : {1u, 2u, 4u}) {
        for (const std::size_t lookahead : {1u, 3u, 8u}) {
            SCOPED_TRACE(std::to_string(threads) + " thread(s), " + std::to_string(lookahead) + " ahead");
            std::atomic<std::size_t> calls = 0;
            ItemsAhead ahead(
                kTracks,
                [&](std::size_t index) {
                    ++calls;
                    return made(index);
                },
                threads, lookahead);
            ASSERT_EQ(ahead.threadCount(), threads);
            for (std::size_t index = 0; index < kTracks; ++index) {
                if (index % 7 != 6) {
                    const auto taken = ahead.take(index);
                    if (taken) {
                        EXPECT_EQ(taken->timebaseCode, static_cast<std::int64_t>(index));
                        EXPECT_EQ(taken->clips.size(), index % 3);
                    }
                    if (index == 5 || index == 17 || index % 9 == 4) {
                        EXPECT_FALSE(taken);
                    }
                }
                ahead.passed(index);
            }
            EXPECT_LE(calls.load(), kTracks);
        }
    }
}

// Threads that sleep once the window is full are woken as the caller moves on,
// so that every track after the first is made ahead of a caller slow enough to
// let them: with one track ahead or a few, on one thread or several. (A thread
// left asleep shows as a track never begun, which the caller then takes unmade.)
TEST(RPPItemsAheadTests, ThreadsMakeEveryTrackAheadOfASlowCaller) {
    constexpr std::size_t kTracks = 24;
    for (const std::size_t threads : {1u, 2u, 3u}) {
        for (const std::size_t lookahead : {1u, 2u, 3u, 8u}) {
            SCOPED_TRACE(std::to_string(threads) + " thread(s), " + std::to_string(lookahead) + " ahead");
            std::vector<std::atomic<bool>> begun(kTracks);
            ItemsAhead ahead(
                kTracks,
                [&](std::size_t index) -> std::optional<TrackClipsAhead> {
                    begun[index] = true;
                    TrackClipsAhead clips;
                    clips.timebaseCode = static_cast<std::int64_t>(index);
                    return clips;
                },
                threads, lookahead);
            ASSERT_EQ(ahead.threadCount(), threads);
            for (std::size_t index = 0; index < kTracks; ++index) {
                if (index > 0) {
                    // Waits for a thread to begin the track (a long while only when none ever does).
                    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                    while (!begun[index] && std::chrono::steady_clock::now() < until)
                        std::this_thread::sleep_for(std::chrono::microseconds(100));
                }
                const auto taken = ahead.take(index);
                if (index > 0) {
                    ASSERT_TRUE(taken) << "track " << index << " was not made ahead";
                    EXPECT_EQ(taken->timebaseCode, static_cast<std::int64_t>(index));
                }
                ahead.passed(index);
            }
        }
    }
}

// Threads that go when the caller fails stop after the track each is making,
// without making the tracks the caller never reached.
TEST(RPPItemsAheadTests, ThreadsGoWithoutMakingTheTracksNotReached) {
    std::atomic<std::size_t> calls = 0;
    {
        ItemsAhead ahead(
            1000,
            [&](std::size_t) -> std::optional<TrackClipsAhead> {
                ++calls;
                return TrackClipsAhead{};
            },
            3, 4);
        // Made by a thread, or by the caller when it comes before any thread has begun it.
        ahead.take(0);
        ahead.passed(0);
    }
    // The track passed and at most the lookahead beyond it.
    EXPECT_LE(calls.load(), 1u + 4u);
}

}  // namespace
