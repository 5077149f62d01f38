/*
 * Checks the page-wise XOR of PTXCrypto from three sides: single bytes near page borders against
 * masks worked out by hand, encryption as its own inverse for the 256 possible keys, and in-place
 * descrambling with the key taken from the data itself. The inputs come from one ramp of bytes, so
 * a result can be compared with a known source.
 */
#include "VantrelPTXRead/Format/PTXCrypto.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::byte>;

// Positions 0, 1, 2, ... holding their own low byte, so a changed byte shows.
Bytes ramp(std::size_t length) {
    Bytes data(length);
    for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::byte>(i & 0xFF);
    return data;
}

TEST(PTXCryptoTests, PagesAreXoredWithTheKeysTableEntry) {
    struct Case {
        const char* name;
        std::uint8_t key;
        std::size_t position;
        std::uint8_t mask;
    };
    // The expected mask is key x page x 93, cut to its low eight bits: key 3 on page 1 gives 279,
    // which becomes 23.
    const Case kCases[] = {
        {"first page never changes", 7, 4095, 0},
        {"page 1 with key x 93", 1, 4096, 93},
        {"page 2 with 2 x key x 93", 1, 8192, 186},
        {"product wraps at 256", 3, 4096, (3 * 93) & 0xFF},
        {"page 256 is page 0 again", 5, 1'048'576, 0},
        {"page 257 is page 1 again", 5, 1'048'576 + 4096, (5 * 93) & 0xFF},
        {"key 0 changes nothing", 0, 8192, 0},
    };
    const auto input = ramp(1'048'576 + 8192);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto out = PTXCrypto::encrypt(input, c.key);
        ASSERT_EQ(out.size(), input.size());
        EXPECT_EQ(out[c.position], input[c.position] ^ static_cast<std::byte>(c.mask));
    }
}

TEST(PTXCryptoTests, ScramblingTwiceWithTheSameKeyGivesTheInputBack) {
    const auto input = ramp(3 * 4096 + 17);
    for (int key = 0; key < 256; ++key) {
        SCOPED_TRACE(key);
        const auto once = PTXCrypto::encrypt(input, static_cast<std::uint8_t>(key));
        if (key != 0) {
            EXPECT_NE(once, input);  // 93 is odd, so page 1 changes for every key
        }
        EXPECT_EQ(PTXCrypto::encrypt(once, static_cast<std::uint8_t>(key)), input);
    }
}

TEST(PTXCryptoTests, FileDescramblingTakesTheKeyFromOffset19) {
    auto file = ramp(2 * 4096);
    file[PTXCrypto::keyOffset] = std::byte{9};
    // The key byte lies on page 0, which scrambling leaves as it is, so it can be read from the
    // stored bytes before the rest is restored.
    const auto stored = PTXCrypto::encrypt(file, 9);
    auto loaded = stored;
    PTXCrypto::descrambleFileInPlace(loaded);
    EXPECT_EQ(loaded, file);

    // One byte short of reaching the key's offset: there is no key to read, and the data must stay
    // unchanged.
    Bytes tooShort(PTXCrypto::keyOffset, std::byte{0x44});
    PTXCrypto::descrambleFileInPlace(tooShort);
    EXPECT_EQ(tooShort, Bytes(PTXCrypto::keyOffset, std::byte{0x44}));
}

}  // namespace
