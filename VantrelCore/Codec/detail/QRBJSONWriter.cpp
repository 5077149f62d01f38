#include "VantrelCore/Codec/detail/QRBJSONWriter.h"

#include "VantrelCore/Codec/QRBError.h"
#include "VantrelCore/Codec/QRBJSONPath.h"
#include "VantrelCore/Codec/detail/QRBPlainStringRun.h"
#include "VantrelCore/Platform/PlatformMemory.h"
#include "VantrelCore/Platform/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

namespace QRBSerialization::detail {

using nlohmann::json;

namespace {

// From this capacity on the buffer grows fourfold: pages that are never
// written cost no memory, and each growth copies the whole text.
constexpr std::size_t kLargeText = 4 << 20;

// The eight decimal digits of `value` (below 10^8), leading zeros included,
// as characters in the order of the text, the first in the lowest byte: the
// value split into halves of four digits, each into pairs, each pair into its
// digits, every lane of the word at once (no lane's product reaches the next).
inline std::uint64_t eightDigits(std::uint32_t value) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    // Lanes of 32 bits: the first four digits, then the last four.
    const std::uint64_t halves = (value / 10'000) | (std::uint64_t{value % 10'000} << 32);
    // n / 100 is (n * 5243) >> 19 for n below 10^4; lanes of 16 bits follow.
    const std::uint64_t hundreds = ((halves * 5243) >> 19) & 0x0000'007F'0000'007F;
    const std::uint64_t pairs = hundreds | ((halves - hundreds * 100) << 16);
    // n / 10 is (n * 103) >> 10 for n below 100; lanes of 8 bits follow.
    const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F'000F'000F'000F;
    const std::uint64_t digits = tens | ((pairs - tens * 10) << 8);
    return digits + '0' * kOnes;
}

// The text of each integer below 1000 in four bytes: its one to three
// digits, then blanks, and in the last byte the count of digits.
constexpr std::size_t kSmallDecimals = 1000;
constexpr auto kSmallDecimalTexts = [] {
    std::array<std::array<char, 4>, kSmallDecimals> texts{};
    for (std::size_t value = 0; value < kSmallDecimals; ++value) {
        auto& text = texts[value];
        const std::size_t digits = value >= 100 ? 3 : value >= 10 ? 2 : 1;
        text = {' ', ' ', ' ', static_cast<char>(digits)};
        for (std::size_t left = value, d = digits; d > 0; left /= 10) {
            text[--d] = static_cast<char>('0' + left % 10);
        }
    }
    return texts;
}();

// std::to_chars's text of an integer, written at `at` (room for 20
// characters), returning its end. The integers below 10^8 in magnitude make up
// nearly all of a document's (positions, lengths, notes): their eight digits
// are made at once and stored as one word, less the leading zeros, those
// below 1000 copied from their table as one word of four; larger ones are
// written by std::to_chars. The bytes stored past the text's end lie in the
// room and are overwritten by what follows or never handed on.
char* writeDecimal(char* at, std::int64_t number) {
    auto magnitude = static_cast<std::uint64_t>(number);
    if (number < 0) {
        *at++ = '-';
        magnitude = 0 - magnitude;
    }
    if (magnitude < kSmallDecimals) {
        // Pitches, velocities, channels, controller values and flags: up to
        // three digits, for less than the word of eight costs.
        const auto& text = kSmallDecimalTexts[magnitude];
        std::memcpy(at, text.data(), text.size());
        return at + text[3];
    }
    if (std::endian::native != std::endian::little || magnitude >= 100'000'000) {
        return std::to_chars(at, at + 20, magnitude).ptr;
    }
    const std::uint64_t text = eightDigits(static_cast<std::uint32_t>(magnitude));
    // The leading zeros are the lowest bytes that hold '0'; the last digit
    // stays, even for zero.
    const std::uint64_t zeros = (text ^ (std::uint64_t{'0'} * 0x0101010101010101)) | (std::uint64_t{1} << 56);
    const int leading = std::countr_zero(zeros) / 8;
    const std::uint64_t shown = text >> (8 * leading);
    std::memcpy(at, &shown, sizeof shown);
    return at + (8 - leading);
}

}  // namespace

JSONWriter::JSONWriter(bool prettyPrinted, std::optional<std::string_view> expected)
    : pretty_(prettyPrinted), expected_(expected) {}

JSONWriter::JSONWriter(bool prettyPrinted, Sink sink) : pretty_(prettyPrinted), sink_(std::move(sink)) {}

void JSONWriter::write(const json& value, const QRBJSONPath& path, int depth) {
    switch (value.type()) {
        case json::value_t::object:
            object(value, path, depth);
            break;
        case json::value_t::array: {
            const auto& elements = value.get_ref<const json::array_t&>();
            writeArray(elements.size(), path, depth, [&](std::size_t i, const QRBJSONPath& elementPath, int d) {
                write(elements[i], elementPath, d);
            });
            break;
        }
        case json::value_t::string:
            string(value.get_ref<const std::string&>(), path);
            break;
        case json::value_t::boolean:
            writeBoolean(value.get<bool>());
            break;
        case json::value_t::number_integer:
            writeInteger(value.get<std::int64_t>());
            break;
        case json::value_t::number_unsigned: {
            char buffer[24];
            const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value.get<std::uint64_t>());
            put(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
            break;
        }
        case json::value_t::number_float:
            floating(value.get<double>());
            break;
        case json::value_t::discarded:
        case json::value_t::null:
        case json::value_t::binary:
            put("null");
            break;
    }
}

void JSONWriter::object(const json& value, const QRBJSONPath& path, int depth) {
    const auto& members = value.get_ref<const json::object_t&>();
    if (members.empty()) {
        put("{}");
        return;
    }
    put('{');
    bool first = true;
    for (const auto& [key, member] : members) {
        if (!first) {
            put(',');
        }
        first = false;
        newline(depth + 1);
        const QRBJSONPath memberPath = path / std::string_view(key);
        string(key, memberPath);
        put(pretty_ ? std::string_view(": ") : std::string_view(":"));
        write(member, memberPath, depth + 1);
    }
    newline(depth);
    put('}');
}

void JSONWriter::string(std::string_view text, const QRBJSONPath& path) {
    put('"');
    stringAfterQuote(text, path);
}

void JSONWriter::stringAfterQuote(std::string_view text, const QRBJSONPath& path) {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* p = begin;
    const auto* end = p + text.size();
    const auto* run = p;
    // Runs of plain text are copied at once; only quotes, backslashes and control
    // characters are escaped. Multi-byte sequences are copied as they are once
    // they prove well-formed: JSON text must be Unicode.
    while (p < end) {
        p += plainStringRun(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(end));
        if (p == end) {
            break;
        }
        const unsigned char c = *p;
        if (c >= 0x80) {
            const auto* sequences = p;
            while (p < end && *p >= 0x80) ++p;
            const std::string_view run(reinterpret_cast<const char*>(sequences), static_cast<std::size_t>(p - sequences));
            if (const auto bad = UnicodeText::firstInvalidUTF8(run)) {
                throw JSONError("QRB document cannot be written as JSON: text that is not UTF-8 at " + path.text() +
                                " (byte " + std::to_string(static_cast<std::size_t>(sequences - begin) + *bad) +
                                " of the text)");
            }
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') {
            ++p;
            continue;
        }
        put(std::string_view(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run)));
        switch (c) {
            case '"': put("\\\""); break;
            case '\\': put("\\\\"); break;
            case '\b': put("\\b"); break;
            case '\f': put("\\f"); break;
            case '\n': put("\\n"); break;
            case '\r': put("\\r"); break;
            case '\t': put("\\t"); break;
            default:
                put("\\u00");
                put(kHex[c >> 4]);
                put(kHex[c & 0x0F]);
                break;
        }
        ++p;
        run = p;
    }
    put(std::string_view(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run)));
    put('"');
}

void JSONWriter::writeInteger(std::int64_t number) {
    advance(writeDecimal(room(kDecimalRoom), number));
}

void JSONWriter::writeIntegerRow(const std::int64_t* values, std::size_t count, const QRBJSONPath& path, int depth) {
    assert(count <= kIntegerRowLength);
    if (pretty_ || count == 0) {
        writeArray(count, path, depth, [&](std::size_t i, const QRBJSONPath&, int) { writeInteger(values[i]); });
        return;
    }
    // Each integer takes at most 20 characters and its comma or bracket.
    advance(putIntegerRow(room(kIntegerRowLength * 21 + 1), values, count));
}

char* JSONWriter::putIntegerRow(char* at, const std::int64_t* values, std::size_t count) {
    assert(count <= kIntegerRowLength);
    *at++ = '[';
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) *at++ = ',';
        at = writeDecimal(at, values[i]);
    }
    *at++ = ']';
    return at;
}

void JSONWriter::appendRows(const char* begin, const char* end) {
    beforeElement();
    put(std::string_view(begin, static_cast<std::size_t>(end - begin)));
}

namespace {

// The shortest text of a number that has at most three decimals and lies
// between 0.1 and 10^9 in magnitude (a whole number below 10^4), as to_chars
// writes it, with ".0" after a whole number: such a number is the one double
// nearest to some m / 10^k, k at most 3, and the least such k gives its fewest
// digits, written without an exponent (every form with one is longer). Gains,
// pans and tempos are nearly all such numbers. Writes it at `at` (room for 24
// characters) and returns its end, or nullptr for any other number, which
// to_chars writes.
char* writeShortDecimal(double number, char* at) {
    static constexpr double kScales[] = {1.0, 10.0, 100.0, 1000.0};
    static constexpr std::int64_t kIntegerScales[] = {1, 10, 100, 1000};
    const double magnitude = std::fabs(number);
    if (!(magnitude >= 0.1 && magnitude < 1e9)) return nullptr;
    for (int k = 0; k < 4; ++k) {
        // Below 10^12 the product is within a thousandth of m when it is m /
        // 10^k, so truncating it a half away from zero gives m as llround
        // does, without the library's call; any other product fails the test
        // whatever integer it gives.
        const double product = number * kScales[k];
        const auto scaled = static_cast<std::int64_t>(product + std::copysign(0.5, product));
        if (static_cast<double>(scaled) / kScales[k] != number) continue;
        if (k == 0 && magnitude >= 1e4) return nullptr;  // may be shorter with an exponent
        std::uint64_t digits = static_cast<std::uint64_t>(scaled < 0 ? -scaled : scaled);
        if (scaled < 0) *at++ = '-';
        const auto whole = digits / static_cast<std::uint64_t>(kIntegerScales[k]);
        at = writeDecimal(at, static_cast<std::int64_t>(whole));
        *at++ = '.';
        if (k == 0) {
            // A whole number keeps a fraction so that it reads back as floating point.
            *at++ = '0';
            return at;
        }
        auto fraction = digits % static_cast<std::uint64_t>(kIntegerScales[k]);
        for (int d = k - 1; d >= 0; --d) {
            at[d] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        return at + k;
    }
    return nullptr;
}

}  // namespace

void JSONWriter::floating(double number) {
    if (!std::isfinite(number)) {
        throw QRBError::nonFiniteNumber();
    }
    if (const char* end = writeShortDecimal(number, room(kDecimalRoom))) {
        advance(end);
        return;
    }
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), number);
    put(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
    // A whole number keeps a fraction so that it reads back as floating point.
    if (std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)).find_first_of(".e") ==
        std::string_view::npos) {
        put(".0");
    }
}

void JSONWriter::writeIntegerNumberRow(std::int64_t first, double second, const std::int64_t* third,
                                       const QRBJSONPath& path, int depth) {
    if (pretty_ || !std::isfinite(second)) {
        // Indented, or a number that the writing refuses after the row's start.
        writeRow(third != nullptr ? 3 : 2, path, depth, [&](std::size_t i, const QRBJSONPath&) {
            if (i == 1) {
                floating(second);
            } else {
                writeInteger(i == 0 ? first : *third);
            }
        });
        return;
    }
    char* at = room(kIntegerNumberRowRoom);
    *at++ = '[';
    at = writeDecimal(at, first);
    *at++ = ',';
    if (char* end = writeShortDecimal(second, at)) {
        at = end;
    } else {
        // A number of more digits, written as floating() writes it.
        advance(at);
        floating(second);
        at = room(2 + kDecimalRoom);
    }
    if (third != nullptr) {
        *at++ = ',';
        at = writeDecimal(at, *third);
    }
    *at++ = ']';
    advance(at);
}

void JSONWriter::anticipate(std::size_t startSize, std::size_t done, std::size_t total) {
    // In comparison and sink mode the buffer is emptied piece by piece and stays small.
    if (expected_ || sink_ || done == 0 || done >= total || used_ < startSize) {
        return;
    }
    const std::size_t perPiece = (used_ - startSize) / done + 1;
    if (out_.capacity() - used_ > 2 * perPiece + kElementRoom) {
        return;
    }
    // An estimate a little above the prediction, in steps of at most 64 times
    // the text so far, so that a first piece far larger than the rest cannot
    // ask for an absurd amount.
    const std::size_t predicted = used_ + perPiece * (total - done);
    const std::size_t wanted = std::min(predicted + predicted / 8, used_ * 64 + 4096);
    if (wanted > out_.capacity()) {
        reserve(wanted);
    }
}

void JSONWriter::makeRoom() {
    const std::size_t capacity = out_.capacity();
    reserve(std::max(used_ + 2 * kElementRoom, capacity >= kLargeText ? capacity * 4 : capacity * 2));
}

void JSONWriter::extend(std::size_t n) {
    const std::size_t wanted = used_ + std::max(n, kRoomStep);
    if (wanted > out_.capacity()) {
        // As an appending string grows: to twice its capacity at least. The
        // bytes past the text are room and are not kept.
        out_.resize(used_);
        out_.reserve(std::max(wanted, 2 * out_.capacity()));
    }
    out_.resize(wanted);
}

// Moves the text into a fresh buffer of `capacity` bytes, advised onto large
// pages before the text is copied in: on virtual machines the first touch of
// each small page of a text of tens of megabytes costs more than writing it.
void JSONWriter::reserve(std::size_t capacity) {
    try {
        std::string larger;
        larger.reserve(capacity);
        PlatformMemory::adviseLargePages(larger.data(), larger.capacity());
        larger.append(out_.data(), used_);
        out_.swap(larger);
    } catch (const std::bad_alloc&) {
        // Only a hint: the text grows as it needs to.
    } catch (const std::length_error&) {
    }
}

void JSONWriter::compareBuffered() {
    if (!mismatch_) {
        mismatch_ = expected_->size() - compared_ < used_ || expected_->substr(compared_, used_) != written();
    }
    compared_ += used_;
    used_ = 0;
    if (progress_) {
        progress_(compared_);
    }
}

void JSONWriter::passOn() {
    if (expected_) {
        compareBuffered();
        return;
    }
    sink_(written());
    used_ = 0;
}

void JSONWriter::finish() {
    if (used_ > 0) {
        passOn();
    }
}

std::string JSONWriter::take() {
    out_.resize(used_);
    used_ = 0;
    return std::move(out_);
}

bool JSONWriter::matchesExpected() {
    compareBuffered();
    return !mismatch_ && compared_ == expected_->size();
}

void ObjectText::checkOrder(std::string_view key) const {
    // Keys nearly always differ in their first byte, which settles the order
    // without a full comparison (bytes compare unsigned, as memcmp does).
    const bool firstByteOrders = !last_.empty() && !key.empty() &&
                                 static_cast<unsigned char>(last_[0]) < static_cast<unsigned char>(key[0]);
    if (!firstByteOrders && !(last_ < key)) {
        throw std::logic_error("JSON object members written out of key order: \"" + std::string(key) +
                               "\" after \"" + std::string(last_) + "\"");
    }
}

void ObjectText::writeHead(std::string_view key, char separator) {
    writer_.put(separator);
    writer_.newline(depth_ + 1);
    writer_.put('"');
    writer_.put(key);
    writer_.put(writer_.pretty_ ? std::string_view("\": ") : std::string_view("\":"));
}

// Inlined into each member's writer: the head of a compact member with a
// short key is a few stores into the writer's room.
inline char* ObjectText::openInto(std::string_view key, std::size_t extra) {
    if (checksOrder_) {
        if (any_) checkOrder(key);
        last_ = key;
    }
    const char separator = any_ ? ',' : '{';
    any_ = true;
    // Indented, or a key too long for one piece: written piece by piece.
    if (writer_.pretty_ || key.size() > kShortKey) [[unlikely]] {
        writeHead(key, separator);
        return nullptr;
    }
    char* at = writer_.room(key.size() + 4 + extra);
    at[0] = separator;
    at[1] = '"';
    copyShortBytes(at + 2, key.data(), key.size());
    at += key.size() + 2;
    at[0] = '"';
    at[1] = ':';
    return at + 2;
}

char* ObjectText::openIntoByKey(std::string_view key, std::size_t extra) {
    return openInto(key, extra);
}

void ObjectText::open(std::string_view key) {
    if (const char* end = openInto(key, 0)) {
        writer_.advance(end);
    }
}

// A compact head and a short plain text (names, kinds, paths: most of a
// document's texts) in one piece with their quotes; else the head and the
// opening quote, and the text escaped and checked after them. A short text is
// tested as it is copied after its head (copyPlainString), where the bytes
// after it may be read ahead.
void ObjectText::text(std::string_view key, std::string_view value) {
    writeText(openInto(key, textRoom(value)), key, value);
}

void ObjectText::writeText(char* at, std::string_view key, std::string_view value) {
    const bool isShort = value.size() <= kShortText;
    if (at != nullptr && isShort) {
        at[0] = '"';
        if (copyPlainString(at + 1, value.data(), value.size())) {
            at[value.size() + 1] = '"';
            writer_.advance(at + value.size() + 2);
            return;
        }
    }
    if (at != nullptr) {
        *at = '"';
        writer_.advance(at + 1);
    } else {
        writer_.put('"');
    }
    const QRBJSONPath path = path_ / key;
    writer_.stringAfterQuote(value, path);
}

// The head and the digits in one piece: integers are most of a clip's members.
void ObjectText::integer(std::string_view key, std::int64_t value) {
    writeInteger(openInto(key, JSONWriter::kDecimalRoom), value);
}

void ObjectText::writeInteger(char* at, std::int64_t value) {
    if (at != nullptr) {
        writer_.advance(writeDecimal(at, value));
        return;
    }
    writer_.writeInteger(value);
}

void ObjectText::floating(std::string_view key, double value) {
    open(key);
    writer_.floating(value);
}

void ObjectText::boolean(std::string_view key, bool value) {
    open(key);
    writer_.writeBoolean(value);
}

void ObjectText::tree(std::string_view key, const json& value) {
    open(key);
    const QRBJSONPath path = path_ / key;
    writer_.write(value, path, depth_ + 1);
}

void ObjectText::close() {
    if (!any_) {
        writer_.put("{}");
        return;
    }
    writer_.newline(depth_);
    writer_.put('}');
}

std::string writeJSON(const json& tree, bool prettyPrinted) {
    JSONWriter writer(prettyPrinted);
    writer.write(tree, QRBJSONPath(), 0);
    return writer.take();
}

}  // namespace QRBSerialization::detail
