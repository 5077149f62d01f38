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
        if (size == 16) EXPECT_TRUE(identifiers.insert(piece).second) << "a 16-byte identifier came out twice, at draw " << i;
    }
    EXPECT_GT(total, 3 * 4096u);
    EXPECT_TRUE(random.bytes(0).empty());
}

}  // namespace
