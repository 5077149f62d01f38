/*
 * Checks two PTXBlockLocator calls on timelines of an older layout: readOldestNodeSets, which
 * returns the rows and items of each owner block or nothing at all, and hasLegacyFadeBlocks, which
 * matches flagged items against the fade rows. The helpers nest blocks from the inside out, item
 * into timeline row into owner, with a separate owner for fades. Their defaults are well-formed,
 * so a test changes just the value it is about.
 */
#include "VantrelPTXRead/PTXReader.h"

#include "VantrelPTXRead/PTXBlockLocator.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace PTXTestSessions;

// The defaults give an item that is accepted and is no fade. A flag of 1 makes it a fade, and
// fadeIndex then names a fade row, counted from 0.
struct ItemSpec {
    std::uint16_t recordType = 8;
    std::size_t recordSize = 34;
    std::uint8_t flag = 0;
    std::uint32_t fadeIndex = 0;
};

Bytes item(const ItemSpec& spec) {
    // recordSize includes the two-byte content type that block() writes, hence the 2 taken off; a
    // recordSize below 2 would wrap around.
    Bytes record(spec.recordSize - 2, std::byte{0});
    // The index is stored low byte first at bytes 2 to 5, so the record needs six bytes, a
    // recordSize of at least 8. Index 65536 is stored as 0, 0, 1, 0.
    for (int k = 0; k < 4 && spec.recordSize >= 8; ++k) record[2 + k] = static_cast<std::byte>(spec.fadeIndex >> (8 * k));
    Bytes payload = block(spec.recordType, 0x104F, record);
    appendU8(payload, spec.flag);
    return block(1, 0x1050, payload);
}

Bytes timelineRow(std::string_view name, const std::vector<Bytes>& items, std::uint8_t closing = 1) {
    Bytes payload;
    appendText(payload, name);
    appendU32(payload, static_cast<std::uint32_t>(items.size()));
    for (const auto& i : items) append(payload, i);
    appendU8(payload, closing);
    return block(2, 0x1052, payload);
}

Bytes owner(const std::vector<Bytes>& rows) {
    Bytes payload;
    appendU32(payload, static_cast<std::uint32_t>(rows.size()));
    for (const auto& r : rows) append(payload, r);
    return block(1, 0x1054, payload);
}

// A fade row of the older layout 34 (size 29, check byte at 12, then a value below 4).
Bytes fadeRow(std::uint8_t check = 1, std::uint8_t after = 3) {
    // These 27 bytes and the two-byte content type make up the size of 29; the offsets below start
    // after the content type.
    Bytes payload(27, std::byte{0});
    payload[5] = std::byte{34};
    payload[12] = static_cast<std::byte>(check);
    payload[13] = static_cast<std::byte>(after);
    return block(2, 0x262F, payload);
}

Bytes fadeOwner(const std::vector<Bytes>& rows) {
    Bytes payload;
    appendU32(payload, static_cast<std::uint32_t>(rows.size()));
    for (const auto& r : rows) append(payload, r);
    return block(1, 0x2630, payload);
}

TEST(PTXReaderOlderGeneration, NodeSets) {
    const auto sets = [](const std::vector<Bytes>& blocks) {
        PTXReader reader("memory.ptx");
        reader.loadBytes(session(blocks));
        return PTXBlockLocator::readOldestNodeSets(reader);
    };
    const auto empty = timelineRow("Kick", {});
    // The count and the closing byte take 5 of the 18 bytes; the framing of the block and of the
    // name takes the other 13.
    EXPECT_EQ(empty.size(), 18u + 4u) << "a row without items is 18 + L bytes";
    const auto two = sets({owner({empty, timelineRow("Snare", {item({}), item({.flag = 1})})}), owner({})});
    ASSERT_TRUE(two);
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ((*two)[0].rows[1].items.size(), 2u);
    EXPECT_TRUE((*two)[0].rows[1].items[1].isFade);

    struct Case {
        const char* name;
        Bytes row;
    };
    const Case rejected[] = {
        {"closing byte 0", timelineRow("Kick", {}, 0)},
        {"closing byte 2", timelineRow("Kick", {}, 2)},
        {"record of size 33", timelineRow("Kick", {item({.recordSize = 33})})},
        {"record of block type 7", timelineRow("Kick", {item({.recordType = 7})})},
        {"fade flag 2", timelineRow("Kick", {item({.flag = 2})})},
    };
    for (const auto& c : rejected) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(sets({owner({c.row})}));
        // The good first owner must not be returned alone, as a caller would take it for the
        // complete timeline.
        EXPECT_FALSE(sets({owner({empty}), owner({c.row})})) << "a malformed second owner rejects both";
    }
}

TEST(PTXReaderOlderGeneration, FadeBlocksReferredToOnce) {
    const auto legacy = [](const std::vector<Bytes>& blocks) {
        PTXReader reader("memory.ptx");
        reader.loadBytes(session(blocks));
        return PTXBlockLocator::hasLegacyFadeBlocks(reader);
    };
    const auto flagged = [](std::uint32_t index) { return item({.flag = 1, .fadeIndex = index}); };
    // The items may name the fades in any order, here 1 before 0.
    EXPECT_TRUE(legacy({owner({timelineRow("A", {flagged(1), flagged(0)})}), fadeOwner({fadeRow(), fadeRow()})}));
    EXPECT_FALSE(legacy({owner({timelineRow("A", {flagged(0), flagged(0)})}), fadeOwner({fadeRow(), fadeRow()})}))
        << "the same fade twice";
    EXPECT_FALSE(legacy({owner({timelineRow("A", {flagged(0)})}), fadeOwner({fadeRow(1, 4)})})) << "byte after the check is 4";
    EXPECT_TRUE(legacy({owner({timelineRow("A", {item({})})}), fadeOwner({})})) << "no fades and no flagged item";
    EXPECT_FALSE(legacy({owner({timelineRow("A", {flagged(0)})}), fadeOwner({})}));
    // All 32 bits of the index have to be compared: cut to 16 bits, 65536 would become 0 and match
    // the only fade.
    EXPECT_FALSE(legacy({owner({timelineRow("A", {flagged(65536)})}), fadeOwner({fadeRow()})}));
    // Index 7 has no fade row, so this would fail if the second owner were checked.
    EXPECT_TRUE(legacy({owner({timelineRow("A", {flagged(0)})}), owner({timelineRow("B", {flagged(7)})}), fadeOwner({fadeRow()})}))
        << "flagged items of later node sets are not consulted";
}

}  // namespace
