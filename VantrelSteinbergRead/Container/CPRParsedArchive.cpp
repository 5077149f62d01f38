/*
 * Turns the bytes of a project file into a `CPRParsedFile` and answers look-ups by class on it.
 * `parse` runs its readers in a fixed order, because the later ones take the geometry, the
 * arrangement, the tail and the declarations that the earlier ones found. On the way it gathers
 * the decoded byte ranges and their declarations, from which the declaration tables are built
 * last. `withOwnerIndex` can then add an index: the look-ups use its occurrences where it has them
 * and search the bytes where it has none, so they work with or without it. The functions at the
 * end read a single root object or just the arrangement's list owner.
 */
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelSteinbergRead/Container/CPRClassDeclarationScan.h"
#include "VantrelSteinbergRead/Container/CPRMusicalRegistry.h"
#include "VantrelSteinbergRead/Container/CPRSystemRegistry.h"
#include "VantrelSteinbergRead/Container/CPRRangeSet.h"
#include "VantrelSteinbergRead/Container/CPRResidentPages.h"
#include "VantrelSteinbergRead/Container/CPRWire.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>

using CPRWire::at;
using CPRWire::fail;

// The match ignores case and accepts the word anywhere in the name: of roots named "Version" and
// "PArrangement1" the second is returned. With several matches the first in `roots` wins.
std::optional<CPRRootChunk> CPRParsedFile::arrangementRoot() const {
    for (const auto& root : roots) {
        std::string lower(root.name);
        // The character goes in as unsigned because `tolower` is undefined for negative values,
        // which a plain char holds for bytes past 127.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (lower.find("arrangement") != std::string::npos) return root;
    }
    // With no matching name the choice falls back to position, the second root. A file with fewer
    // than two roots gives no answer.
    if (roots.size() >= 2) return roots[1];
    return std::nullopt;
}

std::optional<CPRIndexedOwner> CPRParsedFile::indexedOwner(std::string_view className) const {
    return CPRArrangementTail::findIndexedOwnerByClass(indexedOwners, className);
}

// A name that no table knows gives an empty list, not an error. A caller with many ranges for one
// class can keep the result of `classOwners` and pass it to `ownersOf`, which spares finding the
// name again for each range.
std::vector<CPROwnerOfClass> CPRParsedFile::ownersOfClass(std::string_view className, std::int64_t from,
                                                           std::int64_t to) const {
    return ownersOf(classOwners(className), from, to);
}

std::optional<CPROwnerOfClass> CPRParsedFile::firstOwnerOfClass(std::string_view className, std::int64_t from,
                                                                std::int64_t to) const {
    return firstOwnerOf(classOwners(className), from, to);
}

// The result holds addresses of entries in this object's index and tables, not copies, so it must
// not outlive them or be kept across a change to them.
CPRClassOwners CPRParsedFile::classOwners(std::string_view className) const {
    if (const auto* entry = ownerIndex ? ownerIndex->find(className) : nullptr)
        return {.declaration = &entry->declaration, .occurrences = &entry->occurrences};
    // A name the index does not list: its first declaration, searched in the bytes unless the
    // index lists that declaration (as ownersOf a declaration searches).
    const auto declaration = classesByName.find(className);
    // An empty result has a null declaration, which `ownersOf`, `firstOwnerOf` and
    // `forEachOwnerOf` take to mean that there is nothing to find.
    if (declaration == classesByName.end()) return {};
    const auto* entry = ownerIndex ? ownerIndex->find(declaration->second) : nullptr;
    // Null occurrences mean "not indexed" and send the caller to a search of the bytes; they do
    // not mean that the class has no owners.
    return {.declaration = &declaration->second, .occurrences = entry ? &entry->occurrences : nullptr};
}

// The result keeps the address of the caller's declaration, so that object has to live as long as
// the result is used.
CPRClassOwners CPRParsedFile::classOwners(const CPRClassDecl& declaration) const {
    const auto* entry = ownerIndex ? ownerIndex->find(declaration) : nullptr;
    return {.declaration = &declaration, .occurrences = entry ? &entry->occurrences : nullptr};
}

std::vector<CPROwnerOfClass> CPRParsedFile::ownersOf(const CPRClassOwners& owners, std::int64_t from, std::int64_t to) const {
    if (!owners.declaration) return {};
    // The test is on the pointer, not on the length of the list: an indexed class with an empty
    // list still takes this branch and does not fall through to the search without occurrences.
    if (owners.occurrences)
        return CPRChunkChain::findOwnersOfClass(data, from, to, *owners.declaration, geometry, *owners.occurrences);
    return CPRChunkChain::findOwnersOfClass(data, from, to, *owners.declaration, geometry);
}

// Chooses between the occurrences and the plain search exactly as `ownersOf` does; the two must
// stay in step, or a class would be looked up differently depending on which is asked.
std::optional<CPROwnerOfClass> CPRParsedFile::firstOwnerOf(const CPRClassOwners& owners, std::int64_t from,
                                                           std::int64_t to) const {
    if (!owners.declaration) return std::nullopt;
    if (owners.occurrences)
        return CPRChunkChain::findFirstOwnerOfClass(data, from, to, *owners.declaration, geometry, *owners.occurrences);
    return CPRChunkChain::findFirstOwnerOfClass(data, from, to, *owners.declaration, geometry);
}

// With occurrences, `take` is handed down to the chain's own walk. Without them the whole list is
// gathered first, so the search has ended before `take` sees its first owner.
void CPRParsedFile::forEachOwnerOf(const CPRClassOwners& owners, std::int64_t from, std::int64_t to,
                                   const std::function<void(const CPROwnerOfClass&)>& take) const {
    if (!owners.declaration) return;
    if (owners.occurrences) {
        CPRChunkChain::forEachOwnerOfClass(data, from, to, *owners.declaration, geometry, *owners.occurrences, take);
        return;
    }
    for (const auto& owner : CPRChunkChain::findOwnersOfClass(data, from, to, *owners.declaration, geometry)) take(owner);
}

std::vector<CPROwnerOfClass> CPRParsedFile::ownersOf(const CPRClassDecl& declaration, std::int64_t from,
                                                      std::int64_t to) const {
    return ownersOf(classOwners(declaration), from, to);
}

std::optional<CPROwnerOfClass> CPRParsedFile::firstOwnerOf(const CPRClassDecl& declaration, std::int64_t from,
                                                           std::int64_t to) const {
    return firstOwnerOf(classOwners(declaration), from, to);
}

namespace CPRParsedArchive {
namespace {

// A null token means that the work cannot be cancelled. Otherwise cancelling leaves by an
// exception, so whatever is half built at the call is dropped.
void checkCancelled(const ConversionCancellationToken* token) {
    if (token) token->throwIfCancelled();
}

// `to` and `from` must be different vectors: inserting a vector's own range into itself is
// undefined.
template <class T>
void append(std::vector<T>& to, const std::vector<T>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

// Each of the tempo and signature classes may be claimed once by a compact child,
// which must stand for a system registry owner.
bool claimCompactOwners(const std::vector<CPRArrangementChildSpan>& children, const CPRIndexedOwnerTable& system,
                        const ConversionCancellationToken* token) {
    // Holds class names, not offsets, so two different owners of the same class still count as a
    // repeat.
    std::set<std::string> claimed;
    for (std::size_t i = 0; i < children.size(); ++i) {
        // The token is asked at children 0, 256, 512 and so on, which keeps its cost small beside
        // the loop's own work.
        if (i % 256 == 0) checkCancelled(token);
        const auto& child = children[i];
        // A compact child has an empty payload, no declarations and a reference target. Children
        // of any other shape are passed over without a check.
        if (child.payloadStart != child.payloadEnd || !child.declarations.empty() || !child.referenceTarget) continue;
        const auto owner = system.find(*child.referenceTarget);
        // The insert stands last so that a name is claimed only after its owner is found and its
        // class fits. Of two children that both refer to a `MTempoTrackEvent`, the first insert
        // succeeds and the second returns false, so the parse fails at the second child's start.
        const bool resolved = owner != system.end() &&
                              (owner->second.className == "MTempoTrackEvent" ||
                               owner->second.className == "MSignatureTrackEvent") &&
                              claimed.insert(owner->second.className).second;
        if (!resolved) fail("unresolved Arrangement compact owner", child.childStart);
    }
    // True when at least one child made a claim; `parse` then leaves the musical registry
    // disabled.
    return !claimed.empty();
}

// The declarations the readers decoded, one list for each part of the file. They stay apart from
// those of the byte scan because their offsets alone are recorded as structural.
struct Declarations {
    std::vector<CPRClassDecl> simpleRoots, graph, children, records, tail, pool, registry;
};

// Merges the declarations found by a scan of the bytes with those the readers found. `parsed.data`
// and `parsed.geometry` must be set already. Scan hits inside the excluded ranges are dropped,
// since those bytes have been decoded by a reader whose own list is added below.
void buildDeclarationTables(CPRParsedFile& parsed, const Declarations& known, const std::vector<CPRByteRange>& excluded,
                            const ConversionCancellationToken* token) {
    std::vector<CPRClassDecl> all;
    const CPRRangeSet structural(excluded);
    // The scan reads every byte: a mapped file's pages go behind it.
    CPRResidentPages pages(parsed.data);
    for (auto& declaration : CPRClassDeclarationScan::scanClassDeclarations(
             parsed.data, parsed.geometry, token, [&](std::int64_t position) { pages.reading(position, position); }))
        if (!structural.contains(declaration.declarationOffset)) all.push_back(std::move(declaration));
    for (const auto* list : {&known.simpleRoots, &known.graph, &known.children, &known.records, &known.tail, &known.pool,
                             &known.registry}) {
        append(all, *list);
        for (const auto& declaration : *list) parsed.structuralDeclarationOffsets.insert(declaration.declarationOffset);
    }
    // Sorting has to come before the loop, which relies on the order to keep the earliest
    // declaration of each name.
    parsed.classDeclarations = CPRClassDeclarationScan::sortClassDeclarations(std::move(all));
    // A large project declares a few hundred names some hundred times each: a name already
    // kept is found by its hash among the names kept (views of the table's own keys, which
    // stay where they are), where a search of the ordered table compared it with a name at
    // each of its levels. The declarations come by offset, so each goes in at the end of
    // the table by offset (the last of equal offsets stays).
    std::unordered_set<std::string_view> named;
    // If one name is declared at offsets 100 and 900, `classesByName` keeps the declaration at
    // 100, while `classesByOffset` holds both.
    for (std::size_t i = 0; i < parsed.classDeclarations.size(); ++i) {
        if (i % 256 == 0) checkCancelled(token);
        const auto& declaration = parsed.classDeclarations[i];
        if (!named.contains(declaration.className))
            named.insert(parsed.classesByName.emplace(declaration.className, declaration).first->first);
        parsed.classesByOffset.insert_or_assign(parsed.classesByOffset.end(), declaration.declarationOffset, declaration);
    }
}

// `Owned` is the caller's buffer type (a vector, or PlatformFileBytes held or mapped).
template <class Owned>
CPRParsedFile parse(std::span<const std::byte> bytes, const ConversionCancellationToken* token, Owned* owned) {
    // `parsed.data` stays empty until the buffer is taken near the end. The readers therefore work
    // on `bytes`, and no look-up that searches `parsed.data` may be used before then.
    CPRParsedFile parsed;
    checkCancelled(token);
    parsed.geometry = CPRContainer::detectCPRGeometry(bytes);
    const auto& geometry = parsed.geometry;
    parsed.roots = CPRContainer::listRootChunks(bytes, geometry);
    checkCancelled(token);
    Declarations known;
    std::vector<CPRByteRange> excluded;
    parsed.simpleRoots = CPRContainer::readSimpleRoots(bytes, geometry);
    for (const auto& root : parsed.simpleRoots) {
        excluded.push_back(root.span);
        append(known.simpleRoots, root.declarations);
    }
    parsed.arrangement = CPRArrangementGraphReader::parseArrangementGraph(bytes, geometry);
    const auto& graph = parsed.arrangement;
    known.graph = graph.classDeclarations;
    append(excluded, graph.structuralSpans);
    checkCancelled(token);

    {
        // The children of a large arrangement lie all over the file: the pages of a mapped
        // one (the read of a job's own just-written project) go behind the walk over them.
        std::optional<CPRResidentPages> pages;
        // For other buffer types `pages` stays empty and the callback below does nothing. The
        // enclosing block ends the life of `pages` before the buffer is moved into the result.
        if constexpr (std::is_same_v<Owned, PlatformFileBytes>) pages.emplace(*owned);
        parsed.arrangementChildren = CPRArrangementGraphReader::readArrangementChildren(
            bytes, geometry, graph.listOwner, [&](std::int64_t position) {
                if (pages) pages->reading(position, position);
            });
    }
    for (const auto& child : parsed.arrangementChildren) {
        append(known.children, child.declarations);
        // Just the child's header is excluded. Its payload stays open to the scan, which is how
        // declarations nested inside it reach the tables.
        if (!child.declarations.empty()) excluded.push_back({child.childStart, child.payloadStart});
    }
    parsed.arrangementRecords = CPRArrangementGraphReader::readArrangementRecords(bytes, geometry, graph.listOwner);
    checkCancelled(token);
    for (const auto& record : parsed.arrangementRecords) {
        append(known.records, record.declarations);
        // The range begins 6 bytes into the record: one at 1000 with its payload at 1040 excludes
        // 1006 to 1040. As with the children, the payload itself is left to the scan.
        if (!record.declarations.empty()) excluded.push_back({record.recordStart + 6, record.payloadStart});
    }
    // This list grows as parsing goes on: the palette is read with the graph, child and record
    // declarations, and the system registry further down also needs those of the tail and the
    // pool.
    std::vector<CPRClassDecl> soFar = known.graph;
    append(soFar, known.children);
    append(soFar, known.records);
    parsed.palette = CPREventColorSet::readEventColorSet(bytes, parsed.arrangementRecords, soFar);

    parsed.tailAuthorities = CPRArrangementTail::readArrangementTailAuthorities(bytes, geometry, graph.listOwner,
                                                                              parsed.arrangementRecords);
    const auto& tail = parsed.tailAuthorities;
    known.tail = tail.declarations;
    parsed.pool = CPRPoolRegistry::readPoolRootFolders(bytes, geometry, tail);
    known.pool = parsed.pool->declarations;
    checkCancelled(token);
    // A project location that cannot be read does not stop the parse: the message is kept in
    // `locationIssue` and `location` is left unset. That holds for a `CPRError`; other exceptions
    // still end the parse.
    try {
        parsed.location = CPRProjectLocation::readProjectFileDescriptor(bytes, geometry, tail, *parsed.pool);
    } catch (const CPRError& error) {
        parsed.locationIssue = error.what();
    }

    // The two searches differ in `isFull`: the track list has to be a full declaration and the
    // list node one that is not. Both offsets go to the system registry reader, so a missing one
    // fails before either iterator is dereferenced.
    const auto trackList = std::find_if(graph.classDeclarations.begin(), graph.classDeclarations.end(),
                                        [](const CPRClassDecl& d) { return d.isFull && d.className == "MTrackList"; });
    const auto listNode = std::find_if(graph.classDeclarations.begin(), graph.classDeclarations.end(),
                                       [](const CPRClassDecl& d) { return !d.isFull && d.className == "MListNode"; });
    if (trackList == graph.classDeclarations.end() || listNode == graph.classDeclarations.end())
        fail("missing structural list authorities", graph.listOwner.payloadStart);
    append(soFar, known.tail);
    append(soFar, known.pool);
    const auto system = CPRSystemRegistry::readSystemRegistry(bytes, geometry, trackList->declarationOffset,
                                                              listNode->declarationOffset, parsed.arrangementChildren, soFar);
    const bool compactClaimed = claimCompactOwners(parsed.arrangementChildren, system, token);
    auto tailOwners = CPRArrangementTail::readArrangementTailOwners(bytes, geometry, tail.libraryEnd,
                                                                    graph.listOwner.rootPayloadEnd, system);
    parsed.markerOwners = std::move(tailOwners.markerOwners);
    // The registry is enabled when no compact child claimed an owner and at least one marker owner
    // is a `MMarkerTrackEvent`. A single claimed tempo owner is enough to disable it, whatever the
    // markers are.
    const bool registryEnabled = !compactClaimed && std::any_of(parsed.markerOwners.begin(), parsed.markerOwners.end(), [](const auto& entry) {
        return entry.second.className == "MMarkerTrackEvent";
    });
    known.registry = CPRMusicalRegistry::readMusicalRegistryDeclarations(bytes, geometry, tailOwners.indexedOwners, registryEnabled);
    checkCancelled(token);
    // The configuration joins the table after the musical registry has been read, so that reader
    // does not see it. The check comes first because the assignment below would silently replace
    // an owner with the same size offset.
    if (tailOwners.indexedOwners.contains(graph.configuration.sizeOffset))
        fail("duplicate indexed owner", graph.configuration.ownerStart);
    tailOwners.indexedOwners[graph.configuration.sizeOffset] = graph.configuration;
    parsed.indexedOwners = std::move(tailOwners.indexedOwners);

    append(excluded, tail.leadingOwnerRanges);
    excluded.push_back({tail.pathStart, tail.pathPayloadStart});
    excluded.push_back({tail.libraryStart, tail.libraryPayloadStart});
    excluded.push_back(parsed.pool->registryHeader);
    excluded.push_back(parsed.pool->rootHeader);
    // An empty range, with equal ends, passes; one that ends before it starts is refused before
    // the range set is built from the list.
    for (const auto& range : excluded)
        if (range.second < range.first) fail("invalid structural range", range.first);
    // A caller's buffer moves in whole (the span above still points into it).
    if (owned) parsed.data = std::move(*owned);
    else parsed.data = std::vector<std::byte>(bytes.begin(), bytes.end());
    buildDeclarationTables(parsed, known, excluded, token);
    return parsed;
}

}  // namespace

CPRParsedFile parseCPRArchive(std::span<const std::byte> bytes, const ConversionCancellationToken* token) {
    try {
        // The null pointer is cast to a vector type merely to pick the template's buffer type.
        // Being null, it makes `parse` copy the bytes into the result.
        return parse(bytes, token, static_cast<std::vector<std::byte>*>(nullptr));
    } catch (const ByteCursorError& error) {
        // Every decoder checks the room it needs; a read that still runs out is
        // reported like any other malformed structure.
        throw CPRError::malformedAt(error.what(), static_cast<std::int64_t>(error.offset));
    }
}

// The buffer is taken late in `parse`. An error before that point leaves the caller's vector as it
// was; one raised while the declaration tables are built, such as a cancel, comes after the move
// and the bytes are gone with the unfinished result.
CPRParsedFile parseCPRArchive(std::vector<std::byte>&& bytes, const ConversionCancellationToken* token) {
    try {
        const std::span<const std::byte> view(bytes);
        return parse(view, token, &bytes);
    } catch (const ByteCursorError& error) {
        // Every decoder checks the room it needs; a read that still runs out is
        // reported like any other malformed structure.
        throw CPRError::malformedAt(error.what(), static_cast<std::int64_t>(error.offset));
    }
}

// Passing this buffer type on is what lets the walk over the arrangement's children report its
// position to `CPRResidentPages`.
CPRParsedFile parseCPRArchive(PlatformFileBytes&& bytes, const ConversionCancellationToken* token) {
    try {
        const std::span<const std::byte> view(bytes);
        return parse(view, token, &bytes);
    } catch (const ByteCursorError& error) {
        throw CPRError::malformedAt(error.what(), static_cast<std::int64_t>(error.offset));
    }
}

namespace {

// Where the passes of the index over a mapped file have let go of its pages up to: each
// pass lets go of the pages behind it once it is `span` bytes past them, of its own part
// of the file only, so that a pass does not take the pages another is reading beside it.
class PassPages {
public:
    // Holds a reference to the data, which must outlive this object.
    PassPages(const PlatformFileBytes& data, std::int64_t span) : data_(data), span_(span) {}
    // With a span of 100, a pass that reports 60, 101, 150 and 202 lets go of 0 to 101 at the
    // second call and 101 to 202 at the last; the other two are within the span.
    void reaching(std::size_t pass, std::int64_t position) noexcept {
        if (!data_.mapped()) return;
        std::int64_t from = 0;
        {
            // Passes may report from several threads, and the resize can move the entries, so even
            // a pass's own entry is touched under the lock. The release itself runs after the lock
            // is dropped, so that passes do not wait on it.
            const std::lock_guard held(lock_);
            if (released_.size() <= pass) released_.resize(pass + 1, 0);
            if (position - released_[pass] <= span_) return;
            from = std::exchange(released_[pass], position);
        }
        data_.releaseResidentPages(static_cast<std::size_t>(from), static_cast<std::size_t>(position));
    }

private:
    const PlatformFileBytes& data_;
    std::int64_t span_;
    std::mutex lock_;
    // Indexed by pass: the offset up to which that pass has released pages. It grows when a pass
    // first reports.
    std::vector<std::int64_t> released_;
};

}  // namespace

// Takes the parsed file by value, so a caller that moves it in avoids copying the whole buffer.
// The index is made from `classesByName`, one declaration for each name, so those tables must be
// complete.
CPRParsedFile withOwnerIndex(CPRParsedFile parsed, const CPRChunkChain::CPROwnerIndexThreads& threads) {
    std::vector<CPRClassDecl> firsts;
    firsts.reserve(parsed.classesByName.size());
    for (const auto& [name, declaration] : parsed.classesByName) firsts.push_back(declaration);
    // Each pass of the index reads every byte: a mapped file's pages go behind it, and
    // all of them once the index is made. The passes beside one another share the span
    // one pass alone holds.
    PassPages pages(parsed.data, CPRResidentPages::kDefaultSpan / std::max<std::int64_t>(threads.maximumThreads, 1));
    parsed.ownerIndex = CPRChunkChain::indexOwners(
        parsed.data, firsts, parsed.geometry,
        [&](std::size_t pass, std::int64_t position) { pages.reaching(pass, position); }, threads);
    parsed.data.releaseResidentPages();
    return parsed;
}

// Follows one fixed nesting: a uniquely named ROOT, the ARCH right behind it, a `CmObject` link,
// then the class itself, whose payload must fill the rest of the ARCH. Any departure fails with
// the offset where it shows.
CPRIndexedOwner findUniqueRootObject(const CPRParsedFile& parsed, std::string_view rootName,
                                     std::string_view className, std::int64_t revision) {
    const auto name = std::string(rootName);
    const auto& bytes = parsed.data;
    const auto& geometry = parsed.geometry;
    std::vector<const CPRRootChunk*> matches;
    for (const auto& root : parsed.roots)
        if (root.name == rootName) matches.push_back(&root);
    // No match is reported at offset 0, a duplicate at the second root of that name.
    if (matches.size() != 1)
        fail("expected one " + name + " ROOT owner", matches.empty() ? 0 : matches[1]->offset);
    const auto& root = *matches.front();
    const auto length = static_cast<std::int64_t>(bytes.size());
    auto header = CPRWire::region(bytes, root.offset, length, "ROOT");
    header.skip(4, "ROOT tag");
    const auto rootSize = CPRWire::ownerSize(header, geometry);
    // The ARCH is expected directly after the ROOT's content. A root at 100 with a header of 8 and
    // a size of 20 puts it at 128. The size and the room for a header are checked before the tag
    // is read there.
    const auto a = root.offset + geometry.chunkHeaderSize + rootSize;
    if (rootSize < 0 || a + geometry.chunkHeaderSize > length ||
        !CPRWire::startsWithText(CPRWire::region(bytes, a, length, "ARCH"), "ARCH"))
        fail(name + " ROOT not followed by ARCH", root.offset);
    auto arch = CPRWire::region(bytes, a + 4, length, "ARCH");
    const auto archSize = CPRWire::ownerSize(arch, geometry);
    const auto p = a + geometry.chunkHeaderSize;
    // The size is compared with `length - p`, which cannot be negative after the check above, so
    // that a huge size is refused before `p + archSize` could overflow. The ARCH must also end
    // exactly where the root's extent does.
    if (archSize < 0 || archSize > length - p || p + archSize != root.extentEnd) fail("invalid " + name + " ARCH owner", a);
    const auto e = p + archSize;
    auto cursor = CPRWire::region(bytes, p, e, "ARCH payload");
    const auto w = static_cast<std::size_t>(geometry.referenceWidth);
    // Reads one class frame, made of marker, name and two-byte revision, and returns the marker's
    // offset. `full` selects which of the two markers is accepted. Both frames are held to the
    // same `revision`.
    auto link = [&](bool full, std::string_view expected) {
        const auto markerAt = at(cursor);
        if (cursor.remaining() < w + 4 || !(full ? CPRWire::atFullMarker(cursor, geometry) : CPRWire::atBaseMarker(cursor, geometry)))
            fail("missing " + name + " class owner", markerAt);
        cursor.skip(w, "marker");
        if (!CPRWire::readExpectedName(cursor, expected) || cursor.remaining() < 2 || cursor.u16be("revision") != revision)
            fail("invalid " + name + " class frame", markerAt);
        return markerAt;
    };
    // The frames are read in file order from one cursor, so this call has to come first; its
    // offset is not needed.
    link(false, "CmObject");
    const auto f = link(true, className);
    if (cursor.remaining() < static_cast<std::size_t>(geometry.sizeWidth)) fail("missing " + name + " class size", cursor);
    const auto sizeOffset = at(cursor);
    const auto size = CPRWire::ownerSize(cursor, geometry);
    // The sign is tested before the cast, which would turn a negative size into a huge one.
    if (size < 0 || static_cast<std::uint64_t>(size) > cursor.remaining()) fail(name + " class exceeds ARCH", sizeOffset);
    // A size that is too small is refused as well: with 50 bytes left and a size of 40, the
    // failure is reported 40 bytes past the cursor, at the first byte not covered.
    if (static_cast<std::uint64_t>(size) != cursor.remaining()) fail(name + " ARCH has trailing bytes", at(cursor) + size);
    return {.ownerStart = f, .sizeOffset = sizeOffset, .payloadStart = at(cursor), .payloadEnd = e,
            .className = std::string(className), .revision = revision};
}

// Throws for data tagged "RIF2", naming the step that wanted to write. Input shorter than four
// bytes has no tag to compare and passes.
void requireWritableRIFF(std::span<const std::byte> bytes, const std::string& stepName) {
    if (bytes.size() >= 4 && CPRWire::startsWithText(ByteCursor(bytes), "RIF2")) throw CPRError::readOnly(stepName);
}

std::int64_t arrangementOwnerOffset(std::span<const std::byte> bytes) {
    return arrangementListOwner(bytes).archSizeOffset;
}

// Detects the geometry and parses the arrangement graph anew on every call, and
// `arrangementOwnerOffset` goes through here too. A caller that needs several fields should keep
// the returned owner.
CPRArrangementListOwner arrangementListOwner(std::span<const std::byte> bytes) {
    const auto geometry = CPRContainer::detectCPRGeometry(bytes);
    return CPRArrangementGraphReader::parseArrangementGraph(bytes, geometry).listOwner;
}

}  // namespace CPRParsedArchive
