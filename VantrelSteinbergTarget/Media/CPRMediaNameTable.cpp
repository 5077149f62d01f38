#include "VantrelSteinbergTarget/Media/CPRMediaNameTable.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

namespace {

// Two searches for one character each (find_first_of looks up every character of the
// text in the set).
bool holdsSeparator(std::string_view text) {
    return text.find('/') != std::string_view::npos || text.find('\\') != std::string_view::npos;
}

// The array is at most this full (tenths): a lookup then reads a slot or two.
constexpr std::size_t kFullestTenths = 7;
constexpr std::size_t kFewestSlots = 16;

// The fewest slots (a power of two) that hold `names` names.
std::size_t slotsFor(std::size_t names) {
    return std::bit_ceil(std::max(kFewestSlots, names * 10 / kFullestTenths + 1));
}

}  // namespace

void CPRMediaNameTable::reserve(std::size_t names) {
    if (slots.size() < slotsFor(names))
        moveTo(slotsFor(names));
}

std::size_t CPRMediaNameTable::slotOf(std::string_view name, std::size_t hash) const {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots[at];
        if (!slot.text)
            return at;
        if (slot.hash == hash && slot.length == name.size() &&
            (name.empty() || std::memcmp(slot.name, name.data(), name.size()) == 0))
            return at;
    }
}

void CPRMediaNameTable::moveTo(std::size_t slotCount) {
    std::vector<Slot> old(slotCount);
    old.swap(slots);
    for (const Slot& slot : old)
        if (slot.text)
            slots[slotOf(std::string_view(slot.name, slot.length), slot.hash)] = slot;
}

void CPRMediaNameTable::noteName(std::string_view name) {
    separatedNames = separatedNames || holdsSeparator(name);
}

CPRMediaNameTable::Slot& CPRMediaNameTable::slotFor(std::string_view name) {
    noteName(name);
    // Grown by doubling: a table filled name by name moves its entries a few times.
    if (slots.size() < slotsFor(count + 1))
        moveTo(std::max(slotsFor(count + 1), slots.size() * 2));
    const std::size_t hash = std::hash<std::string_view>{}(name);
    Slot& slot = slots[slotOf(name, hash)];
    if (!slot.text) {
        slot.hash = hash;
        slot.name = name.data();
        slot.length = name.size();
    }
    return slot;
}

void CPRMediaNameTable::set(std::string_view name, const std::string* text) {
    Slot& slot = slotFor(name);
    count += slot.text ? 0 : 1;
    slot.text = text;
}

bool CPRMediaNameTable::add(std::string_view name, const std::string* text) {
    Slot& slot = slotFor(name);
    if (slot.text)
        return false;
    slot.text = text;
    ++count;
    return true;
}

const std::string* CPRMediaNameTable::find(std::string_view key) const {
    if (count == 0 || (!separatedNames && holdsSeparator(key)))
        return nullptr;
    return slots[slotOf(key, std::hash<std::string_view>{}(key))].text;
}
