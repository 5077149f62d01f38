#include "VantrelPTXRead/Format/PTXCrypto.h"

#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"

#include <gtest/gtest.h>

namespace {

// Scrambling what the reader de-scrambled, with the session's own key byte,
// must give back the stored file: every real session (the 10 of the real folder and the added ones).
TEST(PTXScrambling, ScramblingTheReadersDescramblingGivesTheStoredFile) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    int matched = 0;
    int realSessions = 0;
    for (const auto& path : PTXWriteFixtures::allSessions()) {
        SCOPED_TRACE(path.filename().string());
        const auto stored = PTXWriteFixtures::stored(path);
        const auto plain = PTXWriteFixtures::descrambled(path);
        ASSERT_GT(plain.size(), 19u);
        const auto key = std::to_integer<std::uint8_t>(plain[19]);
        EXPECT_NE(key, 0) << "every real session is scrambled";
        EXPECT_NE(plain, stored);
        const bool same = PTXCrypto::encrypt(plain, key) == stored;
        EXPECT_TRUE(same);
        if (path.parent_path().parent_path().filename() == "real") {
            ++realSessions;
            matched += same ? 1 : 0;
        }
    }
    EXPECT_GE(realSessions, 10) << "the corpus's real folder is read";
    EXPECT_EQ(matched, realSessions);
}

}  // namespace
