#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The page scrambling of a Pro Tools session file. The file carries its one-byte
// key at offset 19; every byte at position p is XORed with table entry
// ((p >> 12) mod 256), entry k being (k * key * 93) mod 256. Entry 0 is 0, so the
// first 4096 bytes (the file header with the key) are never changed, and the
// transform is its own inverse: the reader de-scrambles and the writer scrambles
// with the same operations.
namespace PTXCrypto {

// Offset of the key byte in a session file.
inline constexpr std::size_t keyOffset = 19;
// The scrambling changes every 4096 bytes.
inline constexpr unsigned pageShift = 12;

// The 256 XOR values of a key; all zero for key 0.
std::array<std::byte, 256> makeTable(std::uint8_t key);

// The bytes scrambled (or de-scrambled) with `key`; the input is not modified.
std::vector<std::byte> encrypt(std::span<const std::byte> data, std::uint8_t key);

// The same transform over the bytes in place.
void applyInPlace(std::span<std::byte> data, std::uint8_t key);

// De-scrambles a whole session file in place with the key at its offset 19; a
// buffer too short to hold the key is left as it is.
void descrambleFileInPlace(std::span<std::byte> fileBytes);

}  // namespace PTXCrypto
