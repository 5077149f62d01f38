#pragma once

#include <cstdint>
#include <cstdio>

// Absolute seeks in streams larger than 2 GiB.
namespace PlatformSeek {

// Seeks to `offset` bytes from the start of the stream with 64-bit offsets;
// returns 0 on success, -1 (errno set) otherwise.
int seekToOffset(std::FILE* stream, std::int64_t offset);

}  // namespace PlatformSeek
