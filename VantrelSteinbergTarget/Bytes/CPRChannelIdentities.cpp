/*
 * Finds bus identities and plug-in instance numbers by searching raw channel bytes for their text
 * patterns, without parsing the objects around them, and gives them values not yet taken. State
 * passes through the caller: the bus maximum goes in and comes back, and the map of used instance
 * numbers is updated in place, so channels have to be handled one after another with the same
 * values. renumberPluginInstances overwrites digits at equal length and returns the instances it
 * could not change; widenPluginInstance takes one such text and only describes the longer or
 * shorter replacement.
 */
#include "VantrelSteinbergTarget/Bytes/CPRChannelIdentities.h"

#include "VantrelSteinbergRead/Container/CPRGeometry.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace CPRChannelIdentities {
namespace {

std::int64_t length(std::span<const std::byte> bytes) { return static_cast<std::int64_t>(bytes.size()); }

// Capital letters only: an identifier written with a to f is not recognised anywhere in this code.
bool isHexDigit(std::byte b) {
    const auto c = static_cast<char>(b);
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

bool isDigit(std::byte b) { return static_cast<char>(b) >= '0' && static_cast<char>(b) <= '9'; }

}  // namespace

std::vector<CPRIntegerAt> integerAttributes(std::span<const std::byte> bytes, std::string_view name) {
    // The name as a length-prefixed text with its NUL, then the integer type 00 01.
    std::vector<std::byte> key;
    // The length word counts the closing NUL: for "Bus UID" it is 8, and the whole key is 4 + 7 +
    // 3 = 14 bytes. Matching the length keeps out longer names that end in the same text.
    const auto size = bytesUInt32BE(static_cast<std::uint32_t>(name.size() + 1));
    key.insert(key.end(), size.begin(), size.end());
    for (const char c : name) key.push_back(static_cast<std::byte>(c));
    key.insert(key.end(), {std::byte{0}, std::byte{0}, std::byte{1}});
    std::vector<CPRIntegerAt> found;
    const auto keyLength = static_cast<std::int64_t>(key.size());
    for (auto at = findBytes(bytes, key, 0, length(bytes)); at >= 0; at = findBytes(bytes, key, at + 1, length(bytes))) {
        const auto value = at + keyLength;
        // A value cut off by the end of the bytes is not reported; later matches lie further on
        // and could not fit either.
        if (value + 8 > length(bytes)) break;
        found.push_back({static_cast<std::int64_t>(readUInt64BE(bytes, value)), value});
    }
    return found;
}

std::int64_t maxBusUID(std::span<const std::byte> bytes) {
    // Starting from 0 also means that a value with its top bit set, which reads as negative, never
    // becomes the maximum.
    std::int64_t maximum = 0;
    for (const auto& attribute : integerAttributes(bytes, "Bus UID")) maximum = std::max(maximum, attribute.value);
    return maximum;
}

std::int64_t renumberBusUIDs(std::vector<std::byte>& channel, std::int64_t maximum) {
    std::map<std::int64_t, std::int64_t> fresh;
    // The list is complete before the first write, so a value just written is not taken for an old
    // one. With maximum 20, the values 7, 9, 7 become 21, 22, 21 and 22 is returned, to be passed
    // in for the next channel.
    for (const auto& attribute : integerAttributes(channel, "Bus UID")) {
        const auto [it, added] = fresh.try_emplace(attribute.value, maximum + 1);
        if (added) ++maximum;
        const auto word = bytesUInt64BE(static_cast<std::uint64_t>(it->second));
        std::copy(word.begin(), word.end(), channel.begin() + attribute.position);
    }
    return maximum;
}

std::map<std::string, std::set<std::int64_t>> pluginInstanceIds(std::span<const std::byte> bytes) {
    std::map<std::string, std::set<std::int64_t>> out;
    const auto size = length(bytes);
    const auto* data = bytes.data();
    // A dash before offset 32 has no room for the class identifier, and one at the last byte has
    // no digit after it.
    for (std::int64_t dash = 32; dash + 1 < size; ++dash) {
        // The dashes are few in a channel's bytes: the next one is searched for at once.
        const auto* next = std::memchr(data + dash, '-', static_cast<std::size_t>(size - 1 - dash));
        if (!next) break;
        dash = static_cast<const std::byte*>(next) - data;
        if (!isDigit(bytes[static_cast<std::size_t>(dash + 1)])) continue;
        const auto from = dash - 32;
        if (!std::all_of(bytes.begin() + from, bytes.begin() + dash, isHexDigit)) continue;
        // A hex digit before the 32 means a longer run of digits, not a class identifier.
        if (from > 0 && isHexDigit(bytes[static_cast<std::size_t>(from - 1)])) continue;
        std::int64_t n = 0;
        auto q = dash + 1;
        // Reads at most nine digits, which keeps n far inside its range; a tenth digit drops the
        // match.
        for (; q < size && isDigit(bytes[static_cast<std::size_t>(q)]) && q < dash + 10; ++q)
            n = n * 10 + (static_cast<char>(bytes[static_cast<std::size_t>(q)]) - '0');
        if (q < size && isDigit(bytes[static_cast<std::size_t>(q)])) continue;  // longer than any instance number
        out[std::string(reinterpret_cast<const char*>(bytes.data()) + from, 32)].insert(n);
    }
    return out;
}

std::vector<std::string> renumberPluginInstances(std::vector<std::byte>& channel,
                                                 std::map<std::string, std::set<std::int64_t>>& inUse) {
    std::vector<std::string> kept;
    for (const auto& [classId, numbers] : pluginInstanceIds(channel)) {
        for (const auto number : numbers) {
            const auto old = classId + "-" + std::to_string(number);
            const auto digits = std::to_string(number).size();
            std::int64_t low = 1;
            for (std::size_t d = 1; d < digits; ++d) low *= 10;
            // The range searched keeps the digit count: 0 to 9 for one digit, 10 to 99 for two,
            // 100 to 999 for three.
            if (digits == 1) low = 0;
            std::optional<std::int64_t> fresh;
            for (std::int64_t n = low; n < low * 10 + (digits == 1 ? 10 : 0) && !fresh; ++n)
                if (!inUse[classId].contains(n) && (n == number || !numbers.contains(n))) fresh = n;
            if (!fresh) {
                kept.push_back(old);
                continue;
            }
            inUse[classId].insert(*fresh);
            if (*fresh == number) continue;
            const auto replacement = classId + "-" + std::to_string(*fresh);
            const std::span<const std::byte> pattern(reinterpret_cast<const std::byte*>(old.data()), old.size());
            for (auto at = findBytes(channel, pattern, 0, length(channel)); at >= 0;
                 at = findBytes(channel, pattern, at + 1, length(channel))) {
                const auto end = at + static_cast<std::int64_t>(old.size());
                // The pattern for "-1" also matches the start of "-12", so a match followed by a
                // digit is left alone, as is one inside a longer hex run. This is the same test
                // pluginInstanceIds makes.
                if ((end < length(channel) && isDigit(channel[static_cast<std::size_t>(end)])) ||
                    (at > 0 && isHexDigit(channel[static_cast<std::size_t>(at - 1)])))
                    continue;
                std::transform(replacement.begin(), replacement.end(), channel.begin() + at,
                               [](char c) { return static_cast<std::byte>(c); });
            }
        }
    }
    return kept;
}

std::int64_t lowestFreeInstance(const std::set<std::int64_t>& used) {
    // Numbers are handed out smallest first, so a class's numbers in use are mostly every
    // number from 0 up to one less than their count: then that count is the answer
    // (distinct numbers from 0 whose largest is one less than their count are all of
    // those). Otherwise the numbers held are walked in order to the first gap. Trying
    // each number from 0 in a search of the set, as every written track did, made a
    // session of thousands of tracks quadratic in them.
    const auto count = static_cast<std::int64_t>(used.size());
    // For example {0, 1, 2} has count 3 and largest 2, so 3 is free. The count test comes first
    // because an empty set has no first element to read.
    if (count > 0 && *used.begin() == 0 && *used.rbegin() == count - 1) return count;
    std::int64_t fresh = 0;
    // {0, 1, 3} stops at 3 with fresh at 2. Negative numbers are skipped by the lower bound, and
    // an empty set gives 0.
    for (auto held = used.lower_bound(0); held != used.end() && *held == fresh; ++held) ++fresh;
    return fresh;
}

CPRWidenedInstance widenPluginInstance(std::span<const std::byte> channel, const std::string& instance,
                                       std::map<std::string, std::set<std::int64_t>>& inUse) {
    CPRWidenedInstance widened;
    const auto dash = instance.rfind('-');
    if (dash == std::string::npos) return widened;
    auto& used = inUse[instance.substr(0, dash)];
    const std::int64_t fresh = lowestFreeInstance(used);
    const std::string replacement = instance.substr(0, dash + 1) + std::to_string(fresh);
    const std::span<const std::byte> pattern(reinterpret_cast<const std::byte*>(instance.data()), instance.size());
    const auto textLength = static_cast<std::int64_t>(instance.size());
    // The search starts at 4 because a length word has to lie before the text. Requiring that word
    // and the closing 00 leaves out the instance where it is only part of a longer path.
    for (auto at = findBytes(channel, pattern, 4, length(channel)); at >= 0; at = findBytes(channel, pattern, at + 1, length(channel)))
        if (at + textLength < length(channel) && channel[static_cast<std::size_t>(at + textLength)] == std::byte{0} &&
            readUInt32BE(channel, at - 4) == static_cast<std::uint32_t>(textLength + 1))
            widened.places.push_back(at - 4);
    if (widened.places.empty()) return widened;
    used.insert(fresh);
    // The closing 00 is counted neither here nor in the new text, so it stays where it is. Going
    // from "-9" to "-10", 38 bytes are replaced by 39. The places are offsets in the unchanged
    // channel, so a replacement of another length moves the later ones.
    widened.oldLength = 4 + textLength;
    const auto prefix = bytesUInt32BE(static_cast<std::uint32_t>(replacement.size() + 1));
    widened.text.assign(prefix.begin(), prefix.end());
    for (const char c : replacement) widened.text.push_back(static_cast<std::byte>(c));
    return widened;
}

}  // namespace CPRChannelIdentities
