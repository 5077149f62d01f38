#pragma once

#include "VantrelRPPReadAdapter/detail/RPPAdapterNumbers.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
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

// levelDB over the points of one lane, each gain's level remembered in a few
// slots chosen by its bits: a volume lane moves between a handful of values
// over hundreds of points, and the logarithm is most of a point's cost. The
// level is a function of the gain's bits alone, so a remembered one is the one
// levelDB gives.
class LevelDBMemo {
public:
    double operator()(double gain) {
        const auto bits = std::bit_cast<std::uint64_t>(gain);
        Slot& slot = slots[(bits ^ (bits >> 29) ^ (bits >> 43)) & (kSlots - 1)];
        if (!slot.used || slot.bits != bits) slot = Slot{.bits = bits, .level = levelDB(gain), .used = true};
        return slot.level;
    }

private:
    static constexpr std::size_t kSlots = 16;
    struct Slot {
        std::uint64_t bits = 0;
        double level = 0.0;
        bool used = false;
    };
    std::array<Slot, kSlots> slots{};
};

}  // namespace RPPAdapterDetail
