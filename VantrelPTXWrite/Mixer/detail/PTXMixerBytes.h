#pragma once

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

// Little-endian puts and reads of the mixer writers over a growing byte string
// or a session buffer. Reads and writes inside a buffer check their range and
// throw BuildFailure naming the field and the offset.
namespace PTXMixerBytes::detail {

using Bytes = std::vector<std::byte>;

inline void append(Bytes& out, std::initializer_list<int> values) {
    for (int v : values) out.push_back(static_cast<std::byte>(v));
}
inline void append(Bytes& out, std::span<const std::byte> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
inline void appendZeros(Bytes& out, std::size_t n) { out.insert(out.end(), n, std::byte{0}); }
inline void appendU8(Bytes& out, std::uint8_t v) { out.push_back(static_cast<std::byte>(v)); }
inline void appendU16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::byte>(v & 0xFF));
    out.push_back(static_cast<std::byte>(v >> 8));
}
inline void appendU32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::byte>((v >> (8 * i)) & 0xFF));
}
// A u32 byte count and the UTF-8 bytes.
inline void appendText(Bytes& out, std::string_view text) {
    appendU32(out, static_cast<std::uint32_t>(text.size()));
    for (char c : text) out.push_back(static_cast<std::byte>(c));
}
// A u32 count and one u16 per channel.
inline void appendChannels(Bytes& out, std::span<const std::uint16_t> channels) {
    appendU32(out, static_cast<std::uint32_t>(channels.size()));
    for (auto c : channels) appendU16(out, c);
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
inline std::uint32_t readU32(std::span<const std::byte> data, std::int64_t offset, std::string_view what) {
    requireRange(data, offset, 4, what);
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::to_integer<std::uint32_t>(data[static_cast<std::size_t>(offset) + i]) << (8 * i);
    return v;
}
inline std::uint16_t readU16(std::span<const std::byte> data, std::int64_t offset, std::string_view what) {
    requireRange(data, offset, 2, what);
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(data[static_cast<std::size_t>(offset)]) |
                                      (std::to_integer<unsigned>(data[static_cast<std::size_t>(offset) + 1]) << 8));
}
inline void writeU32(std::span<std::byte> data, std::int64_t offset, std::uint32_t v, std::string_view what) {
    requireRange(data, offset, 4, what);
    for (int i = 0; i < 4; ++i) data[static_cast<std::size_t>(offset) + i] = static_cast<std::byte>((v >> (8 * i)) & 0xFF);
}
inline void writeU16(std::span<std::byte> data, std::int64_t offset, std::uint16_t v, std::string_view what) {
    requireRange(data, offset, 2, what);
    data[static_cast<std::size_t>(offset)] = static_cast<std::byte>(v & 0xFF);
    data[static_cast<std::size_t>(offset) + 1] = static_cast<std::byte>(v >> 8);
}
// Adds `delta` to the u32 at `offset`; a result outside 0 ... 2^32-1 throws.
inline void addU32(std::span<std::byte> data, std::int64_t offset, std::int64_t delta, std::string_view what) {
    const std::int64_t value = static_cast<std::int64_t>(readU32(data, offset, what)) + delta;
    if (value < 0 || value > 0xFFFF'FFFFLL)
        throw BuildFailure::message(std::string(what) + " at byte " + std::to_string(offset) + " would leave its 32-bit range");
    writeU32(data, offset, static_cast<std::uint32_t>(value), what);
}

}  // namespace PTXMixerBytes::detail
