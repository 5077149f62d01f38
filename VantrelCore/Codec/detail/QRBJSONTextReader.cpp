#include "VantrelCore/Codec/detail/QRBJSONTextReader.h"

#include "VantrelCore/Codec/detail/QRBPlainStringRun.h"
#include "VantrelCore/Platform/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace QRBSerialization::detail {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

void appendUTF8(std::string& out, std::uint32_t codePoint) {
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

// Four hex digits at `p`.
std::uint32_t readCodeUnit(const char*& p, const char* end) {
    if (end - p < 4) {
        JSONTextReader::giveUp();
    }
    std::uint32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexValue(p[i]);
        if (digit < 0) {
            JSONTextReader::giveUp();
        }
        unit = unit * 16 + static_cast<std::uint32_t>(digit);
    }
    p += 4;
    return unit;
}

// The code point of the escape whose hex digits start at `p` (after "\u"): a
// surrogate must come as a high and low pair.
std::uint32_t readUnicodeEscape(const char*& p, const char* end) {
    const std::uint32_t unit = readCodeUnit(p, end);
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        JSONTextReader::giveUp();
    }
    if (unit < 0xD800 || unit > 0xDBFF) {
        return unit;
    }
    if (end - p < 2 || p[0] != '\\' || p[1] != 'u') {
        JSONTextReader::giveUp();
    }
    p += 2;
    const std::uint32_t low = readCodeUnit(p, end);
    if (low < 0xDC00 || low > 0xDFFF) {
        JSONTextReader::giveUp();
    }
    return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
}

// The character a one-letter escape stands for, or 0 for a letter that is not one.
char simpleEscape(char letter) {
    switch (letter) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return 0;
    }
}

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The double nearest to significand * 10^exponent when one multiplication or
// division gives it exactly rounded: both operands are exact doubles, and IEEE
// arithmetic rounds the one operation correctly. Most literals in a document
// are of this kind; the rest go to from_chars.
bool exactDecimal(std::uint64_t significand, std::int64_t exponent, double& out) {
    constexpr std::uint64_t kLargestExactInteger = std::uint64_t{1} << 53;
    constexpr std::int64_t kLargestExactPower = 22;
    if (significand > kLargestExactInteger || exponent < -kLargestExactPower || exponent > kLargestExactPower) {
        return false;
    }
    const auto value = static_cast<double>(significand);
    out = exponent < 0 ? value / kExactPowersOfTen[-exponent] : value * kExactPowersOfTen[exponent];
    return true;
}

// A number literal taken apart: its digits as one integer (while they fit)
// and the power of ten that scales them.
struct DecimalLiteral {
    bool negative = false;
    bool floating = false;  // has a fraction or an exponent
    bool overflow = false;  // the digits did not fit 64 bits
    std::uint64_t significand = 0;
    std::int64_t exponent = 0;
};

void scanDigits(const char*& p, const char* end, DecimalLiteral& literal, bool fraction) {
    if (p == end || !isDigit(*p)) {
        JSONTextReader::giveUp();
    }
    for (; p != end && isDigit(*p); ++p) {
        const auto digit = static_cast<std::uint64_t>(*p - '0');
        if (literal.significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            literal.overflow = true;
        } else {
            literal.significand = literal.significand * 10 + digit;
        }
        literal.exponent -= fraction ? 1 : 0;
    }
}

void scanExponent(const char*& p, const char* end, DecimalLiteral& literal) {
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == end || !isDigit(*p)) {
        JSONTextReader::giveUp();
    }
    std::int64_t written = 0;
    for (; p != end && isDigit(*p); ++p) {
        // Past this the value is zero or infinite anyway; from_chars decides.
        written = std::min<std::int64_t>(written * 10 + (*p - '0'), 100'000);
    }
    literal.exponent += negative ? -written : written;
}

// The literal at `p` in the grammar of JSON; `p` ends after it.
DecimalLiteral scanDecimal(const char*& p, const char* end) {
    DecimalLiteral literal;
    if (p != end && *p == '-') {
        literal.negative = true;
        ++p;
    }
    if (p != end && *p == '0') {
        ++p;
    } else {
        scanDigits(p, end, literal, false);
    }
    if (p != end && *p == '.') {
        literal.floating = true;
        scanDigits(++p, end, literal, true);
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        literal.floating = true;
        scanExponent(++p, end, literal);
    }
    return literal;
}

// A literal beyond the range of doubles, converted as nlohmann's lexer does it:
// strtod with the locale's decimal point, which gives zero of the literal's sign
// for a value below the smallest double and infinity above the largest.
double parsedAsTheFullParserDoes(const char* start, const char* end) {
    std::string literal(start, end);
    const char point = *std::localeconv()->decimal_point;
    std::replace(literal.begin(), literal.end(), '.', point);
    return std::strtod(literal.c_str(), nullptr);
}

}  // namespace

char JSONTextReader::peekPastWhitespace() {
    while (next_ != end_ && isWhitespace(*next_)) {
        ++next_;
    }
    return next_ == end_ ? '\0' : *next_;
}

std::string_view JSONTextReader::readStringMeasuredFrom(const char* start, const char* from) {
    // The plain run on from `from`, then the byte that ends it: the closing
    // quote of nearly every string of a document (paths, names, identities, keys).
    const char* stop = from + plainStringRun(from, end_);
    if (stop != end_) {
        if (*stop == '"') {
            next_ = stop + 1;
            return {start, static_cast<std::size_t>(stop - start)};
        }
        return readEscapedString(start);
    }
    giveUp();
}

std::string_view JSONTextReader::readStringByRuns() {
    if (peek() != '"') {
        giveUp();
    }
    const char* start = ++next_;
    return readStringMeasuredFrom(start, start);
}

std::string_view JSONTextReader::readStringPastPlainBlock(const char* start) {
    return readStringMeasuredFrom(start, start + kShortStringBlock);
}

std::string_view JSONTextReader::readEscapedString(const char* start) {
    buffer_.clear();
    const char* p = start;
    while (p != end_) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"') {
            next_ = p + 1;
            return buffer_;
        }
        if (c < 0x20) {
            giveUp();
        }
        if (c >= 0x80) {
            // A run of multi-byte sequences, taken whole when it is well-formed.
            const char* run = p;
            while (p != end_ && static_cast<unsigned char>(*p) >= 0x80) {
                ++p;
            }
            const std::string_view sequences(run, static_cast<std::size_t>(p - run));
            if (!UnicodeText::isValidUTF8(sequences)) {
                giveUp();
            }
            buffer_.append(sequences);
        } else if (c != '\\') {
            buffer_.push_back(static_cast<char>(c));
            ++p;
        } else if (end_ - p >= 2 && p[1] == 'u') {
            p += 2;
            appendUTF8(buffer_, readUnicodeEscape(p, end_));
        } else if (const char escaped = end_ - p >= 2 ? simpleEscape(p[1]) : 0; escaped != 0) {
            buffer_.push_back(escaped);
            p += 2;
        } else {
            giveUp();
        }
    }
    giveUp();
}

bool JSONTextReader::readLongerShortInteger(const char* digits, bool negative, std::int64_t& out) {
    constexpr std::ptrdiff_t kMaxDigits = 18;  // below 10^18: no sum overflows
    std::int64_t value = 0;
    const char* p = digits;
    if (*p == '0') {
        ++p;  // a leading zero is a literal of its own
    } else {
        // Up to eight digits at a time where eight bytes are left; the
        // digits that end the literal, or pass the limit, one by one.
        if constexpr (std::endian::native == std::endian::little) {
            while (end_ - p >= 8) {
                std::uint64_t word = 0;
                std::memcpy(&word, p, sizeof word);
                const int count = leadingDigits(word);
                if (count == 0 || (p - digits) + count > kMaxDigits) {
                    break;
                }
                value = value * kPowersOfTen[count] + digitsValue(word, count);
                p += count;
                if (count < 8) {
                    break;
                }
            }
        }
        while (p != end_ && isDigit(*p) && p - digits < kMaxDigits) {
            value = value * 10 + (*p - '0');
            ++p;
        }
    }
    if (p != end_ && (isDigit(*p) || *p == '.' || *p == 'e' || *p == 'E')) {
        return false;
    }
    next_ = p;
    out = negative ? -value : value;
    return true;
}

bool JSONTextReader::readShortDecimal(JSONNumber& number) {
    // Fifteen digits make an integer below 2^53, which a double holds, and a
    // fraction of at most as many digits is one exact division away.
    constexpr std::ptrdiff_t kMostDigits = 15;
    const char* p = next_;
    const bool negative = p != end_ && *p == '-';
    p += negative ? 1 : 0;
    const char* const digits = p;
    if (p == end_ || !isDigit(*p)) {
        return false;
    }
    std::uint64_t significand = 0;
    if (*p == '0') {
        ++p;  // a leading zero is the whole integer part
    } else {
        for (; p != end_ && isDigit(*p); ++p) {
            significand = significand * 10 + static_cast<std::uint64_t>(*p - '0');
            if (p - digits >= kMostDigits) {
                return false;
            }
        }
    }
    std::ptrdiff_t fraction = 0;
    if (p != end_ && *p == '.') {
        const char* const first = ++p;
        for (; p != end_ && isDigit(*p); ++p) {
            significand = significand * 10 + static_cast<std::uint64_t>(*p - '0');
            if (p - digits >= kMostDigits) {
                return false;
            }
        }
        fraction = p - first;
        if (fraction == 0) {
            return false;
        }
    }
    if (p != end_ && (*p == 'e' || *p == 'E')) {
        return false;
    }
    next_ = p;
    if (fraction == 0) {
        if (negative) {
            number.kind = JSONNumber::Kind::integer;
            number.integer = -static_cast<std::int64_t>(significand);
        } else {
            number.kind = JSONNumber::Kind::unsignedInteger;
            number.unsignedInteger = significand;
        }
        return true;
    }
    const double value = static_cast<double>(significand) / kExactPowersOfTen[fraction];
    number.kind = JSONNumber::Kind::floating;
    number.floating = negative ? -value : value;
    return true;
}

JSONNumber JSONTextReader::readNumber() {
    peek();
    if (JSONNumber number; readShortDecimal(number)) {
        return number;
    }
    const char* start = next_;
    const DecimalLiteral literal = scanDecimal(next_, end_);
    JSONNumber number;
    constexpr std::uint64_t kMagnitudeOfMinimum = std::uint64_t{1} << 63;
    if (!literal.floating && !literal.overflow) {
        if (!literal.negative) {
            number.kind = JSONNumber::Kind::unsignedInteger;
            number.unsignedInteger = literal.significand;
            return number;
        }
        if (literal.significand <= kMagnitudeOfMinimum) {
            number.kind = JSONNumber::Kind::integer;
            number.integer = literal.significand == kMagnitudeOfMinimum ? std::numeric_limits<std::int64_t>::min()
                                                                        : -static_cast<std::int64_t>(literal.significand);
            return number;
        }
    }
    // Integers out of 64-bit range become doubles, as in the full parser.
    double value = 0.0;
    if (!literal.overflow && exactDecimal(literal.significand, literal.exponent, value)) {
        value = literal.negative ? -value : value;
    } else {
        const auto [end, error] = std::from_chars(start, next_, value);
        if (error == std::errc::result_out_of_range) {
            value = parsedAsTheFullParserDoes(start, next_);
            // The full parser refuses a literal too large for a double.
            if (!std::isfinite(value)) {
                giveUp();
            }
        } else if (error != std::errc() || end != next_) {
            giveUp();
        }
    }
    number.kind = JSONNumber::Kind::floating;
    number.floating = value;
    return number;
}

void JSONTextReader::readLiteral(std::string_view literal) {
    if (static_cast<std::size_t>(end_ - next_) < literal.size() ||
        std::memcmp(next_, literal.data(), literal.size()) != 0) {
        giveUp();
    }
    next_ += literal.size();
}

bool JSONTextReader::readBoolean() {
    const char c = peek();
    if (c == 't') {
        readLiteral("true");
        return true;
    }
    if (c == 'f') {
        readLiteral("false");
        return false;
    }
    giveUp();
}

// Inlined: it is the step of readValue for most values.
[[gnu::always_inline]] inline void JSONTextReader::readScalar(nlohmann::json& out) {
    switch (peek()) {
    case '"':
        out = std::string(readString());
        return;
    case 't':
    case 'f':
        out = readBoolean();
        return;
    case 'n':
        readLiteral("null");
        out = nullptr;
        return;
    default: {
        const JSONNumber number = readNumber();
        switch (number.kind) {
        case JSONNumber::Kind::integer:
            out = number.integer;
            return;
        case JSONNumber::Kind::unsignedInteger:
            out = number.unsignedInteger;
            return;
        case JSONNumber::Kind::floating:
            out = number.floating;
            return;
        }
    }
    }
}

void JSONTextReader::readValue(nlohmann::json& out) {
    using Json = nlohmann::json;
    open_.clear();
    Json* target = &out;
    for (;;) {
        // A value into `target`: a container that is not empty opens, and its
        // first element becomes the target.
        const char c = peek();
        if (c == '{' || c == '[') {
            ++next_;
            const bool object = c == '{';
            *target = object ? Json(Json::value_t::object) : Json(Json::value_t::array);
            if (!consume(object ? '}' : ']')) {
                open_.push_back(target);
                if (object) {
                    // The last of repeated keys wins, as in the full parser.
                    target = &target->get_ref<Json::object_t&>()[std::string(readString())];
                    expect(':');
                } else {
                    target = &target->get_ref<Json::array_t&>().emplace_back();
                }
                continue;
            }
        } else {
            readScalar(*target);
        }
        // The value is complete: the next element of the innermost open
        // container, or the end of containers up to one that goes on.
        for (;;) {
            if (open_.empty()) {
                return;
            }
            Json& container = *open_.back();
            if (consume(',')) {
                if (container.is_object()) {
                    target = &container.get_ref<Json::object_t&>()[std::string(readString())];
                    expect(':');
                } else {
                    target = &container.get_ref<Json::array_t&>().emplace_back();
                }
                break;
            }
            expect(container.is_object() ? '}' : ']');
            open_.pop_back();
        }
    }
}

void JSONTextReader::skipValue() {
    openObjects_.clear();
    for (;;) {
        const char c = peek();
        if (c == '{' || c == '[') {
            ++next_;
            const bool object = c == '{';
            if (!consume(object ? '}' : ']')) {
                openObjects_.push_back(object);
                if (object) {
                    readString();
                    expect(':');
                }
                continue;
            }
        } else if (c == '"') {
            readString();
        } else if (c == 't' || c == 'f') {
            readBoolean();
        } else if (c == 'n') {
            readLiteral("null");
        } else {
            readNumber();
        }
        for (;;) {
            if (openObjects_.empty()) {
                return;
            }
            const bool object = openObjects_.back();
            if (consume(',')) {
                if (object) {
                    readString();
                    expect(':');
                }
                break;
            }
            expect(object ? '}' : ']');
            openObjects_.pop_back();
        }
    }
}

}  // namespace QRBSerialization::detail
