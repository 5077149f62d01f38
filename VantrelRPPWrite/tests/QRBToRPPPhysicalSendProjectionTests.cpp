/*
 * Checks how sends aimed at physical outputs become extra bus tracks, first as endpoints and then
 * as project elements. A destination resolves either to a channel offset on the master, when it is
 * the monitor or an alias of it, or to a list of hardware channels. If no exact mapping exists,
 * the bus yields a note and no endpoint. Endpoints then go through busTrackElement, whose output
 * is compared as serialized text and as a tree.
 */
#include "VantrelRPPWrite/QRBToRPPPhysicalSendProjection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace QRBToRPPPhysicalSendProjection;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Channels = std::vector<std::int64_t>;

// A channel count of 0 states no width, so the format alone decides; another value has to agree
// with the format.
QRBBus bus(std::string name, std::string format, bool physical = true, bool monitor = false, std::int64_t channels = 0) {
    return QRBBus{.name = std::move(name), .format = std::move(format), .channels = channels,
                  .isPhysicalOutput = physical, .isDefaultMonitor = monitor};
}

QRBTrack sender(std::string name, std::vector<std::string> buses) {
    QRBTrack t;
    t.name = std::move(name);
    for (auto& b : buses) t.sends.push_back(QRBSend{.bus = std::move(b)});
    return t;
}

// Holds the whole input of one projection, with defaults that let a case name just what it
// changes. Designated initializers must follow the declaration order, so moving a field here
// breaks the cases that use it.
struct World {
    std::vector<QRBBus> buses;
    std::vector<QRBTrack> tracks;
    // Hardware channels count from 1, so a 0 in a list makes the mapping invalid.
    QRBToRPPRoutingProjection::HardwareChannelsByBus hardware{};
    std::map<std::string, std::string> aliases{};
    // Master channels count from 0, unlike the hardware channels above. The first one becomes the
    // endpoint's offset, so {2, 3} gives offset 2 and needs a master of at least 4 channels.
    std::map<std::string, Channels> masterRanges{};
    std::map<std::string, std::vector<std::string>> absorbed{};
    // Fallback for finding the monitor by name, which counts only while no bus carries the monitor
    // flag.
    std::optional<std::string> monitor{};
    std::int64_t masterChannels = 2;
    std::set<std::string> taken{};
    bool enabled = true;

    Projection run() const {
        // The formats with a known width for these tests. "quad" is missing on purpose of the case
        // that expects an unknown width.
        static const QRBToRPPRoutingProjection::ChannelCountByFormat counts{
            {"mono", 1}, {"stereo", 2}, {"5.0", 5}, {"5.1", 6}};
        // The arguments are positional, so their order has to match the aggregate that project
        // takes.
        return project({buses, tracks, hardware, counts, aliases, masterRanges, absorbed, monitor, masterChannels, taken,
                        enabled});
    }
};

TEST(QRBToRPPPhysicalSendProjectionTests, EndpointsAndNotesPerBus) {
    struct Case {
        const char* name;
        World world;
        // Expected values run in the order bus, track name, format, width, master offset, hardware
        // channels. An endpoint has either an offset or hardware channels: the monitor gives 0 and
        // {}, Phones gives nullopt and {3, 4}.
        std::vector<Endpoint> want;
        std::vector<std::string> notes;
    };
    // An empty result comes in two kinds. Being disabled, not being a destination, having no send
    // or being carried by the bus plan stays silent, while a destination that can't be mapped
    // exactly leaves a note. Ranges must be gapless and within the master: {2, 3} fails with 3
    // channels and {2, 4} fails even with 6. For the numbered name, the plain form is used by a
    // track and number 2 is in the taken set, so the search ends at 3.
    const Case cases[] = {
        {"disabled", {.buses = {bus("Main", "stereo", true, true)}, .tracks = {sender("Vox", {"Main"})}, .enabled = false},
         {}, {}},
        {"the default monitor feeds the master from channel 0",
         {.buses = {bus("Main", "stereo", true, true)}, .tracks = {sender("Vox", {"Main"})}},
         {{"Main", "Main (send bus)", "stereo", 2, 0, {}}}, {}},
        {"a monitor flag without the physical flag is no destination",
         {.buses = {bus("Main", "stereo", false, true)}, .tracks = {sender("Vox", {"Main"})}}, {}, {}},
        {"an alias of the monitor takes its master range",
         {.buses = {bus("Main", "5.1", true, true), bus("Cue", "stereo", false)}, .tracks = {sender("Vox", {"Cue"})},
          .aliases = {{"Cue", "Main"}}, .masterRanges = {{"Cue", {2, 3}}}, .masterChannels = 4},
         {{"Cue", "Cue (send bus)", "stereo", 2, 2, {}}}, {}},
        {"a master range beyond the master",
         {.buses = {bus("Main", "5.1", true, true), bus("Cue", "stereo", false)}, .tracks = {sender("Vox", {"Cue"})},
          .aliases = {{"Cue", "Main"}}, .masterRanges = {{"Cue", {2, 3}}}, .masterChannels = 3},
         {}, {"Send destination 'Cue' has no exact master-channel mapping."}},
        {"a master range with a gap",
         {.buses = {bus("Main", "5.1", true, true), bus("Cue", "stereo", false)}, .tracks = {sender("Vox", {"Cue"})},
          .aliases = {{"Cue", "Main"}}, .masterRanges = {{"Cue", {2, 4}}}, .masterChannels = 6},
         {}, {"Send destination 'Cue' has no exact master-channel mapping."}},
        {"hardware outputs 3-4",
         {.buses = {bus("Phones", "stereo")}, .tracks = {sender("Vox", {"Phones"})}, .hardware = {{"Phones", {3, 4}}}},
         {{"Phones", "Phones (send bus)", "stereo", 2, std::nullopt, {3, 4}}}, {}},
        {"a repeated hardware channel",
         {.buses = {bus("Phones", "stereo")}, .tracks = {sender("Vox", {"Phones"})}, .hardware = {{"Phones", {3, 3}}}},
         {}, {"Send destination 'Phones' has no exact hardware-channel mapping."}},
        {"hardware channel 0",
         {.buses = {bus("Phones", "stereo")}, .tracks = {sender("Vox", {"Phones"})}, .hardware = {{"Phones", {0, 1}}}},
         {}, {"Send destination 'Phones' has no exact hardware-channel mapping."}},
        {"channels that contradict the format",
         {.buses = {bus("Phones", "stereo", true, false, 6)}, .tracks = {sender("Vox", {"Phones"})},
          .hardware = {{"Phones", {3, 4}}}},
         {}, {"Send destination 'Phones' has inconsistent or unknown channel width."}},
        {"an unknown format",
         {.buses = {bus("Phones", "quad")}, .tracks = {sender("Vox", {"Phones"})}, .hardware = {{"Phones", {3, 4}}}},
         {}, {"Send destination 'Phones' has inconsistent or unknown channel width."}},
        {"a bus that no send aims at, or that the bus plan carries",
         {.buses = {bus("Phones", "stereo"), bus("Other", "stereo")}, .tracks = {sender("Vox", {"Phones"})},
          .hardware = {{"Phones", {3, 4}}, {"Other", {5, 6}}}, .absorbed = {{"Phones", {"Phones Return"}}}},
         {}, {}},
        {"two buses of one name give one endpoint, for the first",
         {.buses = {bus("Phones", "stereo"), bus("Phones", "mono")}, .tracks = {sender("Vox", {"Phones"})},
          .hardware = {{"Phones", {3, 4}}}},
         {{"Phones", "Phones (send bus)", "stereo", 2, std::nullopt, {3, 4}}}, {}},
        {"the monitor name counts when no bus is flagged",
         {.buses = {bus("Out 1-2", "stereo")}, .tracks = {sender("Vox", {"Out 1-2"})}, .monitor = "Out 1-2"},
         {{"Out 1-2", "Out 1-2 (send bus)", "stereo", 2, 0, {}}}, {}},
        {"the monitor name plays no role beside a flagged bus",
         {.buses = {bus("Out 1-2", "stereo"), bus("Main", "stereo", true, true)},
          .tracks = {sender("Vox", {"Out 1-2"})}, .monitor = "Out 1-2"},
         {}, {"Send destination 'Out 1-2' has no exact hardware-channel mapping."}},
        {"taken names get a number",
         {.buses = {bus("Phones", "stereo")}, .tracks = {sender("Phones (send bus)", {"Phones"})},
          .hardware = {{"Phones", {3, 4}}}, .taken = {"Phones (send bus 2)"}},
         {{"Phones", "Phones (send bus 3)", "stereo", 2, std::nullopt, {3, 4}}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = c.world.run();
        // Endpoints and notes are both compared in full and in order, so an unexpected note fails
        // a case even when its endpoints are right.
        EXPECT_EQ(result.endpoints, c.want);
        EXPECT_EQ(result.notes, c.notes);
    }
}

TEST(QRBToRPPPhysicalSendProjectionTests, BusTrackElements) {
    // A fixed identity source makes the serialized text repeatable; the element adds the braces
    // itself.
    const auto fixed = [] { return std::string("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"); };
    // A mono bus still gets a track of 2 channels, and MAINSEND_NCH narrows what it passes to the
    // master to 1.
    EXPECT_EQ(busTrackElement({"Main", "Main (send bus)", "mono", 1, 0, {}}, fixed)->serialize(),
              "<TRACK {0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}\n"
              "  NAME \"Main (send bus)\"\n"
              "  TRACKID {0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}\n"
              "  VOLPAN 1 0 1 -1 1\n"
              "  MUTESOLO 0 0 0\n"
              "  NCHAN 2\n"
              "  ISBUS 0 0\n"
              "  MAINSEND 1 0\n"
              "  MAINSEND_NCH 1\n"
              ">\n");
    // Five channels round up to a track of 6. The list 3, 5, 6, 7, 8 has a gap after 3, so it
    // can't be written as one run and falls back to a line per channel.
    const auto hardware = busTrackElement({"Sur", "Sur (send bus)", "5.0", 5, std::nullopt, {3, 5, 6, 7, 8}}, fixed);
    const auto text = hardware->serialize();
    // The master send is off, as the signal goes straight to hardware. Output 3 is written as
    // 1026, its zero-based index 2 plus 1024 for a single channel.
    EXPECT_NE(text.find("  NCHAN 6\n  ISBUS 0 0\n  MAINSEND 0 0\n  HWOUT 1026 0 1 0 0 0 1024 -1:U -1\n"), std::string::npos);
    // That makes 6 + 1 + 5 = 12 children.
    EXPECT_EQ(hardware->children.size(), 12u);  // six fixed lines, MAINSEND and one HWOUT per scattered channel
    EXPECT_EQ(text.find("MAINSEND_NCH"), std::string::npos);

    // Fresh identities by default, each in braces and equal to the track's TRACKID.
    const auto a = busTrackElement({"A", "A (send bus)", "stereo", 2, 0, {}});
    const auto b = busTrackElement({"A", "A (send bus)", "stereo", 2, 0, {}});
    EXPECT_NE(a->headerTokens, b->headerTokens);
    ASSERT_EQ(a->headerTokens.size(), 1u);
    // A GUID has 36 characters, and the two braces make it 38.
    EXPECT_EQ(a->headerTokens[0].size(), 38u);
    EXPECT_EQ(a->findLine("TRACKID")->values[1], RPPValue(a->headerTokens[0]));
}

}  // namespace
