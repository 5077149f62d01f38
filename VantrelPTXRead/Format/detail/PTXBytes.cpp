/*
 * Checks UTF-8 in one forward pass and copies bytes into a string only once the whole span has
 * passed, so bad text gives nothing rather than a partial string.
 */
#include "VantrelPTXRead/Format/detail/PTXBytes.h"

#include <cstdio>

namespace detail::PTXBytes {

bool isValidUTF8(Bytes text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const auto b0 = std::to_integer<std::uint8_t>(text[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t scalar = 0;
        // 0xC0 and 0xC1 could only start overlong forms, so beginning at 0xC2 spares two-byte
        // sequences the range check below.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            length = 2;
            scalar = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            length = 3;
            scalar = b0 & 0x0F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            length = 4;
            scalar = b0 & 0x07;
        } else {
            return false;
        }
        // Keeps text[i + k] in bounds; i < n, so the subtraction cannot wrap.
        if (length > n - i) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto b = std::to_integer<std::uint8_t>(text[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            scalar = (scalar << 6) | (b & 0x3F);
        }
        // F4 90 80 80, for example, decodes to 0x110000 and is refused here.
        if ((length == 3 && (scalar < 0x800 || (scalar >= 0xD800 && scalar <= 0xDFFF))) ||
            (length == 4 && (scalar < 0x10000 || scalar > 0x10FFFF)))
            return false;
        i += length;
    }
    return true;
}

std::optional<std::string> utf8Text(Bytes text) {
    if (!isValidUTF8(text)) return std::nullopt;
    // Passing the size keeps embedded zero bytes.
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

std::string contentTypeText(std::uint16_t contentType) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "0x%04X", static_cast<unsigned>(contentType));
    return buffer;
}

}  // namespace detail::PTXBytes
