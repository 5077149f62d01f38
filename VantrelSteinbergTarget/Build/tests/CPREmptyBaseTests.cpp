#include "VantrelSteinbergTarget/Build/CPRProjectBuilder.h"
#include "VantrelSteinbergTarget/Build/testsupport/CPREmptyProject.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelCore/Rules/QRBConversionNotes.h"
#include "VantrelSteinbergTarget/Audio/CPRMediaFacts.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergReadAdapter/SteinbergQRBSourceRouter.h"
#include "VantrelSteinbergTarget/Folders/CPRFolderTracks.h"
#include "VantrelSteinbergTarget/Tree/CPRArrangementSetup.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path scratchFolder(const std::string& name) {
    // One folder per process: test programs of other build trees run the same cases at once.
    const auto folder = fs::temp_directory_path() / ("vantrel-cpr-empty-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// A session without tracks built on the empty base: its settings, tempo, signatures and
// colours reach the project, which validates at its new place and reads back through the
// import without a track.
TEST(CPREmptyBase, ASessionWithoutTracksBuiltOnTheEmptyBaseReadsBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto folder = scratchFolder("session");
    const auto pack = CPREmptyProject::emptyCubase13Pack();
    const auto output = folder / "Empty session.cpr";
    CPRSessionSpec session;
    session.sampleRate = 48000.0;
    session.bitDepth = 24;
    session.tempoBpm = 97.0;
    session.tempoPoints = {{.seconds = 0, .bpm = 97}, {.seconds = 2.474, .bpm = 97}};
    session.signatures = {{1, 4, 4}, {2, 3, 4}};
    session.eventColors = {{10, 20, 30}};
    CPRProjectBuilder::writeSession(pack, output, session);
    const auto written = PlatformFileIO::readFile(output);
    EXPECT_EQ(CPRStructuralValidator::validateProject(written, output), std::vector<CPRValidationIssue>{});
    EXPECT_TRUE(CPRProjectBuilder::baseContent(written).empty());

    const auto imported = SteinbergQRBSourceRouter::routeSteinbergSource(output.string()).session;
    EXPECT_TRUE(imported.tracks.empty());
    EXPECT_EQ(imported.sampleRate, 48000);
    ASSERT_EQ(imported.tempoMap.size(), 1u);
    EXPECT_NEAR(imported.tempoMap.front().bpm, 97.0, 1e-4);
    const std::vector<QRBMeterPoint> meters{{0, 1, 4, 4}, {4 * 960000, 2, 3, 4}};  // one 4/4 bar of quarters
    EXPECT_EQ(imported.meterMap, meters);
    fs::remove_all(folder);
}

// Markers on the empty base: a linear lane, a musical lane, and two lanes written as one
// (named in the report); each validates and reads back through our reader with the same
// names, positions, ranges, comments and colours.
TEST(CPREmptyBase, MarkersReachTheProjectsMarkerTrackAndReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto folder = scratchFolder("markers");
    const auto pack = CPREmptyProject::emptyCubase13Pack();
    const auto output = folder / "Markers.cpr";
    const std::vector<CPRMarkerSpec> timed = {
        {.name = "Verse", .positionSeconds = 12.5, .colorIndex = 3},
        {.name = "Intro", .comment = "count in", .positionSeconds = 0.0},
        {.name = "Solo", .positionSeconds = 30.0, .endSeconds = 45.25},
        {.name = "", .positionSeconds = 50.0},
    };
    struct Expected {
        std::string name;
        double position;
        std::optional<double> end;
        std::optional<std::string> comment;
        std::optional<std::int64_t> colour;
    };
    const auto check = [&](const CPRMarkerLaneModel& lane, const std::vector<Expected>& expected) {
        ASSERT_EQ(lane.markers.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(lane.markers[i].name, expected[i].name);
            EXPECT_NEAR(lane.markers[i].position, expected[i].position, 1e-9);
            EXPECT_EQ(lane.markers[i].end.has_value(), expected[i].end.has_value());
            if (expected[i].end && lane.markers[i].end) {
                EXPECT_NEAR(*lane.markers[i].end, *expected[i].end, 1e-9);
            }
            EXPECT_EQ(lane.markers[i].comment, expected[i].comment);
            EXPECT_EQ(lane.markers[i].colourIndex, expected[i].colour);
        }
    };
    const auto build = [&](const std::vector<CPRMarkerLaneSpec>& lanes) {
        CPRSessionSpec session;
        session.tempoBpm = 120.0;
        session.markerLanes = lanes;
        auto result = CPRProjectBuilder::buildSessionWithReport(pack, output, session);
        EXPECT_EQ(CPRStructuralValidator::validateProject(result.bytes, output), std::vector<CPRValidationIssue>{});
        auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(result.bytes));
        EXPECT_TRUE(model.diagnostics.empty()) << model.diagnostics.front().message;
        return std::pair{std::move(model), std::move(result.report)};
    };
    {
        SCOPED_TRACE("a linear lane");
        const auto [model, report] = build({{.name = "Song parts", .linearTimebase = true, .markers = timed}});
        ASSERT_EQ(model.markerLanes.size(), 1u);
        EXPECT_EQ(model.markerLanes[0].name, "Song parts");
        EXPECT_TRUE(model.markerLanes[0].isLinear);
        check(model.markerLanes[0], {{"Intro", 0.0, {}, "count in", {}}, {"Verse", 12.5, {}, {}, 3},
                                     {"Solo", 30.0, 45.25, {}, {}}, {"", 50.0, {}, {}, {}}});
        EXPECT_EQ(report, CPRBuildReport{});
    }
    {
        SCOPED_TRACE("a musical lane: ticks as given, seconds through the tempo (480 ticks a quarter)");
        const auto [model, report] = build({{.name = "Bars", .linearTimebase = false,
                                             .markers = {{.name = "B", .positionTicks = 3840.0, .endTicks = 7680.0},
                                                         {.name = "A", .positionSeconds = 1.0}}}});
        ASSERT_EQ(model.markerLanes.size(), 1u);
        EXPECT_FALSE(model.markerLanes[0].isLinear);
        check(model.markerLanes[0], {{"A", 960.0, {}, {}, {}}, {"B", 3840.0, 7680.0, {}, {}}});
    }
    {
        SCOPED_TRACE("two lanes written as one, named in the report");
        const auto [model, report] =
            build({{.name = "Markers", .linearTimebase = true, .markers = {timed[0]}},
                   {.name = "Markers (Musical)", .linearTimebase = false, .markers = {{.name = "Bar 3", .positionTicks = 3840.0}}}});
        ASSERT_EQ(model.markerLanes.size(), 1u);
        check(model.markerLanes[0], {{"Bar 3", 4.0, {}, {}, {}}, {"Verse", 12.5, {}, {}, 3}});
        EXPECT_EQ(report.notes, std::vector<std::string>{"The marker tracks 'Markers (Musical)' (1 marker(s)) were written onto the "
                                                         "marker track 'Markers' at their time positions: the Cubase/Nuendo "
                                                         "writer writes one marker track"});
    }
    fs::remove_all(folder);
}

// Folder tracks on the empty base: two top-level folders, one holding a nested folder;
// the project validates (index rows and both layouts name the new tracks) and reads back
// with each folder's name, expanded flag, solo and mute flags and colour.
TEST(CPREmptyBase, FolderTracksReachTheArrangementAndReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto folder = scratchFolder("folders");
    const auto pack = CPREmptyProject::emptyCubase13Pack();
    const auto output = folder / "Folders.cpr";
    CPRSessionSpec session;
    CPRFolderPlan kit{.name = "Kit", .isOpen = false, .muted = true};
    session.folders = {{.name = "Drums", .isOpen = true, .solo = true, .colour = 5,
                        .children = {{.kind = CPRFolderChild::Kind::folder, .folder = {kit}}}},
                       {.name = "Empty folder", .isOpen = false}};
    const auto written = CPRProjectBuilder::buildSession(pack, output, session);
    EXPECT_EQ(CPRStructuralValidator::validateProject(written, output), std::vector<CPRValidationIssue>{});
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(written));
    EXPECT_TRUE(model.diagnostics.empty());
    struct Expected {
        std::string name;
        bool open, solo, muted;
        std::int64_t colour;
    };
    std::vector<Expected> found;
    for (const auto& track : model.tracks)
        if (track.kind == "Folder" && track.name != "Input/Output Channels")
            found.push_back({track.name, track.expdFlag.value_or(false), track.soloTagBit0.value_or(false),
                             track.soloTagBit2.value_or(false), track.colorIndex});
    ASSERT_EQ(found.size(), 3u);
    const std::vector<Expected> expected = {{"Drums", true, true, false, 5}, {"Kit", false, false, true, -1},
                                            {"Empty folder", false, false, false, -1}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(found[i].name, expected[i].name);
        EXPECT_EQ(found[i].open, expected[i].open);
        EXPECT_EQ(found[i].solo, expected[i].solo);
        EXPECT_EQ(found[i].muted, expected[i].muted);
        EXPECT_EQ(found[i].colour, expected[i].colour);
    }
    // A folder holding a track waits for the track writers; nothing is written.
    session.folders[1].children.push_back({.kind = CPRFolderChild::Kind::audioTrack, .index = 0});
    EXPECT_THROW(CPRProjectBuilder::writeSession(pack, output, session), CPRError);
    EXPECT_FALSE(fs::exists(output));
    fs::remove_all(folder);
}

}  // namespace

namespace {

// Audio files of the pool that no clip plays, on the empty base: the pack's clip blocks
// come from the Cubase 11 and 12 projects (no Cubase 13 project at hand holds a clip),
// put into the pack as the harvest would. The first file declares the clip classes, the
// others name them; every file reads back through the import as a pool file no clip
// plays, and an original location that is not recorded is named in the report.
TEST(CPREmptyBase, PoolOnlyAudioFilesReachThePoolAndReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto folder = scratchFolder("pool");
    const auto pack = CPREmptyProject::withCorpusClipBlocks(CPREmptyProject::emptyCubase13Pack());
    const auto output = folder / "Pool.cpr";
    const auto wav = [](const char* name) { return SharedFixtures::corpusFile("wav", name).string(); };
    CPRSessionSpec session;
    for (const char* name : {"wavinfo__umid.wav", "lordB8r-reaper__Zoom (monitor) - 003-01.wav"}) {
        const auto path = wav(name);
        session.poolOnlyAudio.push_back({.filePath = path, .name = fs::path(path).stem().string(),
                                         .wavMeta = CPRMediaFacts::readWavMeta(path)});
    }
    session.poolOnlyAudio.back().poolIdentity = "/Volumes/Old Disk/Zoom take.wav";
    const auto built = CPRProjectBuilder::buildSessionWithReport(pack, output, session);
    EXPECT_EQ(CPRStructuralValidator::validateProject(built.bytes, output), std::vector<CPRValidationIssue>{});
    ASSERT_EQ(built.report.notes.size(), 1u);
    EXPECT_NE(built.report.notes.front().find("/Volumes/Old Disk/Zoom take.wav"), std::string::npos);
    PlatformFileIO::writeDurably(std::span<const std::byte>(built.bytes), output);

    const auto imported = SteinbergQRBSourceRouter::routeSteinbergSource(output.string()).session;
    EXPECT_TRUE(imported.tracks.empty());
    std::set<std::string> poolOnly;
    for (const auto& file : QRBConversionNotes::poolOnlyAudioFiles(imported)) poolOnly.insert(PortableFilePath::normalize(file.path));
    for (const auto& file : session.poolOnlyAudio)
        EXPECT_TRUE(poolOnly.contains(PortableFilePath::normalize(file.filePath))) << file.filePath;
    EXPECT_EQ(poolOnly.size(), session.poolOnlyAudio.size());
    fs::remove_all(folder);
}

}  // namespace

namespace {

// Tracks appended one step after another (as the build appends the folders, then each
// audio track): every step finds the layouts' track lists the step before grew, and
// the project validates and reads back every track.
TEST(CPREmptyBase, TracksAppendedInSeveralStepsAllReachTheLayoutsAndReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto project = CPREmptyProject::emptyCubase13Base();
    const std::vector<std::string> names = {"First", "Second", "Third"};
    for (const auto& name : names) project = CPRFolderTracks::appendFolderTracks(project, {{.name = name}});
    EXPECT_EQ(CPRStructuralValidator::validateProject(project), std::vector<CPRValidationIssue>{});
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    EXPECT_EQ(CPRArrangementSetup::layoutUIDMismatch(parsed), std::nullopt);
    for (const char* root : {"WindowLayouts", "ProjectLayouts"})
        EXPECT_EQ(CPRArrangementSetup::layoutUIDCount(project, root), 4) << root;  // the system folder and three
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(project));
    EXPECT_TRUE(model.diagnostics.empty());
    std::vector<std::string> found;
    for (const auto& track : model.tracks)
        if (track.kind == "Folder" && track.name != "Input/Output Channels") found.push_back(track.name);
    EXPECT_EQ(found, names);
}

}  // namespace
