// Track automation of the oldest generation, on sessions built in code: the
// counted registry holds its rows twice, the track rows lead to the mixer
// states through the identity records.
#include "VantrelPTXRead/PTXReader.h"

#include "VantrelPTXRead/PTXOldestAutomationReader.h"
#include "VantrelPTXRead/testsupport/PTXMixerTestSessions.h"
#include "VantrelPTXRead/testsupport/PTXOldestAutomationBlocks.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace PTXTestSessions;
using namespace PTXOldestAutomationBlocks;
using PTXMixerTestSessions::identity;
using PTXMixerTestSessions::lane;
using ::testing::HasSubstr;

// "memory.ptx" is only a label here: the content comes from the bytes handed to loadBytes, so no
// such file has to exist.
PTXReader loaded(const std::vector<Bytes>& blocks) {
    PTXReader reader("memory.ptx");
    reader.loadBytes(session(blocks));
    return reader;
}

TEST(PTXReaderOldestAutomation, LanesOfAudioAndAuxTracks) {
    // Surr has a registry row but no identity and no track row, and the read is still accepted.
    // Bass is set up to yield nothing: level 0, a mute lane of 10,001 points, a left pan lane at
    // 150, and a right pan lane on a track that is passed in with the number 1.
    auto reader = loaded({
        doubledRegistry({"Gtr", "Bass", "Surr"},
                        {registryRow(1, "Gtr", identity(1)), registryRow(0, "Bass", identity(2)), registryRow(6, "Surr", {})}),
        PTXMixerTestSessions::trackRegistry({
            trackRow({.id = identity(1), .volume = staticLevel(-600), .mute = lane({}, 1),
                      .leftPan = panOwner(lane({{10, 5}, {20, 9}}, 30)), .rightPan = panOwner(lane({}, -100))}),
            trackRow({.rowType = 0x261E, .id = identity(2), .volume = staticLevel(0),
                      .mute = lane(std::vector<std::pair<std::int16_t, std::uint32_t>>(10'001, {1, 0}), 0),
                      .leftPan = panOwner(lane({}, 150)), .rightPan = panOwner(lane({}, 5))}),
        }),
    });
    const std::map<std::string, PTXTrack> tracks{{"Gtr", {}}, {"Bass", {}}, {"Surr", {}}};
    const auto automation = PTXOldestAutomationReader::readTrackAutomation(reader, tracks, {{"Gtr", 2}, {"Bass", 1}});
    ASSERT_TRUE(automation);
    ASSERT_EQ(automation->volume.size(), 1u);  // Bass: static level 0 gives no entry
    ASSERT_EQ(automation->volume.at("Gtr").size(), 1u);
    EXPECT_EQ(automation->volume.at("Gtr")[0].position, 0);
    // The raw level counts tenths of a decibel, so -600 comes out as -60.0. A static level gives
    // one point at position 0.
    EXPECT_EQ(automation->volume.at("Gtr")[0].gain, -60.0);
    EXPECT_EQ(automation->volume.at("Gtr")[0].rawLevel, -600);
    // The mute lane has no points, so its closing value 1 becomes one muted point at position 0.
    EXPECT_EQ(automation->mute, (std::map<std::string, std::vector<QRBReadMutePoint>>{{"Gtr", {{0, true}}}}));
    // A lane pair holds a value and the position up to which it lasts. What takes over at a
    // position is therefore the next pair's value, or the lane's closing value after the last
    // pair: (10, 5), (20, 9) and 30 give 20 at 5 and 30 at 9.
    EXPECT_EQ(automation->pan, (std::map<std::string, std::vector<QRBReadPanPoint>>{{"Gtr", {{5, 20}, {9, 30}}}}));
    EXPECT_EQ(automation->panRight, (std::map<std::string, std::vector<QRBReadPanPoint>>{{"Gtr", {{0, -100}}}}));
}

TEST(PTXReaderOldestAutomation, AnyDepartureGivesNothing) {
    // The reader accepts these two blocks together, as the last check of the test shows. A case
    // that swaps one of them for a changed block can thus be refused only for its own departure.
    const auto registry = doubledRegistry({"Gtr"}, {registryRow(1, "Gtr", identity(1))});
    const auto tracks = PTXMixerTestSessions::trackRegistry({trackRow({.id = identity(1)})});
    struct Case {
        const char* name;
        std::vector<Bytes> blocks;
        const char* reason;
    };
    const Case cases[] = {
        {"identity record one byte long", {registry, PTXMixerTestSessions::trackRegistry({trackRow({.id = identity(1), .identityTail = 1})})},
         "no identity record"},
        {"rows not held twice", {countedRegistry({"Gtr"}, {registryRow(1, "Gtr", identity(1))}), tracks}, "does not hold its rows twice"},
        {"halves differ", {countedRegistry({"Gtr"}, {registryRow(1, "Gtr", identity(1))}, {registryRow(1, "Gtr", identity(2))}), tracks},
         "differs from its first copy"},
        {"5.1 row ending 02 00 00",
         {doubledRegistry({"Gtr", "Surr"}, {registryRow(1, "Gtr", identity(1)), registryRow(6, "Surr", {}, 2)}), tracks},
         "tail is not 12"},
        {"unknown identity", {registry, PTXMixerTestSessions::trackRegistry({trackRow({.id = identity(3)})})}, "names no track"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = loaded(c.blocks);
        EXPECT_FALSE(PTXOldestAutomationReader::readTrackAutomation(reader, {{"Gtr", {}}, {"Surr", {}}}, {}));
        // The messages are joined so that a case passes whichever diagnostic holds its reason and
        // whatever else is reported beside it.
        std::string messages;
        for (const auto& d : reader.diagnostics()) messages += d.message + "\n";
        EXPECT_THAT(messages, HasSubstr(c.reason));
    }
    auto fine = loaded({registry, tracks});
    EXPECT_TRUE(PTXOldestAutomationReader::readTrackAutomation(fine, {{"Gtr", {}}}, {}));
}

}  // namespace
