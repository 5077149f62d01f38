#pragma once

#include "VantrelCore/Platform/ByteCursor.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Field reads at absolute offsets of a session buffer, all through the shared
// cursor: a read that would leave the buffer throws ByteCursorError naming the
// field and the offset. Callers whose layout says "absent" test `spans` first.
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

inline std::uint8_t u8(Bytes bytes, std::int64_t offset, std::string_view what) {
    return cursorAt(bytes, offset, what).u8(what);
}
inline std::uint16_t u16(Bytes bytes, std::int64_t offset, std::string_view what) {
    return cursorAt(bytes, offset, what).u16le(what);
}
inline std::uint32_t u32(Bytes bytes, std::int64_t offset, std::string_view what) {
    return cursorAt(bytes, offset, what).u32le(what);
}
inline std::int32_t i32(Bytes bytes, std::int64_t offset, std::string_view what) {
    return cursorAt(bytes, offset, what).i32le(what);
}
inline std::int64_t i64(Bytes bytes, std::int64_t offset, std::string_view what) {
    return cursorAt(bytes, offset, what).i64le(what);
}
inline double f64(Bytes bytes, std::int64_t offset, std::string_view what) {
    return cursorAt(bytes, offset, what).f64le(what);
}
inline Bytes take(Bytes bytes, std::int64_t offset, std::int64_t count, std::string_view what) {
    auto cursor = cursorAt(bytes, offset, what);
    return cursor.take(count < 0 ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(count), what);
}

// True when the bytes at `offset` equal `expected` (false when they run past the end).
inline bool matches(Bytes bytes, std::int64_t offset, std::span<const std::uint8_t> expected) {
    if (!spans(bytes, offset, static_cast<std::int64_t>(expected.size()))) return false;
    auto got = take(bytes, offset, static_cast<std::int64_t>(expected.size()), "fixed bytes");
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (std::to_integer<std::uint8_t>(got[i]) != expected[i]) return false;
    return true;
}

// True when `count` bytes at `offset` lie inside the buffer and are all zero.
inline bool allZero(Bytes bytes, std::int64_t offset, std::int64_t count) {
    if (!spans(bytes, offset, count)) return false;
    for (auto b : take(bytes, offset, count, "zero bytes"))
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
