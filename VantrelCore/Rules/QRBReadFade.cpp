/*
 * Settles a fade's end or length from whichever optional fields are set, and reads an automation
 * value, number or text, as a double.
 */
#include "VantrelCore/Rules/QRBReadFade.h"

#include "VantrelCore/Platform/SaturatingArithmetic.h"

#include <charconv>
#include <limits>

std::int64_t QRBReadFade::resolvedEnd() const {
    if (end) return *end;
    return detail::saturatingAdd(start, duration.value_or(0));
}

std::int64_t QRBReadFade::resolvedDuration() const {
    if (duration) return *duration;
    // An end before the start gives a negative length: start 100, end 40 gives -60.
    if (end) return detail::saturatingSubtract(*end, start);
    return 0;
}

std::optional<double> QRBReadAutomationPoint::AutoValue::doubleValue() const {
    if (const double* number = std::get_if<double>(&value)) {
        return *number;
    }
    std::string_view text = std::get<std::string>(value);
    if (text == "-inf") {
        return -std::numeric_limits<double>::infinity();
    }
    // A leading "+" is a valid number sign; from_chars does not take it itself.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        // Without this check "+-5" would read as -5, since from_chars takes a minus itself.
        if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
    }
    double parsed = 0.0;
    const char* const last = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), last, parsed);
    // Parsing must reach the end: "-6.5 dB" stops at the space and gives nothing.
    if (text.empty() || error != std::errc{} || stop != last) {
        return std::nullopt;
    }
    return parsed;
}
