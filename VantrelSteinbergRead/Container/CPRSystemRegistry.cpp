/*
 * Finds the one tempo owner and one signature owner of a project by walking the arrangement's
 * top-level children. It looks first for the system outputs folder and reads its members in
 * sequence, each starting where the one before ended; only when that yields no owners does it try
 * the nodes of the tracks themselves. The helpers share one context, through which they add class
 * declarations and owners to tables held by the entry function. A mismatch is skipped while a
 * structure is still being recognised, and throws once it has been.
 */
#include "VantrelSteinbergRead/Container/CPRSystemRegistry.h"

#include "VantrelSteinbergRead/Container/CPRText.h"
#include "VantrelSteinbergRead/Container/CPRWire.h"

#include <algorithm>

namespace CPRSystemRegistry {

using CPRWire::at;
using CPRWire::fail;

// Reads marker, class name, two-byte revision and size field in that order, and leaves the payload
// itself unread. Bytes may follow the payload before `end`: readNodeRegistry relies on this when
// it passes the node's end for both owners and starts the second at the first one's payloadEnd.
CPRSystemRegistryFrame readSystemRegistryDeclaration(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                                     std::int64_t position, std::int64_t end,
                                                     std::string_view className,
                                                     const std::set<std::uint16_t>& revisions) {
    const auto w = static_cast<std::size_t>(geometry.referenceWidth);
    auto cursor = CPRWire::region(bytes, position, end, "missing system registry declaration");
    if (cursor.remaining() < w + 4 || !CPRWire::atFullMarker(cursor, geometry))
        fail("missing system registry declaration", position);
    cursor.skip(w, "marker");
    if (!CPRWire::readExpectedName(cursor, className) || cursor.remaining() < 2) fail("wrong system registry class", position);
    const auto revision = cursor.u16be("revision");
    if (!revisions.contains(revision)) fail("wrong system registry revision", position);
    if (cursor.remaining() < static_cast<std::size_t>(geometry.sizeWidth)) fail("missing system registry size", cursor);
    // Taken before ownerSize moves the cursor, because this offset becomes the owner's key in the
    // table.
    const auto sizeOffset = at(cursor);
    const auto size = CPRWire::ownerSize(cursor, geometry);
    // The sign is tested before the cast, since a negative size would turn into a huge unsigned
    // one. The cursor is bounded by `end`, so an accepted payload cannot run past the enclosing
    // owner.
    if (size < 0 || static_cast<std::uint64_t>(size) > cursor.remaining()) fail("system registry frame exceeds owner", sizeOffset);
    return {.sizeOffset = sizeOffset, .payloadStart = at(cursor), .payloadEnd = at(cursor) + size,
            .className = std::string(className), .revision = revision, .ownerStart = position};
}

// The length field counts the text and its four trailer bytes. A five-letter name has length 9, so
// `next` becomes position + 13; length 4 gives an empty name. `next` is written only on success.
std::string readSystemRegistryName(std::span<const std::byte> bytes, std::int64_t position, std::int64_t end,
                                   std::int64_t* next) {
    auto cursor = CPRWire::region(bytes, position, end, "truncated system registry name");
    if (cursor.remaining() < 4) fail("truncated system registry name", position);
    const auto length = cursor.u32be("name length");
    // The second test keeps the subtraction in the third from wrapping below zero. The third asks
    // for four bytes beyond the name: with length 9, at least 13 must remain after the length
    // field. A length of at least 4 is also what makes the trailer's substr below valid.
    if (length < 4 || cursor.remaining() < 4 || length > cursor.remaining() - 4) fail("invalid system registry name", position);
    const auto body = CPRText::view(cursor.take(length, "name"));
    // The explicit length 4 is needed because the literal begins with a zero byte, at which a
    // plain C string would end.
    if (body.substr(body.size() - 4) != std::string_view("\0\xEF\xBB\xBF", 4)) fail("invalid system registry name", position);
    const auto text = body.substr(0, body.size() - 4);
    if (text.find('\0') != std::string_view::npos || !CPRText::isValidUTF8(text)) fail("invalid system registry UTF-8", position);
    if (next) *next = at(cursor);
    return std::string(text);
}

std::map<std::string, std::vector<CPRIndexedOwner>> groupIndexedOwnersByClass(const CPRIndexedOwnerTable& table) {
    std::map<std::string, std::vector<CPRIndexedOwner>> groups;
    for (const auto& [key, owner] : table) groups[owner.className].push_back(owner);
    return groups;
}

namespace {

// Bundles what the node readers share. The context is passed as const, yet `declarations` and
// `owners` are references to locals of readSystemRegistry, so the helpers do write through them;
// it must not outlive that call.
struct OutputListContext {
    std::span<const std::byte> bytes;
    const CPRGeometry& geometry;
    std::int64_t listNodeDeclaration;
    std::map<std::int64_t, CPRClassDecl>& declarations;
    CPRIndexedOwnerTable& owners;
};

// How a node's registry ends: an output's node ends with a u32 0 right after the
// signature owner; a track's node goes on with the track's own events (the Chord
// track's chords), and Cubase 7 and 8.5 write the signature owner with revision 2.
struct RegistryShape {
    bool trailer = true;
    std::set<std::uint16_t> signatureRevisions = {3};
};

// The registry a node may carry after its name: the tempo and signature owners.
void readNodeRegistry(const OutputListContext& context, std::int64_t afterName, std::int64_t nodeEnd,
                      const RegistryShape& shape = {}) {
    // Returns quietly when the name is not followed by a zero u32 and a full marker: such a node
    // has no registry. Past that point each deviation throws, so a caller unsure of the class that
    // follows has to test it first, as readTrackNodeRegistries does.
    const auto& geometry = context.geometry;
    auto cursor = CPRWire::region(context.bytes, afterName, nodeEnd, "system registry");
    if (cursor.remaining() < 4 || cursor.u32be("registry gap") != 0 || !CPRWire::atFullMarker(cursor, geometry)) return;
    // The marker test does not move the cursor, so the tempo owner is read from its marker, four
    // bytes after the name. The signature owner follows with no gap between them.
    const auto tempo = readSystemRegistryDeclaration(context.bytes, geometry, at(cursor), nodeEnd, "MTempoTrackEvent", {2, 3});
    const auto signature = readSystemRegistryDeclaration(context.bytes, geometry, tempo.payloadEnd, nodeEnd,
                                                         "MSignatureTrackEvent", shape.signatureRevisions);
    // The position is compared first, so the u32 is read only when exactly four bytes are left in
    // the node: a signature payload ending at 500 needs a node ending at 504.
    if (shape.trailer && (signature.payloadEnd + 4 != nodeEnd || readUInt32BE(context.bytes, signature.payloadEnd) != 0))
        fail("invalid system registry trailer", signature.payloadEnd);
    // Both frames have been read and the trailer checked before either is stored.
    for (const auto& frame : {tempo, signature}) {
        if (context.owners.contains(frame.sizeOffset)) fail("duplicate system registry owner", frame.ownerStart);
        context.owners[frame.sizeOffset] = {.ownerStart = frame.ownerStart, .sizeOffset = frame.sizeOffset,
                                            .payloadStart = frame.payloadStart, .payloadEnd = frame.payloadEnd,
                                            .className = frame.className, .revision = frame.revision};
    }
}

// One output member at `m` of the list ending at `listEnd`; returns the member's payload end.
std::int64_t readOutputMember(const OutputListContext& context, std::int64_t m, std::int64_t listEnd) {
    // A member either declares its class inline or refers back to an earlier declaration of it.
    // Both forms lead to the same payload layout: 26 bytes, a reference to the list node class, a
    // size, then the node.
    const auto& geometry = context.geometry;
    const auto w = static_cast<std::size_t>(geometry.referenceWidth);
    const auto z = static_cast<std::size_t>(geometry.sizeWidth);
    auto cursor = CPRWire::region(context.bytes, m, listEnd, "invalid system output member");
    if (cursor.remaining() < w) fail("invalid system output member", m);
    std::int64_t payloadStart = 0, payloadEnd = 0;
    if (CPRWire::atFullMarker(cursor, geometry)) {
        const auto frame = readSystemRegistryDeclaration(context.bytes, geometry, m, listEnd, "MDeviceTrackEvent", {0});
        // Recorded under the member's own offset so that later members can name this declaration
        // by reference. emplace leaves an entry already known for that offset as it is.
        context.declarations.emplace(m, CPRWire::declaration(m, "MDeviceTrackEvent", true, geometry));
        payloadStart = frame.payloadStart;
        payloadEnd = frame.payloadEnd;
    } else {
        const auto target = CPRWire::atTopBit(cursor) ? CPRWire::readReference(cursor, geometry) : std::nullopt;
        const auto known = target ? context.declarations.find(*target) : context.declarations.end();
        // A missing reference and an unknown target both arrive here as end(), so the class name
        // is read only from a found entry.
        if (known == context.declarations.end() || known->second.className != "MDeviceTrackEvent")
            fail("invalid system output member", m);
        const auto sizeAt = at(cursor);
        if (cursor.remaining() < z) fail("system output member exceeds list", sizeAt);
        const auto size = CPRWire::ownerSize(cursor, geometry);
        if (size < 0 || static_cast<std::uint64_t>(size) > cursor.remaining()) fail("system output member exceeds list", sizeAt);
        payloadStart = at(cursor);
        payloadEnd = payloadStart + size;
    }
    // Ensures that the 26 bytes, the reference and the size field fit in the payload. With both
    // widths at 4, for example, the payload needs at least 34 bytes.
    if (payloadEnd - geometry.referenceWidth - geometry.sizeWidth < payloadStart + 26)
        fail("invalid system output node authority", payloadStart);
    auto node = CPRWire::region(context.bytes, payloadStart + 26, payloadEnd, "invalid system output node authority");
    if (!CPRWire::atTopBit(node) || CPRWire::readReference(node, geometry) != context.listNodeDeclaration)
        fail("invalid system output node authority", payloadStart + 26);
    const auto sizeAt = at(node);
    const auto size = CPRWire::ownerSize(node, geometry);
    if (size < 0 || static_cast<std::uint64_t>(size) > node.remaining()) fail("system output node exceeds member", sizeAt);
    const auto nodeStart = at(node);
    const auto nodeEnd = nodeStart + size;
    // The name is checked and its text dropped; what matters is where it ends, since the registry
    // starts there.
    std::int64_t afterName = 0;
    (void)readSystemRegistryName(context.bytes, nodeStart, nodeEnd, &afterName);
    readNodeRegistry(context, afterName, nodeEnd);
    // The member's end is returned, not the node's: bytes between the two are passed over unread,
    // and the next member begins after them.
    return payloadEnd;
}

// The node of a top-level track: 26 bytes into the track's payload, either a
// reference to "MListNode" or an inline "MChordTrackNode" declaration, then its size.
// Returns the node's [start, end), or none when the track has no such node.
std::optional<CPRByteRange> trackNode(const OutputListContext& context, const CPRArrangementChildSpan& child) {
    // Tracks of many kinds come through here, so a layout that does not match yields no node
    // instead of an error.
    const auto& geometry = context.geometry;
    const auto w = static_cast<std::size_t>(geometry.referenceWidth);
    auto cursor = CPRWire::region(context.bytes, child.payloadStart, child.payloadEnd, "track node");
    if (cursor.remaining() < 26 + w) return std::nullopt;
    cursor.skip(26, "track head");
    if (CPRWire::atFullMarker(cursor, geometry)) {
        cursor.skip(w, "marker");
        if (!CPRWire::readExpectedName(cursor, "MChordTrackNode") || cursor.remaining() < 2) return std::nullopt;
        // The revision is stepped over, so whatever value it has is accepted.
        cursor.skip(2, "revision");
    } else if (!CPRWire::atTopBit(cursor) || cursor.remaining() < w ||
               CPRWire::readReference(cursor, geometry) != context.listNodeDeclaration) {
        return std::nullopt;
    }
    if (cursor.remaining() < static_cast<std::size_t>(geometry.sizeWidth)) return std::nullopt;
    const auto size = CPRWire::ownerSize(cursor, geometry);
    if (size < 0 || static_cast<std::uint64_t>(size) > cursor.remaining()) return std::nullopt;
    return CPRByteRange{at(cursor), at(cursor) + size};
}

// Whether the node's bytes after its name open a tempo owner (four 00 bytes, then
// the full declaration of "MTempoTrackEvent").
bool carriesTempoOwner(const OutputListContext& context, std::int64_t afterName, std::int64_t nodeEnd) {
    // Looks ahead with its own cursor and stores nothing. It keeps readNodeRegistry away from
    // track nodes that continue with some other class, on which that function would throw.
    auto cursor = CPRWire::region(context.bytes, afterName, nodeEnd, "track node registry");
    if (cursor.remaining() < 4 || cursor.u32be("registry gap") != 0 || !CPRWire::atFullMarker(cursor, context.geometry))
        return false;
    cursor.skip(static_cast<std::size_t>(context.geometry.referenceWidth), "marker");
    return CPRWire::readExpectedName(cursor, "MTempoTrackEvent");
}

// Projects whose outputs carry no registry keep the tempo and signature owners in
// the node of a top-level track: the Chord track in Cubase 15 (RIF2), the first
// track in Cubase 7 and 8.5. The node is named like the track; the owners follow
// the name as they do in an output's node.
void readTrackNodeRegistries(const OutputListContext& context, const std::vector<CPRArrangementChildSpan>& children) {
    for (const auto& child : children) {
        if (child.payloadStart == child.payloadEnd) continue;
        const auto node = trackNode(context, child);
        if (!node) continue;
        std::int64_t afterName = 0;
        // Only the name is read under the try. An error in the registry further down still reaches
        // the caller, because by then the node is known to carry a tempo owner.
        try {
            (void)readSystemRegistryName(context.bytes, node->first, node->second, &afterName);
        } catch (const CPRError&) {
            continue;  // a node of another shape carries no registry
        }
        // The loop goes on after a hit, so a second track with owners brings the table to four
        // entries, and readSystemRegistry rejects it as ambiguous.
        if (carriesTempoOwner(context, afterName, node->second)) readNodeRegistry(context, afterName, node->second, {.trailer = false, .signatureRevisions = {2, 3}});
    }
}

constexpr std::uint8_t kOutputListPrefix[16] = {0, 0, 0, 1, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Whether a folder's list, after its name, opens as the system outputs folder's does: the
// list prefix, a member count of at least one and the first member declaring
// "MDeviceTrackEvent". Cubase names the folder in the language of its interface
// ("入出力チャンネル", "Eingangs-/Ausgangskanäle"), so a folder of another name is known
// by this alone; a folder of the user's holds tracks, no output device track.
bool opensAsOutputList(std::span<const std::byte> bytes, const CPRGeometry& geometry, std::int64_t afterName,
                       std::int64_t listEnd) {
    auto list = CPRWire::region(bytes, afterName, listEnd, "system output list");
    // 18 is the 16 prefix bytes plus the two-byte member count. The caller reads both again with a
    // cursor of its own.
    if (list.remaining() < 18 || !CPRWire::startsWith(list, std::as_bytes(std::span(kOutputListPrefix)))) return false;
    list.skip(16, "list prefix");
    if (list.u16be("member count") == 0 || !CPRWire::atFullMarker(list, geometry)) return false;
    list.skip(static_cast<std::size_t>(geometry.referenceWidth), "marker");
    return CPRWire::readExpectedName(list, "MDeviceTrackEvent");
}

// Decides by the child's class declarations alone: a reference to the track class, then the folder
// class declared in full. The count is tested first so that both indexes exist. The folder's name
// and contents are checked later.
bool isOutputFolder(const CPRArrangementChildSpan& child) {
    return child.declarations.size() == 2 && child.declarations[0].className == "MTrackEvent" &&
           !child.declarations[0].isFull && child.declarations[1].className == "MFolderTrack" &&
           child.declarations[1].isFull;
}

}  // namespace

// Returns an empty table when neither the outputs folder nor a track carries a registry; an
// incomplete or repeated pair throws.
CPRIndexedOwnerTable readSystemRegistry(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                        std::int64_t trackListDeclaration, std::int64_t listNodeDeclaration,
                                        const std::vector<CPRArrangementChildSpan>& children,
                                        const std::vector<CPRClassDecl>& knownDeclarations) {
    std::map<std::int64_t, CPRClassDecl> declarations;
    // Seeds the lookup with declarations made earlier in the file, so that a first member written
    // as a reference can still be resolved.
    for (const auto& declaration : knownDeclarations) declarations.emplace(declaration.declarationOffset, declaration);
    CPRIndexedOwnerTable owners;
    const OutputListContext context{bytes, geometry, listNodeDeclaration, declarations, owners};
    const auto w = static_cast<std::size_t>(geometry.referenceWidth);
    const auto z = static_cast<std::size_t>(geometry.sizeWidth);
    bool folderRead = false;
    for (const auto& child : children) {
        if (!isOutputFolder(child)) continue;
        auto cursor = CPRWire::region(bytes, child.payloadStart, child.payloadEnd, "system output folder");
        if (cursor.remaining() < 26 + w + z) continue;
        cursor.skip(26, "folder head");
        if (!CPRWire::atTopBit(cursor)) continue;
        // Kept for later and not judged yet: a folder that turns out not to be the outputs folder
        // may refer to another class without causing an error.
        const auto target = CPRWire::readReference(cursor, geometry);
        const auto size = CPRWire::ownerSize(cursor, geometry);
        if (size < 0 || static_cast<std::uint64_t>(size) > cursor.remaining()) continue;
        const auto listStart = at(cursor);
        const auto listEnd = listStart + size;
        std::int64_t afterName = 0;
        // This call is not guarded, so a malformed name in a child that passed the tests above
        // fails the whole read.
        const auto name = readSystemRegistryName(bytes, listStart, listEnd, &afterName);
        // The two known names are compared first. A folder so named goes on to the strict checks
        // even if its list opens wrongly, and then throws; a folder with another name and the same
        // flaw is skipped.
        if (name != "Input/Output Channels" && name != "Input/Output" && !opensAsOutputList(bytes, geometry, afterName, listEnd))
            continue;
        // A second folder recognised as the outputs folder is an error, as is a list class other
        // than the expected one.
        if (folderRead || target != trackListDeclaration) fail("invalid system output list authority", child.payloadStart);
        auto list = CPRWire::region(bytes, afterName, listEnd, "invalid system output list prefix");
        if (list.remaining() < 18 || !CPRWire::startsWith(list, std::as_bytes(std::span(kOutputListPrefix))))
            fail("invalid system output list prefix", afterName);
        list.skip(16, "list prefix");
        const auto count = list.u16be("member count");
        // A member takes at least a reference and a size field, which bounds a plausible count
        // before the loop: with w + z = 8 and 80 bytes left, 11 members are refused.
        if (count > list.remaining() / (w + z)) fail("system output count exceeds owner", afterName + 16);
        auto m = at(list);
        for (std::uint16_t i = 0; i < count; ++i) m = readOutputMember(context, m, listEnd);
        // The members have to fill the list exactly; the count and the size must agree.
        if (m != listEnd) fail("system output list has trailing bytes", m);
        folderRead = true;
    }
    // The tracks are a fallback only. Once an output has supplied owners, their nodes are not
    // searched.
    if (owners.empty()) readTrackNodeRegistries(context, children);
    if (owners.empty()) return owners;
    const auto groups = groupIndexedOwnersByClass(owners);
    // Two outputs that each carry a registry give four owners and fail here, as does a pair of the
    // same class.
    const bool one = owners.size() == 2 && groups.contains("MTempoTrackEvent") && groups.at("MTempoTrackEvent").size() == 1 &&
                     groups.contains("MSignatureTrackEvent") && groups.at("MSignatureTrackEvent").size() == 1;
    if (!one) fail("ambiguous system registry owners", owners.begin()->second.ownerStart);
    return owners;
}

}  // namespace CPRSystemRegistry
