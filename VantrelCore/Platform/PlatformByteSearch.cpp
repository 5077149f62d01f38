#include "VantrelCore/Platform/PlatformByteSearch.h"

#include <cstring>

namespace PlatformByteSearch {

std::optional<std::size_t> firstOccurrence(std::span<const std::byte> haystack, std::span<const std::byte> pattern) {
    if (pattern.empty())
        return 0;
    if (haystack.size() < pattern.size())
        return std::nullopt;
    const auto first = static_cast<unsigned char>(pattern.front());
    const std::size_t lastStart = haystack.size() - pattern.size();
    const std::byte* base = haystack.data();
    std::size_t position = 0;
    while (position <= lastStart) {
        // memchr finds candidates for the first byte; memcmp checks the rest.
        const void* found = std::memchr(base + position, first, lastStart - position + 1);
        if (found == nullptr)
            return std::nullopt;
        position = static_cast<std::size_t>(static_cast<const std::byte*>(found) - base);
        if (std::memcmp(base + position + 1, pattern.data() + 1, pattern.size() - 1) == 0)
            return position;
        ++position;
    }
    return std::nullopt;
}

}  // namespace PlatformByteSearch
