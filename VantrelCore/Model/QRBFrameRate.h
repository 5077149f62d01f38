#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// A timecode frame rate: num/den frames per second and a drop-frame flag.
// 30000/1001 and 60000/2002 are different rates. Texts: the number text
// ("29.97"), the compact label ("29.97drop") and the display label
// ("29.97 fps drop"). Documents keep num and den at 1 or more; for other values the
// texts still never fail.
struct QRBFrameRate {
    std::int64_t num = 30;
    std::int64_t den = 1;
    bool drop = false;

    struct TableEntry {
        std::int64_t num = 0;
        std::int64_t den = 1;
    };
    // The 14 named rates by number text ("23.976" ... "120"); built once, shared read-only.
    static const std::map<std::string, TableEntry, std::less<>>& rateTable();

    // "29.97" for 30000/1001 and the other named 1001 rates, num/1001 with three
    // decimals for other 1001 rates ("24.975"), else the truncated quotient ("24").
    static std::string rateText(std::int64_t num, std::int64_t den);
    // The rate of a named number text, "drop" appended directly for drop frame; else nothing.
    static std::optional<QRBFrameRate> parseCompactLabel(std::string_view text);
    // The rate of "<number text> fps" or "<number text> fps drop"; else nothing.
    static std::optional<QRBFrameRate> parseDisplayLabel(std::string_view text);
    // num/den rounded half away from zero, at least 1.0; 1.0 when that is not finite.
    static double nominalFPS(std::int64_t num, std::int64_t den);

    std::string compactLabel() const;  // "29.97drop", "25"
    std::string displayLabel() const;  // "29.97 fps drop", "25 fps"
    double fps() const { return static_cast<double>(num) / static_cast<double>(den); }

    friend bool operator==(const QRBFrameRate&, const QRBFrameRate&) = default;
};
