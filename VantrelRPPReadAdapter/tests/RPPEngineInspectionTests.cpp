/*
 * Runs real project files through the engine's read services and checks both what they report and
 * what they leave behind. The first test summarises each fixture project, compares the temp folder
 * before and after, then pins the figures of one known project. The second follows import findings
 * into the preflight diagnostics, and hands a report made by hand to the pool check, which has to
 * throw. Both take their services from `connectedConversionServices()`.
 */
#include "VantrelRPPReadAdapter/RPPPreflightReport.h"

#include "VantrelConversionOrchestration/ConversionServices.h"

#include "VantrelConversionOrchestration/EngineReadAnalysisService.h"
#include "VantrelConversionOrchestration/ProductionQRBSourceOrchestrator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

using ::testing::HasSubstr;

const std::filesystem::path kProjects = std::filesystem::path(VANTREL_SHARED_DIR) / "fixtures" / "real" / "rpp";

std::vector<std::filesystem::path> hiddenDocuments(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().ends_with(".vantrel.qrb")) found.push_back(entry.path());
    }
    return found;
}

TEST(RPPEngineInspectionTests, InspectionOfEveryRealProjectRunsThroughTheEngineLoad) {
    const auto connected = connectedConversionServices();
    // Taken before the loop, so that documents already lying in the shared temp folder are not
    // blamed on these loads.
    const auto before = hiddenDocuments(std::filesystem::temp_directory_path());
    for (const auto& entry : std::filesystem::directory_iterator(kProjects)) {
        // The expectation below goes on after a failure, so the trace is what tells which project
        // threw.
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_NO_THROW(EngineReadAnalysisService::summarize(entry.path(), nullptr, connected));
    }
    EXPECT_EQ(hiddenDocuments(std::filesystem::temp_directory_path()), before);

    const auto summary =
        EngineReadAnalysisService::summarize(kProjects / "12spk-measure__audio.rpp", nullptr, connected);
    EXPECT_EQ(summary.sourceFormat, "rpp");
    EXPECT_EQ(summary.sourceApp, "REAPER \"6.82/macOS-arm64\"");
    EXPECT_EQ(summary.sampleRate, 96000);
    EXPECT_EQ(summary.trackCount, 5);
    EXPECT_EQ(summary.audioClipCount, 3);
    EXPECT_EQ(summary.markerCount, 2);
    EXPECT_EQ(summary.poolFileCount, 3);
    EXPECT_EQ(summary.missingMedia.size(), 3u);
}

TEST(RPPEngineInspectionTests, ImportFindingsReachThePreflightAndAmbiguousPoolsStopTheLoad) {
    const auto connected = connectedConversionServices();
    const auto preflight = EngineReadAnalysisService::preflight(kProjects / "fiction1__sounds.rpp",
                                                                std::filesystem::temp_directory_path() / "out.rpp", false,
                                                                TrackDataOptions{}, nullptr, connected);
    const auto playRate = std::find_if(preflight.diagnostics.begin(), preflight.diagnostics.end(),
                                       [](const auto& d) { return d.category == "PLAYRATE"; });
    // An assertion, not an expectation: the lines below dereference the iterator, which must not
    // be the end.
    ASSERT_NE(playRate, preflight.diagnostics.end());
    EXPECT_EQ(playRate->track, "Sounds");
    EXPECT_EQ(playRate->message, "PLAYRATE 1.2 (preserve pitch) dropped \u2014 bake in Reaper");

    ConversionReport report{{.severity = EngineDiagnosticSeverity::error, .category = "MIDI pool owner",
                             .message = "POOLEDEVTS {X} has no item carrying its event payload."}};
    try {
        connected.checkRPPMIDIPoolIdentity(report);
        FAIL() << "no error";
    } catch (const RPPMIDIPoolIdentityError& e) {
        // The finding names no track, so its category is followed directly by the colon, on the
        // line after the heading.
        EXPECT_THAT(e.what(), HasSubstr("no output was written.\n[MIDI pool owner]: POOLEDEVTS {X}"));
    }
}

}  // namespace
