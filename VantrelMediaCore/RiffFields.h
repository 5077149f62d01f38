#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Fixed-width field access for the chunked audio containers (RIFF, RF64, BW64,
// AIFF). Callers check the bounds before they read; the asserts only document it.
namespace RiffFields {

inline std::uint16_t le16(std::span<const std::byte> bytes, std::size_t at) {
    assert(at <= bytes.size() && bytes.size() - at >= 2);
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(bytes[at]) |
                                      (std::to_integer<unsigned>(bytes[at + 1]) << 8));
}

inline std::uint32_t le32(std::span<const std::byte> bytes, std::size_t at) {
    assert(at <= bytes.size() && bytes.size() - at >= 4);
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;) {
        value = (value << 8) | std::to_integer<std::uint32_t>(bytes[at + i]);
    }
    return value;
}

inline std::uint64_t le64(std::span<const std::byte> bytes, std::size_t at) {
    assert(at <= bytes.size() && bytes.size() - at >= 8);
    std::uint64_t value = 0;
    for (std::size_t i = 8; i-- > 0;) {
        value = (value << 8) | std::to_integer<std::uint64_t>(bytes[at + i]);
    }
    return value;
}

inline std::uint16_t be16(std::span<const std::byte> bytes, std::size_t at) {
    assert(at <= bytes.size() && bytes.size() - at >= 2);
    return static_cast<std::uint16_t>((std::to_integer<unsigned>(bytes[at]) << 8) |
                                      std::to_integer<unsigned>(bytes[at + 1]));
}

inline std::uint32_t be32(std::span<const std::byte> bytes, std::size_t at) {
    assert(at <= bytes.size() && bytes.size() - at >= 4);
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = (value << 8) | std::to_integer<std::uint32_t>(bytes[at + i]);
    }
    return value;
}

inline std::uint64_t be64(std::span<const std::byte> bytes, std::size_t at) {
    assert(at <= bytes.size() && bytes.size() - at >= 8);
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        value = (value << 8) | std::to_integer<std::uint64_t>(bytes[at + i]);
    }
    return value;
}

// The four bytes at `at` as ASCII text; the empty text when one of them is not ASCII.
inline std::string fourCC(std::span<const std::byte> bytes, std::size_t at) {
    assert(at <= bytes.size() && bytes.size() - at >= 4);
    std::string text;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto byte = std::to_integer<unsigned char>(bytes[at + i]);
        if (byte >= 0x80) {
            return {};
        }
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

inline bool hasFourCC(std::span<const std::byte> bytes, std::size_t at, std::string_view id) {
    assert(id.size() == 4);
    if (at > bytes.size() || bytes.size() - at < 4) {
        return false;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        if (std::to_integer<unsigned char>(bytes[at + i]) != static_cast<unsigned char>(id[i])) {
            return false;
        }
    }
    return true;
}

inline void putLE16(std::byte* out, std::uint16_t value) {
    out[0] = static_cast<std::byte>(value & 0xFF);
    out[1] = static_cast<std::byte>(value >> 8);
}

inline void putLE32(std::byte* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
    }
}

inline void putLE64(std::byte* out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
    }
}

// Chunk bodies of odd length are followed by one pad byte in RIFF and AIFF.
inline std::uint64_t paddedChunkEnd(std::uint64_t offset, std::uint32_t size) {
    return offset + 8 + size + (size & 1U);
}

}  // namespace RiffFields
