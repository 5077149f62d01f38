/*
 * Checks what the mixer readers make of channel attributes, from data built in code and from real
 * projects. The small helpers build attribute trees. slot() joins them into one send, and
 * readSends takes such sends directly as a tree. deviceChannel() instead encodes its attributes
 * into a whole record and returns the parsed file. readDeviceChannelSettings finds that record
 * through the track's objectStart and objectEnd and writes its results into the same track.
 */
#include "VantrelSteinbergRead/CPRMixerReaders.h"
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"
#include "VantrelSteinbergRead/testsupport/CPRModelTestFiles.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace {

FAAttr integer(std::string name, std::int64_t value) { return {std::move(name), FAValue{value}}; }
FAAttr text(std::string name, std::string value) { return {std::move(name), FAValue{FAString{std::move(value)}}}; }
FAAttr list(std::string name, std::vector<FAAttr> attributes) { return {std::move(name), FAValue{std::move(attributes)}}; }
// The float's own 32 bits go into the upper half of the 64-bit word, and the lower half stays
// zero. 1.0f, bits 3F800000, becomes 3F80000000000000, not the double 3FF0000000000000.
FAAttr single(std::string name, float value) {
    return {std::move(name), FAValue{FAFloat{static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(value)) << 32}}};
}
FAAttr blob(std::string name, std::vector<float> floats) {
    FABytes bytes;
    for (const float f : floats) {
        const auto word = std::bit_cast<std::uint32_t>(f);
        // Least significant byte first, whatever the host's order: 0.5f, bits 3F000000, is
        // appended as 00 00 00 3F.
        for (int i = 0; i < 4; ++i) bytes.bytes.push_back(std::byte((word >> (8 * i)) & 0xFF));
    }
    return {std::move(name), FAValue{std::move(bytes)}};
}

// One send as its folder holds it. An empty `pre` or `on` leaves the attribute out altogether,
// which is a different input from a stored 0.
std::vector<FAAttr> slot(std::int64_t output, float volume, std::optional<std::int64_t> pre, std::optional<std::int64_t> on) {
    std::vector<FAAttr> attributes{list("Output", {integer("Value", output)}), list("Volume", {single("Value", volume)}),
                                   list("Panner", {text("Plugin Name", "Standard Panner"), blob("audioComponent", {0.5f, 0.25f}),
                                                   list("PannerType", {integer("Value", 3)})})};
    if (pre) attributes.push_back(integer("Pre", *pre));
    if (on) attributes.push_back(integer("On", *on));
    return attributes;
}

TEST(CPRMixerReaders, SendsOfASendFolder) {
    const std::vector<FAAttr> folder{{"Slot", FAValue{std::vector<std::vector<FAAttr>>{
                                                  slot(11, 6.748199462890625f, 1, 2), slot(0, 1.0f, 0, 1),
                                                  slot(12, 0.0f, 2, 0), slot(13, 6.748199462890625f, std::nullopt, std::nullopt)}}}};
    const auto sends = CPRMixerReaders::readSends(folder, true);
    // Four slots give three sends. The slot with output 0 gives none, and the others keep their
    // places in the folder: 0, 2 and 3. An index into `sends` is therefore not a slot number.
    ASSERT_EQ(sends.size(), 3u);
    EXPECT_EQ(sends[0].slot, 0);
    EXPECT_EQ(sends[0].destinationID, 11);
    // A stored volume of 6.748199462890625 reads as exactly 0.0, and a stored 0 as minus infinity.
    EXPECT_EQ(sends[0].level, 0.0);
    // The two flags treat a 2 differently: Pre 1 is pre-fader but Pre 2 is not, while On 2 counts
    // as enabled and On 0 does not.
    EXPECT_TRUE(sends[0].isPreFader);
    EXPECT_TRUE(sends[0].isEnabled);
    // The stored pair 0.5 and 0.25 comes out as 2v - 1, so 0.5 gives 0.0 and 0.25 gives -0.5.
    EXPECT_EQ(sends[0].pan, 0.0);
    EXPECT_EQ(sends[0].panY, -0.5);
    EXPECT_EQ(sends[0].pannerType, 3);
    EXPECT_EQ(sends[1].slot, 2);
    EXPECT_EQ(sends[1].level, -INFINITY);
    EXPECT_FALSE(sends[1].isPreFader);
    EXPECT_FALSE(sends[1].isEnabled);
    // A slot with neither Pre nor On still gives a send.
    EXPECT_EQ(sends[2].slot, 3);
}

// A device channel: the "MTrack" record of a group, FX or VCA channel.
CPRParsedFile deviceChannel(std::uint8_t version, std::string name, std::uint32_t type, const std::vector<FAAttr>& attributes,
                            std::int64_t& start, std::int64_t& end) {
    CPRModelTestFile file;
    file.w.zeros(8);
    // Taken before the record opens, so that the range includes the record's header.
    start = file.w.pos();
    const auto record = file.open("MTrack");
    file.w.u8(0), file.w.u8(version);
    // The length counts the closing NUL: "VST Multitrack" has 14 characters and is written as 15.
    file.w.u32(static_cast<std::uint32_t>(name.size() + 1)), file.w.raw(name), file.w.u8(0);
    // The count covers top-level attributes; those nested in a list are not added.
    file.w.u32(type), file.w.u32(0xFFFEA4C8), file.w.u32(static_cast<std::uint32_t>(attributes.size()));
    const auto encoded = FAttributes::encodeFAAttributes(attributes);
    file.w.bytes.insert(file.w.bytes.end(), encoded.begin(), encoded.end());
    file.close(record);
    file.w.zeros(16);
    // Taken after the 16 zeros, so the object's range runs past the closed record.
    end = file.w.pos();
    return file.parsed();
}

TEST(CPRMixerReaders, DeviceChannelsByType) {
    const std::vector<FAAttr> attributes{
        list("OutputBusValue", {integer("Value", 5)}),
        list("OwnInputBus", {integer("Bus UID", 42), list("Output Arrangement", {{"Type", FAValue{std::vector<std::int64_t>{1, 2}}}})}),
        text("GroupName", "Drums"), text("GroupToControl", "Bus A"), list("Volume", {single("Value", 6.748199462890625f)}),
        integer("Solo", 1)};
    struct Case {
        std::uint32_t type;
        const char* kind;
        const char* groupToControl;
    };
    // The attributes are the same each time, so the type word alone makes the difference. All
    // three records store GroupToControl, but it reaches the track for type 9 only.
    for (const auto& c : {Case{4, "Group", ""}, Case{5, "FXChannel", ""}, Case{9, "VCA", "Bus A"}}) {
        SCOPED_TRACE(c.kind);
        std::int64_t start = 0, end = 0;
        // Sets `start` and `end`, so it must run before the track that copies them is built.
        const auto parsed = deviceChannel(1, "VST Multitrack", c.type, attributes, start, end);
        CPRTrackModel track{.kind = "Device", .objectStart = start, .objectEnd = end};
        CPRMixerReaders::readDeviceChannelSettings(parsed, track, true);
        EXPECT_EQ(track.kind, c.kind);
        EXPECT_EQ(track.outputBusID, 5);
        EXPECT_EQ(track.busUID, 42);
        EXPECT_EQ(track.channelFormat, "stereo");
        EXPECT_EQ(track.groupName, "Drums");
        EXPECT_EQ(track.groupToControl, c.groupToControl);
        EXPECT_TRUE(track.solo);
        EXPECT_TRUE(track.hasVolume);
        EXPECT_EQ(track.volume, 0.0);
    }
    std::int64_t start = 0, end = 0;
    // With type 6 the track keeps its kind, and the stored bus 5 is not copied.
    auto parsed = deviceChannel(1, "VST Multitrack", 6, attributes, start, end);
    CPRTrackModel untouched{.kind = "Device", .objectStart = start, .objectEnd = end};
    CPRMixerReaders::readDeviceChannelSettings(parsed, untouched, true);
    EXPECT_EQ(untouched.kind, "Device");
    EXPECT_EQ(untouched.outputBusID, 0);
    // The type word is 4 again, but with this version and name the channel reads as an output bus,
    // not a group, and the stored bus 5 is left out. The call also rewrites `start` and `end` for
    // the track built next.
    parsed = deviceChannel(2, "VST Mixer\\Channels\\OutputChannel", 4, attributes, start, end);
    CPRTrackModel output{.kind = "Device", .objectStart = start, .objectEnd = end};
    CPRMixerReaders::readDeviceChannelSettings(parsed, output, true);
    EXPECT_EQ(output.kind, "OutputBus");
    EXPECT_EQ(output.outputBusID, 0);
}

// An instrument channel pans as an audio channel: the real projects' instrument tracks
// (Cubase 13, and an older Cubase) read with their stereo panner, the centred balance.
TEST(CPRMixerReaders, AnInstrumentChannelsStereoPannerIsRead) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* project;
        std::vector<std::string> instruments;
    };
    const Case cases[] = {
        {"NutstoneOrg-PS.Git-Testing__test.cpr", {"Keys", "Keys 2", "Drim Agent"}},
        {"GeneralGrifon-Cubase__barbie.cpr", {"Superior Drummer 3 01", "Kontakt 01"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.project);
        const auto bytes = CPRTestProjects::readRealProject(c.project);
        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(bytes));
        std::vector<std::string> read;
        for (const auto& track : model.tracks) {
            if (track.kind != "Instrument") continue;
            SCOPED_TRACE(track.name);
            read.push_back(track.name);
            EXPECT_EQ(track.pannerType, 2);
            // Ends the test before an empty optional could be dereferenced.
            ASSERT_TRUE(track.pannerX && track.pannerY);
            // The track keeps a scale with its centre at 0.5, whereas a send's centred pan reads
            // as 0.0.
            EXPECT_FLOAT_EQ(*track.pannerX, 0.5f);
            EXPECT_FLOAT_EQ(*track.pannerY, 0.5f);
        }
        // Without this comparison the test would pass when no instrument track was found, since
        // the checks in the loop would not run.
        EXPECT_EQ(read, c.instruments);
    }
}

}  // namespace
