#include "VantrelSteinbergRead/Container/CPRChunkChain.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRWire.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

namespace CPRChunkChain {

using CPRWire::at;
using CPRWire::fail;

std::vector<CPRTopLevelSibling> readTopLevelChunks(std::span<const std::byte> bytes, std::int64_t start,
                                                   std::int64_t sizeWidth, std::int64_t declaredSize) {
    const auto length = static_cast<std::int64_t>(bytes.size());
    if ((sizeWidth != 4 && sizeWidth != 8) || start < 0 || declaredSize < 0 || start > length ||
        declaredSize != length - start)
        fail("invalid declared container size", std::clamp<std::int64_t>(start, 0, length));
    std::vector<CPRTopLevelSibling> chunks;
    auto cursor = CPRWire::region(bytes, start, length, "invalid declared container size");
    while (!cursor.atEnd()) {
        const auto offset = at(cursor);
        if (cursor.remaining() < static_cast<std::size_t>(4 + sizeWidth)) fail("truncated top-level chunk header", offset);
        const auto tag = cursor.text(4, "chunk tag");
        if (!std::all_of(tag.begin(), tag.end(), [](char c) { return c >= 0x20 && c <= 0x7E; }))
            fail("invalid top-level chunk tag", offset);
        const auto size = static_cast<std::int64_t>(CPRWire::word(cursor, sizeWidth, "chunk size"));
        if (size < 0 || static_cast<std::uint64_t>(size) > cursor.remaining()) fail("top-level chunk exceeds container", offset);
        const auto payloadStart = at(cursor);
        cursor.skip(static_cast<std::size_t>(size), "chunk payload");
        chunks.push_back({.offset = offset, .tag = tag, .payloadStart = payloadStart, .payloadEnd = payloadStart + size});
    }
    return chunks;
}

std::int64_t declaredContainerSize(std::span<const std::byte> bytes, const CPRGeometry& geometry) {
    auto cursor = CPRWire::region(bytes, 0, static_cast<std::int64_t>(bytes.size()), "invalid declared container size");
    if (cursor.remaining() < static_cast<std::size_t>(4 + geometry.sizeWidth)) fail("invalid declared container size", 0);
    cursor.skip(4, "container tag");
    return static_cast<std::int64_t>(CPRWire::word(cursor, geometry.sizeWidth, "container size"));
}

std::vector<std::byte> classDeclarationPattern(std::string_view className, const CPRGeometry& geometry) {
    auto pattern = geometry.classDeclarationMarker();
    // The owner searches build this for each event they look in: one allocation, not one
    // for each doubling.
    pattern.reserve(pattern.size() + 4 + className.size() + 1);
    const auto length = bytesUInt32BE(static_cast<std::uint32_t>(className.size() + 1));
    pattern.insert(pattern.end(), length.begin(), length.end());
    for (char c : className) pattern.push_back(static_cast<std::byte>(c));
    pattern.push_back(std::byte{0});
    return pattern;
}

namespace {

// A class's declaration pattern and reference word as scanOwners searches them, kept on the
// stack: the owner searches run for every event of an arrangement, and two allocations
// each were a large part of their cost. A marker of 8, the u32, a name of at most 78 and
// its NUL fit.
struct OwnerPatterns {
    std::array<std::byte, 96> declaration{};
    std::size_t declarationSize = 0;
    std::array<std::byte, 8> reference{};
    std::size_t referenceSize = 0;
};

// The patterns of classDeclarationPattern and CPRGeometry::encodeOwnerReference, or none for
// a name too long to be declared (which the allocating build then makes).
std::optional<OwnerPatterns> ownerPatterns(const CPRClassDecl& declaration, const CPRGeometry& geometry) {
    const auto width = static_cast<std::size_t>(geometry.referenceWidth);
    const auto& name = declaration.className;
    OwnerPatterns patterns;
    if (width > patterns.reference.size() || width + 4 + name.size() + 1 > patterns.declaration.size()) return std::nullopt;
    auto* out = patterns.declaration.data();
    for (std::size_t i = 0; i < width; ++i) *out++ = std::byte{0xFF};
    for (const auto b : bytesUInt32BE(static_cast<std::uint32_t>(name.size() + 1))) *out++ = b;
    for (const char c : name) *out++ = static_cast<std::byte>(c);
    *out++ = std::byte{0};
    patterns.declarationSize = static_cast<std::size_t>(out - patterns.declaration.data());
    const auto word = static_cast<std::uint64_t>(declaration.declarationOffset - geometry.archiveBase) |
                      (std::uint64_t{1} << (width * 8 - 1));
    for (std::size_t i = 0; i < width; ++i) patterns.reference[i] = static_cast<std::byte>((word >> (8 * (width - 1 - i))) & 0xFF);
    patterns.referenceSize = width;
    return patterns;
}

// The first listed occurrence at or after `start` that ends by `windowEnd` (-1 when the
// list has none there); nothing when the list does not cover the window, which is then
// searched in the bytes.
std::optional<std::int64_t> listedOccurrence(const CPROwnerOccurrences* occurrences, const std::vector<std::int64_t>& list,
                                             std::int64_t start, std::int64_t windowEnd, std::int64_t size) {
    if (!occurrences || start < occurrences->from || windowEnd > occurrences->to) return std::nullopt;
    const auto found = std::lower_bound(list.begin(), list.end(), start);
    if (found == list.end() || *found + size > windowEnd) return -1;
    return *found;
}

// The owners of the class in [from, to) in file order, up to `most` of them. The next
// reference word is searched for first; the declaration pattern (which a project holds
// once or twice) only as far as that word, since an owner there is all that could come
// before it. Searching the pattern to the end of the range at once cost a scan of the
// whole range for every call, even one that wants the first owner only.
std::vector<CPROwnerOfClass> scanOwners(std::span<const std::byte> bytes, std::int64_t from, std::int64_t to,
                                        const CPRClassDecl& declaration, const CPRGeometry& geometry, std::size_t most,
                                        const CPROwnerOccurrences* occurrences = nullptr) {
    const auto length = static_cast<std::int64_t>(bytes.size());
    std::vector<CPROwnerOfClass> owners;
    if (from < 0 || to < from || to > length || declaration.declarationOffset < geometry.archiveBase) return owners;
    std::vector<std::byte> builtPattern;
    std::vector<std::byte> builtReference;
    const auto onStack = ownerPatterns(declaration, geometry);
    if (!onStack) {
        builtPattern = classDeclarationPattern(declaration.className, geometry);
        builtReference = geometry.encodeOwnerReference(declaration.declarationOffset);
    }
    const std::span<const std::byte> pattern =
        onStack ? std::span<const std::byte>(onStack->declaration.data(), onStack->declarationSize) : builtPattern;
    const std::span<const std::byte> reference =
        onStack ? std::span<const std::byte>(onStack->reference.data(), onStack->referenceSize) : builtReference;
    const std::int64_t limit = to - 8;
    // An occurrence counts only when it starts before the limit and lies inside the file;
    // `before` narrows the search to occurrences starting before it.
    const bool listed = occurrences != nullptr;
    auto search = [&](std::span<const std::byte> what, bool isDeclaration, std::int64_t start, std::int64_t before) {
        const auto size = static_cast<std::int64_t>(what.size());
        const auto windowEnd = std::min<std::int64_t>({length, limit - 1 + size, before - 1 + size});
        if (listed) {
            const auto& list = isDeclaration ? occurrences->declarations : occurrences->references;
            if (const auto hit = listedOccurrence(occurrences, list, start, windowEnd, size)) return *hit;
        }
        return findBytes(bytes, what, start, windowEnd);
    };
    constexpr auto kAnywhere = std::numeric_limits<std::int64_t>::max() / 2;
    std::int64_t nextReference = search(reference, false, from, kAnywhere);
    // The next declaration when it is known (>= 0), else none starts in [p, declarationFreeTo).
    std::int64_t nextDeclaration = -1;
    std::int64_t declarationFreeTo = from;
    bool declarationsExhausted = false;
    std::int64_t p = from;
    while (p < limit && owners.size() < most) {
        if (nextReference >= 0 && nextReference < p) nextReference = search(reference, false, p, kAnywhere);
        if (nextDeclaration >= 0 && nextDeclaration < p) {
            declarationFreeTo = p;
            nextDeclaration = -1;
        }
        // A declaration decides only when it starts at or before the next reference.
        const std::int64_t decisive = nextReference >= 0 ? nextReference + 1 : kAnywhere;
        if (nextDeclaration < 0 && !declarationsExhausted && declarationFreeTo < decisive) {
            const auto start = std::max(p, declarationFreeTo);
            nextDeclaration = search(pattern, true, start, decisive);
            if (nextDeclaration < 0) {
                declarationFreeTo = decisive;
                if (nextReference < 0) declarationsExhausted = true;
            }
        }
        std::int64_t q = -1;
        bool isDeclaration = false;
        if (nextDeclaration >= 0 && (nextReference < 0 || nextDeclaration <= nextReference)) {
            q = nextDeclaration;
            isDeclaration = true;
        } else if (nextReference >= 0) {
            q = nextReference;
        }
        if (q < 0 || q >= limit) break;
        const auto sizeOffset = isDeclaration ? q + static_cast<std::int64_t>(pattern.size()) + 2 : q + geometry.referenceWidth;
        bool accepted = false;
        if (sizeOffset + geometry.sizeWidth <= to) {
            auto cursor = CPRWire::region(bytes, sizeOffset, to, "owner size");
            const auto size = CPRWire::ownerSize(cursor, geometry);
            const auto bodyStart = CPRWire::at(cursor);
            if (size >= (isDeclaration ? 0 : 1) && static_cast<std::uint64_t>(size) <= cursor.remaining()) {
                owners.push_back({.bodyStart = bodyStart, .bodySize = size, .declaredInline = isDeclaration});
                p = bodyStart + size;
                accepted = true;
            }
        }
        if (!accepted) p = q + 1;
    }
    return owners;
}

}  // namespace

std::vector<CPROwnerOfClass> findOwnersOfClass(std::span<const std::byte> bytes, std::int64_t from, std::int64_t to,
                                               const CPRClassDecl& declaration, const CPRGeometry& geometry) {
    return scanOwners(bytes, from, to, declaration, geometry, std::numeric_limits<std::size_t>::max());
}

CPROwnerOccurrences findOwnerOccurrences(std::span<const std::byte> bytes, std::int64_t from, std::int64_t to,
                                         const CPRClassDecl& declaration, const CPRGeometry& geometry) {
    CPROwnerOccurrences occurrences{.from = std::max<std::int64_t>(from, 0),
                                    .to = std::min<std::int64_t>(to, static_cast<std::int64_t>(bytes.size()))};
    const auto collect = [&](const std::vector<std::byte>& what, std::vector<std::int64_t>& into) {
        for (auto hit = findBytes(bytes, what, occurrences.from, occurrences.to); hit >= 0;
             hit = findBytes(bytes, what, hit + 1, occurrences.to))
            into.push_back(hit);
    };
    if (declaration.declarationOffset >= geometry.archiveBase) {
        collect(classDeclarationPattern(declaration.className, geometry), occurrences.declarations);
        collect(geometry.encodeOwnerReference(declaration.declarationOffset), occurrences.references);
    }
    return occurrences;
}

std::vector<CPROwnerOfClass> findOwnersOfClass(std::span<const std::byte> bytes, std::int64_t from, std::int64_t to,
                                               const CPRClassDecl& declaration, const CPRGeometry& geometry,
                                               const CPROwnerOccurrences& occurrences) {
    return scanOwners(bytes, from, to, declaration, geometry, std::numeric_limits<std::size_t>::max(), &occurrences);
}

std::optional<CPROwnerOfClass> findFirstOwnerOfClass(std::span<const std::byte> bytes, std::int64_t from, std::int64_t to,
                                                     const CPRClassDecl& declaration, const CPRGeometry& geometry) {
    const auto owners = scanOwners(bytes, from, to, declaration, geometry, 1);
    if (owners.empty()) return std::nullopt;
    return owners.front();
}

namespace {

struct HeaderShape {
    std::int64_t width = 4;
    std::int64_t headerSize = 12;
};

HeaderShape versionHeaderShape(std::span<const std::byte> bytes) {
    auto cursor = ByteCursor(bytes);
    if (bytes.size() >= 12 && CPRWire::startsWithText(cursor, "RIFF")) {
        cursor.skip(8, "header");
        if (CPRWire::startsWithText(cursor, "NUND")) return {4, 12};
    }
    cursor = ByteCursor(bytes);
    if (bytes.size() >= 16 && CPRWire::startsWithText(cursor, "RIF2")) {
        cursor.skip(12, "header");
        if (CPRWire::startsWithText(cursor, "NUND")) return {8, 16};
    }
    throw CPRError::notContainer();
}

}  // namespace

CPRByteRange readVersionRoot(std::span<const std::byte> bytes) {
    const auto shape = versionHeaderShape(bytes);
    auto header = ByteCursor(bytes);
    header.skip(4, "container tag");
    const auto declared = static_cast<std::int64_t>(CPRWire::word(header, shape.width, "container size"));
    const auto chunks = readTopLevelChunks(bytes, shape.headerSize, shape.width, declared);
    const CPRTopLevelSibling* root = nullptr;
    std::size_t rootIndex = 0;
    int count = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (chunks[i].tag != "ROOT") continue;
        auto payload = CPRWire::region(bytes, chunks[i].payloadStart, chunks[i].payloadEnd, "ROOT payload");
        if (payload.remaining() >= 11 && payload.u32be("name length") == 7 && payload.text(7, "name") == "Version") {
            root = &chunks[i];
            rootIndex = i;
            ++count;
        }
    }
    if (count != 1 || rootIndex + 1 >= chunks.size() || chunks[rootIndex + 1].tag != "ARCH")
        fail("invalid Version ROOT/ARCH owner", root ? root->offset : shape.headerSize);
    auto type = CPRWire::region(bytes, root->payloadStart + 11, root->payloadEnd, "Version ROOT type");
    if (type.remaining() < 4) fail("truncated Version ROOT type", type);
    if (type.u32be("type length") != 11 || type.remaining() != 11 || type.text(11, "type") != "PAppVersion")
        fail("invalid Version ROOT type owner", root->payloadStart + 11);
    const auto& arch = chunks[rootIndex + 1];
    CPRGeometry geometry = shape.width == 4 ? CPRGeometry::init() : CPRGeometry::rif2(0);
    auto cursor = CPRWire::region(bytes, arch.payloadStart, arch.payloadEnd, "Version ARCH");
    auto link = [&](bool full, std::string_view name, std::uint16_t revision) {
        const auto markerAt = at(cursor);
        if (!(full ? CPRWire::atFullMarker(cursor, geometry) : CPRWire::atBaseMarker(cursor, geometry)))
            fail("missing Version class link", markerAt);
        cursor.skip(static_cast<std::size_t>(geometry.referenceWidth), "marker");
        if (!CPRWire::readExpectedName(cursor, name) || cursor.remaining() < 2 || cursor.u16be("revision") != revision)
            fail("invalid Version class link", markerAt);
    };
    link(false, "CmObject", 0);
    link(true, "PAppVersion", 2);
    if (cursor.remaining() < static_cast<std::size_t>(geometry.sizeWidth)) fail("missing Version owner size", cursor);
    const auto sizeAt = at(cursor);
    const auto size = CPRWire::ownerSize(cursor, geometry);
    if (size < 0 || static_cast<std::uint64_t>(size) > cursor.remaining()) fail("Version owner exceeds ARCH", sizeAt);
    if (static_cast<std::uint64_t>(size) != cursor.remaining()) fail("Version ARCH has trailing bytes", at(cursor) + size);
    return {at(cursor), arch.payloadEnd};
}

CPRLeadingOwners readArrangementLeadingOwners(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                              std::int64_t start, std::int64_t end) {
    const auto length = static_cast<std::int64_t>(bytes.size());
    if (start < 0 || start > end - 6 || end > length) fail("invalid Arrangement leading owner prefix", std::clamp<std::int64_t>(start, 0, length));
    auto cursor = CPRWire::region(bytes, start, end, "invalid Arrangement leading owner prefix");
    if (cursor.u32be("leading prefix") != 0) fail("invalid Arrangement leading owner prefix", start);
    const auto count = cursor.u16be("leading owner count");
    const auto w = static_cast<std::size_t>(geometry.referenceWidth);
    const auto z = static_cast<std::size_t>(geometry.sizeWidth);
    if (count > cursor.remaining() / (w + z)) fail("invalid Arrangement leading owner count", start + 4);
    CPRLeadingOwners result;
    result.end = at(cursor);
    for (std::size_t i = 0; i < count; ++i) {
        const auto c = at(cursor);
        if (i == 0) {
            if (cursor.remaining() < w + 4 || !CPRWire::atFullMarker(cursor, geometry))
                fail("invalid leading owner declaration", c);
            cursor.skip(w, "marker");
            if (!CPRWire::readExpectedName(cursor, "MVirtualGroupEvent") || cursor.remaining() < 2 ||
                cursor.u16be("revision") != 0 || cursor.remaining() < z)
                fail("invalid leading owner class", c);
            result.declarations.push_back(CPRWire::declaration(c, "MVirtualGroupEvent", true, geometry));
        } else {
            if (!CPRWire::atTopBit(cursor) || cursor.remaining() < w + z ||
                CPRWire::readReference(cursor, geometry) != result.declarations.front().declarationOffset)
                fail("invalid leading owner reference", c);
        }
        const auto size = CPRWire::ownerSize(cursor, geometry);
        if (size < 0 || static_cast<std::uint64_t>(size) > cursor.remaining()) fail("leading owner exceeds Arrangement", c);
        result.frames.push_back({c, at(cursor)});
        cursor.skip(static_cast<std::size_t>(size), "leading owner body");
        result.end = at(cursor);
    }
    return result;
}

}  // namespace CPRChunkChain
