#pragma once

#include "VantrelSteinbergRead/Container/CPRArchiveRecords.h"
#include "VantrelSteinbergRead/Container/CPRArrangementElements.h"
#include "VantrelSteinbergRead/Container/CPRArrangementGraph.h"
#include "VantrelSteinbergRead/Container/CPRArrangementTail.h"
#include "VantrelSteinbergRead/Container/CPRChunkChain.h"
#include "VantrelSteinbergRead/Container/CPRContainer.h"
#include "VantrelSteinbergRead/Container/CPREventColorSet.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRPoolRegistry.h"
#include "VantrelSteinbergRead/Container/CPRProjectLocation.h"

#include "VantrelCore/Platform/PlatformFileBytes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class ConversionCancellationToken;

// A class of a parsed file looked up by its name once, for a read that searches its owners
// many times: the searches through it find what the searches by the name find, without a
// look-up of the name in each. It points into the parsed file it came from, and holds while
// that file is neither changed nor copied.
struct CPRClassOwners {
    const CPRClassDecl* declaration = nullptr;         // the class's first declaration; none when undeclared
    const CPROwnerOccurrences* occurrences = nullptr;  // where the owner index lists the declaration
};

// A whole Cubase or Nuendo project, its structure proved. Decoders re-read `data`
// at the positions recorded here; it is the file's mapping for a read of a file the
// job wrote itself, which may let go of its resident pages as it goes.
struct CPRParsedFile {
    PlatformFileBytes data;
    std::vector<CPRRootChunk> roots;
    std::vector<CPRClassDecl> classDeclarations;           // sorted by offset
    std::map<std::string, CPRClassDecl, std::less<>> classesByName;  // first declaration of each name
    std::map<std::int64_t, CPRClassDecl> classesByOffset;  // every declaration by offset
    CPRGeometry geometry;
    std::optional<CPRPoolAuthority> pool;
    std::optional<CPRPaletteAuthority> palette;
    std::optional<CPRLocationAuthority> location;
    CPRIndexedOwnerTable indexedOwners;  // system registry, inline tail owners and "PArrangeSetup"
    CPRIndexedOwnerTable markerOwners;   // the marker track owner of the tail, by ownerStart
    std::set<std::int64_t> structuralDeclarationOffsets;

    // Why `location` is absent: the descriptor reader's message. The parse goes on
    // without a location, but callers report this instead of dropping it.
    std::optional<std::string> locationIssue;
    std::vector<CPRSimpleRoot> simpleRoots;                 // the simple roots found, in table order
    std::vector<CPRArrangementChildSpan> arrangementChildren;
    std::vector<CPRArrangementRecordSpan> arrangementRecords;
    CPRArrangementGraph arrangement;
    CPRArrangementTailAuthorities tailAuthorities;
    // Where the owners of each class (by its first declaration) may start in `data`, for a
    // read that searches many (withOwnerIndex); none otherwise, and the owner searches look
    // in the bytes. It holds for the bytes and tables as parsed: an edit of them leaves it
    // behind.
    std::optional<CPROwnerIndex> ownerIndex;

    // The first root whose name contains "arrangement" (any case); else the second root.
    std::optional<CPRRootChunk> arrangementRoot() const;
    // The first indexed owner (in key order) of the class.
    std::optional<CPRIndexedOwner> indexedOwner(std::string_view className) const;
    // The objects of the class (by its first declaration) in [from, to); none when
    // the file declares no such class.
    std::vector<CPROwnerOfClass> ownersOfClass(std::string_view className, std::int64_t from, std::int64_t to) const;
    // The first of them, found without looking further.
    std::optional<CPROwnerOfClass> firstOwnerOfClass(std::string_view className, std::int64_t from, std::int64_t to) const;
    // findOwnersOfClass and findFirstOwnerOfClass in `data` for the declaration, answered from
    // the owner index when it lists the declaration.
    std::vector<CPROwnerOfClass> ownersOf(const CPRClassDecl& declaration, std::int64_t from, std::int64_t to) const;
    std::optional<CPROwnerOfClass> firstOwnerOf(const CPRClassDecl& declaration, std::int64_t from, std::int64_t to) const;
    // The class of that name, looked up once for the searches below; ownersOfClass and
    // firstOwnerOfClass are these searches of the name's class.
    CPRClassOwners classOwners(std::string_view className) const;
    // The declaration with where the owner index lists it, as ownersOf a declaration searches.
    CPRClassOwners classOwners(const CPRClassDecl& declaration) const;
    std::vector<CPROwnerOfClass> ownersOf(const CPRClassOwners& owners, std::int64_t from, std::int64_t to) const;
    std::optional<CPROwnerOfClass> firstOwnerOf(const CPRClassOwners& owners, std::int64_t from, std::int64_t to) const;
    // The owners ownersOf lists, each handed to `take` as the search meets it where the
    // owner index answers the search (see CPRChunkChain::forEachOwnerOfClass).
    void forEachOwnerOf(const CPRClassOwners& owners, std::int64_t from, std::int64_t to,
                        const std::function<void(const CPROwnerOfClass&)>& take) const;
};

namespace CPRParsedArchive {

// Parses a whole project. Throws CPRError, or ConversionCancellationError when the
// token is cancelled.
CPRParsedFile parseCPRArchive(std::span<const std::byte> bytes, const ConversionCancellationToken* token = nullptr);
// The same parse keeping the caller's buffer as the parsed file's `data` instead of a copy.
CPRParsedFile parseCPRArchive(std::vector<std::byte>&& bytes, const ConversionCancellationToken* token = nullptr);
// The same keeping the caller's bytes, held or mapped; a parse that fails leaves them
// where they were.
CPRParsedFile parseCPRArchive(PlatformFileBytes&& bytes, const ConversionCancellationToken* token = nullptr);

// The parsed file with its owner index built over the first declaration of each class name,
// for a read that searches owners all over the file, a large file's passes on `threads`.
// A mapped file lets go of its pages behind each pass. Throws std::bad_alloc only.
CPRParsedFile withOwnerIndex(CPRParsedFile parsed, const CPRChunkChain::CPROwnerIndexThreads& threads = {});

// The root object of the one ROOT named `rootName` holding `className` with `revision`.
// Throws CPRError.
CPRIndexedOwner findUniqueRootObject(const CPRParsedFile& parsed, std::string_view rootName,
                                     std::string_view className, std::int64_t revision);

// Throws CPRError (readOnlyContainer) naming `stepName` when the bytes are a RIF2 container.
void requireWritableRIFF(std::span<const std::byte> bytes, const std::string& stepName);

// The Arrangement ARCH size field, and the track list owner, without a full parse.
std::int64_t arrangementOwnerOffset(std::span<const std::byte> bytes);
CPRArrangementListOwner arrangementListOwner(std::span<const std::byte> bytes);

}  // namespace CPRParsedArchive
