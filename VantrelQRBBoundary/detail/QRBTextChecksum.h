#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace QRBFileHop::detail {

// A keyed checksum of a text given in pieces of any size: the text's bytes,
// seven at a time, as the coefficients of a polynomial evaluated at the key
// modulo the prime 2^61 - 1, and its length. For a key drawn at random after
// the text is fixed, two different texts of at most n bytes give the same value
// with a probability of at most (n / 7 + 2) / (2^61 - 1), whatever the
// difference: under 2^-37 for a gigabyte. It proves that a file read back holds
// the text written into it at a small part of the cost of a second SHA-256 of
// the same bytes, and is no digest to publish: the key is the hop's own.
class TextChecksum {
public:
    // A key drawn from the system's random device (any value: the constructor reduces it).
    static std::uint64_t randomKey();

    // `key` is reduced into [1, 2^61 - 2].
    explicit TextChecksum(std::uint64_t key);

    void update(std::string_view piece);
    // The value of the text given so far; the checksum can go on after it.
    std::uint64_t value() const;

    static constexpr std::uint64_t kPrime = (std::uint64_t{1} << 61) - 1;
    static constexpr std::size_t kWordBytes = 7;

private:
    void addWord(std::uint64_t word);

    // Whole words are taken this many at a time.
    static constexpr std::size_t kBlockWords = 8;

    std::uint64_t key_;
    // Its powers: keyPowers_[i] is the key to the power i, up to a block's words.
    std::array<std::uint64_t, kBlockWords + 1> keyPowers_{};
    std::uint64_t sum_ = 0;
    std::uint64_t length_ = 0;
    std::uint64_t pending_ = 0;     // the bytes of an unfinished word, first byte lowest
    std::size_t pendingBytes_ = 0;  // how many
};

}  // namespace QRBFileHop::detail
