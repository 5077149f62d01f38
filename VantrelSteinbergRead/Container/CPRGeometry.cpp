#include "VantrelSteinbergRead/Container/CPRGeometry.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/PlatformByteSearch.h"
#include "VantrelSteinbergRead/Container/CPRError.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <limits>

namespace {

ByteCursor cursorAt(std::span<const std::byte> bytes, std::int64_t offset) {
    ByteCursor cursor(bytes);
    if (offset < 0) throw ByteCursorError("field before the start of the array", 0);
    cursor.seek(static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes.size())), "field offset");
    if (static_cast<std::uint64_t>(offset) > bytes.size())
        throw ByteCursorError("field past the end of the array", static_cast<std::uint64_t>(offset));
    return cursor;
}

}  // namespace

CPRGeometry CPRGeometry::init() { return CPRGeometry{}; }

CPRGeometry CPRGeometry::rif2(std::int64_t archiveBase) {
    return CPRGeometry{.tag = "RIF2",
                       .referenceWidth = 8,
                       .sizeWidth = 8,
                       .chunkHeaderSize = 12,
                       .containerHeaderSize = 16,
                       .archiveBase = archiveBase};
}

std::uint64_t CPRGeometry::referenceMask() const {
    assert(referenceWidth >= 1 && referenceWidth <= 8);
    return (std::uint64_t{1} << (referenceWidth * 8 - 1)) - 1;
}

std::vector<std::byte> CPRGeometry::classDeclarationMarker() const {
    return std::vector<std::byte>(static_cast<std::size_t>(referenceWidth), std::byte{0xFF});
}

std::vector<std::byte> CPRGeometry::alternateMarker() const {
    auto marker = classDeclarationMarker();
    marker.back() = std::byte{0xFE};
    return marker;
}

std::vector<std::byte> CPRGeometry::encodeOwnerReference(std::int64_t offset) const {
    assert(offset >= archiveBase);
    const auto word = static_cast<std::uint64_t>(offset - archiveBase) | (std::uint64_t{1} << (referenceWidth * 8 - 1));
    std::vector<std::byte> out(static_cast<std::size_t>(referenceWidth));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::byte>((word >> (8 * (out.size() - 1 - i))) & 0xFF);
    return out;
}

std::int64_t cprReferenceBaseOffset() { return kCPRWriterArchiveBase; }

std::uint16_t readUInt16BE(std::span<const std::byte> bytes, std::int64_t offset) {
    return cursorAt(bytes, offset).u16be("u16");
}
std::uint32_t readUInt32BE(std::span<const std::byte> bytes, std::int64_t offset) {
    return cursorAt(bytes, offset).u32be("u32");
}
std::uint64_t readUInt64BE(std::span<const std::byte> bytes, std::int64_t offset) {
    return cursorAt(bytes, offset).u64be("u64");
}
float readFloat32BE(std::span<const std::byte> bytes, std::int64_t offset) {
    return cursorAt(bytes, offset).f32be("f32");
}
double readFloat64BE(std::span<const std::byte> bytes, std::int64_t offset) {
    return cursorAt(bytes, offset).f64be("f64");
}

std::int64_t readOwnerSize(std::span<const std::byte> bytes, std::int64_t offset, const CPRGeometry& geometry) {
    auto cursor = cursorAt(bytes, offset);
    if (geometry.sizeWidth == 4) return cursor.u32be("owner size");
    return static_cast<std::int64_t>(cursor.u64be("owner size"));
}

std::int64_t readOwnerReference(std::span<const std::byte> bytes, std::int64_t offset, const CPRGeometry& geometry) {
    auto cursor = cursorAt(bytes, offset);
    const std::uint64_t word = geometry.referenceWidth == 4 ? cursor.u32be("owner reference") : cursor.u64be("owner reference");
    const auto low = static_cast<std::int64_t>(word & geometry.referenceMask());
    if (low > std::numeric_limits<std::int64_t>::max() - geometry.archiveBase)
        throw CPRError::malformed("owner reference overflows", offset);
    return geometry.archiveBase + low;
}

std::array<std::byte, 2> bytesUInt16BE(std::uint16_t value) {
    return {std::byte(value >> 8), std::byte(value & 0xFF)};
}

std::array<std::byte, 4> bytesUInt32BE(std::uint32_t value) {
    return {std::byte(value >> 24), std::byte((value >> 16) & 0xFF), std::byte((value >> 8) & 0xFF),
            std::byte(value & 0xFF)};
}

std::array<std::byte, 8> bytesUInt64BE(std::uint64_t value) {
    std::array<std::byte, 8> out{};
    for (int i = 0; i < 8; ++i) out[i] = std::byte((value >> (8 * (7 - i))) & 0xFF);
    return out;
}

void writeUInt32BE(std::vector<std::byte>& bytes, std::int64_t offset, std::uint32_t value) {
    (void)cursorAt(bytes, offset).take(4, "u32 to overwrite");
    const auto encoded = bytesUInt32BE(value);
    std::copy(encoded.begin(), encoded.end(), bytes.begin() + offset);
}

std::int64_t findBytes(std::span<const std::byte> haystack, std::span<const std::byte> pattern, std::int64_t from,
                       std::int64_t to) {
    const std::int64_t start = std::max<std::int64_t>(from, 0);
    const std::int64_t end = std::min<std::int64_t>(to, static_cast<std::int64_t>(haystack.size()));
    if (pattern.empty() || start >= end || end - start < static_cast<std::int64_t>(pattern.size())) return -1;
    const auto window = haystack.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    const auto hit = PlatformByteSearch::firstOccurrence(window, pattern);
    return hit ? start + static_cast<std::int64_t>(*hit) : -1;
}

std::int64_t findLastBytes(std::span<const std::byte> haystack, std::span<const std::byte> pattern, std::int64_t from,
                           std::int64_t to) {
    const std::int64_t start = std::max<std::int64_t>(from, 0);
    const std::int64_t end = std::min<std::int64_t>(to, static_cast<std::int64_t>(haystack.size()));
    const auto length = static_cast<std::int64_t>(pattern.size());
    if (pattern.empty() || start >= end || end - start < length) return -1;
    for (std::int64_t p = end - length; p >= start; --p)
        if (std::equal(pattern.begin(), pattern.end(), haystack.begin() + p)) return p;
    return -1;
}
