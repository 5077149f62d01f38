#pragma once

#include "VantrelCore/Model/QRBColor.h"
#include "VantrelCore/Rules/QRBColorMap.h"

#include <cstdint>
#include <optional>

namespace RPPAdapterDetail {

// REAPER marks a colour the user chose with bit 24 of "PEAKCOL"; without it
// the value (16576 in most projects) is the theme's default and the track has
// no colour of its own.
inline constexpr std::int64_t kRPPCustomColorFlag = 0x1000000;

// The track's own colour, when "PEAKCOL" carries one.
inline std::optional<QRBColor> customTrackColor(std::int64_t peakColor) {
    if ((peakColor & kRPPCustomColorFlag) == 0) return std::nullopt;
    return QRBColorMap::rgbFromBGRValue(peakColor);
}

}  // namespace RPPAdapterDetail
