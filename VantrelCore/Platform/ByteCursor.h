#pragma once

#include "VantrelCore/Platform/VantrelError.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// A read past the end of the bytes a cursor covers. The message names the field
// and the absolute offset, e.g. "chunk length: need 4 bytes at byte 1040, 3 left".
struct ByteCursorError : VantrelError {
    ByteCursorError(std::string message, std::uint64_t offset)
        : VantrelError(std::move(message)), offset(offset) {}
    std::uint64_t offset;  // absolute offset of the read that failed
};

// The one bounds-checked reader of binary data. Every read names the field it
// reads; a read that does not fit throws ByteCursorError and leaves the cursor
// where it was. The first failure sticks: every later read throws it again, so
// a reader that records a fault and goes on cannot silently read on past it.
// Offsets in messages are absolute: `baseOffset` is where the bytes start in the
// buffer the reader reports on.
class ByteCursor {
public:
    ByteCursor() = default;
    explicit ByteCursor(std::span<const std::byte> bytes, std::uint64_t baseOffset = 0)
        : bytes_(bytes), base_(baseOffset) {}

    // A cursor over `bytes` from `position` on, for reading a fixed-size field at a
    // known place (`ByteCursor::at(block, 7).u16le("content type")`); offsets in its
    // messages count from the start of `bytes`. A position past the end leaves
    // nothing to read, so the first read fails naming the field and the position.
    static ByteCursor at(std::span<const std::byte> bytes, std::uint64_t position) {
        const std::size_t from = position < bytes.size() ? static_cast<std::size_t>(position) : bytes.size();
        return ByteCursor(bytes.subspan(from), position);
    }

    std::uint8_t u8(std::string_view what);
    std::uint16_t u16le(std::string_view what);
    std::uint16_t u16be(std::string_view what);
    std::uint32_t u24le(std::string_view what);
    std::uint32_t u24be(std::string_view what);
    std::uint32_t u32le(std::string_view what);
    std::uint32_t u32be(std::string_view what);
    std::uint64_t u64le(std::string_view what);
    std::uint64_t u64be(std::string_view what);
    std::int8_t i8(std::string_view what) { return static_cast<std::int8_t>(u8(what)); }
    std::int16_t i16le(std::string_view what) { return static_cast<std::int16_t>(u16le(what)); }
    std::int16_t i16be(std::string_view what) { return static_cast<std::int16_t>(u16be(what)); }
    std::int32_t i32le(std::string_view what) { return static_cast<std::int32_t>(u32le(what)); }
    std::int32_t i32be(std::string_view what) { return static_cast<std::int32_t>(u32be(what)); }
    std::int64_t i64le(std::string_view what) { return static_cast<std::int64_t>(u64le(what)); }
    std::int64_t i64be(std::string_view what) { return static_cast<std::int64_t>(u64be(what)); }
    // A little-endian field of `width` bytes (0 to 8) whose width the format chooses
    // per session (addresses, positions); width 0 (a field left out) reads 0, not moving.
    std::uint64_t uintLE(std::size_t width, std::string_view what);
    float f32le(std::string_view what);
    float f32be(std::string_view what);
    double f64le(std::string_view what);
    double f64be(std::string_view what);

    // The next n bytes; the cursor moves past them.
    std::span<const std::byte> take(std::size_t n, std::string_view what);
    // The next n bytes as raw text (no encoding check).
    std::string text(std::size_t n, std::string_view what);
    // A cursor over the next n bytes, with absolute offsets; this cursor moves past them.
    // Reading a chunk's body through a child keeps a wrong length from spilling over.
    ByteCursor child(std::size_t n, std::string_view what);
    void skip(std::size_t n, std::string_view what);
    // Moves to a position counted from this cursor's start (the end itself is allowed).
    void seek(std::size_t position, std::string_view what);
    // Fails unless `count` entries of `entrySize` bytes fit in the bytes left; call
    // before reserving room for a count read from the file.
    void requireCount(std::uint64_t count, std::size_t entrySize, std::string_view what);

    std::uint64_t offset() const { return base_ + pos_; }
    std::uint64_t baseOffset() const { return base_; }
    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return bytes_.size() - pos_; }
    std::size_t size() const { return bytes_.size(); }
    bool atEnd() const { return pos_ == bytes_.size(); }
    std::span<const std::byte> bytes() const { return bytes_; }
    std::span<const std::byte> rest() const { return bytes_.subspan(pos_); }

    bool failed() const { return firstError_.has_value(); }
    const std::optional<ByteCursorError>& firstError() const { return firstError_; }

private:
    // Throws (and records) unless n bytes are left; returns where they start.
    const std::byte* need(std::size_t n, std::string_view what);
    [[noreturn]] void fail(std::string message);
    std::uint64_t readBE(std::size_t n, std::string_view what);
    std::uint64_t readLE(std::size_t n, std::string_view what);

    std::span<const std::byte> bytes_;
    std::size_t pos_ = 0;
    std::uint64_t base_ = 0;
    std::optional<ByteCursorError> firstError_;
};
