#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

// SHA-256 digests as 64 lower-case hexadecimal characters, two per byte.
namespace SHA256Digest {

// Returns the digest of the bytes. Throws std::bad_alloc when the crypto
// library cannot allocate its state (the only way it fails).
std::string hex(std::string_view bytes);
std::string hex(std::span<const std::byte> bytes);

// A digest fed in pieces, for files read block by block.
class Stream {
public:
    Stream();  // throws std::bad_alloc like hex()
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    void update(std::span<const std::byte> bytes);
    // Returns the digest of everything fed so far; the stream is finished after it.
    std::string finishHex();

private:
    struct State;
    std::unique_ptr<State> state;
};

}  // namespace SHA256Digest
