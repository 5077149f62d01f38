/*
 * Seeks through POSIX fseeko, whose offset is an off_t, not fseek's long.
 */
#include "VantrelCore/Platform/PlatformSeek.h"

#include <sys/types.h>

// A 32-bit off_t would cut offsets from 2 GiB up in the cast below.
static_assert(sizeof(off_t) == 8, "stream offsets must be 64-bit");

namespace PlatformSeek {

int seekToOffset(std::FILE* stream, std::int64_t offset) {
    return ::fseeko(stream, static_cast<off_t>(offset), SEEK_SET);
}

}  // namespace PlatformSeek
