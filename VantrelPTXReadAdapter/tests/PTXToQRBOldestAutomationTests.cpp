// The oldest generation's track automation reaches the import's working model,
// and a layout departure costs the automation only, with a report entry.
#include "VantrelPTXReadAdapter/detail/PTXToQRBAssembly.h"

#include "VantrelPTXRead/testsupport/PTXMixerTestSessions.h"
#include "VantrelPTXRead/testsupport/PTXOldestAutomationBlocks.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace PTXOldestAutomationBlocks;
using PTXMixerTestSessions::identity;
using PTXMixerTestSessions::lane;
using PTXToQRBAdapter::assembly::ReadModel;
using ::testing::HasSubstr;

// The model as it stands when automation is read: tracks are known by name, and the channel counts
// use the same names as keys. Gtr has two channels and Bass one, so the two tracks cover a pair of
// pans and a track without any.
ReadModel oldestModel() {
    ReadModel model;
    model.generation = PTXReader::GenerationLayout::oldest0002;
    model.tracks = {{"Gtr", {}}, {"Bass", {}}};
    model.oldestChannelCounts = {{"Gtr", 2}, {"Bass", 1}};
    return model;
}

TEST(PTXToQRBOldestAutomation, LanesReachTheModel) {
    PTXReader reader("memory.ptx");
    reader.loadBytes(PTXTestSessions::session({
        doubledRegistry({"Gtr", "Bass"}, {registryRow(1, "Gtr", identity(1)), registryRow(0, "Bass", identity(2))}),
        PTXMixerTestSessions::trackRegistry({
            trackRow({.id = identity(1), .volume = staticLevel(-600), .mute = lane({}, 1),
                      .leftPan = panOwner(lane({{10, 5}, {20, 9}}, 30)), .rightPan = panOwner(lane({}, -100))}),
            trackRow({.rowType = 0x261E, .id = identity(2), .volume = staticLevel(0)}),
        }),
    }));
    auto model = oldestModel();
    PTXToQRBAdapter::assembly::readAutomation(reader, model);
    // ASSERT rather than EXPECT, since at() in the next line throws when the track has no entry.
    ASSERT_EQ(model.volume.count("Gtr"), 1u);
    // The stored level counts tenths of the model's gain unit: -600 becomes -60.0.
    EXPECT_EQ(model.volume.at("Gtr").front().gain, -60.0);
    // A lane without points still has a resting value, which becomes one point at position 0. Bass
    // sets no mute and so gets no entry at all.
    EXPECT_EQ(model.mute, (std::map<std::string, std::vector<QRBReadMutePoint>>{{"Gtr", {{0, true}}}}));
    // A lane's point holds the value up to its position, while the model's point holds the value
    // from its position on. So {10, 5}, {20, 9} with a final 30 becomes 20 from 5 and 30 from 9.
    EXPECT_EQ(model.pan, (std::map<std::string, std::vector<QRBReadPanPoint>>{{"Gtr", {{5, 20}, {9, 30}}}}));
    EXPECT_EQ(model.panRight, (std::map<std::string, std::vector<QRBReadPanPoint>>{{"Gtr", {{0, -100}}}}));
    EXPECT_TRUE(model.report.empty());
}

TEST(PTXToQRBOldestAutomation, ADepartureCostsTheAutomationOnly) {
    PTXReader reader("memory.ptx");
    // The registry's second copy names another identity than its first.
    reader.loadBytes(PTXTestSessions::session({
        PTXTestSessions::countedRegistry({"Gtr"}, {registryRow(1, "Gtr", identity(1))}, {registryRow(1, "Gtr", identity(2))}),
        PTXMixerTestSessions::trackRegistry({trackRow({.id = identity(1), .volume = staticLevel(-600)})}),
    }));
    auto model = oldestModel();
    // The call must return normally here; the departure shows up in the report and not as an
    // exception.
    PTXToQRBAdapter::assembly::readAutomation(reader, model);
    // The track row itself carries a level of -600, yet nothing of it is taken over: once the
    // owners are in doubt, no lane is kept.
    EXPECT_TRUE(model.volume.empty());
    EXPECT_TRUE(model.mute.empty());
    ASSERT_EQ(model.report.size(), 1u);
    EXPECT_EQ(model.report[0].category, "automation");
    EXPECT_THAT(model.report[0].message, HasSubstr("Oldest PTX automation owners do not match their declared layout."));
    // The reader's own diagnostic names the block that departs.
    std::string messages;
    for (const auto& d : reader.diagnostics()) messages += d.message + "\n";
    EXPECT_THAT(messages, HasSubstr("differs from its first copy"));
}

}  // namespace
