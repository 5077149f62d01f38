/*
 * Runs the video harvest over session fixtures and checks the templates it collects, down to
 * single fields in their bytes. Both tests go through collected(), which descrambles a session,
 * encrypts it again and loads it into a reader for the harvest. In the first test the templates
 * then go into a pack and through the shape checks before their bytes are read at fixed offsets.
 */
#include "VantrelTemplatePackTool/PTXVideoHarvest.h"

#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Bytes = std::vector<std::byte>;

// Little-endian: the loop starts at the highest byte and shifts it up, so 2A 00 00 00 gives 42.
// The caller keeps at + 3 inside b, since the index is not checked.
std::uint32_t u32(const Bytes& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | std::to_integer<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

std::uint16_t u16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(std::to_integer<int>(b[at]) | std::to_integer<int>(b[at + 1]) << 8);
}

PTXTrackHarvest::Collected collected(const char* session) {
    const auto path = PTXWriteFixtures::session(session);
    const auto plain = PTXWriteFixtures::descrambled(path);
    PTXReader reader(path.filename().string());
    // The value encrypt needs is taken from byte 19 of the plain session itself, so no value has
    // to be kept per fixture.
    reader.loadBytes(PTXCrypto::encrypt(plain, std::to_integer<std::uint8_t>(plain[19])));
    PTXTrackHarvest::Collected out;
    PTXVideoHarvest::collect(reader, path.filename().string(), out);
    return out;
}

// The film sessions of Pro Tools 2021.3 and 2021.6 give their video track's
// container (its size spanning it whole, its empty playlist tail 01 00 00 at
// the end, every container site the tag 42 and the track's identity), the view
// state of its mix window entry and the movie's descriptor with its length.
TEST(PTXVideoHarvest, TheFilmSessionsGiveTheirVideoTemplates) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"LorenzoForges-TestRepo__SONORIZZAZIONE CON DIALOGHI.ptx", 7241},
        {"Prisoner6278-Audio-edit-1__GAM 250 Final Project.ptx", 3558},
    };
    for (const auto& [session, frames] : cases) {
        SCOPED_TRACE(session);
        auto harvested = collected(session);
        EXPECT_THAT(harvested.notes, testing::IsEmpty());
        std::vector<std::string> ids;
        for (const auto& t : harvested.templates) ids.push_back(t.id);
        // The order counts as well as the ids: the checks below take the container, the view state
        // and the file by index 0, 1 and 2.
        EXPECT_EQ(ids, (std::vector<std::string>{"ptx.track.video.container", "ptx.view.video", "ptx.video.file"}));
        TemplatePack pack{.target = "ptx", .templates = harvested.templates};
        PTXTemplatePack::applyShapeChecks(pack);
        // The streamed text is evaluated only when the expectation fails, which is when a reason
        // is set, so the dereference never meets an empty one.
        for (const auto& t : pack.templates) EXPECT_FALSE(t.unavailableReason) << t.id << ": " << *t.unavailableReason;

        const auto& container = pack.templates[0].bytes;
        EXPECT_EQ(u16(container, 7), 0x2623);
        EXPECT_EQ(u32(container, 3), container.size());
        EXPECT_EQ(Bytes(container.end() - 3, container.end()), (Bytes{std::byte{1}, std::byte{0}, std::byte{0}}));
        const auto& sites = pack.templates[0].sites.at("containerSites");
        ASSERT_FALSE(sites.empty());
        // A site is 12 bytes: the tag in the first four, the identity in the next eight. Comparing
        // with the first site avoids writing down an identity for each session.
        for (const auto site : sites) {
            EXPECT_EQ(u32(container, static_cast<std::size_t>(site)), 42u);
            EXPECT_TRUE(std::equal(container.begin() + site + 4, container.begin() + site + 12, container.begin() + sites[0] + 4));
        }
        EXPECT_EQ(u16(pack.templates[1].bytes, 7), 0x2589);
        const auto& file = pack.templates[2].bytes;
        // Stops the test on another size, which keeps the four bytes read at 191 inside the
        // descriptor.
        ASSERT_EQ(file.size(), 228u);
        EXPECT_EQ(u16(file, 7), 0x1005);
        EXPECT_EQ(u32(file, 191), frames);
    }
}

// A session without a video track gives nothing and notes nothing.
TEST(PTXVideoHarvest, ASessionWithoutVideoGivesNothing) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const auto harvested = collected("escuela__Untitled.ptx");
    EXPECT_THAT(harvested.templates, testing::IsEmpty());
    EXPECT_THAT(harvested.notes, testing::IsEmpty());
}

}  // namespace
