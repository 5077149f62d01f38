/*
 * Provides bounds-checked primitives for decoding big-endian structures out of a byte span. A
 * caller narrows the file with region() or from(), peeks at the next bytes to choose a case, then
 * reads words, references and strings through the same cursor. Peeks leave the cursor where it
 * was; reads advance it. Malformed strings come back as none or false, while a bad range throws
 * through fail(). No state is held between calls beyond the cursor passed in.
 */
#include "VantrelSteinbergRead/Container/CPRWire.h"

#include "VantrelSteinbergRead/Container/CPRText.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace CPRWire {

// Checking end against start and the file size before the casts keeps the unsigned subtraction
// from wrapping. start == end is accepted and gives an empty cursor; a negative start is reported
// as offset 0.
ByteCursor region(Bytes file, std::int64_t start, std::int64_t end, const char* text) {
    if (start < 0 || end < start || end > static_cast<std::int64_t>(file.size())) fail(text, std::max<std::int64_t>(start, 0));
    return ByteCursor(file.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)),
                      static_cast<std::uint64_t>(start));
}

ByteCursor from(const ByteCursor& parent, std::int64_t position, const char* text) {
    // The parent may already have moved, so its first byte is found by taking its position off its
    // absolute offset: at 120 with position 20 and size 50 it spans 100 to 150. Position 150 is
    // accepted and leaves nothing to read.
    const auto start = at(parent) - static_cast<std::int64_t>(parent.position());
    const auto end = start + static_cast<std::int64_t>(parent.size());
    if (position < start || position > end) fail(text, std::max<std::int64_t>(position, 0));
    ByteCursor cursor = parent;
    cursor.seek(static_cast<std::size_t>(position - start), text);
    return cursor;
}

bool startsWith(const ByteCursor& cursor, std::span<const std::byte> pattern) {
    if (cursor.remaining() < pattern.size()) return false;
    return std::memcmp(cursor.rest().data(), pattern.data(), pattern.size()) == 0;
}

bool startsWithText(const ByteCursor& cursor, std::string_view text) {
    return startsWith(cursor, std::as_bytes(std::span(text.data(), text.size())));
}

bool atFullMarker(const ByteCursor& cursor, const CPRGeometry& geometry) {
    const auto w = static_cast<std::size_t>(geometry.referenceWidth);
    if (cursor.remaining() < w) return false;
    const auto rest = cursor.rest();
    for (std::size_t i = 0; i < w; ++i)
        if (rest[i] != std::byte{0xFF}) return false;
    return true;
}

// Differs from the full marker in the last byte alone: with width 4, FF FF FF FE against FF FF FF
// FF.
bool atBaseMarker(const ByteCursor& cursor, const CPRGeometry& geometry) {
    const auto w = static_cast<std::size_t>(geometry.referenceWidth);
    if (cursor.remaining() < w) return false;
    const auto rest = cursor.rest();
    for (std::size_t i = 0; i + 1 < w; ++i)
        if (rest[i] != std::byte{0xFF}) return false;
    return rest[w - 1] == std::byte{0xFE};
}

bool atTopBit(const ByteCursor& cursor) {
    return cursor.remaining() >= 1 && (static_cast<std::uint8_t>(cursor.rest()[0]) & 0x80) != 0;
}

std::optional<std::uint8_t> peekByte(const ByteCursor& cursor) {
    if (cursor.remaining() < 1) return std::nullopt;
    return static_cast<std::uint8_t>(cursor.rest()[0]);
}

std::uint64_t word(ByteCursor& cursor, std::int64_t width, std::string_view what) {
    return width == 4 ? cursor.u32be(what) : cursor.u64be(what);
}

std::int64_t ownerSize(ByteCursor& cursor, const CPRGeometry& geometry) {
    return static_cast<std::int64_t>(word(cursor, geometry.sizeWidth, "owner size"));
}

std::optional<std::int64_t> referenceTarget(std::uint64_t value, const CPRGeometry& geometry) {
    const auto low = static_cast<std::int64_t>(value & geometry.referenceMask());
    // Comparing with the room left above archiveBase avoids doing the signed addition first, whose
    // overflow would be undefined.
    if (low > std::numeric_limits<std::int64_t>::max() - geometry.archiveBase) return std::nullopt;
    return geometry.archiveBase + low;
}

std::optional<std::int64_t> readReference(ByteCursor& cursor, const CPRGeometry& geometry) {
    return referenceTarget(word(cursor, geometry.referenceWidth, "class reference"), geometry);
}

bool readExpectedName(ByteCursor& cursor, std::string_view name) {
    if (cursor.remaining() < 4) return false;
    const auto length = cursor.u32be("declared name length");
    // The stored length counts the closing zero, so a 5-byte name must declare 6. The test also
    // makes the body at least one byte long, which body.back() needs.
    if (length != name.size() + 1 || cursor.remaining() < length) return false;
    const auto body = CPRText::view(cursor.take(length, "declared name"));
    return body.substr(0, name.size()) == name && body.back() == '\0';
}

std::optional<std::string> readDeclaredName(ByteCursor& cursor) {
    if (cursor.remaining() < 4) return std::nullopt;
    const auto length = cursor.u32be("declared name length");
    if (length < 2 || cursor.remaining() < length) return std::nullopt;
    const auto body = CPRText::view(cursor.take(length, "declared name"));
    if (body.back() != '\0' || body.substr(0, body.size() - 1).find('\0') != std::string_view::npos) return std::nullopt;
    return CPRText::decodeReplacingInvalid(body.substr(0, body.size() - 1));
}

std::optional<std::string> readTrailerString(ByteCursor& cursor) {
    if (cursor.remaining() < 4) return std::nullopt;
    const auto length = cursor.u32be("string length");
    // A length of 4 is the trailer alone and yields an empty string; 9 yields 5 bytes of text.
    if (length < 4 || cursor.remaining() < length) return std::nullopt;
    const auto body = CPRText::view(cursor.take(length, "string"));
    if (body.substr(body.size() - 4) != std::string_view("\0\xEF\xBB\xBF", 4)) return std::nullopt;
    return std::string(body.substr(0, body.size() - 4));
}

// The reference is kept relative to archiveBase, the inverse of referenceTarget() for distances
// that fit the reference mask.
CPRClassDecl declaration(std::int64_t offset, std::string name, bool isFull, const CPRGeometry& geometry) {
    return CPRClassDecl{.declarationOffset = offset,
                        .className = std::move(name),
                        .isFull = isFull,
                        .reference = offset - geometry.archiveBase};
}

void fail(const std::string& text, std::int64_t offset) { throw CPRError::malformed(text, offset); }

}  // namespace CPRWire
