#include "VantrelCore/Platform/PlatformRandom.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <sys/random.h>

namespace PlatformRandom {

std::vector<std::byte> randomData(std::size_t count) {
    std::vector<std::byte> bytes(count);
    std::size_t filled = 0;
    while (filled < count) {
        // getrandom returns at most 32 MiB per call and can be interrupted; keep drawing.
        const ssize_t drawn = ::getrandom(bytes.data() + filled, count - filled, 0);
        if (drawn < 0) {
            if (errno == EINTR)
                continue;
            throw PlatformRandomError(std::string("Could not read the system's random source (") + std::strerror(errno) + ")");
        }
        filled += static_cast<std::size_t>(drawn);
    }
    return bytes;
}

}  // namespace PlatformRandom
