#pragma once

#include <cassert>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// Four-character codes of the chunked audio containers (RIFF, RF64, BW64, AIFF).
// Reading goes through ByteCursor and the RIFF chunk walker, writing through
// ByteSink; these helpers only name a container.
namespace RiffFields {

// The four bytes at `at` as ASCII text; the empty text when one of them is not ASCII.
inline std::string fourCC(std::span<const std::byte> bytes, std::size_t at) {
    assert(at <= bytes.size() && bytes.size() - at >= 4);
    std::string text;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto byte = std::to_integer<unsigned char>(bytes[at + i]);
        if (byte >= 0x80) {
            return {};
        }
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

inline bool hasFourCC(std::span<const std::byte> bytes, std::size_t at, std::string_view id) {
    assert(id.size() == 4);
    if (at > bytes.size() || bytes.size() - at < 4) {
        return false;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        if (std::to_integer<unsigned char>(bytes[at + i]) != static_cast<unsigned char>(id[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace RiffFields
