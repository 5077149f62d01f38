/*
 * Reads the stretch of the MRoot payload that follows the counted records.
 * readArrangementTailAuthorities takes the leading owners, the path frame and the library frame in
 * that order, each starting where the one before ends. readArrangementTailOwners, from a position
 * its caller gives, reads the marker, tempo and signature owners; the last two may instead be
 * locators into a table of owners already known. A wrong shape throws with an offset.
 */
#include "VantrelSteinbergRead/Container/CPRArrangementTail.h"

#include "VantrelSteinbergRead/Container/CPRChunkChain.h"
#include "VantrelSteinbergRead/Container/CPRText.h"
#include "VantrelSteinbergRead/Container/CPRWire.h"

#include <algorithm>
#include <limits>

namespace CPRArrangementTail {

using CPRWire::at;
using CPRWire::fail;

CPRArrangementTailAuthorities readArrangementTailAuthorities(std::span<const std::byte> bytes,
                                                             const CPRGeometry& geometry,
                                                             const CPRArrangementListOwner& listOwner,
                                                             const std::vector<CPRArrangementRecordSpan>& records) {
    CPRArrangementTailAuthorities tail;
    // Without records the tail still begins after the four-byte record count, hence payloadEnd +
    // 4; otherwise the last record's end already lies past it.
    tail.tailStart = records.empty() ? listOwner.payloadEnd + 4 : records.back().recordEnd;
    auto leading = CPRChunkChain::readArrangementLeadingOwners(bytes, geometry, tail.tailStart, listOwner.rootPayloadEnd);
    tail.leadingOwnerRanges = std::move(leading.frames);

    const auto path = CPRArrangementElements::readTailFrame(bytes, geometry, leading.end, listOwner.rootPayloadEnd);
    // A path given as a reference has its shape left unchecked here; its target is passed on in
    // pathReferenceTarget. An inline path has to be the base FPath followed by the full FNPath,
    // both of revision 0.
    if (!path.referenceTarget) {
        const bool shaped = path.declarations.size() == 2 && path.declarations[0].className == "FPath" &&
                            !path.declarations[0].isFull && path.declarations[1].className == "FNPath" &&
                            path.declarations[1].isFull && path.revisions == std::vector<std::uint16_t>{0, 0};
        if (!shaped) fail("invalid Arrangement path authority", path.frameStart);
    }
    const auto library = CPRArrangementElements::readTailFrame(bytes, geometry, path.payloadEnd, listOwner.rootPayloadEnd);
    // The library, unlike the path, may not be a reference. The size test comes before the index,
    // and the later read of revisions[0] relies on it too.
    const bool libraryShaped = !library.referenceTarget && library.declarations.size() == 1 &&
                               library.declarations[0].className == "PPool" && library.declarations[0].isFull &&
                               library.revisions.size() == 1 && (library.revisions[0] == 3 || library.revisions[0] == 5);
    if (!libraryShaped) fail("invalid Arrangement library authority", library.frameStart);

    tail.pathStart = path.frameStart;
    tail.pathPayloadStart = path.payloadStart;
    tail.pathEnd = path.payloadEnd;
    tail.pathReferenceTarget = path.referenceTarget;
    tail.libraryStart = library.frameStart;
    tail.libraryPayloadStart = library.payloadStart;
    tail.libraryEnd = library.payloadEnd;
    tail.libraryRevision = library.revisions[0];
    tail.declarations = std::move(leading.declarations);
    tail.declarations.insert(tail.declarations.end(), path.declarations.begin(), path.declarations.end());
    tail.declarations.insert(tail.declarations.end(), library.declarations.begin(), library.declarations.end());
    return tail;
}

// Reads the inherited base declarations in the given order, then the full declaration with its
// revision, size and payload. ownerStart is `position`, so with {MTrackEvent, 2} as inherited it
// points at that base and not at the marker of className.
CPRIndexedOwner readTailOwner(std::span<const std::byte> bytes, const CPRGeometry& geometry, std::int64_t position,
                              std::int64_t end, std::string_view className, const std::set<std::uint16_t>& revisions,
                              const std::vector<std::pair<std::string, std::uint16_t>>& inherited) {
    const auto w = static_cast<std::size_t>(geometry.referenceWidth);
    auto cursor = CPRWire::region(bytes, position, end, "missing tail primary owner");
    for (const auto& [name, revision] : inherited) {
        const auto markerAt = at(cursor);
        if (cursor.remaining() < w + 4 || !CPRWire::atBaseMarker(cursor, geometry)) fail("missing tail inherited owner", markerAt);
        cursor.skip(w, "marker");
        if (!CPRWire::readExpectedName(cursor, name) || cursor.remaining() < 2 || cursor.u16be("revision") != revision)
            fail("invalid tail inherited owner", markerAt);
    }
    const auto markerAt = at(cursor);
    if (cursor.remaining() < w + 4 || !CPRWire::atFullMarker(cursor, geometry)) fail("missing tail primary owner", markerAt);
    cursor.skip(w, "marker");
    if (!CPRWire::readExpectedName(cursor, className) || cursor.remaining() < 2) fail("wrong tail owner class", markerAt);
    const auto revision = cursor.u16be("revision");
    if (!revisions.contains(revision)) fail("wrong tail owner revision", markerAt);
    if (cursor.remaining() < static_cast<std::size_t>(geometry.sizeWidth)) fail("missing tail owner size", cursor);
    const auto sizeOffset = at(cursor);
    const auto size = CPRWire::ownerSize(cursor, geometry);
    // Keeps payloadEnd within `end`. The payload starts behind the size field: a four-byte field
    // at 100 with size 50 gives a payload from 104 to 154.
    if (size < 0 || static_cast<std::uint64_t>(size) > cursor.remaining()) fail("tail owner exceeds graph", sizeOffset);
    return {.ownerStart = position,
            .sizeOffset = sizeOffset,
            .payloadStart = at(cursor),
            .payloadEnd = at(cursor) + size,
            .className = std::string(className),
            .revision = revision};
}

// The tail code keys this table by the offset of an owner's size field, so a class has to be found
// by a scan; the first match in table order is returned as a copy.
std::optional<CPRIndexedOwner> findIndexedOwnerByClass(const CPRIndexedOwnerTable& table, std::string_view className) {
    for (const auto& [key, owner] : table)
        if (owner.className == className) return owner;
    return std::nullopt;
}

// A tail too short for a reference, or starting with neither marker, returns the indexed owners
// unchanged. Once the marker owner has been read, both slots and an MAutoFadeSetting owner must
// follow, or the call throws; the one exception is an unresolved locator met with an empty table.
CPRTailOwners readArrangementTailOwners(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                        std::int64_t tailStart, std::int64_t end, const CPRIndexedOwnerTable& indexed) {
    const auto w = static_cast<std::size_t>(geometry.referenceWidth);
    CPRTailOwners result{.indexedOwners = indexed};
    auto cursor = CPRWire::region(bytes, tailStart, end, "truncated tail logical slots");
    if (cursor.remaining() < w) return result;
    CPRIndexedOwner marker;
    if (CPRWire::atBaseMarker(cursor, geometry))
        marker = readTailOwner(bytes, geometry, tailStart, end, "MMarkerTrackEvent", {0}, {{"MTrackEvent", 2}});
    else if (CPRWire::atFullMarker(cursor, geometry))
        marker = readTailOwner(bytes, geometry, tailStart, end, "MMarkerTrackEvent", {0}, {});
    else
        return result;

    auto p = marker.payloadEnd;
    for (const std::string_view slotClass : {"MTempoTrackEvent", "MSignatureTrackEvent"}) {
        auto slot = CPRWire::region(bytes, p, end, "truncated tail logical slots");
        if (slot.remaining() < w) fail("truncated tail logical slots", p);
        if (CPRWire::atFullMarker(slot, geometry)) {
            const auto owner = readTailOwner(bytes, geometry, p, end, slotClass, {2, 3}, {});
            // An inline owner is refused if the table already holds its class. Otherwise it is
            // stored under its size offset, the key that locators resolve to.
            if (findIndexedOwnerByClass(result.indexedOwners, slotClass)) fail("duplicate tail semantic owner", p);
            result.indexedOwners[owner.sizeOffset] = owner;
            p = owner.payloadEnd;
            continue;
        }
        const auto locator = static_cast<std::int64_t>(CPRWire::word(slot, geometry.sizeWidth, "tail owner locator"));
        // Tested by subtraction, since the sum itself could overflow. A locator counts from
        // archiveBase: with a base of 1000, locator 240 resolves to the key 1240.
        if (locator < 0 || locator > std::numeric_limits<std::int64_t>::max() - geometry.archiveBase)
            fail("tail owner locator overflow", p);
        const auto found = result.indexedOwners.find(locator + geometry.archiveBase);
        // The exit for an empty registry tests `indexed` rather than the result, so a tempo owner
        // just stored does not count; that exit also drops the marker owner and any inline slot.
        if (found == result.indexedOwners.end() || found->second.className != slotClass) {
            // A project without a system registry has nothing a locator could name.
            if (indexed.empty()) return CPRTailOwners{.indexedOwners = indexed};
            fail("unresolved tail owner locator", p);
        }
        p += geometry.referenceWidth;
    }
    (void)readTailOwner(bytes, geometry, p, end, "MAutoFadeSetting", {0}, {});
    // MAutoFadeSetting was read for its checks alone. The marker is stored after it, keyed by
    // ownerStart and not by sizeOffset as the inline slots are.
    result.markerOwners[marker.ownerStart] = marker;
    return result;
}

std::string readLabelledWire(std::span<const std::byte> bytes, std::int64_t position, std::int64_t end,
                             std::string_view label, std::int64_t* next) {
    const auto name = std::string(label);
    if (position < 0 || end > static_cast<std::int64_t>(bytes.size()) || position > end - 4)
        fail("missing " + name + " wire", std::max<std::int64_t>(position, 0));
    auto cursor = CPRWire::region(bytes, position, end, "wire");
    const auto length = cursor.u32be("wire length");
    // The length covers the text and a four-byte trailer: length 11 gives 7 bytes of text and sets
    // `next` to position + 15. The minimum of 4 keeps the subtraction below from wrapping and
    // allows an empty text.
    if (length < 4 || length > cursor.remaining()) fail("invalid " + name + " wire size", position);
    const auto body = CPRText::view(cursor.take(length, "wire"));
    const auto text = body.substr(0, body.size() - 4);
    // The explicit length 4 is needed because the trailer begins with a zero byte, at which a
    // plain literal would end. The other three bytes are the UTF-8 byte order mark.
    if (body.substr(body.size() - 4) != std::string_view("\0\xEF\xBB\xBF", 4) || !CPRText::isValidUTF8(text))
        fail("invalid " + name + " wire text", position);
    if (next) *next = at(cursor);
    return std::string(text);
}

// Expects the full FNPath declaration itself at `position`, not the base FPath that precedes it in
// an inline path, and reads neither size nor payload.
CPRClassDecl readPathDeclaration(std::span<const std::byte> bytes, std::int64_t position, const CPRGeometry& geometry) {
    const auto n = static_cast<std::int64_t>(bytes.size());
    if (position < 0 || position > n - geometry.referenceWidth - 4) fail("invalid project-folder path target", std::max<std::int64_t>(position, 0));
    auto cursor = CPRWire::region(bytes, position, n, "invalid project-folder path target");
    if (!CPRWire::atFullMarker(cursor, geometry)) fail("invalid project-folder path target", position);
    cursor.skip(static_cast<std::size_t>(geometry.referenceWidth), "marker");
    if (!CPRWire::readExpectedName(cursor, "FNPath") || cursor.remaining() < 2 || cursor.u16be("revision") != 0)
        fail("invalid project-folder path declaration", position);
    return CPRWire::declaration(position, "FNPath", true, geometry);
}

}  // namespace CPRArrangementTail
