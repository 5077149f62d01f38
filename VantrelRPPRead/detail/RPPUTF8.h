#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

namespace ContainerBReader::detail {

// A scalar decoded from UTF-8 and the number of bytes it took.
struct DecodedScalar {
    char32_t scalar = 0;
    std::size_t length = 0;
};

// Decodes the well-formed scalar starting at `offset`, or nothing when the
// bytes there are ill-formed (overlong, surrogate, beyond U+10FFFF, cut short).
inline std::optional<DecodedScalar> decodeScalarAt(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return std::nullopt;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[offset + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return DecodedScalar{lead, 1};
    std::size_t length = 0;
    char32_t scalar = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, scalar = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, scalar = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, scalar = lead & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    if (length > text.size() - offset) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(i);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        scalar = (scalar << 6) | (next & 0x3F);
    }
    if (scalar < minimum || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) return std::nullopt;
    return DecodedScalar{scalar, length};
}

// Decodes the well-formed scalar that ends at `end` (exclusive), or nothing.
inline std::optional<DecodedScalar> decodeScalarBefore(std::string_view text, std::size_t end) {
    std::size_t start = end;
    for (std::size_t back = 0; back < 4 && start > 0; ++back) {
        --start;
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) {
            auto decoded = decodeScalarAt(text, start);
            if (decoded && start + decoded->length == end) return decoded;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Returns the offset of the first ill-formed UTF-8 sequence, or nothing when the text is well-formed.
inline std::optional<std::size_t> firstInvalidUTF8(std::string_view text) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        // ASCII runs are the bulk of a project; step over them eight bytes at a time.
        while (offset + 8 <= text.size()) {
            unsigned long long word = 0;
            std::memcpy(&word, text.data() + offset, sizeof word);
            if (word & 0x8080808080808080ULL) break;
            offset += 8;
        }
        if (offset >= text.size()) break;
        auto decoded = decodeScalarAt(text, offset);
        if (!decoded) return offset;
        offset += decoded->length;
    }
    return std::nullopt;
}

}  // namespace ContainerBReader::detail
