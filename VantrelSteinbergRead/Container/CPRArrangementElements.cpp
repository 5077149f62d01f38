/*
 * Reads the building blocks of an arrangement at given offsets: the name of a ROOT chunk, an
 * expected class link, a list child, a tagged record and a tail frame. The last three share one
 * walk: base class declarations are collected until a full declaration or a class reference
 * supplies the sized payload. They differ in what they keep and refuse, such as an empty payload
 * or a reference after declarations. Each reader checks its range before it opens a cursor on it,
 * and reports absolute file offsets so that a caller can go on from the end it gets back.
 */
#include "VantrelSteinbergRead/Container/CPRArrangementElements.h"

#include "VantrelSteinbergRead/Container/CPRText.h"
#include "VantrelSteinbergRead/Container/CPRWire.h"

#include <algorithm>

namespace CPRArrangementElements {

using CPRWire::at;
using CPRWire::fail;

CPRRootName readRootName(std::span<const std::byte> bytes, std::string_view chunkTag, std::int64_t payloadStart,
                         std::int64_t payloadEnd) {
    // Five bytes are the 4-byte length and the closing zero. This also leaves at least one byte
    // after the length, so the unsigned `remaining() - 1` below cannot wrap.
    if (chunkTag != "ROOT" || payloadStart < 0 || payloadEnd > static_cast<std::int64_t>(bytes.size()) ||
        payloadStart + 5 > payloadEnd)
        fail("malformed ROOT name owner", std::max<std::int64_t>(payloadStart, 0));
    auto cursor = CPRWire::region(bytes, payloadStart, payloadEnd, "malformed ROOT name owner");
    const auto length = cursor.u32be("ROOT name length");
    if (length < 1 || length > 256 || length > cursor.remaining() - 1) fail("invalid ROOT name", payloadStart);
    const auto name = cursor.text(length, "ROOT name");
    if (cursor.u8("ROOT name end") != 0) fail("invalid ROOT name", payloadStart);
    // The returned offset lies past the zero byte: with the payload at 100 and a length of 4, the
    // name is 104 to 107, the zero is at 108 and the result is 109.
    return {CPRText::decodeReplacingInvalid(name), at(cursor)};
}

CPRArrangementClassLink readClassLink(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                      std::int64_t position, std::string_view className, std::uint16_t revision,
                                      bool isFull, std::int64_t end) {
    // Unlike the walks below, this reads exactly one declaration, and the caller states beforehand
    // its class, revision and kind of marker. Any difference is an error.
    const auto w = static_cast<std::size_t>(geometry.referenceWidth);
    if (position < 0 || position > end || end > static_cast<std::int64_t>(bytes.size()))
        fail("missing Arrangement class link", std::max<std::int64_t>(position, 0));
    auto cursor = CPRWire::region(bytes, position, end, "missing Arrangement class link");
    if (cursor.remaining() < w + 4 ||
        !(isFull ? CPRWire::atFullMarker(cursor, geometry) : CPRWire::atBaseMarker(cursor, geometry)))
        fail("missing Arrangement class link", position);
    cursor.skip(w, "marker");
    if (!CPRWire::readExpectedName(cursor, className) || cursor.remaining() < 2 || cursor.u16be("revision") != revision)
        fail("invalid Arrangement class link", position);
    CPRArrangementClassLink link{.nextPosition = at(cursor),
                                 .declaration = CPRWire::declaration(position, std::string(className), isFull, geometry)};
    // A base class has no size or payload of its own. The payload fields stay unset, and
    // `nextPosition` is right after the revision, where the next declaration of the chain starts.
    if (!isFull) return link;
    if (cursor.remaining() < static_cast<std::size_t>(geometry.sizeWidth)) fail("missing Arrangement owner size", cursor);
    const auto sizeOffset = at(cursor);
    const auto size = CPRWire::ownerSize(cursor, geometry);
    // Zero is allowed here, which gives an empty payload. The size is known not to be negative
    // before it is cast to unsigned for the comparison.
    if (size < 0 || static_cast<std::uint64_t>(size) > cursor.remaining()) fail("Arrangement owner exceeds parent", sizeOffset);
    link.sizeOffset = sizeOffset;
    link.payloadStart = at(cursor);
    link.payloadEnd = at(cursor) + size;
    // For a full class the next position skips the whole payload, so a caller that wants its
    // contents has to use `payloadStart`.
    link.nextPosition = *link.payloadEnd;
    return link;
}

namespace {

// What a declaration walk met at one position.
enum class Element { fullMarker, baseMarker, other };

Element elementAt(const ByteCursor& cursor, const CPRGeometry& geometry) {
    if (CPRWire::atFullMarker(cursor, geometry)) return Element::fullMarker;
    if (CPRWire::atBaseMarker(cursor, geometry)) return Element::baseMarker;
    // Not yet an error: it may be a class reference, which the callers tell by its top bit.
    return Element::other;
}

// The messages of one walking decoder.
struct WalkTexts {
    const char* truncatedName;
    const char* invalidName;
};

// Reads the marker and declared name at the cursor; returns the declaration and the revision.
std::pair<CPRClassDecl, std::uint16_t> readWalkDeclaration(ByteCursor& cursor, const CPRGeometry& geometry,
                                                           bool isFull, const WalkTexts& texts) {
    const auto w = static_cast<std::size_t>(geometry.referenceWidth);
    // Taken before the marker is skipped, because a declaration is identified by the offset of its
    // marker. The errors point there too.
    const auto markerAt = at(cursor);
    if (cursor.remaining() < w + 4) fail(texts.truncatedName, markerAt);
    cursor.skip(w, "marker");
    auto name = CPRWire::readDeclaredName(cursor);
    if (!name || cursor.remaining() < 2) fail(texts.invalidName, markerAt);
    const auto revision = cursor.u16be("revision");
    return {CPRWire::declaration(markerAt, std::move(*name), isFull, geometry), revision};
}

}  // namespace

CPRArrangementChildSpan readChild(std::span<const std::byte> bytes, const CPRGeometry& geometry, std::int64_t position,
                                  std::int64_t lowest, std::int64_t end) {
    const auto w = static_cast<std::size_t>(geometry.referenceWidth);
    const auto z = static_cast<std::size_t>(geometry.sizeWidth);
    // `lowest` bounds both the child itself and, for a compact child, the target it may name.
    if (position < lowest || position < 0 || end > static_cast<std::int64_t>(bytes.size()) ||
        position + geometry.referenceWidth > end)
        fail("truncated Arrangement child", std::max<std::int64_t>(position, 0));
    auto cursor = CPRWire::region(bytes, position, end, "truncated Arrangement child");
    CPRArrangementChildSpan child{.childStart = position};
    const WalkTexts texts{"truncated Arrangement child name", "invalid Arrangement child name"};
    // Only a base declaration goes round again, and it moves the cursor past its marker, name and
    // revision. All other elements return or fail, so the walk ends.
    while (cursor.remaining() >= w) {
        const auto element = elementAt(cursor, geometry);
        if (element != Element::other) {
            auto [declaration, revision] = readWalkDeclaration(cursor, geometry, element == Element::fullMarker, texts);
            (void)revision;
            child.declarations.push_back(std::move(declaration));
            if (element == Element::baseMarker) continue;
            if (cursor.remaining() < z) fail("missing Arrangement child size", cursor);
            const auto sizeAt = at(cursor);
            const auto size = CPRWire::ownerSize(cursor, geometry);
            // A child with a payload must have at least one byte of it. An empty range is thereby
            // left to mean a compact child.
            if (size <= 0 || static_cast<std::uint64_t>(size) > cursor.remaining()) fail("Arrangement child exceeds list", sizeAt);
            child.payloadStart = at(cursor);
            child.payloadEnd = at(cursor) + size;
            return child;
        }
        const auto q = at(cursor);
        if (!CPRWire::atTopBit(cursor)) {
            // A compact child stands for an earlier child of the list.
            const auto target = CPRWire::readReference(cursor, geometry);
            // The target must lie at or after `lowest` and before this child. With lowest 1000 and
            // the child at 1400, 1000 to 1399 pass, while 1400 would be the child itself.
            if (!target || *target < lowest || *target >= position || *target >= end)
                fail("invalid Arrangement compact owner", q);
            child.declarations.clear();
            // The payload is an empty range just past the reference, so `payloadEnd` is still the
            // place to go on from.
            child.payloadStart = child.payloadEnd = at(cursor);
            child.referenceTarget = target;
            return child;
        }
        // With the top bit set, the reference names a class and a size follows. The target is
        // recorded as read, without the range test of the compact form.
        if (cursor.remaining() < w + z) fail("invalid Arrangement child header", q);
        const auto target = CPRWire::readReference(cursor, geometry);
        const auto sizeAt = at(cursor);
        const auto size = CPRWire::ownerSize(cursor, geometry);
        if (!target) fail("invalid Arrangement child header", q);
        if (size <= 0 || static_cast<std::uint64_t>(size) > cursor.remaining()) fail("Arrangement child exceeds list", sizeAt);
        // Base declarations before a reference belong to no recorded class of this child.
        child.declarations.clear();
        child.payloadStart = at(cursor);
        child.payloadEnd = at(cursor) + size;
        child.referenceTarget = target;
        return child;
    }
    fail("truncated Arrangement child marker", cursor);
}

CPRArrangementRecordSpan readRecord(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                    std::int64_t position, std::int64_t lowest, std::int64_t end) {
    const auto w = static_cast<std::size_t>(geometry.referenceWidth);
    const auto z = static_cast<std::size_t>(geometry.sizeWidth);
    // Six bytes are the 4-byte tag and the u16 kind.
    if (position < lowest || position < 0 || end > static_cast<std::int64_t>(bytes.size()) || position > end - 6)
        fail("truncated Arrangement record", std::max<std::int64_t>(position, 0));
    auto cursor = CPRWire::region(bytes, position, end, "truncated Arrangement record");
    CPRArrangementRecordSpan record{.recordStart = position};
    const auto tag = cursor.take(4, "record tag");
    std::copy(tag.begin(), tag.end(), record.tag.begin());
    record.kind = cursor.u16be("record kind");
    // Kind 1 has no class and no size field, just 8 bytes of value. A record at 300 has its
    // payload from 306 to 314 and ends there. Other kinds are not told apart here: they are all
    // walked as objects.
    if (record.kind == 1) {
        if (cursor.remaining() < 8) fail("scalar Arrangement record exceeds owner", position);
        record.isScalar = true;
        record.payloadStart = position + 6;
        record.payloadEnd = record.recordEnd = position + 14;
        return record;
    }
    const WalkTexts texts{"truncated Arrangement record name", "invalid Arrangement record name"};
    while (cursor.remaining() >= w) {
        const auto element = elementAt(cursor, geometry);
        if (element != Element::other) {
            auto [declaration, revision] = readWalkDeclaration(cursor, geometry, element == Element::fullMarker, texts);
            record.declarations.push_back(std::move(declaration));
            // `revisions` runs parallel to `declarations`: the same index belongs to the same
            // class, so the two must grow together.
            record.revisions.push_back(revision);
            if (element == Element::baseMarker) continue;
            if (cursor.remaining() < z) fail("missing Arrangement record size", cursor);
            const auto sizeAt = at(cursor);
            const auto size = CPRWire::ownerSize(cursor, geometry);
            // Unlike a list child, a record may have an empty payload.
            if (size < 0 || static_cast<std::uint64_t>(size) > cursor.remaining()) fail("Arrangement record exceeds owner", sizeAt);
            record.payloadStart = at(cursor);
            record.payloadEnd = record.recordEnd = at(cursor) + size;
            return record;
        }
        const auto q = at(cursor);
        // A record has no compact form, so a reference without the top bit is refused.
        if (!CPRWire::atTopBit(cursor) || cursor.remaining() < w + z) fail("invalid Arrangement record header", q);
        const auto target = CPRWire::readReference(cursor, geometry);
        if (!target) fail("invalid Arrangement record header", q);
        const auto sizeAt = at(cursor);
        const auto size = CPRWire::ownerSize(cursor, geometry);
        if (size < 0 || static_cast<std::uint64_t>(size) > cursor.remaining()) fail("Arrangement record exceeds owner", sizeAt);
        record.payloadStart = at(cursor);
        record.payloadEnd = record.recordEnd = at(cursor) + size;
        // Base declarations met before the reference stay in the record, whereas readChild clears
        // them.
        record.referenceTarget = target;
        return record;
    }
    fail("truncated Arrangement record header", cursor);
}

CPRArrangementTailFrame readTailFrame(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                      std::int64_t position, std::int64_t end) {
    const auto w = static_cast<std::size_t>(geometry.referenceWidth);
    const auto z = static_cast<std::size_t>(geometry.sizeWidth);
    if (position < 0 || end > static_cast<std::int64_t>(bytes.size()) || position > end - geometry.referenceWidth)
        fail("truncated Arrangement tail frame", std::max<std::int64_t>(position, 0));
    auto cursor = CPRWire::region(bytes, position, end, "truncated Arrangement tail frame");
    CPRArrangementTailFrame frame{.frameStart = position};
    const WalkTexts texts{"truncated Arrangement tail name", "invalid Arrangement tail name"};
    while (cursor.remaining() >= w) {
        const auto element = elementAt(cursor, geometry);
        if (element != Element::other) {
            auto [declaration, revision] = readWalkDeclaration(cursor, geometry, element == Element::fullMarker, texts);
            frame.declarations.push_back(std::move(declaration));
            frame.revisions.push_back(revision);
            if (element == Element::baseMarker) continue;
            if (cursor.remaining() < z) fail("missing Arrangement tail size", cursor);
            const auto sizeAt = at(cursor);
            const auto size = CPRWire::ownerSize(cursor, geometry);
            if (size < 0 || static_cast<std::uint64_t>(size) > cursor.remaining())
                fail("Arrangement tail frame exceeds owner", sizeAt);
            frame.payloadStart = at(cursor);
            frame.payloadEnd = at(cursor) + size;
            return frame;
        }
        const auto q = at(cursor);
        // A reference is accepted only as the first element. After a base declaration the frame
        // has to reach a full one, so a frame has either declarations or a reference target, not
        // both.
        if (!frame.declarations.empty() || !CPRWire::atTopBit(cursor) || cursor.remaining() < w + z)
            fail("invalid Arrangement tail frame", q);
        const auto target = CPRWire::readReference(cursor, geometry);
        if (!target) fail("invalid Arrangement tail frame", q);
        const auto sizeAt = at(cursor);
        const auto size = CPRWire::ownerSize(cursor, geometry);
        if (size < 0 || static_cast<std::uint64_t>(size) > cursor.remaining()) fail("Arrangement tail frame exceeds owner", sizeAt);
        frame.payloadStart = at(cursor);
        frame.payloadEnd = at(cursor) + size;
        frame.referenceTarget = target;
        return frame;
    }
    // Reached when fewer bytes than a marker remain after a base declaration, so the chain never
    // came to its full class.
    fail("truncated Arrangement tail frame", cursor);
}

}  // namespace CPRArrangementElements
