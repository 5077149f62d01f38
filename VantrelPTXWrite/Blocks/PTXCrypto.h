#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The page-wise scrambling of a Pro Tools session body. A session stores its key
// at byte 19; every byte at position i is combined by XOR with table entry
// ((i / 4096) mod 256), entry k being (k * key * 93) mod 256. Entry 0 is 0, so
// the first page (the file header and the key itself) is never changed, and the
// transform is its own inverse: it is the reader's de-scrambling too.
namespace PTXCrypto {

// Returns the 256-entry table of the key (all zero for key 0).
std::array<std::uint8_t, 256> makeTable(std::uint8_t key);

// Returns the scrambled copy of a whole session (from the first header byte);
// key 0 returns the bytes unchanged.
std::vector<std::byte> encrypt(std::span<const std::byte> data, std::uint8_t key);

}  // namespace PTXCrypto
