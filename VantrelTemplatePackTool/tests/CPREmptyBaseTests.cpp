#include "VantrelTemplatePackTool/CPREmptyBase.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergTarget/Build/CPRProjectBuilder.h"
#include "VantrelSteinbergTarget/Build/testsupport/CPREmptyProject.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include "VantrelSteinbergRead/Container/CPRError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A Cubase 13 project stripped of its tracks: what remains is an empty project (the
// system outputs folder with the tempo and signature tracks), sound and readable.
TEST(CPREmptyBase, ACubase13ProjectStrippedOfItsTracksIsAnEmptyProject) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto saved = CPRTestProjects::readRealProject(CPREmptyProject::kCubase13Project);
    const auto before = CPRProjectBuilder::baseContent(saved);
    EXPECT_EQ(before.trackCount, 3u) << "audio, MIDI and instrument track; the system outputs folder is no track";

    CPREmptyBase::CPRStripSummary summary;
    const auto empty = CPREmptyBase::stripToEmptyProject(saved, &summary);
    EXPECT_EQ(summary.tracksRemoved, 3u);
    EXPECT_TRUE(CPRProjectBuilder::baseContent(empty).empty());
    EXPECT_EQ(CPRStructuralValidator::validateProject(empty), std::vector<CPRValidationIssue>{});

    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(empty));
    const auto original = CPRProjectParse::parseProjectModel(std::span<const std::byte>(saved));
    // What every project has stays: the system outputs folder with its output bus, the
    // tempo and signature tracks, and the marker track of the Arrangement's tail.
    std::vector<std::string> kinds;
    for (const auto& track : model.tracks) kinds.push_back(track.kind);
    EXPECT_EQ(kinds, (std::vector<std::string>{"Folder", "OutputBus", "Tempo", "Signature", "Automation", "Marker"}));
    EXPECT_GT(original.tracks.size(), model.tracks.size());
    EXPECT_EQ(model.tempoBPM, original.tempoBPM);
    EXPECT_EQ(model.signatures, original.signatures);
    EXPECT_EQ(model.sampleRate, original.sampleRate);
    EXPECT_EQ(model.markerLanes.size(), original.markerLanes.size());

    const auto pack = CPREmptyProject::packWithBase(empty, CPREmptyProject::kCubase13Project);
    EXPECT_EQ(CPRProjectBuilder::nonEmptyBaseReason(pack), std::nullopt);
    EXPECT_NE(CPRProjectBuilder::nonEmptyBaseReason(CPREmptyProject::packWithBase(saved, CPREmptyProject::kCubase13Project)),
              std::nullopt);
}

// Projects the strip cannot make empty are refused with the reason, naming the byte.
TEST(CPREmptyBase, AProjectThatCannotBeMadeEmptyIsRefusedWithTheReason) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* project;
        const char* reason;
    };
    const Case cases[] = {
        {"takahito-ogata-20240928A_HosikageSayakani__20240928A_HosikageSayakani@6f217bd.cpr",
         "empty project: a project of 6 ROOT entries without ProjectLayouts (as Cubase LE and Elements save)"},
        {"takahito-ogata-20241020A_Tabidatinotoki__20241020A_Tabidatinotoki.cpr", "empty project: the pool holds 7 audio file(s)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.project);
        try {
            (void)CPREmptyBase::stripToEmptyProject(CPRTestProjects::readRealProject(c.project));
            ADD_FAILURE() << "made empty";
        } catch (const CPRError& e) {
            EXPECT_THAT(e.what(), ::testing::HasSubstr(c.reason));
        }
    }
}

}  // namespace
