#include "VantrelPTXWrite/Layout/PTXBlockLayoutAudit.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <optional>
#include <string>

namespace PTXBlockLayoutAudit {

namespace {

using Entry = PTXStructureIndex::Entry;

// Deeper trees than this do not occur in real sessions; the walk stops there so
// that hostile nesting cannot exhaust the stack.
constexpr int kMaxDepth = 16;

// Block types are small and content types lie in the format's few families; a
// header outside them is payload data that happens to hold the marker byte.
bool inFamilies(const Entry& e) { return e.blockType <= 0xff && e.contentType >= 0x0f00 && e.contentType <= 0x4fff; }

struct Node {
    Entry entry;
    std::optional<std::int64_t> firstChild;  // payload offset
    std::optional<std::int64_t> tail;        // bytes after the last child
    bool textBeforeChildren = false;         // the head holds a length-prefixed text
};

// Whether the bytes hold a u32 length (1 to 499) followed by that many printable
// bytes: a name or a path, whose length moves what follows it.
bool holdsText(std::span<const std::byte> head) {
    for (std::size_t at = 0; at + 4 < head.size(); ++at) {
        const auto length = ByteCursor::at(head, at).u32le("text length");
        if (length < 1 || length > 499 || at + 4 + length > head.size()) continue;
        const auto text = head.subspan(at + 4, length);
        if (std::all_of(text.begin(), text.end(), [](std::byte b) { return b >= std::byte{0x20}; })) return true;
    }
    return false;
}

// Walks the block and its children as the reader finds them: a child is a header
// the rule accepts, and a child found is stepped over whole, so nothing inside it
// is taken for a sibling. `overrun` is told of an accepted header whose size runs
// past its enclosing block, with the child before it (none for the first), and the
// walk then goes on as if it were data; `visit` sees each block before its children.
template <class Accept, class Visit, class Overrun>
void walk(std::span<const std::byte> bytes, const Entry& block, int depth, const Accept& accept, const Visit& visit,
          const Overrun& overrun) {
    Node node{.entry = block, .firstChild = std::nullopt, .tail = std::nullopt};
    std::vector<Entry> children;
    if (depth < kMaxDepth) {
        // Only a marker byte can begin a header, so the walk goes from marker to
        // marker: the positions between them are the ones the header rule refuses. At
        // 100,000 clips the audit otherwise spends a sixth of a conversion there.
        const std::int64_t last = std::min<std::int64_t>(block.end, static_cast<std::int64_t>(bytes.size())) - PTXStructureIndex::headerLength;
        for (std::int64_t p = block.payloadStart; p + PTXStructureIndex::headerLength <= block.end;) {
            if (p > last) break;
            const void* marker = std::memchr(bytes.data() + p, PTXStructureIndex::blockMarker, static_cast<std::size_t>(last - p + 1));
            if (!marker) break;
            p = static_cast<const std::byte*>(marker) - bytes.data();
            // Its end where its size puts it, even past the enclosing block (a row
            // overrunning its list would otherwise pass for data).
            const auto child = Entry::header(bytes, p);
            if (!child || !accept(*child)) {
                ++p;
                continue;
            }
            if (child->end > block.end) {
                overrun(*child, block, children.empty() ? nullptr : &children.back());
                ++p;
                continue;
            }
            if (!node.firstChild) node.firstChild = p - block.payloadStart;
            children.push_back(*child);
            p = std::max(child->end, p + 1);
        }
        if (!children.empty()) {
            node.tail = block.end - children.back().end;
            node.textBeforeChildren = holdsText(bytes.subspan(static_cast<std::size_t>(block.payloadStart),
                                                              static_cast<std::size_t>(*node.firstChild)));
        }
    }
    visit(node);
    for (const Entry& child : children) walk(bytes, child, depth + 1, accept, visit, overrun);
}

std::string hex(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

std::string list(const std::set<std::int64_t>& values) {
    std::string text;
    for (const auto v : values) text += (text.empty() ? "" : ", ") + std::to_string(v);
    return text;
}

template <class Values>
std::string listOf(const Values& values) {
    std::string text;
    for (const auto v : values) text += (text.empty() ? "" : ", ") + std::to_string(v);
    return text;
}

}  // namespace

PTXBlockLayouts collect(std::span<const Source> sources) {
    PTXBlockLayouts layouts;
    const auto visit = [&](const Node& node) {
        const Entry& e = node.entry;
        layouts.blockTypes[e.contentType].insert(e.blockType);
        auto& shape = layouts.shapes[{e.contentType, e.blockType}];
        ++shape.count;
        if (node.firstChild) {
            shape.firstChildren.insert(*node.firstChild);
            shape.tails.insert(*node.tail);
            shape.textBeforeChildren = shape.textBeforeChildren || node.textBeforeChildren;
        } else {
            ++shape.childless;
            shape.childlessSizes.insert(e.size);
        }
    };
    const auto ignore = [](const Entry&, const Entry&, const Entry*) {};
    for (const Source& source : sources) {
        std::vector<Entry> top;
        if (source.wholeSession) {
            try {
                top = PTXStructureIndex::build(source.bytes, PTXStructureIndex::rootOffset).entries;
            } catch (const PTXStructureIndex::Fault&) {
                continue;
            }
        } else {
            for (std::int64_t p = 0; p < static_cast<std::int64_t>(source.bytes.size());) {
                const auto e = Entry::parse(source.bytes, p);
                if (!e || !inFamilies(*e)) break;
                top.push_back(*e);
                p = e->end;
            }
        }
        for (const Entry& e : top) walk(source.bytes, e, 0, inFamilies, visit, ignore);
    }
    return layouts;
}

void require(std::span<const std::byte> session, const PTXBlockLayouts& reference, std::string_view site) {
    const auto refuse = [&](const Entry& e, const std::string& what) {
        return BuildFailure(BuildFailure::Kind::message,
                            std::string(site) + ": block " + hex(e.contentType) + " at byte " + std::to_string(e.offset) +
                                " " + what + "; the session is not written.",
                            static_cast<std::uint64_t>(e.offset));
    };
    std::vector<Entry> top;
    try {
        top = PTXStructureIndex::build(session, PTXStructureIndex::rootOffset).entries;
    } catch (const PTXStructureIndex::Fault& fault) {
        throw BuildFailure(BuildFailure::Kind::message,
                           std::string(site) + ": the top-level block chain breaks at byte " + std::to_string(fault.offset) +
                               "; the session is not written.",
                           static_cast<std::uint64_t>(std::max<std::int64_t>(fault.offset, 0)));
    }
    // Only the content types the reference shows are children here: a header of
    // another type inside a payload is as likely data as a block.
    const auto known = [&](const Entry& e) { return inFamilies(e) && reference.blockTypes.contains(e.contentType); };
    // A header that overruns its block is a child the writer sized wrong only
    // where a child belongs: right after the child before it, or, for the first,
    // where the pack's blocks of its kind hold their first child. Elsewhere it is
    // payload data that happens to read as a header, which in a session of a
    // hundred thousand clips some region row's bytes do.
    const auto overrun = [&](const Entry& child, const Entry& parent, const Entry* previous) {
        if (previous) {
            if (child.offset != previous->end) return;
        } else {
            const auto shape = reference.shapes.find({parent.contentType, parent.blockType});
            if (shape == reference.shapes.end() ||
                !shape->second.firstChildren.contains(child.offset - parent.payloadStart))
                return;
        }
        throw refuse(child, "has a size of " + std::to_string(child.size) + " that runs " +
                                std::to_string(child.end - parent.end) + " bytes past the end of its enclosing block " +
                                hex(parent.contentType) + " at byte " + std::to_string(parent.offset));
    };
    const auto visit = [&](const Node& node) {
        const Entry& e = node.entry;
        const auto types = reference.blockTypes.find(e.contentType);
        if (types == reference.blockTypes.end()) return;
        if (!types->second.contains(e.blockType))
            throw refuse(e, "has block type " + std::to_string(e.blockType) +
                                ", which no session of the pack's version holds for it (they hold block type " +
                                listOf(types->second) + ")");
        const auto& shape = reference.shapes.at({e.contentType, e.blockType});
        // One instance shows one row's layout, not the kind's (a name, a path or
        // a count before or after the children moves them); a layout several
        // instances share is the version's.
        const auto withChildren = shape.count - shape.childless;
        if (node.firstChild && withChildren >= 4 && !shape.textBeforeChildren) {
            if (shape.firstChildren.size() == 1 && !shape.firstChildren.contains(*node.firstChild))
                throw refuse(e, "has its first child at payload offset " + std::to_string(*node.firstChild) +
                                    " where the pack's sessions have it at " + list(shape.firstChildren));
            if (shape.tails.size() == 1 && !shape.tails.contains(*node.tail))
                throw refuse(e, "holds " + std::to_string(*node.tail) + " bytes after its last child where the pack's sessions hold " +
                                    list(shape.tails));
        }
    };
    for (const Entry& e : top) walk(session, e, 0, known, visit, overrun);
}

}  // namespace PTXBlockLayoutAudit
