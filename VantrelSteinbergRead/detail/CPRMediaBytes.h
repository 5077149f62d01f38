#pragma once

// Absolute-offset reads of the media decoders. The media layouts are described by
// positions inside an owner ("the u32 at b + 26"), so the decoders test the room they
// need with `fits` first and then read at that position through the shared byte cursor.

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace CPRMediaBytes {

using Bytes = std::span<const std::byte>;

// Whether the n bytes at `at` lie before `end` and inside the file.
bool fits(Bytes bytes, std::int64_t at, std::int64_t n, std::int64_t end);

// Reads that require the field inside the file (callers test `fits` first).
std::uint16_t u16(Bytes bytes, std::int64_t at);
std::uint32_t u32(Bytes bytes, std::int64_t at);
double f64(Bytes bytes, std::int64_t at);
// A width-byte big-endian word (width 4 or 8).
std::uint64_t word(Bytes bytes, std::int64_t at, std::int64_t width);

// Whether [from, to) is inside the file and holds only 00 bytes.
bool allZero(Bytes bytes, std::int64_t from, std::int64_t to);
// Whether the bytes at `at`, before `end`, are `text`.
bool matches(Bytes bytes, std::int64_t at, std::int64_t end, std::string_view text);
// Whether the reference-width bytes at `at`, before `end`, are the full (FF..FF) or the
// base-class (FF..FE) declaration marker.
bool atFullMarker(Bytes bytes, const CPRGeometry& geometry, std::int64_t at, std::int64_t end);
bool atBaseMarker(Bytes bytes, const CPRGeometry& geometry, std::int64_t at, std::int64_t end);
// Whether the byte at `at`, before `end`, has its top bit set.
bool atTopBit(Bytes bytes, std::int64_t at, std::int64_t end);

// Lower-case hexadecimal of [from, to), clipped to the file.
std::string hex(Bytes bytes, std::int64_t from, std::int64_t to);

bool isRIF2(const CPRGeometry& geometry);

}  // namespace CPRMediaBytes
