#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// The roundings of the projection: halves away from zero; values beyond the
// 64-bit range (never in a valid document) are clamped rather than undefined.
namespace PTXProjectionNumbers {

inline std::int64_t rounded(double value) {
    if (std::isnan(value))
        return 0;
    constexpr double kLimit = 9.2233720368547748e18;  // 2^63
    if (value >= kLimit)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -kLimit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::llround(value));
}

// A gain in decibels as tenths of a decibel within -1440 ... 120; +inf gives
// 120, -inf and not-a-number -1440.
inline std::int64_t gainTenths(double decibels) {
    const double tenths = decibels * 10.0;
    if (std::isnan(tenths))
        return -1440;
    if (std::isinf(tenths))
        return tenths > 0 ? 120 : -1440;
    const std::int64_t value = rounded(tenths);
    if (value >= 120)
        return 120;
    if (value < -1439)
        return -1440;
    return value;
}

}  // namespace PTXProjectionNumbers
