/*
 * Turns the pool records of a parsed project into a tree of CPRPoolNode values. buildVideoPoolTree
 * walks the pool's root folders and settles each child range as a media item, a compact entry or,
 * failing both, a record for buildAudioPoolTree. That goes through build, which calls itself for
 * the children it finds and hands clip objects to clipObject. Folders take their children through
 * placeChildren, which relies on isFolder being set on the children first. A child list that stops
 * matching ends quietly, while a record cut short or nested too deep throws and abandons the whole
 * tree.
 */
#include "VantrelSteinbergRead/CPRAudioPoolTree.h"

#include "VantrelSteinbergRead/Container/CPRChunkChain.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/CPRMediaGraph.h"
#include "VantrelSteinbergRead/CPRNameWires.h"
#include "VantrelSteinbergRead/detail/CPRModelBytes.h"
#include "VantrelSteinbergRead/Container/CPRText.h"

#include "VantrelCore/Model/QRBMediaClassifier.h"
#include "VantrelCore/Platform/PortableFilePath.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace CPRAudioPoolTree {
namespace {

using namespace CPRModelBytes;

// Pool records nest a few levels in real projects; a deeper chain is a hostile file.
constexpr int kMaxDepth = 64;

bool isClipObject(std::span<const std::byte> bytes, std::int64_t at, std::int64_t width) {
    if (isFullMarker(bytes, at, width) || isAlternateMarker(bytes, at, width)) return true;
    const auto first = u8(bytes, at);
    // A first byte from 0x80 to 0xFD is taken for a class reference word. 0xFE and 0xFF are left
    // out because markers begin in that range, and the two tests above have already decided those.
    return first && *first >= 0x80 && *first <= 0xFD;
}

CPRPoolNode clipObject(std::int64_t start, std::int64_t length, const CPRParsedFile& parsed) {
    const std::span<const std::byte> bytes = parsed.data;
    const auto end = std::min(start + length, size(bytes));
    CPRPoolNode node;
    constexpr std::string_view kTerminator{"\0\xEF\xBB\xBF", 4};
    if (const auto last = CPRNameWires::lastOccurrence(bytes, kTerminator, start, end); last >= 0)
        if (const auto wire = CPRNameWires::findNameWireEndingAt(bytes, last, start)) node.name = wire->name;
    const auto candidates = CPRNameWires::pathCandidates(bytes, start, end);
    if (const auto declaration = parsed.classesByName.find("AudioFile"); declaration != parsed.classesByName.end()) {
        const auto files = CPRChunkChain::findOwnersOfClass(bytes, start, end, declaration->second, parsed.geometry);
        const auto& g = parsed.geometry;
        for (const auto& file : files) {
            // The id kept for a file is the position of its size field counted from the archive
            // base. With a body at 1000, a 4-byte size and a base of 100 it is 896; a size field
            // before the base would give a negative id, so it throws.
            if (file.bodyStart - g.sizeWidth < g.archiveBase)
                throw CPRError(CPRError::Kind::malformed, "Audio pool AudioFile reference precedes base");
            node.audioFiles.push_back({file.bodyStart - g.sizeWidth - g.archiveBase,
                                       CPRNameWires::readAudioFileDescriptor(bytes, file.bodyStart, file.bodySize, g)});
        }
    }
    if (candidates.empty()) return node;
    std::size_t chosen = 0;
    // The first candidate is the default. It gives way to the first path of an audio kind only
    // when the clip's first AudioFile has a decoded descriptor.
    if (!node.audioFiles.empty() && node.audioFiles.front().audioFile)
        for (std::size_t i = 0; i < candidates.size(); ++i)
            if (QRBMediaClassifier::resolveMediaKind(candidates[i].path, QRBMediaKind::unknown, QRBMediaKind::unknown) ==
                QRBMediaKind::audio) {
                chosen = i;
                break;
            }
    node.path = candidates[chosen].path;
    const auto normal = PortableFilePath::normalize(node.path);
    // Paths are compared in normalized form, so another spelling that normalizes to the same path
    // is not reported as an alternate.
    for (std::size_t i = 1; i < candidates.size(); ++i)
        if (PortableFilePath::normalize(candidates[i].path) != normal) {
            node.altPath = candidates[i].path;
            break;
        }
    return node;
}

CPRPoolNode build(std::int64_t start, std::int64_t length, const CPRParsedFile& parsed,
                  std::span<const std::byte> childMarker, int depth) {
    const std::span<const std::byte> bytes = parsed.data;
    const auto& g = parsed.geometry;
    const auto w = g.referenceWidth;
    // The top record has depth 0, so records down to depth 64 are read and one at 65 throws. This
    // bounds the recursion whatever the file holds.
    if (depth > kMaxDepth) throw CPRError::malformed("audio pool nested too deep", start);
    if (isClipObject(bytes, start, w)) return clipObject(start, length, parsed);
    // The fixed head is a word of the reference width, a 2-byte kind and a 4-byte child count, w +
    // 6 bytes in all. The unchecked reads below depend on this test.
    if (!has(bytes, start, w + 6)) throw CPRError::malformed("audio pool record cut short", start);
    const auto word = w == 4 ? static_cast<std::uint64_t>(*u32(bytes, start)) : *u64(bytes, start);
    const auto kind = *u16(bytes, start + w);
    const auto count = *u32(bytes, start + w + 2);
    auto p = start + w + 6;
    std::vector<CPRPoolNode> children;
    const auto markerLength = static_cast<std::int64_t>(childMarker.size());
    for (std::uint32_t i = 0; i < count; ++i) {
        // The stored count is an upper limit. The loop ends at the first place without the child
        // marker, so a count of 5 with two marked children gives two and no error.
        if (!has(bytes, p, markerLength + g.sizeWidth) ||
            !std::equal(childMarker.begin(), childMarker.end(), bytes.begin() + p))
            break;
        const auto childSize = *ownerSize(bytes, p + markerLength, g);
        const auto childStart = p + markerLength + g.sizeWidth;
        // The size is compared with the bytes left after childStart instead of being added to it,
        // so a huge stored size cannot overflow the sum.
        if (childSize < 0 || childSize > size(bytes) - childStart) break;
        children.push_back(build(childStart, childSize, parsed, childMarker, depth + 1));
        p = childStart + childSize;
    }
    CPRPoolNode node;
    // The name follows the children, so it can be found only once p has moved past the last one
    // accepted.
    if (const auto nameLength = u32(bytes, p)) {
        // A length reaching past the end of the file is cut to the bytes there are. The
        // subtraction cannot go negative, as the four length bytes at p were just read.
        const auto available = std::min<std::int64_t>(*nameLength, size(bytes) - p - 4);
        // The name is decoded from the bytes where they stand, as each of a large pool's
        // thousands of leaves has one.
        auto name = text(bytes, p + 4, available);
        if (name.ends_with(std::string_view("\0\xEF\xBB\xBF", 4))) name.remove_suffix(4);
        node.name = CPRText::decodeReplacingInvalid(name);
    }
    // Kinds 99 and 611 both end here, since 99 | 0x200 is 611. Such a record becomes a leaf with
    // the leading word as its id, and children read for it are dropped.
    if (kind == 99 || (kind | 0x200) == 611) {
        node.id = static_cast<std::int64_t>(word);
        return node;
    }
    node.isFolder = true;
    placeChildren(node, std::move(children));
    return node;
}

}  // namespace

// A large pool's folder holds a child for each of its files, all of one kind (clip
// leaves, or in a written project entry records, which are folders): the children are
// made into one list at their count, which becomes the list of their kind as it stands;
// only a folder of both kinds lays out two lists at their counts. Room made for one
// kind beforehand while the children were of the other, and the other's list grown by
// doubling, were 42 MB of the 75 MB tree of a written 100,000-file project.
void placeChildren(CPRPoolNode& folder, std::vector<CPRPoolNode> children) {
    const auto folders = static_cast<std::size_t>(
        std::count_if(children.begin(), children.end(), [](const CPRPoolNode& child) { return child.isFolder; }));
    if (folders == children.size()) {
        folder.folders = std::move(children);
        return;
    }
    if (folders == 0) {
        folder.files = std::move(children);
        return;
    }
    // With five children of which two are folders, this makes room for two and three, so neither
    // list grows while the children are moved.
    folder.folders.reserve(folders);
    folder.files.reserve(children.size() - folders);
    for (auto& child : children) (child.isFolder ? folder.folders : folder.files).push_back(std::move(child));
}

std::optional<CPRPoolNode> buildVideoPoolTree(const CPRParsedFile& parsed) {
    if (!parsed.pool) return std::nullopt;
    const auto graph = CPRMediaGraph::buildMediaGraph(parsed, true);
    // The map points into graph.items, so the graph must stay alive and unchanged while the
    // folders are walked. If two items share an owner start, the first one stays.
    std::map<std::int64_t, const CPRMediaItemAuthority*> items;
    for (const auto& item : graph.items) items.emplace(item.ownerStart, &item);
    // Children of audio records are recognized by these exact bytes, a reference to the
    // declaration of the pool's root. One marker serves the whole tree.
    const auto marker = parsed.geometry.encodeOwnerReference(parsed.pool->rootDeclaration.declarationOffset);
    const std::span<const std::byte> bytes = parsed.data;
    CPRPoolNode root{.isFolder = true, .name = "Media"};
    for (const auto& folder : parsed.pool->folders) {
        CPRPoolNode node{.isFolder = true, .isTrash = folder.kind == CPRPoolFolderKind::trash, .name = folder.name};
        std::vector<CPRPoolNode> children;
        children.reserve(folder.childRanges.size());
        std::map<std::int64_t, const CPRVideoPoolLeaf*> compact;
        for (const auto& entry : folder.compactEntries) compact.emplace(entry.payloadStart, &entry);
        for (const auto& [a, e] : folder.childRanges) {
            if (const auto item = items.find(a); item != items.end()) {
                children.push_back({.name = item->second->texts[0], .path = item->second->path()});
                continue;
            }
            // Both ends have to agree. A range that shares an entry's start but has another end is
            // read as an audio record instead.
            if (const auto entry = compact.find(a); entry != compact.end() && entry->second->payloadEnd == e) {
                std::int64_t runtimeID = 0;
                if (parsed.geometry.referenceWidth == 4) {
                    const auto word = u32(bytes, a);
                    if (!word) throw CPRError::malformed("Video pool RuntimeID cut short", a);
                    runtimeID = *word;
                } else {
                    const auto word = u64(bytes, a);
                    if (!word) throw CPRError::malformed("Video pool RuntimeID cut short", a);
                    // The id is kept as a signed 64-bit number, so an 8-byte word with its top bit
                    // set has no place in it. A 4-byte word fits whatever its value.
                    if (*word >> 63) throw CPRError(CPRError::Kind::malformed, "Video pool RuntimeID exceeds signed model range");
                    runtimeID = static_cast<std::int64_t>(*word);
                }
                children.push_back({.id = runtimeID});
                continue;
            }
            children.push_back(buildAudioPoolTree(a, e - a, parsed, marker));
        }
        placeChildren(node, std::move(children));
        root.folders.push_back(std::move(node));
    }
    return root;
}

CPRPoolNode buildAudioPoolTree(std::int64_t start, std::int64_t length, const CPRParsedFile& parsed,
                               std::span<const std::byte> childMarker) {
    return build(start, length, parsed, childMarker, 0);
}

}  // namespace CPRAudioPoolTree
