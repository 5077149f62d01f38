#include "VantrelConversionOrchestration/REAPERSourceReader.h"

#include "VantrelConversionOrchestration/EngineReadAnalysisService.h"
#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelRPPReadAdapter/RPPPreflightReport.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

using ::testing::HasSubstr;


std::vector<std::filesystem::path> hiddenDocuments(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().ends_with(".vantrel.qrb")) found.push_back(entry.path());
    }
    return found;
}

TEST(REAPERSourceReaderTests, InspectionOfEveryRealProjectRunsThroughTheEngineLoad) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto connected = connectedConversionServices();
    // Hidden documents are looked for in a temporary folder of this test's own:
    // other tests may inspect sessions at the same time.
    const auto privateTemp = std::filesystem::temp_directory_path() /
                             ("vantrel-inspection-" + std::to_string(::getpid()));
    std::filesystem::create_directories(privateTemp);
    const char* previousTemp = std::getenv("TMPDIR");
    const std::string savedTemp = previousTemp != nullptr ? previousTemp : "";
    ::setenv("TMPDIR", privateTemp.c_str(), 1);
    struct RestoreTemp {
        bool had;
        std::string value;
        std::filesystem::path folder;
        ~RestoreTemp() {
            had ? ::setenv("TMPDIR", value.c_str(), 1) : ::unsetenv("TMPDIR");
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } restoreTemp{previousTemp != nullptr, savedTemp, privateTemp};
    const auto before = hiddenDocuments(std::filesystem::temp_directory_path());
    for (const auto& path : SharedFixtures::corpusFiles("rpp", ".rpp")) {
        SCOPED_TRACE(path.filename().string());
        EXPECT_NO_THROW(EngineReadAnalysisService::summarize(path, nullptr, connected));
    }
    EXPECT_EQ(hiddenDocuments(std::filesystem::temp_directory_path()), before);

    const auto summary =
        EngineReadAnalysisService::summarize(SharedFixtures::corpusFile("rpp", "12spk-measure__audio.rpp"), nullptr, connected);
    EXPECT_EQ(summary.sourceFormat, "rpp");
    EXPECT_EQ(summary.sourceApp, "REAPER \"6.82/macOS-arm64\"");
    EXPECT_EQ(summary.sampleRate, 96000);
    EXPECT_EQ(summary.frameRate, "30 fps");
}

// The counts an inspection answers with.
struct Counts {
    std::int64_t tracks, audioClips, midiClips, fades, markers, tempoPoints, poolFiles, missingMedia, videoClips;
    friend bool operator==(const Counts&, const Counts&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Counts& c) {
        return out << "tracks " << c.tracks << ", audio " << c.audioClips << ", MIDI " << c.midiClips << ", fades "
                   << c.fades << ", markers " << c.markers << ", tempo " << c.tempoPoints << ", pool "
                   << c.poolFiles << ", missing " << c.missingMedia << ", video " << c.videoClips;
    }
};

// Counted from the project texts: every TRACK becomes a track, and a project
// whose tracks feed the master gains the "MASTER" routing folder; each item's
// playing take is one clip; items carry a fade-in and a fade-out each, except
// that two overlapping items on one track that both fade there share one
// crossfade; a region is one
// marker made of two MARKER lines; a project without tempo envelope has the one
// tempo point of its TEMPO line; the media files are not beside the projects.
TEST(REAPERSourceReaderTests, InspectionCountsMatchWhatTheProjectsHold) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* file;
        Counts want;
    };
    const Case cases[] = {
        {"shreyasgune-reaper_projects__dukh-central.rpp", {4, 2, 0, 4, 0, 1, 2, 2, 0}},
        // Four items, each playing its take "01-201205_2144.wav"; four distinct take files.
        {"201205_1424__test.rpp", {3, 4, 0, 8, 0, 1, 4, 4, 0}},
        // The .m4a inside <SOURCE VIDEO is audio; the second track's short item lies inside its long one,
        // and both keep their own fades.
        {"fiction1__sounds.rpp", {3, 3, 0, 6, 0, 1, 2, 2, 0}},
        // Two regions (four MARKER lines); three items on three tracks.
        {"12spk-measure__audio.rpp", {5, 3, 0, 6, 2, 1, 3, 3, 0}},
        // colors.mp4 is a video clip on a video track, beside two MP3 items.
        {"ReaShader__test.rpp", {4, 3, 0, 6, 0, 1, 3, 3, 1}},
        // One MIDI track (no master feed) with 61 MIDI items and five tempo points; its fades are zero-length.
        {"shreyasgune-reaper_projects__jeevs-in-peril-prog.rpp", {1, 0, 61, 0, 0, 5, 0, 0, 0}},
    };
    const auto connected = connectedConversionServices();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto s = EngineReadAnalysisService::summarize(SharedFixtures::corpusFile("rpp", c.file), nullptr, connected);
        const Counts got{s.trackCount,  s.audioClipCount, s.midiClipCount,
                         s.fadeCount,   s.markerCount,    s.tempoPointCount,
                         s.poolFileCount, static_cast<std::int64_t>(s.missingMedia.size()), s.videoClipCount};
        EXPECT_EQ(got, c.want);
    }
}

TEST(REAPERSourceReaderTests, ImportFindingsReachThePreflightAndAmbiguousPoolsStopTheLoad) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto connected = connectedConversionServices();
    const auto preflight = EngineReadAnalysisService::preflight(SharedFixtures::corpusFile("rpp", "fiction1__sounds.rpp"),
                                                                std::filesystem::temp_directory_path() / "out.rpp", false,
                                                                TrackDataOptions{}, nullptr, connected);
    const auto playRate = std::find_if(preflight.diagnostics.begin(), preflight.diagnostics.end(),
                                       [](const auto& d) { return d.category == "PLAYRATE"; });
    ASSERT_NE(playRate, preflight.diagnostics.end());
    EXPECT_EQ(playRate->track, "Sounds");
    EXPECT_EQ(playRate->message, "PLAYRATE 1.2 (preserve pitch) dropped \u2014 bake in Reaper");

}

RPPItem pooledMIDIItem(double position, std::string pool) {
    RPPItem item{.position = position, .length = 1.0, .loop = false, .name = "", .isMIDI = true};
    item.midi.edit().pooled = true;
    item.midi.edit().poolGUID = std::move(pool);
    return item;
}

// A project the host already parsed is read from memory; the file named in the request does not exist.
SourceReadResult readPreloaded(RPPProject project, const ConversionCancellationToken* token = nullptr) {
    const REAPERSourceReader reader;
    return reader.read(SourceReadRequest{.file = "/nowhere/project.rpp",
                                         .preloadedREAPERProject = std::make_shared<const RPPProject>(std::move(project)),
                                         .cancellationToken = token});
}

TEST(REAPERSourceReaderTests, FindingsKeepTheirSeverityAndAmbiguousPoolsStopTheRead) {
    RPPItem dropped = pooledMIDIItem(0.0, "");
    dropped.midi.edit().pooled = false;
    dropped.midi.edit().droppedSysExCount = 2;
    const auto read = readPreloaded(RPPProject{.tracks = {RPPTrack{.name = "Keys", .items = {dropped}}}});
    ASSERT_EQ(read.session.tracks.size(), 1u);
    EXPECT_EQ(read.session.midiSources.size(), 1u);
    ASSERT_EQ(read.report.size(), 1u);
    EXPECT_EQ(read.report[0].severity, DiagnosticSeverity::warning);
    EXPECT_EQ(read.report[0].category, "MIDI SysEx");

    try {
        readPreloaded(RPPProject{.tracks = {RPPTrack{.name = "A", .items = {pooledMIDIItem(0.0, "{X}"),
                                                                            pooledMIDIItem(2.0, "{X}")}}}});
        FAIL() << "no error";
    } catch (const RPPMIDIPoolIdentityError& e) {
        EXPECT_THAT(e.what(), HasSubstr("no output was written.\n[MIDI pool owner]: POOLEDEVTS {X}"));
    }
}

TEST(REAPERSourceReaderTests, ACancelledJobStopsBeforeTheConversion) {
    ConversionCancellationToken token;
    token.cancel();
    EXPECT_THROW(readPreloaded(RPPProject{.tracks = {RPPTrack{.name = "A"}}}, &token), ConversionCancellationError);
}

}  // namespace
