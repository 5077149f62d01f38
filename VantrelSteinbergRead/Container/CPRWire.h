#pragma once

// Reading helpers shared by the Steinberg decoders. Every decoder reads through
// a ByteCursor bounded to the structure it decodes (its owner, record or
// chunk), so a wrong length can never carry a read into a neighbour.

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelSteinbergRead/Container/CPRArchiveRecords.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace CPRWire {

using Bytes = std::span<const std::byte>;

// Absolute offset of the cursor's next byte.
inline std::int64_t at(const ByteCursor& cursor) { return static_cast<std::int64_t>(cursor.offset()); }

// A cursor over [start, end) of the file whose offsets are absolute. Throws
// CPRError(text, start) when the range is not inside the file.
ByteCursor region(Bytes file, std::int64_t start, std::int64_t end, const char* text);

// A cursor that starts at `position` of `parent` (an absolute offset inside it)
// and ends where the parent ends. Throws CPRError(text, position) when outside.
ByteCursor from(const ByteCursor& parent, std::int64_t position, const char* text);

// Whether the next bytes equal `pattern` (does not move the cursor).
bool startsWith(const ByteCursor& cursor, std::span<const std::byte> pattern);
bool startsWithText(const ByteCursor& cursor, std::string_view text);
bool atFullMarker(const ByteCursor& cursor, const CPRGeometry& geometry);
bool atBaseMarker(const ByteCursor& cursor, const CPRGeometry& geometry);
// Whether the next byte exists and has its top bit set (a class reference or a marker).
bool atTopBit(const ByteCursor& cursor);
// The next byte, or none at the end.
std::optional<std::uint8_t> peekByte(const ByteCursor& cursor);

// A width-byte big-endian word (width 4 or 8).
std::uint64_t word(ByteCursor& cursor, std::int64_t width, std::string_view what);
// An owner size of the geometry's size width; an 8-byte size with the top bit set is negative.
std::int64_t ownerSize(ByteCursor& cursor, const CPRGeometry& geometry);
// archiveBase + the low bits of a reference word; none when the sum overflows.
std::optional<std::int64_t> referenceTarget(std::uint64_t word, const CPRGeometry& geometry);
// Reads a reference-width word and decodes it as a reference (the top bit is not checked).
std::optional<std::int64_t> readReference(ByteCursor& cursor, const CPRGeometry& geometry);

// u32 length, then exactly `name` and one 00. False when anything differs or does not
// fit; the cursor position is then unspecified (callers fail).
bool readExpectedName(ByteCursor& cursor, std::string_view name);

// A declared class name: u32 length L >= 2, L bytes whose last is the only 00,
// decoded as UTF-8 with replacement. None when malformed or not fitting.
std::optional<std::string> readDeclaredName(ByteCursor& cursor);

// A string with the 00 EF BB BF trailer: u32 length L >= 4 (counting the trailer).
// None when the length is short, does not fit before the cursor's end, or the trailer is wrong.
// The text is returned raw: each caller decides whether ill-formed UTF-8 is refused or replaced.
std::optional<std::string> readTrailerString(ByteCursor& cursor);

CPRClassDecl declaration(std::int64_t offset, std::string name, bool isFull, const CPRGeometry& geometry);

// Throws CPRError::malformed(text, offset).
[[noreturn]] void fail(const std::string& text, std::int64_t offset);
[[noreturn]] inline void fail(const std::string& text, const ByteCursor& cursor) { fail(text, at(cursor)); }

}  // namespace CPRWire
