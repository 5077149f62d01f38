#pragma once

#include "VantrelCore/Platform/ByteCursor.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The chunked containers of audio files: RIFF WAVE and its 64-bit forms RF64
// and BW64 (little-endian sizes), and FORM for AIFF and AIFC (big-endian sizes).
enum class RIFFContainer { riff, rf64, form };

// The four identifier bytes of a chunk as they stand in the file. Readers look
// for a few identifiers among every chunk they walk: kept as bytes, a look is
// one comparison of four, with no text made for the chunk.
struct RIFFChunkId {
    std::array<char, 4> bytes{};

    // The identifier as text, e.g. "fmt ".
    std::string text() const { return std::string(bytes.data(), bytes.size()); }
    // True when the text is these four bytes (a text of another length never is).
    friend bool operator==(const RIFFChunkId& id, std::string_view text) {
        return text.size() == 4 && std::memcmp(id.bytes.data(), text.data(), 4) == 0;
    }
    friend bool operator==(const RIFFChunkId&, const RIFFChunkId&) = default;
};

// One chunk header: its identifier, where it lies and how long its body is.
struct RIFFChunkHeader {
    RIFFChunkId id;                 // the four identifier bytes, e.g. "fmt ", "data", "COMM"
    std::uint64_t offset = 0;       // absolute offset of the header
    std::uint32_t storedSize = 0;   // the 32-bit size field as written
    std::uint64_t size = 0;         // the body size: the stored one, or for RF64 the ds64 one (below)

    std::uint64_t bodyOffset() const { return offset + 8; }
    // The offset of the chunk behind this one: after the body and, for an odd
    // size, its pad byte. Saturates instead of wrapping for huge 64-bit sizes.
    std::uint64_t nextOffset() const;
};

// The 64-bit sizes an RF64 or BW64 file keeps in its ds64 chunk.
struct RIFFSixtyFourSizes {
    std::uint64_t riffSize = 0;
    std::uint64_t dataSize = 0;
    std::optional<std::uint64_t> sampleCount;  // absent in a ds64 body of fewer than 24 bytes
};

// The container rules every chunk reader shares: header layout, pad bytes and
// the sizes RF64 moves into ds64.
namespace RIFFChunks {

// The 32-bit size of an RF64 chunk whose real size stands in the ds64 chunk.
inline constexpr std::uint32_t kSizeInDS64 = 0xFFFF'FFFF;

// Returns the container a file's first four bytes name ("RIFF", "RF64", "BW64",
// "FORM"), or nothing for anything else or fewer than four bytes.
std::optional<RIFFContainer> containerOf(std::span<const std::byte> head);

// Reads the 8-byte chunk header at the cursor, its size in the container's byte
// order, and moves past it. Throws ByteCursorError ("chunk header: need 8 bytes
// at byte N, M left") when fewer than 8 bytes are left.
RIFFChunkHeader readHeader(ByteCursor& cursor, RIFFContainer container);
// The header held by eight bytes that lie at absolute offset `offset`: what
// readHeader reads from them.
RIFFChunkHeader headerOf(std::span<const std::byte, 8> bytes, std::uint64_t offset, RIFFContainer container);

// Reads a ds64 body: RIFF size, data size and, when present, the sample count.
// Throws ByteCursorError when the body holds fewer than 16 bytes.
RIFFSixtyFourSizes readSixtyFourSizes(ByteCursor body);

// Gives an RF64 "data" chunk whose stored size is 0xFFFFFFFF the ds64 data size;
// any other header keeps its stored size.
void resolveSize(RIFFChunkHeader& header, RIFFContainer container, const std::optional<RIFFSixtyFourSizes>& sizes);

}  // namespace RIFFChunks

// One chunk found by the walker, with a cursor over the part of its body that
// lies in the walked bytes (absolute offsets).
struct RIFFChunk {
    RIFFChunkHeader header;
    ByteCursor body;

    // True when the body runs past the end of the walked bytes.
    bool isCutOff() const { return body.size() < header.size; }
};

// Walks the chunks of a file's bytes held in memory, from the first chunk behind
// the 12-byte container header, stepping over pad bytes. An RF64 walk reads the
// first ds64 chunk it meets and resolves the sizes stored as 0xFFFFFFFF after it.
// Each step decodes the header straight from the bytes once it knows all eight
// lie in them, which is what reading it through a cursor gives (the tests walk
// every chunk both ways).
class RIFFChunkWalker {
public:
    // `bytes` start at absolute offset `baseOffset` of the file; the walk starts at `start` within them.
    RIFFChunkWalker(std::span<const std::byte> bytes, RIFFContainer container, std::uint64_t baseOffset = 0,
                    std::size_t start = 12);

    // Returns the next chunk whose 8-byte header lies wholly in the bytes, or nothing at the end.
    std::optional<RIFFChunk> next();

    // The ds64 sizes, once an RF64 walk has passed a ds64 chunk of at least 16 bytes.
    const std::optional<RIFFSixtyFourSizes>& sixtyFourSizes() const { return sizes_; }

private:
    std::span<const std::byte> bytes_;
    RIFFContainer container_;
    std::uint64_t base_ = 0;
    std::uint64_t position_ = 0;  // relative to the bytes
    std::optional<RIFFSixtyFourSizes> sizes_;
};
