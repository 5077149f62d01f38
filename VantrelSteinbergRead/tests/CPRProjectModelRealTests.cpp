// The project model of the real Cubase projects of the shared fixtures: what each one
// holds once read end to end.
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
    EXPECT_TRUE(model.tracks.empty());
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

}  // namespace
