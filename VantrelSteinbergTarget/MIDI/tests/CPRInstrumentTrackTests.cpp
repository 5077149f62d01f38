#include "VantrelSteinbergTarget/MIDI/CPRMidiTrackTemplates.h"

#include "VantrelSteinbergTarget/Build/testsupport/CPREmptyProject.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;

// Instrument track templates of the Cubase 13 projects: the first instrument track of
// each, its rack slot and instrument.
TEST(CPRInstrumentTrackTemplates, HarvestFindsTheRackSlotAndTheInstrument) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        std::string project, name, channelId, instrument;
    };
    for (const auto& c : std::vector<Case>{
             {"NutstoneOrg-PS.Git-Testing__test.cpr", "Keys", "Synth 2", "Padshop"},
             {std::string(CPREmptyProject::kCubase13Project), "Drim Agent", "Synth", "Groove Agent"},
         }) {
        SCOPED_TRACE(c.project);
        const auto instrument = CPRMidiTrackTemplates::harvestInstrumentTrack(CPRTestProjects::readRealProject(c.project));
        EXPECT_EQ(instrument.savedName, c.name);
        EXPECT_EQ(instrument.trackClass, "MInstrumentTrackEvent");
        EXPECT_EQ(instrument.channelId, c.channelId);
        EXPECT_THAT(instrument.instrument, HasSubstr(c.instrument));
        const auto& brick = instrument.brick;
        EXPECT_EQ(readUInt32BE(brick.bytes, brick.tracked.at("partCount")), 0u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(brick.bytes.data()) + brick.tracked.at("recordCount") + 4, 4), "Dcer");
        EXPECT_EQ(brick.references.at(brick.tracked.at("partOwner") - 4), "MListNode");
        const auto entry = CPRMidiTrackTemplates::toPackEntry(instrument, c.project);
        EXPECT_EQ(entry.id, CPRMidiTrackTemplates::kInstrumentTrackTemplateId);
        EXPECT_EQ(CPRMidiTrackTemplates::fromPackEntry(entry), instrument);
    }
}

TEST(CPRInstrumentTrackTemplates, AProjectWithoutAnInstrumentTrackIsRefusedByName) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    try {
        (void)CPRMidiTrackTemplates::harvestInstrumentTrack(CPREmptyProject::emptyCubase13Base());
        FAIL() << "harvested an instrument track from an empty project";
    } catch (const CPRError& error) {
        EXPECT_THAT(error.what(), HasSubstr("no instrument track"));
        EXPECT_THAT(error.what(), HasSubstr("MInstrumentTrackEvent"));
    }
    // An instrument entry without its rack slot is refused, not written with none.
    auto entry = CPRMidiTrackTemplates::toPackEntry(
        CPRMidiTrackTemplates::harvestInstrumentTrack(CPRTestProjects::readRealProject("NutstoneOrg-PS.Git-Testing__test.cpr")),
        "test.cpr");
    entry.patterns.erase("channelId");
    EXPECT_THROW((void)CPRMidiTrackTemplates::fromPackEntry(entry), CPRError);
}

}  // namespace
