/*
 * Pins down the conversions between RGB colours and palette indexes, in both directions, along
 * with packed integers and default track colours. The palette table in the third test is the
 * reference: the round trip further down reads colours by index and searches for them again.
 * Expected colours are written as hexadecimal numbers and unpacked by rgb.
 */
#include "VantrelCore/Rules/QRBColorMap.h"
#include "VantrelCore/Model/QRBTrack.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using QRBColorMap::HueSaturationValue;

// Reads 0xRRGGBB; the narrowing casts keep the low eight bits after each shift, so 0x0048F3 gives
// red 0, green 0x48 and blue 0xF3.
QRBColor rgb(std::uint32_t hex) {
    return QRBColor{.red = static_cast<std::uint8_t>(hex >> 16),
                    .green = static_cast<std::uint8_t>(hex >> 8),
                    .blue = static_cast<std::uint8_t>(hex)};
}

TEST(QRBColorMap, HueSaturationValue) {
    struct Case {
        std::uint32_t color;
        HueSaturationValue want;
    };
    // Hue is a fraction of a full turn. For 0xFF0080 the raw value is (0 - 128/255) / 6, about
    // -0.084, and adding 1 gives about 0.916. Greys have no spread between channels, so hue and
    // saturation must be 0 rather than the result of a division by zero.
    const Case cases[] = {
        {0xFF0000, {0.0, 1.0, 1.0}},
        {0x0000FF, {2.0 / 3.0, 1.0, 1.0}},
        {0xFF0080, {1.0 - 128.0 / 255.0 / 6.0, 1.0, 1.0}},  // negative remainder wrapped by adding 1
        {0x000000, {0.0, 0.0, 0.0}},
        {0x808080, {0.0, 0.0, 128.0 / 255.0}},
        {0xFFFF00, {1.0 / 6.0, 1.0, 1.0}},  // red wins the shared maximum
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.color);
        const QRBColor color = rgb(c.color);
        const HueSaturationValue got = QRBColorMap::hueSaturationValue(color.red, color.green, color.blue);
        EXPECT_NEAR(got.hue, c.want.hue, 1e-12);
        EXPECT_NEAR(got.saturation, c.want.saturation, 1e-12);
        EXPECT_NEAR(got.value, c.want.value, 1e-12);
    }
}

// The two searches may disagree. Palette entry 95 is found exactly by plain distance, while the
// hue match picks its neighbour 94; pure blue gives 26 by hue and 24 by distance. For 200, 150,
// 150 the saturation is 50/200, exactly 0.25.
TEST(QRBColorMap, ColoursToPaletteIndexes) {
    struct Case {
        const char* name;
        QRBColor color;
        int perceived;
        int nearest;
    };
    const Case cases[] = {
        {"palette blue: lowest of three equal columns", rgb(0x0048F3), 24, 24},
        {"index 95 colour: hue column 22, dark row", rgb(0x002452), 94, 95},
        {"pure blue", rgb(0x0000FF), 26, 24},
        {"grey by weighted distance", rgb(0x808080), 60, 52},
        {"black by weighted distance", rgb(0x000000), 80, 80},
        {"palette green", rgb(0x00BB31), 40, 40},
        {"dark red", rgb(0x73000B), 56, 56},
        // Saturation exactly 0.25 is not enough for the hue match, which would give 32.
        {"saturation 0.25", QRBColor{200, 150, 150}, 36, 36},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QRBColorMap::ptxPaletteIndex(c.color.red, c.color.green, c.color.blue), c.perceived);
        EXPECT_EQ(QRBColorMap::nearestPTXPaletteIndex(c.color.red, c.color.green, c.color.blue), c.nearest);
    }
}

TEST(QRBColorMap, PaletteHoldsTheStoredColoursOfEveryIndex) {
    // Indexes 24 to 95, three brightness rows of 24 hue columns, brightest first.
    const std::uint32_t kWant[72] = {
        0x0048F3, 0x0048F3, 0x3647F3, 0x7446F3, 0xB544F3, 0xB830B2, 0xBA1C78, 0xBB0147,
        0xBB000D, 0xBC000D, 0xBC4015, 0xBC7723, 0xBCB732, 0x7EB932, 0x47BB32, 0x13BB32,
        0x00BB31, 0x00BD56, 0x00BC81, 0x00BEB9, 0x00BFF8, 0x0084F5, 0x0056F3, 0x0048F3,

        0x002B93, 0x002B93, 0x232B93, 0x452B93, 0x672A94, 0x722179, 0x721758, 0x720A3B,
        0x73000B, 0x73000C, 0x732610, 0x734316, 0x807120, 0x5B7220, 0x3D7220, 0x227220,
        0x047220, 0x007334, 0x00734A, 0x008173, 0x008598, 0x006396, 0x004694, 0x002F94,

        0x041851, 0x041851, 0x181851, 0x281851, 0x371751, 0x421449, 0x400F37, 0x400729,
        0x41000B, 0x41060B, 0x41170D, 0x402410, 0x4E4117, 0x3A3F15, 0x2C3F15, 0x1E3F15,
        0x104014, 0x06401F, 0x044029, 0x004E43, 0x005054, 0x004053, 0x003152, 0x002452,
    };
    for (int index = 24; index < 96; ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(QRBColorMap::rgbForPTXPaletteIndex(static_cast<std::uint8_t>(index), 0), rgb(kWant[index - 24]));
        // The high byte adds 256 positions, a whole number of rows plus 40 entries.
        const int position = index - 24;
        // Index 24 with high byte 1 is position 40, the colour 0x047220: 256 is three times 72
        // plus 40.
        EXPECT_EQ(QRBColorMap::rgbForPTXPaletteIndex(static_cast<std::uint8_t>(index), 1),
                  rgb(kWant[(position + 40) % 72]));
    }
}

TEST(QRBColorMap, StoredIndexesToColours) {
    struct Case {
        std::uint8_t low;
        std::uint8_t high;
        std::optional<QRBColor> want;
    };
    // The pair 0xFE, 0xFF gives no colour, but 0xFE with high byte 0 is an ordinary index: 254 -
    // 24 = 230, and 230 mod 72 = 14, which is 0x47BB32. A low byte under 24 reads the brightest
    // row directly, so 5 and 29 share a colour.
    const Case cases[] = {
        {0xFE, 0xFF, std::nullopt},
        {0xFE, 0x00, rgb(0x47BB32)},
        {5, 0, rgb(0xB830B2)},
        {29, 0, rgb(0xB830B2)},
        {24, 1, rgb(0x047220)},
        {95, 0, rgb(0x002452)},
        {48, 0, rgb(0x002B93)},
        {72, 0, rgb(0x041851)},
        {0xFF, 0xFF, rgb(0x1E3F15)},  // (231 + 40 * 255) mod 72 = 63
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.low) + "/" + std::to_string(c.high));
        EXPECT_EQ(QRBColorMap::rgbForPTXPaletteIndex(c.low, c.high), c.want);
    }
    // Every palette entry maps back to its own index by plain distance, except the
    // repeated blues, which go to the first of their kind.
    for (int index = 24; index < 96; ++index) {
        const QRBColor color = *QRBColorMap::rgbForPTXPaletteIndex(static_cast<std::uint8_t>(index), 0);
        const int back = QRBColorMap::nearestPTXPaletteIndex(color.red, color.green, color.blue);
        const bool repeated = index == 25 || index == 47 || index == 49 || index == 73;
        // Entries 25, 49 and 73 repeat the one just before them, so index - 1 is right for those.
        // Entry 47 closes the brightest row with the same blue as 24 and needs its own answer.
        EXPECT_EQ(back, repeated ? (index == 47 ? 24 : index - 1) : index) << index;
    }
}

// Bits above the low 24 are ignored, so 0x1'00123456 reads as 0x123456, and -1 reads as white.
// When those 24 bits are zero the result is no colour rather than black, even if a higher bit is
// set.
TEST(QRBColorMap, PackedIntegers) {
    EXPECT_EQ(QRBColorMap::rgbFromBGRValue(0x01000000), std::nullopt);
    EXPECT_EQ(QRBColorMap::rgbFromBGRValue(0x0000FF), rgb(0xFF0000));
    EXPECT_EQ(QRBColorMap::rgbFromBGRValue(0x1'00123456), rgb(0x563412));
    EXPECT_EQ(QRBColorMap::rgbFromRGBValue(0x0000FF), rgb(0x0000FF));
    EXPECT_EQ(QRBColorMap::rgbFromRGBValue(-1), rgb(0xFFFFFF));
    EXPECT_EQ(QRBColorMap::rgbFromRGBValue(0), std::nullopt);
}

// The routing folder flag outranks the kind: a Sampler has no default colour by itself but gets
// the folder colour once the flag is set, and a flagged audio track loses its own.
TEST(QRBColorMap, DefaultTrackColours) {
    struct Case {
        const char* kind;
        bool isRoutingFolder;
        std::optional<QRBColor> want;
    };
    const Case cases[] = {
        {"audio", false, rgb(0x003152)},       {"aux", false, rgb(0x2C4016)},
        {"routing_folder", false, rgb(0x006396)}, {"folder", false, rgb(0x006396)},
        {"master", false, rgb(0x41000D)},      {"vca", false, rgb(0x002452)},
        {"MIDI", false, rgb(0x281851)},        {"Instrument", false, rgb(0x734417)},
        {"Sampler", false, std::nullopt},      {"video", false, rgb(0x004F43)},
        {"Bus", false, std::nullopt},          {"Sampler", true, rgb(0x006396)},
        {"audio", true, rgb(0x006396)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        QRBTrack track;
        track.kind = QRBTrackKind::parse(c.kind);
        track.isRoutingFolder = c.isRoutingFolder;
        EXPECT_EQ(QRBColorMap::defaultTrackColor(track), c.want);
    }
}

}  // namespace
