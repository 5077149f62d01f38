#include "VantrelSteinbergRead/CPRMediaGraph.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/CPRMediaDeclarationWalkers.h"
#include "VantrelSteinbergRead/CPRVideoDescriptor.h"
#include "VantrelSteinbergRead/CPRVideoTrack.h"
#include "VantrelSteinbergRead/detail/CPRMediaBytes.h"
#include "VantrelSteinbergRead/Container/CPRWire.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

namespace CPRMediaGraph {

using namespace CPRMediaBytes;
using CPRWire::fail;

namespace {

constexpr std::string_view kVideoTrackClass = "MVideoTrackEvent";

std::optional<std::string> childClass(const CPRArrangementChildSpan& child, const CPRMediaOwnerContext& context) {
    for (auto it = child.declarations.rbegin(); it != child.declarations.rend(); ++it)
        if (it->isFull) return it->className;
    if (!child.referenceTarget) return std::nullopt;
    const auto declaration = context.declarations.find(*child.referenceTarget);
    if (declaration == context.declarations.end()) return std::nullopt;
    return declaration->second.className;
}

bool hasClass(const CPRArrangementChildSpan& child, const CPRMediaOwnerContext& context, std::string_view className) {
    const auto name = childClass(child, context);
    return name && *name == className;
}

// The declarations of the main context in the order it takes them, each with whether it
// replaces one taken before at its offset: the structural ones, the track-list children's,
// then the rest the Arrangement declared.
template <class Visit>
void forEachMainDeclaration(const CPRParsedFile& parsed, Visit&& visit) {
    for (const auto offset : parsed.structuralDeclarationOffsets) {
        const auto declaration = parsed.classesByOffset.find(offset);
        if (declaration != parsed.classesByOffset.end()) visit(declaration->second, true);
    }
    for (const auto& child : parsed.arrangementChildren)
        for (const auto& declaration : child.declarations) visit(declaration, true);
    // A class the Arrangement declared anywhere before (the text buffer of a folder's or
    // the project's notes) may be named by a later media owner of the same archive.
    if (const auto root = parsed.arrangementRoot())
        for (const auto& declaration : parsed.classDeclarations)
            if (declaration.declarationOffset >= root->offset && declaration.declarationOffset < root->extentEnd)
                visit(declaration, false);
}

CPRMediaOwnerContext mainContext(const CPRParsedFile& parsed, bool strict) {
    CPRMediaOwnerContext context{.strict = strict};
    forEachMainDeclaration(parsed, [&](const CPRClassDecl& declaration, bool replaces) {
        if (replaces) context.declarations[declaration.declarationOffset] = declaration;
        else context.declarations.try_emplace(declaration.declarationOffset, declaration);
    });
    return context;
}

// Whether the main context would hold a declaration of the class. A child's class is one
// of its own declarations or one of the context's, which are all among those taken: a
// project whose declarations never name the video track's class has no video track, and
// the context of a large arrangement (every declaration it makes) is not built to tell so.
bool mainContextDeclares(const CPRParsedFile& parsed, std::string_view className) {
    bool declared = false;
    forEachMainDeclaration(parsed, [&](const CPRClassDecl& declaration, bool) {
        declared = declared || declaration.className == className;
    });
    return declared;
}

// Runs a walker on a copy of the context's declarations; the copy replaces them when the
// walker succeeds. A walker that fails leaves no trace.
template <class Walk>
void tryWalk(CPRMediaOwnerContext& context, Walk walk) {
    CPRMediaOwnerContext sub{.declarations = context.declarations, .strict = true};
    try {
        walk(sub);
    } catch (const CPRError&) {
        return;
    } catch (const ByteCursorError&) {
        return;
    }
    context.declarations = std::move(sub.declarations);
}

void collectDeclarations(const CPRParsedFile& parsed, CPRMediaOwnerContext& context) {
    const auto& bytes = parsed.data;
    const auto& geometry = parsed.geometry;
    std::vector<const CPRArrangementChildSpan*> audioTracks;
    for (const auto& child : parsed.arrangementChildren)
        if (hasClass(child, context, "MAudioTrackEvent")) audioTracks.push_back(&child);

    for (const auto* child : audioTracks)
        tryWalk(context, [&](CPRMediaOwnerContext& sub) {
            CPRMediaDeclarationWalkers::readAudioMediaOwnerRoster(bytes, geometry, sub, child->childStart,
                                                                  child->payloadStart, child->payloadEnd);
        });

    // The tempo track's versions are not optional once their layout is recognised: a
    // fault there ends the build.
    if (const auto tempo = parsed.indexedOwner("MTempoTrackEvent"); tempo && (tempo->revision == 2 || tempo->revision == 3)) {
        CPRMediaOwnerContext sub{.declarations = context.declarations, .strict = true};
        if (CPRMediaDeclarationWalkers::readTempoVersionAuthority(bytes, geometry, sub, *tempo))
            context.declarations = std::move(sub.declarations);
    }

    for (const auto* child : audioTracks)
        tryWalk(context, [&](CPRMediaOwnerContext& sub) {
            CPRMediaDeclarationWalkers::readTextAuthority(bytes, geometry, sub, child->childStart, child->payloadStart,
                                                          child->payloadEnd);
        });
}

// A full leaf ends with the descriptor's pool record: u16 99 and zeros, or u16 99, four
// zeros and a string, each followed by four bytes that are not interpreted.
bool hasLeafTrailer(std::span<const std::byte> bytes, std::int64_t b, std::int64_t e) {
    if (!fits(bytes, b, 2, e) || u16(bytes, b) != 0x0063) return false;
    if (e == b + 14 && allZero(bytes, b + 2, b + 10)) return true;
    if (b > e - 10 || !allZero(bytes, b + 2, b + 6)) return false;
    try {
        return CPRMediaOwners::readMediaString(bytes, b + 6, e).end == e - 4;
    } catch (const CPRError&) {
        return false;
    }
}

std::vector<CPRMediaItemAuthority> readPoolItems(const CPRParsedFile& parsed, CPRMediaOwnerContext& context) {
    const auto* folder = videoPoolFolder(parsed);
    if (!folder) return {};
    std::map<std::int64_t, const CPRVideoPoolLeaf*> compact;
    for (const auto& entry : folder->compactEntries)
        if (!compact.emplace(entry.payloadStart, &entry).second)
            fail("Video pool lists two compact entries at one position", entry.payloadStart);
    std::vector<CPRByteRange> fullLeaves;
    for (const auto& range : folder->leafRanges)
        if (!compact.contains(range.first)) fullLeaves.push_back(range);

    const auto& bytes = parsed.data;
    const auto& geometry = parsed.geometry;
    // Leaves that declare their clip class are read first: other leaves may refer to
    // those declarations whatever their order in the folder.
    std::map<std::int64_t, CPRMediaItemAuthority> declaring;
    for (const auto& [a, e] : fullLeaves)
        if (atBaseMarker(bytes, geometry, a, e) || atFullMarker(bytes, geometry, a, e))
            declaring.emplace(a, CPRVideoDescriptors::readVideoFileDescriptor(bytes, geometry, context, a, e));
    std::vector<CPRMediaItemAuthority> items;
    for (const auto& [a, e] : fullLeaves) {
        const auto found = declaring.find(a);
        auto item = found != declaring.end() ? found->second
                                             : CPRVideoDescriptors::readVideoFileDescriptor(bytes, geometry, context, a, e);
        if (!hasLeafTrailer(bytes, item.bodyEnd, e)) fail("invalid full Video pool leaf", item.bodyEnd);
        items.push_back(std::move(item));
    }
    return items;
}

// With `plain`, the context is built whatever the project declares.
CPRMediaGraphAuthority build(const CPRParsedFile& parsed, bool strict, bool plain) {
    if (!plain && !mainContextDeclares(parsed, kVideoTrackClass) && !hasFullVideoPoolLeaf(parsed)) return {};
    auto context = mainContext(parsed, strict);
    bool anyVideoTrack = false;
    for (const auto& child : parsed.arrangementChildren) anyVideoTrack = anyVideoTrack || isVideoTrackChild(child, context);
    if (!anyVideoTrack && !hasFullVideoPoolLeaf(parsed)) return {};

    collectDeclarations(parsed, context);
    CPRMediaGraphAuthority graph;
    for (const auto& child : parsed.arrangementChildren)
        if (hasClass(child, context, kVideoTrackClass))
            graph.members.push_back(CPRVideoTracks::readVideoTrack(parsed.data, parsed.geometry, context, child.payloadStart,
                                                                   child.payloadEnd));
    graph.items = readPoolItems(parsed, context);
    return graph;
}

void collect(const CPRMediaMemberAuthority& member, std::vector<CPRMediaItemAuthority>& out) {
    for (const auto& event : member.events)
        if (event.descriptor) out.push_back(*event.descriptor);
    for (const auto& version : member.members) collect(version, out);
}

}  // namespace

namespace {

CPRMediaGraphAuthority buildReporting(const CPRParsedFile& parsed, bool strict, bool plain) {
    try {
        return build(parsed, strict, plain);
    } catch (const ByteCursorError& error) {
        // Every read is preceded by a room test; a cursor error here is a layout the tests
        // above missed, reported as a malformed file at the cursor's offset.
        throw CPRError::malformed(std::string("media graph read past its owner (") + error.what() + ")",
                                  static_cast<std::int64_t>(error.offset));
    }
}

}  // namespace

CPRMediaGraphAuthority buildMediaGraph(const CPRParsedFile& parsed, bool strict) { return buildReporting(parsed, strict, false); }

CPRMediaGraphAuthority buildMediaGraphPlain(const CPRParsedFile& parsed, bool strict) {
    return buildReporting(parsed, strict, true);
}

std::vector<CPRMediaItemAuthority> collectPoolTreeEntries(const CPRMediaGraphAuthority& graph) {
    std::vector<CPRMediaItemAuthority> entries;
    for (const auto& member : graph.members) collect(member, entries);
    return entries;
}

std::vector<std::string> hexByteStrings(std::span<const std::byte> bytes, std::int64_t from, std::int64_t to) {
    std::vector<std::string> texts;
    for (auto i = std::max<std::int64_t>(from, 0); i < std::min(to, static_cast<std::int64_t>(bytes.size())); ++i)
        texts.push_back(hex(bytes, i, i + 1));
    return texts;
}

bool isVideoTrackChild(const CPRArrangementChildSpan& child, const CPRMediaOwnerContext& context) {
    return hasClass(child, context, kVideoTrackClass);
}

const CPRPoolGroupAuthority* videoPoolFolder(const CPRParsedFile& parsed) {
    if (!parsed.pool) return nullptr;
    for (const auto& folder : parsed.pool->folders)
        if (folder.kind == CPRPoolFolderKind::video) return &folder;
    return nullptr;
}

bool hasFullVideoPoolLeaf(const CPRParsedFile& parsed) {
    const auto* folder = videoPoolFolder(parsed);
    if (!folder) return false;
    for (const auto& range : folder->leafRanges) {
        // Captured by name, not as a structured binding, so that clang 14 builds the fuzzer.
        const auto start = range.first;
        const bool compact = std::any_of(folder->compactEntries.begin(), folder->compactEntries.end(),
                                         [&](const CPRVideoPoolLeaf& leaf) { return leaf.payloadStart == start; });
        if (!compact) return true;
    }
    return false;
}

}  // namespace CPRMediaGraph
