#include "VantrelQRBBoundary/detail/QRBTextBlock.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using QRBFileHop::detail::TextBlock;

constexpr std::size_t kPage = TextBlock::kLargePage;

// Bytes that tell every position apart from its neighbours, so that a page
// moved to the wrong place, or lost, shows.
std::string randomText(std::mt19937_64& random, std::size_t size) {
    std::string text(size, '\0');
    for (char& c : text) {
        c = static_cast<char>(random());
    }
    return text;
}

// The text appended in the given pieces holds every byte in order, through
// each growth of the block (its pages moved to a larger range, or copied), and
// the block grows at least twofold or to the piece that outgrows it.
TEST(QRBTextBlock, HoldsThePiecesInOrderThroughEveryGrowth) {
    struct Case {
        const char* name;
        std::size_t firstRoom;
        std::vector<std::size_t> pieces;
        std::size_t roomAfter;
    };
    const std::vector<Case> cases = {
        {"nothing appended", 1, {}, kPage},
        {"empty pieces only", 1, {0, 0}, kPage},
        {"within the first room", 3 * kPage, {1, kPage, 17}, 3 * kPage},
        {"filling the first room exactly", kPage, {kPage / 2, kPage / 2}, kPage},
        {"one byte past the first room", kPage, {kPage / 2, kPage / 2, 1}, 2 * kPage},
        {"a piece larger than twice the room", kPage, {5, 5 * kPage}, 6 * kPage},
        {"several growths of small pieces", kPage, std::vector<std::size_t>(40, kPage / 4 + 3), 16 * kPage},
        {"a growth from an unaligned end", kPage, {kPage - 1, 2, kPage - 1}, 2 * kPage},
    };
    std::mt19937_64 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextBlock block(c.firstRoom);
        std::string expected;
        for (const std::size_t size : c.pieces) {
            const std::string piece = randomText(random, size);
            block.append(piece);
            expected += piece;
            ASSERT_EQ(block.text().size(), expected.size());
        }
        EXPECT_TRUE(block.text() == expected);
        EXPECT_EQ(block.room(), c.roomAfter);
    }
}

// A text written after a growth lands behind the bytes that were moved, and
// the room is whole large pages whatever was asked for.
TEST(QRBTextBlock, KeepsAppendingAfterGrowingAndRoundsItsRoomToLargePages) {
    TextBlock block(100);
    EXPECT_EQ(block.room(), kPage);
    std::mt19937_64 random(11);
    std::string expected;
    for (int round = 0; round < 5; ++round) {
        const std::string piece = randomText(random, kPage + 12345);
        block.append(piece);
        expected += piece;
        block.append("|");
        expected += "|";
    }
    EXPECT_TRUE(block.text() == expected);
    EXPECT_EQ(block.room() % kPage, 0U);
    EXPECT_GE(block.room(), expected.size());
}

// Appended in place, the text never moves: a piece appended lies behind the
// text where it was, and a block that cannot grow where it lies (the addresses
// after it taken, here by a mapping of the test's own) says so and holds its
// text as before, room and all, until append moves it.
TEST(QRBTextBlock, AppendsInPlaceOrSaysNoAndMovesOnlyWhenAppendedTo) {
    std::mt19937_64 random(13);
    TextBlock block(kPage);
    const char* const start = block.text().data();
    std::string expected;
    for (const std::size_t size : {std::size_t{1}, kPage / 2, kPage / 2 - 1}) {
        const std::string piece = randomText(random, size);
        ASSERT_TRUE(block.appendInPlace(piece));
        expected += piece;
    }
    EXPECT_EQ(block.text().data(), start);
    EXPECT_EQ(block.room(), kPage);

    // The growth for this piece reaches four large pages past the start, beyond
    // what the block maps past its room (less than a large page); the mapping
    // there is the test's, or was there already.
    char* const after = const_cast<char*>(start) + 3 * kPage;
    void* const taken =
        ::mmap(after, kPage, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_TRUE(taken != MAP_FAILED || errno == EEXIST) << std::strerror(errno);
    if (taken != MAP_FAILED && taken != after) {
        // A system that takes the address for a hint only.
        ::munmap(taken, kPage);
        GTEST_SKIP() << "no mapping at a chosen address";
    }
    const std::string past = randomText(random, 3 * kPage);
    EXPECT_FALSE(block.appendInPlace(past));
    EXPECT_EQ(block.text().data(), start);
    EXPECT_EQ(block.room(), kPage);
    EXPECT_TRUE(block.text() == expected);

    block.append(past);
    expected += past;
    EXPECT_TRUE(block.text() == expected);
    EXPECT_GE(block.room(), 4 * kPage);
    if (taken != MAP_FAILED) ::munmap(taken, kPage);
}

}  // namespace
