/*
 * Builds folder track heads, tails and whole records from small inputs and checks their sizes and
 * the big-endian fields at fixed offsets. The first test pins the head and tail on their own; the
 * second relies on those sizes to find the nested record and the counts around it. Changing the
 * layout means changing the offsets in both.
 */
#include "VantrelSteinbergTarget/Folders/CPRFolderTracks.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A class reference is expected as the high bit plus the class offset less the origin: 520 - 229 =
// 291 gives 0x80000123.
const CPRFolderTracks::CPRFolderClasses kClasses{.folderTrack = 520, .trackList = 460, .track = 1698, .origin = 229};

std::uint8_t at(const std::vector<std::byte>& bytes, std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); }

TEST(CPRFolderTracks, HeadAndTailHaveTheirLayout) {
    const auto head = CPRFolderTracks::buildFolderTrackHead(kClasses, "Twelve chars", 3);
    EXPECT_EQ(head.size(), 80u) << "a 12-byte name gives an 80-byte head";
    EXPECT_EQ(readUInt32BE(head, 0), 0x80000000u | (520 - 229));
    EXPECT_EQ(readUInt32BE(head, 34), 0x80000000u | (460 - 229));
    EXPECT_EQ(readUInt64BE(head, 18), 0x40F5180000000000ull) << "86400.0";
    EXPECT_EQ(readUInt32BE(head, 76), 3u) << "the child count closes the head";

    struct Case {
        const char* label;
        bool expanded, solo, second;
        std::optional<std::int64_t> colour;
        std::size_t size;
        std::uint32_t tags;
        std::uint8_t expandedByte, soloByte;  // bytes 17 and 31 of the plain tail
    };
    // The solo byte combines two flags: 1 for solo and 4 for the second, so both together give 5.
    const Case cases[] = {
        {"plain", false, false, false, std::nullopt, 80, 3, 0, 0},
        {"expanded, both solo flags", true, true, true, std::nullopt, 80, 3, 1, 5},
        {"only the second flag", false, false, true, std::nullopt, 80, 3, 0, 4},
        {"with a colour", true, true, false, 7, 94, 4, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto tail = CPRFolderTracks::buildFolderTrackTail(kClasses, c.expanded, c.solo, c.second, c.colour);
        // The size has to be asserted before the reads below, because at() indexes without a
        // bounds check.
        ASSERT_EQ(tail.size(), c.size);
        EXPECT_EQ(readUInt32BE(tail, 0), c.tags);
        // The colour entry fills bytes 4 to 17, right behind the tag count, so the fields after it
        // move by 14: the expanded byte from 17 to 31, the solo byte from 31 to 45.
        const std::size_t plain = c.colour ? 14 : 0;  // the colour entry comes first
        if (c.colour) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(tail.data()) + 4, 4), "braF");
            EXPECT_EQ(readUInt64BE(tail, 10), static_cast<std::uint64_t>(*c.colour));
        }
        EXPECT_EQ(at(tail, plain + 17), c.expandedByte);
        EXPECT_EQ(at(tail, plain + 31), c.soloByte);
        EXPECT_EQ(readUInt32BE(tail, static_cast<std::int64_t>(plain) + 46), 0x80000000u | (1698 - 229));
    }
    EXPECT_THROW(CPRFolderTracks::buildFolderTrackTail(kClasses, false, false, false, -1), CPRError);
}

// Sizes of a folder with a nested one: the record counts everything after its size
// field, the track list everything after its size field up to the tail.
TEST(CPRFolderTracks, ANestedFolderIsCountedInItsParentsSizes) {
    const CPRFolderPlan inner{.name = "In"};
    const CPRFolderPlan outer{.name = "Out", .children = {{.kind = CPRFolderChild::Kind::folder, .folder = {inner}}}};
    const auto innerBytes = CPRFolderTracks::buildFolderTrack(kClasses, inner);
    const auto outerBytes = CPRFolderTracks::buildFolderTrack(kClasses, outer);
    const std::int64_t head = 71;  // 68 + 3 name bytes
    ASSERT_EQ(outerBytes.size(), static_cast<std::size_t>(head) + innerBytes.size() + 80);
    // By the same layout the inner record takes 70 + 80 = 150 bytes, so the outer one has 301 and
    // stores 293 here; its track list stores 71 - 42 + 150 = 179, without the 80-byte tail.
    EXPECT_EQ(readUInt32BE(outerBytes, 4), outerBytes.size() - 8);
    EXPECT_EQ(readUInt32BE(outerBytes, 38), head - 42 + innerBytes.size());
    EXPECT_EQ(readUInt32BE(outerBytes, head - 4), 1u);
    EXPECT_EQ(std::vector<std::byte>(outerBytes.begin() + head, outerBytes.begin() + head + static_cast<std::ptrdiff_t>(innerBytes.size())),
              innerBytes);
    const CPRFolderPlan holdingATrack{.name = "T", .children = {{.kind = CPRFolderChild::Kind::audioTrack}}};
    EXPECT_THROW(CPRFolderTracks::buildFolderTrack(kClasses, holdingATrack), CPRError);
}

}  // namespace
