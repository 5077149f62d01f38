#include "VantrelRPPRead/RPPTextSyntax.h"

#include "VantrelCore/Platform/UnicodeText.h"
#include "VantrelRPPRead/detail/RPPLineCursor.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include <locale.h>

namespace RPPReader {
namespace {

bool isTrimmable(char32_t scalar) {
    return scalar == U'\t' || (scalar == U' ') || (scalar >= 0x80 && UnicodeText::isSpaceSeparator(scalar));
}

bool isQuote(std::string_view character) {
    return character.size() == 1 && (character[0] == '"' || character[0] == '\'' || character[0] == '`');
}

bool isBlank(std::string_view character) {
    return character.size() == 1 && (character[0] == ' ' || character[0] == '\t');
}

// The tokenising state machine over user-perceived characters. `Characters`
// yields the characters of the line in order as views into it.
template <typename EachCharacter>
void tokenize(std::string_view line, std::vector<std::string_view>& tokens, EachCharacter eachCharacter) {
    tokens.clear();
    std::size_t tokenStart = 0;
    std::size_t tokenEnd = 0;  // tokenStart == tokenEnd: no current token
    char openQuote = 0;
    eachCharacter([&](std::string_view character) {
        const std::size_t at = static_cast<std::size_t>(character.data() - line.data());
        if (openQuote == 0 && isBlank(character)) {
            if (tokenEnd > tokenStart) tokens.push_back(line.substr(tokenStart, tokenEnd - tokenStart));
            tokenStart = tokenEnd = at + character.size();
            return;
        }
        if (openQuote != 0) {
            if (character.size() == 1 && character[0] == openQuote) openQuote = 0;
        } else if (isQuote(character)) {
            openQuote = character[0];
        }
        if (tokenEnd == tokenStart) tokenStart = at;
        tokenEnd = at + character.size();
    });
    if (tokenEnd > tokenStart) tokens.push_back(line.substr(tokenStart, tokenEnd - tokenStart));
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// strtod in the "C" locale, for magnitudes that from_chars reports as out of
// range: the C form overflows to an infinity and underflows towards zero.
double cLocaleStrtod(const std::string& text) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return strtod_l(text.c_str(), nullptr, cLocale);
}

// The digits as a number when there are few enough that no sum can overflow
// (most tokens of a project); nothing otherwise, and for any byte that is no digit.
std::optional<std::uint64_t> shortMagnitude(std::string_view digits, int base) {
    const std::size_t maxDigits = base == 16 ? 15 : 18;
    if (digits.empty() || digits.size() > maxDigits) return std::nullopt;
    std::uint64_t magnitude = 0;
    for (const char c : digits) {
        const unsigned value = kRPPDigitValues[static_cast<unsigned char>(c)];
        if (value >= static_cast<unsigned>(base)) return std::nullopt;
        magnitude = magnitude * static_cast<std::uint64_t>(base) + value;
    }
    return magnitude;
}

// An optional sign, then one or more digits of the base only, within the signed 64-bit range.
std::optional<std::int64_t> signedInteger(std::string_view token, int base) {
    std::string_view digits = token;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (const auto shortValue = shortMagnitude(digits, base)) {
        const auto value = static_cast<std::int64_t>(*shortValue);
        return negative ? -value : value;
    }
    // from_chars of an unsigned type takes no sign, so a second sign fails below.
    std::uint64_t magnitude = 0;
    const auto* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, magnitude, base);
    if (digits.empty() || ec != std::errc{} || ptr != end) return std::nullopt;
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!negative) {
        if (magnitude > kMax) return std::nullopt;
        return static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > kMax + 1) return std::nullopt;
    if (magnitude == kMax + 1) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(magnitude);
}

// A decimal of digits with at most one point ("4.02", "120", ".5", "2.") and at
// most 15 digits, as nearly every number of a project is written. Its digits
// make an integer below 2^53 and its point a power of ten up to 10^15: both are
// exact doubles, and their quotient is the correctly rounded value, the one
// from_chars gives. Nothing for any other form.
std::optional<double> plainDecimal(std::string_view body) {
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    constexpr std::size_t kMaxDigits = 15;
    const char* at = body.data();
    const char* const end = at + body.size();
    // One walk over digits and the point; more digits than fit wrap the
    // unsigned sum harmlessly, as the count refuses them below.
    const char* point = nullptr;
    std::uint64_t mantissa = 0;
    for (; at < end; ++at) {
        if (const unsigned digit = static_cast<unsigned char>(*at - '0'); digit < 10) {
            mantissa = mantissa * 10 + digit;
        } else if (*at == '.' && point == nullptr) {
            point = at;
        } else {
            return std::nullopt;
        }
    }
    const std::size_t digits = body.size() - (point != nullptr ? 1 : 0);
    if (digits == 0 || digits > kMaxDigits) return std::nullopt;
    const std::size_t fractionDigits = point != nullptr ? static_cast<std::size_t>(end - point - 1) : 0;
    return static_cast<double>(mantissa) / kPowersOfTen[fractionDigits];
}

bool isHexDigitOrPoint(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '.';
}

}  // namespace

std::vector<std::string_view> splitRPPLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t offset = 0;
    while (true) {
        const auto extent = detail::lineExtentAt(text, offset);
        lines.push_back(text.substr(offset, extent.length));
        if (extent.separatorLength == 0) return lines;
        offset += extent.length + extent.separatorLength;
    }
}

std::string_view trimRPPLineByScalars(std::string_view line) {
    std::size_t begin = 0;
    while (begin < line.size()) {
        const unsigned char c = static_cast<unsigned char>(line[begin]);
        if (c == ' ' || c == '\t') {
            ++begin;
            continue;
        }
        if (c < 0x80) break;
        auto decoded = UnicodeText::decodeScalarAt(line, begin);
        if (!decoded || !isTrimmable(decoded->scalar)) break;
        begin += decoded->length;
    }
    std::size_t end = line.size();
    while (end > begin) {
        const unsigned char c = static_cast<unsigned char>(line[end - 1]);
        if (c == ' ' || c == '\t') {
            --end;
            continue;
        }
        if (c < 0x80) break;
        auto decoded = UnicodeText::decodeScalarBefore(line.substr(0, end), end);
        if (!decoded || !isTrimmable(decoded->scalar)) break;
        end -= decoded->length;
    }
    return line.substr(begin, end - begin);
}

void tokenizeRPPLineByCharacters(std::string_view line, std::vector<std::string_view>& tokens) {
    const auto characters = UnicodeText::graphemeClusters(line);
    tokenize(line, tokens, [&](auto&& visit) {
        for (const auto character : characters) visit(character);
    });
}

std::vector<std::string_view> tokenizeRPPLine(std::string_view line) {
    std::vector<std::string_view> tokens;
    tokenizeRPPLine(line, tokens);
    return tokens;
}

std::string_view unquoteRPPToken(std::string_view token) {
    if (token.size() < 2) return token;
    const char first = token.front();
    if ((first == '"' || first == '\'' || first == '`') && token.back() == first) {
        return token.substr(1, token.size() - 2);
    }
    return token;
}

std::string_view rppChunkName(std::string_view line) {
    std::string_view rest = line.empty() ? line : line.substr(1);
    if (const auto space = rest.find(' '); space != std::string_view::npos) return rest.substr(0, space);
    if (!rest.empty() && rest.back() == '>') return rest.substr(0, rest.size() - 1);
    return rest;
}

std::optional<std::int64_t> rppIntegerByRule(std::string_view token) {
    return signedInteger(token, 10);
}

std::optional<std::uint32_t> rppUnsigned(std::string_view token) {
    std::string_view digits = token;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    if (negative && value != 0) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

namespace {

// rppNumberByRule for a body (the token after its sign) that is no plain
// decimal: hexadecimal, exponents, inf and nan, the rare forms. Kept out of the
// plain path, whose every call would otherwise save and restore the registers
// this one takes.
[[gnu::noinline]] std::optional<double> numberInAnyForm(std::string_view body, bool negative) {
    if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
    std::chars_format format = std::chars_format::general;
    if (startsWithNoCase(body, "0x")) {
        body.remove_prefix(2);
        format = std::chars_format::hex;
        // The C form needs at least one hexadecimal digit after the prefix.
        if (body.empty() || !isHexDigitOrPoint(body.front())) return std::nullopt;
    }
    double value = 0.0;
    const auto* end = body.data() + body.size();
    const auto [ptr, ec] = std::from_chars(body.data(), end, value, format);
    if (ptr != end) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        value = cLocaleStrtod(std::string(format == std::chars_format::hex ? "0x" : "") + std::string(body));
    } else if (ec != std::errc{}) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

}  // namespace

std::optional<double> rppNumberByRule(std::string_view token) {
    std::string_view body = token;
    bool negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (const auto plain = plainDecimal(body)) return negative ? -*plain : *plain;
    return numberInAnyForm(body, negative);
}

std::optional<std::int64_t> rppHexInteger(std::string_view token) {
    return signedInteger(token, 16);
}

}  // namespace RPPReader
