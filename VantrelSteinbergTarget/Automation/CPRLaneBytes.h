#pragma once

#include "VantrelSteinbergRead/Container/CPRGeometry.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

// Big-endian words appended to the bytes of a lane or an automation node being built.
namespace CPRLaneBytes {

inline void putU16(std::vector<std::byte>& bytes, std::uint16_t value) {
    const auto word = bytesUInt16BE(value);
    bytes.insert(bytes.end(), word.begin(), word.end());
}

inline void putU32(std::vector<std::byte>& bytes, std::uint32_t value) {
    const auto word = bytesUInt32BE(value);
    bytes.insert(bytes.end(), word.begin(), word.end());
}

inline void putF64(std::vector<std::byte>& bytes, double value) {
    const auto word = bytesUInt64BE(std::bit_cast<std::uint64_t>(value));
    bytes.insert(bytes.end(), word.begin(), word.end());
}

}  // namespace CPRLaneBytes
