#include "VantrelSteinbergRead/Container/CPRGeometry.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/PlatformByteSearch.h"
#include "VantrelSteinbergRead/Container/CPRError.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

namespace {

// A cursor over the bytes from `offset` on, its offsets absolute: a read fails as one from a
// cursor over all of them moved to `offset` would, without the move (these reads serve
// every pattern reader, and the seek was a third of their cost).
ByteCursor cursorAt(std::span<const std::byte> bytes, std::int64_t offset) {
    if (offset < 0) throw ByteCursorError("field before the start of the array", 0);
    if (static_cast<std::uint64_t>(offset) > bytes.size())
        throw ByteCursorError("field past the end of the array", static_cast<std::uint64_t>(offset));
    return ByteCursor(bytes.subspan(static_cast<std::size_t>(offset)), static_cast<std::uint64_t>(offset));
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

namespace {

// The big-endian word of `Word`'s size at `offset`, read in place where it lies inside the
// array: the pattern readers ask for a few words of every event, and a cursor made for
// each cost several times the read. Elsewhere there is no word, and the caller's cursor
// read fails as it always did.
template <class Word>
std::optional<Word> wordInside(std::span<const std::byte> bytes, std::int64_t offset) {
    if (offset < 0 || static_cast<std::uint64_t>(offset) > bytes.size() ||
        bytes.size() - static_cast<std::size_t>(offset) < sizeof(Word))
        return std::nullopt;
    Word word;
    std::memcpy(&word, bytes.data() + offset, sizeof word);
    if constexpr (std::endian::native == std::endian::little) {
        if constexpr (sizeof word == 2) word = static_cast<Word>(__builtin_bswap16(word));
        else if constexpr (sizeof word == 4) word = __builtin_bswap32(word);
        else word = __builtin_bswap64(word);
    }
    return word;
}

}  // namespace

std::uint16_t readUInt16BE(std::span<const std::byte> bytes, std::int64_t offset) {
    if (const auto word = wordInside<std::uint16_t>(bytes, offset)) return *word;
    return cursorAt(bytes, offset).u16be("u16");
}
std::uint32_t readUInt32BE(std::span<const std::byte> bytes, std::int64_t offset) {
    if (const auto word = wordInside<std::uint32_t>(bytes, offset)) return *word;
    return cursorAt(bytes, offset).u32be("u32");
}
std::uint64_t readUInt64BE(std::span<const std::byte> bytes, std::int64_t offset) {
    if (const auto word = wordInside<std::uint64_t>(bytes, offset)) return *word;
    return cursorAt(bytes, offset).u64be("u64");
}
float readFloat32BE(std::span<const std::byte> bytes, std::int64_t offset) {
    if (const auto word = wordInside<std::uint32_t>(bytes, offset)) return std::bit_cast<float>(*word);
    return cursorAt(bytes, offset).f32be("f32");
}
double readFloat64BE(std::span<const std::byte> bytes, std::int64_t offset) {
    if (const auto word = wordInside<std::uint64_t>(bytes, offset)) return std::bit_cast<double>(*word);
    return cursorAt(bytes, offset).f64be("f64");
}

std::int64_t readOwnerSize(std::span<const std::byte> bytes, std::int64_t offset, const CPRGeometry& geometry) {
    if (geometry.sizeWidth == 4) {
        if (const auto word = wordInside<std::uint32_t>(bytes, offset)) return *word;
    } else if (const auto word = wordInside<std::uint64_t>(bytes, offset)) {
        return static_cast<std::int64_t>(*word);
    }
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

namespace {

// How common a byte is in a project: zero fills most fields, FF marks class declarations,
// 80 opens every reference word and small numbers fill the rest; of the others, the letters
// most used in names and paths, the space and 3F (which opens most doubles near 1) come up
// each about once in a hundred bytes, several times as often as the rest. The higher, the
// rarer; a table, as the searches rank each pattern's bytes every time.
constexpr std::array<std::uint8_t, 256> kRarity = [] {
    std::array<std::uint8_t, 256> rarity{};
    for (int value = 0; value < 256; ++value) rarity[value] = value == 0 ? 0 : value < 0x10 ? 2 : 4;
    rarity[0xFF] = 1;
    rarity[0x80] = 1;
    for (const char c : std::string_view("etaoinrslucd ?")) rarity[static_cast<unsigned char>(c)] = 3;
    return rarity;
}();

int rarity(std::byte b) { return kRarity[static_cast<unsigned char>(b)]; }

constexpr int kRarest = 4;

}  // namespace

std::int64_t findBytes(std::span<const std::byte> haystack, std::span<const std::byte> pattern, std::int64_t from,
                       std::int64_t to) {
    const std::int64_t start = std::max<std::int64_t>(from, 0);
    const std::int64_t end = std::min<std::int64_t>(to, static_cast<std::int64_t>(haystack.size()));
    if (pattern.empty() || start >= end || end - start < static_cast<std::int64_t>(pattern.size())) return -1;
    const auto window = haystack.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    if (pattern.size() < 2) {
        const auto hit = PlatformByteSearch::firstOccurrence(window, pattern);
        return hit ? start + static_cast<std::int64_t>(*hit) : -1;
    }
    // The owner searches of a large arrangement make this search hundreds of thousands of
    // times over short ranges, where a byte of the pattern comes up several times per range:
    // memchr finds the candidates by the first of the rarest bytes, and the byte after it (or
    // before it, at the pattern's end) turns most of them down before the whole pattern is
    // compared.
    std::size_t anchor = 0;
    for (std::size_t k = 1; k < pattern.size() && rarity(pattern[anchor]) < kRarest; ++k)
        if (rarity(pattern[k]) > rarity(pattern[anchor])) anchor = k;
    const std::size_t second = anchor + 1 < pattern.size() ? anchor + 1 : anchor - 1;
    const auto key = static_cast<unsigned char>(pattern[anchor]);
    const auto check = pattern[second];
    const std::size_t lastStart = window.size() - pattern.size();
    const std::byte* base = window.data();
    for (std::size_t position = 0; position <= lastStart;) {
        const void* found = std::memchr(base + position + anchor, key, lastStart - position + 1);
        if (found == nullptr) return -1;
        position = static_cast<std::size_t>(static_cast<const std::byte*>(found) - base) - anchor;
        if (base[position + second] == check && std::memcmp(base + position, pattern.data(), pattern.size()) == 0)
            return start + static_cast<std::int64_t>(position);
        ++position;
    }
    return -1;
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
