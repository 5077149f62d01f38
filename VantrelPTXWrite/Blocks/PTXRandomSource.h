#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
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

    // Bytes already drawn are handed out once: a copy would hand the same ones out
    // again, as identifiers that should differ.
    PTXRandomSource(const PTXRandomSource&) = delete;
    PTXRandomSource& operator=(const PTXRandomSource&) = delete;
    PTXRandomSource(PTXRandomSource&&) = default;
    PTXRandomSource& operator=(PTXRandomSource&&) = default;

    // Returns `count` bytes; the system source throws PlatformRandom::PlatformRandomError when it cannot be read.
    std::vector<std::byte> bytes(std::size_t count);
    // Fills `out` with the bytes `bytes(out.size())` would return, where they are
    // needed (an identifier of every region row), without a vector for each.
    void fill(std::span<std::byte> out);

private:
    explicit PTXRandomSource(std::optional<std::uint64_t> seed) : state_(seed) {}
    std::optional<std::uint64_t> state_;  // nothing: the system source
    // The system source draws from the system in blocks and hands them out in
    // order: a large session takes a few hundred thousand identifiers of 8 or 16
    // bytes, and one system call each cost more than the rest of their writing.
    std::vector<std::byte> drawn_;
    std::size_t handedOut_ = 0;
};
