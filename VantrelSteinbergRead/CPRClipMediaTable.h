#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <utility>
#include <vector>

// Values by a reference (a position in the project file), for the pool resolution's
// lookups of every file and clip of an arrangement. The slots hold only where a value
// lies, and the references and values lie in the order they were added, which is the
// order the records are walked in: a lookup of a large arrangement reads one slot and
// then mostly memory it has just read, where a hash node's chain or a tree's levels
// each missed the caches. A value stays where it is as others are added.
//
// A reference is looked for among at most `kMaxProbe` slots from its own; one that finds
// none free there is kept in an ordered map beside them, so that references a file
// chooses to land together cost a search of the map, never a walk along every slot.
// Nothing the table answers depends on where the slots lie.
//
// The lookups that may change the table (the non-const ones) look first at the entry
// the last of them found or added and at the one after it: the resolution's passes walk
// the records in the order the registration added their references, asking for a
// record's references once or twice, so a pass finds each there, reading the references
// one after another where a lookup of the slots, far apart in a large arrangement's
// table, waited on the memory for each. The const lookups, which threads share, neither
// read nor move it.
template <class Value, std::size_t kMaxProbe = 32>
class CPRClipMediaTable {
public:
    // The value of the reference; none when there is none.
    Value* find(std::int64_t key) {
        const auto at = indexNear(key);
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
        if (const auto at = indexNear(key)) return {&values_[*at], false};
        if (2 * (keys_.size() + 1) > slots_.size()) grow();
        place(key, keys_.size());
        keys_.push_back(key);
        values_.emplace_back();
        next_ = keys_.size();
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
    template <class Visit>
    void forEach(Visit&& visit) {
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

    // The key's own slot: the top bits of its product with 2^64 divided by the golden
    // ratio, which spreads rising references over the slots.
    std::size_t firstSlotOf(std::int64_t key) const {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(key) * 0x9E37'79B9'7F4A'7C15ull) >> shift_);
    }

    // A key is in a slot of the first `kMaxProbe` from its own, before any empty one (no
    // slot is emptied but by growing, which places every key anew), or else beside them.
    std::optional<std::size_t> indexOf(std::int64_t key) const {
        if (slots_.empty()) return std::nullopt;
        const auto mask = slots_.size() - 1;
        auto slot = firstSlotOf(key);
        for (std::size_t probe = 0; probe < kMaxProbe; ++probe, slot = (slot + 1) & mask) {
            const auto index = slots_[slot];
            if (index == 0) return std::nullopt;
            if (keys_[index - 1] == key) return index - 1;
        }
        if (const auto beside = overflow_.find(key); beside != overflow_.end()) return beside->second;
        return std::nullopt;
    }

    // indexOf, looking first at the entry after the last one found or added, then at
    // that one.
    std::optional<std::size_t> indexNear(std::int64_t key) {
        if (next_ < keys_.size() && keys_[next_] == key) return next_++;
        if (next_ > 0 && next_ <= keys_.size() && keys_[next_ - 1] == key) return next_ - 1;
        const auto at = indexOf(key);
        if (at) next_ = *at + 1;
        return at;
    }

    // Places a key the table does not hold in the first empty slot of the first
    // `kMaxProbe` from its own, or beside them.
    void place(std::int64_t key, std::size_t index) {
        const auto mask = slots_.size() - 1;
        auto slot = firstSlotOf(key);
        for (std::size_t probe = 0; probe < kMaxProbe; ++probe, slot = (slot + 1) & mask)
            if (slots_[slot] == 0) {
                slots_[slot] = static_cast<Index>(index + 1);
                return;
            }
        overflow_.emplace(key, index);
    }

    // Twice the slots (at least 16), at most half of them taken, every key placed anew.
    void grow() {
        const auto count = slots_.empty() ? std::size_t{16} : 2 * slots_.size();
        slots_.assign(count, 0);
        overflow_.clear();
        shift_ = 64;
        for (auto n = count; n > 1; n /= 2) --shift_;
        for (std::size_t i = 0; i < keys_.size(); ++i) place(keys_[i], i);
    }

    int shift_ = 64;
    std::size_t next_ = 0;  // where the next non-const lookup looks first
    std::vector<std::int64_t> keys_;
    std::deque<Value> values_;
    std::vector<Index> slots_;
    std::map<std::int64_t, std::size_t> overflow_;
};
