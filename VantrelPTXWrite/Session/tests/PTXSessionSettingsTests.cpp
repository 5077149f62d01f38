#include "VantrelPTXWrite/Session/PTXSessionSettings.h"

#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXRead/PTXGenerationReader.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

const PTXSessionSettingsProfile& profile2022() {
    const auto& profiles = PTXSessionSettingsLayout::knownProfiles();
    return *std::find_if(profiles.begin(), profiles.end(), [](const auto& p) { return p.name == "Pro Tools 2022.12"; });
}

// The roster's lists of the files' bit depths and channel counts: each value
// once, ascending, written over the lists the roster holds, on an empty session
// and on a saved one with tracks and lists (Vocal Comping: 24 bits, 1 and 2
// channels). The addresses after the lists move with them, the tracks stay read.
TEST(PTXSessionSettings, TheRosterListsTheFormatsOfTheSessionsFiles) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    using Format = PTXGenerationReader::RosterAudioFormat;
    const auto readBack = [](const std::vector<std::byte>& session) {
        PTXReader reader("written.ptx");
        reader.loadBytes(PTXCrypto::encrypt(session, std::to_integer<std::uint8_t>(session[19])));
        return std::pair{PTXGenerationReader::readRosterAudioFormat(reader), PTXGenerationReader::readCountedRegistryTracks(reader).size()};
    };
    const struct {
        const char* file;
        std::vector<std::int64_t> depths, channels;
        Format want;
    } cases[] = {
        {"escuela__Untitled.ptx", {24, 16, 24}, {2, 1, 1}, {.bitDepth = 24, .fileBitDepths = {16, 24}, .fileChannelCounts = {1, 2}}},
        {"escuela__Untitled.ptx", {}, {}, {.bitDepth = 24}},
        {"Musc156__Vocal Comping Session.Edited.ptx", {32, 16, 24}, {6, 2, 1},
         {.interleaved = true, .bitDepth = 24, .fileBitDepths = {16, 24, 32}, .fileChannelCounts = {1, 2, 6}}},
        {"Musc156__Vocal Comping Session.Edited.ptx", {}, {}, {.interleaved = true, .bitDepth = 24}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " with " + std::to_string(c.depths.size()) + " file(s)");
        const auto saved = PTXWriteFixtures::descrambled(PTXWriteFixtures::session(c.file));
        auto session = saved;
        PTXSessionBuilder::writeRosterFileFormats(session, c.depths, c.channels);
        const auto [format, tracks] = readBack(session);
        EXPECT_EQ(format, c.want);
        EXPECT_EQ(tracks, readBack(saved).second);
        EXPECT_TRUE(PTXRegistryAudit::changedTargets(PTXRegistryAudit::audit(saved), PTXRegistryAudit::audit(session)).empty());
        EXPECT_EQ(PTXRegistryAudit::audit(session).findings.size(), PTXRegistryAudit::audit(saved).findings.size());
    }
    // A value beyond 16 bits, or a roster whose lists are not followed by its
    // 0x2716 block, is refused and leaves the session as it was.
    const auto empty = PTXWriteFixtures::descrambled(PTXWriteFixtures::session("escuela__Untitled.ptx"));
    auto session = empty;
    EXPECT_THAT(
        [&] {
            PTXSessionBuilder::writeRosterFileFormats(session, {24, 70000}, {1});
        },
        testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::sessionSettings)));
    EXPECT_EQ(session, empty);
    const auto layout = PTXSessionSettingsLayout::parse(empty, profile2022());
    session[static_cast<std::size_t>(layout.rosterBitDepthOffset + 2)] = std::byte{1};  // the first list counts one value
    const auto broken = session;
    try {
        PTXSessionBuilder::writeRosterFileFormats(session, {24}, {1});
        FAIL() << "a roster whose lists do not end at its 0x2716 block was rewritten";
    } catch (const BuildFailure& e) {
        if (e.code != BuildFailure::Code::sessionSettings) throw;
        EXPECT_NE(std::string(e.what()).find("session roster at byte"), std::string::npos) << e.what();
    }
    EXPECT_EQ(session, broken);
}

}  // namespace
