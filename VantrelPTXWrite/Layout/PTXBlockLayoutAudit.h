#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string_view>
#include <utility>

// The block layouts of one Pro Tools version, as the real sessions of that
// version show them: the pack's templates and its empty session are bytes Pro
// Tools saved, so their block trees are the version's layout. A written session
// whose tree departs from them (a block type another generation uses, a first
// child where none of the version's blocks has one, bytes after the last row the
// version never leaves, a row running past its enclosing block) would be opened
// by Pro Tools as damaged, or misread; the audit refuses it before it is handed
// over. Only content types the reference holds are checked: a block the pack
// never shows is neither refused nor taken as evidence.
struct PTXBlockLayouts {
    // What the instances of one (content type, block type) show.
    struct Shape {
        std::size_t count = 0;
        std::size_t childless = 0;
        std::set<std::int64_t> childlessSizes;
        std::set<std::int64_t> firstChildren;  // payload offset of the first child, of instances with children
        std::set<std::int64_t> tails;          // bytes after the last child, of instances with children
        bool textBeforeChildren = false;       // an instance with children holds a name or path before them
        friend bool operator==(const Shape&, const Shape&) = default;
    };
    std::map<std::uint16_t, std::set<std::uint16_t>> blockTypes;  // by content type
    std::map<std::pair<std::uint16_t, std::uint16_t>, Shape> shapes;  // by content type, block type
    friend bool operator==(const PTXBlockLayouts&, const PTXBlockLayouts&) = default;
};

namespace PTXBlockLayoutAudit {

// Bytes a reference layout is taken from: a whole session (31-byte header, then
// its top-level chain) or a template (one block, or a chain of blocks, from byte 0).
struct Source {
    std::span<const std::byte> bytes;
    bool wholeSession = false;
};

// Returns the layouts the sources show. A source that holds no block chain where
// it should adds nothing; never throws.
PTXBlockLayouts collect(std::span<const Source> sources);

// Throws BuildFailure ("<site>: block 0x%04X at byte <offset> ...; the session is
// not written.", carrying the offset) at the first block of the session whose
// layout the reference does not show:
//   - a block type the reference never holds for the content type;
//   - a first child at another payload offset, or another number of bytes after
//     the last child, where at least four instances of the reference with
//     children agree on one and none holds a name or path before its children
//     (fewer show one row's layout, not the kind's);
//   - a child whose size runs past the end of its enclosing block.
// A session whose top-level chain does not parse is refused the same way at the
// offset where the chain breaks.
void require(std::span<const std::byte> session, const PTXBlockLayouts& reference, std::string_view site);

}  // namespace PTXBlockLayoutAudit
