#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Where a build takes its random bytes (path record identifiers, video track
// IDs). The system source for real builds; a seeded one makes a build
// deterministic, for tests and for reproducing a session byte for byte.
class PTXRandomSource {
public:
    // The operating system's random source.
    static PTXRandomSource system();
    // A deterministic sequence (SplitMix64) from the seed.
    static PTXRandomSource seeded(std::uint64_t seed);

    // Returns `count` bytes; the system source throws PlatformRandom::PlatformRandomError when it cannot be read.
    std::vector<std::byte> bytes(std::size_t count);

private:
    explicit PTXRandomSource(std::optional<std::uint64_t> seed) : state_(seed) {}
    std::optional<std::uint64_t> state_;  // nothing: the system source
};
