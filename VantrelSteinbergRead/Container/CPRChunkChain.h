#pragma once

#include "VantrelSteinbergRead/Container/CPRArchiveRecords.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// One owner found by findOwnersOfClass.
struct CPROwnerOfClass {
    std::int64_t bodyStart = 0;
    std::int64_t bodySize = 0;
    bool declaredInline = false;
    friend bool operator==(const CPROwnerOfClass&, const CPROwnerOfClass&) = default;
};

// Where the "MVirtualGroupEvent" owners that can open the Arrangement tail lie.
struct CPRLeadingOwners {
    std::int64_t end = 0;                        // offset after the last leading owner
    std::vector<CPRByteRange> frames;            // (frame start, body start) of each owner
    std::vector<CPRClassDecl> declarations;      // the one "MVirtualGroupEvent" declaration, when any owner
};

// Where a class's declaration pattern and reference word start in the window [from, to)
// of a file (as findBytes finds them, overlapping ones too): found once for many owner
// searches inside that part.
struct CPROwnerOccurrences {
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::vector<std::int64_t> declarations;
    std::vector<std::int64_t> references;
};

// The chunk chain of a container and the object frames in its archives.
namespace CPRChunkChain {

// The top-level chunks from `start` (the container header size) to the end of the
// file, each a four-byte printable tag, a big-endian size of `sizeWidth` bytes and the
// payload, without pad bytes. Throws CPRError when the declared container size
// is not the file length minus `start` or when a chunk does not fit.
std::vector<CPRTopLevelSibling> readTopLevelChunks(std::span<const std::byte> bytes, std::int64_t start,
                                                   std::int64_t sizeWidth, std::int64_t declaredSize);

// The declared container size of the file (the size-width word at offset 4).
std::int64_t declaredContainerSize(std::span<const std::byte> bytes, const CPRGeometry& geometry);

// Marker, u32 (name length + 1), the name and one 00; the revision is not part of it.
std::vector<std::byte> classDeclarationPattern(std::string_view className, const CPRGeometry& geometry);

// The owners of one class in [from, to) in file order: inline declarations of the class and
// references to the given declaration. Frames nested in an accepted body are not reported.
// Never fails.
std::vector<CPROwnerOfClass> findOwnersOfClass(std::span<const std::byte> bytes, std::int64_t from, std::int64_t to,
                                               const CPRClassDecl& declaration, const CPRGeometry& geometry);

// The first of those owners, found without looking further; none when there is none.
std::optional<CPROwnerOfClass> findFirstOwnerOfClass(std::span<const std::byte> bytes, std::int64_t from, std::int64_t to,
                                                     const CPRClassDecl& declaration, const CPRGeometry& geometry);

// Where the class's declaration pattern and reference word start in the window [from, to)
// of the file, for many owner searches inside it (the events nested in an event).
CPROwnerOccurrences findOwnerOccurrences(std::span<const std::byte> bytes, std::int64_t from, std::int64_t to,
                                         const CPRClassDecl& declaration, const CPRGeometry& geometry);

// findOwnersOfClass, its searches answered from `occurrences` where they cover the search
// window (and made in the bytes elsewhere): the same owners.
std::vector<CPROwnerOfClass> findOwnersOfClass(std::span<const std::byte> bytes, std::int64_t from, std::int64_t to,
                                               const CPRClassDecl& declaration, const CPRGeometry& geometry,
                                               const CPROwnerOccurrences& occurrences);

// (body start, body end) of the "PAppVersion" owner of the Version root. Needs no
// parsed file; throws CPRError.
CPRByteRange readVersionRoot(std::span<const std::byte> bytes);

// The counted "MVirtualGroupEvent" owners at [start, end): four 00 bytes, a u16 count,
// the first owner declaring the class and the others referring to it. Throws CPRError.
CPRLeadingOwners readArrangementLeadingOwners(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                              std::int64_t start, std::int64_t end);

}  // namespace CPRChunkChain
