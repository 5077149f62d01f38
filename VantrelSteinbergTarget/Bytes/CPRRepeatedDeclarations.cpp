#include "VantrelSteinbergTarget/Bytes/CPRRepeatedDeclarations.h"

#include "VantrelCore/Platform/PlatformByteSearch.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRFalseHeaders.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace CPRRepeatedDeclarations {
namespace {

using Bytes = std::span<const std::byte>;

// The archive a position belongs to: the ROOT chunk whose extent holds it.
std::int64_t archiveOf(const CPRParsedFile& parsed, std::int64_t position) {
    const auto root = std::find_if(parsed.roots.begin(), parsed.roots.end(), [&](const CPRRootChunk& r) {
        return r.offset <= position && position < r.extentEnd;
    });
    return root == parsed.roots.end() ? -1 : root->offset;
}

// A declaration read whole: what makes two of them the same (kind, name, revision) and
// where its header ends (the object's size field follows it). The name is a view into
// the parsed bytes, which outlive every table of names made here: a copy of each name of
// a project's declarations cost more than the tables.
struct Declared {
    bool base = false;
    std::string_view name;
    std::uint16_t revision = 0;
    std::int64_t headerEnd = 0;
};
std::optional<Declared> declaredAt(Bytes bytes, std::int64_t position) {
    const auto declaration = CPRObjectIndex::declarationAt(bytes, position);
    if (!declaration || declaration->sizeField > static_cast<std::int64_t>(bytes.size())) return std::nullopt;
    return Declared{.base = declaration->base,
                    .name = CPRObjectIndex::declaredName(bytes, *declaration),
                    .revision = static_cast<std::uint16_t>(readUInt16BE(bytes, declaration->sizeField - 2)),
                    .headerEnd = declaration->sizeField};
}

// What makes two declarations the same class declared twice: their archive, class name,
// kind and revision; with the hash of the four, made once for each declaration read.
struct DeclarationKey {
    std::int64_t archive = 0;
    std::string_view name;
    bool base = false;
    std::uint16_t revision = 0;
    std::size_t hash = 0;
    friend bool operator==(const DeclarationKey&, const DeclarationKey&) = default;
};
DeclarationKey keyOf(std::int64_t archive, std::string_view name, bool base, std::uint16_t revision) {
    const auto mixed = static_cast<std::uint64_t>(archive) * 0x9E37'79B9'7F4A'7C15ull ^
                       (static_cast<std::uint64_t>(revision) << 1 | static_cast<std::uint64_t>(base));
    return {archive, name, base, revision, std::hash<std::string_view>{}(name) ^ static_cast<std::size_t>(mixed)};
}
struct DeclarationKeyHash {
    std::size_t operator()(const DeclarationKey& key) const { return key.hash; }
};
// The first declaration of each key. Hashed: a large written project holds thousands of
// declarations, each looked up once or twice, and the key's name compared at every level of
// a tree cost more than the rest of the fold's questions.
using FirstDeclarations = std::unordered_map<DeclarationKey, std::int64_t, DeclarationKeyHash>;

// Every declaration of the parse that reads whole, in file order, with its key. The fold asks
// each of them twice (whether it is declared again, and what goes with it): read and hashed
// once (a large written project declares base classes by the ten thousand).
struct ReadDeclaration {
    std::int64_t offset = 0;
    Declared read;
    DeclarationKey key;
};
std::vector<ReadDeclaration> readDeclarations(const CPRParsedFile& parsed) {
    const Bytes bytes(parsed.data);
    std::vector<ReadDeclaration> declarations;
    declarations.reserve(parsed.classesByOffset.size());
    for (const auto& [offset, declaration] : parsed.classesByOffset) {
        const auto read = declaredAt(bytes, offset);
        if (!read) continue;
        declarations.push_back({offset, *read, keyOf(archiveOf(parsed, offset), read->name, read->base, read->revision)});
    }
    return declarations;
}

// The later declarations of concrete classes declared before in their archive, each with
// the first one (the only declarations the fold asks the index about), in file order.
std::vector<std::pair<std::int64_t, std::int64_t>> declaredAgain(const std::vector<ReadDeclaration>& declarations) {
    FirstDeclarations first;
    first.reserve(declarations.size());
    std::vector<std::pair<std::int64_t, std::int64_t>> again;
    for (const auto& [offset, read, key] : declarations) {
        if (read.base) continue;
        const auto [earlier, inserted] = first.try_emplace(key, offset);
        if (!inserted) again.emplace_back(offset, earlier->second);
    }
    return again;
}

// What decides whether a repeated declaration is folded, asked of the object index: whether
// an object names the declaration at `first` by a class word, and whether an object's
// header is the declaration at `declaration`.
struct IndexQuestions {
    std::function<bool(std::int64_t first)> named;
    std::function<bool(std::int64_t declaration)> headsObject;
};

// The repeated declarations of concrete classes that head an object the index holds, where
// objects name the first declaration by reference (bytes of a saved plug-in state that read
// as declarations are left: no object names them). A base class declared right before one
// ("FPath" before "FNPath") has no object of its own: it goes with the declaration when it
// was declared before too.
std::vector<Repeat> repeatsOf(const std::vector<ReadDeclaration>& declarations, const IndexQuestions& index) {
    FirstDeclarations first;
    first.reserve(declarations.size());
    // Each base declaration by where it ends (the place of the one after it), looked up by
    // halving: most declarations of a large written project are of base classes, and a table
    // node for each cost more than the rest of the fold's reading. Two base declarations
    // cannot end at one place (the later one's marker would lie in the earlier one's length or
    // printable name), and one ending at or before a declaration starts before it.
    std::vector<std::pair<std::int64_t, const ReadDeclaration*>> baseEndingAt;
    for (const auto& declaration : declarations)
        if (declaration.read.base) baseEndingAt.emplace_back(declaration.read.headerEnd, &declaration);
    std::sort(baseEndingAt.begin(), baseEndingAt.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto baseEndingBefore = [&](std::int64_t start) -> const ReadDeclaration* {
        const auto found = std::lower_bound(baseEndingAt.begin(), baseEndingAt.end(), start,
                                            [](const auto& entry, std::int64_t value) { return entry.first < value; });
        return found != baseEndingAt.end() && found->first == start ? found->second : nullptr;
    };
    std::vector<Repeat> repeats;
    for (const auto& [offset, read, key] : declarations) {
        // try_emplace: a declaration of a class seen before (thousands in a large written
        // project) makes no node of the table only to free it again.
        const auto [earlier, inserted] = first.try_emplace(key, offset);
        if (inserted || read.base || !index.named(earlier->second) || !index.headsObject(offset)) continue;
        // The base classes declared right before it go with it: each was declared before
        // with the first declaration, or the declaration stays.
        auto start = offset;
        bool basesKnown = true;
        for (const auto* base = baseEndingBefore(start); base; base = baseEndingBefore(start)) {
            // Asked in the archive of the declaration it goes with.
            const auto known = first.find(keyOf(key.archive, base->read.name, true, base->read.revision));
            if (known == first.end() || known->second >= base->offset) {
                basesKnown = false;
                break;
            }
            start = base->offset;
        }
        if (basesKnown) repeats.push_back({.position = start, .declaration = offset, .headerEnd = read.headerEnd, .first = earlier->second});
    }
    return repeats;
}

// Whether the class table names a class twice in one archive: most projects declare no
// name twice, and they ask the index nothing.
bool namesRepeated(const CPRParsedFile& parsed) {
    std::unordered_set<DeclarationKey, DeclarationKeyHash> names;
    names.reserve(parsed.classesByOffset.size());
    for (const auto& [offset, declaration] : parsed.classesByOffset)
        if (!names.insert(keyOf(archiveOf(parsed, offset), declaration.className, false, 0)).second) return true;
    return false;
}

// The declarations the class words of the index's objects name.
std::set<std::int64_t> namedDeclarations(const CPRParsedFile& parsed, const CPRObjectIndex::Index& index) {
    const Bytes bytes(parsed.data);
    std::set<std::int64_t> named;
    for (const auto& object : index.objects)
        if (!CPRObjectIndex::declaresInline(bytes, object))
            named.insert(CPRObjectIndex::referenceTarget(bytes, object.header, parsed.geometry.archiveBase));
    return named;
}

// A word naming a declaration is found by its bytes: the first of the words holding them
// that the index takes for an object's header answers; after this many that it does not,
// the whole index is asked instead.
constexpr int kWordsTriedBeforeTheIndex = 64;

// The answers of the objects around single positions (each found by a walk that passes
// over every object closed before it), with the whole index as the fallback.
class AroundQuestions {
public:
    explicit AroundQuestions(const CPRParsedFile& parsed)
        : parsed_(parsed), placed_(CPRFalseHeaders::placedObjects(parsed)),
          around_{.origin = parsed.geometry.archiveBase, .placed = placed_} {}

    // Whether the object of the index whose content starts at `contentStart` has its header at `header`.
    bool objectAt(std::int64_t header, std::int64_t contentStart) const {
        const auto objects = CPRObjectIndex::objectsAround(parsed_.data, contentStart, around_);
        return objects && !objects->empty() && objects->back().header == header && objects->back().contentStart == contentStart;
    }
    // Which of the declarations head an object of the index, by one walk for all of them:
    // an object whose content starts behind a declaration's size field is the one it heads
    // (the four bytes in front of the size field end with the revision behind the name's
    // NUL, which no class word ends with).
    std::set<std::int64_t> headingObjects(const std::vector<std::int64_t>& declarations) const {
        std::vector<std::int64_t> contentStarts;
        for (const auto declaration : declarations) contentStarts.push_back(declaredAt(parsed_.data, declaration)->headerEnd + 4);
        const auto starts = CPRObjectIndex::startsContent(parsed_.data, contentStarts, around_);
        std::set<std::int64_t> heading;
        for (std::size_t k = 0; k < declarations.size(); ++k)
            if (starts[k]) heading.insert(declarations[k]);
        return heading;
    }
    // Each repeated declaration asks of its first one: asked once.
    bool named(std::int64_t first) {
        const auto known = named_.find(first);
        if (known != named_.end()) return known->second;
        return named_[first] = namedByAWord(first);
    }

private:
    bool namedByAWord(std::int64_t first) {
        const auto value = static_cast<std::uint64_t>(first - parsed_.geometry.archiveBase);
        if (value > 0x7FFFFFFFu) return false;  // no word can name it
        const auto word = bytesUInt32BE(0x80000000u | static_cast<std::uint32_t>(value));
        // Searched by the shared search, which looks for the word's rarest byte: its first
        // byte (80 below 16 MiB) opens every reference word of the project.
        const std::span<const std::byte> bytes(parsed_.data);
        // A class is named after its declaration.
        auto from = static_cast<std::size_t>(first) + 1;
        for (int tried = 0; tried < kWordsTriedBeforeTheIndex; ++tried) {
            if (from > bytes.size()) return false;
            const auto offset = PlatformByteSearch::firstOccurrence(bytes.subspan(from), word);
            if (!offset) return false;
            const auto found = from + *offset;
            const auto at = static_cast<std::int64_t>(found);
            // A word heads the object whose content starts behind its size.
            if (objectAt(at, at + 8)) return true;
            from = found + 1;
        }
        return wholeIndexNames().contains(first);
    }
    const std::set<std::int64_t>& wholeIndexNames() {
        if (!wholeIndexNames_) wholeIndexNames_ = namedDeclarations(parsed_, CPRObjectIndex::index(parsed_));
        return *wholeIndexNames_;
    }

    const CPRParsedFile& parsed_;
    std::vector<CPRObjectIndex::PlacedObject> placed_;
    CPRObjectIndex::Surroundings around_;
    std::optional<std::set<std::int64_t>> wholeIndexNames_;
    std::map<std::int64_t, bool> named_;
};

// The class reference word naming the declaration at `position`.
std::uint32_t referenceTo(std::int64_t position, std::int64_t origin) {
    const auto value = position - origin;
    if (value < 0 || value > 0x7FFFFFFF)
        throw CPRError::unbuildable("a class declaration lies outside the reach of a class reference word", position);
    return 0x80000000u | static_cast<std::uint32_t>(value);
}

}  // namespace

std::vector<Repeat> repeatedDeclarations(const CPRParsedFile& parsed) {
    // A project that declares a name again only as a base class, or at another revision,
    // asks the index nothing either.
    if (!namesRepeated(parsed)) return {};
    const auto declarations = readDeclarations(parsed);
    const auto again = declaredAgain(declarations);
    if (again.empty()) return {};
    AroundQuestions around(parsed);
    // The declarations whose first one is named, asked together whether they head objects.
    std::vector<std::int64_t> asked;
    for (const auto& [declaration, first] : again)
        if (around.named(first)) asked.push_back(declaration);
    const auto heading = around.headingObjects(asked);
    return repeatsOf(declarations, {.named = [&](std::int64_t first) { return around.named(first); },
                              .headsObject = [&](std::int64_t declaration) { return heading.contains(declaration); }});
}

std::vector<Repeat> repeatedDeclarationsPlain(const CPRParsedFile& parsed) {
    const auto index = CPRObjectIndex::index(parsed);
    const auto named = namedDeclarations(parsed, index);
    return repeatsOf(readDeclarations(parsed), {.named = [&](std::int64_t first) { return named.contains(first); },
                              .headsObject = [&](std::int64_t declaration) {
                                  return CPRObjectIndex::objectWithHeader(index, declaration) != nullptr;
                              }});
}

std::vector<std::byte> foldRepeatedDeclarations(std::vector<std::byte> project) {
    auto parsed = CPRParsedArchive::parseCPRArchive(std::move(project));
    const auto repeats = repeatedDeclarations(parsed);
    if (repeats.empty()) return std::move(parsed.data);
    const auto origin = parsed.geometry.archiveBase;
    auto& bytes = parsed.data.editable();
    // The words naming a repeated declaration name the first one instead, before the
    // declarations go: a word keeps its length, so nothing else moves, and the first
    // declaration is of the same class, kind and revision in the same archive, so the parse
    // still reads the project as it does the bytes now and is handed on to the edits.
    std::map<std::int64_t, std::int64_t> firstOf;
    for (const auto& repeat : repeats) firstOf.emplace(repeat.declaration, repeat.first);
    std::set<std::int64_t> replaced;
    for (const auto& repeat : repeats) replaced.insert(repeat.declaration);
    std::vector<CPRSplice::BackReference> words = CPRSplice::collectBackReferences(bytes, replaced, origin);
    // The project-file descriptor names the path class after its runtime identity word,
    // where the walk does not take it for an object's header.
    if (parsed.location) {
        const auto word = parsed.location->descriptorPayload.first - parsed.geometry.sizeWidth - parsed.geometry.referenceWidth;
        const auto value = readUInt32BE(bytes, word);
        const auto target = static_cast<std::int64_t>(value & 0x7FFFFFFFu) + origin;
        if ((value & 0x80000000u) != 0 && replaced.contains(target)) words.push_back({.word = word, .target = target});
    }
    for (const auto& reference : words)
        writeUInt32BE(bytes, reference.word, referenceTo(firstOf.at(reference.target), origin));
    std::vector<CPRSplice::SpliceEdit> edits;
    for (const auto& repeat : repeats) {
        const auto word = bytesUInt32BE(referenceTo(repeat.first, origin));
        edits.push_back({.position = repeat.position,
                         .oldLength = repeat.headerEnd - repeat.position,
                         .replacement = std::vector<std::byte>(word.begin(), word.end()),
                         .extraSizeFields = CPRSplice::containerSizeFieldsAround(bytes, repeat.position)});
    }
    return CPRSplice::spliceEditsParsedInPlaceWithFixups(std::move(parsed), std::move(edits));
}

}  // namespace CPRRepeatedDeclarations
