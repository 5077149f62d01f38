#include "VantrelPTXWrite/Blocks/PTXRandomSource.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <vector>

namespace {

// The system source draws in blocks: pieces of every size, across several block
// ends, come out whole and never repeat what was handed out before.
TEST(PTXRandomSource, SystemSourceHandsEachDrawnByteOutOnce) {
    auto random = PTXRandomSource::system();
    std::set<std::vector<std::byte>> identifiers;
    std::size_t total = 0;
    for (std::size_t i = 0; i < 1500; ++i) {
        const std::size_t size = (i % 97 == 0) ? 5000 : (i % 5 == 0 ? 1 : (i % 3 == 0 ? 7 : 16));
        const auto piece = random.bytes(size);
        ASSERT_EQ(piece.size(), size);
        total += size;
        if (size == 16) {
            EXPECT_TRUE(identifiers.insert(piece).second) << "a 16-byte identifier came out twice, at draw " << i;
        }
    }
    EXPECT_GT(total, 3 * 4096u);
    EXPECT_TRUE(random.bytes(0).empty());
}

// A fill hands out what `bytes` of the same length would, in the same order, from
// either source: two sources seeded alike (and, for the system source, the bytes a
// fill and a `bytes` draw from one source never repeat each other) for pieces of
// every length up to a few words, across the system source's block ends.
TEST(PTXRandomSource, AFillDrawsWhatBytesDraws) {
    auto byBytes = PTXRandomSource::seeded(77);
    auto byFill = PTXRandomSource::seeded(77);
    auto system = PTXRandomSource::system();
    std::set<std::vector<std::byte>> identifiers;
    for (std::size_t i = 0; i < 600; ++i) {
        SCOPED_TRACE(i);
        const std::size_t size = i % 29;
        std::vector<std::byte> filled(size);
        byFill.fill(filled);
        EXPECT_EQ(filled, byBytes.bytes(size));
        std::vector<std::byte> fromSystem(16);
        system.fill(fromSystem);
        EXPECT_TRUE(identifiers.insert(fromSystem).second);
        EXPECT_TRUE(identifiers.insert(system.bytes(16)).second);
    }
}

}  // namespace
