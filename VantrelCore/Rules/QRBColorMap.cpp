/*
 * Matches colours to a fixed palette, reads palette indexes back into colours and unpacks integer
 * colours. A saturated colour is matched first by hue against the brightest row and then by
 * brightness within that column; other colours go through a distance scan over the whole table.
 * The scan, the column search and the index arithmetic all rely on the row and column layout of
 * the table, so its entries cannot be reordered alone. Indexes gain an offset of 24 on the way
 * out, and the reverse lookup takes it off again.
 */
#include "VantrelCore/Rules/QRBColorMap.h"

#include "VantrelCore/Model/QRBTrack.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace QRBColorMap {
namespace {

// The casts keep the low eight bits of each shift: 0x0048F3 gives red 0, green 72 and blue 243,
// and bits above the lowest 24 are dropped.
constexpr QRBColor hex(std::uint32_t rgb) {
    return QRBColor{.red = static_cast<std::uint8_t>(rgb >> 16),
                    .green = static_cast<std::uint8_t>(rgb >> 8),
                    .blue = static_cast<std::uint8_t>(rgb)};
}

constexpr int kColumns = 24;
constexpr int kFirstIndex = 24;

// Rows of 24 hue columns, brightest first; entry i has palette index 24 + i.
// Columns 0, 1 (and 23 in the first row) repeat one blue: the lowest column wins ties.
constexpr std::array<QRBColor, 72> kPalette = {
    hex(0x0048F3), hex(0x0048F3), hex(0x3647F3), hex(0x7446F3), hex(0xB544F3), hex(0xB830B2),
    hex(0xBA1C78), hex(0xBB0147), hex(0xBB000D), hex(0xBC000D), hex(0xBC4015), hex(0xBC7723),
    hex(0xBCB732), hex(0x7EB932), hex(0x47BB32), hex(0x13BB32), hex(0x00BB31), hex(0x00BD56),
    hex(0x00BC81), hex(0x00BEB9), hex(0x00BFF8), hex(0x0084F5), hex(0x0056F3), hex(0x0048F3),

    hex(0x002B93), hex(0x002B93), hex(0x232B93), hex(0x452B93), hex(0x672A94), hex(0x722179),
    hex(0x721758), hex(0x720A3B), hex(0x73000B), hex(0x73000C), hex(0x732610), hex(0x734316),
    hex(0x807120), hex(0x5B7220), hex(0x3D7220), hex(0x227220), hex(0x047220), hex(0x007334),
    hex(0x00734A), hex(0x008173), hex(0x008598), hex(0x006396), hex(0x004694), hex(0x002F94),

    hex(0x041851), hex(0x041851), hex(0x181851), hex(0x281851), hex(0x371751), hex(0x421449),
    hex(0x400F37), hex(0x400729), hex(0x41000B), hex(0x41060B), hex(0x41170D), hex(0x402410),
    hex(0x4E4117), hex(0x3A3F15), hex(0x2C3F15), hex(0x1E3F15), hex(0x104014), hex(0x06401F),
    hex(0x044029), hex(0x004E43), hex(0x005054), hex(0x004053), hex(0x003152), hex(0x002452),
};

// Expects row 0 to 2 and column 0 to 23; row 1, column 0 is position 24 of the table.
const QRBColor& entry(int row, int column) { return kPalette[static_cast<std::size_t>(row * kColumns + column)]; }

double maxComponent(const QRBColor& color) { return std::max({color.red, color.green, color.blue}); }

HueSaturationValue hsv(const QRBColor& color) { return hueSaturationValue(color.red, color.green, color.blue); }

// Returns 24 + the position of the first entry with the smallest weighted squared distance.
template <typename Distance>
int nearestEntry(const QRBColor& color, Distance distance) {
    int best = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (int i = 0; i < static_cast<int>(kPalette.size()); ++i) {
        const QRBColor& candidate = kPalette[static_cast<std::size_t>(i)];
        const double d = distance(static_cast<double>(color.red) - candidate.red,
                                  static_cast<double>(color.green) - candidate.green,
                                  static_cast<double>(color.blue) - candidate.blue);
        // The strict comparison keeps the earlier entry on a tie: 0048F3 stands at positions 0, 1
        // and 23 and gives index 24.
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return kFirstIndex + best;
}

int nearestHueColumn(double hue) {
    int bestColumn = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (int column = 0; column < kColumns; ++column) {
        const QRBColor& candidate = entry(0, column);
        const HueSaturationValue candidateHSV = hsv(candidate);
        // Black or nearly grey entries would offer an arbitrary hue. No entry of the present first
        // row is skipped, but a changed table could hold one.
        if (maxComponent(candidate) <= 0 || candidateHSV.saturation <= 0.2)
            continue;
        double distance = std::abs(hue - candidateHSV.hue);
        // Hues 0.98 and 0.02 are 0.96 apart directly but 0.04 apart around the circle, and the
        // shorter way counts.
        distance = std::min(distance, 1.0 - distance);  // hues wrap around
        if (distance < bestDistance) {
            bestColumn = column;
            bestDistance = distance;
        }
    }
    return bestColumn;
}

}  // namespace

std::optional<QRBColor> defaultTrackColor(const QRBTrackKind& kind, bool isRoutingFolder) {
    // The flag is tested before the kind, so an audio track that is a routing folder gets the
    // folder colour.
    if (isRoutingFolder)
        return hex(0x006396);
    switch (kind.value) {
    case QRBTrackKind::audio: return hex(0x003152);
    case QRBTrackKind::aux: return hex(0x2C4016);
    case QRBTrackKind::routing_folder: return hex(0x006396);
    case QRBTrackKind::folder: return hex(0x006396);
    case QRBTrackKind::master: return hex(0x41000D);
    case QRBTrackKind::vca: return hex(0x002452);
    case QRBTrackKind::MIDI: return hex(0x281851);
    case QRBTrackKind::Instrument: return hex(0x734417);
    case QRBTrackKind::video: return hex(0x004F43);
    case QRBTrackKind::Sampler:
    case QRBTrackKind::custom: return std::nullopt;
    }
    // Serves a value that no case names; without a default label, a compiler can warn when a
    // listed kind is missing from the switch.
    return std::nullopt;
}

std::optional<QRBColor> defaultTrackColor(const QRBTrack& track) {
    return defaultTrackColor(track.kind, track.isRoutingFolder);
}

HueSaturationValue hueSaturationValue(double red, double green, double blue) {
    // The maximum is a copy of one of the components, so the equality tests below are exact. For
    // 0, 99, 150 blue is the maximum and the chroma is 150: the sector is -99 / 150 + 4 = 3.34,
    // the hue about 0.557, the saturation 1 and the value about 0.588.
    const double maximum = std::max({red, green, blue});
    const double minimum = std::min({red, green, blue});
    const double chroma = maximum - minimum;
    double hue = 0.0;
    if (chroma > 0) {
        // Red is tested first when two components share the maximum.
        double sector;
        if (red == maximum)
            sector = std::fmod((green - blue) / chroma, 6.0);
        else if (green == maximum)
            sector = (blue - red) / chroma + 2.0;
        else
            sector = (red - green) / chroma + 4.0;
        hue = sector / 6.0;
        // Only the red branch can go below zero, when blue exceeds green: 255, 0, 51 gives sector
        // -0.2 and hue -0.033, which becomes 0.967.
        if (hue < 0)
            hue += 1.0;
    }
    return HueSaturationValue{.hue = hue,
                              .saturation = maximum > 0 ? chroma / maximum : 0.0,
                              .value = maximum / 255.0};
}

int ptxPaletteIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    const QRBColor color{.red = red, .green = green, .blue = blue};
    const HueSaturationValue target = hsv(color);
    if (!(target.saturation > 0.25 && target.value > 0.15)) {
        // Grey, pale and dark colours have no reliable hue; weight green most, as the eye does.
        return nearestEntry(color, [](double r, double g, double b) { return 2 * r * r + 4 * g * g + 3 * b * b; });
    }
    // The column is fixed by hue before brightness is looked at. For 100, 0, 0 the hue is 0 and
    // column 9 is nearest; the value 0.392 lies closest to row 1 (115 / 255 = 0.451), so the
    // result is 24 + 24 + 9 = 57.
    const int column = nearestHueColumn(target.hue);
    const double d0 = std::abs(target.value - maxComponent(entry(0, column)) / 255.0);
    const double d1 = std::abs(target.value - maxComponent(entry(1, column)) / 255.0);
    const double d2 = std::abs(target.value - maxComponent(entry(2, column)) / 255.0);
    // The darkest row has to be strictly nearer than both others, and row 1 strictly nearer than
    // row 0, so equal distances go to the brighter row.
    if (std::min(d0, d1) > d2)
        return kFirstIndex + 2 * kColumns + column;
    if (d0 > d1)
        return kFirstIndex + kColumns + column;
    return kFirstIndex + column;
}

int nearestPTXPaletteIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    // Hue plays no part here. A colour that is in the palette has distance 0 and returns its own
    // index, or the lowest one among repeats: 006396 gives 69.
    return nearestEntry(QRBColor{.red = red, .green = green, .blue = blue},
                        [](double r, double g, double b) { return r * r + g * g + b * b; });
}

std::optional<QRBColor> rgbForPTXPaletteIndex(std::uint8_t low, std::uint8_t high) {
    // This test has to come first, because the formula below would give these two bytes a colour
    // as well.
    if (low == 0xFE && high == 0xFF)
        return std::nullopt;
    // 40 is 256 mod 72: this is the 16-bit index, less 24 from a low byte of 24 or
    // more, taken modulo 72.
    const unsigned position = ((low < 24 ? low : low - 24u) + 40u * high) % 72u;
    // The remainder keeps every byte pair inside the table. Low 30 and high 1 are index 286: 6 +
    // 40 = 46, the same as (286 - 24) mod 72.
    return kPalette[position];
}

std::optional<QRBColor> rgbFromBGRValue(std::int64_t packed) {
    // Unsigned bits make the shifts well defined for negative input too, and a negative number
    // keeps its low 24 bits.
    const auto bits = static_cast<std::uint64_t>(packed);
    // Zero stands for no colour, so black cannot be read from this form.
    if ((bits & 0xFFFFFF) == 0)
        return std::nullopt;
    return QRBColor{.red = static_cast<std::uint8_t>(bits),
                    .green = static_cast<std::uint8_t>(bits >> 8),
                    .blue = static_cast<std::uint8_t>(bits >> 16)};
}

std::optional<QRBColor> rgbFromRGBValue(std::int64_t packed) {
    const auto bits = static_cast<std::uint64_t>(packed);
    if ((bits & 0xFFFFFF) == 0)
        return std::nullopt;
    // The same integer reads differently in the two packings: 0x0000FF is pure blue here and pure
    // red in rgbFromBGRValue.
    return hex(static_cast<std::uint32_t>(bits & 0xFFFFFF));
}

}  // namespace QRBColorMap
