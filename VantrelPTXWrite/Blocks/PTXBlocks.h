#pragma once

#include "VantrelCore/Platform/ByteSink.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The writer's block operations over a session buffer or a template: finding the
// first block of a content type, building the 9-byte header of a new block
// (5A, u16 block type, u32 size counted from byte 7, u16 content type) whole,
// open in a sink or of a known size, and setting a block's size in place.
// Reading a header is the structure index's header rule (PTXStructureIndex::Entry).
namespace PTXBlocks {

struct Found {
    std::int64_t offset = 0;  // of the 0x5A marker, from the buffer's first byte
    std::int64_t size = 0;    // the header's size value
    friend bool operator==(const Found&, const Found&) = default;
};

// Returns the first block of the content type met by one forward walk, or
// nothing. A position holds a block when it has 0x5A, a zero high byte of the
// block type and a size of 2 up to the bytes left from it (a template that ends
// where its outer block's size ends is found too). A block of another content
// type is stepped over by its size value alone, so its nested blocks are not
// examined. The last nine positions are never examined; buffers under 10 bytes
// give nothing.
std::optional<Found> findFirstBlock(std::span<const std::byte> data, std::uint16_t contentType);

// Returns the header of a block whose size value is `size` (the content type
// bytes and the payload). Throws BuildFailure (expand) when the size does not fit 32 bits.
std::array<std::byte, 9> headerWord(std::uint16_t contentType, std::int64_t size, std::uint16_t blockType);

// A block being written into a sink: its header is out, its size slot waits
// for the payload.
struct OpenBlock {
    std::size_t start = 0;  // of the marker, counted from the sink's start
    ByteSink::Slot size;
};

// Writes the header of a block whose size is patched by closeBlock once its
// payload is written. A block type above 0xFF fills both bytes of its field.
OpenBlock openBlock(ByteSink& sink, std::uint16_t contentType, std::uint16_t blockType);

// How a block's size value counts: from header byte 7 (the content type and
// the payload), or from the block's first byte, as audio region rows keep it.
enum class SizeFrom : std::uint8_t { contentType, blockStart };

// Patches an open block's size to cover everything written since its header.
// Fails through the sink's thrower when the size does not fit 32 bits.
void closeBlock(ByteSink& sink, const OpenBlock& block, SizeFrom from = SizeFrom::contentType);

// Writes the header of a block whose size value is already known.
void putHeader(ByteSink& sink, std::uint16_t contentType, std::uint32_t size, std::uint16_t blockType);

// Returns where the footer block (block type 2) of a catalogue or owner begins
// when the bytes are cut where the owner's size counted from its first byte
// ends: only the footer's first six bytes lie in them. That is the last marker
// followed by block type 2 from six bytes before the end down to byte 12;
// nothing in fewer than 18 bytes.
std::optional<std::int64_t> cutFooter(std::span<const std::byte> bytes);

// The offset of a block's u32 size value from the block's first byte.
inline constexpr std::int64_t kSizeField = 3;

// Sets the size value of the block at `blockOffset` in bytes a writer changes in
// place. Fails through the thrower (ByteSinkError when none), naming `what` and
// the position, when the field does not lie inside the bytes.
void patchSize(std::span<std::byte> bytes, std::int64_t blockOffset, std::uint32_t size, std::string_view what,
               ByteSink::Thrower thrower = nullptr);

// Replaces the bytes from `from` up to `to` of a session buffer by `with`, in the
// buffer itself: the bytes after them move once, and the buffer grows where it lies
// while its room holds the growth, instead of a second session beside the first
// (at 100,000 clips some 30 MB each). `with` must not lie in the buffer; the range
// must lie in it (0 <= from <= to <= size), which the caller's layout has checked.
void replaceBytes(std::vector<std::byte>& buffer, std::int64_t from, std::int64_t to, std::span<const std::byte> with);

// One span of a buffer and the bytes that take its place.
struct Replacement {
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::span<const std::byte> with;
};

// The same for several spans at once, in the order of the buffer and apart (each
// `from` at or after the `to` before it): every byte between them moves once.
void replaceBytes(std::vector<std::byte>& buffer, std::span<const Replacement> replacements);

// Returns a whole block: the header of a block whose size value counts the
// content type and the payload, then the payload. Throws BuildFailure (expand) when the
// size does not fit 32 bits.
std::vector<std::byte> block(std::uint16_t contentType, std::uint16_t blockType, std::span<const std::byte> payload);

}  // namespace PTXBlocks
