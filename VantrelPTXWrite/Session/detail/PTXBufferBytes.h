#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

// Little-endian reads and writes at absolute positions of a session buffer. The
// callers have checked the positions against the buffer's length.
namespace detail::PTXBufferBytes {

inline std::uint8_t u8(std::span<const std::byte> b, std::int64_t at) {
    return std::to_integer<std::uint8_t>(b[static_cast<std::size_t>(at)]);
}

inline std::uint16_t u16(std::span<const std::byte> b, std::int64_t at) {
    return static_cast<std::uint16_t>(u8(b, at) | u8(b, at + 1) << 8);
}

inline std::uint32_t u32(std::span<const std::byte> b, std::int64_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | u8(b, at + i);
    return v;
}

inline std::uint64_t u64(std::span<const std::byte> b, std::int64_t at) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | u8(b, at + i);
    return v;
}

inline void put8(std::span<std::byte> b, std::int64_t at, std::uint8_t v) { b[static_cast<std::size_t>(at)] = std::byte{v}; }

inline void putN(std::span<std::byte> b, std::int64_t at, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) put8(b, at + i, static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void put32(std::span<std::byte> b, std::int64_t at, std::uint32_t v) { putN(b, at, v, 4); }

inline void append8(std::vector<std::byte>& out, std::uint8_t v) { out.push_back(std::byte{v}); }

inline void appendN(std::vector<std::byte>& out, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) out.push_back(std::byte{static_cast<std::uint8_t>(v >> (8 * i))});
}

inline void appendText(std::vector<std::byte>& out, std::string_view text) {
    for (const char c : text) out.push_back(static_cast<std::byte>(c));
}

inline void appendF64(std::vector<std::byte>& out, double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    appendN(out, bits, 8);
}

inline void appendZeros(std::vector<std::byte>& out, std::size_t n) { out.insert(out.end(), n, std::byte{0}); }

}  // namespace detail::PTXBufferBytes
