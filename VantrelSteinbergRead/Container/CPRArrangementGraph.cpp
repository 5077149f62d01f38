/*
 * Finds the one ROOT/ARCH chunk pair named Arrangement1 and steps through the nested class
 * declarations of its archive, throwing at the first that does not fit. parseArrangementGraph has
 * to come first, because the list owner it returns holds the count and offsets from which
 * readArrangementChildren and readArrangementRecords start. Both of these walk element by element,
 * taking each start from the end of the element before. Positions are offsets into `bytes`, so the
 * same span must be passed each time.
 */
#include "VantrelSteinbergRead/Container/CPRArrangementGraph.h"

#include "VantrelSteinbergRead/Container/CPRChunkChain.h"
#include "VantrelSteinbergRead/Container/CPRWire.h"

#include <bit>

namespace CPRArrangementGraphReader {

using CPRArrangementElements::readClassLink;
using CPRWire::at;
using CPRWire::fail;

namespace {

struct ArrangementChunks {
    CPRTopLevelSibling root;
    CPRTopLevelSibling arch;
};

// Reads the name of each ROOT chunk in the container, so a malformed ROOT of another archive also
// throws here. The scan runs on after a match to notice a second Arrangement1, and the ARCH has to
// be the chunk directly after its ROOT.
ArrangementChunks findArrangementChunks(std::span<const std::byte> bytes, const CPRGeometry& geometry) {
    const auto chunks = CPRChunkChain::readTopLevelChunks(bytes, geometry.containerHeaderSize, geometry.sizeWidth,
                                                          CPRChunkChain::declaredContainerSize(bytes, geometry));
    std::optional<std::size_t> found;
    bool ambiguous = false;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (chunks[i].tag != "ROOT") continue;
        const auto name = CPRArrangementElements::readRootName(bytes, "ROOT", chunks[i].payloadStart, chunks[i].payloadEnd);
        if (name.name != "Arrangement1") continue;
        if (found) ambiguous = true;
        found = i;
    }
    // The order of the tests matters: `found` is checked before it is dereferenced, and the size
    // test keeps a ROOT in last place from indexing past the chunks. With two matches `found`
    // holds the later one, so the error gives that offset.
    if (!found || ambiguous || *found + 1 >= chunks.size() || chunks[*found + 1].tag != "ARCH")
        fail("invalid Arrangement ROOT/ARCH owner", found ? chunks[*found].offset : geometry.containerHeaderSize);
    return {chunks[*found], chunks[*found + 1]};
}

void checkRootType(std::span<const std::byte> bytes, const CPRTopLevelSibling& root) {
    auto cursor = CPRWire::region(bytes, root.payloadStart, root.payloadEnd, "invalid Arrangement ROOT type");
    const auto typeAt = root.payloadStart + 4 + 12;
    if (cursor.remaining() < 16 + 4) fail("invalid Arrangement ROOT type", typeAt);
    cursor.skip(16, "ROOT name");
    // The operands run left to right, so the length is already consumed when remaining() is
    // compared. The payload is therefore 4 + 12 + 4 + 12 = 32 bytes, with nothing allowed after
    // the type text.
    if (cursor.u32be("ROOT type length") != 12 || cursor.remaining() != 12 || cursor.text(12, "ROOT type") != "PArrangement")
        fail("invalid Arrangement ROOT type", typeAt);
}

// The revision of a full declaration of a `nameLength`-byte class at `position`, read
// before the declaration itself is checked.
std::optional<std::uint16_t> peekRevision(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                          std::int64_t position, std::int64_t nameLength, std::int64_t end) {
    // A declaration starts with a marker of referenceWidth bytes, a four-byte name length and the
    // name, then a zero byte and the revision. For PArrangement (12 bytes) and a four-byte marker
    // the zero byte is at position + 20 and the revision at position + 21. Marker and name are not
    // checked here.
    const auto zeroAt = position + geometry.referenceWidth + 4 + nameLength;
    if (end < zeroAt + 3 || zeroAt + 3 > static_cast<std::int64_t>(bytes.size())) return std::nullopt;
    return readUInt16BE(bytes, zeroAt + 1);
}

// "Cubase 5.1.0": the application and version texts of the Version root, for a
// message only; empty when they cannot be read.
std::string savedBy(std::span<const std::byte> bytes) {
    // An unreadable version root must not replace the error being built, so the failure turns into
    // an empty text and the caller uses its general wording.
    try {
        const auto [start, end] = CPRChunkChain::readVersionRoot(bytes);
        auto cursor = CPRWire::region(bytes, start, end, "Version strings");
        std::string texts[2];
        for (auto& text : texts) {
            const auto length = cursor.u32be("Version string length");
            if (length < 2 || length > 64 || length > cursor.remaining()) return {};
            text = cursor.text(length, "Version string");
            text = text.substr(0, text.find('\0'));
        }
        // "Version 5.1.0" loses its first eight characters and becomes "5.1.0"; a text without
        // that prefix is kept as it is.
        const auto version = texts[1].rfind("Version ", 0) == 0 ? texts[1].substr(8) : texts[1];
        return texts[0] + " " + version;
    } catch (const VantrelError&) {
        return {};
    }
}

// Projects saved before Cubase 7 (Cubase 5.1 writes MRoot revision 5) lay out their
// Arrangement in a form this reader does not read; they are refused by name.
void refuseOlderGeneration(std::span<const std::byte> bytes, std::optional<std::uint16_t> rootRevision,
                           std::int64_t position) {
    // Returns without a verdict when the revision could not be read or is 6 or more; the full()
    // call for MRoot that follows then deals with it.
    if (!rootRevision || *rootRevision >= 6) return;
    const auto creator = savedBy(bytes);
    throw CPRError::malformedAt("project " + (creator.empty() ? std::string("saved before Cubase 7") : "saved by " + creator) +
                                    " is of an older generation (Arrangement root revision " +
                                    std::to_string(*rootRevision) + " at byte " + std::to_string(position) +
                                    "); projects saved by Cubase or Nuendo 7 and later are supported",
                                position);
}

}  // namespace

CPRArrangementGraph parseArrangementGraph(std::span<const std::byte> bytes, const CPRGeometry& geometry) {
    const auto [root, arch] = findArrangementChunks(bytes, geometry);
    checkRootType(bytes, root);
    const auto archEnd = arch.payloadEnd;
    std::vector<CPRClassDecl> declarations;
    // A base declaration has no payload, so the walk goes on right after its revision, while
    // full() hands back the payload range to descend into. Both append to `declarations`, which
    // thus ends up in call order.
    auto base = [&](std::int64_t position, std::string_view name, std::uint16_t revision, std::int64_t end) {
        auto link = readClassLink(bytes, geometry, position, name, revision, false, end);
        declarations.push_back(link.declaration);
        return link.nextPosition;
    };
    auto full = [&](std::int64_t position, std::string_view name, std::uint16_t revision, std::int64_t end) {
        auto link = readClassLink(bytes, geometry, position, name, revision, true, end);
        declarations.push_back(link.declaration);
        return link;
    };

    auto p = base(arch.payloadStart, "GDocument", 0, archEnd);
    p = base(p, "CmObject", 0, archEnd);
    // Two revisions are accepted, so the number is read ahead and then given to full() as the one
    // to expect.
    const auto arrangementRevision = peekRevision(bytes, geometry, p, 12, archEnd);
    if (!arrangementRevision) fail("truncated Arrangement revision", p);
    if (*arrangementRevision != 3 && *arrangementRevision != 4) fail("unsupported Arrangement revision", p);
    const auto arrangement = full(p, "PArrangement", *arrangementRevision, archEnd);
    if (*arrangement.payloadEnd != archEnd) fail("Arrangement does not consume ARCH", *arrangement.payloadEnd);
    const auto arrangementEnd = *arrangement.payloadEnd;

    p = base(*arrangement.payloadStart, "MGroupEvent", 0, arrangementEnd);
    p = base(p, "MPartEvent", 1, arrangementEnd);
    p = base(p, "MEvent", 1, arrangementEnd);
    p = base(p, "CmIDLink", 0, arrangementEnd);
    // Has to run before full() demands MRoot revision 6, or an older project would fail on the
    // declaration instead of getting the message that names its generation.
    refuseOlderGeneration(bytes, peekRevision(bytes, geometry, p, 5, arrangementEnd), p);
    const auto mroot = full(p, "MRoot", 6, arrangementEnd);
    const auto rootStart = *mroot.payloadStart;
    const auto rootEnd = *mroot.payloadEnd;
    // These 26 bytes are measured but not decoded; they get a structural span of their own and the
    // declarations resume behind them.
    if (rootStart > rootEnd - 26) fail("truncated Arrangement graph prefix", rootStart);

    p = base(rootStart + 26, "MListNode", 0, rootEnd);
    p = base(p, "MDataNode", 0, rootEnd);
    const auto list = full(p, "MTrackList", 0, rootEnd);
    auto prefix = CPRWire::region(bytes, *list.payloadStart, *list.payloadEnd, "invalid Arrangement list prefix");
    // The reads sit inside the condition and depend on their order: 8 + 8 + 2 bytes bring the
    // cursor to the child count at offset 18, which ends the 22-byte prefix. The scale is compared
    // by its bit pattern, so only the exact double 1.0 passes.
    if (prefix.remaining() < 22 || prefix.u64be("list kind") != 1 || prefix.u64be("list scale") != std::bit_cast<std::uint64_t>(1.0) ||
        prefix.u16be("list reserved") != 0)
        fail("invalid Arrangement list prefix", *list.payloadStart);
    const auto childCount = prefix.u32be("child count");

    const auto setupRevision = peekRevision(bytes, geometry, rootEnd, 13, arrangementEnd);
    if (!setupRevision) fail("truncated Arrangement configuration", rootEnd);
    // Revision 3 arrangements carry set-up revision 6 (Cubase 7 to 8.5), 7 (Cubase 11
    // and 12) or 8 (Cubase 13, whose set-up body is laid out as in revision 4
    // arrangements of Cubase 15).
    const bool allowed = *arrangementRevision == 4 ? *setupRevision == 8 : (*setupRevision >= 6 && *setupRevision <= 8);
    if (!allowed) fail("unsupported Arrangement configuration", rootEnd);
    const auto setup = full(rootEnd, "PArrangeSetup", *setupRevision, arrangementEnd);
    if (*setup.payloadEnd - *setup.payloadStart < 112) fail("truncated Arrangement configuration payload", *setup.payloadStart);

    CPRArrangementGraph graph;
    graph.listOwner = {.archSizeOffset = arch.offset + 4,
                       .ownerSizeOffset = *list.sizeOffset,
                       .payloadStart = *list.payloadStart,
                       .payloadEnd = *list.payloadEnd,
                       .countOffset = *list.payloadStart + 18,
                       .firstChildOffset = *list.payloadStart + 22,
                       .childCount = childCount,
                       .rootPayloadEnd = rootEnd};
    graph.sizeFieldOffsets = {graph.listOwner.archSizeOffset, graph.listOwner.ownerSizeOffset};
    graph.configuration = {.ownerStart = rootEnd,
                           .sizeOffset = *setup.sizeOffset,
                           .payloadStart = *setup.payloadStart,
                           .payloadEnd = *setup.payloadEnd,
                           .className = "PArrangeSetup",
                           .revision = *setupRevision};
    // The first four spans join end to end, from the ARCH payload up to the first byte of the
    // track list payload. The fifth starts at rootEnd, so the list, the records and the tail
    // between them are in none.
    graph.structuralSpans = {{arch.payloadStart, *arrangement.payloadStart},
                             {*arrangement.payloadStart, rootStart},
                             {rootStart, rootStart + 26},
                             {rootStart + 26, *list.payloadStart},
                             {rootEnd, arrangementEnd}};
    graph.classDeclarations = std::move(declarations);
    return graph;
}

std::vector<CPRArrangementChildSpan> readArrangementChildren(std::span<const std::byte> bytes,
                                                             const CPRGeometry& geometry,
                                                             const CPRArrangementListOwner& listOwner,
                                                             const std::function<void(std::int64_t position)>& reaching) {
    const auto minimum = geometry.referenceWidth + geometry.sizeWidth;
    // Bounds the count before it sizes the reservation. With four-byte references and sizes a
    // child is taken to need at least 8 bytes, so 80 bytes of list allow 10 children and a count
    // of 11 fails.
    if ((listOwner.payloadEnd - listOwner.firstChildOffset) / minimum < listOwner.childCount)
        fail("Arrangement child count exceeds owner", listOwner.countOffset);
    std::vector<CPRArrangementChildSpan> children;
    children.reserve(static_cast<std::size_t>(listOwner.childCount));
    auto position = listOwner.firstChildOffset;
    for (std::int64_t i = 0; i < listOwner.childCount; ++i) {
        if (reaching) reaching(position);
        children.push_back(CPRArrangementElements::readChild(bytes, geometry, position, listOwner.firstChildOffset,
                                                             listOwner.payloadEnd));
        position = children.back().payloadEnd;
    }
    // The count and the size of the owner must agree: an empty list passes only if its payload
    // ends at firstChildOffset.
    if (position != listOwner.payloadEnd) fail("Arrangement child list has trailing bytes", position);
    return children;
}

std::vector<CPRArrangementRecordSpan> readArrangementRecords(std::span<const std::byte> bytes,
                                                             const CPRGeometry& geometry,
                                                             const CPRArrangementListOwner& listOwner) {
    const auto p = listOwner.payloadEnd;
    if (p > listOwner.rootPayloadEnd - 4) fail("missing Arrangement record count", p);
    const auto count = static_cast<std::int64_t>(readUInt32BE(bytes, p));
    // Takes 14 bytes as the least a record needs, so 140 bytes after the count allow 10 records.
    // This also limits the reservation below.
    if (count > (listOwner.rootPayloadEnd - (p + 4)) / 14) fail("Arrangement record count exceeds owner", p);
    std::vector<CPRArrangementRecordSpan> records;
    records.reserve(static_cast<std::size_t>(count));
    auto position = p + 4;
    for (std::int64_t i = 0; i < count; ++i) {
        records.push_back(CPRArrangementElements::readRecord(bytes, geometry, position, p + 4, listOwner.rootPayloadEnd));
        position = records.back().recordEnd;
    }
    // Bytes left before rootPayloadEnd are no error here, unlike in the child list: the tail
    // starts at the last recordEnd.
    return records;
}

}  // namespace CPRArrangementGraphReader
