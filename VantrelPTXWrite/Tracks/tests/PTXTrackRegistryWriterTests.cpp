/*
 * Checks the byte work behind the track registry 0x2624 and its related blocks: reading the row
 * layout, finding child blocks, recognising registry rows, placing inserted bytes and updating
 * size and count fields. The inputs are small blocks nested by row, mixerRow and registryOf, so
 * the expected offsets are sums of header and payload lengths. A block header takes 9 bytes, and
 * the size stored at byte 3 leaves out the first 7 bytes of the block. A changed payload in a
 * helper therefore moves the expected offsets.
 */
#include "VantrelPTXWrite/Tracks/PTXTrackRegistryWriter.h"

#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <gtest/gtest.h>

namespace {

using namespace PTXTestSessions;
namespace R = PTXTrackRegistryWriter;
using PTXRegistry::Insertion;

Bytes row(std::uint16_t contentType, const Bytes& payload) { return block(1, contentType, payload); }

// An audio or aux row: a mixer owner holding an insert area, after 4 bytes.
Bytes mixerRow(std::uint16_t contentType) {
    Bytes owner = bytes({0, 0, 0, 0});
    append(owner, block(2, 0x2627, Bytes(12, std::byte{0})));
    // Three bytes ahead of the owner put it at 9 + 3 = 12 in the row, and the insert area lies 9 +
    // 4 = 13 bytes into the owner.
    Bytes payload = bytes({1, 2, 3});
    append(payload, block(3, 0x261b, owner));
    return row(contentType, payload);
}

Bytes registryOf(const std::vector<Bytes>& rows) {
    Bytes payload;
    appendU32(payload, static_cast<std::uint32_t>(rows.size()));
    for (const auto& r : rows) append(payload, r);
    return block(1, 0x2624, payload);
}

TEST(PTXTrackRegistryWriter, LayoutOfTheGrownTrackRegistry) {
    const Bytes audio = mixerRow(0x261c);
    const Bytes midi = row(0x2620, Bytes(30, std::byte{0}));
    Bytes instrumentPayload(5, std::byte{0});
    append(instrumentPayload, block(2, 0x2627, Bytes(12, std::byte{0})));
    const Bytes instrument = row(0x2621, instrumentPayload);
    const Bytes video = row(0x2623, Bytes(30, std::byte{0}));
    const Bytes aux = mixerRow(0x261e);
    // From here on the local name hides the block() builder, so blocks needed by this test have to
    // be built above this line.
    const auto block = registryOf({audio, midi, instrument, video, aux});
    const auto layout = R::buildFamily2624Layout(block, 1000);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->registryOffset, 1000);
    // Rows start behind the 9-byte header and the 4-byte row count, then follow each other without
    // a gap.
    const std::int64_t a = 1000 + 13, m = a + static_cast<std::int64_t>(audio.size()),
                       i = m + static_cast<std::int64_t>(midi.size()), v = i + static_cast<std::int64_t>(instrument.size()),
                       x = v + static_cast<std::int64_t>(video.size());
    EXPECT_EQ(layout->videoRowOffsets, std::vector<std::int64_t>{v});
    EXPECT_EQ(layout->otherRowOffsets, (std::vector<std::int64_t>{a, m, i, x}));
    ASSERT_EQ(layout->details.size(), 3u);
    const auto& d = layout->details;
    EXPECT_EQ(d[0], (R::Family2624Detail{.rowOffset = a, .rowContentType = 0x261c, .rowBlockType = 1,
                                         .mixerOwnerOffset = a + 12, .insertAreaOffset = a + 12 + 13, .ordinal = 1, .hasMixer = true}));
    // The insert area of an instrument row is a direct child, 9 + 5 = 14 bytes in, so there is no
    // mixer owner to record. Its ordinal is 3 because the MIDI row counts although it gets no
    // detail.
    EXPECT_EQ(d[1], (R::Family2624Detail{.rowOffset = i, .rowContentType = 0x2621, .rowBlockType = 1,
                                         .mixerOwnerOffset = 0, .insertAreaOffset = i + 14, .ordinal = 3, .hasMixer = false}));
    // The video row is left out of the ordinals, so the aux row after it is 4 and not 5.
    EXPECT_EQ(d[2].ordinal, 4);
    EXPECT_EQ(d[2].rowContentType, 0x261e);

    // An audio row without child blocks still gets a detail: the missing offsets are 0, while
    // hasMixer stays true because it follows from the row type.
    const auto bare = R::buildFamily2624Layout(registryOf({row(0x261c, Bytes(30, std::byte{0}))}), 0);
    ASSERT_TRUE(bare);
    ASSERT_EQ(bare->details.size(), 1u);
    EXPECT_EQ(bare->details[0].mixerOwnerOffset, 0);
    EXPECT_EQ(bare->details[0].insertAreaOffset, 0);
    EXPECT_TRUE(bare->details[0].hasMixer);

    // Twelve bytes cannot hold a header and a row count, which together need 13.
    EXPECT_FALSE(R::buildFamily2624Layout(Bytes(12, std::byte{0x5A}), 0));
}

TEST(PTXTrackRegistryWriter, ChildScanNeedsARealBlock) {
    Bytes payload;
    append(payload, blockWithSize(1, 6, 0x261b, Bytes(4, std::byte{0})));  // an empty owner: size 6, not a child
    append(payload, block(1, 0x261b, Bytes(10, std::byte{0})));
    const auto parent = block(1, 0x261c, payload);
    // The parent's header takes 9 bytes and the refused child 13, so the accepted one starts at
    // 22.
    EXPECT_EQ(R::childOffsets(parent, 0, static_cast<std::int64_t>(parent.size()), 0x261b), std::vector<std::int64_t>{22});
}

TEST(PTXTrackRegistryWriter, FamilyRowRecognition) {
    // The length is 13 bytes ahead of the items, 15 for each of the two items and 6 for the prefix
    // of the next row. Byte 18 starts the address in the first item.
    Bytes list(49, std::byte{0});  // 19 + 2 x 15
    list[4] = std::byte{1};
    list[18] = std::byte{0x34};
    EXPECT_TRUE(R::isFamily2624Row(list, 0x34));
    EXPECT_FALSE(R::isFamily2624Row(list, 0x35));
    // A detail row without a mixer takes 50 bytes plus the next prefix. Its content type is at +9
    // and the address it is matched by at +11.
    Bytes single(56, std::byte{0});
    single[4] = std::byte{1};
    single[9] = std::byte{0x21};
    single[10] = std::byte{0x26};
    single[11] = std::byte{0x34};
    EXPECT_TRUE(R::isFamily2624Row(single, 0x34));
    // An aux track's row names its own type (as in the sessions Pro Tools saves); a video row has none.
    single[9] = std::byte{0x1e};
    EXPECT_TRUE(R::isFamily2624Row(single, 0x34));
    single[9] = std::byte{0x23};
    EXPECT_FALSE(R::isFamily2624Row(single, 0x34));
    list[4] = std::byte{0};
    EXPECT_FALSE(R::isFamily2624Row(list, 0x34));
    // The flag byte is 1 and any four bytes match the address, so the refusal has to come from the
    // shape or type of the row.
    EXPECT_FALSE(R::isFamily2624Row(Bytes(21, std::byte{1}), 0x01010101));
}

// Where each family's writer puts its new bytes, one byte before, with the growth.
TEST(PTXTrackRegistryWriter, FamilyInsertions) {
    // The zeros go at the end and not where a writer would put its bytes, so the expected
    // positions cannot be read from the grown copy; it gives only the amount of growth.
    const auto grown = [](const Bytes& before, std::size_t by) {
        Bytes after = before;
        after.insert(after.end(), by, std::byte{0});
        return after;
    };
    Bytes owner = bytes({0x5A, 1, 0, 19, 0, 0, 0, 0x54, 0x10, 0, 0, 0, 0, 0x5A, 0x02, 0, 6, 0, 0});
    Bytes catalogue = owner;
    catalogue[7] = std::byte{0x15};
    // The row declares size 30 and so takes 37 bytes, the last 7 appended separately below. New
    // bytes go in at the declared size, 13 + 30 = 43, ahead of those 7.
    Bytes withRow = bytes({0x5A, 1, 0, 0, 0, 0, 0, 0x15, 0x10, 1, 0, 0, 0});
    append(withRow, blockWithSize(9, 30, 0x1014, Bytes(21, std::byte{0})));
    append(withRow, Bytes(7, std::byte{0}));
    Bytes groups = bytes({0x5A, 4, 0, 0, 0, 0, 0, 0x2b, 0x20});
    // Each group block takes 25 bytes, so the two start at 9 and 34. Their 0xFFFE words are at 22
    // and 47, and each group gets its own 6 bytes just ahead of that word.
    for (int g = 0; g < 2; ++g) {
        Bytes record = bytes({0, 0, 0, 0, 0xFE, 0xFF});
        append(record, Bytes(10, std::byte{0}));
        append(groups, block(1, 0x202a, record));
    }
    // Three bytes follow the header, so the first 0x2589 entry starts at 12 and the insertion
    // lands ahead of it. Without an entry the insertion goes to the end of the 29 bytes.
    Bytes views = bytes({0x5A, 1, 0, 0, 0, 0, 0, 0x87, 0x25, 0, 0, 0});
    append(views, block(1, 0x2589, Bytes(10, std::byte{0})));
    Bytes noViews = bytes({0x5A, 1, 0, 0, 0, 0, 0, 0x87, 0x25});
    append(noViews, Bytes(20, std::byte{0}));
    const struct {
        const char* name;
        std::uint16_t type;
        Bytes before;
        std::vector<Insertion> want;
    } cases[] = {
        {"timeline owner", 0x1054, owner, {{100 + 12, 26}}},
        {"playlist catalogue, no rows", 0x1015, catalogue, {{100 + 12, 26}}},
        {"playlist catalogue, one row", 0x1015, withRow, {{100 + 13 + 30 - 1, 26}}},
        {"video registry", 0x1055, Bytes(13, std::byte{0}), {{100 + 12, 26}}},
        {"track type catalogue", 0x2107, Bytes(15, std::byte{0}), {{108, 26}}},
        {"roster", 0x2519, Bytes(40, std::byte{0}), {{126, 26}}},
        {"track registry", 0x2624, Bytes(13, std::byte{0}), {{108, 26}}},
        {"track groups", 0x202b, groups, {{100 + 22 - 1, 6}, {100 + 47 - 1, 6}}},
        {"view states", 0x2587, views, {{100 + 12 - 1, 26}}},
        {"view states, no entry", 0x2587, noViews, {{100 + 28, 26}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(R::familyInsertions(c.type, c.before, grown(c.before, 26), 100, 3), c.want);
        // Equal lengths must give no insertion at all, not one with a growth of 0.
        EXPECT_TRUE(R::familyInsertions(c.type, c.before, c.before, 100, 3).empty());
    }
}

TEST(PTXTrackRegistryWriter, SizeAndCountFields) {
    Bytes b = registryOf({});
    b.insert(b.end(), 5, std::byte{0});
    R::setBlockSize(b);
    // The empty registry has 13 bytes; with 5 more the size field must read 18 - 7 = 11.
    EXPECT_EQ(std::to_integer<int>(b[3]), static_cast<int>(b.size() - 7));
    R::addToRowCount(b, 3);
    // The change may be negative, as when a row is taken out: 0 + 3 - 1 leaves 2.
    R::addToRowCount(b, -1);
    EXPECT_EQ(std::to_integer<int>(b[9]), 2);
}

}  // namespace
