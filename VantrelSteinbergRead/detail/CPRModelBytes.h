#pragma once

// Bounds-checked reads at absolute positions for the project model's pattern readers.
// The project model reads values at fixed distances from patterns it searched for; a
// value that would lie outside the bytes is absent, never a fault. A read decodes its word
// in place once the range test has found it inside the bytes, as the shared big-endian
// reads (readUInt32BE and friends) do there: an event's read asks for dozens of words, and
// a call into those reads for each, to test the range again, cost more than the rest.

#include "VantrelSteinbergRead/Container/CPRGeometry.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace CPRModelBytes {

using Bytes = std::span<const std::byte>;

inline std::int64_t size(Bytes bytes) { return static_cast<std::int64_t>(bytes.size()); }

// Whether [position, position + count) lies inside the bytes.
inline bool has(Bytes bytes, std::int64_t position, std::int64_t count) {
    return position >= 0 && count >= 0 && position <= size(bytes) && count <= size(bytes) - position;
}

// The big-endian word of `Word`'s size at `position`, which a range test has found inside
// the bytes.
template <class Word>
Word wordAt(Bytes bytes, std::int64_t position) {
    Word word;
    std::memcpy(&word, bytes.data() + position, sizeof word);
    if constexpr (std::endian::native == std::endian::little) {
        if constexpr (sizeof word == 2) word = static_cast<Word>(__builtin_bswap16(word));
        else if constexpr (sizeof word == 4) word = __builtin_bswap32(word);
        else word = __builtin_bswap64(word);
    }
    return word;
}

inline std::optional<std::uint8_t> u8(Bytes bytes, std::int64_t position) {
    if (!has(bytes, position, 1)) return std::nullopt;
    return static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(position)]);
}
inline std::optional<std::uint16_t> u16(Bytes bytes, std::int64_t position) {
    if (!has(bytes, position, 2)) return std::nullopt;
    return wordAt<std::uint16_t>(bytes, position);
}
inline std::optional<std::uint32_t> u32(Bytes bytes, std::int64_t position) {
    if (!has(bytes, position, 4)) return std::nullopt;
    return wordAt<std::uint32_t>(bytes, position);
}
inline std::optional<std::uint64_t> u64(Bytes bytes, std::int64_t position) {
    if (!has(bytes, position, 8)) return std::nullopt;
    return wordAt<std::uint64_t>(bytes, position);
}
inline std::optional<float> f32(Bytes bytes, std::int64_t position) {
    if (!has(bytes, position, 4)) return std::nullopt;
    return std::bit_cast<float>(wordAt<std::uint32_t>(bytes, position));
}
inline std::optional<double> f64(Bytes bytes, std::int64_t position) {
    if (!has(bytes, position, 8)) return std::nullopt;
    return std::bit_cast<double>(wordAt<std::uint64_t>(bytes, position));
}
// Little-endian 32-bit float (plug-in state blobs).
inline std::optional<float> f32le(Bytes bytes, std::int64_t position) {
    const auto word = u32(bytes, position);
    if (!word) return std::nullopt;
    const std::uint32_t le = ((*word & 0xFF) << 24) | ((*word & 0xFF00) << 8) | ((*word >> 8) & 0xFF00) | (*word >> 24);
    return std::bit_cast<float>(le);
}
// Owner size of the geometry's width at `position` (the caller tests the range).
inline std::optional<std::int64_t> ownerSize(Bytes bytes, std::int64_t position, const CPRGeometry& geometry) {
    if (!has(bytes, position, geometry.sizeWidth)) return std::nullopt;
    if (geometry.sizeWidth == 4) return wordAt<std::uint32_t>(bytes, position);
    if (geometry.sizeWidth == 8) return static_cast<std::int64_t>(wordAt<std::uint64_t>(bytes, position));
    return readOwnerSize(bytes, position, geometry);
}

inline std::string_view text(Bytes bytes, std::int64_t position, std::int64_t count) {
    return {reinterpret_cast<const char*>(bytes.data()) + position, static_cast<std::size_t>(count)};
}
inline bool matches(Bytes bytes, std::int64_t position, std::string_view pattern) {
    return has(bytes, position, static_cast<std::int64_t>(pattern.size())) &&
           text(bytes, position, static_cast<std::int64_t>(pattern.size())) == pattern;
}
inline std::span<const std::byte> pattern(std::string_view text) {
    return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}
// First position of `needle` in [from, to) clipped to the bytes; -1 when absent.
inline std::int64_t find(Bytes bytes, std::string_view needle, std::int64_t from, std::int64_t to) {
    return findBytes(bytes, pattern(needle), from, to);
}

// Whether the width bytes at `position` are FF..FF (all) or FF..FE (alternate).
inline bool isFullMarker(Bytes bytes, std::int64_t position, std::int64_t width) {
    if (!has(bytes, position, width)) return false;
    for (std::int64_t i = 0; i < width; ++i)
        if (bytes[static_cast<std::size_t>(position + i)] != std::byte{0xFF}) return false;
    return true;
}
inline bool isAlternateMarker(Bytes bytes, std::int64_t position, std::int64_t width) {
    if (!has(bytes, position, width)) return false;
    for (std::int64_t i = 0; i + 1 < width; ++i)
        if (bytes[static_cast<std::size_t>(position + i)] != std::byte{0xFF}) return false;
    return bytes[static_cast<std::size_t>(position + width - 1)] == std::byte{0xFE};
}

// The eight bytes from `at` as one word, the first byte lowest, for the searches that
// test eight positions in one step; the caller has checked that the eight are there.
inline std::uint64_t eightBytesAt(const std::byte* at) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

inline constexpr std::uint64_t kLowBitsOfEachByte = 0x7F7F'7F7F'7F7F'7F7F;
inline constexpr std::uint64_t kHighBitOfEachByte = 0x8080'8080'8080'8080;

// The high bit of each byte of the word set where the byte is not zero: ((b & 7F) + 7F) | b
// has it from 1 on, and the sum stays inside its byte.
inline std::uint64_t nonZeroBytes(std::uint64_t word) {
    return (((word & kLowBitsOfEachByte) + kLowBitsOfEachByte) | word) & kHighBitOfEachByte;
}

// Rounding half away from zero into an integer; none for a value that is not finite or
// does not fit.
inline std::optional<std::int64_t> roundedInteger(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double rounded = std::round(value);
    if (rounded < -9.2233720368547758e18 || rounded >= 9.2233720368547758e18) return std::nullopt;
    return static_cast<std::int64_t>(rounded);
}

}  // namespace CPRModelBytes
