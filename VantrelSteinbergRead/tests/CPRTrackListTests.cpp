#include "VantrelSteinbergRead/Container/CPRChunkChain.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/CPRTrackList.h"
#include "VantrelSteinbergRead/CPRTrackReaders.h"
#include "VantrelSteinbergRead/testsupport/CPRModelTestFiles.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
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
