/*
 * Recognises a project container by its header, finds where its Arrangement archive starts, and
 * catalogues and proves the ROOT chunks at its top level. Detection comes first, because it yields
 * the geometry (field widths, header size, archive base) that the other readers are given. A ROOT
 * chunk names an archive and the ARCH chunk directly behind it holds the content, so most of the
 * work is on neighbouring pairs of chunks. Nothing is kept between calls: the chunk chain is
 * walked again each time.
 */
#include "VantrelSteinbergRead/Container/CPRContainer.h"

#include "VantrelSteinbergRead/Container/CPRArrangementElements.h"
#include "VantrelSteinbergRead/Container/CPRChunkChain.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRWire.h"

#include <algorithm>
#include <cctype>

namespace CPRContainer {

using CPRWire::at;
using CPRWire::fail;

namespace {

// `formAt` is where "NUND" must stand: the 4-byte tag plus the size field, so 8 with a 4-byte size
// and 12 with an 8-byte one. The length test comes first, so a file too short for a header gives
// false.
bool headerIs(std::span<const std::byte> bytes, std::string_view tag, std::size_t formAt) {
    if (bytes.size() < formAt + 4) return false;
    auto cursor = ByteCursor(bytes);
    if (!CPRWire::startsWithText(cursor, tag)) return false;
    cursor.skip(formAt, "container header");
    return CPRWire::startsWithText(cursor, "NUND");
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // Sizes are compared first because std::equal takes its length from `a` alone. The casts are
    // needed because std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Uses no archive base of its own, so locateArchiveBase can call it while that base is still being
// looked for.
std::vector<CPRTopLevelSibling> chunksOf(std::span<const std::byte> bytes, const CPRGeometry& geometry) {
    return CPRChunkChain::readTopLevelChunks(bytes, geometry.containerHeaderSize, geometry.sizeWidth,
                                             CPRChunkChain::declaredContainerSize(bytes, geometry));
}

}  // namespace

std::int64_t locateArchiveBase(std::span<const std::byte> bytes, const std::string& tag, std::int64_t sizeWidth,
                               std::int64_t containerHeaderSize) {
    // A provisional geometry, just enough to walk the chunks: the archive base is left unset
    // because it is the value sought here. The chunk header is tag plus size, 8 bytes for RIFF and
    // 12 for RIF2.
    const CPRGeometry shape{.tag = tag, .referenceWidth = sizeWidth, .sizeWidth = sizeWidth,
                            .chunkHeaderSize = 4 + sizeWidth, .containerHeaderSize = containerHeaderSize};
    const auto chunks = chunksOf(bytes, shape);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (chunks[i].tag != "ROOT") continue;
        std::string name;
        try {
            name = CPRArrangementElements::readRootName(bytes, "ROOT", chunks[i].payloadStart, chunks[i].payloadEnd).name;
        } catch (const CPRError&) {
            continue;  // another root's unreadable name does not hide the Arrangement
        }
        if (!equalsIgnoringCase(name, "Arrangement1")) continue;
        // The first matching ROOT decides. If it is the last chunk, or something other than ARCH
        // follows, the call fails and no later ROOT of that name is tried.
        if (i + 1 < chunks.size() && chunks[i + 1].tag == "ARCH") return chunks[i + 1].payloadStart;
        throw CPRError(CPRError::Kind::malformed,
                       tag + ": Arrangement ROOT chunk not followed by ARCH at byte " + std::to_string(chunks[i].offset),
                       chunks[i].offset);
    }
    throw CPRError(CPRError::Kind::malformed,
                   tag + ": Arrangement ROOT chunk not found at byte " + std::to_string(bytes.size()),
                   static_cast<std::int64_t>(bytes.size()));
}

CPRGeometry detectCPRGeometry(std::span<const std::byte> bytes) {
    if (headerIs(bytes, "RIFF", 8)) {
        // References are relative to where this file's Arrangement archive starts;
        // Cubase 7 files have it at 237 and Cubase 8.5 files at 227, not at the
        // writer's 232.
        auto geometry = CPRGeometry::init();
        geometry.archiveBase = locateArchiveBase(bytes, "RIFF", 4, 12);
        return geometry;
    }
    // The header sizes are tag, size and form together: 4 + 4 + 4 = 12 for RIFF above, 4 + 8 + 4 =
    // 16 here.
    if (headerIs(bytes, "RIF2", 12)) return CPRGeometry::rif2(locateArchiveBase(bytes, "RIF2", 8, 16));
    throw CPRError::notContainer();
}

std::vector<CPRRootChunk> listRootChunks(std::span<const std::byte> bytes, const CPRGeometry& geometry) {
    const auto chunks = chunksOf(bytes, geometry);
    std::vector<CPRRootChunk> roots;
    for (const auto& chunk : chunks) {
        if (chunk.tag != "ROOT") continue;
        // Unlike in locateArchiveBase, an unreadable name is not caught here and ends the whole
        // listing.
        auto name = CPRArrangementElements::readRootName(bytes, chunk.tag, chunk.payloadStart, chunk.payloadEnd);
        // A root reaches to the next ROOT chunk, the last one to the end of the file. ROOTs at 12
        // and 100 in a file of 500 bytes get the extents 12..100 and 100..500. This must run
        // before the push, while back() is still the previous root.
        if (!roots.empty()) roots.back().extentEnd = chunk.offset;
        roots.push_back({.offset = chunk.offset, .name = std::move(name.name), .nameEnd = name.nameEnd,
                         .extentEnd = static_cast<std::int64_t>(bytes.size())});
    }
    return roots;
}

namespace {

// What one simple root must look like. `type` is checked twice, as the type text in the ROOT chunk
// and as the class name in the ARCH chunk; `revision` belongs to that class declaration.
struct SimpleRootRow {
    std::vector<std::string_view> names;  // accepted ROOT names, the first is the usual one
    std::string_view type;
    std::uint16_t revision;
    bool required;
};

// Two rows share the type "FAttributes", so a root is told by its name and its type is only
// checked afterwards.
const SimpleRootRow kSimpleRoots[] = {
    {{"Version"}, "PAppVersion", 2, true},
    {{"ComputerGuid", "AppInstanceGuid"}, "CmString", 0, false},
    {{"Devices"}, "FAttributes", 0, true},
    {{"WindowLayouts"}, "UWindowLayout", 0, true},
    {{"ProjectLayouts"}, "FAttributes", 0, false},
    {{"Metadata"}, "StMedia::PAttributes", 0, true},
};

// The stored length must match exactly, so "Version2" (8) is not taken for "Version" (7), and
// letter case counts. The second remaining() is evaluated after the length was read and so covers
// the name bytes alone.
bool rootNamed(std::span<const std::byte> bytes, const CPRTopLevelSibling& chunk, std::string_view name) {
    auto cursor = CPRWire::region(bytes, chunk.payloadStart, chunk.payloadEnd, "ROOT payload");
    if (cursor.remaining() < 4 || cursor.u32be("ROOT name length") != name.size() || cursor.remaining() < name.size())
        return false;
    return cursor.text(name.size(), "ROOT name") == name;
}

// Proves marker, name and revision in that order, and appends to `out` only when all three hold.
// The cursor is left behind the revision, ready for the next declaration or the class size.
void readSimpleDeclaration(ByteCursor& cursor, const CPRGeometry& geometry, bool isFull, std::string_view name,
                           std::uint16_t revision, std::vector<CPRClassDecl>& out) {
    const auto w = static_cast<std::size_t>(geometry.referenceWidth);
    const auto markerAt = at(cursor);
    if (cursor.remaining() < w + 4 ||
        !(isFull ? CPRWire::atFullMarker(cursor, geometry) : CPRWire::atBaseMarker(cursor, geometry)))
        fail("missing simple-root class declaration", markerAt);
    cursor.skip(w, "marker");
    if (!CPRWire::readExpectedName(cursor, name)) fail("invalid simple-root class name owner", markerAt);
    if (cursor.remaining() < 2 || cursor.u16be("revision") != revision) fail("invalid simple-root class revision", markerAt);
    out.push_back(CPRWire::declaration(markerAt, std::string(name), isFull, geometry));
}

// `index` must be a ROOT that rootNamed accepted for `name`, since the name is stepped over here
// without being read again.
CPRSimpleRoot readSimpleRoot(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                             const std::vector<CPRTopLevelSibling>& chunks, std::size_t index, std::string_view name,
                             const SimpleRootRow& row) {
    const auto& root = chunks[index];
    const auto label = std::string(name);
    if (index + 1 >= chunks.size() || chunks[index + 1].tag != "ARCH") fail(label + " ROOT not followed by ARCH", root.offset);
    // The type follows the u32 name length and the name: for "Version" it starts 4 + 7 = 11 bytes
    // into the payload.
    auto type = CPRWire::region(bytes, root.payloadStart + 4 + static_cast<std::int64_t>(name.size()), root.payloadEnd,
                                "ROOT type");
    if (type.remaining() < 4) fail("truncated " + label + " ROOT type", type);
    const auto typeAt = at(type);
    // Once the length is read, the remaining bytes must be exactly the type text, so a ROOT with
    // anything behind its type is refused.
    if (type.u32be("ROOT type length") != row.type.size() || type.remaining() != row.type.size() ||
        type.text(row.type.size(), "ROOT type") != row.type)
        fail("invalid " + label + " ROOT type owner", typeAt);
    const auto& arch = chunks[index + 1];
    auto cursor = CPRWire::region(bytes, arch.payloadStart, arch.payloadEnd, "ARCH payload");
    CPRSimpleRoot result{.name = label, .span = {root.offset, arch.payloadEnd}};
    // The base declaration stands before the full one in the file, and both calls advance the same
    // cursor, so their order is fixed.
    readSimpleDeclaration(cursor, geometry, false, "CmObject", 0, result.declarations);
    readSimpleDeclaration(cursor, geometry, true, row.type, row.revision, result.declarations);
    if (cursor.remaining() < static_cast<std::size_t>(geometry.sizeWidth)) fail("missing simple-root class size", cursor);
    const auto sizeAt = at(cursor);
    const auto size = CPRWire::ownerSize(cursor, geometry);
    if (size < 0 || static_cast<std::uint64_t>(size) > cursor.remaining()) fail("simple-root class exceeds ARCH owner", sizeAt);
    // The class must fill the ARCH payload exactly. With a size of 40 and 50 bytes left, the error
    // points 40 bytes past the cursor, at the first byte the class does not own.
    if (static_cast<std::uint64_t>(size) != cursor.remaining()) fail(label + " ARCH has trailing bytes", at(cursor) + size);
    return result;
}

}  // namespace

std::vector<CPRSimpleRoot> readSimpleRoots(std::span<const std::byte> bytes, const CPRGeometry& geometry) {
    const auto chunks = chunksOf(bytes, geometry);
    std::vector<CPRSimpleRoot> roots;
    for (const auto& row : kSimpleRoots) {
        // Matches are gathered over all accepted names of the row, so one "ComputerGuid" beside
        // one "AppInstanceGuid" counts as two and fails.
        std::vector<std::size_t> found;
        std::string_view foundName;
        for (const auto name : row.names) {
            for (std::size_t i = 0; i < chunks.size(); ++i)
                if (chunks[i].tag == "ROOT" && rootNamed(bytes, chunks[i], name)) {
                    found.push_back(i);
                    foundName = name;
                }
        }
        if (found.empty() && !row.required) continue;
        if (found.size() != 1) {
            const auto name = found.empty() ? row.names.front() : foundName;
            // A missing root is reported at the end of the file, a repeated one at its second
            // match; found[1] exists because a non-empty list reaching this point has at least two
            // entries.
            fail("expected one " + std::string(name) + " ROOT owner",
                 found.empty() ? static_cast<std::int64_t>(bytes.size()) : chunks[found[1]].offset);
        }
        roots.push_back(readSimpleRoot(bytes, geometry, chunks, found.front(), foundName, row));
    }
    return roots;
}

}  // namespace CPRContainer
