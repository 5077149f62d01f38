/*
 * Walks the tempo registry and then the signature registry byte by byte, to prove where three
 * class declarations stand before handing them out. The tempo walk finds the two track-variation
 * declarations; the signature walk must refer back to those same positions and ends in the
 * attribute declaration. The order is therefore fixed, and the result is either all three
 * declarations or an empty list, while a structure that disagrees goes to `fail` with its
 * position. Cursor offsets are absolute in the project's bytes throughout, so positions from one
 * registry can be compared with references in the other.
 */
#include "VantrelSteinbergRead/Container/CPRMusicalRegistry.h"

#include "VantrelSteinbergRead/Container/FAttributes.h"
#include "VantrelSteinbergRead/Container/CPRWire.h"

#include <cmath>

namespace CPRMusicalRegistry {

using CPRWire::at;
using CPRWire::fail;

namespace {

using Block = std::span<const std::uint8_t>;
constexpr std::uint8_t kENTT[14] = {'E', 'N', 'T', 'T', 0, 1, 0, 0, 0, 0, 0, 0, 0, 1};
constexpr std::uint8_t kICVT[6] = {'i', 'C', 'V', 'T', 0, 0x22};
constexpr std::uint8_t kKCOL[14] = {'k', 'c', 'o', 'L', 8, 1, 0, 0, 0, 0, 0, 0, 0, 0};
// In the tempo registry only these six bytes of a 14-byte block are compared and the other eight
// are skipped; the signature registry compares all fourteen of its own block.
constexpr std::uint8_t kSHTEMusical[6] = {'s', 'h', 't', 'E', 0, 1};
constexpr std::uint8_t kSHTESignature[14] = {'s', 'h', 't', 'E', 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 0x79, 0x1C, 0xC4};
constexpr std::uint8_t kDILT[14] = {'D', 'I', 'L', 'T', 0, 1, 0, 0, 0, 0, 0, 0, 0, 1};
constexpr std::uint8_t kSCOL[14] = {'S', 'c', 'o', 'L', 8, 1, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr std::uint8_t kSKLC[6] = {'s', 'k', 'l', 'C', 0, 2};

// Consumes `length` bytes when they start with `prefix` (the rest of a block is not compared).
bool takeBlock(ByteCursor& cursor, Block prefix, std::size_t length) {
    // A mismatch must leave the cursor where it was: the tempo check tries kKCOL first and then
    // kICVT at the same place.
    if (cursor.remaining() < length || !CPRWire::startsWith(cursor, std::as_bytes(prefix))) return false;
    cursor.skip(length, "registry block");
    return true;
}
bool takeBlock(ByteCursor& cursor, Block block) { return takeBlock(cursor, block, block.size()); }

// The messages of a full declaration inside a registry.
struct FullDeclaration {
    // The marker's position identifies the declaration: references are compared with it, and it is
    // what the registry finally reports.
    std::int64_t markerAt = 0;
    std::int64_t payloadStart = 0;
    std::int64_t payloadEnd = 0;
};

FullDeclaration readFull(ByteCursor& cursor, const CPRGeometry& geometry, std::string_view className) {
    const auto w = static_cast<std::size_t>(geometry.referenceWidth);
    const auto markerAt = at(cursor);
    if (cursor.remaining() < w || !CPRWire::atFullMarker(cursor, geometry)) fail("missing musical registry declaration", markerAt);
    cursor.skip(w, "marker");
    if (!CPRWire::readExpectedName(cursor, className) || cursor.remaining() < 2 || cursor.u16be("revision") != 0)
        fail("invalid musical registry declaration", markerAt);
    // Four bytes are enough for the size because readMusicalRegistryDeclarations turns away
    // geometries with another size width.
    if (cursor.remaining() < 4) fail("truncated musical registry owner", cursor);
    const auto sizeAt = at(cursor);
    const auto size = CPRWire::ownerSize(cursor, geometry);
    if (size < 0 || static_cast<std::uint64_t>(size) > cursor.remaining()) fail("musical registry owner exceeds parent", sizeAt);
    // The cursor stays at the payload's start, so the caller has to read the payload or move past
    // it. The size was checked against this cursor's remaining bytes, which keeps a nested
    // declaration inside its parent.
    return {markerAt, at(cursor), at(cursor) + size};
}

// Collection body: u32 10, u16 2, u32 1.
bool takeCollectionWords(ByteCursor& cursor) {
    if (cursor.remaining() < 10) return false;
    // The reads stop at the first word that differs, leaving the cursor partway, so a false result
    // is only good for failing.
    return cursor.u32be("collection word") == 10 && cursor.u16be("collection word") == 2 &&
           cursor.u32be("variation count") == 1;
}

bool takeZeros(ByteCursor& cursor, std::size_t n) {
    if (cursor.remaining() < n) return false;
    for (auto b : cursor.take(n, "zeros"))
        if (b != std::byte{0}) return false;
    return true;
}

bool validTempoEntry(ByteCursor& entry, bool first, bool& rampSeen) {
    // The four fields fill the 22 bytes of an entry: 4 + 8 + 8 + 2.
    const auto secondsPerQuarter = entry.f32be("tempo");
    const auto position = entry.f64be("position");
    const auto second = entry.f64be("second position");
    const auto ramp = entry.u16be("ramp");
    if (!std::isfinite(secondsPerQuarter) || !(secondsPerQuarter > 0) || !std::isfinite(position) || !std::isfinite(second))
        return false;
    // The first entry may not be a ramp. A later one sets rampSeen, which is never cleared, so a
    // single ramp anywhere makes the kENTT block compulsory.
    if (ramp > 1 || (first && ramp == 1)) return false;
    if (ramp == 1) rampSeen = true;
    return true;
}

// Both positions stay 0 when `proceed` is false, so they mean something only after that flag has
// been looked at.
struct MusicalDeclarations {
    std::int64_t collection = 0;  // D1
    std::int64_t variation = 0;   // D2
    bool proceed = true;          // false when the registry holds a single block
};

MusicalDeclarations checkMusicalRegistry(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                         const CPRIndexedOwner& owner) {
    auto cursor = CPRWire::region(bytes, owner.payloadStart, owner.payloadEnd, "musical registry");
    if (cursor.remaining() < 4) fail("empty musical registry", owner.payloadStart);
    const auto count = cursor.u32be("tempo entry count");
    if (count == 0) fail("empty musical registry", owner.payloadStart);
    // Dividing the remaining bytes bounds the count before the loop without a product that could
    // overflow: with 45 bytes left, 45 / 22 allows two entries and a count of 3 fails.
    if (count > cursor.remaining() / 22) fail("musical registry count exceeds owner", owner.payloadStart);
    bool rampSeen = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto entryAt = at(cursor);
        auto entry = cursor.child(22, "tempo entry");
        if (!validTempoEntry(entry, i == 0, rampSeen)) fail("invalid musical registry entry", entryAt);
    }
    const auto prefixAt = at(cursor);
    if (cursor.remaining() < 10) fail("invalid musical registry prefix", prefixAt);
    const auto tempo = cursor.f32be("fixed tempo");
    // Cubase 7 sets the second of the five reserved bytes to 1; later versions leave it 0.
    const auto reserved = cursor.take(5, "reserved");
    const bool reservedOK = reserved[0] == std::byte{0} && (reserved[1] == std::byte{0} || reserved[1] == std::byte{1}) &&
                            reserved[2] == std::byte{0} && reserved[3] == std::byte{0} && reserved[4] == std::byte{0};
    if (!std::isfinite(tempo) || !(tempo > 0) || !reservedOK) fail("invalid musical registry prefix", prefixAt);
    const auto blocks = cursor.u8("block count");
    // With a single block there is no variation to name, and the bytes after the count are not
    // looked at.
    if (blocks == 1) return {.proceed = false};
    if (rampSeen && !takeBlock(cursor, kENTT)) fail("invalid musical registry ramp owner", cursor);
    // Cubase LE and Elements write the event without the track-variation core: the lock
    // block follows at once, then the trailer of an event of several points. Such an
    // event declares nothing the registry could name.
    if (const auto coreless = at(cursor); takeBlock(cursor, kKCOL)) {
        // The trailer is taken only when it is exactly what remains. If 14 bytes remain but do not
        // start with its prefix, the cursor is not at the end and the next check fails.
        const bool trailer = cursor.remaining() == 14 && takeBlock(cursor, kSHTEMusical, 14);
        if (!cursor.atEnd() && !(cursor.remaining() == 4 && cursor.u32be("terminal scalar") == 0))
            fail("invalid musical registry event trailer", coreless + 14);
        // Only the lock block is certain here, so the base is 1 instead of the 2 used with a core:
        // a ramp and a trailer make 3. The error points at prefixAt + 9, the count byte after the
        // four tempo bytes and five reserved ones.
        if (blocks != 1 + (rampSeen ? 1 : 0) + (trailer ? 1 : 0)) fail("invalid musical registry attribute count", prefixAt + 9);
        return {.proceed = false};
    }
    if (!takeBlock(cursor, kICVT)) fail("missing musical registry core", cursor);
    // The two base declarations stand back to back, so each is read from where the one before it
    // ended. They are read by position, which leaves `cursor` behind until it is moved to `p`.
    auto p = readMusicalBaseDeclaration(bytes, geometry, at(cursor), owner.payloadEnd, "CmArray");
    p = readMusicalBaseDeclaration(bytes, geometry, p, owner.payloadEnd, "CmContainer");
    cursor = CPRWire::from(cursor, p, "musical registry");
    const auto collection = readFull(cursor, geometry, "MTrackVariationCollection");
    // The 58 bytes are 10 of collection words, 30 for the variation's marker, name, revision and
    // size, and 18 of its payload.
    if (collection.payloadEnd - collection.payloadStart != 58) fail("invalid musical collection owner", collection.markerAt);
    auto body = CPRWire::region(bytes, collection.payloadStart, collection.payloadEnd, "musical collection");
    if (!takeCollectionWords(body)) fail("invalid musical collection owner", collection.payloadStart);
    const auto variation = readFull(body, geometry, "MTrackVariation");
    // The variation has to end exactly where the collection does, so no bytes are left over
    // between the two ends.
    if (variation.payloadEnd - variation.payloadStart != 18 || variation.payloadEnd != collection.payloadEnd)
        fail("invalid musical variation owner", variation.markerAt);
    const auto afterString = readMusicalRegistryString(bytes, variation.payloadStart, variation.payloadEnd, "v1");
    auto rest = CPRWire::region(bytes, afterString, variation.payloadEnd, "musical variation");
    // The string "v1" and eight zeros must use up the 18 bytes, which leaves 10 for the stored
    // string.
    if (!takeZeros(rest, 8) || !rest.atEnd()) fail("invalid musical variation owner", variation.markerAt);
    cursor = CPRWire::from(cursor, collection.payloadEnd, "musical registry");
    if (!takeBlock(cursor, kKCOL)) fail("invalid musical registry core trailer", cursor);
    bool trailerBlock = false;
    const auto trailerAt = at(cursor);
    // The number of bytes left decides the ending: nothing, a zero scalar or the event trailer.
    // Only the trailer counts as a block.
    switch (cursor.remaining()) {
        case 0: break;
        case 4:
            if (cursor.u32be("terminal scalar") != 0) fail("invalid musical registry terminal scalar", trailerAt);
            break;
        case 14:
            if (!takeBlock(cursor, kSHTEMusical, 14)) fail("invalid musical registry event trailer", trailerAt);
            trailerBlock = true;
            break;
        default: fail("invalid musical registry event trailer", trailerAt);
    }
    // The core and the lock block are always present on this path. With a ramp and a trailer the
    // stored count must be 2 + 1 + 1 = 4.
    if (blocks != 2 + (rampSeen ? 1 : 0) + (trailerBlock ? 1 : 0)) fail("invalid musical registry attribute count", prefixAt + 9);
    return {.collection = collection.markerAt, .variation = variation.markerAt};
}

// A class reference to `target` with exactly `size` bytes of body; returns the body cursor.
ByteCursor readSignatureReference(ByteCursor& cursor, const CPRGeometry& geometry, std::int64_t target, std::int64_t size) {
    const auto q = at(cursor);
    const auto w = static_cast<std::size_t>(geometry.referenceWidth);
    // The order of the tests matters: the top bit is looked at first, then the reference and the
    // size are read from the cursor one after the other. The target is a marker position found in
    // the tempo registry, so a reference to any other declaration fails.
    if (cursor.remaining() < w + static_cast<std::size_t>(geometry.sizeWidth) || !CPRWire::atTopBit(cursor) ||
        CPRWire::readReference(cursor, geometry) != target || CPRWire::ownerSize(cursor, geometry) != size)
        fail("invalid signature registry reference", q);
    if (cursor.remaining() < static_cast<std::size_t>(size)) fail("signature registry reference exceeds owner", q);
    return cursor.child(static_cast<std::size_t>(size), "signature reference body");
}

std::int64_t checkSignatureRegistry(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                    const CPRIndexedOwner& owner, const MusicalDeclarations& musical) {
    auto cursor = CPRWire::region(bytes, owner.payloadStart, owner.payloadEnd, "signature registry");
    if (cursor.remaining() < 4) fail("empty signature registry", owner.payloadStart);
    const auto count = cursor.u32be("signature count");
    if (count == 0) fail("empty signature registry", owner.payloadStart);
    // An entry takes 16 bytes, 4 + 2 + 2 + 4 + 4, and the count is bounded by division as in the
    // tempo registry.
    if (count > cursor.remaining() / 16) fail("musical registry count exceeds owner", owner.payloadStart);
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto entryAt = at(cursor);
        auto entry = cursor.child(16, "signature entry");
        (void)entry.u32be("bar");
        const auto numerator = entry.u16be("numerator");
        const auto denominator = entry.u16be("denominator");
        const auto reserved = entry.u32be("reserved");
        const auto word = entry.u32be("entry word");
        // The last word is 8 in the first entry and 0 in the others. The bar is read only to step
        // over it.
        if (numerator == 0 || denominator == 0 || reserved != 0 || word != (i == 0 ? 8u : 0u))
            fail("invalid signature registry entry", entryAt);
    }
    if (cursor.remaining() < 4) fail("truncated signature registry prefix", cursor);
    const auto blocksAt = at(cursor);
    const auto blocks = cursor.u32be("block count");
    if (blocks == 5 && !takeBlock(cursor, kDILT)) fail("invalid signature registry identity", cursor);
    // Three blocks are kSCOL, kICVT and kSKLC. A count of 5 adds kDILT before them and
    // kSHTESignature ahead of kSKLC; 4 is not accepted, so these two come together or not at all.
    if (blocks != 3 && blocks != 5) fail("invalid signature registry attribute count", blocksAt);
    if (cursor.remaining() < 20 || !takeBlock(cursor, kSCOL) || !takeBlock(cursor, kICVT))
        fail("invalid signature registry prefix", cursor);
    // The declarations were made in the tempo registry, so here the same two objects appear as
    // references. The collection's 36 bytes are 10 of words, 8 for the inner reference and size,
    // and 18 of variation.
    auto collection = readSignatureReference(cursor, geometry, musical.collection, 36);
    if (!takeCollectionWords(collection)) fail("invalid signature collection body", collection);
    auto variation = readSignatureReference(collection, geometry, musical.variation, 18);
    const auto variationAt = at(variation);
    const auto afterString = readMusicalRegistryString(bytes, variationAt, variationAt + 18, "v1");
    auto rest = CPRWire::from(variation, afterString, "signature variation");
    if (!takeZeros(rest, 8) || !rest.atEnd() || !collection.atEnd()) fail("invalid signature variation body", variationAt);
    if (blocks == 5 && !takeBlock(cursor, kSHTESignature)) fail("invalid signature registry event trailer", cursor);
    if (cursor.remaining() < 6 || !takeBlock(cursor, kSKLC)) fail("invalid signature registry trailer", cursor);
    const auto attributes = readFull(cursor, geometry, "FAttributes");
    // The attributes close the registry: their payload must reach the owner's end and hold at
    // least the four-byte count read next.
    if (attributes.payloadEnd != owner.payloadEnd || attributes.payloadEnd - attributes.payloadStart < 4)
        fail("invalid signature attribute authority", attributes.markerAt);
    const auto attributeCount = readUInt32BE(bytes, attributes.payloadStart);
    // Cutting the array at the payload's end bounds the attribute reads while keeping offsets
    // absolute, so `read.next` can be compared with payloadEnd directly.
    const auto read = FAttributes::readFAAttributes(bytes.first(static_cast<std::size_t>(attributes.payloadEnd)),
                                                    attributes.payloadStart + 4, attributeCount);
    if (read.next != attributes.payloadEnd) fail("signature attributes have trailing bytes", read.next);
    return attributes.markerAt;
}

}  // namespace

std::int64_t readMusicalBaseDeclaration(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                        std::int64_t position, std::int64_t end, std::string_view className) {
    const auto w = static_cast<std::size_t>(geometry.referenceWidth);
    auto cursor = CPRWire::region(bytes, position, end, "missing musical base declaration");
    if (cursor.remaining() < w + 4 || !CPRWire::atBaseMarker(cursor, geometry)) fail("missing musical base declaration", position);
    cursor.skip(w, "marker");
    if (!CPRWire::readExpectedName(cursor, className) || cursor.remaining() < 2 || cursor.u16be("revision") != 0)
        fail("invalid musical base declaration", position);
    // A base declaration carries no size, so the next item starts right after the revision word.
    return at(cursor);
}

std::int64_t readMusicalRegistryString(std::span<const std::byte> bytes, std::int64_t position, std::int64_t end,
                                       std::string_view text) {
    auto cursor = CPRWire::region(bytes, position, end, "invalid musical registry string");
    const auto read = CPRWire::readTrailerString(cursor);
    // The text must match exactly; the position returned is the first byte after the stored
    // string, where the callers expect the eight zeros.
    if (!read || *read != text) fail("invalid musical registry string", position);
    return at(cursor);
}

std::vector<CPRClassDecl> readMusicalRegistryDeclarations(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                                          const CPRIndexedOwnerTable& indexedOwners, bool enabled) {
    if (!enabled || geometry.sizeWidth != 4) return {};
    const auto tempo = CPRArrangementTail::findIndexedOwnerByClass(indexedOwners, "MTempoTrackEvent");
    const auto signature = CPRArrangementTail::findIndexedOwnerByClass(indexedOwners, "MSignatureTrackEvent");
    // A project lacking either registry yields nothing instead of failing, since neither can be
    // checked without the other.
    if (!tempo || !signature) return {};
    const auto musical = checkMusicalRegistry(bytes, geometry, *tempo);
    if (!musical.proceed) return {};
    // This must run after the tempo check, whose positions it compares references with, and before
    // anything is returned, so a bad signature registry also withholds the two tempo declarations.
    const auto attributes = checkSignatureRegistry(bytes, geometry, *signature, musical);
    return {CPRWire::declaration(musical.collection, "MTrackVariationCollection", true, geometry),
            CPRWire::declaration(musical.variation, "MTrackVariation", true, geometry),
            CPRWire::declaration(attributes, "FAttributes", true, geometry)};
}

}  // namespace CPRMusicalRegistry
