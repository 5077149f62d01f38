#pragma once

#include "VantrelPTXWrite/Blocks/PTXBlocks.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// Little-endian reads and writes over the writer's byte buffers. The callers
// check their bounds before they read; these never grow a buffer they patch.
namespace PTXTrackBytes::detail {

using Bytes = std::vector<std::byte>;

inline std::uint8_t u8(std::span<const std::byte> b, std::size_t at) { return std::to_integer<std::uint8_t>(b[at]); }
inline std::uint16_t u16(std::span<const std::byte> b, std::size_t at) {
    return static_cast<std::uint16_t>(u8(b, at) | u8(b, at + 1) << 8);
}
inline std::uint32_t u32(std::span<const std::byte> b, std::size_t at) {
    return static_cast<std::uint32_t>(u8(b, at)) | static_cast<std::uint32_t>(u8(b, at + 1)) << 8 |
           static_cast<std::uint32_t>(u8(b, at + 2)) << 16 | static_cast<std::uint32_t>(u8(b, at + 3)) << 24;
}
inline void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::byte>(v);
    b[at + 1] = static_cast<std::byte>(v >> 8);
}
inline void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::byte>(v >> (8 * i));
}
inline void add8(Bytes& b, std::uint8_t v) { b.push_back(static_cast<std::byte>(v)); }
inline void add16(Bytes& b, std::uint16_t v) {
    add8(b, static_cast<std::uint8_t>(v));
    add8(b, static_cast<std::uint8_t>(v >> 8));
}
inline void add32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) add8(b, static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void addZeros(Bytes& b, std::size_t n) { b.insert(b.end(), n, std::byte{0}); }
inline void addBytes(Bytes& b, std::span<const std::byte> v) { b.insert(b.end(), v.begin(), v.end()); }
inline void addText(Bytes& b, std::string_view text) {
    for (const char c : text) b.push_back(static_cast<std::byte>(c));
}
inline void addRaw(Bytes& b, std::initializer_list<std::uint8_t> v) {
    for (const auto x : v) add8(b, x);
}
// A block header: 5A, block type, 00, u32 size, u16 content type.
inline void addHeader(Bytes& b, std::uint8_t blockType, std::uint32_t size, std::uint16_t contentType) {
    const auto word = PTXBlocks::headerWord(contentType, size, blockType);
    b.insert(b.end(), word.begin(), word.end());
}
// True when a block header with that content type starts at `at` (the header fits the buffer).
inline bool blockAt(std::span<const std::byte> b, std::size_t at, std::uint16_t contentType) {
    return at + 9 <= b.size() && u8(b, at) == 0x5A && u16(b, at + 7) == contentType;
}

}  // namespace PTXTrackBytes::detail
