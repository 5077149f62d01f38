/*
 * Checks the scrambling on generated bytes around the page edges, then against stored session
 * files where the fixtures are available.
 */
#include "VantrelPTXWrite/Blocks/PTXCrypto.h"

#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::byte> counting(std::size_t n) {
    std::vector<std::byte> out(n);
    // The value wraps at 256, and since 7 is odd, any 256 bytes in a row all differ.
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::byte>(i * 7 + 3);
    return out;
}

TEST(PTXCrypto, PagesAndKeys) {
    // 1,052,672 is 257 * 4096, so pages 0 to 256 are full and the last 10 bytes fall in page 257,
    // which uses entry 1 again.
    const auto data = counting(1'052'672 + 10);  // through page 256 and a little beyond
    for (int key : {1, 0x5A, 0xFF}) {
        SCOPED_TRACE(key);
        const auto k = static_cast<std::uint8_t>(key);
        const auto out = PTXCrypto::encrypt(data, k);
        const auto step = static_cast<std::uint8_t>(k * 93);
        ASSERT_EQ(out.size(), data.size());
        EXPECT_EQ(out[4095], data[4095]);
        EXPECT_EQ(out[4096], data[4096] ^ std::byte{step});
        // The doubled step wraps as the table does: key 0x5A has step 178, so page 2 is masked
        // with 356 - 256 = 100.
        EXPECT_EQ(out[8192], data[8192] ^ std::byte{static_cast<std::uint8_t>(2 * step)});
        EXPECT_NE(PTXCrypto::makeTable(k)[1], 0) << "93 is odd: page 1 always changes";
        EXPECT_TRUE(std::equal(out.begin() + 1'048'576, out.begin() + 1'052'672, data.begin() + 1'048'576))
            << "page 256 is left as page 0";
        EXPECT_EQ(PTXCrypto::encrypt(out, k), data) << "the transform is its own inverse";
    }
    EXPECT_EQ(PTXCrypto::encrypt(data, 0), data);
    EXPECT_TRUE(PTXCrypto::encrypt({}, 9).empty());
    // Exactly one page, so no byte is masked even with a non-zero key.
    const auto small = counting(4096);
    EXPECT_EQ(PTXCrypto::encrypt(small, 77), small);
}

// Scrambling what the reader de-scrambled, with the session's own key byte,
// must give back the stored file: 10 of 10 real sessions (and the added ones).
TEST(PTXCrypto, ScramblingTheReadersDescramblingGivesTheStoredFile) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    int matched = 0;
    int realSessions = 0;
    for (const auto& path : PTXWriteFixtures::allSessions()) {
        SCOPED_TRACE(path.filename().string());
        const auto stored = PTXWriteFixtures::stored(path);
        const auto plain = PTXWriteFixtures::descrambled(path);
        // Stops the test before byte 19 is read from a session too short to hold it.
        ASSERT_GT(plain.size(), 19u);
        const auto key = std::to_integer<std::uint8_t>(plain[19]);
        EXPECT_NE(key, 0) << "every real session is scrambled";
        EXPECT_NE(plain, stored);
        const bool same = PTXCrypto::encrypt(plain, key) == stored;
        EXPECT_TRUE(same);
        // Only sessions two levels below a folder named "real" are counted; the others are still
        // compared above.
        if (path.parent_path().parent_path().filename() == "real") {
            ++realSessions;
            matched += same ? 1 : 0;
        }
    }
    EXPECT_EQ(realSessions, 10);
    EXPECT_EQ(matched, 10);
}

}  // namespace
