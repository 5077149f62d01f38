// The real Cubase projects of the shared fixtures, imported end to end.
#include "VantrelSteinbergReadAdapter/SteinbergProjectBridge.h"
#include "VantrelSteinbergReadAdapter/SteinbergQRBSourceRouter.h"

#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"

#include "VantrelCore/Model/QRBTicks.h"
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PlatformFileBytes.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/PortableFilePath.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string fixture(const std::string& name) { return SharedFixtures::corpusFile("cpr", name).string(); }

// Projects of a generation the reader refuses by name (Cubase 5.1).
const std::set<std::string> kRefusedGenerations = {"widwids-rgs-github__this is it test.cpr"};

const QRBTrack& trackNamed(const QRBSession& session, const std::string& name) {
    const auto found = std::find_if(session.tracks.begin(), session.tracks.end(), [&](const auto& t) { return t.name == name; });
    if (found == session.tracks.end()) throw std::runtime_error("no track " + name);
    return *found;
}

TEST(SteinbergRealProjects, EveryProjectImports) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::size_t imported = 0;
    for (const auto& path : SharedFixtures::corpusFiles("cpr", ".cpr")) {
        const auto name = path.filename().string();
        SCOPED_TRACE(name);
        std::vector<std::string> progress;
        const auto route = [&] {
            return SteinbergQRBSourceRouter::routeSteinbergSource(path.string(), nullptr,
                                                                  [&](const std::string& line) { progress.push_back(line); });
        };
        if (kRefusedGenerations.contains(name)) {
            try {
                (void)route();
                ADD_FAILURE() << "no error";
            } catch (const CPRError& error) {
                EXPECT_THAT(error.what(), ::testing::HasSubstr("is of an older generation"));
            }
            continue;
        }
        const auto result = route();
        EXPECT_EQ(result.session.sourceFormat, "cpr");
        ASSERT_EQ(progress.size(), 2u);
        EXPECT_EQ(progress[0], "Loading CPR file...");
        EXPECT_THAT(progress[1], ::testing::StartsWith("CPR bridge: "));
        ++imported;
    }
    EXPECT_GE(imported, 17u) << "both corpus folders are read";
}

// A project read from its file spends its model while the session is built (its events
// and pool tables go once read); the session and the warnings are the ones the bridge of
// a model kept whole gives, for every real project, read copied or mapped.
TEST(SteinbergRealProjects, AReadThatSpendsItsModelGivesTheSessionOfTheKeptModel) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::size_t compared = 0;
    for (const auto& path : SharedFixtures::corpusFiles("cpr")) {
        const auto name = path.filename().string();
        const auto extension = path.extension().string();
        if (kRefusedGenerations.contains(name) || (extension != ".cpr" && extension != ".npr")) continue;
        SCOPED_TRACE(name);
        const auto kept = CPRProjectParse::parseProjectModel(PlatformFileIO::readFile(path), nullptr);
        const auto plain = SteinbergProjectBridge::bridgeSteinbergModel(kept, extension.substr(1), nullptr, {});
        auto spent = kept;
        const auto spending = SteinbergProjectBridge::bridgeSteinbergModel(std::move(spent), extension.substr(1), nullptr, {});
        const auto read = SteinbergQRBSourceRouter::routeSteinbergSource(path.string(), nullptr, {});
        EXPECT_TRUE(spending.session == plain.session);
        EXPECT_EQ(spending.warnings, plain.warnings);
        EXPECT_TRUE(read.session == plain.session);
        EXPECT_EQ(read.warnings, plain.warnings);
        // Mapped, as a job reads the project it has just written, letting go of the pages
        // as the parse goes on: the same model and the same session.
        auto mappedBytes = PlatformFileBytes::readJustWrittenFile(path);
        ASSERT_TRUE(mappedBytes.mapped());
        EXPECT_TRUE(CPRProjectParse::parseProjectModel(std::move(mappedBytes), nullptr) == kept);
        const auto mapped =
            SteinbergQRBSourceRouter::routeSteinbergSource(path.string(), nullptr, {}, SteinbergFileRead::mappedOwnWrite);
        EXPECT_TRUE(mapped.session == plain.session);
        EXPECT_EQ(mapped.warnings, plain.warnings);
        ++compared;
    }
    EXPECT_GE(compared, 17u) << "both corpus folders are read";
}

// Cubase 7 plays every lane: where lanes overlap the event in front is heard,
// and an event alone on its lane is heard too. The main lane holds that comp;
// every event is kept whole on the take lane of its own lane.
TEST(SteinbergRealProjects, Nebula02PlaysItsLanesAsACompAndKeepsEveryEvent) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto session = SteinbergQRBSourceRouter::routeSteinbergSource(fixture("shreyasgune-reaper_projects__Nebula-02(2).bak.cpr")).session;
    EXPECT_EQ(session.sampleRate, 44100);
    const auto& acoustic = trackNamed(session, "Foundation Akustic");
    std::vector<const QRBNestedClip*> comp;
    std::vector<const QRBNestedClip*> takes;
    for (const auto& clip : acoustic.clips) (clip.playlistName ? takes : comp).push_back(&clip);
    // The six lanes play one after another from 0 s to the end of the fifth (169.05 s), without a gap.
    ASSERT_EQ(comp.size(), 7u);
    EXPECT_EQ(comp.front()->start, 0);
    for (std::size_t i = 1; i < comp.size(); ++i) EXPECT_EQ(comp[i]->start, comp[i - 1]->end);
    EXPECT_EQ(comp.back()->end, 7454944);
    EXPECT_EQ(comp[1]->sourceFile, "Foundation Akustic_24.wav");
    // The fifth lane's event plays again after the sixth's ends: its source runs on.
    EXPECT_EQ(comp[6]->sourceFile, "Foundation Akustic_31.wav");
    EXPECT_EQ(comp[6]->sourceIn, comp[4]->sourceIn + (comp[6]->start - comp[4]->start));
    ASSERT_EQ(takes.size(), 6u);
    EXPECT_EQ(takes[0]->start, 0);
    EXPECT_EQ(takes[0]->end, 5679077);
    EXPECT_EQ(takes[1]->start, 2293200);
    EXPECT_EQ(takes[1]->playlistName, "Foundation Akustic.Take 2");
    EXPECT_EQ(takes[5]->playlistName, "Foundation Akustic.Take 6");
    ASSERT_TRUE(acoustic.playlistOrder);
    EXPECT_EQ(acoustic.playlistOrder->front(), "Foundation Akustic");
    EXPECT_EQ(acoustic.playlistOrder->size(), 7u);
    const auto& bass = trackNamed(session, "new bass");
    EXPECT_TRUE(std::any_of(bass.clips.begin(), bass.clips.end(), [](const QRBNestedClip& clip) {
        return clip.playlistName == "new bass.Take 3" && clip.start == 5733000;
    }));
    // Two tracks named "Vox" and "Vox " stay apart.
    EXPECT_EQ(trackNamed(session, "Vox ").clips.size(), 2u);
}

TEST(SteinbergRealProjects, GreezyMultitrackCarriesItsThreeMIDIParts) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto session =
        SteinbergQRBSourceRouter::routeSteinbergSource(fixture("grand-criteria-of-excellence-jazz__5x-Greezy_Multitrack.cpr")).session;
    ASSERT_EQ(session.midiSources.size(), 3u);
    struct Want {
        const char* track;
        std::size_t notes;
        QRBMIDINote first;
    };
    const Want wants[] = {
        {"Guitar", 282, {.tick = 0, .pitch = 67, .lengthTick = 1872000, .velocity = 72}},
        {"Bass", 172, {.tick = 0, .pitch = 43, .lengthTick = 920000, .velocity = 70}},
        {"Drums", 958, {.tick = 0, .pitch = 14, .lengthTick = 136000, .velocity = 62}},
    };
    for (const auto& want : wants) {
        SCOPED_TRACE(want.track);
        const auto& track = trackNamed(session, want.track);
        // Each part plays (no mute) on the first lane: no lane playlists.
        ASSERT_EQ(track.midiClips.size(), 1u);
        EXPECT_FALSE(track.midiClips[0].muted);
        EXPECT_TRUE(track.midiPlaylists.empty());
        EXPECT_FALSE(track.alternatives);
        const auto source = std::find_if(session.midiSources.begin(), session.midiSources.end(),
                                         [&](const auto& s) { return s.id == track.midiClips[0].sourceID; });
        ASSERT_NE(source, session.midiSources.end());
        ASSERT_EQ(source->notes.size(), want.notes);
        EXPECT_EQ(source->notes[0].tick, want.first.tick);
        EXPECT_EQ(source->notes[0].pitch, want.first.pitch);
        EXPECT_EQ(source->notes[0].lengthTick, want.first.lengthTick);
        EXPECT_EQ(source->notes[0].velocity, want.first.velocity);
    }
}

// Every audio file of the pools carries the format its descriptor stores (bits per sample,
// channels, rate), also the files that only the events name; every track that plays
// arrives active. The formats are pinned by project where they are known: the Cubase 7
// projects hold 44.1 kHz 16-bit stereo files beside three 32-bit ones, the Cubase 11 and
// 12 recordings mono 16-bit files at 44.1 kHz beside a stereo backing track, and the
// near-empty Cubase 12 project and its successor no file at all. Any other project's
// files carry a format of their own, whatever it is.
TEST(SteinbergRealProjects, PoolFilesCarryTheirFormatAndTracksStayActive) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    using Format = std::tuple<std::int64_t, std::int64_t, std::int64_t>;  // bits, channels, rate
    struct ProjectPool {
        std::size_t files;
        Format format;                          // of every file but
        std::map<std::string, Format> others;  // these
    };
    const Format stereo{16, 2, 44100};
    const Format mono{16, 1, 44100};
    const std::map<std::string, Format> kCubase7ThirtyTwoBit = {
        {"NebulaDrums.wav", {32, 1, 44100}}, {"Nebula2.wav", {32, 1, 44100}}, {"Supernova-drums-only.wav", {32, 2, 44100}}};
    const std::map<std::string, ProjectPool> kByProject = {
        {"shreyasgune-reaper_projects__Nebula-02(2).bak.cpr", {29, stereo, kCubase7ThirtyTwoBit}},
        {"shreyasgune-reaper_projects__Nebula-07.bak.cpr", {1, stereo, kCubase7ThirtyTwoBit}},
        {"shreyasgune-reaper_projects__nebulaDrums.bak.cpr", {1, stereo, kCubase7ThirtyTwoBit}},
        {"shreyasgune-reaper_projects__supernova_final.cpr", {14, stereo, kCubase7ThirtyTwoBit}},
        {"takahito-ogata-20220306D_Zip-A-Dee-Doo-Dah__Zip-A-Dee-Doo-Dah@512175c.cpr", {4, mono, {}}},
        {"takahito-ogata-20220307A_TonarinoTotoroMedley__20220307A_TonarinoTotoroMedley.cpr", {5, mono, {}}},
        {"takahito-ogata-20221005B_Santa-Lucia__20221005B_Santa Lucia.cpr", {3, mono, {}}},
        {"takahito-ogata-20240928A_HosikageSayakani__20240928A_HosikageSayakani@6f217bd.cpr", {0, mono, {}}},
        {"takahito-ogata-20240928A_HosikageSayakani__20240928A_HosikageSayakani@530f660.cpr", {0, mono, {}}},
        {"takahito-ogata-20241020A_Tabidatinotoki__20241020A_Tabidatinotoki.cpr",
         {7, mono, {{"y2mate.com - \u65c5\u7acb\u3061\u306e\u6642\u3000\u30d4\u30a2\u30ce\u4f34\u594f\u3000\u5408\u5531.wav", stereo}}}},
        {"tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr", {4, mono, {}}},
    };
    std::size_t files = 0;
    for (const auto& path : SharedFixtures::corpusFiles("cpr", ".cpr")) {
        const auto name = path.filename().string();
        if (kRefusedGenerations.contains(name)) continue;
        SCOPED_TRACE(name);
        const auto session = SteinbergQRBSourceRouter::routeSteinbergSource(path.string()).session;
        for (const auto& track : session.tracks) EXPECT_TRUE(track.active) << track.name;
        const auto project = kByProject.find(name);
        if (project != kByProject.end()) {
            EXPECT_EQ(session.poolFiles.size(), project->second.files);
        }
        for (const auto& file : session.poolFiles) {
            SCOPED_TRACE(file.path);
            ++files;
            ASSERT_TRUE(file.bitDepthHint && file.channelsHint && file.sampleRateHint) << "a pool file without its format";
            EXPECT_GT(*file.bitDepthHint, 0);
            EXPECT_GT(*file.channelsHint, 0);
            EXPECT_GT(*file.sampleRateHint, 0);
            if (project == kByProject.end()) continue;
            const auto fileName = PortableFilePath::lastComponent(file.path);
            const auto& pool = project->second;
            const Format want = pool.others.contains(fileName) ? pool.others.at(fileName) : pool.format;
            EXPECT_EQ(Format(*file.bitDepthHint, *file.channelsHint, *file.sampleRateHint), want);
        }
    }
    // The pools' Trash folders held more files (217 in the Cubase 7 projects), which are
    // not the projects' media.
    EXPECT_GE(files, 45u + 18u) << "both corpus folders are read";
}

// What the import gives of the Cubase LE 11 and 12 projects whose facts are known from
// their files: the near-empty project holds no track to import (its folder, output and
// ruler tracks are the project's own) and no pool file; its next save two mono audio
// tracks and an FX channel in its folder; the medley five mono tracks of one recording
// each, and its tempo change as two steps. All at 44.1 kHz.
TEST(SteinbergRealProjects, CubaseLE11And12ProjectsImportWithTheirTracksPoolAndTempo) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* file;
        double lengthSeconds;
        std::vector<std::tuple<std::string, std::string, std::string, std::size_t>> tracks;  // name, kind, format, clips
        std::size_t poolFiles;
        std::vector<QRBTempoPoint> tempo;
    };
    const std::vector<QRBTempoPoint> steady{{.tick = 0, .bpm = 120}};
    const Case kCases[] = {
        {"takahito-ogata-20240928A_HosikageSayakani__20240928A_HosikageSayakani@6f217bd.cpr", 600, {}, 0, steady},
        {"takahito-ogata-20240928A_HosikageSayakani__20240928A_HosikageSayakani@530f660.cpr", 600,
         {{"Audio 01", "audio", "mono", 0}, {"Audio 02", "audio", "mono", 0},
          {"FX \u30c1\u30e3\u30f3\u30cd\u30eb", "folder", "stereo", 0}, {"FX 01-RoomWorks", "aux", "mono", 0}},
         0, steady},
        {"takahito-ogata-20220307A_TonarinoTotoroMedley__20220307A_TonarinoTotoroMedley.cpr", 360.016,
         {{"1-01", "audio", "mono", 1}, {"2-01", "audio", "mono", 1}, {"3-02", "audio", "mono", 1}, {"solo", "audio", "mono", 1},
          {"\u30e1\u30c8\u30ed\u30ce\u30fc\u30e0", "audio", "mono", 1}},
         5, {{.tick = 0, .bpm = 108}, {.tick = 104 * kQRBTicksPerQuarterNote, .bpm = 126}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        const auto session = SteinbergQRBSourceRouter::routeSteinbergSource(fixture(c.file)).session;
        EXPECT_EQ(session.sampleRate, 44100);
        ASSERT_TRUE(session.lengthSeconds);
        EXPECT_NEAR(*session.lengthSeconds, c.lengthSeconds, 1e-3);
        std::vector<std::tuple<std::string, std::string, std::string, std::size_t>> tracks;
        for (const auto& track : session.tracks) tracks.emplace_back(track.name, track.kindRawValue(), track.format, track.clips.size());
        EXPECT_EQ(tracks, c.tracks);
        EXPECT_EQ(session.poolFiles.size(), c.poolFiles);
        EXPECT_EQ(session.tempoMap, c.tempo);
        EXPECT_TRUE(session.meterMap.empty()) << "a lone 4/4 is no meter map";
    }
}

// The two takes of a cycle recording in supernova_final.cpr are regions of their file:
// start and length in its samples (together its 846145 samples) and the recording time.
TEST(SteinbergRealProjects, CycleTakesAreRegionsOfTheirFile) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto result = SteinbergQRBSourceRouter::routeSteinbergSource(fixture("shreyasgune-reaper_projects__supernova_final.cpr"));
    std::vector<const QRBPoolFile*> withRegions;
    for (const auto& file : result.session.poolFiles)
        if (!file.regions.empty()) withRegions.push_back(&file);
    ASSERT_EQ(withRegions.size(), 1u);
    EXPECT_EQ(PortableFilePath::lastComponent(withRegions[0]->path), "Audio_25.wav");
    const auto& regions = withRegions[0]->regions;
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[0].name, "Take 1");
    EXPECT_NEAR(regions[0].startSamples, 202860.0757, 1e-3);
    EXPECT_NEAR(regions[0].lengthSamples, 635040.0252, 1e-3);
    EXPECT_NEAR(regions[0].originSeconds, 43.2, 1e-5);  // stored from a float
    EXPECT_EQ(regions[1].name, "Take 2 (incomplete)");
    EXPECT_NEAR(regions[1].startSamples + regions[1].lengthSamples, 846145.0, 2.0);
    EXPECT_THAT(result.warnings, ::testing::Not(::testing::Contains(::testing::HasSubstr("Region"))));
    // The file began at 38.6 s of the timeline (the first take 4.6 s later, at 43.2 s).
    ASSERT_TRUE(withRegions[0]->originSeconds);
    EXPECT_NEAR(*withRegions[0]->originSeconds, 38.6, 1e-9);
}

// Recorded files carry the time their start had on the timeline when they were recorded
// (here at 65 bpm, before the project went to 120); files Cubase did not record (-1) none.
TEST(SteinbergRealProjects, RecordedFilesKeepTheirOrigin) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto session = SteinbergQRBSourceRouter::routeSteinbergSource(fixture("shreyasgune-reaper_projects__Nebula-02(2).bak.cpr")).session;
    std::map<std::string, std::optional<double>> origins;
    for (const auto& file : session.poolFiles) origins[PortableFilePath::lastComponent(file.path)] = file.originSeconds;
    EXPECT_EQ(origins.at("Foundation Akustic_24.wav"), 95.0);
    EXPECT_EQ(origins.at("NebulaDrums.wav"), 12.0);
    EXPECT_NEAR(origins.at("new bass_08.wav").value_or(0), 139.3077, 1e-4);
    EXPECT_EQ(origins.at("Bass_01.wav"), std::nullopt);
    EXPECT_EQ(origins.at("Foundation Akustic_23.wav"), std::nullopt);
}

TEST(SteinbergRealProjects, EntriesRefuseOtherExtensions) {
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[] { SteinbergQRBSourceRouter::routeSteinbergSource("/x/a.cpr.bak"); }, "Steinberg source must be .cpr or .npr"},
        {[] { NPRToQRBAdapter::convert("/x/a.cpr"); }, "NPR adapter requires an .npr source"},
        {[] { CPRToQRBAdapter::convert("/x/a.npr"); }, "CPR adapter requires a .cpr source"},
        {[] { SteinbergQRBSourceRouter::routeSteinbergSource("/nowhere/a.CPR"); }, "cannot read /nowhere/a.CPR"},
    };
    for (const auto& [call, message] : cases) {
        SCOPED_TRACE(message);
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const CPRError& error) {
            EXPECT_STREQ(error.what(), message);
        }
    }
    EXPECT_TRUE(SteinbergQRBSourceRouter::describe("/x/a.wav").empty());
}

TEST(SteinbergRealProjects, DescribesAProjectInTwoLines) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto lines = CPRToQRBAdapter::describe(fixture("shreyasgune-reaper_projects__Nebula-02(2).bak.cpr"));
    EXPECT_EQ(lines, (std::vector<std::string>{"Cubase Elements 7.0.80 \xC2\xB7 RIFF project", "44100 Hz, 16-bit, 30 fps"}));
}

// The stored rate is a float: one that no integer holds is named, never cast (a cast of
// 1e30 or infinity to an integer is undefined).
TEST(SteinbergRealProjects, DescribesARateNoIntegerHolds) {
    const auto project = CPRTestProjects::minimal();
    const auto folder = fs::temp_directory_path() / ("stb-describe-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const struct {
        float rate;
        const char* want;
    } kCases[] = {{48000.9f, "48000 Hz, 24-bit, 24 fps"},
                  {1e30f, "unreadable sample rate, 24-bit, 24 fps"},
                  {std::numeric_limits<float>::infinity(), "unreadable sample rate, 24-bit, 24 fps"},
                  {std::numeric_limits<float>::quiet_NaN(), "unreadable sample rate, 24-bit, 24 fps"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.want);
        std::uint32_t bits = 0;
        std::memcpy(&bits, &c.rate, sizeof bits);
        const auto bytes = project.withU32(project.at.at("setup.payload") + 48, bits);
        const auto path = folder / "rate.cpr";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const auto lines = CPRToQRBAdapter::describe(path.string());
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], c.want);
    }
    fs::remove_all(folder);
}

// Files the user threw into the pool's Trash are not the project's media: only
// those an event still plays are pool files (and can be reported missing).
TEST(SteinbergRealProjects, FilesInThePoolsTrashAreNotTheProjectsMedia) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const char* name : {"shreyasgune-reaper_projects__Nebula-02(2).bak.cpr", "shreyasgune-reaper_projects__supernova_final.cpr"}) {
        SCOPED_TRACE(name);
        const auto model = CPRProjectParse::parseProjectModel(CPRTestProjects::readRealProject(name));
        ASSERT_TRUE(model.videoPoolRoot);
        std::set<std::string> trashed;
        const std::function<void(const CPRPoolNode&)> collect = [&](const CPRPoolNode& node) {
            for (const auto& file : node.files)
                if (!file.path.empty()) trashed.insert(PortableFilePath::normalize(file.path));
            for (const auto& folder : node.folders) collect(folder);
        };
        for (const auto& folder : model.videoPoolRoot->folders)
            if (folder.isTrash) collect(folder);
        std::set<std::string> played;
        const auto play = [&](const auto& event) {
            if (!event.path.empty()) played.insert(PortableFilePath::normalize(event.path));
        };
        for (const auto& track : model.tracks) {
            for (const auto& event : track.audioEvents) play(event);
            for (const auto& version : track.trackVersions)
                for (const auto& event : version.audioEvents) play(event);
        }
        for (const auto& event : model.poolClips) play(event);
        std::size_t thrownAway = 0;
        for (const auto& path : trashed) thrownAway += played.contains(path) ? 0 : 1;
        EXPECT_GT(thrownAway, 20u);
        const auto session = SteinbergQRBSourceRouter::routeSteinbergSource(fixture(name)).session;
        for (const auto& file : session.poolFiles) {
            const auto path = PortableFilePath::normalize(file.path);
            EXPECT_TRUE(!trashed.contains(path) || played.contains(path)) << path;
        }
    }
}

}  // namespace

namespace {

// Every real project's audio tracks bridged on threads, as a large project's are, give
// the session and the warnings of one thread, its model kept or spent.
TEST(SteinbergRealProjects, TracksBridgedOnThreadsGiveTheSessionOfOneThread) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const SteinbergProjectBridge::BridgeThreads alone{.fromEvents = std::numeric_limits<std::size_t>::max(), .threads = 1};
    std::size_t compared = 0;
    for (const auto& path : SharedFixtures::corpusFiles("cpr")) {
        const auto name = path.filename().string();
        const auto extension = path.extension().string();
        if (kRefusedGenerations.contains(name) || (extension != ".cpr" && extension != ".npr")) continue;
        SCOPED_TRACE(name);
        const auto kept = CPRProjectParse::parseProjectModel(PlatformFileIO::readFile(path), nullptr);
        const auto plain = SteinbergProjectBridge::bridgeSteinbergModel(kept, extension.substr(1), nullptr, {}, alone);
        for (const unsigned threads : {2u, 4u}) {
            const SteinbergProjectBridge::BridgeThreads several{.fromEvents = 0, .threads = threads};
            const auto threaded = SteinbergProjectBridge::bridgeSteinbergModel(kept, extension.substr(1), nullptr, {}, several);
            EXPECT_TRUE(threaded.session == plain.session);
            EXPECT_EQ(threaded.warnings, plain.warnings);
            auto spent = kept;
            const auto spending =
                SteinbergProjectBridge::bridgeSteinbergModel(std::move(spent), extension.substr(1), nullptr, {}, several);
            EXPECT_TRUE(spending.session == plain.session);
            EXPECT_EQ(spending.warnings, plain.warnings);
        }
        ++compared;
    }
    EXPECT_GE(compared, 17u) << "both corpus folders are read";
}

}  // namespace
