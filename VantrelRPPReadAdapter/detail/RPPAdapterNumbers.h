#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace RPPAdapterDetail {

// A double brought into the signed 64-bit range: NaN gives 0, values beyond the
// range give its ends. Times times rates can leave the range for huge session
// rates; the conversion carries the nearest representable value instead of failing.
inline std::int64_t saturatingInt64(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// Rounds half away from zero to a signed 64-bit integer (saturating).
inline std::int64_t roundHalfAway(double value) {
    return saturatingInt64(std::round(value));
}

// Truncates toward zero to a signed 64-bit integer (saturating).
inline std::int64_t truncToInt64(double value) {
    return saturatingInt64(std::trunc(value));
}

// A REAPER pan (-1 left to 1 right) as the percent the document holds, to the
// nearest percent (halves away from zero) as REAPER's own pan readout shows it:
// -0.496 is 50% left, not 49%.
inline std::int64_t panPercent(double pan) {
    return roundHalfAway(pan * 100.0);
}

// The text of a zero-based channel index counted from one, for messages. The
// index comes from the project as written and may be any int64; the sum is
// taken unsigned so that the largest one cannot overflow.
inline std::string oneBasedChannelText(std::int64_t index) {
    if (index < 0) return std::to_string(index + 1);
    return std::to_string(static_cast<std::uint64_t>(index) + 1);
}

// printf-style formatting into a std::string.
template <typename... Args>
std::string format(const char* pattern, Args... args) {
    const int size = std::snprintf(nullptr, 0, pattern, args...);
    if (size <= 0) return {};
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), pattern, args...);
    text.resize(static_cast<std::size_t>(size));
    return text;
}

}  // namespace RPPAdapterDetail
