#pragma once

#include "VantrelRPPReadAdapter/detail/RPPAdapterNumbers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace RPPAdapterDetail {

// Envelope points later than a day, or later than the last sample a 32-bit
// sample position can hold, are left out of every lane.
inline double envelopeTimeLimitSeconds(std::int64_t sampleRate) {
    if (sampleRate <= 0) return 86400.0;
    return std::min(86400.0, 4294967295.0 / static_cast<double>(sampleRate));
}

// The sample position of an envelope point, or nothing when it lies beyond the limit.
inline std::optional<std::int64_t> envelopeSamplePosition(double seconds, std::int64_t sampleRate) {
    if (!(seconds <= envelopeTimeLimitSeconds(sampleRate))) return std::nullopt;
    return truncToInt64(std::max(seconds, 0.0) * static_cast<double>(sampleRate));
}

// Appends a point; a point at the sample position of the one before it replaces that one.
template <typename Point>
void appendCollapsing(std::vector<Point>& points, Point point) {
    if (!points.empty() && points.back().position == point.position) {
        points.back() = point;
    } else {
        points.push_back(point);
    }
}

// A gain as a level in dB in steps of 0.1 dB from -144.0 to +12.0.
inline double levelDB(double gain) {
    if (gain <= 0.000001) return -144.0;
    const std::int64_t r = std::clamp<std::int64_t>(roundHalfAway(200.0 * std::log10(gain)), -1440, 120);
    return static_cast<double>(r) / 10.0;
}

}  // namespace RPPAdapterDetail
