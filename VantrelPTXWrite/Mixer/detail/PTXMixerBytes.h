#pragma once

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Counted texts, channel lists and blocks the mixer writers build on a growing
// byte string, their fixed-width fields through the byte writer (ByteSink).
// Changes inside a buffer check their range and throw BuildFailure naming the
// field and the offset.
namespace PTXMixerBytes::detail {

using Bytes = std::vector<std::byte>;

inline void append(Bytes& out, std::initializer_list<int> values) {
    for (int v : values) out.push_back(static_cast<std::byte>(v));
}
inline void append(Bytes& out, std::span<const std::byte> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
inline void appendZeros(Bytes& out, std::size_t n) { out.insert(out.end(), n, std::byte{0}); }
// A u32 byte count and the UTF-8 bytes.
inline void appendText(Bytes& out, std::string_view text) {
    ByteSink::appendU32le(out, static_cast<std::uint32_t>(text.size()));
    for (char c : text) out.push_back(static_cast<std::byte>(c));
}
// A u32 count and one u16 per channel.
inline void appendChannels(Bytes& out, std::span<const std::uint16_t> channels) {
    ByteSink::appendU32le(out, static_cast<std::uint32_t>(channels.size()));
    for (auto c : channels) ByteSink::appendU16le(out, c);
}
// The first eight bytes of an identity, zero-padded when shorter.
inline void appendIdentity(Bytes& out, std::span<const std::byte> identity) {
    for (std::size_t i = 0; i < 8; ++i) out.push_back(i < identity.size() ? identity[i] : std::byte{0});
}
// A whole block: 5A, block type, u32 size (content + 2), content type, content.
inline Bytes block(std::uint16_t blockType, std::uint16_t contentType, std::span<const std::byte> content) {
    assert(blockType <= 0xFF);  // the high byte of a block type is always zero
    return PTXBlocks::block(contentType, static_cast<std::uint8_t>(blockType), content);
}

inline void requireRange(std::span<const std::byte> data, std::int64_t offset, std::size_t width, std::string_view what) {
    if (offset < 0 || static_cast<std::uint64_t>(offset) > data.size() || width > data.size() - static_cast<std::size_t>(offset))
        throw BuildFailure::message(std::string(what) + ": need " + std::to_string(width) + " bytes at byte " +
                                    std::to_string(offset) + " of a " + std::to_string(data.size()) + "-byte buffer");
}
// Adds `delta` to the u32 at `offset`; a result outside 0 ... 2^32-1 throws.
inline void addU32(std::span<std::byte> data, std::int64_t offset, std::int64_t delta, std::string_view what) {
    requireRange(data, offset, 4, what);
    const std::int64_t value = static_cast<std::int64_t>(ByteCursor::at(data, offset).u32le(what)) + delta;
    if (value < 0 || value > 0xFFFF'FFFFLL)
        throw BuildFailure::message(std::string(what) + " at byte " + std::to_string(offset) + " would leave its 32-bit range");
    ByteSink::patchU32le(data, offset, static_cast<std::uint32_t>(value), what, BuildFailure::fromSink);
}

// The size value of the block at `offset`, read by the structure index's header
// rule; throws BuildFailure naming `what` when no block header is there.
inline std::int64_t blockSize(std::span<const std::byte> data, std::int64_t offset, std::string_view what) {
    const auto header = PTXStructureIndex::Entry::header(data, offset);
    if (!header) throw BuildFailure::message(std::string(what) + ": no block header at byte " + std::to_string(offset));
    return header->size;
}
// Adds `delta` to the size of the block at `offset`; a result outside 0 ... 2^32-1 throws.
inline void growBlock(std::span<std::byte> data, std::int64_t offset, std::int64_t delta, std::string_view what) {
    addU32(data, offset + PTXBlocks::kSizeField, delta, what);
}

}  // namespace PTXMixerBytes::detail
