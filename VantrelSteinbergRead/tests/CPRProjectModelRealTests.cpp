// The project model of the real Cubase projects of the shared fixtures: what each one
// holds once read end to end.
#include "VantrelSteinbergRead/CPRAudioEvents.h"
#include "VantrelSteinbergRead/CPRAudioPoolTree.h"
#include "VantrelSteinbergRead/Container/CPRChunkChain.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/CPRTrackList.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <span>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace {

constexpr const char* kEmpty = "grand-criteria-of-excellence-jazz__Untitled1-01-(Empty).bak.cpr";

const char* const kAllProjects[] = {
    "shreyasgune-reaper_projects__Nebula-02(2).bak.cpr", "shreyasgune-reaper_projects__Nebula-07.bak.cpr",
    "shreyasgune-reaper_projects__nebulaDrums.bak.cpr",  "shreyasgune-reaper_projects__supernova_final.cpr",
    "GeneralGrifon-Cubase__barbie.cpr",                  "grand-criteria-of-excellence-jazz__5x-Greezy_Multitrack.cpr",
    "grand-criteria-of-excellence-jazz__Gtr Trio Template.cpr", kEmpty,
};

TEST(CPRProjectModelReal, TheEmptyProjectHasNoTrackTheDefaultTempoAndTheStereoOutBus) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto model = CPRProjectParse::parseProjectModel(CPRTestProjects::readRealProject(kEmpty));
    EXPECT_EQ(model.container, "RIF2");
    EXPECT_EQ(model.creator, "Cubase");
    EXPECT_EQ(model.creatorVersion, "15.0.6");
    // No track holds events: the model lists only the project's own tracks (the output
    // folder and channel, tempo, signature, an automation track and the marker track).
    std::vector<std::string> kinds;
    for (const auto& track : model.tracks) kinds.push_back(track.kind);
    EXPECT_THAT(kinds, ::testing::ElementsAre("Folder", "OutputBus", "Tempo", "Signature", "Automation", "Marker"));
    EXPECT_EQ(model.tempoBPM, 120.0);
    EXPECT_TRUE(model.tempoAnchors.empty());  // a single tempo event is no map
    EXPECT_TRUE(model.signatures.empty());    // a lone 4/4 is no map: the project is in 4/4
    ASSERT_EQ(model.outputBuses.size(), 1u);
    EXPECT_EQ(model.outputBuses[0].name, "Stereo Out");
    EXPECT_EQ(model.outputBuses[0].format, "stereo");
    EXPECT_TRUE(model.outputBuses[0].isDefault);
}

// Every real project names the input list "OwnInputBus" and the arrangement "Output
// Arrangement"; read by the names of the documentation alone the stereo bus was skipped.
TEST(CPRProjectModelReal, EveryProjectHasItsStereoOutBus) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const auto* file : kAllProjects) {
        SCOPED_TRACE(file);
        const auto model = CPRProjectParse::parseProjectModel(CPRTestProjects::readRealProject(file));
        ASSERT_FALSE(model.outputBuses.empty());
        const auto& bus = model.outputBuses.front();
        EXPECT_EQ(bus.name, "Stereo Out");
        EXPECT_EQ(bus.speakers, (std::vector<std::int64_t>{1, 2}));
        EXPECT_EQ(bus.format, "stereo");
        EXPECT_NE(bus.busUID, 0);
        // Cubase 7 names a child bus's arrangement as its parent's ("Output Arrangement");
        // read by the newer name alone, the Left and Right children of nebulaDrums' bus had no
        // speakers and no format, and a conversion to Pro Tools stopped on the empty format.
        for (const auto& child : bus.subPaths) {
            SCOPED_TRACE(child.name);
            EXPECT_FALSE(child.format.empty());
            ASSERT_FALSE(child.speakers.empty());
            for (const auto speaker : child.speakers)
                EXPECT_THAT(bus.speakers, ::testing::Contains(speaker));
        }
        // No real project holds video; every one has a pool.
        ASSERT_TRUE(model.videoPoolRoot);
        EXPECT_EQ(model.videoPoolRoot->name, "Media");
        EXPECT_EQ(model.videoPoolRoot->folders.size(), 3u);  // audio, video, trash
        EXPECT_TRUE(model.videoPoolEntries.empty());
    }
}

// Each project has one tempo event (a single event is no tempo map); the project tempo
// comes from it: 136 BPM in Cubase 8.5, 108.000111 and 120 in Cubase 15.
TEST(CPRProjectModelReal, TheProjectTempoComesFromTheFirstTempoEvent) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::pair<const char*, double> kTempos[] = {
        {"GeneralGrifon-Cubase__barbie.cpr", 136.0},
        {"grand-criteria-of-excellence-jazz__5x-Greezy_Multitrack.cpr", 108.000111},
        {"grand-criteria-of-excellence-jazz__Gtr Trio Template.cpr", 108.000111},
        {kEmpty, 120.0},
        {"shreyasgune-reaper_projects__supernova_final.cpr", 120.0},
    };
    for (const auto& [file, bpm] : kTempos) {
        SCOPED_TRACE(file);
        const auto model = CPRProjectParse::parseProjectModel(CPRTestProjects::readRealProject(file));
        EXPECT_NEAR(model.tempoBPM, bpm, 1e-5);
        EXPECT_TRUE(model.tempoAnchors.empty());
    }
}

std::vector<const CPRTrackModel*> audioTracks(const CPRProjectModel& model) {
    std::vector<const CPRTrackModel*> tracks;
    for (const auto& track : model.tracks)
        if (track.kind == "Audio") tracks.push_back(&track);
    return tracks;
}

// The events' clip gain, name and lane are read from the trailer at the end of the clip
// member. Read "around the last EF BB BF" of the payload, unnamed events took bytes of
// the clip's identifier text for them: gains of +95.85 dB, hex names, lanes in the billions.
TEST(CPRProjectModelReal, Nebula02HasElevenAudioTracksAndTwentySixEventsWithTheirMedia) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto model =
        CPRProjectParse::parseProjectModel(CPRTestProjects::readRealProject("shreyasgune-reaper_projects__Nebula-02(2).bak.cpr"));
    const auto tracks = audioTracks(model);
    std::vector<std::string> names;
    for (const auto* track : tracks) names.push_back(track->name);
    EXPECT_THAT(names, ::testing::ElementsAre("Foundation Akustic", "Audio 05", "noodly intro lead", "Bass- good slap",
                                              "new bass", "Audio 04", "Distorted Guitar", "Drums", "Vox", "Audio", "Vox "));
    std::set<std::string> paths;
    std::size_t events = 0;
    for (const auto* track : tracks) {
        SCOPED_TRACE(track->name);
        EXPECT_EQ(track->outputName, "Stereo Out");
        EXPECT_EQ(track->timebase, "musical");
        for (const auto& event : track->audioEvents) {
            ++events;
            EXPECT_EQ(event.gainDB, 0.0);
            EXPECT_EQ(event.name, "");
            EXPECT_LT(event.laneIndex, 8);
            EXPECT_THAT(event.path, ::testing::StartsWith("C:/Users/Shreyas/Documents/Cubase LE AI Elements Projects/Nebula/"));
            EXPECT_EQ(event.mediaKey, "steinberg:path:" + event.path);
            paths.insert(event.path);
        }
    }
    EXPECT_EQ(events, 26u);
    EXPECT_EQ(paths.size(), 26u);
    std::vector<std::int64_t> lanes;
    for (const auto& event : tracks[0]->audioEvents) lanes.push_back(event.laneIndex);
    EXPECT_THAT(lanes, ::testing::ElementsAre(0, 1, 2, 3, 4, 5));
    // "Audio 05" plays a clip whose middle part was processed into an edit file while its
    // original recording has no inline path: the event keeps its own file whole instead
    // of being cut into pieces that would play a file that does not exist.
    ASSERT_EQ(tracks[1]->audioEvents.size(), 1u);
    EXPECT_THAT(tracks[1]->audioEvents[0].path, ::testing::EndsWith("/Nebula/Audio/Audio 04_07.wav"));
    EXPECT_TRUE(model.diagnostics.empty());
}

// Of all the events of the Cubase 7 projects only one carries a name.
TEST(CPRProjectModelReal, OnlyOneEventOfTheCubase7ProjectsIsNamed) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::vector<std::string> named;
    for (const auto* file : {"shreyasgune-reaper_projects__Nebula-02(2).bak.cpr", "shreyasgune-reaper_projects__Nebula-07.bak.cpr",
                             "shreyasgune-reaper_projects__nebulaDrums.bak.cpr", "shreyasgune-reaper_projects__supernova_final.cpr"}) {
        const auto model = CPRProjectParse::parseProjectModel(CPRTestProjects::readRealProject(file));
        for (const auto* track : audioTracks(model))
            for (const auto& event : track->audioEvents) {
                EXPECT_EQ(event.gainDB, 0.0) << file;
                EXPECT_LT(event.laneIndex, 8) << file;
                if (!event.name.empty()) named.push_back(event.name);
            }
    }
    EXPECT_THAT(named, ::testing::ElementsAre("Take 1"));
}

// Channels name their output "OutputBusValue" in every real project; read only as
// "OutputBus" the audio and instrument tracks had no output.
TEST(CPRProjectModelReal, TracksOutputToTheStereoOutBus) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const auto* file : kAllProjects) {
        SCOPED_TRACE(file);
        const auto model = CPRProjectParse::parseProjectModel(CPRTestProjects::readRealProject(file));
        for (const auto& track : model.tracks)
            if (track.kind == "Audio" || track.kind == "Instrument") { EXPECT_EQ(track.outputName, "Stereo Out") << track.name; }
    }
}

std::vector<const CPRPoolNode*> leaves(const CPRPoolNode& node) {
    std::vector<const CPRPoolNode*> found;
    if (!node.isFolder) found.push_back(&node);
    for (const auto& child : node.folders)
        for (const auto* leaf : leaves(child)) found.push_back(leaf);
    for (const auto& child : node.files)
        for (const auto* leaf : leaves(child)) found.push_back(leaf);
    return found;
}

// Pool clips of edited recordings own several AudioFile objects (two to six in these
// projects); refusing them failed the import of both. All are kept, the first is the
// clip's file.
TEST(CPRProjectModelReal, PoolClipsKeepEveryAudioFile) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::pair<const char*, std::size_t> kProjects[] = {
        {"shreyasgune-reaper_projects__Nebula-02(2).bak.cpr", 6},
        {"shreyasgune-reaper_projects__supernova_final.cpr", 2},
    };
    for (const auto& [file, mostFiles] : kProjects) {
        SCOPED_TRACE(file);
        const auto parsed = CPRParsedArchive::parseCPRArchive(CPRTestProjects::readRealProject(file));
        ASSERT_TRUE(parsed.pool);
        const auto marker = parsed.geometry.encodeOwnerReference(parsed.pool->rootDeclaration.declarationOffset);
        std::size_t clips = 0, multiple = 0, most = 0;
        for (const auto& folder : parsed.pool->folders) {
            if (folder.kind != CPRPoolFolderKind::audio) continue;
            for (const auto& [start, end] : folder.childRanges) {
                const auto node = CPRAudioPoolTree::buildAudioPoolTree(start, end - start, parsed, marker);
                for (const auto* leaf : leaves(node)) {
                    if (leaf->audioFiles.empty()) continue;
                    ++clips;
                    EXPECT_FALSE(leaf->path.empty()) << leaf->name;
                    if (leaf->audioFiles.size() > 1) ++multiple;
                    most = std::max(most, leaf->audioFiles.size());
                }
            }
        }
        EXPECT_GT(clips, 0u);
        EXPECT_GT(multiple, 0u);
        // Clips under entry records are read (and could fail the tree) but not kept: count
        // the AudioFile objects of every clip object of the audio folders directly.
        std::size_t mostInClip = 0;
        const auto& audioFile = parsed.classesByName.at("AudioFile");
        const auto& clip = parsed.classesByName.at("PAudioClip");
        for (const auto& folder : parsed.pool->folders)
            if (folder.kind == CPRPoolFolderKind::audio)
                for (const auto& [start, end] : folder.childRanges)
                    for (const auto& object : CPRChunkChain::findOwnersOfClass(parsed.data, start, end, clip, parsed.geometry))
                        mostInClip = std::max(mostInClip, CPRChunkChain::findOwnersOfClass(parsed.data, object.bodyStart,
                                                                                           object.bodyStart + object.bodySize,
                                                                                           audioFile, parsed.geometry).size());
        EXPECT_EQ(mostInClip, mostFiles);
        EXPECT_EQ(most, mostFiles);
    }
}

// Calls the function with each project of the corpus that parses; only a project of an
// older generation is refused, before any event is read.
template <typename Function>
void forEachParsedCorpusProject(const Function& function) {
    for (const auto& path : SharedFixtures::corpusFiles("cpr", ".cpr")) {
        SCOPED_TRACE(path.filename().string());
        std::optional<CPRParsedFile> read;
        try {
            read = CPRParsedArchive::parseCPRArchive(CPRTestProjects::readRealProject(path.filename().string()));
        } catch (const CPRError& error) {
            EXPECT_THAT(error.what(), ::testing::HasSubstr("is of an older generation"));
            continue;
        }
        function(*read);
    }
}

// The file table takes the AudioFile objects the track list's events read from those
// reads: for every project of the corpus it is the table of a read of its own. The parse
// lists the table's objects with the owner index and lets the index go before it makes
// the table: made so, from the reads, it is the same table again.
TEST(CPRProjectModelReal, TheFileTableFromTheTrackListsReadsIsThatOfAReadOfItsOwn) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::size_t entries = 0;
    std::size_t taken = 0;
    forEachParsedCorpusProject([&](const CPRParsedFile& parsed) {
        CPRProjectModel model;
        CPRAudioEventReads reads;
        CPRTrackList::readTrackList(parsed, model, nullptr, &reads);
        taken += reads.audioFiles.size();
        const auto fresh = CPRAudioEvents::readAudioFileTable(parsed);
        EXPECT_EQ(CPRAudioEvents::readAudioFileTable(parsed, reads.audioFiles), fresh);

        auto indexed = CPRParsedArchive::withOwnerIndex(parsed);
        const auto objects = CPRAudioEvents::audioFileObjects(indexed);
        EXPECT_EQ(objects, CPRAudioEvents::audioFileObjects(parsed));
        indexed.ownerIndex.reset();
        EXPECT_EQ(CPRAudioEvents::readAudioFileTable(indexed, objects, std::move(reads.audioFiles)), fresh);
        entries += fresh.size();
    });
    EXPECT_GT(entries, 0u);
    EXPECT_GT(taken, 0u);
}

// The table keeps the first object of each id. Given the objects out of file order, each
// twice (the second time right after the first, and again in the other half), it holds for
// every project of the corpus the entries of the table in file order, one per object.
TEST(CPRProjectModelReal, TheFileTableOfObjectsOutOfOrderAndRepeatedHoldsEachFileOnce) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::size_t entries = 0;
    forEachParsedCorpusProject([&](const CPRParsedFile& parsed) {
        const auto objects = CPRAudioEvents::audioFileObjects(parsed);
        const auto inOrder = CPRAudioEvents::readAudioFileTable(parsed, objects, {});
        const auto byId = [](const CPRAudioFileEntry& a, const CPRAudioFileEntry& b) { return a.id < b.id; };
        ASSERT_TRUE(std::is_sorted(inOrder.begin(), inOrder.end(), byId));
        std::vector<CPROwnerOfClass> shuffled;
        for (auto object = objects.rbegin(); object != objects.rend(); ++object) shuffled.insert(shuffled.end(), 2, *object);
        shuffled.insert(shuffled.end(), objects.begin(), objects.end());
        auto table = CPRAudioEvents::readAudioFileTable(parsed, shuffled, {});
        EXPECT_EQ(table.size(), inOrder.size());
        std::stable_sort(table.begin(), table.end(), byId);
        EXPECT_EQ(table, inOrder);
        entries += table.size();
    });
    EXPECT_GT(entries, 1u);
}

// A pool clip is what the pool keeps of an event: for every project of the corpus the
// pool's read gives, in order, the clips of the events a whole read of the arrangement
// gives (each placed in its part and its take marked), and only those of events that
// carry clip files or cluster segments.
TEST(CPRProjectModelReal, PoolClipsAreTheClipsOfTheArrangementsEvents) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::size_t clips = 0;
    std::size_t eventsWithoutClip = 0;
    forEachParsedCorpusProject([&](const CPRParsedFile& parsed) {
        const auto root = parsed.arrangementRoot();
        if (!root) return;
        std::vector<CPRPoolClipModel> expected;
        for (const auto& event : CPRAudioEvents::readAudioEvents(parsed, root->nameEnd, root->extentEnd, {})) {
            if (auto clip = CPRAudioEvents::poolClipOf(event)) expected.push_back(std::move(*clip));
            else ++eventsWithoutClip;
        }
        EXPECT_EQ(CPRAudioEvents::readPoolClipEvents(parsed), expected);
        clips += expected.size();
    });
    EXPECT_GT(clips, 0u);
    EXPECT_GT(eventsWithoutClip, 0u);
}

// The pool's clips are taken from the events the track list read where it read them:
// for every project of the corpus (takes, parts, nested events among them), they are the
// clips a read of the whole arrangement of its own finds, and most come from the track
// list's reads.
TEST(CPRProjectModelReal, PoolClipsFromTheTrackListsReadsAreThoseOfAReadOfTheirOwn) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::size_t clips = 0;
    forEachParsedCorpusProject([&](const CPRParsedFile& parsed) {
        CPRProjectModel model;
        CPRAudioEventReads reads;
        CPRTrackList::readTrackList(parsed, model, nullptr, &reads);
        std::size_t tracksEvents = 0;
        for (const auto& track : model.tracks) {
            tracksEvents += track.audioEvents.size();
            for (const auto& version : track.trackVersions) tracksEvents += version.audioEvents.size();
        }
        // Every object the track list read is kept, with its pool clips or with none.
        EXPECT_EQ(tracksEvents == 0, reads.byObject.empty());
        const auto fresh = CPRAudioEvents::readPoolClipEvents(parsed);
        EXPECT_EQ(CPRAudioEvents::readPoolClipEvents(parsed, std::move(reads)), fresh);
        clips += fresh.size();
    });
    EXPECT_GT(clips, 0u);
}

}  // namespace

namespace {

// The first ScAr record of a MIDI event frame of the Greezy project with its owner
// size set to 2^63-1: the record is refused (and reported) before the size is
// added to its offset, never an overflow.
TEST(CPRProjectModelReal, AMIDIRecordOfTheLargestSizeIsReportedNotAdded) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto bytes = CPRTestProjects::readRealProject("grand-criteria-of-excellence-jazz__5x-Greezy_Multitrack.cpr");
    constexpr std::size_t kSizeAt = 31843;
    ASSERT_GT(bytes.size(), kSizeAt + 8);
    ASSERT_EQ(std::to_integer<int>(bytes[kSizeAt + 7]), 0x68) << "the fixture changed";
    bytes[kSizeAt] = std::byte{0x7F};
    for (std::size_t i = 1; i < 8; ++i) bytes[kSizeAt + i] = std::byte{0xFF};
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(bytes));
    std::vector<std::string> messages;
    for (const auto& diagnostic : model.diagnostics) messages.push_back(diagnostic.message);
    EXPECT_THAT(messages, ::testing::Contains(::testing::HasSubstr("ScAr record exceeds MIDI event frame")));
}

// A parse with the owner index's passes and the pool's tree on threads of their own (every
// project taking them) reads each real project as the parse on one thread does, and each
// copy of it damaged in its pool's records or its audio files' objects (which the tree and
// the file table read beside each other) with the same model or the same error (the
// video tests have the tree refuse a pool on its thread).
TEST(CPRProjectModelReal, AParseOnThreadsReadsWhatOneThreadReads) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    constexpr auto kNever = std::numeric_limits<std::int64_t>::max();
    const CPRProjectParse::CPRProjectParseThreads beside{.ownerIndex = {.minimumBytes = 0, .maximumThreads = 2},
                                                        .poolTreeMinimumFiles = 0};
    const CPRProjectParse::CPRProjectParseThreads alone{.ownerIndex = {.minimumBytes = kNever, .maximumThreads = 1},
                                                       .poolTreeMinimumFiles = std::numeric_limits<std::size_t>::max()};
    using Outcome = std::variant<CPRProjectModel, std::string>;
    const auto outcome = [](std::span<const std::byte> bytes, const CPRProjectParse::CPRProjectParseThreads& threads) -> Outcome {
        try {
            return CPRProjectParse::parseProjectModel(bytes, threads);
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    };
    int read = 0;
    for (const auto* file : kAllProjects) {
        SCOPED_TRACE(file);
        const auto bytes = CPRTestProjects::readRealProject(file);
        EXPECT_EQ(outcome(bytes, beside), outcome(bytes, alone));
        // Where the tree and the table read: a few of the pool's records and of the audio
        // files' objects, spread over them, damaged at their start and in their middle,
        // with bytes of 00 and of 7F (no double they fall in reads as NaN, which no model
        // would equal).
        std::vector<std::int64_t> damaged;
        const auto parsed = CPRParsedArchive::parseCPRArchive(bytes);
        const auto spread = [&](const std::vector<CPRByteRange>& ranges) {
            for (std::size_t k = 0; k < ranges.size(); k += std::max<std::size_t>(ranges.size() / 6, 1)) {
                damaged.push_back(ranges[k].first);
                damaged.push_back(ranges[k].first + (ranges[k].second - ranges[k].first) / 2);
            }
        };
        if (parsed.pool) {
            std::vector<CPRByteRange> records;
            for (const auto& folder : parsed.pool->folders)
                records.insert(records.end(), folder.childRanges.begin(), folder.childRanges.end());
            spread(records);
        }
        std::vector<CPRByteRange> audioFiles;
        for (const auto& object : CPRAudioEvents::audioFileObjects(parsed))
            audioFiles.emplace_back(object.bodyStart, object.bodyStart + object.bodySize);
        spread(audioFiles);
        for (const auto at : damaged)
            for (const auto fill : {std::byte{0x00}, std::byte{0x7F}}) {
                SCOPED_TRACE(::testing::Message() << at << " " << static_cast<int>(fill));
                auto copy = bytes;
                for (std::size_t k = 0; k < 8 && static_cast<std::size_t>(at) + k < copy.size(); ++k)
                    copy[static_cast<std::size_t>(at) + k] = fill;
                const auto threaded = outcome(copy, beside);
                EXPECT_EQ(threaded, outcome(copy, alone));
                if (std::holds_alternative<CPRProjectModel>(threaded)) ++read;
            }
    }
    // Some damage leaves a project that still reads, with other media.
    EXPECT_GT(read, 0);
}

}  // namespace
