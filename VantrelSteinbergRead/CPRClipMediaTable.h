#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <utility>
#include <vector>

// Values by a reference (a position in the project file), for the pool resolution's
// lookups of every file and clip of an arrangement. The slots hold only where a value
// lies, and the references and values lie in the order they were added, which is the
// order the records are walked in: a lookup of a large arrangement reads one slot and
// then mostly memory it has just read, where a hash node's chain or a tree's levels
// each missed the caches. A value stays where it is as others are added.
//
// The slots are found by multiplying the reference by an odd number drawn for the
// process, so that no file can choose references that all land together; nothing the
// table answers depends on where the slots lie.
template <class Value>
class CPRClipMediaTable {
public:
    // The value of the reference; none when there is none.
    Value* find(std::int64_t key) {
        const auto at = indexOf(key);
        return at ? &values_[*at] : nullptr;
    }
    const Value* find(std::int64_t key) const {
        const auto at = indexOf(key);
        return at ? &values_[*at] : nullptr;
    }
    bool contains(std::int64_t key) const { return indexOf(key).has_value(); }

    // The value of the reference, added as a value-initialised one when there is none,
    // and whether it was added.
    std::pair<Value*, bool> tryEmplace(std::int64_t key) {
        if (const auto at = indexOf(key)) return {&values_[*at], false};
        if (2 * (keys_.size() + 1) > slots_.size()) grow();
        slots_[freeSlotOf(key)] = static_cast<Index>(keys_.size() + 1);
        keys_.push_back(key);
        values_.emplace_back();
        return {&values_.back(), true};
    }
    Value& operator[](std::int64_t key) { return *tryEmplace(key).first; }

    std::size_t size() const { return keys_.size(); }
    bool empty() const { return keys_.empty(); }

    // Every reference with its value, in the order they were added.
    template <class Visit>
    void forEach(Visit&& visit) const {
        for (std::size_t i = 0; i < keys_.size(); ++i) visit(keys_[i], values_[i]);
    }

    // Equal where both hold the same references with equal values, added in any order.
    friend bool operator==(const CPRClipMediaTable& a, const CPRClipMediaTable& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.keys_.size(); ++i) {
            const auto* other = b.find(a.keys_[i]);
            if (!other || !(*other == a.values_[i])) return false;
        }
        return true;
    }

private:
    using Index = std::uint32_t;  // the value's index + 1; 0 for an empty slot

    static std::uint64_t drawnMultiplier() {
        static const std::uint64_t multiplier = [] {
            std::random_device device;
            return ((static_cast<std::uint64_t>(device()) << 32) ^ device()) | 1u;
        }();
        return multiplier;
    }

    std::size_t firstSlotOf(std::int64_t key) const {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(key) * multiplier_) >> shift_);
    }

    std::optional<std::size_t> indexOf(std::int64_t key) const {
        if (slots_.empty()) return std::nullopt;
        const auto mask = slots_.size() - 1;
        for (auto slot = firstSlotOf(key);; slot = (slot + 1) & mask) {
            const auto index = slots_[slot];
            if (index == 0) return std::nullopt;
            if (keys_[index - 1] == key) return index - 1;
        }
    }

    // The first empty slot from the key's own on, for a key the table does not hold.
    std::size_t freeSlotOf(std::int64_t key) const {
        const auto mask = slots_.size() - 1;
        auto slot = firstSlotOf(key);
        while (slots_[slot] != 0) slot = (slot + 1) & mask;
        return slot;
    }

    // Twice the slots (at least 16), at most half of them taken, every key placed anew.
    void grow() {
        const auto count = slots_.empty() ? std::size_t{16} : 2 * slots_.size();
        slots_.assign(count, 0);
        shift_ = 64;
        for (auto n = count; n > 1; n /= 2) --shift_;
        for (std::size_t i = 0; i < keys_.size(); ++i) slots_[freeSlotOf(keys_[i])] = static_cast<Index>(i + 1);
    }

    std::uint64_t multiplier_ = drawnMultiplier();
    int shift_ = 64;
    std::vector<std::int64_t> keys_;
    std::deque<Value> values_;
    std::vector<Index> slots_;
};
