#pragma once

#include "VantrelCore/Platform/KeptTexts.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace RPPAdapterDetail {

// Positions kept by the lower-cased form of a name (UnicodeText::lowercased):
// the pool files of a session by their names, which are told apart without
// their case. A session registers tens of thousands of files, and a map of
// strings takes a lower-cased copy, a node and its key for each: here the
// names are folded into one scratch text, kept in large blocks, and found by
// an open-addressed table of entries.
class FoldedNameIndex {
public:
    // Makes room for about `count` names (a hint).
    void reserve(std::size_t count);
    // The position kept under the name's lower-cased form; nothing when none is.
    std::optional<std::size_t> find(std::string_view name);
    // Keeps the position under the name's lower-cased form unless one is kept
    // there already; returns the position kept there and whether it was added.
    std::pair<std::size_t, bool> add(std::string_view name, std::size_t position);
    // Keeps the position under the name's lower-cased form, in place of any kept there.
    void set(std::string_view name, std::size_t position);

private:
    struct Entry {
        std::string_view folded;  // held by the blocks
        std::uint64_t hash = 0;
        std::size_t position = 0;
    };
    // Folds the name into `folding` and returns the slot of its entry, or the free slot where it goes.
    std::size_t slotOf(std::string_view name, std::uint64_t& hash);
    // The position of the entry at the slot, made there with `position` when the slot is free (then `added`).
    std::size_t& positionAt(std::size_t slot, std::uint64_t hash, std::size_t position, bool& added);
    void grow(std::size_t slotCount);

    std::string folding;
    std::vector<Entry> entries;
    // Each slot holds an entry's position + 1, or 0 when free; at most half are used.
    std::vector<std::uint32_t> slots;
    KeptTexts kept;  // the folded names the entries view
};

}  // namespace RPPAdapterDetail
