/*
 * Works on a copy of the input and masks it a page at a time, building the table once per call.
 */
#include "VantrelPTXWrite/Blocks/PTXCrypto.h"

#include <algorithm>

namespace PTXCrypto {

std::array<std::uint8_t, 256> makeTable(std::uint8_t key) {
    std::array<std::uint8_t, 256> table{};
    if (key == 0) return table;
    // The product and the running sum both wrap at 256, so key 90 gives step 178 and the entries
    // 0, 178, 100.
    const auto step = static_cast<std::uint8_t>(key * 93);
    std::uint8_t running = 0;
    for (auto& entry : table) {
        entry = running;
        running = static_cast<std::uint8_t>(running + step);
    }
    return table;
}

std::vector<std::byte> encrypt(std::span<const std::byte> data, std::uint8_t key) {
    std::vector<std::byte> out(data.begin(), data.end());
    if (key == 0) return out;
    const auto table = makeTable(key);
    constexpr std::size_t kPage = 4096;
    for (std::size_t page = 1; page * kPage < out.size(); ++page) {
        const auto mask = static_cast<std::byte>(table[page % 256]);
        // The last page may be short.
        const auto end = std::min(out.size(), (page + 1) * kPage);
        for (std::size_t i = page * kPage; i < end; ++i) out[i] ^= mask;
    }
    return out;
}

}  // namespace PTXCrypto
