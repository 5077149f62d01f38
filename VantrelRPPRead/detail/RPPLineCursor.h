#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <string>
#include <optional>

#include "VantrelRPPRead/RPPProject.h"
#include "VantrelRPPRead/RPPTextSyntax.h"

class ConversionCancellationToken;

namespace RPPReader::detail {

// Media sources may wrap media sources; deeper nesting than this is refused.
inline constexpr int kMaxSourceNesting = 64;

// The lines of one parse and the position of the next line not yet consumed.
// Lines are cut from the text as they are reached, so a parse needs no line
// list: the text is walked once, front to back. Readers only move forward.
struct LineCursor {
    std::string_view text;
    std::size_t offset = 0;    // byte offset of the next line in `text`
    std::size_t position = 0;  // index of the next line
    bool exhausted = false;    // the last line (the one after the last separator) was consumed
    bool lineFeedsOnly = false;  // `text` holds no line separator but LF (holdsOnlyLineFeeds): lines end at LFs
    const ConversionCancellationToken* cancellation = nullptr;
    int sourceDepth = 0;
    std::optional<RPPUnsupportedValue> unsupportedValue;  // the first one met

    // The value of the line just yielded (`line`), recorded unless one was met before.
    void noteUnsupported(std::string_view line, std::string reason);
    // A value recorded elsewhere, kept unless one was met before.
    void noteUnsupported(std::optional<RPPUnsupportedValue> value);

    // Tests the cancellation token before every line whose position is a
    // multiple of 256, then yields the trimmed line and advances. False at the end.
    // Written here so that the chunk readers' loops take a line without a call.
    bool next(std::string_view& line) {
        if (exhausted) return false;
        if (cancellation != nullptr && position % 256 == 0) testCancellation();
        if (!lineFeedsOnly) return nextAtAnySeparator(line);
        const std::size_t rest = text.size() - offset;
        // An empty text may have no storage at all: memchr must not see its null pointer.
        const char* const start = text.data() + offset;
        const void* const lineFeed = rest != 0 ? std::memchr(start, '\n', rest) : nullptr;
        const std::size_t length = lineFeed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lineFeed) - start) : rest;
        line = trimRPPLine(std::string_view(start, length));
        offset += length + (lineFeed != nullptr ? 1 : 0);
        exhausted = lineFeed == nullptr;
        ++position;
        return true;
    }

private:
    void testCancellation() const;
    // `next` for a text whose lines may end at any separator.
    bool nextAtAnySeparator(std::string_view& line);
};

// The record of an unsupported value on the line numbered `lineNumber`.
RPPUnsupportedValue unsupportedValueAt(std::uint64_t lineNumber, std::string_view line, std::string reason);

// The extent of the line starting at `offset`: its length, and the length of
// the separator that ends it (0 for the last line of the text).
struct LineExtent {
    std::size_t length = 0;
    std::size_t separatorLength = 0;
};
LineExtent lineExtentAt(std::string_view text, std::size_t offset);

// True when LF is the only line separator in the text, as in nearly every project
// REAPER writes on Linux and macOS; its lines can then be cut at LFs alone.
bool holdsOnlyLineFeeds(std::string_view text);

// What one walk over a text tells: holdsOnlyLineFeeds, and whether every byte
// was seen to be ASCII (false as well where the walk stopped at a separator
// other than LF), which makes the text valid UTF-8 without decoding it.
struct TextShape {
    bool lineFeedsOnly = false;
    bool seenASCIIOnly = false;
};
TextShape textShape(std::string_view text);

// Consumes the rest of a chunk whose header line was consumed, nested chunks included.
void skipRPPChunk(LineCursor& cursor);

// Line and column (1-based, columns in scalars) of a position inside `text`;
// CR LF counts as one line break, as editors count it.
std::pair<std::uint64_t, std::uint64_t> textPosition(std::string_view text, std::size_t offset);

// Reads the remaining lines of a block up to its own ">" and joins the lines
// of its first level without separators (plug-in states, base64 payloads).
// Sets `sawNestedChunk` when a nested chunk occurred.
std::string joinBlockLines(LineCursor& cursor, bool* sawNestedChunk = nullptr);

}  // namespace RPPReader::detail
