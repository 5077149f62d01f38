#include "VantrelCore/Platform/PlatformByteSearch.h"

#include <cstdint>
#include <cstring>

namespace PlatformByteSearch {
namespace {

// How common a byte is in the binary sessions searched: zero fills most fields, FF
// marks class declarations, 80 opens every object reference word (its top bit set over
// a small offset) and small numbers fill the rest; text and the high bytes of floats come
// up far less often. The higher, the rarer.
int rarity(unsigned char b) {
    if (b == 0x00) return 0;
    if (b == 0xFF || b == 0x80) return 1;
    if (b < 0x10) return 2;
    return 3;
}

// The position in the pattern of the byte memchr looks for: the first of its rarest
// bytes, so that a pattern starting with zeros is not tried at every zero of the buffer.
std::size_t anchorOf(std::span<const std::byte> pattern) {
    std::size_t anchor = 0;
    int best = rarity(static_cast<unsigned char>(pattern[0]));
    for (std::size_t k = 1; k < pattern.size() && best < 3; ++k) {
        const int score = rarity(static_cast<unsigned char>(pattern[k]));
        if (score > best) {
            best = score;
            anchor = k;
        }
    }
    return anchor;
}

}  // namespace

std::optional<std::size_t> firstOccurrence(std::span<const std::byte> haystack, std::span<const std::byte> pattern) {
    if (pattern.empty())
        return 0;
    if (haystack.size() < pattern.size())
        return std::nullopt;
    const std::size_t anchor = anchorOf(pattern);
    const auto key = static_cast<unsigned char>(pattern[anchor]);
    const std::size_t lastStart = haystack.size() - pattern.size();
    const std::byte* base = haystack.data();
    std::size_t position = 0;
    while (position <= lastStart) {
        // memchr finds the candidates by the anchor byte, in the order of their starts, so
        // the first candidate that memcmp accepts is the first match.
        const void* found = std::memchr(base + position + anchor, key, lastStart - position + 1);
        if (found == nullptr)
            return std::nullopt;
        position = static_cast<std::size_t>(static_cast<const std::byte*>(found) - base) - anchor;
        if (std::memcmp(base + position, pattern.data(), pattern.size()) == 0)
            return position;
        ++position;
    }
    return std::nullopt;
}

bool eightPlainJSONStringBytes(const char* bytes) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHigh = 0x8080808080808080;
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, 8);
    // A byte below n (n at most 0x80) sets its high bit in (byte - n) & ~byte.
    const auto below = [&](std::uint64_t value, std::uint64_t n) { return (value - kOnes * n) & ~value & kHigh; };
    const std::uint64_t control = below(word, 0x20);
    const std::uint64_t quote = below(word ^ (kOnes * '"'), 1);
    const std::uint64_t backslash = below(word ^ (kOnes * '\\'), 1);
    return ((word & kHigh) | control | quote | backslash) == 0;
}

}  // namespace PlatformByteSearch
