#pragma once

#include "VantrelCore/Platform/ByteCursor.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Field reads at absolute offsets of a session buffer, with the shared cursor's
// checks: a read that would leave the buffer throws ByteCursorError naming the
// field and the offset. Callers whose layout says "absent" test `spans` first.
//
// A read that lies inside the buffer is taken straight from it; only one that does
// not goes through a cursor, for its error. The writers' and readers' searches
// make millions of these reads, and a cursor set up for each cost more than the
// search around it.
namespace detail::PTXBytes {

using Bytes = std::span<const std::byte>;

// True when `count` bytes starting at `offset` lie inside the buffer.
inline bool spans(Bytes bytes, std::int64_t offset, std::int64_t count) {
    return offset >= 0 && count >= 0 && static_cast<std::uint64_t>(offset) <= bytes.size() &&
           static_cast<std::uint64_t>(count) <= bytes.size() - static_cast<std::uint64_t>(offset);
}

// A cursor over the whole buffer positioned at `offset`.
inline ByteCursor cursorAt(Bytes bytes, std::int64_t offset, std::string_view what) {
    ByteCursor cursor(bytes);
    cursor.seek(offset < 0 ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(offset), what);
    return cursor;
}

// The little-endian value of `width` bytes that lie inside the buffer.
inline std::uint64_t littleEndianAt(Bytes bytes, std::int64_t offset, int width) {
    std::uint64_t value = 0;
    for (int i = width; i-- > 0;)
        value = (value << 8) | std::to_integer<std::uint64_t>(bytes[static_cast<std::size_t>(offset) + static_cast<std::size_t>(i)]);
    return value;
}

inline std::uint8_t u8(Bytes bytes, std::int64_t offset, std::string_view what) {
    if (spans(bytes, offset, 1)) return std::to_integer<std::uint8_t>(bytes[static_cast<std::size_t>(offset)]);
    return cursorAt(bytes, offset, what).u8(what);
}
inline std::uint16_t u16(Bytes bytes, std::int64_t offset, std::string_view what) {
    if (spans(bytes, offset, 2)) return static_cast<std::uint16_t>(littleEndianAt(bytes, offset, 2));
    return cursorAt(bytes, offset, what).u16le(what);
}
inline std::uint32_t u32(Bytes bytes, std::int64_t offset, std::string_view what) {
    if (spans(bytes, offset, 4)) return static_cast<std::uint32_t>(littleEndianAt(bytes, offset, 4));
    return cursorAt(bytes, offset, what).u32le(what);
}
inline std::int32_t i32(Bytes bytes, std::int64_t offset, std::string_view what) {
    return static_cast<std::int32_t>(u32(bytes, offset, what));
}
inline std::int64_t i64(Bytes bytes, std::int64_t offset, std::string_view what) {
    if (spans(bytes, offset, 8)) return static_cast<std::int64_t>(littleEndianAt(bytes, offset, 8));
    return cursorAt(bytes, offset, what).i64le(what);
}
inline double f64(Bytes bytes, std::int64_t offset, std::string_view what) {
    if (spans(bytes, offset, 8)) return std::bit_cast<double>(littleEndianAt(bytes, offset, 8));
    return cursorAt(bytes, offset, what).f64le(what);
}
inline Bytes take(Bytes bytes, std::int64_t offset, std::int64_t count, std::string_view what) {
    if (spans(bytes, offset, count)) return bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(count));
    auto cursor = cursorAt(bytes, offset, what);
    return cursor.take(count < 0 ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(count), what);
}

// True when the bytes at `offset` equal `expected` (false when they run past the end).
inline bool matches(Bytes bytes, std::int64_t offset, std::span<const std::uint8_t> expected) {
    if (!spans(bytes, offset, static_cast<std::int64_t>(expected.size()))) return false;
    const auto* got = bytes.data() + offset;
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (std::to_integer<std::uint8_t>(got[i]) != expected[i]) return false;
    return true;
}

// True when `count` bytes at `offset` lie inside the buffer and are all zero.
inline bool allZero(Bytes bytes, std::int64_t offset, std::int64_t count) {
    if (!spans(bytes, offset, count)) return false;
    for (auto b : bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(count)))
        if (b != std::byte{0}) return false;
    return true;
}

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// scalars above U+10FFFF).
bool isValidUTF8(Bytes text);

// The bytes as a text when they are well-formed UTF-8.
std::optional<std::string> utf8Text(Bytes text);

// "0x" and four upper-case hexadecimal digits, for messages naming a content type.
std::string contentTypeText(std::uint16_t contentType);

}  // namespace detail::PTXBytes
