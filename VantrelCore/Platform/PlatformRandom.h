#pragma once

#include "VantrelCore/Platform/VantrelError.h"

#include <cstddef>
#include <vector>

// Random bytes from the operating system's cryptographically secure source.
namespace PlatformRandom {

// The random source could not be read (the kernel refused getrandom).
struct PlatformRandomError : VantrelError {
    using VantrelError::VantrelError;
};

// Returns `count` random bytes; a count of 0 gives an empty buffer without
// touching the source. Throws PlatformRandomError when the source cannot be read.
std::vector<std::byte> randomData(std::size_t count);

}  // namespace PlatformRandom
