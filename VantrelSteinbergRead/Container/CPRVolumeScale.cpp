/*
 * Converts between decibels, fader values and normalized levels. Fader values come from straight
 * lines between the points of two tables, one per scale; normalized levels come from three
 * formulas joined at -20 and -90 dB. On the +6 dB scale the decibel-to-fader direction has no
 * lookup of its own and searches the opposite conversion, so a change to that table alters both
 * directions.
 */
#include "VantrelSteinbergRead/Container/CPRVolumeScale.h"

#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <utility>

namespace CPRVolumeScale {
namespace {

using Point = std::pair<double, double>;  // (decibels, fader value)

// Both columns rise from point to point here and in the table below. The segment searches and the
// halving search depend on that order.
constexpr std::array<Point, 39> kFaderTablePlus12 = {{
    {-119.0, 2.6136837005615234}, {-110.0, 3.0062499046325684}, {-100.0, 3.4051666259765625},
    {-90.0, 3.8212876319885254},  {-80.0, 4.186940670013428},   {-70.0, 4.578532695770264},
    {-60.0, 4.891949653625488},   {-56.0, 5.024329},            {-55.0, 5.045698},
    {-50.0, 5.165367},            {-48.0, 5.220214},            {-45.0, 5.311627},
    {-40.0, 5.494454},            {-38.0, 5.540528},            {-36.0, 5.58864},
    {-34.0, 5.642413},            {-32.0, 5.702907},            {-30.0, 5.771467},
    {-28.0, 5.849821},            {-24.0, 6.022853},            {-21.0, 6.120796},
    {-18.0, 6.243613},            {-15.0, 6.369073},            {-12.0, 6.494534},
    {-10.0, 6.539087},            {-9.0, 6.559997},             {-8.0, 6.580907},
    {-7.0, 6.601817},             {-5.0, 6.643637},             {-3.0, 6.685457},
    {-2.0, 6.706367},             {-1.0, 6.727277},             {0.0, 6.748199},
    {1.0, 6.769097},              {2.0, 6.790007},              {3.0, 6.810917},
    {6.0, 6.873648},              {10.0, 6.957288},             {12.04, 6.999969},
}};

constexpr std::array<Point, 8> kFaderTablePlus6 = {{
    {-34.2, 5.4}, {-24.04, 5.808486}, {-22.2, 5.9}, {-10.0, 6.407105},
    {-6.4, 6.557937}, {-2.47, 6.680722}, {0.0, 6.7890625}, {6.02, 7.1},
}};

constexpr double kLevelAtMinus20 = 0.32999664545059204;
constexpr double kLevelPerDecibel = 0.020910680294036865;
constexpr double kLevelAtMinus90 = 0.010040547724895321;
constexpr double kReciprocalNumerator = 8.227442356396217;
constexpr double kReciprocalOffset = 0.08137547845728488;
constexpr double kExponentialScale = 326.31703228595586;
constexpr double kExponentialDivisor = 19.947328684301784;

// Also serves values outside the segment, where it continues the same line. The equality test
// avoids a division by zero.
double decibelsOnSegment(const Point& a, const Point& b, double value) {
    if (a.second == b.second) return a.first;
    return a.first + (value - a.second) / (b.second - a.second) * (b.first - a.first);
}

}  // namespace

double steinbergVolumeFromDecibels(double x) {
    constexpr double kTop = 6.999969;
    if (std::isnan(x)) return kTop;
    if (std::isinf(x)) return x < 0 ? 0.0 : kTop;
    if (x <= -120.0) return 0.0;
    const auto& table = kFaderTablePlus12;
    // Carries the first segment's slope on below -119 dB: -119.5 gives about 2.5919. At -120 and
    // below the result drops straight to 0.
    if (x < table.front().first)
        return (x + 119.0) / 9.0 * 0.3925662040710449 + 2.6136837005615234;
    if (x >= table.back().first) return kTop;
    for (std::size_t i = 0; i + 1 < table.size(); ++i) {
        const auto& [a, va] = table[i];
        const auto& [b, vb] = table[i + 1];
        // For -6 dB, halfway between the points at -7 and -5, this gives 6.622727.
        if (a <= x && x <= b) return a == b ? va : va + (vb - va) * (x - a) / (b - a);
    }
    return kTop;
}

double steinbergVolumeFromDecibels(double decibels, bool plus12Scale) {
    if (plus12Scale) return steinbergVolumeFromDecibels(decibels);
    // The +6 dB scale rises with the value: the value of a level is found by halving the interval.
    const auto level = [](double v) { return decibelsFromSteinbergVolume(v, false); };
    // The lower bound lies just above the cutoff for silence, so its level is finite, about -168.5
    // dB. The upper one lies past the table's end, at about 13.76 dB.
    double low = 0.000002, high = 7.5;
    // Written as a negated comparison so that NaN also ends here and gives 0.
    if (!(decibels > level(low))) return 0.0;
    if (decibels >= level(high)) return high;
    // Each pass keeps level(low) below the target and level(high) at or above it. Eighty halvings
    // shrink the interval to the limit of a double.
    for (int k = 0; k < 80; ++k) {
        const double middle = (low + high) / 2.0;
        (level(middle) < decibels ? low : high) = middle;
    }
    return (low + high) / 2.0;
}

double decibelsFromSteinbergVolume(double v, bool plus12Scale) {
    if (std::isnan(v)) return -std::numeric_limits<double>::infinity();
    if (v <= 0.000001) return -std::numeric_limits<double>::infinity();
    // The mixer stores 0 dB as the single 6.748199462890625; the table's own point
    // 6.748199 differs from it in the last digits.
    if (plus12Scale && static_cast<float>(v) == 6.748199462890625f) return 0.0;
    const std::span<const Point> table = plus12Scale ? std::span<const Point>(kFaderTablePlus12)
                                                     : std::span<const Point>(kFaderTablePlus6);
    // Values outside the table are extended along its first or last segment, not clamped, so the
    // result can exceed faderTopDecibels.
    if (v <= table.front().second) return decibelsOnSegment(table[0], table[1], v);
    if (v >= table.back().second) return decibelsOnSegment(table[table.size() - 2], table.back(), v);
    for (std::size_t i = 0; i + 1 < table.size(); ++i)
        if (table[i].second <= v && v <= table[i + 1].second) return decibelsOnSegment(table[i], table[i + 1], v);
    return decibelsOnSegment(table[table.size() - 2], table.back(), v);
}

double faderTopDecibels(bool plus12Scale) {
    return plus12Scale ? kFaderTablePlus12.back().first : kFaderTablePlus6.back().first;
}

double normalizedLevelFromDecibels(double x) {
    if (std::isnan(x)) return 1.0;
    if (std::isinf(x)) return x < 0 ? 0.0 : 1.0;
    // 0 dB gives about 0.7482; the cap of 1 is reached near +12.04 dB.
    if (x >= -20.0) return std::min((x + 20.0) * kLevelPerDecibel + kLevelAtMinus20, 1.0);
    // x is between -90 and -20 here, so the division is never by zero: -40 dB gives about 0.1243.
    if (x >= -90.0) return -kReciprocalNumerator / x - kReciprocalOffset;
    return std::pow(10.0, x / kExponentialDivisor) * kExponentialScale;
}

// Undoes the three formulas above, choosing among them by the levels they reach at -20 and -90 dB.
// Levels above 1 are not capped and continue along the linear part.
double decibelsFromNormalizedLevel(double y) {
    if (std::isnan(y) || y <= 0.000000001) return -std::numeric_limits<double>::infinity();
    if (y >= kLevelAtMinus20) return (y - kLevelAtMinus20) / kLevelPerDecibel - 20.0;
    if (y >= kLevelAtMinus90) return -kReciprocalNumerator / (y + kReciprocalOffset);
    return std::log10(y / kExponentialScale) * kExponentialDivisor;
}

}  // namespace CPRVolumeScale
