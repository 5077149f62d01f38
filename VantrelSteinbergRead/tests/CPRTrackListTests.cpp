#include "VantrelSteinbergRead/Container/CPRChunkChain.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/CPRTrackList.h"
#include "VantrelSteinbergRead/CPRTrackReaders.h"
#include "VantrelSteinbergRead/testsupport/CPRModelTestFiles.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/UUIDText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A track object: its name wire and a musical timebase field, then filler.
void trackObject(CPRModelTestFile& file, const char* className, const char* name) {
    const auto track = file.open(className);
    file.w.zeros(30);
    file.w.wire(name);
    file.w.u32(0), file.w.zeros(8);
    file.w.zeros(16);
    file.close(track);
}

CPRParsedFile arrangement(CPRModelTestFile& file) {
    file.w.zeros(16);
    auto parsed = file.parsed();
    parsed.roots = {{.offset = 0, .name = "Arrangement1", .nameEnd = 0,
                     .extentEnd = static_cast<std::int64_t>(parsed.data.size())}};
    return parsed;
}

TEST(CPRTrackList, KindsOrderAndIgnoredClasses) {
    CPRModelTestFile file;
    file.w.zeros(8);
    trackObject(file, "MMidiPartTrackEvent", "Parts");
    trackObject(file, "MAudioTrackEvent", "Guitar");
    trackObject(file, "MTrackEvent", "never a track");
    trackObject(file, "MAudioTrackEvent", "Bass");
    trackObject(file, "MMidiPartTrackEvent", "More parts");
    CPRProjectModel model;
    CPRTrackList::readTrackList(arrangement(file), model, nullptr);
    std::vector<std::string> tracks;
    for (const auto& track : model.tracks) tracks.push_back(track.kind + ":" + track.name);
    EXPECT_THAT(tracks, ElementsAre("MidiPart:Parts", "Audio:Guitar", "Audio:Bass", "MidiPart:More parts"));
    EXPECT_EQ(CPRTrackList::trackKind("MFXChannelTrackEvent"), "FX Channel");
    EXPECT_EQ(CPRTrackList::trackKind("MRulerTrack"), "Ruler");
}

// Objects hold whole objects: a folder its tracks, kept. A word in a track's content
// that reads as the folder class's word, with a size that fits the arrangement, would
// make a folder that starts inside the track and spans the tracks after it; in a large
// project such words turned hundreds of tracks into the content of a folder named after
// a clip. Wherever such a size ends past the track, it is no object.
TEST(CPRTrackList, AnObjectThatStartsInsideATrackAndEndsPastItIsNoTrack) {
    for (const int tracksSpanned : {1, 2}) {
        SCOPED_TRACE(std::to_string(tracksSpanned) + " tracks spanned");
        CPRModelTestFile file;
        file.w.zeros(8);
        const auto folder = file.open("MFolderTrack");
        file.w.zeros(30);
        file.w.wire("Drums");
        file.w.zeros(16);
        trackObject(file, "MAudioTrackEvent", "Kick");
        file.close(folder);
        const auto guitar = file.open("MAudioTrackEvent");
        file.w.zeros(30);
        file.w.wire("Guitar");
        file.w.u32(0), file.w.zeros(8);
        file.w.reference(file.parsed().classesByName.at("MFolderTrack").declarationOffset);
        const auto stray = file.w.openSize();
        file.w.zeros(30);
        file.w.wire("take 36");
        file.w.zeros(16);
        file.close(guitar);
        trackObject(file, "MAudioTrackEvent", "Bass");
        if (tracksSpanned == 2) trackObject(file, "MAudioTrackEvent", "Keys");
        file.close(stray);
        if (tracksSpanned == 1) trackObject(file, "MAudioTrackEvent", "Keys");
        CPRProjectModel model;
        CPRTrackList::readTrackList(arrangement(file), model, nullptr);
        std::vector<std::string> tracks;
        for (const auto& track : model.tracks) tracks.push_back(track.kind + ":" + track.name);
        EXPECT_THAT(tracks, ElementsAre("Folder:Drums", "Audio:Kick", "Audio:Guitar", "Audio:Bass", "Audio:Keys"));
    }
}

// A word in a track's content that names a track class, with a size that ends inside the
// track, crosses no track; but where it crosses an object in the track (an event, a list)
// it is no object of the object index, and no track. The search for a class's objects took
// such words as folder and tempo tracks inside the track.
TEST(CPRTrackList, AWordThatCrossesAnObjectInsideATrackIsNoTrack) {
    for (const char* strayClass : {"MFolderTrack", "MTempoTrackEvent"}) {
        SCOPED_TRACE(strayClass);
        CPRModelTestFile file;
        file.w.zeros(8);
        const auto folder = file.open("MFolderTrack");
        file.w.zeros(30);
        file.w.wire("Drums");
        file.w.zeros(16);
        trackObject(file, "MAudioTrackEvent", "Kick");
        file.close(folder);
        trackObject(file, "MTempoTrackEvent", "Tempo");
        const auto guitar = file.open("MAudioTrackEvent");
        file.w.zeros(30);
        file.w.wire("Guitar");
        file.w.u32(0), file.w.zeros(8);
        const auto event = file.open("UEventHolder");
        file.w.zeros(12);
        file.w.reference(file.parsed().classesByName.at(strayClass).declarationOffset);
        const auto stray = file.w.openSize();
        file.w.zeros(30);
        file.w.wire("take 36");
        file.w.zeros(16);
        file.close(event);
        file.w.zeros(8);
        file.close(stray);
        file.w.zeros(8);
        file.close(guitar);
        trackObject(file, "MAudioTrackEvent", "Bass");
        CPRProjectModel model;
        CPRTrackList::readTrackList(arrangement(file), model, nullptr);
        std::vector<std::string> tracks;
        for (const auto& track : model.tracks) tracks.push_back(track.kind + ":" + track.name);
        EXPECT_THAT(tracks, ElementsAre("Folder:Drums", "Audio:Kick", "Tempo:Tempo", "Audio:Guitar", "Audio:Bass"));
    }
}

// A MIDI part that cannot be read used to end the whole track list, even in a project
// whose tracks hold no MIDI: it is now skipped with a diagnostic.
TEST(CPRTrackList, AnUnreadableMidiPartCostsOnlyThatPart) {
    CPRModelTestFile file;
    file.w.zeros(8);
    trackObject(file, "MAudioTrackEvent", "Guitar");
    const auto part = file.open("MMidiPartEvent");
    file.w.u32(0xFFFFFFFF), file.w.zeros(20);
    file.close(part);
    CPRProjectModel model;
    CPRTrackList::readTrackList(arrangement(file), model, nullptr);
    ASSERT_EQ(model.tracks.size(), 1u);
    EXPECT_EQ(model.tracks[0].name, "Guitar");
    ASSERT_FALSE(model.diagnostics.empty());
    EXPECT_THAT(model.diagnostics[0].message, HasSubstr("MIDI part at byte"));
}

TEST(CPRTrackList, AStrictTrackWithoutTimebaseFailsTheRead) {
    CPRModelTestFile file;
    file.w.zeros(8);
    const auto track = file.open("MAudioTrackEvent");
    file.w.zeros(40);
    file.close(track);
    CPRProjectModel model;
    model.tracks.push_back({.name = "kept"});
    EXPECT_THROW(CPRTrackList::readTrackList(arrangement(file), model, nullptr), CPRError);
    ASSERT_EQ(model.tracks.size(), 1u);  // the previous list stays
}

}  // namespace

namespace {

// The parts of [from, to) as the plain pass over every part finds them.
std::vector<std::size_t> partsInByScan(const std::vector<CPRMidiPartModel>& parts, std::int64_t from, std::int64_t to) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (parts[i].frameOffset >= from && parts[i].frameOffset < to) found.push_back(i);
    return found;
}

// Parts out of file order, several at one offset, some never read (-1); ranges empty,
// inverted, touching a part at either end, and past every part.
TEST(CPRMidiPartsByFrame, FindsThePartsOfEveryRangeAsAScanOverEveryPartDoes) {
    std::mt19937 random(20261229);
    for (const int count : {0, 1, 2, 7, 64, 500}) {
        SCOPED_TRACE(count);
        std::vector<CPRMidiPartModel> parts(static_cast<std::size_t>(count));
        const int spread = count / 3 + 2;
        for (auto& part : parts) part.frameOffset = static_cast<std::int64_t>(random() % spread) * 10 - 10;
        if (count % 2 == 0) std::sort(parts.begin(), parts.end(), [](auto& a, auto& b) { return a.frameOffset < b.frameOffset; });
        const CPRTrackList::CPRMidiPartsByFrame index(parts);
        std::vector<std::pair<std::int64_t, std::int64_t>> ranges = {{-100, 100000}, {0, 0}, {10, 0}, {-10, -9}, {0, 10}, {5, 15}, {100000, 100001}};
        for (int i = 0; i < 200; ++i) {
            const auto a = static_cast<std::int64_t>(random() % (spread * 10 + 20)) - 15;
            const auto b = a + static_cast<std::int64_t>(random() % 60) - 5;
            ranges.emplace_back(a, b);
        }
        for (const auto& [from, to] : ranges) {
            SCOPED_TRACE(std::to_string(from) + ".." + std::to_string(to));
            EXPECT_EQ(index.in(from, to), partsInByScan(parts, from, to));
        }
    }
}

// Each project of the corpus that the archive reader parses, under its file name; one
// it refuses must be of an older generation.
void forEachParsedCorpusProject(const std::function<void(const CPRParsedFile&)>& visit) {
    for (const auto& path : SharedFixtures::corpusFiles("cpr")) {
        const auto extension = path.extension().string();
        if (extension != ".cpr" && extension != ".npr") continue;
        SCOPED_TRACE(path.filename().string());
        std::optional<CPRParsedFile> read;
        try {
            read = CPRParsedArchive::parseCPRArchive(CPRTestProjects::readRealProject(path.filename().string()));
        } catch (const CPRError& error) {
            EXPECT_THAT(error.what(), HasSubstr("is of an older generation"));
            continue;
        }
        visit(*read);
    }
}

// Every MIDI, instrument and sampler track of every project of the corpus holds the parts
// a scan over all parts of the project finds in its range, in their order, on its timebase.
TEST(CPRMidiPartsByFrame, EveryCorpusTrackHoldsThePartsAScanFinds) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::size_t midiTracks = 0;
    forEachParsedCorpusProject([&](const CPRParsedFile& parsed) {
        CPRProjectModel model;
        CPRTrackList::readTrackList(parsed, model, nullptr);
        std::vector<CPRMidiPartModel> parts;
        try {
            parts = CPRMidi::readMidiParts(parsed, CPRMidi::registryWords(parsed)).parts;
        } catch (const VantrelError&) {
        }
        const CPRTrackList::CPRMidiPartsByFrame index(parts);
        for (const auto& track : model.tracks) {
            if (track.kind != "MIDI" && track.kind != "Instrument" && track.kind != "Sampler") continue;
            SCOPED_TRACE(track.name);
            ++midiTracks;
            const auto from = track.headerStart >= 0 ? track.headerStart : track.objectStart;
            const auto scanned = partsInByScan(parts, from, track.objectEnd);
            EXPECT_EQ(index.in(from, track.objectEnd), scanned);
            std::vector<CPRMidiPartModel> expected;
            for (const auto i : scanned) {
                expected.push_back(parts[i]);
                expected.back().setTimebase(track.timebase);
            }
            EXPECT_EQ(track.midiParts, expected);
        }
        });
    EXPECT_GT(midiTracks, 0u);
}

// Every audio track of every project of the corpus reads the same fields of its own
// (flags, notepad, volume, pan, channel format) with the bodies of its events passed over
// as from all of its bytes: no real track keeps one inside an event, and no event holds
// bytes shaped as one ahead of the track's.
TEST(CPRTrackList, EveryCorpusAudioTrackReadsItsFieldsAsWithItsEventsBytes) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::size_t tracksWithEvents = 0;
    forEachParsedCorpusProject([&](const CPRParsedFile& parsed) {
        CPRProjectModel model;
        CPRTrackList::readTrackList(parsed, model, nullptr);
        for (const auto& track : model.tracks) {
            if (track.kind != "Audio") continue;
            SCOPED_TRACE(track.name);
            std::vector<CPRByteRange> events;
            for (const auto& event : parsed.ownersOfClass("MAudioEvent", track.objectStart, track.objectEnd))
                events.push_back({event.bodyStart, event.bodyStart + event.bodySize});
            if (!events.empty()) ++tracksWithEvents;
            const auto fieldsRead = [&](std::span<const CPRByteRange> passedOver) {
                CPRTrackModel fields{.kind = track.kind, .className = track.className, .objectStart = track.objectStart,
                                     .objectEnd = track.objectEnd, .headerStart = track.headerStart};
                const std::string_view notepadWord("daPN");
                const auto notepad = CPRChunkChain::findBytesOutside(
                    parsed.data, std::as_bytes(std::span(notepadWord)), track.objectStart, track.objectEnd, passedOver);
                CPRTrackReaders::readTrackFlags(parsed.data, fields, notepad, passedOver);
                CPRTrackReaders::readTrackVolume(parsed.data, fields, model.plus12Scale, passedOver);
                CPRTrackReaders::readTrackChannelFormat(parsed.data, fields, passedOver);
                return fields;
            };
            EXPECT_EQ(fieldsRead(events), fieldsRead({}));
        }
        });
    EXPECT_GT(tracksWithEvents, 0u);
}

}  // namespace

namespace {

using CPRTrackList::CPRTrackBuildThreads;

// What a read of the track list leaves: the tracks, the diagnostics, the event reads, or
// the error that ended it (its message; empty when none).
struct TrackListRead {
    std::vector<CPRTrackModel> tracks;
    std::vector<CPRReadDiagnostic> diagnostics;
    CPRAudioEventReads eventReads;
    std::string failure;
    bool operator==(const TrackListRead&) const = default;
};

TrackListRead readWith(const CPRParsedFile& parsed, const CPRTrackBuildThreads& threads,
                       const ConversionCancellationToken* token = nullptr) {
    TrackListRead read;
    CPRProjectModel model;
    try {
        CPRTrackList::readTrackList(parsed, model, token, &read.eventReads, threads);
    } catch (const VantrelError& error) {
        read.failure = error.what();
    }
    read.tracks = std::move(model.tracks);
    read.diagnostics = std::move(model.diagnostics);
    return read;
}

const CPRTrackBuildThreads kOneThread{.maximumThreads = 1};

// The ways of building on several threads: batches of one track, of one or two, of about
// ten, and of every track of a small project; two, three and four threads.
std::vector<CPRTrackBuildThreads> severalThreads() {
    std::vector<CPRTrackBuildThreads> ways;
    for (const unsigned threads : {2u, 3u, 4u})
        for (const std::int64_t span : {std::int64_t{1}, std::int64_t{32 * 150}, std::int64_t{32 * 1000}, CPRResidentPages::kDefaultSpan})
            ways.push_back({.minimumBytes = 0, .maximumThreads = threads, .span = span});
    return ways;
}

std::string describe(const CPRTrackBuildThreads& threads) {
    return std::to_string(threads.maximumThreads) + " threads, span " + std::to_string(threads.span);
}

// Every project of the corpus reads the same tracks, diagnostics, event reads and error
// when its tracks are built on several threads as on one, whatever the batches.
TEST(CPRTrackListOnThreads, EveryCorpusProjectReadsAsOnOneThread) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::size_t tracks = 0;
    forEachParsedCorpusProject([&](const CPRParsedFile& plain) {
        const auto parsed = CPRParsedArchive::withOwnerIndex(plain);
        const auto expected = readWith(parsed, kOneThread);
        tracks += expected.tracks.size();
        for (const auto& threads : severalThreads()) {
            SCOPED_TRACE(describe(threads));
            EXPECT_EQ(readWith(parsed, threads), expected);
        }
    });
    EXPECT_GT(tracks, 0u);
}

// An audio event at `start` holding an object of the event class too short for an event,
// which the read leaves out with a diagnostic naming its byte.
void eventWithShortNested(CPRModelTestFile& file, double start) {
    const auto event = file.open("MAudioEvent");
    file.w.u8(0), file.w.u8(0), file.w.f64(start), file.w.f64(480.0), file.w.f64(0.0);
    const auto stub = file.open("MAudioEvent");
    file.w.zeros(10);
    file.close(stub);
    file.w.zeros(4);
    file.close(event);
}

// A project mapped from the file it was written to (the read of a job's own project) lets
// go of its pages while the threads read: every corpus project reads from its mapping, on
// threads whose pages go every few kilobytes, what its bytes held in memory read on one.
TEST(CPRTrackListOnThreads, EveryCorpusProjectMappedFromItsFileReadsAsHeldOnOneThread) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    namespace fs = std::filesystem;
    const auto folder = fs::temp_directory_path() / ("vantrel-track-threads-" + UUIDText::generate());
    fs::create_directories(folder);
    std::size_t projects = 0;
    forEachParsedCorpusProject([&](const CPRParsedFile& plain) {
        const auto path = folder / ("project-" + std::to_string(projects++) + ".cpr");
        PlatformFileIO::writeDurably(std::span(plain.data.data(), plain.data.size()), path);
        auto bytes = PlatformFileBytes::readJustWrittenFile(path);
        ASSERT_TRUE(bytes.mapped());
        const auto mapped = CPRParsedArchive::withOwnerIndex(CPRParsedArchive::parseCPRArchive(std::move(bytes)));
        const auto expected = readWith(CPRParsedArchive::withOwnerIndex(plain), kOneThread);
        for (const std::int64_t span : {std::int64_t{4096}, std::int64_t{64} << 10}) {
            SCOPED_TRACE(span);
            EXPECT_EQ(readWith(mapped, {.minimumBytes = 0, .maximumThreads = 4, .span = span}), expected);
        }
    });
    EXPECT_GT(projects, 0u);
    fs::remove_all(folder);
}

// A hand-made arrangement of many tracks, those at the given places without their
// timebase, which fails the read of a strict track. Every third audio track holds an
// event whose nested object the read leaves out with a diagnostic.
CPRParsedFile manyTracks(std::size_t count, const std::vector<std::size_t>& withoutTimebase) {
    CPRModelTestFile file;
    file.w.zeros(8);
    for (std::size_t i = 0; i < count; ++i) {
        const auto name = "Track " + std::to_string(i);
        if (std::find(withoutTimebase.begin(), withoutTimebase.end(), i) == withoutTimebase.end()) {
            if (i % 5 == 4) {
                trackObject(file, "MGroupChannelTrackEvent", name.c_str());
                continue;
            }
            const auto track = file.open("MAudioTrackEvent");
            file.w.zeros(30);
            file.w.wire(name);
            file.w.u32(0), file.w.zeros(8);
            file.w.zeros(16);
            if (i % 3 == 0) eventWithShortNested(file, static_cast<double>(i));
            file.close(track);
            continue;
        }
        const auto track = file.open("MAudioTrackEvent");
        file.w.zeros(30);
        file.w.wire(name);
        file.w.zeros(4);
        file.close(track);
    }
    return arrangement(file);
}

// A track that fails the read ends it on several threads with the error the read on one
// thread meets first, and the event reads that read leaves: the first failing track's,
// wherever it falls in a batch and among the batches, and whatever fails after it.
TEST(CPRTrackListOnThreads, TheFirstTrackThatFailsEndsTheReadAsOnOneThread) {
    const std::vector<std::vector<std::size_t>> cases = {
        {}, {0}, {1}, {100}, {199}, {37, 38}, {150, 20}, {60, 61, 120, 180, 199},
    };
    for (const auto& failing : cases) {
        std::string places;
        for (const auto i : failing) places += std::to_string(i) + " ";
        SCOPED_TRACE("without timebase: " + places);
        const auto parsed = manyTracks(200, failing);
        const auto expected = readWith(parsed, kOneThread);
        EXPECT_EQ(expected.failure.empty(), failing.empty()) << expected.failure;
        if (failing.empty()) {
            EXPECT_EQ(expected.tracks.size(), 200u);
            EXPECT_EQ(expected.diagnostics.size(), 54u);
            EXPECT_EQ(expected.eventReads.byObject.size(), 54u);
        }
        for (const auto& threads : severalThreads()) {
            SCOPED_TRACE(describe(threads));
            EXPECT_EQ(readWith(parsed, threads), expected);
        }
    }
}

// Tracks whose bodies hold less than the threshold stay on the calling thread; the same
// tracks either way, and with a threshold met by the bytes exactly.
TEST(CPRTrackListOnThreads, TheThresholdOnlyChoosesTheThreads) {
    const auto parsed = manyTracks(40, {});
    const auto expected = readWith(parsed, kOneThread);
    ASSERT_EQ(expected.tracks.size(), 40u);
    std::int64_t bodies = 0;
    for (const auto& track : expected.tracks) bodies += track.objectEnd - track.objectStart;
    for (const std::int64_t minimum : {std::int64_t{0}, bodies - 1, bodies, bodies + 1, CPRTrackBuildThreads{}.minimumBytes}) {
        SCOPED_TRACE(minimum);
        EXPECT_EQ(readWith(parsed, {.minimumBytes = minimum, .maximumThreads = 4, .span = 300}), expected);
    }
}

// A job cancelled before the read ends it on several threads as on one; cancelled while
// the threads build, the read either ends with the cancellation or reads what one thread
// reads, never part of it, and leaves no thread behind.
TEST(CPRTrackListOnThreads, ACancelledJobEndsTheReadOnEveryThread) {
    const auto parsed = manyTracks(3000, {});
    const auto expected = readWith(parsed, kOneThread);
    const CPRTrackBuildThreads threads{.minimumBytes = 0, .maximumThreads = 4, .span = 4096};
    {
        ConversionCancellationToken token;
        token.cancel();
        const auto read = readWith(parsed, threads, &token);
        EXPECT_EQ(read.failure, ConversionCancellationError().what());
        EXPECT_TRUE(read.tracks.empty());
    }
    std::size_t cancelled = 0;
    for (const int delayMicroseconds : {0, 50, 200, 1000, 5000}) {
        SCOPED_TRACE(delayMicroseconds);
        ConversionCancellationToken token;
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds));
            token.cancel();
        });
        const auto read = readWith(parsed, threads, &token);
        canceller.join();
        if (read.failure.empty()) {
            EXPECT_EQ(read, expected);
            continue;
        }
        ++cancelled;
        EXPECT_EQ(read.failure, ConversionCancellationError().what());
        EXPECT_TRUE(read.tracks.empty());
    }
    EXPECT_GT(cancelled, 0u);
}

}  // namespace
