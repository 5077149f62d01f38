#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The reading rules every .rpp chunk reader shares: lines, trimming, tokens,
// quoting, chunk names and value rules. Tokens and lines are views into the
// text they were cut from, so reading allocates per line list, not per token.
namespace RPPReader {

// Cuts the text at every line separator (U+000A to U+000D, U+0085, U+2028,
// U+2029); each separator ends one line, so CR LF leaves an empty line between.
std::vector<std::string_view> splitRPPLines(std::string_view text);

// Returns the line without tabs and space separators (category Zs) at either end,
// read scalar by scalar: the rule itself.
std::string_view trimRPPLineByScalars(std::string_view line);

// The same as trimRPPLineByScalars. Nearly every line REAPER writes is indented
// with spaces and holds only ASCII at either end: those blanks go without
// decoding, eight spaces at a time; a line with a byte beyond ASCII at an end
// left after them takes the rule.
inline std::string_view trimRPPLine(std::string_view line) {
    const char* begin = line.data();
    const char* end = begin + line.size();
    // Where eight bytes are not all spaces, the spaces before the first other
    // byte go at once too (the lowest byte comes first in a little-endian word).
    constexpr std::uint64_t kEightSpaces = 0x2020202020202020;
    for (std::uint64_t eight = 0; end - begin >= 8; begin += 8) {
        std::memcpy(&eight, begin, 8);
        if (const std::uint64_t others = eight ^ kEightSpaces; others != 0) {
            if constexpr (std::endian::native == std::endian::little) begin += std::countr_zero(others) / 8;
            break;
        }
    }
    while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t')) --end;
    if (begin < end && (static_cast<unsigned char>(*begin) >= 0x80 || static_cast<unsigned char>(end[-1]) >= 0x80)) {
        return trimRPPLineByScalars(line);
    }
    return {begin, static_cast<std::size_t>(end - begin)};
}

// Fills `tokens` with the tokens of a trimmed line, quote characters kept,
// read over the line's user-perceived characters: the rule itself. A token runs
// to the next blank outside quotes; quotes open anywhere and run to their own
// kind of quote or the end of the line.
void tokenizeRPPLineByCharacters(std::string_view line, std::vector<std::string_view>& tokens);

namespace detail {

// What a byte is to the tokenising rule of an ASCII line.
enum class ByteKind : unsigned char { ordinary, blank, quote, beyondASCII };

inline constexpr std::array<ByteKind, 256> kByteKinds = [] {
    std::array<ByteKind, 256> kinds{};
    kinds[' '] = kinds['\t'] = ByteKind::blank;
    kinds['"'] = kinds['\''] = kinds['`'] = ByteKind::quote;
    for (int c = 0x80; c < 0x100; ++c) kinds[c] = ByteKind::beyondASCII;
    return kinds;
}();

inline ByteKind kindOf(char c) { return kByteKinds[static_cast<unsigned char>(c)]; }

// The length of a GUID as a project writes it: "{", 36 digits, capitals and
// hyphens, "}".
inline constexpr std::size_t kGUIDLength = 38;

// True when the 38 bytes at `at` (the first of them '{') end with '}' and
// hold between them 36 bytes from '(' to '_' (the digits, capitals and
// hyphens of a GUID among them), every one an ordinary byte. Told eight bytes
// at a time: a byte beyond ASCII has its high bit set, and an ASCII byte gets
// it by adding 0x58 from '(' on and by adding 0x20 from '`' on (no sum of
// ASCII bytes carries into the next byte; where a byte beyond ASCII carries,
// its own high bit has refused the word already).
inline bool ordinaryGUIDAt(const char* at) {
    if (at[kGUIDLength - 1] != '}') return false;
    constexpr std::uint64_t kHighBits = 0x8080808080808080;
    constexpr std::uint64_t kRaiseFromParenthesis = 0x5858585858585858;
    constexpr std::uint64_t kRaiseFromBacktick = 0x2020202020202020;
    std::uint64_t refused = 0;
    // Five words over the 36 inner bytes, the last overlapping the fourth.
    constexpr std::array<std::size_t, 5> kWordOffsets = {1, 9, 17, 25, 29};
    for (const std::size_t offset : kWordOffsets) {
        std::uint64_t word = 0;
        std::memcpy(&word, at + offset, 8);
        refused |= (word | ~(word + kRaiseFromParenthesis) | (word + kRaiseFromBacktick)) & kHighBits;
    }
    return refused == 0;
}

// True when no byte from `begin` to `end` is beyond ASCII: the bytes or-ed
// eight, then four at a time, the last word of each width overlapping the
// one before it, and the last three bytes or fewer one by one.
inline bool holdsOnlyASCII(const char* begin, const char* const end) {
    const auto size = static_cast<std::size_t>(end - begin);
    if (size >= 8) {
        std::uint64_t all = 0;
        std::uint64_t word = 0;
        for (std::size_t at = 0; at + 8 < size; at += 8) {
            std::memcpy(&word, begin + at, 8);
            all |= word;
        }
        std::memcpy(&word, end - 8, 8);
        return ((all | word) & 0x8080808080808080) == 0;
    }
    if (size >= 4) {
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        std::memcpy(&first, begin, 4);
        std::memcpy(&last, end - 4, 4);
        return ((first | last) & 0x80808080) == 0;
    }
    unsigned char all = 0;
    for (; begin < end; ++begin) all |= static_cast<unsigned char>(*begin);
    return all < 0x80;
}

// Where the quoted part that the quote at `at` opens ends: the byte after its
// closing quote, or the end of the line; null at a byte beyond ASCII inside.
// The part (a name, a path) is found whole by memchr and looked at in words;
// out of line, and handed no reference, so that the loop over a token's plain
// bytes keeps its place in a register.
[[gnu::noinline]] inline const char* pastQuotedASCII(const char* at, const char* const end) {
    const char quote = *at++;
    const void* const closing = std::memchr(at, quote, static_cast<std::size_t>(end - at));
    const char* const quoted = closing != nullptr ? static_cast<const char*>(closing) : end;
    if (!holdsOnlyASCII(at, quoted)) return nullptr;
    return quoted < end ? quoted + 1 : end;
}

// Moves `at` past the token that starts there (not at a blank) to the blank or
// the end of the line behind it; a quoted part runs to its closing quote. False
// at a byte beyond ASCII, `at` left inside the token. A token opening with a
// GUID (nearly half the value bytes of an item) passes it in one step.
inline bool cutTokenASCII(const char*& at, const char* const end) {
    if (*at == '{' && end - at >= static_cast<std::ptrdiff_t>(kGUIDLength) && ordinaryGUIDAt(at)) at += kGUIDLength;
    while (at < end) {
        const ByteKind kind = kindOf(*at);
        if (kind == ByteKind::ordinary) {
            ++at;
            continue;
        }
        if (kind == ByteKind::blank) break;
        if (kind == ByteKind::beyondASCII) return false;
        const char* const past = pastQuotedASCII(at, end);
        if (past == nullptr) return false;
        at = past;
    }
    return true;
}

// The tokenising rule for a line of ASCII characters, where every byte is a
// character. Returns false, tokens unfinished, at the first byte beyond ASCII:
// there a character may span several bytes (a quote or blank with a combining
// mark is neither).
inline bool tokenizeASCII(std::string_view line, std::vector<std::string_view>& tokens) {
    tokens.clear();
    const char* at = line.data();
    const char* const end = at + line.size();
    while (true) {
        while (at < end && kindOf(*at) == ByteKind::blank) ++at;
        if (at == end) return true;
        const char* const start = at;
        if (!cutTokenASCII(at, end)) return false;
        tokens.emplace_back(start, static_cast<std::size_t>(at - start));
    }
}

// The first tokens of a trimmed line, cut in place as tokenizeRPPLine cuts
// them: at most `tokens.size()`, from byte `from` on (a token boundary). `read`
// is false where a byte beyond ASCII comes before the last of them ends, or
// just after the blank that ends it (a blank with a combining mark is no
// blank): there the rule over characters decides. `end` is where the last
// token read ends, for a further call.
struct LeadingTokens {
    bool read = false;
    std::size_t count = 0;
    std::size_t end = 0;
};

inline LeadingTokens leadingTokensASCII(std::string_view line, std::size_t from, std::span<std::string_view> tokens) {
    const char* const begin = line.data();
    const char* at = begin + from;
    const char* const end = begin + line.size();
    std::size_t count = 0;
    while (count < tokens.size()) {
        while (at < end && kindOf(*at) == ByteKind::blank) ++at;
        if (at == end) break;
        const char* const start = at;
        if (!cutTokenASCII(at, end)) return {};
        if (end - at >= 2 && kindOf(at[1]) == ByteKind::beyondASCII) return {};
        tokens[count++] = std::string_view(start, static_cast<std::size_t>(at - start));
    }
    return {.read = true, .count = count, .end = static_cast<std::size_t>(at - begin)};
}

}  // namespace detail

// The same tokens as tokenizeRPPLineByCharacters. Between two ASCII characters
// there is always a character boundary, so an ASCII line (nearly every line of
// a project) is cut byte by byte, in the chunk reader's own loop.
inline void tokenizeRPPLine(std::string_view line, std::vector<std::string_view>& tokens) {
    if (!detail::tokenizeASCII(line, tokens)) tokenizeRPPLineByCharacters(line, tokens);
}

// Returns the tokens of a trimmed line.
std::vector<std::string_view> tokenizeRPPLine(std::string_view line);

// Returns the token without one pair of matching enclosing quotes.
std::string_view unquoteRPPToken(std::string_view token);

// Returns the name of the chunk a trimmed "<" line opens.
std::string_view rppChunkName(std::string_view line);

// The value of a byte as a digit in bases up to 16 (either case); 16 for any other byte.
inline constexpr std::array<unsigned char, 256> kRPPDigitValues = [] {
    std::array<unsigned char, 256> values{};
    values.fill(16);
    for (int c = '0'; c <= '9'; ++c) values[c] = static_cast<unsigned char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) values[c] = static_cast<unsigned char>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) values[c] = static_cast<unsigned char>(c - 'A' + 10);
    return values;
}();

// Signed 64-bit decimal integer: optional sign and ASCII digits only.
std::optional<std::int64_t> rppIntegerByRule(std::string_view token);

// The same as rppIntegerByRule; a token of one digit, as most flags of a
// project are written, is read in place.
inline std::optional<std::int64_t> rppInteger(std::string_view token) {
    if (token.size() == 1 && static_cast<unsigned char>(token[0] - '0') < 10) return token[0] - '0';
    return rppIntegerByRule(token);
}

// Unsigned 32-bit decimal integer; "-" only with a zero value.
std::optional<std::uint32_t> rppUnsigned(std::string_view token);

// Floating-point literal in the C form (decimal, hexadecimal, inf, nan).
std::optional<double> rppNumberByRule(std::string_view token);

// The same as rppNumberByRule; a token of one digit is read in place.
inline std::optional<double> rppNumber(std::string_view token) {
    if (token.size() == 1 && static_cast<unsigned char>(token[0] - '0') < 10) return token[0] - '0';
    return rppNumberByRule(token);
}

// Signed 64-bit integer in hexadecimal digits without a prefix (MIDI event bytes).
std::optional<std::int64_t> rppHexInteger(std::string_view token);

}  // namespace RPPReader
