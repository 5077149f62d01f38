// Send carriers harvested from the sends of a session Pro Tools 2019.6 saved.
#include "VantrelTemplatePackTool/PTXTemplateHarvest.h"

#include "VantrelPTXRead/Format/PTXTrackMixerLayout.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Mixer/PTXSendTemplates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::byte>;

std::int32_t i32At(const Bytes& b, std::int64_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | std::to_integer<std::uint8_t>(b[static_cast<std::size_t>(at + i)]);
    return static_cast<std::int32_t>(v);
}
std::int16_t i16At(const Bytes& b, std::int64_t at) {
    return static_cast<std::int16_t>(std::to_integer<int>(b[static_cast<std::size_t>(at)]) |
                                     std::to_integer<int>(b[static_cast<std::size_t>(at + 1)]) << 8);
}

const PTXHarvest& harvest() {
    static const PTXHarvest h = [] {
        const std::vector<std::filesystem::path> donors{PTXWriteFixtures::session("Musc156__Untitled.ptx"),
                                                        PTXWriteFixtures::session("Musc156__Vocal Comping Session.Edited.ptx")};
        return PTXTemplateHarvest::harvest(donors, "2026-12-17T00:00:00Z");
    }();
    return h;
}

const TemplatePackEntry* carrier(const std::string& id) {
    const auto& t = harvest().pack.templates;
    const auto found = std::find_if(t.begin(), t.end(), [&](const TemplatePackEntry& e) { return e.id == id; });
    return found == t.end() ? nullptr : &*found;
}

// The vocal comping session sends from mono and stereo tracks to stereo buses and
// from a mono track to a mono path: each kind gives its carrier, of the revision
// Pro Tools 2019 saves, made a new send's (post-fader, active, at minus infinity,
// unmuted, centred or spread, no destination), in the settings and in the lanes.
TEST(PTXSendHarvest, SavedSendsGiveNeutralCarriers) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    struct Case {
        const char* id;
        std::int32_t pan, rightPan;
    };
    const Case kCases[] = {{"ptx.send.1_1", 0, 0}, {"ptx.send.2_1", -100, 100}, {"ptx.send.1_0", 0, 0}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.id);
        const auto* entry = carrier(c.id);
        ASSERT_NE(entry, nullptr);
        EXPECT_FALSE(entry->unavailableReason);
        EXPECT_EQ(entry->origin.session, "Musc156__Vocal Comping Session.Edited.ptx");
        const Bytes& b = entry->bytes;
        const auto layout = PTXSendTemplates::parse(b);
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->mixerState.blockType, 5);
        EXPECT_FALSE(layout->tailLane);
        const auto s = layout->settings.payloadStart;
        EXPECT_EQ(std::to_integer<int>(b[static_cast<std::size_t>(s)]), 1) << "post-fader";
        EXPECT_EQ(std::to_integer<int>(b[static_cast<std::size_t>(layout->route.payloadStart + 3)]), 1) << "active";
        for (const std::int64_t mirror : {0, 86}) {
            EXPECT_EQ(i32At(b, s + mirror + 1), -1440);
            EXPECT_EQ(i32At(b, s + mirror + 5), 0);
            EXPECT_EQ(i32At(b, s + mirror + 13), c.pan);
            EXPECT_EQ(i32At(b, s + mirror + 41), c.rightPan);
        }
        EXPECT_EQ(i16At(b, layout->volumeLane.payloadStart + 26), -1440);
        EXPECT_EQ(i16At(b, layout->muteLane.payloadStart + 26), 0);
        const auto lanes = PTXTrackMixerLayout::panLanes(b, layout->panOwners[0]);
        if (lanes && !lanes->empty()) {
            EXPECT_EQ(i16At(b, lanes->front().payloadStart + 26), c.pan);
        }
        const PTXSendTemplates::FieldMap fields;
        EXPECT_EQ(Bytes(b.begin() + fields.identityStart, b.begin() + fields.identityEnd), Bytes(8, std::byte{0}));
        EXPECT_EQ(i16At(b, fields.routePayload), 0) << "no destination number";
    }
}

// Revision 5 ends in an empty trailing lane slot and eight zero bytes; anything
// else there is no carrier the send writer can patch.
TEST(PTXSendHarvest, ARevisionFiveCarrierEndsInNineZeroBytes) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const auto* entry = carrier("ptx.send.2_1");
    ASSERT_NE(entry, nullptr);
    struct Case {
        const char* name;
        void (*change)(Bytes&);
        bool parses;
    };
    const Case kCases[] = {
        {"as harvested", [](Bytes&) {}, true},
        {"a non-zero last byte", [](Bytes& b) { b.back() = std::byte{1}; }, false},
        {"a trailing lane slot marked present", [](Bytes& b) { b[b.size() - 9] = std::byte{1}; }, false},
        {"one zero byte short",
         [](Bytes& b) {
             b.pop_back();
             const auto size = static_cast<std::uint32_t>(i32At(b, 3)) - 1;
             for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(3 + i)] = static_cast<std::byte>((size >> (8 * i)) & 0xFF);
         },
         false},
    };
    for (const Case& c : kCases) {
        Bytes b = entry->bytes;
        c.change(b);
        EXPECT_EQ(PTXSendTemplates::parse(b).has_value(), c.parses) << c.name;
    }
}

}  // namespace
