#pragma once

#include "VantrelRPPReadAdapter/detail/RPPMediaPaths.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace RPPAdapterDetail {

// The places of keys in a list their caller keeps, each key entered once, in
// the order first met: the pool files of a session by their identities. A
// session registers tens of thousands of files, and a hash map takes a node
// for each; here an open-addressed table of slots is all, and the keys are
// read from the caller's list (`keyAt`, a place's key) only where a slot
// may hold the key looked up.
class PlaceIndex {
public:
    // Makes room for about `count` keys (a hint, taken before the first key:
    // the slots are doubled as the keys come).
    void reserve(std::size_t count) {
        if (entered == 0 && slots.size() < 2 * count) slots.assign(std::bit_ceil(std::max<std::size_t>(2 * count, 16)), 0);
    }

    // The place of the key when it was entered before (then false); else the key
    // takes the next place, size() before the call, which the caller's list
    // must give it (then true).
    template <typename KeyAt>
    std::pair<std::size_t, bool> add(std::string_view key, const KeyAt& keyAt) {
        if (2 * (entered + 1) > slots.size()) rebuild(2 * slots.size(), keyAt);
        const std::uint64_t hash = mediaPathHash(key);
        const std::size_t mask = slots.size() - 1;
        std::size_t slot = static_cast<std::size_t>(hash) & mask;
        for (; slots[slot] != 0; slot = (slot + 1) & mask) {
            if (((slots[slot] ^ hash) >> 32) != 0) continue;
            const std::size_t place = placeIn(slots[slot]);
            if (std::string_view(keyAt(place)) == key) return {place, false};
        }
        slots[slot] = slotFor(entered, hash);
        return {entered++, true};
    }

    // How many keys were entered.
    std::size_t size() const { return entered; }

private:
    // A slot holds its key's place + 1 in the low half (0: a free slot) and the
    // high half of its key's hash in the high one, so that a look-up passes the
    // slots of other keys without reading them: a session's table is far larger
    // than the caches, and a key not entered yet (every file the first time)
    // then reads nothing but the slots of its run.
    static std::uint64_t slotFor(std::size_t place, std::uint64_t hash) {
        return (hash & 0xFFFFFFFF00000000) | static_cast<std::uint32_t>(place + 1);
    }
    static std::size_t placeIn(std::uint64_t slot) { return static_cast<std::size_t>(slot & 0xFFFFFFFF) - 1; }

    // Makes a table of at least `slotCount` slots (at most half of them used)
    // and enters the keys again, each read at its place.
    template <typename KeyAt>
    void rebuild(std::size_t slotCount, const KeyAt& keyAt) {
        std::vector<std::uint64_t> grown(std::bit_ceil(std::max<std::size_t>(slotCount, 16)), 0);
        const std::size_t mask = grown.size() - 1;
        for (std::size_t place = 0; place < entered; ++place) {
            const std::uint64_t hash = mediaPathHash(std::string_view(keyAt(place)));
            std::size_t slot = static_cast<std::size_t>(hash) & mask;
            while (grown[slot] != 0) slot = (slot + 1) & mask;
            grown[slot] = slotFor(place, hash);
        }
        slots = std::move(grown);
    }

    std::vector<std::uint64_t> slots;
    std::size_t entered = 0;
};

}  // namespace RPPAdapterDetail
