#pragma once

#include <cstdint>

namespace QRBSerialization {

// The version written for every session without version-4 content, and the
// lowest version the decoder reads.
inline constexpr std::int64_t currentVersion = 3;
// The highest version the decoder reads. Version 4 adds one content: the source
// state of a surround panner.
inline constexpr std::int64_t maximumVersion = 4;

}  // namespace QRBSerialization
