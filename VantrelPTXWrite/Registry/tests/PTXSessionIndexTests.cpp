#include "VantrelPTXWrite/Registry/PTXSessionIndex.h"

#include "VantrelPTXRead/testsupport/PTXTestSessions.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace PTXTestSessions;
using ::testing::HasSubstr;

// A session whose chain does not parse fails as the writer's error, naming the
// step and carrying the offset where the walk stopped; a whole chain is indexed.
TEST(PTXSessionIndex, ABrokenChainIsTheWritersErrorWithItsOffset) {
    const auto good = session({block(1, 0x1028, bytes({1, 2, 3})), block(1, 0x2030, bytes({9}))});
    EXPECT_EQ(PTXSessionIndex::of(good, "step").entries.size(), 2u);
    auto broken = good;
    broken[43] = std::byte{0x5B};  // the second block's marker
    try {
        PTXSessionIndex::of(broken, "marker sites");
        FAIL() << "no error";
    } catch (const BuildFailure& e) {
        EXPECT_EQ(e.code, BuildFailure::Code::expand);
        EXPECT_EQ(e.offset, std::optional<std::uint64_t>{43});
        EXPECT_THAT(e.what(), HasSubstr("marker sites: Invalid PTX root structure at byte 43."));
    }
}

}  // namespace
