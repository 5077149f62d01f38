/*
 * Reads the media pool's tree from the library owner of the project tail and proves its shape byte
 * by byte before any offset is handed on. readPoolRootFolders drives the work: it opens two nested
 * owners with inline class declarations, reads the root node, then reads each child of the root as
 * a folder. Every node body goes through readPoolNode, which records child spans without
 * descending, so the caller decides how deep to go. Only the video folder is walked further, by
 * recursion. All positions are absolute offsets into the same bytes, and any mismatch throws
 * through fail.
 */
#include "VantrelSteinbergRead/Container/CPRPoolRegistry.h"

#include "VantrelSteinbergRead/Container/CPRText.h"
#include "VantrelSteinbergRead/Container/CPRWire.h"

#include <algorithm>
#include <optional>

namespace CPRPoolRegistry {

using CPRWire::at;
using CPRWire::fail;

// Reads marker, class name, revision and size in that order, each tested before the next is read.
// The payload may end before `end`: bytes after it are left to the caller, which is how the GTree
// trailer and the descriptor behind the registry are reached.
CPRPoolRegistryFrame readPoolRegistryDeclaration(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                                 std::int64_t position, std::int64_t end, std::string_view className,
                                                 std::uint16_t revision) {
    const auto w = static_cast<std::size_t>(geometry.referenceWidth);
    auto cursor = CPRWire::region(bytes, position, end, "missing pool registry declaration");
    if (cursor.remaining() < w + 4 || !CPRWire::atFullMarker(cursor, geometry)) fail("missing pool registry declaration", position);
    cursor.skip(w, "marker");
    if (!CPRWire::readExpectedName(cursor, className) || cursor.remaining() < 2 || cursor.u16be("revision") != revision)
        fail("invalid pool registry declaration", position);
    if (cursor.remaining() < static_cast<std::size_t>(geometry.sizeWidth)) fail("missing pool registry size", cursor);
    const auto sizeAt = at(cursor);
    const auto size = CPRWire::ownerSize(cursor, geometry);
    // The size is compared with what remains after the size field itself, so payloadEnd cannot
    // pass `end`.
    if (size < 0 || static_cast<std::uint64_t>(size) > cursor.remaining()) fail("pool registry exceeds its owner", sizeAt);
    return {.ownerStart = position,
            .headerEnd = at(cursor),
            .payloadStart = at(cursor),
            .payloadEnd = at(cursor) + size,
            .classDeclaration = CPRWire::declaration(position, std::string(className), true, geometry)};
}

// The layout is identifier, kind, child count, children, name length, name, closing number, and
// the body must fill [start, end) exactly. Children are only measured here, so a damaged
// grandchild goes unnoticed until a caller reads that child's payload in turn.
CPRPoolNodeView readPoolNode(std::span<const std::byte> bytes, const CPRGeometry& geometry, std::int64_t start,
                             std::int64_t end, std::int64_t childDeclarationOffset) {
    const auto w = static_cast<std::size_t>(geometry.referenceWidth);
    const auto z = static_cast<std::size_t>(geometry.sizeWidth);
    auto cursor = CPRWire::region(bytes, start, end, "truncated pool node");
    // w + 6 covers the identifier (w), the kind (2) and the child count (4).
    if (cursor.remaining() < w + 6) fail("truncated pool node", start);
    CPRPoolNodeView node;
    node.nodeID = CPRWire::word(cursor, geometry.referenceWidth, "node identifier");
    node.nodeKind = cursor.u16be("node kind");
    node.childCountOffset = at(cursor);
    if (cursor.remaining() < 4) fail("truncated pool node", start);
    const auto count = cursor.u32be("child count");
    // A pool folder holds as many files as the project has (hundreds of
    // thousands in a large one): the count is bounded by the bytes it takes,
    // a class reference and a size for each child at least.
    if (count > cursor.remaining() / (w + z)) fail("invalid pool node child count", node.childCountOffset);
    // The bound above also limits this reservation: if w + z were 12 and 120 bytes were left, a
    // count of 11 would already have failed.
    node.childSpans.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto q = at(cursor);
        // The top bit is tested before the reference is read, and the reference must lead to the
        // one node class declared inline by the root entry. A child of another class fails here.
        if (cursor.remaining() < w + z || !CPRWire::atTopBit(cursor) ||
            CPRWire::readReference(cursor, geometry) != childDeclarationOffset)
            fail("invalid pool node child owner", q);
        const auto sizeOffset = at(cursor);
        const auto size = CPRWire::ownerSize(cursor, geometry);
        if (size < 0 || static_cast<std::uint64_t>(size) > cursor.remaining()) fail("pool node child exceeds owner", sizeOffset);
        node.childSpans.push_back({.ownerStart = q, .sizeOffset = sizeOffset, .payloadStart = at(cursor),
                                   .payloadEnd = at(cursor) + size});
        cursor.skip(static_cast<std::size_t>(size), "pool node child");
    }
    node.childrenEnd = at(cursor);
    if (cursor.remaining() < 4) fail("missing pool node name", cursor);
    const auto length = cursor.u32be("node name length");
    // The length must leave four bytes for the closing number. With 20 bytes remaining the longest
    // name field is 16. Testing remaining() < 4 first keeps the unsigned subtraction from
    // wrapping.
    if (length < 4 || cursor.remaining() < 4 || length > cursor.remaining() - 4) fail("invalid pool node name size", node.childrenEnd);
    const auto body = CPRText::view(cursor.take(length, "node name"));
    const auto text = body.substr(0, body.size() - 4);
    // The stored name ends in a zero byte and the UTF-8 byte order mark, which count towards the
    // length: a five-letter name has length 9, and length 4 is an empty name. The view is given
    // its size because the literal begins with a zero byte.
    if (body.substr(body.size() - 4) != std::string_view("\0\xEF\xBB\xBF", 4) || !CPRText::isValidUTF8(text))
        fail("invalid pool node name", node.childrenEnd);
    node.nodeName = std::string(text);
    node.closingNumber = cursor.u32be("closing number");
    if (!cursor.atEnd()) fail("pool node has trailing bytes", cursor);
    return node;
}

// Tries the forms from the most to the least recognisable: a media object, the short compact form,
// then a full node. Only leaves add to the two lists; a folder adds nothing itself, so the lists
// follow file order, depth first.
void walkVideoPoolNode(std::span<const std::byte> bytes, const CPRGeometry& geometry, const CPRPoolChildSpan& child,
                       std::int64_t depth, const CPRPoolRegistryFrame& entryFrame, std::vector<CPRByteRange>& leafSpans,
                       std::vector<CPRVideoPoolLeaf>& compactEntries) {
    const auto w = static_cast<std::size_t>(geometry.referenceWidth);
    if (depth > kCPRMaxVideoPoolDepth) fail("Video pool nesting is too deep", child.payloadStart);
    auto cursor = CPRWire::region(bytes, child.payloadStart, child.payloadEnd, "truncated Video pool child");
    if (cursor.remaining() < w) fail("truncated Video pool child", child.payloadStart);
    const CPRByteRange span{child.payloadStart, child.payloadEnd};
    // A payload opening with a class marker or reference is an object, not a node body. This has
    // to be settled before readPoolNode, which would take those first bytes for a node identifier.
    if (CPRWire::atFullMarker(cursor, geometry) || CPRWire::atBaseMarker(cursor, geometry) || CPRWire::atTopBit(cursor)) {
        leafSpans.push_back(span);  // a media object
        return;
    }
    // w + 14 is the head (w), kind (2), zeros (8) and four bytes that are not examined. The
    // smallest full node needs w + 18, so a body of this size that fails the test below is refused
    // by readPoolNode.
    if (cursor.remaining() == w + 14) {
        auto probe = cursor;
        probe.skip(w, "compact head");
        const bool compact = probe.u16be("compact kind") == 99 && probe.u64be("compact zeros") == 0;
        if (compact) {
            leafSpans.push_back(span);
            compactEntries.push_back({.ownerStart = child.ownerStart, .sizeOffset = child.sizeOffset,
                                      .payloadStart = child.payloadStart, .payloadEnd = child.payloadEnd, .parsedForm = 0});
            return;
        }
    }
    const auto node = readPoolNode(bytes, geometry, child.payloadStart, child.payloadEnd,
                                   entryFrame.classDeclaration.declarationOffset);
    // The same kind of entry in full node form: it is listed as a leaf and as a compact entry,
    // with parsedForm 1 to tell it from the short form.
    if (node.nodeKind == 99 || node.nodeKind == 611) {
        if (!node.childSpans.empty()) fail("compact Video pool node has children", child.payloadStart);
        leafSpans.push_back(span);
        compactEntries.push_back({.ownerStart = child.ownerStart, .sizeOffset = child.sizeOffset,
                                  .payloadStart = child.payloadStart, .payloadEnd = child.payloadEnd, .parsedForm = 1});
        return;
    }
    // A nested folder must have at least one child, unlike a root folder, whose child list may be
    // empty.
    if ((node.nodeKind != 610 && node.nodeKind != 626) || node.childSpans.empty())
        fail("invalid nested Video pool owner", child.payloadStart);
    for (const auto& grandChild : node.childSpans)
        walkVideoPoolNode(bytes, geometry, grandChild, depth + 1, entryFrame, leafSpans, compactEntries);
}

namespace {

// The root's own closing number, 0, falls to the default, so a root node nested as a folder is not
// accepted.
std::optional<CPRPoolFolderKind> folderKind(std::uint32_t closingNumber) {
    switch (closingNumber) {
        case 1: return CPRPoolFolderKind::audio;
        case 2: return CPRPoolFolderKind::video;
        case 3: return CPRPoolFolderKind::trash;
        case 0xFFFFFFFF: return CPRPoolFolderKind::clipPackages;
        default: return std::nullopt;
    }
}

}  // namespace

// Fills the authority only after both frames, the trailer and the root have passed, then adds the
// folders in file order.
CPRPoolAuthority readPoolRootFolders(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                     const CPRArrangementTailAuthorities& tail) {
    const auto gtree = readPoolRegistryDeclaration(bytes, geometry, tail.libraryPayloadStart, tail.libraryEnd, "GTree", 2);
    const auto entry = readPoolRegistryDeclaration(bytes, geometry, gtree.payloadStart, gtree.payloadEnd, "GTreeEntry", 3);
    // The entry must end exactly four bytes before GTree does, and those bytes hold the number 5.
    // If GTree's payload ends at 1000, the entry's ends at 996. The number is read only once the
    // positions agree.
    if (entry.payloadEnd > gtree.payloadEnd - 4 || entry.payloadEnd + 4 != gtree.payloadEnd ||
        readUInt32BE(bytes, entry.payloadEnd) != 5)
        fail("invalid pool registry trailer", entry.payloadEnd);
    const auto nodeClass = entry.classDeclaration.declarationOffset;
    const auto root = readPoolNode(bytes, geometry, entry.payloadStart, entry.payloadEnd, nodeClass);
    // The root is told by its closing number 0, not by its display name, which
    // projects save translated ("Media", "Медиа").
    if (root.closingNumber != 0 || root.nodeID != 0 || (root.nodeKind | 0x10) != 0x270)
        fail("invalid pool root node", entry.payloadStart);

    CPRPoolAuthority pool{.registryHeader = {gtree.ownerStart, gtree.headerEnd},
                          .rootHeader = {entry.ownerStart, entry.headerEnd},
                          .rootDeclaration = entry.classDeclaration,
                          .rootPayload = {entry.payloadStart, entry.payloadEnd},
                          .registryEnd = gtree.payloadEnd,
                          .rootName = root.nodeName,
                          .declarations = {gtree.classDeclaration, entry.classDeclaration}};
    for (const auto& child : root.childSpans) {
        const auto folder = readPoolNode(bytes, geometry, child.payloadStart, child.payloadEnd, nodeClass);
        const auto kind = folderKind(folder.closingNumber);
        // A kind may occur once. The test runs against the folders already accepted, so the second
        // of two equal folders is the one reported.
        const bool seen = kind && std::any_of(pool.folders.begin(), pool.folders.end(),
                                              [&](const CPRPoolGroupAuthority& f) { return f.kind == *kind; });
        if (folder.nodeID != 0 || seen) fail("duplicate or invalid pool folder", child.payloadStart);
        if (!kind) fail("unknown pool folder identity", child.payloadStart);
        CPRPoolGroupAuthority group{.ownerStart = child.ownerStart, .sizeOffset = child.sizeOffset,
                                    .payloadStart = child.payloadStart, .payloadEnd = child.payloadEnd,
                                    .childCountOffset = folder.childCountOffset, .childrenEnd = folder.childrenEnd,
                                    .name = folder.nodeName, .kind = *kind};
        // These ranges cover the payloads alone, without the class reference and size before them.
        for (const auto& grandChild : folder.childSpans) group.childRanges.push_back({grandChild.payloadStart, grandChild.payloadEnd});
        if (*kind == CPRPoolFolderKind::video) {
            // Depth 0 is a direct child of the Video folder, so the limit counts from there and
            // not from the root.
            for (const auto& grandChild : folder.childSpans)
                walkVideoPoolNode(bytes, geometry, grandChild, 0, entry, group.leafRanges, group.compactEntries);
        } else {
            // Outside the video folder the direct children count as the leaves, and their payloads
            // are not looked into.
            group.leafRanges = group.childRanges;
        }
        pool.folders.push_back(std::move(group));
    }
    auto has = [&](CPRPoolFolderKind kind) {
        return std::any_of(pool.folders.begin(), pool.folders.end(), [&](const auto& f) { return f.kind == kind; });
    };
    // Clip packages are the one optional folder. As duplicates were refused above, a complete pool
    // has three or four folders.
    if (!has(CPRPoolFolderKind::audio) || !has(CPRPoolFolderKind::video) || !has(CPRPoolFolderKind::trash) ||
        pool.folders.size() > 4)
        fail("incomplete pool root folders", entry.payloadStart);
    return pool;
}

}  // namespace CPRPoolRegistry
