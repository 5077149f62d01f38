#include "VantrelPTXWrite/Blocks/PTXRandomSource.h"

#include "VantrelCore/Platform/PlatformRandom.h"

#include <algorithm>

namespace {
constexpr std::size_t kDrawnBlock = 4096;
}

PTXRandomSource PTXRandomSource::system() { return PTXRandomSource(std::nullopt); }

PTXRandomSource PTXRandomSource::seeded(std::uint64_t seed) { return PTXRandomSource(seed); }

std::vector<std::byte> PTXRandomSource::bytes(std::size_t count) {
    std::vector<std::byte> out(count);
    fill(out);
    return out;
}

void PTXRandomSource::fill(std::span<std::byte> out) {
    const std::size_t count = out.size();
    std::size_t written = 0;
    if (!state_) {
        // The bytes come out in the order the system gave them, whatever the block
        // boundaries: the next block is drawn only when this one is used up.
        while (written < count) {
            if (handedOut_ == drawn_.size()) {
                drawn_ = PlatformRandom::randomData(kDrawnBlock);
                handedOut_ = 0;
            }
            const auto take = std::min(count - written, drawn_.size() - handedOut_);
            const auto from = drawn_.begin() + static_cast<std::ptrdiff_t>(handedOut_);
            std::copy(from, from + static_cast<std::ptrdiff_t>(take), out.begin() + static_cast<std::ptrdiff_t>(written));
            written += take;
            handedOut_ += take;
        }
        return;
    }
    while (written < count) {
        // SplitMix64: a full-period generator whose output is well mixed.
        std::uint64_t z = (*state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        for (int i = 0; i < 8 && written < count; ++i) out[written++] = static_cast<std::byte>(z >> (8 * i));
    }
}
