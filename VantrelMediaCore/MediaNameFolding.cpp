#include "VantrelMediaCore/MediaNameFolding.h"

#include <cstring>

namespace {

// The eight bytes with their ASCII capitals lower-cased: a byte's top bit marks
// it at or above 'A' and again above 'Z' after two additions that cannot carry
// into the next byte, and bytes beyond ASCII are left as they are.
std::uint64_t foldedWord(std::uint64_t word) {
    constexpr std::uint64_t kLow7 = 0x7F7F'7F7F'7F7F'7F7FULL;
    constexpr std::uint64_t kTop = 0x8080'8080'8080'8080ULL;
    constexpr std::uint64_t kEach = 0x0101'0101'0101'0101ULL;
    const std::uint64_t low = word & kLow7;
    const std::uint64_t fromA = low + (0x80 - 'A') * kEach;
    const std::uint64_t pastZ = low + (0x80 - 'Z' - 1) * kEach;
    const std::uint64_t capitals = fromA & ~pastZ & ~word & kTop;
    return word | (capitals >> 2);
}

template <class Word>
std::uint64_t wordAt(const char* bytes) {
    Word word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The last bytes of a name, fewer than eight, as the low bytes of a word whose
// others are zero: two tails of one length compare as their words do.
std::uint64_t tailAt(const char* bytes, std::size_t count) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, count);
    return word;
}

}  // namespace

namespace MediaNameFolding {

// The name with ASCII letters lower-cased, eight bytes at a time (the last
// eight, or fewer, read as the ones that end the name, overlapping those
// before), with its length, mixed so that the low bits, which pick the slot,
// depend on every byte; names differing only in ASCII case hash alike.
std::uint32_t foldedHash(std::string_view name) {
    std::uint64_t hash = 0x9E37'79B9'7F4A'7C15ULL ^ name.size();
    const auto mix = [&hash](std::uint64_t word) {
        hash = (hash ^ foldedWord(word)) * 0xBF58'476D'1CE4'E5B9ULL;
        hash ^= hash >> 31;
    };
    const char* bytes = name.data();
    const std::size_t size = name.size();
    for (std::size_t at = 0; size - at > 8; at += 8)
        mix(wordAt<std::uint64_t>(bytes + at));
    if (size >= 8) {
        mix(wordAt<std::uint64_t>(bytes + size - 8));
    } else if (size >= 4) {
        mix(wordAt<std::uint32_t>(bytes) | wordAt<std::uint32_t>(bytes + size - 4) << 32);
    } else if (size > 0) {
        const auto byte = [&](std::size_t at) { return std::uint64_t{static_cast<unsigned char>(bytes[at])}; };
        mix(byte(0) | byte(size / 2) << 8 | byte(size - 1) << 16);
    }
    hash ^= hash >> 29;
    hash *= 0x94D0'49BB'1331'11EBULL;
    hash ^= hash >> 32;
    return static_cast<std::uint32_t>(hash);
}

// Eight bytes at a time, as folding a word folds each of its bytes as one
// folded alone: a name asked about is mostly found as listed, byte for byte.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    const std::size_t size = a.size();
    std::size_t at = 0;
    for (; size - at >= 8; at += 8) {
        const std::uint64_t x = wordAt<std::uint64_t>(a.data() + at);
        const std::uint64_t y = wordAt<std::uint64_t>(b.data() + at);
        if (x != y && foldedWord(x) != foldedWord(y))
            return false;
    }
    if (at == size)
        return true;
    const std::uint64_t x = tailAt(a.data() + at, size - at);
    const std::uint64_t y = tailAt(b.data() + at, size - at);
    return x == y || foldedWord(x) == foldedWord(y);
}

// Eight bytes at a time, the top bits of a word at once.
bool isASCII(std::string_view name) {
    constexpr std::uint64_t kTop = 0x8080'8080'8080'8080ULL;
    const std::size_t size = name.size();
    std::size_t at = 0;
    for (; size - at >= 8; at += 8)
        if ((wordAt<std::uint64_t>(name.data() + at) & kTop) != 0)
            return false;
    return at == size || (tailAt(name.data() + at, size - at) & kTop) == 0;
}

}  // namespace MediaNameFolding
