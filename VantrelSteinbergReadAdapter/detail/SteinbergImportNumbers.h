#pragma once

// Rounding of the import: half away from zero into signed 64-bit integers. A value that
// is not finite or does not fit is refused with a CPRError naming what it was, so that
// the caller can skip the one element and report it; nothing is ever converted by an
// undefined cast.

#include "VantrelSteinbergRead/Container/CPRError.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

namespace SteinbergImportNumbers {

// A value of one element that does not fit the document: the element is skipped and reported.
struct RangeError : CPRError {
    explicit RangeError(const std::string& message) : CPRError(CPRError::Kind::malformed, message) {}
};

// round(value) half away from zero, or none when it is not finite or outside int64.
inline std::optional<std::int64_t> rounded(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double r = std::round(value);
    // 2^63 is exactly representable; every double below it converts without overflow.
    if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(r);
}

// What names a value in a refusal, made only when the value is refused: every field of
// every event is named, and the name of one that fits is never read.
template <class Describe>
concept Description = std::is_invocable_r_v<std::string, const Describe&>;

// round(value), or a CPRError "<what()> (<value>) is outside the document's integer range".
template <Description Describe>
std::int64_t requireRounded(double value, const Describe& what) {
    if (const auto r = rounded(value)) return *r;
    throw RangeError(what() + " (" + std::to_string(value) + ") is outside the document's integer range");
}

// The same naming the value by a text made before.
inline std::int64_t requireRounded(double value, const std::string& what) {
    return requireRounded(value, [&] { return what; });
}

// a + b, or a CPRError naming `what()` when the sum overflows.
template <Description Describe>
std::int64_t requireSum(std::int64_t a, std::int64_t b, const Describe& what) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) throw RangeError(what() + " is outside the document's integer range");
    return sum;
}

// The same naming the sum by a text made before.
inline std::int64_t requireSum(std::int64_t a, std::int64_t b, const std::string& what) {
    return requireSum(a, b, [&] { return what; });
}

}  // namespace SteinbergImportNumbers
