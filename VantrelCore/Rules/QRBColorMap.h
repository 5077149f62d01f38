#pragma once

#include "VantrelCore/Model/QRBColor.h"
#include "VantrelCore/Model/QRBTrackKind.h"

#include <cstdint>
#include <optional>

struct QRBTrack;

// Conversions between document colours and the forms the applications store:
// Pro Tools keeps an index into a fixed palette of 72 colours (indexes 24 to 95:
// three brightness rows of 24 hue columns, brightest first), REAPER a packed integer.
namespace QRBColorMap {

struct HueSaturationValue {
    double hue = 0.0;         // 0 up to but excluding 1
    double saturation = 0.0;  // 0 to 1
    double value = 0.0;       // 0 to 1
    friend bool operator==(const HueSaturationValue&, const HueSaturationValue&) = default;
};

// Returns the default colour of a track kind; a routing folder is always 006396,
// Sampler and custom kinds have none.
std::optional<QRBColor> defaultTrackColor(const QRBTrackKind& kind, bool isRoutingFolder);

// Returns the default colour for the track's kind and routing-folder flag.
std::optional<QRBColor> defaultTrackColor(const QRBTrack& track);

// Returns hue, saturation and value of components given from 0 to 255.
HueSaturationValue hueSaturationValue(double red, double green, double blue);

// Returns the palette index (24 to 95) that looks closest: saturated colours by
// nearest hue column and then nearest brightness row; grey, pale and dark colours
// by a weighted RGB distance over all entries.
int ptxPaletteIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// Returns the palette index (24 to 95) of the entry nearest in plain RGB distance;
// the lowest index wins a tie.
int nearestPTXPaletteIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// Returns the colour of a stored Pro Tools colour index given as its low and high
// byte; FE FF means no colour. Any other index maps onto the palette (low bytes 0
// to 23 give the same colours as 24 to 47).
std::optional<QRBColor> rgbForPTXPaletteIndex(std::uint8_t low, std::uint8_t high);

// Returns the colour packed with red in bits 0-7, green 8-15, blue 16-23; no
// colour when those bits are all zero. Higher bits are ignored.
std::optional<QRBColor> rgbFromBGRValue(std::int64_t packed);

// Returns the colour packed with red in bits 16-23, green 8-15, blue 0-7; no
// colour when those bits are all zero. Higher bits are ignored.
std::optional<QRBColor> rgbFromRGBValue(std::int64_t packed);

}  // namespace QRBColorMap
