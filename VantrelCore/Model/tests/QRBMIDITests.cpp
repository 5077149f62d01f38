/*
 * Pins how system exclusive bytes are framed and how the error for an overflowing MIDI coordinate
 * reports itself. Framing adds the F0 start and F7 end where they are absent and leaves the other
 * bytes alone.
 */
#include "VantrelCore/Model/QRBMIDI.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(QRBMIDI, SysExBytesAreCompletedWithoutLosingAnyByte) {
    struct Case {
        const char* name;
        Bytes input;
        Bytes want;
    };
    // Just the first and last bytes decide what is added: inner F0 and F7 stay, and a lone F7
    // counts as the end, so it gains a start and no second end.
    const Case cases[] = {
        {"empty", {}, {0xF0, 0xF7}},
        {"lone start", {0xF0}, {0xF0, 0xF7}},
        {"lone end", {0xF7}, {0xF0, 0xF7}},
        {"complete", {0xF0, 0x43, 0x10, 0xF7}, {0xF0, 0x43, 0x10, 0xF7}},
        {"bare body", {0x43, 0x10}, {0xF0, 0x43, 0x10, 0xF7}},
        {"missing end", {0xF0, 0x43, 0x10}, {0xF0, 0x43, 0x10, 0xF7}},
        {"missing start", {0x43, 0x10, 0xF7}, {0xF0, 0x43, 0x10, 0xF7}},
        {"inner F0 and F7 kept", {0x43, 0xF0, 0xF7, 0x10}, {0xF0, 0x43, 0xF0, 0xF7, 0x10, 0xF7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRBMIDISysEx event = normalizeSysExBytes(480, c.input, 96);
        EXPECT_EQ(event.data, c.want);
        // Tick and sample position pass through unchanged.
        EXPECT_EQ(event.tick, 480);
        EXPECT_EQ(event.positionSamples, 96);
    }
}

TEST(QRBMIDI, OriginErrorNamesTheSourceAndTheCoordinate) {
    const QRBMIDISourceOriginError error("m1", "note tick");
    // The wording is pinned in full, with the source id in quotes before the coordinate; the same
    // parts stay readable as fields.
    EXPECT_STREQ(error.what(), "MIDI source 'm1' cannot normalize note tick: the coordinate exceeds the supported integer range.");
    EXPECT_EQ(error.code, QRBMIDISourceOriginError::Code::coordinateOverflow);
    EXPECT_EQ(error.sourceID, "m1");
    EXPECT_EQ(error.coordinate, "note tick");
}

}  // namespace
