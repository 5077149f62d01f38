// The routing a MIDI track's channel object opens with: built in code one field at a
// time, then read from the real projects that hold MIDI tracks.
#include "VantrelSteinbergRead/Container/CPRMidiTrackRouting.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/ByteSink.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Bytes = std::vector<std::byte>;

struct RoutingFields {
    std::uint16_t outputForm = 3;
    std::string outputDevice = "E0CE7A06A4BF4483AAE46FF46D40E6E6-0";
    std::string outputPort = "Input 1";
    std::uint16_t inputForm = 3;
    std::string inputDriver = "Windows MIDI";
    std::uint16_t inputDeviceForm = 0;
    std::string inputDevice = "TD-1";
    std::int32_t channel = 0;
    std::uint32_t switches = 0;
    bool nulOnDevice = true;
};

void text(Bytes& out, const std::string& value, bool nul = true) {
    if (value.empty()) {
        ByteSink::appendU32be(out, 0);
        return;
    }
    ByteSink::appendU32be(out, static_cast<std::uint32_t>(value.size() + (nul ? 1 : 0)));
    for (const char c : value) out.push_back(static_cast<std::byte>(c));
    if (nul) out.push_back(std::byte{0});
}

// The routing as a Cubase 13 project saves it, then the 8 bytes that follow it there.
Bytes routing(const RoutingFields& f) {
    Bytes out;
    ByteSink::appendU16be(out, f.outputForm);
    if (f.outputForm == 2) {  // not connected: eight bytes, zero unless a case says otherwise
        text(out, f.outputDevice);
        ByteSink::appendU32be(out, 0);
    } else {
        text(out, f.outputDevice);
        ByteSink::appendU32be(out, 0);
        text(out, f.outputPort);
    }
    ByteSink::appendU16be(out, f.inputForm);
    text(out, f.inputDriver);
    ByteSink::appendU16be(out, f.inputDeviceForm);
    text(out, f.inputDevice, f.nulOnDevice);
    ByteSink::appendU32be(out, static_cast<std::uint32_t>(f.channel));
    ByteSink::appendU32be(out, f.switches);
    ByteSink::appendU32be(out, 0x00FFFF00u);
    return out;
}

TEST(CPRMidiTrackRouting, ReadsEachSavedFormAndRefusesTheRest) {
    struct Case {
        const char* name;
        RoutingFields fields;
        std::int64_t cut;  // bytes taken off the end of the content
        std::optional<std::int64_t> wantChannelPosition;
        std::int32_t wantChannel;
    };
    const Case kCases[] = {
        {"an instrument's port, channel 1", {}, 0, 87, 0},
        {"channel Any", {.channel = -1}, 0, 87, -1},
        {"a hardware output, channel 3, muted",
         {.outputDevice = "Windows MIDI", .outputPort = "Steinberg UR22-1", .inputDevice = "Launchkey 25", .channel = 2,
          .switches = 4},
         0, 82, 2},
        // No output port and the input "All MIDI Inputs": the channel lies at byte 58.
        {"no output port", {.outputDevice = "", .outputPort = "", .inputDriver = "All MIDI Inputs",
                            .inputDevice = "All MIDI Inputs", .channel = 9},
         0, 58, 9},
        // An output not connected, as the Cubase 13 template track saves it.
        {"no output", {.outputForm = 2, .outputDevice = "", .outputPort = ""}, 0, 40, 0},
        {"no output, but bytes in its place", {.outputForm = 2, .outputDevice = "X", .outputPort = ""}, 0, std::nullopt, 0},
        {"the switches cut off", {}, 8, std::nullopt, 0},
        {"the channel cut off", {}, 12, std::nullopt, 0},
        {"a text without its NUL", {.nulOnDevice = false}, 0, std::nullopt, 0},
        {"another output form word", {.outputForm = 4}, 0, std::nullopt, 0},
        {"another input form word", {.inputForm = 0}, 0, std::nullopt, 0},
        {"another input device form word", {.inputDeviceForm = 3}, 0, std::nullopt, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Bytes bytes(5, std::byte{0xAA});  // the object's header in front of its content
        const auto content = routing(c.fields);
        bytes.insert(bytes.end(), content.begin(), content.end());
        const auto end = static_cast<std::int64_t>(bytes.size()) - c.cut;
        const auto read = CPRMidiTrackRoutings::read(bytes, 5, end);
        ASSERT_EQ(read.has_value(), c.wantChannelPosition.has_value());
        if (!read) continue;
        EXPECT_EQ(read->channelPosition, 5 + *c.wantChannelPosition);
        EXPECT_EQ(read->channel, c.wantChannel);
        EXPECT_EQ(read->switches, c.fields.switches);
        EXPECT_EQ(read->outputDevice, c.fields.outputDevice);
        EXPECT_EQ(read->inputDevice, c.fields.inputDevice);
    }
}

TEST(CPRMidiTrackRouting, StoredChannelsAsChannelsOneToSixteen) {
    const std::pair<std::int32_t, std::optional<std::int64_t>> kValues[] = {
        {0, 1}, {15, 16}, {CPRMidiTrackRoutings::kAnyChannel, std::nullopt}, {16, std::nullopt}, {-2, std::nullopt}};
    for (const auto& [stored, want] : kValues) EXPECT_EQ(CPRMidiTrackRoutings::oneBasedChannel(stored), want) << stored;
}

// The MIDI tracks of the real projects that hold them, with the output channel each
// shows in its routing (Cubase 12, 13 and 15); none for "Any".
TEST(CPRMidiTrackRouting, RealMidiTracksReadTheirOutputChannel) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Project {
        const char* file;
        std::vector<std::pair<std::string, std::optional<std::int64_t>>> midiTracks;  // in file order
    };
    const Project kProjects[] = {
        {"NutstoneOrg-PS.Git-Testing__test.cpr", {{"Drum Midi", 1}, {"Keys Midi", std::nullopt}}},
        // Its track's output is not connected (the routing's shorter form).
        {"NutstoneOrg-PS.Git-Testing__test-10.bak.cpr", {{"Drum Midi", 1}}},
        {"tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr", {{"TAUR", 3}, {"Microwave", 1}, {"MIDI 01", 2}, {"micro", 3}}},
        {"grand-criteria-of-excellence-jazz__Gtr Trio Template.cpr", {{"Guitar", 1}, {"Bass", 1}, {"Drums", 1}}},
    };
    for (const auto& project : kProjects) {
        SCOPED_TRACE(project.file);
        const auto model = CPRProjectParse::parseProjectModel(CPRTestProjects::readRealProject(project.file));
        std::vector<std::pair<std::string, std::optional<std::int64_t>>> midi;
        for (const auto& track : model.tracks)
            if (track.kind == "MIDI") midi.emplace_back(track.name, track.midiChannel);
        EXPECT_EQ(midi, project.midiTracks);
    }
}

}  // namespace
