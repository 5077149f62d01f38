#include "VantrelSteinbergTarget/Bytes/CPRRepeatedDeclarations.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>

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
// where its header ends (the object's size field follows it).
struct Declared {
    bool base = false;
    std::string name;
    std::uint16_t revision = 0;
    std::int64_t headerEnd = 0;
};
std::optional<Declared> declaredAt(Bytes bytes, std::int64_t position) {
    const auto declaration = CPRObjectIndex::declarationAt(bytes, position);
    if (!declaration || declaration->sizeField > static_cast<std::int64_t>(bytes.size())) return std::nullopt;
    return Declared{.base = declaration->base,
                    .name = std::string(CPRObjectIndex::declaredName(bytes, *declaration)),
                    .revision = static_cast<std::uint16_t>(readUInt16BE(bytes, declaration->sizeField - 2)),
                    .headerEnd = declaration->sizeField};
}

// A later declaration to fold into the first one of its class: from `position` (the
// first of the base classes declared right before it, or its own marker) to its size field.
struct Repeat {
    std::int64_t position = 0;
    std::int64_t declaration = 0;  // its own marker
    std::int64_t headerEnd = 0;
    std::int64_t first = 0;
};

using FirstDeclarations = std::map<std::tuple<std::int64_t, std::string, bool, std::uint16_t>, std::int64_t>;

// The repeated declarations of concrete classes that head an object the index holds, where
// objects name the first declaration by reference (bytes of a saved plug-in state that read
// as declarations are left: no object names them). A base class declared right before one
// ("FPath" before "FNPath") has no object of its own: it goes with the declaration when it
// was declared before too.
std::vector<Repeat> repeatsOf(const CPRParsedFile& parsed) {
    const Bytes bytes(parsed.data);
    // Most projects declare no name twice in an archive: they are not indexed for it.
    std::set<std::pair<std::int64_t, std::string_view>> names;
    bool repeated = false;
    for (const auto& [offset, declaration] : parsed.classesByOffset)
        repeated = !names.emplace(archiveOf(parsed, offset), declaration.className).second || repeated;
    if (!repeated) return {};
    const auto index = CPRObjectIndex::index(parsed);
    std::set<std::int64_t> named;
    for (const auto& object : index.objects)
        if (!CPRObjectIndex::declaresInline(bytes, object))
            named.insert(CPRObjectIndex::referenceTarget(bytes, object.header, parsed.geometry.archiveBase));
    FirstDeclarations first;
    std::map<std::int64_t, std::int64_t> baseEndingAt;  // a base declaration's end -> its marker
    std::vector<Repeat> repeats;
    for (const auto& [offset, declaration] : parsed.classesByOffset) {
        const auto read = declaredAt(bytes, offset);
        if (!read) continue;
        const auto archive = archiveOf(parsed, offset);
        const auto [earlier, inserted] = first.emplace(std::make_tuple(archive, read->name, read->base, read->revision), offset);
        if (read->base) baseEndingAt.emplace(read->headerEnd, offset);
        if (inserted || read->base || !named.contains(earlier->second) || !CPRObjectIndex::objectWithHeader(index, offset))
            continue;
        // The base classes declared right before it go with it: each was declared before
        // with the first declaration, or the declaration stays.
        auto start = offset;
        bool basesKnown = true;
        for (auto base = baseEndingAt.find(start); base != baseEndingAt.end(); base = baseEndingAt.find(start)) {
            const auto baseRead = declaredAt(bytes, base->second);
            const auto known = first.find(std::make_tuple(archive, baseRead->name, true, baseRead->revision));
            if (known == first.end() || known->second >= base->second) {
                basesKnown = false;
                break;
            }
            start = base->second;
        }
        if (basesKnown) repeats.push_back({.position = start, .declaration = offset, .headerEnd = read->headerEnd, .first = earlier->second});
    }
    return repeats;
}

// The class reference word naming the declaration at `position`.
std::uint32_t referenceTo(std::int64_t position, std::int64_t origin) {
    const auto value = position - origin;
    if (value < 0 || value > 0x7FFFFFFF)
        throw CPRError::unbuildable("a class declaration lies outside the reach of a class reference word", position);
    return 0x80000000u | static_cast<std::uint32_t>(value);
}

}  // namespace

std::vector<std::byte> foldRepeatedDeclarations(std::vector<std::byte> project) {
    auto parsed = CPRParsedArchive::parseCPRArchive(std::move(project));
    const auto repeats = repeatsOf(parsed);
    if (repeats.empty()) return std::move(parsed.data);
    const auto origin = parsed.geometry.archiveBase;
    std::vector<std::byte> bytes = std::move(parsed.data);
    // The words naming a repeated declaration name the first one instead, before the
    // declarations go: a word keeps its length, so nothing else moves.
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
    return CPRSplice::spliceEditsInPlaceWithFixups(std::move(bytes), std::move(edits));
}

}  // namespace CPRRepeatedDeclarations
