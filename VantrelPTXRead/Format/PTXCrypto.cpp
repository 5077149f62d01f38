/*
 * XORs a buffer page by page with bytes from a key-dependent table. Both encrypt, which copies
 * first, and descrambleFileInPlace, which fetches the key from the buffer, rely on applyInPlace.
 */
#include "VantrelPTXRead/Format/PTXCrypto.h"

#include <algorithm>

namespace PTXCrypto {

std::array<std::byte, 256> makeTable(std::uint8_t key) {
    std::array<std::byte, 256> table{};
    // Key 2, entry 3: 3 * 93 * 2 = 558, low byte 46.
    for (unsigned i = 0; i < 256; ++i) table[i] = static_cast<std::byte>((i * 93u * key) & 0xFFu);
    return table;
}

void applyInPlace(std::span<std::byte> data, std::uint8_t key) {
    if (key == 0) return;
    const auto table = makeTable(key);
    const std::size_t pageSize = std::size_t{1} << pageShift;
    for (std::size_t page = 0; page * pageSize < data.size(); ++page) {
        const std::byte mask = table[page & 0xFF];
        // Besides page 0, even keys give more zero entries, such as entry 128 for key 2.
        if (mask == std::byte{0}) continue;
        const std::size_t begin = page * pageSize;
        const std::size_t end = std::min(data.size(), begin + pageSize);
        for (std::size_t p = begin; p < end; ++p) data[p] ^= mask;
    }
}

std::vector<std::byte> encrypt(std::span<const std::byte> data, std::uint8_t key) {
    std::vector<std::byte> out(data.begin(), data.end());
    applyInPlace(out, key);
    return out;
}

void descrambleFileInPlace(std::span<std::byte> fileBytes) {
    if (fileBytes.size() <= keyOffset) return;
    applyInPlace(fileBytes, std::to_integer<std::uint8_t>(fileBytes[keyOffset]));
}

}  // namespace PTXCrypto
