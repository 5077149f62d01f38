#pragma once

#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/Video/PTXVideoFailure.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Byte building shared by the video writers; fixed-width fields go through the
// byte writer (ByteSink).
namespace detail::PTXVideoBytes {

using Bytes = std::vector<std::byte>;

inline void putBytes(Bytes& out, std::span<const std::byte> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

inline void putText(Bytes& out, std::string_view text) {
    for (const char c : text) out.push_back(static_cast<std::byte>(c));
}

// A u32 byte count and the UTF-8 bytes.
inline void putCountedText(Bytes& out, std::string_view text, const std::string& what) {
    if (text.size() > 0xFFFFFFFFu)
        throw PTXVideoFailure::valueOutOfRange(what + " length", static_cast<std::int64_t>(text.size()),
                                               "0 to 4294967295 bytes");
    ByteSink::appendU32le(out, text.size());
    putText(out, text);
}

// A value checked against [low, high] before it is written into a field.
inline std::uint64_t checked(const std::string& what, std::int64_t value, std::int64_t low, std::int64_t high) {
    if (value < low || value > high)
        throw PTXVideoFailure::valueOutOfRange(what, value, std::to_string(low) + " to " + std::to_string(high));
    return static_cast<std::uint64_t>(value);
}

// The video blocks' last seven bytes are written after them, by the next row
// or by the owner that closes them; their size value counts those bytes with
// the content type and the payload.
inline constexpr std::size_t kClosingLength = 7;
inline constexpr std::size_t kContentTypeLength = 2;

// The size value of a block of `payloadLength` payload bytes whose seven
// closing bytes follow it.
inline std::uint64_t sizeClosedAfter(std::size_t payloadLength) {
    return kContentTypeLength + std::uint64_t{payloadLength} + kClosingLength;
}

// A block's 9-byte header: 5A, block type, 00, u32 size, u16 content type.
inline Bytes header(std::uint8_t blockType, std::uint64_t size, std::uint16_t contentType) {
    if (size > 0xFFFFFFFFu)
        throw PTXVideoFailure::valueOutOfRange("A block's size", static_cast<std::int64_t>(size),
                                               "0 to 4294967295 bytes");
    const auto word = PTXBlocks::headerWord(contentType, static_cast<std::int64_t>(size), blockType);
    // Room for the body that follows, which the callers append at once.
    Bytes out;
    out.reserve(word.size() + static_cast<std::size_t>(std::min<std::uint64_t>(size, 1u << 16)));
    out.insert(out.end(), word.begin(), word.end());
    return out;
}

}  // namespace detail::PTXVideoBytes
