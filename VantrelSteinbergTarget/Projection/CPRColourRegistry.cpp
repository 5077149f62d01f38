/*
 * Turns an RGB colour into its project index by trying the cache first, then an exact match in the
 * fixed palette, then appending it to the added colours.
 */
#include "VantrelSteinbergTarget/Projection/CPRColourRegistry.h"

const std::array<CPREventColor, ColourRegistry::kPaletteSize>& ColourRegistry::palette() {
    static const std::array<CPREventColor, kPaletteSize> colours = {{
        {229, 54, 54},  {229, 118, 54}, {229, 186, 59}, {213, 232, 76}, {141, 229, 54}, {81, 216, 60},
        {53, 221, 95},  {51, 214, 151}, {48, 204, 204}, {64, 170, 232}, {93, 128, 234}, {121, 106, 237},
        {160, 86, 234}, {207, 68, 229}, {229, 54, 185}, {229, 54, 121},
    }};
    return colours;
}

std::int64_t ColourRegistry::colourIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    // Eight bits per channel give each colour its own key: 229, 54, 54 packs to 15021622.
    const std::int64_t packed = red * 65536 + green * 256 + blue;
    if (const auto hit = cache.find(packed); hit != cache.end())
        return hit->second;
    const CPREventColor colour{.red = red, .green = green, .blue = blue};
    const auto& fixed = palette();
    for (std::size_t i = 0; i < fixed.size(); ++i) {
        if (fixed[i] == colour) {
            cache.emplace(packed, static_cast<std::int64_t>(i));
            return static_cast<std::int64_t>(i);
        }
    }
    extras.push_back(colour);
    // Taken after the push, so the first added colour gets 16 + 1 - 1 = 16.
    const std::int64_t index = kPaletteSize + static_cast<std::int64_t>(extras.size()) - 1;
    cache.emplace(packed, index);
    return index;
}
