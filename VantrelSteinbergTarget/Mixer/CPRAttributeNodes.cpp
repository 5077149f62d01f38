/*
 * Turns a serialized attribute tree into nodes that hold byte positions, so that callers can
 * locate a value in the original bytes. One recursive walk builds the tree, and a second walk
 * follows the same layout but yields only the end position. Both depend on attributes lying back
 * to back: the end of one is the start of the next, so nothing can be located without passing over
 * what precedes it. The channel node functions first find the attribute count behind the class
 * name, then either read the whole list or stop at the first match. No state is kept between
 * calls.
 */
#include "VantrelSteinbergTarget/Mixer/CPRAttributeNodes.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"

namespace CPRAttributeNodes {
namespace {

void need(std::span<const std::byte> bytes, std::int64_t at, std::int64_t length, const char* what) {
    if (at < 0 || length < 0 || at + length > static_cast<std::int64_t>(bytes.size()))
        throw CPRError::unbuildable(std::string(what) + " runs past the end of the bytes", at);
}

CPRAttributeNode node(std::span<const std::byte> bytes, std::int64_t position, int depth) {
    // The outermost attribute has depth 0 and each container or item list adds one, which bounds
    // the recursion on nested input.
    if (depth > 64) throw CPRError::unbuildable("attribute tree nested deeper than 64 levels", position);
    const auto name = FAttributes::readLenstr(bytes, position);
    CPRAttributeNode result{.name = name.value.text, .start = position, .typeAt = name.next};
    need(bytes, result.typeAt, 2, "attribute type");
    result.type = readUInt16BE(bytes, result.typeAt);
    if (result.type == 2) {
        need(bytes, result.typeAt, 8, "attribute list head");
        result.subtype = readUInt16BE(bytes, result.typeAt + 2);
        const std::int64_t count = readUInt32BE(bytes, result.typeAt + 4);
        // With typeAt 20, the subtype is at 22, the count at 24 and the first child or item at 28.
        // A count of zero leaves the end here.
        std::int64_t p = result.typeAt + 8;
        if (result.subtype == 6) {
            for (std::int64_t k = 0; k < count; ++k) {
                result.members.push_back(node(bytes, p, depth + 1));
                p = result.members.back().end;
            }
            result.end = p;
            return result;
        }
        if (result.subtype == 5) {
            for (std::int64_t k = 0; k < count; ++k) {
                // An item has no name or type of its own, just a u32 member count followed by its
                // members, so an empty item takes 4 bytes and still gets an entry.
                need(bytes, p, 4, "item member count");
                CPRAttributeItem item{.countAt = p};
                const std::int64_t members = readUInt32BE(bytes, p);
                p += 4;
                for (std::int64_t m = 0; m < members; ++m) {
                    item.members.push_back(node(bytes, p, depth + 1));
                    p = item.members.back().end;
                }
                result.items.push_back(std::move(item));
            }
            result.end = p;
            return result;
        }
    }
    // Reached by every other type, and by type 2 with a subtype other than 5 or 6. The skip starts
    // at the name, not at the type, and members and items stay empty.
    result.end = FAttributes::skipFAAttribute(bytes, position);
    return result;
}

// Where the attribute at `position` ends, found as node() finds it (with the same checks
// and failures) but without making the tree: a search for one attribute passes over the
// others.
std::int64_t nodeEnd(std::span<const std::byte> bytes, std::int64_t position, int depth) {
    // Keep this walk in step with node(): a layout change made in just one of them would make the
    // two disagree on where the next attribute starts.
    if (depth > 64) throw CPRError::unbuildable("attribute tree nested deeper than 64 levels", position);
    const std::int64_t typeAt = FAttributes::skipLenstr(bytes, position);
    need(bytes, typeAt, 2, "attribute type");
    if (readUInt16BE(bytes, typeAt) == 2) {
        need(bytes, typeAt, 8, "attribute list head");
        const auto subtype = readUInt16BE(bytes, typeAt + 2);
        const std::int64_t count = readUInt32BE(bytes, typeAt + 4);
        std::int64_t p = typeAt + 8;
        if (subtype == 6) {
            for (std::int64_t k = 0; k < count; ++k) p = nodeEnd(bytes, p, depth + 1);
            return p;
        }
        if (subtype == 5) {
            for (std::int64_t k = 0; k < count; ++k) {
                need(bytes, p, 4, "item member count");
                const std::int64_t members = readUInt32BE(bytes, p);
                p += 4;
                for (std::int64_t m = 0; m < members; ++m) p = nodeEnd(bytes, p, depth + 1);
            }
            return p;
        }
    }
    return FAttributes::skipFAAttribute(bytes, position);
}

void collectInto(const std::vector<CPRAttributeNode>& nodes, std::string_view name,
                 std::vector<const CPRAttributeNode*>& out) {
    for (const auto& n : nodes) {
        // A match is listed before its descendants, which are still searched, so nested nodes of
        // the same name are found too.
        if (n.name == name) out.push_back(&n);
        collectInto(n.members, name, out);
        for (const auto& item : n.items) collectInto(item.members, name, out);
    }
}

// The attribute count of the channel node at `node` (u16 1, the class name, 8 bytes).
std::int64_t channelNodeCountField(std::span<const std::byte> bytes, std::int64_t node) {
    if (node < 0 || node + 2 > static_cast<std::int64_t>(bytes.size()) || readUInt16BE(bytes, node) != 1)
        throw CPRError(CPRError::Kind::malformed, "channel node is not inline", node);
    // For a node at 100 the class name's length word is at 102; if the name ends at 115, the count
    // is at 123 and the first attribute at 127.
    const std::int64_t countField = FAttributes::skipLenstr(bytes, node + 2) + 8;
    need(bytes, countField, 4, "channel node attribute count");
    return countField;
}

}  // namespace

// Looks at direct members only, and not at the members of items; collect() is the one that
// descends.
const CPRAttributeNode* CPRAttributeNode::member(std::string_view memberName) const { return find(members, memberName); }

CPRAttributeNode readNode(std::span<const std::byte> bytes, std::int64_t position) { return node(bytes, position, 0); }

std::vector<CPRAttributeNode> readNodes(std::span<const std::byte> bytes, std::int64_t position, std::int64_t count) {
    std::vector<CPRAttributeNode> out;
    for (std::int64_t k = 0; k < count; ++k) {
        out.push_back(node(bytes, position, 0));
        // Must follow the push, since the next start is known only from the node just read.
        position = out.back().end;
    }
    return out;
}

// The result points into `nodes`, so it is valid only while that vector lives and is not changed.
const CPRAttributeNode* find(const std::vector<CPRAttributeNode>& nodes, std::string_view name) {
    for (const auto& n : nodes)
        if (n.name == name) return &n;
    return nullptr;
}

// The pointers refer to nodes inside the caller's tree, which must outlive them unmodified.
std::vector<const CPRAttributeNode*> collect(const std::vector<CPRAttributeNode>& nodes, std::string_view name) {
    std::vector<const CPRAttributeNode*> out;
    collectInto(nodes, name, out);
    return out;
}

std::vector<CPRAttributeNode> channelNodeAttributes(std::span<const std::byte> bytes, std::int64_t node) {
    const auto countField = channelNodeCountField(bytes, node);
    return readNodes(bytes, countField + 4, readUInt32BE(bytes, countField));
}

std::optional<CPRAttributeNode> channelNodeAttribute(std::span<const std::byte> bytes, std::int64_t node,
                                                     std::string_view name) {
    const auto countField = channelNodeCountField(bytes, node);
    std::int64_t position = countField + 4;
    for (std::int64_t k = 0, count = readUInt32BE(bytes, countField); k < count; ++k) {
        // Compares the name in place, so a tree is built for the matching attribute alone. Bytes
        // behind the match are not checked, whereas channelNodeAttributes() would throw on a bad
        // attribute there.
        if (FAttributes::lenstrTextIs(bytes, position, name)) return readNode(bytes, position);
        position = nodeEnd(bytes, position, 0);
    }
    return std::nullopt;
}

}  // namespace CPRAttributeNodes
