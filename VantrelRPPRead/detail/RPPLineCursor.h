#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

class ConversionCancellationToken;

namespace ContainerBReader::detail {

// Media sources may wrap media sources; deeper nesting than this is refused.
inline constexpr int kMaxSourceNesting = 64;

// The shared line list of one parse and the position of the next line not yet
// consumed. Readers only move it forward.
struct LineCursor {
    std::string_view text;  // the whole text, to name positions in messages
    std::span<const std::string_view> lines;
    std::size_t position = 0;
    const ConversionCancellationToken* cancellation = nullptr;
    int sourceDepth = 0;

    // Tests the cancellation token before every line whose position is a
    // multiple of 256, then yields the trimmed line and advances. False at the end.
    bool next(std::string_view& line);
};

// Consumes the rest of a chunk whose header line was consumed, nested chunks included.
void skipRPPChunk(LineCursor& cursor);

// Line and column (1-based, columns in scalars) of a position inside `text`;
// CR LF counts as one line break, as editors count it.
std::pair<std::uint64_t, std::uint64_t> textPosition(std::string_view text, std::size_t offset);

// Reads the remaining lines of a block up to its own ">" and joins the lines
// of its first level without separators (plug-in states, base64 payloads).
// Sets `sawNestedChunk` when a nested chunk occurred.
std::string joinBlockLines(LineCursor& cursor, bool* sawNestedChunk = nullptr);

}  // namespace ContainerBReader::detail
