#include "VantrelCore/Platform/PlatformMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

template <class Bytes>
Bytes counted(std::size_t size) {
    Bytes bytes;
    bytes.reserve(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes.push_back(static_cast<typename Bytes::value_type>(i * 131 + i / 251));
    return bytes;
}

// The buffer that takes the bytes is advised onto large pages from 8 MiB on, and the
// one it replaces has its advice taken back: on either side of that size, from an
// empty buffer, a full one and one with room left, the bytes must come over whole and
// the buffer must hold what was asked for.
struct GrowCase {
    const char* name;
    std::size_t size;
    std::size_t capacity;
    std::size_t asked;
};

const GrowCase kGrowCases[] = {
    {"empty into small", 0, 0, 64},
    {"empty into large", 0, 0, 9 * kMiB},
    {"full small into small", 1000, 1000, 4000},
    {"small with room into large", 5000, 8000, 12 * kMiB + 17},
    {"large, full, into larger", 9 * kMiB + 3, 9 * kMiB + 3, 36 * kMiB + 12},
    {"large with room into larger", 8 * kMiB, 10 * kMiB, 40 * kMiB},
};

template <class Bytes>
void growsKeepingBytes(const GrowCase& c) {
    Bytes bytes = counted<Bytes>(c.size);
    bytes.reserve(c.capacity);
    const Bytes before = bytes;
    PlatformMemory::reserveOnLargePages(bytes, c.asked);
    EXPECT_GE(bytes.capacity(), c.asked);
    ASSERT_EQ(bytes.size(), before.size());
    EXPECT_TRUE(bytes == before);
    // What the reserved room takes is written whole, into pages advised or not.
    bytes.resize(c.asked);
    bytes.back() = typename Bytes::value_type{1};
    EXPECT_TRUE(std::equal(before.begin(), before.end(), bytes.begin()));
}

TEST(PlatformMemoryReserveOnLargePages, KeepsTheBytesAndHoldsWhatIsAsked) {
    for (const auto& c : kGrowCases) {
        SCOPED_TRACE(c.name);
        growsKeepingBytes<std::vector<std::byte>>(c);
        growsKeepingBytes<PlatformMemory::UninitialisedBytes>(c);
        growsKeepingBytes<std::string>(c);
    }
}

// A buffer that already holds what is asked for is left as it is: the bytes stay where
// they are, so that what points into them stays good.
TEST(PlatformMemoryReserveOnLargePages, LeavesABufferWithRoomWhereItIs) {
    for (const std::size_t asked : {std::size_t{0}, std::size_t{100}, 9 * kMiB}) {
        SCOPED_TRACE(asked);
        auto bytes = counted<std::vector<std::byte>>(100);
        bytes.reserve(9 * kMiB);
        const std::byte* where = bytes.data();
        const std::size_t capacity = bytes.capacity();
        PlatformMemory::reserveOnLargePages(bytes, asked);
        EXPECT_EQ(bytes.data(), where);
        EXPECT_EQ(bytes.capacity(), capacity);
        EXPECT_TRUE(bytes == counted<std::vector<std::byte>>(100));
    }
}

}  // namespace
