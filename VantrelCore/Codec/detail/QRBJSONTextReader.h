#pragma once

// A small reader of JSON text for the document's reading path. It reads a value
// exactly where nlohmann's parser would read the same value, to the same kinds
// and bits, and gives up (throws JSONTextReader::GaveUp) where that parser
// refuses the text. It does not word the fault: nlohmann's message (line,
// column, the token) is the document's, so the caller asks the parser for it.

#include "VantrelCore/Codec/detail/QRBPlainStringRun.h"

#include <nlohmann/json_fwd.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace QRBSerialization::detail {

// A number as nlohmann's parser keeps it: a literal without fraction or exponent
// is a signed integer when negative, else unsigned, unless it does not fit 64
// bits; everything else is a double.
struct JSONNumber {
    enum class Kind { integer, unsignedInteger, floating };
    Kind kind = Kind::integer;
    std::int64_t integer = 0;
    std::uint64_t unsignedInteger = 0;
    double floating = 0.0;

    // The value as the parsed tree gives it as a double.
    double asDouble() const {
        switch (kind) {
        case Kind::integer:
            return static_cast<double>(integer);
        case Kind::unsignedInteger:
            return static_cast<double>(unsignedInteger);
        case Kind::floating:
            break;
        }
        return floating;
    }

    // True, with the value in `out`, for an integer literal that fits a signed
    // 64-bit integer: what the document's integer fields accept.
    bool asInt64(std::int64_t& out) const {
        if (kind == Kind::integer) {
            out = integer;
            return true;
        }
        if (kind == Kind::unsignedInteger && unsignedInteger <= static_cast<std::uint64_t>(INT64_MAX)) {
            out = static_cast<std::int64_t>(unsignedInteger);
            return true;
        }
        return false;
    }
};

class JSONTextReader {
public:
    struct GaveUp {};

    explicit JSONTextReader(std::string_view text)
        : start_(text.data()), next_(text.data()), end_(text.data() + text.size()), mark_(end_) {}

    // Calls `progress` each time the reading has moved on by about four
    // megabytes (checked where it takes a structural character), with the
    // number of bytes before the position last given to keepFrom (bytes the
    // caller will not read again, nor rewind to, nor keep views into; nothing
    // before keepFrom is called) and the number of bytes read so far. Between
    // two calls the reading moves on by at most a step and one token.
    void onProgress(std::function<void(std::size_t doneWith, std::size_t reached)> progress) {
        progress_ = std::move(progress);
        nextMark();
    }
    // For a text still being written: calls `written` where onProgress's
    // calls come (about every four megabytes), with the number of bytes read
    // so far; it returns how many bytes of the text are there now, at least
    // those. The reading never looks past the bytes there, as past a text's
    // end: one that reaches them before the next call fails, and one at its
    // end asks again (atEnd).
    void onWritten(std::function<std::size_t(std::size_t reached)> written) {
        written_ = std::move(written);
        nextMark();
    }
    // The caller is done with every byte before `position` (a position read).
    void keepFrom(const char* position) { kept_ = std::max(kept_, position); }

    [[noreturn]] static void giveUp() { throw GaveUp{}; }

    const char* position() const { return next_; }
    // The bytes the reading may look at: the whole text, or those written so far.
    std::string_view textThere() const { return {start_, static_cast<std::size_t>(end_ - start_)}; }
    void rewind(const char* position) { next_ = position; }

    // The next character after whitespace, without taking it; '\0' at the end.
    // A byte past the blank is no whitespace: in a compact document, which
    // has none, that one test settles nearly every call.
    // Inlined for that test; whitespace is passed over out of line.
    [[gnu::always_inline]] char peek() {
        if (next_ != end_ && static_cast<unsigned char>(*next_) > ' ') [[likely]] {
            return *next_;
        }
        return peekPastWhitespace();
    }
    // Takes the next character after whitespace when it is `c`.
    [[gnu::always_inline]] bool consume(char c) {
        if (peek() != c) {
            return false;
        }
        ++next_;
        if (next_ >= mark_) [[unlikely]] {
            reachedMark();
        }
        return true;
    }
    void expect(char c) {
        if (!consume(c)) {
            giveUp();
        }
    }
    // True when only whitespace is left. For a text still being written, the
    // end of the bytes there is its end only when they are all of it.
    bool atEnd() {
        if (written_ && peek() == '\0' && next_ == end_) {
            end_ = start_ + written_(static_cast<std::size_t>(next_ - start_));
        }
        return peek() == '\0' && next_ == end_;
    }
    // Takes a UTF-8 byte order mark at the reader's position, as the parser
    // does at the start of a text.
    void skipByteOrderMark() {
        if (end_ - next_ >= 3 && std::string_view(next_, 3) == "\xEF\xBB\xBF") {
            next_ += 3;
        }
    }

    // Takes the bytes of `quoted` (a string's text, quotes included, of at
    // least three bytes) when the text at the reader's position goes on with
    // them, as readString takes that string; a caller has passed the
    // whitespace (peek). Inlined with its length: the second byte, which tells
    // most keys apart, is compared first, then the rest eight bytes at a time.
    template <std::size_t N>
    [[gnu::always_inline]] bool consumeQuoted(const std::array<char, N>& quoted) {
        static_assert(N >= 3);
        if (static_cast<std::size_t>(end_ - next_) < N || next_[1] != quoted[1] || !sameBytes(next_, quoted)) {
            return false;
        }
        next_ += N;
        return true;
    }
    // Takes the bytes of `head` (a key's string, quotes included, and the
    // colon right after it) when the text at the reader's position goes on
    // with them, as readString and expect(':') take them, the progress
    // checked at the colon as expect checks it; a caller has passed the
    // whitespace (peek).
    template <std::size_t N>
    [[gnu::always_inline]] bool consumeKeyHead(const std::array<char, N>& head) {
        static_assert(N >= 4);
        if (!consumeQuoted(head)) {
            return false;
        }
        if (next_ >= mark_) [[unlikely]] {
            reachedMark();
        }
        return true;
    }
    // The string starting at the next character, which must be '"'. The view
    // refers into the text, or, when the string has escapes or non-ASCII
    // characters, into a buffer that the next call overwrites. Inlined for
    // the string that ends within the sixteen bytes after its quote, the
    // reader right at the quote (a compact document's keys, names, kinds and
    // directions): one look at those bytes finds its closing quote, where a
    // plain run ends. A longer string, whose first sixteen bytes that look
    // finds plain (paths, identities), is read on from the byte after them
    // (readStringPastPlainBlock); any other string is read by readStringByRuns.
    [[gnu::always_inline]] std::string_view readString() {
#if defined(__SSE2__)
        if (end_ - next_ > static_cast<std::ptrdiff_t>(kShortStringBlock) && *next_ == '"') {
            const char* const start = next_ + 1;
            const unsigned ends = plainStringEndsInBlock(start);
            if (ends == 0) {
                return readStringPastPlainBlock(start);
            }
            const auto length = static_cast<std::size_t>(std::countr_zero(ends));
            if (start[length] == '"') {
                next_ = start + length + 1;
                return {start, length};
            }
        }
#endif
        return readStringByRuns();
    }
    // readString without its look at the sixteen bytes after the quote: the
    // string's plain run is measured to its end, then the escapes are read.
    std::string_view readStringByRuns();
    // The number starting at the next character.
    JSONNumber readNumber();
    // An integer literal of at most 18 digits (no fraction, no exponent) at the
    // next character, read as readNumber reads it, without taking it apart as a
    // decimal: most numbers of a document. False, the reader only past the
    // whitespace, for anything else, which readNumber then reads.
    [[gnu::always_inline]] bool readShortInteger(std::int64_t& out) {
        peek();
        const char* p = next_;
        const bool negative = p != end_ && *p == '-';
        if (negative) {
            ++p;
        }
        if (p == end_ || !isDigit(*p)) {
            return false;
        }
        // Most integers of a document: up to eight digits, a leading zero
        // aside, ended by a byte within the word of eight that starts with
        // them (a byte that is not a digit, by leadingDigits) or by the byte
        // right after that word.
        if constexpr (std::endian::native == std::endian::little) {
            if (*p != '0' && end_ - p >= 8) {
                std::uint64_t word = 0;
                std::memcpy(&word, p, sizeof word);
                const int count = leadingDigits(word);
                if (count < 8 || (end_ - p > 8 && !isDigit(p[8]))) {
                    const char after = p[count];
                    if (after == '.' || after == 'e' || after == 'E') {
                        return false;
                    }
                    next_ = p + count;
                    const std::int64_t value = digitsValue(word, count);
                    out = negative ? -value : value;
                    return true;
                }
            }
        }
        return readLongerShortInteger(p, negative, out);
    }
    // A row of integers in the compact form a written document has, "[" and
    // one to `most` integers of up to eight digits each (no blank, each ended
    // within the eight bytes that start with it or right after them) and "]", read as
    // readShortInteger reads each: true with the values and their count, the
    // reader after the row. False, the reader not moved past the whitespace,
    // for any other text, which the caller reads token by token; also for a
    // row that reaches the place of the next progress call, so that the call
    // comes as the token-by-token reading makes it.
    bool readCompactIntegerRow(std::int64_t* values, std::size_t most, std::size_t& count) {
        if constexpr (std::endian::native != std::endian::little) {
            return false;
        }
        peek();
        const char* p = next_;
        if (p == end_ || *p != '[') {
            return false;
        }
        ++p;
        // A value takes at most ten bytes (a sign, eight digits and the byte
        // after them): where the text holds `most` of those past the '[',
        // no value of the row can reach its end, and none is asked whether
        // it does (most rows of a document, all but the last few).
        const bool roomForAll = static_cast<std::size_t>(end_ - p) >= kCompactValueBytes * most;
        std::size_t read = 0;
        const bool whole = roomForAll ? readCompactValues<false>(p, values, most, read)
                                      : readCompactValues<true>(p, values, most, read);
        if (!whole || p >= mark_) {
            return false;
        }
        next_ = p;
        count = read;
        return true;
    }
    // A true or false literal.
    bool readBoolean();
    // Any value, as nlohmann's parser builds it. Nesting of any depth is read
    // without recursion: the schema, not the reader, refuses hostile nesting.
    void readValue(nlohmann::json& out);
    // Reads past any value, with the same checks, building nothing.
    void skipValue();

private:
    static constexpr std::size_t kProgressStep = std::size_t{4} << 20;
    // The bytes readString looks at after a string's opening quote.
    static constexpr std::size_t kShortStringBlock = 16;
    static bool isWhitespace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    // peek past whitespace, or at a byte below the blank or the end.
    char peekPastWhitespace();
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static constexpr std::int64_t kPowersOfTen[] = {1, 10, 100, 1'000, 10'000, 100'000, 1'000'000, 10'000'000,
                                                    100'000'000};
    // The number of digits that eight bytes of text (the first in the lowest
    // byte) start with: 0 to 8.
    static int leadingDigits(std::uint64_t word) {
        constexpr std::uint64_t kOnes = 0x0101010101010101;
        constexpr std::uint64_t kHigh = 0x80 * kOnes;
        // Each byte's low seven bits plus a constant stays within its byte:
        // its high bit then says whether the byte is at least '0', or past '9'.
        const std::uint64_t low = word & ~kHigh;
        const std::uint64_t atLeastZero = low + (0x80 - '0') * kOnes;
        const std::uint64_t pastNine = low + (0x80 - '9' - 1) * kOnes;
        const std::uint64_t notDigit = (~atLeastZero | pastNine | word) & kHigh;
        return notDigit == 0 ? 8 : std::countr_zero(notDigit) / 8;
    }
    // The value of the first `count` (1 to 8) bytes of `word`, all digits.
    static std::int64_t digitsValue(std::uint64_t word, int count) {
        constexpr std::uint64_t kOnes = 0x0101010101010101;
        // The digits' values moved to the top bytes, behind zeros: the eight
        // digits of the same number.
        std::uint64_t v = (word - '0' * kOnes) << (8 * (8 - count));
        v = v * 10 + (v >> 8);  // pairs of digits
        v = (((v & 0x000000FF000000FF) * (100 + (std::uint64_t{1'000'000} << 32))) +
             (((v >> 16) & 0x000000FF000000FF) * (1 + (std::uint64_t{10'000} << 32)))) >>
            32;
        return static_cast<std::int64_t>(static_cast<std::uint32_t>(v));
    }
    // True when the N bytes at `at` are those of `bytes`: words of eight
    // (the last one overlapping the one before), or byte by byte below eight.
    template <std::size_t N>
    [[gnu::always_inline]] static bool sameBytes(const char* at, const std::array<char, N>& bytes) {
        if constexpr (N < 8) {
            bool same = true;
            for (std::size_t i = 0; i < N; ++i) same = same && at[i] == bytes[i];
            return same;
        } else {
            const auto word = [](const char* p) {
                std::uint64_t value = 0;
                std::memcpy(&value, p, sizeof value);
                return value;
            };
            std::uint64_t differs = 0;
            for (std::size_t i = 0; i + 8 <= N; i += 8) differs |= word(at + i) ^ word(bytes.data() + i);
            if constexpr (N % 8 != 0) differs |= word(at + N - 8) ^ word(bytes.data() + N - 8);
            return differs == 0;
        }
    }
    void nextMark() { mark_ = next_ + std::min(kProgressStep, static_cast<std::size_t>(end_ - next_)); }
    [[gnu::noinline]] void reachedMark() {
        if (written_) {
            end_ = start_ + written_(static_cast<std::size_t>(next_ - start_));
        }
        if (progress_) {
            progress_(static_cast<std::size_t>(kept_ - start_), static_cast<std::size_t>(next_ - start_));
        }
        if (progress_ || written_) {
            nextMark();
        }
    }
    // readShortInteger for the literal whose digits start at `digits`, past
    // its sign: any length, and where fewer than eight bytes are left.
    bool readLongerShortInteger(const char* digits, bool negative, std::int64_t& out);
    // The most bytes a value of a compact row takes: its sign, eight digits
    // and the byte after its word.
    static constexpr std::size_t kCompactValueBytes = 10;
    // The values of a compact row from `p` (past its '['), as
    // readCompactIntegerRow describes them: true with `p` past the ']'. With
    // `CheckEnd`, each value first asks whether the text holds its word and
    // the byte after; without, the caller knows it holds `most` values' room.
    template <bool CheckEnd>
    [[gnu::always_inline]] bool readCompactValues(const char*& p, std::int64_t* values, std::size_t most,
                                                  std::size_t& read) const {
        for (;;) {
            if (read == most || (CheckEnd && end_ - p < 9)) {
                return false;
            }
            const bool negative = *p == '-';
            p += negative ? 1 : 0;
            std::uint64_t word = 0;
            std::memcpy(&word, p, sizeof word);
            const int digits = leadingDigits(word);
            // A leading zero stands alone; no digit is left to readNumber.
            if (digits == 0 || (*p == '0' && digits > 1)) {
                return false;
            }
            // Eight digits are ended by the byte after their word, if any; a
            // digit there makes a longer literal, which is no ',' or ']'.
            const char after = digits < 8 ? p[digits] : !CheckEnd || end_ - p > 8 ? p[8] : '\0';
            if (after != ',' && after != ']') {
                return false;
            }
            const std::int64_t value = digitsValue(word, digits);
            values[read++] = negative ? -value : value;
            p += digits + 1;
            if (after == ']') {
                return true;
            }
        }
    }
    // readNumber for most literals of a document: at most fifteen digits in
    // all, with or without a fraction, no exponent. True, the reader past
    // the literal, with what readNumber's full reading gives it; false, the
    // reader not moved, for any other literal.
    bool readShortDecimal(JSONNumber& number);
    std::string_view readEscapedString(const char* start);
    // readStringByRuns for the string whose text starts at `start` (past its
    // quote, where the reader is) with kShortStringBlock plain bytes: its run
    // measured on from the byte after them.
    std::string_view readStringPastPlainBlock(const char* start);
    // The string whose text starts at `start` (past its quote), its plain run
    // measured on from `from`, which no byte before is the end of.
    std::string_view readStringMeasuredFrom(const char* start, const char* from);
    void readLiteral(std::string_view literal);
    void readScalar(nlohmann::json& out);

    const char* start_;
    const char* next_;
    const char* end_;
    const char* mark_;  // where progress_ or written_ is next called; end_ without either
    const char* kept_ = start_;  // the caller needs nothing before this
    std::function<void(std::size_t, std::size_t)> progress_;
    std::function<std::size_t(std::size_t)> written_;
    std::string buffer_;
    std::vector<nlohmann::json*> open_;  // containers readValue is inside, innermost last
    std::vector<bool> openObjects_;      // the same for skipValue: true for an object
};

}  // namespace QRBSerialization::detail
