/*
 * Folds names to lower case and finds the position stored for each through a linear-probed hash
 * table. Lookups and insertions alike go through slotOf, which leaves the folded name in the
 * shared scratch text and yields a slot and a hash. positionAt then uses all three, so nothing may
 * fold another name or grow the table between the two calls. Entries are only appended, and slots
 * refer to them by index plus one.
 */
#include "VantrelRPPReadAdapter/detail/RPPFoldedNameIndex.h"

#include "VantrelRPPReadAdapter/detail/RPPMediaPaths.h"

#include "VantrelCore/Platform/UnicodeText.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace RPPAdapterDetail {
namespace {

// The bytes of an ASCII word with the letters A to Z lower-cased, eight at a
// time: a byte's high bit is set past 'Z', and set from 'A' on, by adding to
// its low seven bits, and the letters between take 0x20.
std::uint64_t lowerCasedASCII(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHigh = 0x80 * kOnes;
    // Every byte must be below 0x80, so that no sum carries into the next byte. 'Z' (0x5A) plus
    // 0x25 gives 0x7F and '[' gives 0x80; 'A' plus 0x3F gives 0x80. The mask 0x80 shifted right by
    // two is the 0x20 that is flipped.
    const std::uint64_t pastZ = word + (0x7F - 'Z') * kOnes;
    const std::uint64_t fromA = word + (0x80 - 'A') * kOnes;
    return word ^ ((fromA & ~pastZ & kHigh) >> 2);
}

// The name lower-cased into `folded`, as UnicodeText::lowercased gives it: an
// ASCII name (nearly every one) a word at a time in place, any other whole.
void foldInto(std::string& folded, std::string_view name) {
    constexpr std::uint64_t kHigh = 0x8080808080808080;
    folded.resize(name.size());
    char* out = folded.data();
    std::size_t at = 0;
    for (std::uint64_t word = 0; at + 8 <= name.size(); at += 8) {
        std::memcpy(&word, name.data() + at, 8);
        if ((word & kHigh) != 0) {
            // Replaces the words already folded too, since the whole name is read again from its
            // source.
            folded = UnicodeText::lowercased(name);
            return;
        }
        word = lowerCasedASCII(word);
        std::memcpy(out + at, &word, 8);
    }
    for (; at < name.size(); ++at) {
        const auto byte = static_cast<unsigned char>(name[at]);
        if (byte >= 0x80) {
            folded = UnicodeText::lowercased(name);
            return;
        }
        out[at] = static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
    }
}

}  // namespace

void FoldedNameIndex::grow(std::size_t slotCount) {
    std::vector<std::uint32_t> grown(std::bit_ceil(std::max<std::size_t>(slotCount, 16)), 0);
    const std::size_t mask = grown.size() - 1;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The stored hash is enough here: entries are distinct, so no names are compared or folded
        // again.
        std::size_t slot = static_cast<std::size_t>(entries[i].hash) & mask;
        while (grown[slot] != 0) slot = (slot + 1) & mask;
        grown[slot] = static_cast<std::uint32_t>(i + 1);
    }
    slots = std::move(grown);
}

void FoldedNameIndex::reserve(std::size_t count) {
    entries.reserve(count);
    if (slots.size() < 2 * count) grow(2 * count);
}

std::size_t FoldedNameIndex::slotOf(std::string_view name, std::uint64_t& hash) {
    // Grows before probing, so the returned slot stays valid for an insertion and a free slot
    // always ends the probe. An empty table gets 16 slots, even from find; the ninth entry's
    // look-up doubles them to 32.
    if (2 * (entries.size() + 1) > slots.size()) grow(2 * slots.size());
    foldInto(folding, name);
    hash = mediaPathHash(folding);
    const std::size_t mask = slots.size() - 1;
    std::size_t slot = static_cast<std::size_t>(hash) & mask;
    while (slots[slot] != 0) {
        const Entry& entry = entries[slots[slot] - 1];
        if (entry.hash == hash && entry.folded == folding) break;
        slot = (slot + 1) & mask;
    }
    return slot;
}

std::optional<std::size_t> FoldedNameIndex::find(std::string_view name) {
    std::uint64_t hash = 0;
    const std::size_t slot = slotOf(name, hash);
    if (slots[slot] == 0) return std::nullopt;
    return entries[slots[slot] - 1].position;
}

std::size_t& FoldedNameIndex::positionAt(std::size_t slot, std::uint64_t hash, std::size_t position, bool& added) {
    added = slots[slot] == 0;
    if (added) {
        // The entry must view the kept copy, because the next look-up overwrites the scratch text.
        entries.push_back(Entry{.folded = kept.keep(folding), .hash = hash, .position = position});
        slots[slot] = static_cast<std::uint32_t>(entries.size());
    }
    return entries[slots[slot] - 1].position;
}

std::pair<std::size_t, bool> FoldedNameIndex::add(std::string_view name, std::size_t position) {
    std::uint64_t hash = 0;
    const std::size_t slot = slotOf(name, hash);
    bool added = false;
    const std::size_t kept = positionAt(slot, hash, position, added);
    return {kept, added};
}

void FoldedNameIndex::set(std::string_view name, std::size_t position) {
    std::uint64_t hash = 0;
    const std::size_t slot = slotOf(name, hash);
    bool added = false;
    // Writes through the returned reference, which overwrites an earlier position and changes
    // nothing for a new entry.
    positionAt(slot, hash, position, added) = position;
}

}  // namespace RPPAdapterDetail
