#include "VantrelPTXWrite/Layout/PTXBlockLayoutAudit.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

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
//
// The children of every block open on the walk's path wait in one stack, each
// block's after its parent's, instead of a list of its own per block (a session
// of 10,000 clips has some 200,000 blocks, most of them childless).
template <class Accept, class Visit, class Overrun>
void walk(std::span<const std::byte> bytes, const Entry& block, int depth, const Accept& accept, const Visit& visit,
          const Overrun& overrun, std::vector<Entry>& pending) {
    Node node{.entry = block, .firstChild = std::nullopt, .tail = std::nullopt};
    const std::size_t first = pending.size();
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
                overrun(*child, block, pending.size() == first ? nullptr : &pending.back());
                ++p;
                continue;
            }
            if (!node.firstChild) node.firstChild = p - block.payloadStart;
            pending.push_back(*child);
            p = std::max(child->end, p + 1);
        }
        if (pending.size() > first) {
            node.tail = block.end - pending.back().end;
            node.textBeforeChildren = holdsText(bytes.subspan(static_cast<std::size_t>(block.payloadStart),
                                                              static_cast<std::size_t>(*node.firstChild)));
        }
    }
    visit(node);
    // A child's own children go on above this block's and are gone again when it
    // returns, so each of this block's is still where it was put (taken by value,
    // as the stack may move when it grows).
    const std::size_t past = pending.size();
    for (std::size_t i = first; i < past; ++i) {
        const Entry child = pending[i];
        walk(bytes, child, depth + 1, accept, visit, overrun, pending);
    }
    pending.resize(first);
}

template <class Accept, class Visit, class Overrun>
void walk(std::span<const std::byte> bytes, std::span<const Entry> top, const Accept& accept, const Visit& visit,
          const Overrun& overrun) {
    std::vector<Entry> pending;
    for (const Entry& e : top) walk(bytes, e, 0, accept, visit, overrun, pending);
}

// The reference's layouts by content type, in a table of every content type,
// for the audit's lookups: one for every header the walk meets and one for every
// block, which in a session of 10,000 clips were some 400,000 searches of the
// reference's trees. A content type's shapes are found among its own few block
// types, and only among those its list of block types holds, so that a shape
// found is one of a block type it holds. A block type without a shape is left to
// the reference's own list and lookup, which refuse it (collect makes a shape for
// every block type it lists; a reference made otherwise may lack one).
class Kinds {
public:
    struct Kind {
        const std::set<std::uint16_t>* blockTypes = nullptr;
        std::size_t firstShape = 0;  // its shapes, in order of block type
        std::size_t shapeCount = 0;
    };

    explicit Kinds(const PTXBlockLayouts& reference) : slots_(std::size_t{1} << 16, 0) {
        for (const auto& [contentType, blockTypes] : reference.blockTypes) {
            kinds_.push_back(Kind{.blockTypes = &blockTypes});
            slots_[contentType] = static_cast<std::uint32_t>(kinds_.size());
        }
        for (const auto& [key, shape] : reference.shapes) {
            const auto slot = slots_[key.first];
            if (slot == 0) continue;  // a shape of no listed content type is never looked up
            Kind& kind = kinds_[slot - 1];
            if (!kind.blockTypes->contains(key.second)) continue;
            if (kind.shapeCount == 0) kind.firstShape = shapes_.size();
            shapes_.emplace_back(key.second, &shape);
            ++kind.shapeCount;
        }
    }

    // The content type's layouts, or nothing when the reference never shows it.
    const Kind* find(std::uint16_t contentType) const {
        const auto slot = slots_[contentType];
        return slot == 0 ? nullptr : &kinds_[slot - 1];
    }

    // The shape of the block's block type among the content type's, or nothing.
    const PTXBlockLayouts::Shape* shape(const Kind& kind, std::uint16_t blockType) const {
        const auto begin = shapes_.begin() + static_cast<std::ptrdiff_t>(kind.firstShape);
        const auto end = begin + static_cast<std::ptrdiff_t>(kind.shapeCount);
        const auto found = std::find_if(begin, end, [&](const auto& s) { return s.first == blockType; });
        return found != end ? found->second : nullptr;
    }

private:
    std::vector<std::uint32_t> slots_;  // by content type: 0 for none, else its kind's place plus one
    std::vector<Kind> kinds_;
    std::vector<std::pair<std::uint16_t, const PTXBlockLayouts::Shape*>> shapes_;
};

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
        walk(source.bytes, top, inFamilies, visit, ignore);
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
    const Kinds kinds(reference);
    const auto known = [&](const Entry& e) { return inFamilies(e) && kinds.find(e.contentType) != nullptr; };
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
        const auto* kind = kinds.find(e.contentType);
        if (!kind) return;
        const auto* found = kinds.shape(*kind, e.blockType);
        if (!found && !kind->blockTypes->contains(e.blockType))
            throw refuse(e, "has block type " + std::to_string(e.blockType) +
                                ", which no session of the pack's version holds for it (they hold block type " +
                                listOf(*kind->blockTypes) + ")");
        const auto& shape = found ? *found : reference.shapes.at({e.contentType, e.blockType});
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
    walk(session, top, known, visit, overrun);
}

}  // namespace PTXBlockLayoutAudit
