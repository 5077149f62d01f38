#include "VantrelRPPRead/detail/RPPLineCursor.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Platform/UnicodeText.h"
#include "VantrelRPPRead/RPPReadError.h"
#include "VantrelRPPRead/RPPTextSyntax.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace RPPReader {

namespace {
std::string positionText(std::uint64_t line, std::uint64_t column) {
    return "line " + std::to_string(line) + ":" + std::to_string(column);
}
}  // namespace

InvalidTextEncoding::InvalidTextEncoding(std::uint64_t byteOffset, std::uint64_t line, std::uint64_t column)
    : RPPReadError(Code::invalidTextEncoding,
                   "The RPP project is not valid UTF-8 text. The first ill-formed byte is at " +
                       positionText(line, column) + " (byte " + std::to_string(byteOffset) + ")."),
      byteOffset(byteOffset),
      line(line),
      column(column) {}

NestingTooDeep::NestingTooDeep(std::uint64_t line, std::uint64_t column, int limit)
    : RPPReadError(Code::nestingTooDeep, "The RPP project nests media sources deeper than " +
                                             std::to_string(limit) + " levels at " + positionText(line, column) +
                                             "."),
      line(line),
      column(column) {}

namespace detail {

namespace {

// True when no byte of the text can begin a line separator other than LF:
// VT, FF, CR, and the lead bytes 0xC2 and 0xE2 of the separators beyond ASCII.
// Written without an early exit, so the compiler checks many bytes at a time.
// Every byte is or-ed into `seen` on the way.
bool holdsOnlyLineFeedSeparators(const unsigned char* bytes, std::size_t size, unsigned char& seen) {
    unsigned char suspect = 0;
    unsigned char all = seen;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = bytes[i];
        suspect |= static_cast<unsigned char>((static_cast<unsigned char>(c - 0x0B) < 3) | (c == 0xC2) | (c == 0xE2));
        all |= c;
    }
    seen = all;
    return suspect == 0;
}

// The same answer as holdsOnlyLineFeedSeparators for a block of a text, with
// every byte or-ed into `seen`. Nearly every block of a project is ASCII, where
// the lead bytes beyond ASCII cannot occur: a first pass looks only for VT, FF
// and CR (the bytes less than 3 above VT once VT is taken from every byte,
// wrapping below it, so the least of those differences tells them) and or-s the
// bytes together, and only a block with a byte beyond ASCII is looked at for
// the lead bytes too.
bool blockHoldsOnlyLineFeedSeparators(const unsigned char* bytes, std::size_t size, unsigned char& seen) {
    unsigned char leastAboveVT = 0xFF;
    unsigned char all = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = bytes[i];
        leastAboveVT = std::min(leastAboveVT, static_cast<unsigned char>(c - 0x0B));
        all |= c;
    }
    seen |= all;
    if (leastAboveVT < 3) return false;
    if (all < 0x80) return true;
    unsigned char ignored = 0;
    return holdsOnlyLineFeedSeparators(bytes, size, ignored);
}

// The length of the line separator that begins at `at`, 0 when none does.
std::size_t separatorLengthAt(const unsigned char* bytes, std::size_t size, std::size_t at) {
    const unsigned char c = bytes[at];
    if (c >= 0x0A && c <= 0x0D) return 1;
    if (c == 0xC2 && at + 1 < size && bytes[at + 1] == 0x85) return 2;
    if (c == 0xE2 && at + 2 < size && bytes[at + 1] == 0x80 && (bytes[at + 2] == 0xA8 || bytes[at + 2] == 0xA9)) return 3;
    return 0;
}

}  // namespace

LineExtent lineExtentAt(std::string_view text, std::size_t offset) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    // Nearly every line is short, ends at an LF and holds none of the other
    // separators' first bytes: find the LF fast and check the bytes before it in
    // bulk. The search is bounded so that a text without LFs (CR line ends) costs
    // a bounded amount per line instead of a search to the end of the text.
    constexpr std::size_t kFastLineBytes = 512;
    if (offset < text.size()) {
        const void* lineFeed = std::memchr(bytes + offset, '\n', std::min(text.size() - offset, kFastLineBytes));
        if (lineFeed != nullptr) {
            const auto length = static_cast<std::size_t>(static_cast<const unsigned char*>(lineFeed) - (bytes + offset));
            unsigned char seen = 0;
            if (holdsOnlyLineFeedSeparators(bytes + offset, length, seen)) return {length, 1};
        }
    }
    static constexpr auto kInteresting = [] {
        std::array<bool, 256> table{};
        for (int c = 0x0A; c <= 0x0D; ++c) table[c] = true;
        table[0xC2] = true;  // U+0085 is C2 85
        table[0xE2] = true;  // U+2028 and U+2029 are E2 80 A8 and E2 80 A9
        return table;
    }();
    const std::size_t size = text.size();
    for (std::size_t i = offset; i < size; ++i) {
        if (!kInteresting[bytes[i]]) continue;
        if (const std::size_t separator = separatorLengthAt(bytes, size, i); separator != 0) return {i - offset, separator};
    }
    return {size - offset, 0};
}

TextShape textShape(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    // Blocks without a byte that could begin another separator pass in bulk;
    // the others are looked at byte by byte.
    constexpr std::size_t kBlockBytes = 4096;
    unsigned char seen = 0;  // every byte of the blocks passed, or-ed
    for (std::size_t block = 0; block < text.size(); block += kBlockBytes) {
        const std::size_t length = std::min(kBlockBytes, text.size() - block);
        if (blockHoldsOnlyLineFeedSeparators(bytes + block, length, seen)) continue;
        for (std::size_t at = block; at < block + length; ++at) {
            if (bytes[at] != '\n' && separatorLengthAt(bytes, text.size(), at) != 0) return {};
        }
    }
    return {.lineFeedsOnly = true, .seenASCIIOnly = seen < 0x80};
}

bool holdsOnlyLineFeeds(std::string_view text) { return textShape(text).lineFeedsOnly; }

void LineCursor::testCancellation() const { cancellation->throwIfCancelled(); }

bool LineCursor::nextAtAnySeparator(std::string_view& line) {
    const LineExtent extent = lineExtentAt(text, offset);
    line = trimRPPLine(text.substr(offset, extent.length));
    offset += extent.length + extent.separatorLength;
    exhausted = extent.separatorLength == 0;
    ++position;
    return true;
}

RPPUnsupportedValue unsupportedValueAt(std::uint64_t lineNumber, std::string_view line, std::string reason) {
    constexpr std::size_t kShownBytes = 120;
    std::size_t shown = std::min(line.size(), kShownBytes);
    // Cut at a character boundary: the text goes into a message.
    while (shown < line.size() && shown > 0 && (static_cast<unsigned char>(line[shown]) & 0xC0) == 0x80) --shown;
    return RPPUnsupportedValue{.line = lineNumber, .text = std::string(line.substr(0, shown)), .reason = std::move(reason)};
}

void LineCursor::noteUnsupported(std::string_view line, std::string reason) {
    if (!unsupportedValue) unsupportedValue = unsupportedValueAt(position, line, std::move(reason));
}

void LineCursor::noteUnsupported(std::optional<RPPUnsupportedValue> value) {
    if (!unsupportedValue) unsupportedValue = std::move(value);
}

void skipRPPChunk(LineCursor& cursor) {
    std::size_t depth = 1;
    std::string_view line;
    while (cursor.next(line)) {
        if (line == ">") {
            if (--depth == 0) return;
        } else if (!line.empty() && line.front() == '<') {
            ++depth;
        }
    }
}

std::pair<std::uint64_t, std::uint64_t> textPosition(std::string_view text, std::size_t offset) {
    std::uint64_t line = 1;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
            ++line;
            lineStart = i + 1;
        }
    }
    std::uint64_t column = 1;
    for (std::size_t i = lineStart; i < offset && i < text.size();) {
        const auto decoded = UnicodeText::decodeScalarAt(text, i);
        i += decoded ? decoded->length : 1;
        ++column;
    }
    return {line, column};
}

std::string joinBlockLines(LineCursor& cursor, bool* sawNestedChunk) {
    std::string joined;
    std::size_t depth = 1;
    std::string_view line;
    while (cursor.next(line)) {
        if (line == ">") {
            if (--depth == 0) break;
        } else if (!line.empty() && line.front() == '<') {
            ++depth;
            if (sawNestedChunk != nullptr) *sawNestedChunk = true;
        } else if (depth == 1) {
            joined.append(line);
        }
    }
    return joined;
}

}  // namespace detail
}  // namespace RPPReader
