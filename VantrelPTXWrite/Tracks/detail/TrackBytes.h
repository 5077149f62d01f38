#pragma once

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// Byte building over the track writers' buffers; fixed-width fields go through
// the byte writer (ByteSink) and are read through the cursor.
namespace PTXTrackBytes::detail {

using Bytes = std::vector<std::byte>;

inline void addZeros(Bytes& b, std::size_t n) { b.insert(b.end(), n, std::byte{0}); }
inline void addBytes(Bytes& b, std::span<const std::byte> v) { b.insert(b.end(), v.begin(), v.end()); }
inline void addText(Bytes& b, std::string_view text) {
    for (const char c : text) b.push_back(static_cast<std::byte>(c));
}
inline void addRaw(Bytes& b, std::initializer_list<std::uint8_t> v) {
    for (const auto x : v) ByteSink::appendU8(b, x);
}
// A block header: 5A, block type, 00, u32 size, u16 content type.
inline void addHeader(Bytes& b, std::uint8_t blockType, std::uint32_t size, std::uint16_t contentType) {
    const auto word = PTXBlocks::headerWord(contentType, size, blockType);
    b.insert(b.end(), word.begin(), word.end());
}

}  // namespace PTXTrackBytes::detail
