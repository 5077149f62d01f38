/*
 * Finds, writes and edits the length-prefixed blocks of a session buffer or template. A block of
 * unknown length goes through openBlock, its payload and then closeBlock, which fills in the
 * reserved size; a block of known length goes through putHeader, on which headerWord and block are
 * built. replaceBytes moves and overwrites bytes without touching the sizes of the blocks around
 * them, which patchSize can set. No state is kept between calls.
 */
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"

#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>

namespace PTXBlocks {

namespace {

// The header's marker and length, and the byte its size counts from: the
// structure index's.
constexpr std::uint8_t kBlockMarker = PTXStructureIndex::blockMarker;
constexpr auto kHeaderLength = static_cast<std::size_t>(PTXStructureIndex::headerLength);
// The content type lies at this same byte, so findFirstBlock also uses it as that field's
// position.
constexpr auto kCountedFrom = static_cast<std::size_t>(PTXStructureIndex::sizeCountedFrom);

void putHead(ByteSink& sink, std::uint16_t blockType) {
    sink.u8(kBlockMarker, "block marker");
    sink.u16le(blockType, "block type");
}

}  // namespace

std::optional<Found> findFirstBlock(std::span<const std::byte> data, std::uint16_t contentType) {
    const std::size_t count = data.size();
    // Also keeps the unsigned subtractions below from wrapping around on a short buffer.
    if (count <= kHeaderLength) return std::nullopt;
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    const auto wantLow = static_cast<std::uint8_t>(contentType & 0xFF);
    const auto wantHigh = static_cast<std::uint8_t>(contentType >> 8);
    std::size_t i = 0;
    // The bound leaves all nine header bytes readable from i, so the reads up to i + 8 need no
    // checks of their own.
    while (i < count - kHeaderLength) {
        // Most positions are payload bytes: find the next marker with memchr.
        const void* marker = std::memchr(p + i, kBlockMarker, count - kHeaderLength - i);
        if (!marker) return std::nullopt;
        i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(marker) - p);
        if (p[i + 2] == 0) {
            // Each byte is widened before its shift, because a byte promoted to int could overflow
            // when shifted by 24.
            const std::uint32_t size = std::uint32_t{p[i + 3]} | std::uint32_t{p[i + 4]} << 8 |
                                       std::uint32_t{p[i + 5]} << 16 | std::uint32_t{p[i + 6]} << 24;
            // The size is held against the bytes left from the marker, though it counts from byte
            // 7. In a 20-byte buffer a block at 0 may have size 20 and end, by its own count, at
            // 27, so a caller must not assume that the whole payload is present.
            if (size >= 2 && size <= count - i) {
                if (p[i + kCountedFrom] == wantLow && p[i + kCountedFrom + 1] == wantHigh)
                    return Found{.offset = static_cast<std::int64_t>(i), .size = size};
                // The step starts at the marker: a block at 100 with size 50 resumes the walk at
                // 150, seven bytes before its counted end at 157. A size of at least 2 guarantees
                // progress.
                i += size;
                continue;
            }
        }
        // A marker value without a plausible header is ordinary data, so the walk moves on by a
        // single byte.
        ++i;
    }
    return std::nullopt;
}

OpenBlock openBlock(ByteSink& sink, std::uint16_t contentType, std::uint16_t blockType) {
    OpenBlock block{.start = sink.position()};
    putHead(sink, blockType);
    // The slot has to be reserved before the content type is written, as the fields go out in
    // header order.
    block.size = sink.reserve(ByteSink::Int::u32le, "block size");
    sink.u16le(contentType, "content type");
    return block;
}

void closeBlock(ByteSink& sink, const OpenBlock& block, SizeFrom from) {
    // The sink's current position is taken as the block's end, so this must run right after the
    // last payload byte. For a block at 100 with 10 payload bytes the position is 119: the size is
    // 119 - 107 = 12 from the content type, or 19 from the block's start.
    const auto counted = block.start + (from == SizeFrom::contentType ? kCountedFrom : 0);
    sink.patch(block.size, sink.position() - counted);
}

void putHeader(ByteSink& sink, std::uint16_t contentType, std::uint32_t size, std::uint16_t blockType) {
    putHead(sink, blockType);
    sink.u32le(size, "block size");
    sink.u16le(contentType, "content type");
}

std::optional<std::int64_t> cutFooter(std::span<const std::byte> bytes) {
    const auto n = static_cast<std::int64_t>(bytes.size());
    // The signed arithmetic lets short input skip the loop; 18 bytes leave exactly one candidate,
    // at 12.
    for (auto p = n - 6; p >= 12; --p)
        if (std::to_integer<std::uint8_t>(bytes[static_cast<std::size_t>(p)]) == kBlockMarker &&
            std::to_integer<std::uint8_t>(bytes[static_cast<std::size_t>(p + 1)]) == 2)
            return p;
    return std::nullopt;
}

void patchSize(std::span<std::byte> bytes, std::int64_t blockOffset, std::uint32_t size, std::string_view what,
               ByteSink::Thrower thrower) {
    ByteSink::patchU32le(bytes, static_cast<std::uint64_t>(blockOffset + kSizeField), size, what, thrower);
}

std::array<std::byte, 9> headerWord(std::uint16_t contentType, std::int64_t size, std::uint16_t blockType) {
    // Checked before the narrowing cast below, which would silently turn 0x1'0000'0002 into 2.
    if (size < 0 || size > 0xFFFF'FFFFLL)
        throw PTXExpandFailure::invalidTemplate("block size " + std::to_string(size) + " does not fit 32 bits");
    ByteSink sink({.thrower = PTXExpandFailure::fromSink});
    putHeader(sink, contentType, static_cast<std::uint32_t>(size), blockType);
    const auto bytes = sink.take();
    std::array<std::byte, 9> out{};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

void replaceBytes(std::vector<std::byte>& buffer, std::int64_t from, std::int64_t to, std::span<const std::byte> with) {
    const Replacement one{.from = from, .to = to, .with = with};
    replaceBytes(buffer, std::span(&one, 1));
}

void replaceBytes(std::vector<std::byte>& buffer, std::span<const Replacement> replacements) {
    const auto oldSize = static_cast<std::int64_t>(buffer.size());
    std::int64_t growth = 0;
    for (std::size_t k = 0; k < replacements.size(); ++k) {
        const Replacement& r = replacements[k];
        // Checked only where assertions are enabled; otherwise the caller alone answers for ranges
        // that are in order, apart and inside the buffer.
        assert(0 <= r.from && r.from <= r.to && r.to <= oldSize && (k == 0 || replacements[k - 1].to <= r.from));
        growth += static_cast<std::int64_t>(r.with.size()) - (r.to - r.from);
    }
    // Growth comes first so that the moved bytes have somewhere to go; shrinking waits until the
    // end, since the tail still holds bytes to be moved.
    if (growth > 0) buffer.resize(static_cast<std::size_t>(oldSize + growth));
    // The bytes after replacement k (up to the next one) move by the growth of the
    // replacements up to k: those that move toward the front move first, from the
    // front, then those that move toward the back, from the back, so that no byte
    // is written over before it has moved.
    const auto segmentEnd = [&](std::size_t k) { return k + 1 < replacements.size() ? replacements[k + 1].from : oldSize; };
    std::vector<std::int64_t> shifts(replacements.size());
    std::int64_t shift = 0;
    for (std::size_t k = 0; k < replacements.size(); ++k) {
        // In a 10-byte buffer, replacing [2,4) by 5 bytes and [6,9) by 1 byte gives shifts of 3
        // and 1: byte 9 moves to 10, then bytes 4 and 5 move to 7 and 8, and the result has 11
        // bytes.
        shift += static_cast<std::int64_t>(replacements[k].with.size()) - (replacements[k].to - replacements[k].from);
        shifts[k] = shift;
    }
    for (std::size_t k = 0; k < replacements.size(); ++k)
        if (shifts[k] < 0)
            std::copy(buffer.begin() + replacements[k].to, buffer.begin() + segmentEnd(k),
                      buffer.begin() + replacements[k].to + shifts[k]);
    // Source and target may overlap, so a move toward the back must also copy its own bytes from
    // the last to the first. A segment with shift 0 is left alone by both loops.
    for (std::size_t k = replacements.size(); k-- > 0;)
        if (shifts[k] > 0)
            std::copy_backward(buffer.begin() + replacements[k].to, buffer.begin() + segmentEnd(k),
                               buffer.begin() + segmentEnd(k) + shifts[k]);
    // Written only after all moves, as a longer replacement can cover bytes that had to move
    // first. Each start shifts by the growth before it: in the example the second goes to 6 + 3 =
    // 9.
    for (std::size_t k = 0; k < replacements.size(); ++k) {
        const std::int64_t before = k == 0 ? 0 : shifts[k - 1];
        std::copy(replacements[k].with.begin(), replacements[k].with.end(), buffer.begin() + replacements[k].from + before);
    }
    if (growth < 0) buffer.resize(static_cast<std::size_t>(oldSize + growth));
}

std::vector<std::byte> block(std::uint16_t contentType, std::uint16_t blockType, std::span<const std::byte> payload) {
    ByteSink sink({.thrower = PTXExpandFailure::fromSink});
    // The 2 added is the content type, so a 10-byte payload gives a size of 12 and a block of 19
    // bytes. headerWord rejects an oversized payload before it is copied.
    sink.bytes(headerWord(contentType, static_cast<std::int64_t>(payload.size()) + 2, blockType), "block header");
    sink.bytes(payload, "payload");
    return sink.take();
}

}  // namespace PTXBlocks
