/*
 * Feeds hand-built session blocks through PTXReader in memory and checks the session-wide settings
 * that come out: sample rate, bit depth, pan depth, clip colour mode, timecode, tempo, time scale
 * and creator. Each session holds a single block, so a value can come from nowhere else and absent
 * settings show their defaults. Builders write payload bytes by position, loaded() wraps them into
 * a session and loads it, and the accessors are then compared with the expected values. Several
 * tests also look at the diagnostics, because a block that cannot be understood is reported there
 * while the load still succeeds.
 */
#include "VantrelPTXRead/PTXReader.h"

#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace PTXTestSessions;

// Catches nothing, so a structure fault during loading escapes and fails the calling test. The
// path is just a label here: loadBytes works on the bytes handed to it.
PTXReader loaded(const std::vector<Bytes>& blocks) {
    PTXReader reader("memory.ptx");
    reader.loadBytes(session(blocks));
    return reader;
}

TEST(PTXReaderHeader, AudioSettingsAtEveryKnownSize) {
    struct Case {
        const char* name;
        Bytes block;
        std::int64_t rate;
        std::optional<int> depth;
    };
    // The rate and the depth fail separately. With no usable block the rate stays at 48000 and the
    // depth is empty. A depth byte of 32 stops the reading before the rate is taken, so 44100 is
    // not seen, whereas a rate of 384001 is skipped and the depth of 24 still counts. When the
    // float flag and the repeated depth disagree with the depth byte, the rate is kept and the
    // depth alone is dropped. Float passes as a depth byte of 24 repeated as 32, which reads as
    // 32.
    const Case cases[] = {
        {"33 bytes", audioSettings(33, 24, 44100, 0, 24), 44100, 24},
        {"118 bytes, I/O settings path embedded", audioSettings(118, 24, 96000, 0, 24), 96000, 24},
        {"132 bytes, I/O settings path embedded", audioSettings(132, 16, 44100, 0, 16), 44100, 16},
        {"135 bytes", audioSettings(135, 24, 88200, 1, 32), 88200, 32},
        {"unknown size 34", audioSettings(34, 24, 44100, 0, 24), 48000, std::nullopt},
        {"depth byte 32 ends the step", audioSettings(33, 32, 44100, 0, 32), 48000, std::nullopt},
        {"rate 8000 accepted", audioSettings(33, 24, 8000, 0, 24), 8000, 24},
        {"rate 384001 ignored", audioSettings(33, 24, 384001, 0, 24), 48000, 24},
        {"float flag with 16 bits", audioSettings(33, 16, 44100, 1, 32), 44100, std::nullopt},
        {"repeated depth differs", audioSettings(33, 24, 44100, 0, 16), 44100, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reader = loaded({c.block});
        EXPECT_EQ(reader.sampleRate(), c.rate);
        EXPECT_EQ(reader.bitDepth(), c.depth);
    }
    // The last argument is the pan depth code. Code 4 means -6.0 dB, while code 5 has no known
    // depth and gives an empty result instead of a default.
    EXPECT_EQ(loaded({audioSettings(33, 24, 44100, 0, 24, 4)}).readPanDepth(), -6.0);
    EXPECT_EQ(loaded({audioSettings(33, 24, 44100, 0, 24, 5)}).readPanDepth(), std::nullopt);
    EXPECT_THAT(loaded({audioSettings(34, 24, 44100, 0, 24)}).diagnostics().at(0).message,
                testing::HasSubstr("unknown size 34"));
}

// An audio settings block that embeds the path of its I/O settings file, as Pro Tools
// writes it on macOS and Windows: 48 kHz, 24 bits (32-bit float when `isFloat`), the
// path's parts, then the fixed 15-byte trailer (pan depth code 4). `countDelta` makes the stored part count
// disagree with the parts.
Bytes settingsWithPath(const std::vector<std::string>& parts, bool isFloat, int countDelta = 0) {
    // Byte 1 holds the depth (0x18 is 24) and bytes 2 to 5 the rate, low byte first: 0x0000BB80 is
    // 48000. The depth byte stays 24 for float as well; float shows in the trailer, as the flag 1
    // and the repeated depth 32.
    Bytes payload = bytes({0x03, 0x18, 0x80, 0xbb, 0, 0, 0, 0, 0, 0, 0, 0x01});
    // The sum is made in int so that a delta of -1 works before the result becomes the unsigned
    // count.
    appendU32(payload, static_cast<std::uint32_t>(static_cast<int>(parts.size()) + countDelta));
    for (const auto& part : parts) appendText(payload, part);
    append(payload, bytes({0, 0, 0, 0, 0x01, 0x02, 0x04, static_cast<std::uint8_t>(isFloat ? 1 : 0), 0x01,
                           static_cast<std::uint8_t>(isFloat ? 32 : 24), 0, 0, 0, 0, 0x01}));
    return block(10, 0x1028, payload);
}

// The 33-byte block as Pro Tools 2018 writes it, without its last byte (32 bytes, block
// type 9), from a real session: 48 kHz, 24 bits, pan depth code 4 (the real one has 2).
Bytes shortenedSettings(std::uint16_t blockType) {
    Bytes payload = bytes({0x03, 0x18, 0x80, 0xbb});
    appendZeros(payload, 17);
    // The pan depth code is the second of these nine bytes, eight from the end. In the full layout
    // it is nine from the end, and there this block holds 0x02.
    append(payload, bytes({0x02, 0x04, 0, 0x01, 0x18, 0, 0, 0, 0}));
    return block(blockType, 0x1028, payload);
}

TEST(PTXReaderHeader, AudioSettingsThatEmbedAnySettingsPathOrLackTheLastByte) {
    const std::vector<std::string> mac = {"Macintosh HD", "Users", "evan", "Library", "Preferences", "Avid", "Pro Tools",
                                          "Last Used.pio"};
    const std::vector<std::string> longer = {"Macintosh HD", "Users", "miketierney", "Library", "Preferences", "Avid",
                                             "Pro Tools", "Last Used.pio"};
    struct Case {
        const char* name;
        Bytes block;
        std::int64_t rate;
        std::optional<int> depth;
        std::optional<double> panDepth;
    };
    // The sizes named here are those of the block's size field, which covers the two content type
    // bytes and the payload. For the first path that is 2 + 12 + 4 + 97 + 15 = 130. A wrong part
    // count costs the bit depth but leaves the rate and the pan depth readable.
    const Case cases[] = {
        {"a path of 130 bytes, 32-bit float", settingsWithPath(mac, true), 48000, 32, -6.0},
        {"a path of 137 bytes, 24 bits", settingsWithPath(longer, false), 48000, 24, -6.0},
        {"a part count one too many", settingsWithPath(mac, true, 1), 48000, std::nullopt, -6.0},
        {"a part count one too few", settingsWithPath(mac, true, -1), 48000, std::nullopt, -6.0},
        // The pan depth code sits a byte nearer the end too; read at the usual place it is 2.
        {"32 bytes of block type 9", shortenedSettings(9), 48000, 24, -6.0},
        {"32 bytes of block type 10: unknown", shortenedSettings(10), 48000, std::nullopt, -3.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reader = loaded({c.block});
        EXPECT_EQ(reader.sampleRate(), c.rate);
        EXPECT_EQ(reader.bitDepth(), c.depth);
        EXPECT_EQ(reader.readPanDepth(), c.panDepth);
        // A depth that could not be read must come with a diagnostic, and a block that was read in
        // full must leave none.
        EXPECT_EQ(reader.diagnostics().empty(), c.depth.has_value());
    }
}

// A changedByte of 0 means no change, so byte 0 itself cannot be altered through this helper.
Bytes clipColourBlock(std::uint8_t mode, std::size_t changedByte = 0, std::uint8_t changedValue = 0) {
    // The payload of a real Pro Tools 2019 session, with its mode byte set.
    Bytes payload = bytes({0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0, 0, 0, 0x04, 0, 0, 0, 0x03, 0, 0, 0, 0, 0, 0, 0,
                           0, 0, 0, 0, 0, 0x01, 0x02, 0, 0, 0, 0x01, 0, 0, 0, 0x50, 0});
    // Byte 13 is the mode: 3 takes the clip colour from the track, 2 does not, and 4 is unknown.
    payload[13] = static_cast<std::byte>(mode);
    if (changedByte) payload[changedByte] = static_cast<std::byte>(changedValue);
    return block(6, 0x2056, payload);
}

TEST(PTXReaderHeader, ClipColourModeIsReadOnlyWhereTheFileTellsIt) {
    EXPECT_EQ(loaded({clipColourBlock(3)}).clipColorFromTrack(), true);
    EXPECT_EQ(loaded({clipColourBlock(2)}).clipColorFromTrack(), false);
    // Bytes that differ between real sessions do not hide the mode.
    EXPECT_EQ(loaded({clipColourBlock(3, 21, 2)}).clipColorFromTrack(), true);
    // Byte 40 may vary, but its neighbour 39, changed further down, may not. The pair pins down
    // which bytes the reader compares.
    EXPECT_EQ(loaded({clipColourBlock(3, 40, 1)}).clipColorFromTrack(), true);
    // The offsets in the message count from the start of the session: the block's marker is at 31,
    // its payload starts 9 bytes later at 40, and the mode is at 40 + 13 = 53.
    const auto unknownMode = loaded({clipColourBlock(4)});
    EXPECT_EQ(unknownMode.clipColorFromTrack(), std::nullopt);
    EXPECT_EQ(unknownMode.diagnostics().at(0).message,
              "PTX clip colour block (0x2056) at byte 31 of the de-scrambled session holds the mode 4 at byte 53; the "
              "clip colour mode is unknown.");
    // The mode byte holds a valid 3 here, yet it is not believed, since a byte expected to be
    // fixed differs. The message points at that byte: 40 + 39 = 79.
    const auto stableByteChanged = loaded({clipColourBlock(3, 39, 0x51)});
    EXPECT_EQ(stableByteChanged.clipColorFromTrack(), std::nullopt);
    EXPECT_THAT(stableByteChanged.diagnostics().at(0).message, testing::HasSubstr("at byte 79"));
}

// Lays out the clock payload: a rate code at byte 0, the start in frames at bytes 9 to 12, the
// length text from byte 29, and in longer payloads a second rate code at byte 40 and separators at
// 37 and 64. The payload size selects the layout the reader applies, so a short payload simply
// lacks the later fields.
Bytes clockBlock(std::uint8_t base, std::uint8_t code, char separator, std::uint32_t frames, std::string_view length,
                 std::size_t payloadSize = 65) {
    Bytes payload(payloadSize, std::byte{0});
    payload[0] = static_cast<std::byte>(base);
    for (int i = 0; i < 4; ++i) payload[9 + i] = static_cast<std::byte>(frames >> (8 * i));
    // An 11-character text fills bytes 29 to 39, exactly the end of a 40-byte payload. Its
    // character before the frames lands on byte 37, which is how the 40-byte cases carry their ":"
    // or ";" without the store below.
    for (std::size_t i = 0; i < length.size() && 29 + i < payload.size(); ++i) payload[29 + i] = static_cast<std::byte>(length[i]);
    if (payload.size() > 40) payload[40] = static_cast<std::byte>(code);
    if (payload.size() > 64) {
        payload[37] = static_cast<std::byte>(separator);
        payload[64] = static_cast<std::byte>(separator);
    }
    return block(5, 0x204D, payload);
}

TEST(PTXReaderHeader, ClockSettings) {
    struct Case {
        const char* name;
        Bytes block;
        std::optional<std::string> rateName;
        std::optional<int> rateCode;
        std::optional<double> start;
        std::optional<double> length;
    };
    // The start is frames divided by the whole frame rate: 86400 / 25 = 3456, or 86400 / 30 = 2880
    // at 29.97. The length adds its frames the same way, so 01:00:00:15 at 25 fps is 3600 + 15 /
    // 25 = 3600.6. Where no rate name is found, 24 frames a second still serve, as 48 / 24 = 2
    // shows. A start of 0 frames or a length of zero comes back empty. The 65-byte layout keeps
    // its code without a matching separator; the 40-byte layout drops it.
    const Case cases[] = {
        {"25 fps", clockBlock(2, 2, ':', 86400, "01:00:00:15"), "25 fps", 2, 3456.0, 3600.6},
        {"29.97 rounds to 30", clockBlock(3, 3, ':', 86400, "00:00:00:00"), "29.97 fps", 3, 2880.0, std::nullopt},
        {"drop frame needs ;", clockBlock(5, 5, ':', 0, "00:01:00:00"), std::nullopt, 5, std::nullopt, 60.0},
        // The length text is split at ":" only, so a drop-frame text gives no length.
        {"drop frame", clockBlock(5, 5, ';', 0, "00:01:00;00"), "29.97 fps drop", 5, std::nullopt, std::nullopt},
        {"code without a row", clockBlock(4, 4, ':', 48, "00:00:01:00"), std::nullopt, 4, 2.0, 1.0},
        {"non-numeric piece", clockBlock(7, 7, ':', 0, "00:0x:01:00"), "30 fps", 7, std::nullopt, std::nullopt},
        {"50-byte payload", clockBlock(7, 7, ':', 240, "00:00:10:00", 50), std::nullopt, std::nullopt, 10.0, 10.0},
        // Pro Tools 12.8 and 2018: 40 bytes, the rate at byte 0 only.
        {"40 bytes, 30 fps", clockBlock(7, 0, ':', 108000, "24:00:00:00", 40), "30 fps", 7, 3600.0, 86400.0},
        {"40 bytes, 25 fps", clockBlock(2, 0, ':', 90000, "24:00:00:00", 40), "25 fps", 2, 3600.0, 86400.0},
        {"40 bytes, drop frame", clockBlock(5, 0, ';', 0, "00:01:00;00", 40), "29.97 fps drop", 5, std::nullopt, std::nullopt},
        {"40 bytes, drop code without ;", clockBlock(5, 0, ':', 0, "00:01:00:00", 40), std::nullopt, std::nullopt, std::nullopt, 60.0},
        {"40 bytes, no base code", clockBlock(13, 0, ':', 240, "00:00:10:00", 40), std::nullopt, std::nullopt, 10.0, 10.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reader = loaded({c.block});
        EXPECT_EQ(reader.timecodeRateName(), c.rateName);
        EXPECT_EQ(reader.timecodeRateCode(), c.rateCode);
        EXPECT_EQ(reader.sessionStartSeconds(), c.start);
        EXPECT_EQ(reader.sessionLengthSeconds(), c.length);
    }
}

TEST(PTXReaderHeader, TempoTimeScaleAndCreator) {
    // A tempo of 1000 or more, or one that is not positive, is replaced by 120, and 999.99 shows
    // that the upper limit is exclusive.
    for (const auto& [tempo, expected] : std::vector<std::pair<double, double>>{{999.99, 999.99}, {1000.0, 120.0}, {0.0, 120.0}, {-5.0, 120.0}}) {
        EXPECT_EQ(loaded({tempoMap({{0, 0, tempo}})}).sessionTempo(), expected);
    }
    EXPECT_EQ(loaded({block(6, 0x2024, bytes({0, 4}))}).timeScaleCode(), 4);
    EXPECT_EQ(loaded({block(6, 0x2024, bytes({0, 5}))}).timeScaleCode(), std::nullopt);

    // The middle text is written as bare characters without a length prefix, and "Beta" stands
    // before the version, so the reader has to step over both to reach it. The padding to 100
    // bytes gives these payloads one length.
    const auto creator = [](std::string_view product, std::string_view middle, std::string_view version) {
        Bytes payload = bytes({0});
        appendText(payload, product);
        for (char c : middle) appendU8(payload, static_cast<std::uint8_t>(c));
        appendText(payload, "Beta");
        appendText(payload, version);
        payload.resize(std::max<std::size_t>(payload.size(), 100), std::byte{0});
        return block(4, 0x0003, payload);
    };
    // When both platform names occur, MacOS wins.
    const auto both = loaded({creator("Pro Tools Studio", "MacOS Windows", "2023.12")});
    EXPECT_EQ(both.creatorProduct(), "Pro Tools Studio");
    EXPECT_EQ(both.creatorVersion(), "2023.12");
    EXPECT_EQ(both.creatorPlatform(), "MacOS");
    // The product match is case-sensitive, and a product that is not recognised takes the version
    // and the platform down with it.
    const auto lower = loaded({creator("pro tools", "Windows", "2019.6.0")});
    EXPECT_EQ(lower.creatorProduct(), std::nullopt);
    EXPECT_EQ(lower.creatorVersion(), std::nullopt);
    EXPECT_EQ(lower.creatorPlatform(), std::nullopt);
}

}  // namespace
