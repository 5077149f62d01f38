#pragma once

#include "VantrelSteinbergRead/Container/CPRArchiveRecords.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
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
    friend bool operator==(const CPROwnerOccurrences&, const CPROwnerOccurrences&) = default;
};

// The occurrences of the classes of a whole file, each over all of it: a read that searches
// owners of many classes all over a large file finds them in one pass instead of in each
// search, and finds a class by its name in one hash.
struct CPROwnerIndex {
    struct Entry {
        CPRClassDecl declaration;
        CPROwnerOccurrences occurrences;
    };
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    std::vector<Entry> entries;  // by declaration offset
    std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> byName;  // the lowest entry of each name

    // The entry of the declaration (its offset and name), or none.
    const Entry* find(const CPRClassDecl& declaration) const;
    // The entry of the name's lowest declaration listed, or none.
    const Entry* find(std::string_view className) const;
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

// The owners findOwnersOfClass lists with `occurrences`, each handed to `take` as the
// search meets it, in file order, where the occurrences answer the whole search: a walk
// over a large file reads each owner there, and nothing is listed. Elsewhere they are
// found first and handed over after. `take` may read the bytes, but not change them.
void forEachOwnerOfClass(std::span<const std::byte> bytes, std::int64_t from, std::int64_t to,
                         const CPRClassDecl& declaration, const CPRGeometry& geometry,
                         const CPROwnerOccurrences& occurrences, const std::function<void(const CPROwnerOfClass&)>& take);

// findFirstOwnerOfClass, answered from `occurrences` like the search of all owners above.
std::optional<CPROwnerOfClass> findFirstOwnerOfClass(std::span<const std::byte> bytes, std::int64_t from, std::int64_t to,
                                                     const CPRClassDecl& declaration, const CPRGeometry& geometry,
                                                     const CPROwnerOccurrences& occurrences);

// The owners of [from, to) taken from `owners`, those findOwnersOfClass lists in [wider, to)
// for a wider <= from: a search from `from` meets the one from `wider` at its first
// occurrence at or after `from`, unless an owner the wider search found has its frame start
// before `from` and its body end after it. So the owners are those listed whose frames start
// at or after `from`; none when one crosses `from` (they are then to be searched). Never fails.
std::optional<std::vector<CPROwnerOfClass>> ownersFromWithin(std::span<const CPROwnerOfClass> owners, std::int64_t from,
                                                             const CPRClassDecl& declaration, const CPRGeometry& geometry);

// The first of the sorted `starts` at or after `position` (where std::lower_bound finds it),
// as an index: the owner searches ask the occurrence lists of a whole file for it at every
// event. Never fails.
std::size_t firstListedFrom(std::span<const std::int64_t> starts, std::int64_t position);

// findOwnerOccurrences over the whole of the bytes for each of the declarations (none for one
// before the archive base, which has no owners), found in a pass over the bytes for all the
// declaration patterns and one for each first byte of the reference words. `reaching`, when
// given, is told where each pass has come to about every MiB (a read of a mapped file lets go
// of its pages behind it; each pass starts again from the start). Never fails.
CPROwnerIndex indexOwners(std::span<const std::byte> bytes, std::span<const CPRClassDecl> declarations,
                          const CPRGeometry& geometry, const std::function<void(std::int64_t position)>& reaching = {});

// Where indexOwners makes its passes on more than one thread: bytes of `minimumBytes` or
// more are passed over on up to `maximumThreads` threads (the calling thread among them;
// at most four, and no more than the passes or the machine runs at once), each pass on one
// thread, so that the declarations' pass goes beside the reference words' (a written
// project's references share one first byte: two passes). A smaller file's passes go on
// the calling thread, where a thread would cost more than the pass it spares.
struct CPROwnerIndexThreads {
    std::int64_t minimumBytes = std::int64_t{16} << 20;
    unsigned maximumThreads = 2;
};

// The same index, its passes on threads: `reaching`, when given, is told of each pass where
// it has come to about every MiB, on the thread that makes it, while the other passes go on
// beside it. The passes are numbered from 0: the reference words' in the order of their
// first bytes, then the declarations'. Throws std::bad_alloc where a pass runs out of
// memory (that of the first such pass, in their order), as on one thread.
CPROwnerIndex indexOwners(std::span<const std::byte> bytes, std::span<const CPRClassDecl> declarations,
                          const CPRGeometry& geometry,
                          const std::function<void(std::size_t pass, std::int64_t position)>& reaching,
                          const CPROwnerIndexThreads& threads);

// The first start of `pattern` in [from, to) from which the pattern's bytes lie outside every
// range of `skipped`, or -1: a search of an object's own bytes that passes over the bodies of
// objects nested in it (the owners a search found), whose bytes it never looks at. The
// ranges are sorted by start; an empty one skips nothing. Never fails.
std::int64_t findBytesOutside(std::span<const std::byte> bytes, std::span<const std::byte> pattern, std::int64_t from,
                              std::int64_t to, std::span<const CPRByteRange> skipped);

// (body start, body end) of the "PAppVersion" owner of the Version root. Needs no
// parsed file; throws CPRError.
CPRByteRange readVersionRoot(std::span<const std::byte> bytes);

// The counted "MVirtualGroupEvent" owners at [start, end): four 00 bytes, a u16 count,
// the first owner declaring the class and the others referring to it. Throws CPRError.
CPRLeadingOwners readArrangementLeadingOwners(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                              std::int64_t start, std::int64_t end);

}  // namespace CPRChunkChain
