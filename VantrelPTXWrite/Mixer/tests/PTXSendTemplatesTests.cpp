#include "VantrelPTXWrite/Mixer/PTXSendTemplates.h"

#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"

#include <gtest/gtest.h>

namespace {

const TemplatePack& pack() {
    static const TemplatePack p = PTXTemplatePack::documentedTemplates();
    return p;
}

std::string routeName(const PTXSendTemplates::Baked& b) {
    const auto length = std::to_integer<std::size_t>(b.carrier[344]) | (std::to_integer<std::size_t>(b.carrier[345]) << 8);
    return {reinterpret_cast<const char*>(b.carrier.data()) + 348, length};
}

// The carrier of a send is chosen by the destination's format code: a stereo bus
// (two channels, code 1) once got the "3.0" carrier and a 7.1 bus none at all.
TEST(PTXSendTemplates, TheCarrierFollowsTheDestinationsFormatCode) {
    struct Case {
        std::uint8_t code;
        int source;
        const char* busInTemplate;  // nullptr: no carrier
        bool lfe;
    };
    const Case cases[] = {
        {0, 1, "Bus mono", false},   {0, 2, "Bus mono", false},  {1, 1, "Bus stereo", false},
        {1, 2, "Bus stereo", false}, {1, 6, "Bus stereo", false}, {2, 2, "Bus 3.0", false},
        {3, 1, "Bus 4.0", false},    {5, 2, "Bus 5.0", false},   {6, 1, "Bus 5.1", true},
        {14, 1, "Bus 7.1", true},    {14, 2, "Bus 7.1", true},   {10, 2, nullptr, false},
        {13, 1, nullptr, false},     {4, 2, nullptr, false},     {8, 2, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + ", source " + std::to_string(c.source));
        const auto b = PTXSendTemplates::baked(pack(), c.code, c.source);
        if (!c.busInTemplate) {
            EXPECT_FALSE(b.has_value());
            continue;
        }
        ASSERT_TRUE(b.has_value());
        EXPECT_EQ(routeName(*b), c.busInTemplate);
        const auto layout = PTXSendTemplates::parse(b->carrier);
        ASSERT_TRUE(layout.has_value());
        EXPECT_EQ(layout->lfeLane.has_value(), c.lfe);
        EXPECT_EQ(std::to_integer<int>(b->carrier[layout->route.end - 2]), c.code) << "the route's format code";
    }
    EXPECT_EQ(PTXSendTemplates::baked(pack(), 0, 1)->carrier, PTXSendTemplates::baked(pack(), 0, 2)->carrier);
}

TEST(PTXSendTemplates, ACarrierWhoseBlocksMovedDoesNotParse) {
    auto carrier = PTXSendTemplates::baked(pack(), 1, 2)->carrier;
    ASSERT_TRUE(PTXSendTemplates::parse(carrier).has_value());
    // A longer route name without the sizes raised: the mixer state no longer ends at the carrier's end.
    carrier.insert(carrier.begin() + 348, 3, std::byte{'x'});
    carrier[344] = static_cast<std::byte>(std::to_integer<int>(carrier[344]) + 3);
    EXPECT_FALSE(PTXSendTemplates::parse(carrier).has_value());
    auto cut = PTXSendTemplates::baked(pack(), 6, 1)->carrier;
    cut[cut.size() - 1] = std::byte{2};
    EXPECT_FALSE(PTXSendTemplates::parse(cut).has_value()) << "last byte other than 0 or 1";
}

// Sends are kept by the destination's format code and the track's width; a
// destination without a carrier or outside the bus map is left out.
TEST(PTXSendTemplates, SendsWithACarrierAreKeptInSlotOrder) {
    const std::map<std::string, PTXRoutingWriter::BusInfo> buses = {
        {"Verb", {.busNumber = 4, .formatCode = 1}},
        {"Room 7.1", {.busNumber = 5, .formatCode = 14}},
        {"Atmos", {.busNumber = 6, .formatCode = 10}},
    };
    PTXTrackSpec track{.name = "Vox", .format = "mono"};
    track.sends = {{"C", {.bus = "Room 7.1"}}, {"A", {.bus = "Verb"}}, {"B", {.bus = "Atmos"}}, {"D", {.bus = "Gone"}}};
    const auto kept = PTXSendTemplates::sendTemplates(track, buses, pack());
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].first, "A");
    EXPECT_EQ(kept[0].second.bus, "Verb");
    EXPECT_EQ(kept[1].first, "C");
    PTXTrackSpec silent{.name = "S", .format = "mono"};
    silent.sends = {{"A", {.bus = "Gone"}}};
    EXPECT_TRUE(PTXSendTemplates::sendTemplates(silent, buses, pack()).empty());
}

}  // namespace
