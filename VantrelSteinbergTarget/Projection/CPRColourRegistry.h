#pragma once

#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

// The colour bookkeeping of one projection. A Cubase/Nuendo project names colours by
// index: the 16 colours of its palette first, then the colours the project adds. Every
// colour the projection writes goes through one registry, so equal colours share one
// index and each added colour is defined once, in order of first use. There is no
// nearest-colour matching: a colour one step from a palette entry is added.
class ColourRegistry {
public:
    static constexpr std::int64_t kPaletteSize = 16;

    // The fixed palette of a project's colour set, in its order.
    static const std::array<CPREventColor, kPaletteSize>& palette();

    std::int64_t colourIndex(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

    // The colours outside the palette, in order of first use (index 16, 17, ...).
    const std::vector<CPREventColor>& extraColours() const { return extras; }

private:
    std::map<std::int64_t, std::int64_t> cache;
    std::vector<CPREventColor> extras;
};
