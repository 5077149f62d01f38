/*
 * Converts frame rates to number texts and labels, and labels back to rates. Both parsers strip
 * their suffixes and look up what remains in one table, so a label parses only if its number text
 * is listed there. Printing can lose detail: 60000/2002 gives "29", which no parser accepts.
 */
#include "VantrelCore/Model/QRBFrameRate.h"

#include <charconv>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr std::string_view kDropSuffix = "drop";
constexpr std::string_view kDisplayDropSuffix = " drop";
constexpr std::string_view kDisplayFPSSuffix = " fps";

std::optional<QRBFrameRate> lookupRate(std::string_view text, bool drop) {
    const auto& table = QRBFrameRate::rateTable();
    const auto found = table.find(text);
    if (found == table.end()) {
        return std::nullopt;
    }
    // The drop flag is not checked against the rate: "24drop" yields 24/1 with drop set.
    return QRBFrameRate{.num = found->second.num, .den = found->second.den, .drop = drop};
}

std::string threeDecimals(double value) {
    // The widest quotient, a 64-bit numerator over 1001, takes 21 characters with sign, point and
    // decimals, so the conversion always fits.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    return std::string(buffer, result.ptr);
}

}  // namespace

const std::map<std::string, QRBFrameRate::TableEntry, std::less<>>& QRBFrameRate::rateTable() {
    static const std::map<std::string, TableEntry, std::less<>> table{
        {"23.976", {24000, 1001}}, {"24", {24, 1}},      {"24.975", {25000, 1001}}, {"25", {25, 1}},
        {"29.97", {30000, 1001}},  {"30", {30, 1}},      {"47.952", {48000, 1001}}, {"48", {48, 1}},
        {"50", {50, 1}},           {"59.94", {60000, 1001}}, {"60", {60, 1}},      {"100", {100, 1}},
        {"119.88", {120000, 1001}}, {"120", {120, 1}},
    };
    return table;
}

std::string QRBFrameRate::rateText(std::int64_t num, std::int64_t den) {
    if (den == 1001) {
        switch (num) {
        case 24000: return "23.976";
        case 30000: return "29.97";
        case 48000: return "47.952";
        case 60000: return "59.94";
        case 120000: return "119.88";
        default: return threeDecimals(static_cast<double>(num) / 1001.0);
        }
    }
    // No document holds a zero denominator; keep the text defined rather than trap.
    if (den == 0) {
        return "0";
    }
    // This quotient is one above the 64-bit maximum, and computing it would be undefined
    // behaviour, so its text is spelled out.
    if (den == -1 && num == std::numeric_limits<std::int64_t>::min()) {
        return "9223372036854775808";
    }
    // Integer division drops the fraction: 25/2 gives "12".
    return std::to_string(num / den);
}

std::optional<QRBFrameRate> QRBFrameRate::parseCompactLabel(std::string_view text) {
    // The suffix has no leading space here, so "29.97 drop" leaves "29.97 " with a trailing space,
    // and the lookup fails.
    const bool drop = text.ends_with(kDropSuffix);
    if (drop) {
        text.remove_suffix(kDropSuffix.size());
    }
    return lookupRate(text, drop);
}

std::optional<QRBFrameRate> QRBFrameRate::parseDisplayLabel(std::string_view text) {
    // The drop suffix comes last in the label and must go first: "29.97 fps drop" becomes "29.97
    // fps", then "29.97".
    const bool drop = text.ends_with(kDisplayDropSuffix);
    if (drop) {
        text.remove_suffix(kDisplayDropSuffix.size());
    }
    if (!text.ends_with(kDisplayFPSSuffix)) {
        return std::nullopt;
    }
    text.remove_suffix(kDisplayFPSSuffix.size());
    return lookupRate(text, drop);
}

double QRBFrameRate::nominalFPS(std::int64_t num, std::int64_t den) {
    const double rounded = std::round(static_cast<double>(num) / static_cast<double>(den));
    // Only a zero denominator, which no document holds, makes the rate non-finite.
    if (!std::isfinite(rounded)) {
        return 1.0;
    }
    // Slow or negative rates are raised to one: 1/4 rounds to 0 and returns 1.0, while 30000/1001
    // returns 30.
    return std::max(rounded, 1.0);
}

std::string QRBFrameRate::compactLabel() const {
    return rateText(num, den) + (drop ? std::string(kDropSuffix) : std::string());
}

std::string QRBFrameRate::displayLabel() const {
    return rateText(num, den) + std::string(kDisplayFPSSuffix) + (drop ? std::string(kDisplayDropSuffix) : std::string());
}
