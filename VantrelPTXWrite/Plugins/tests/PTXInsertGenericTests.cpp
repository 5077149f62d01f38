/*
 * Checks the generic slot builder and its helpers by building small slots in memory and reading
 * them back. Layout is checked by walking nested blocks with findChild and comparing bytes at
 * computed offsets, while parameter values are checked through the records that the shared reader
 * extracts from a finished slot. Tests that need a plug-in chunk start from a fresh smallChunk, so
 * a change made in one does not reach another.
 */
#include "VantrelPTXWrite/Plugins/PTXInsertGeneric.h"

#include "VantrelPTXWrite/Plugins/tests/PTXSlotRecords.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace PTXInsertGeneric;

// Reads four bytes, lowest first: 78 56 34 12 gives 0x12345678. The caller must make sure that at
// + 3 lies inside the buffer.
std::uint32_t u32(const Bytes& b, std::size_t at) {
    return std::to_integer<std::uint32_t>(b[at]) | std::to_integer<std::uint32_t>(b[at + 1]) << 8 |
           std::to_integer<std::uint32_t>(b[at + 2]) << 16 | std::to_integer<std::uint32_t>(b[at + 3]) << 24;
}

using PTXSlotRecords::Record;
using PTXSlotRecords::records;

// The sizes matter to the layout test: 5 state bytes enter its expected lengths, and the first
// code byte, 0x41, is the 'A' it looks for.
Chunk smallChunk() {
    return {.codes = *hexBytes("414243444546474849 4a4b4c"),
            .headerWord = Bytes(4),
            .type = *hexBytes("54595045"),
            .name = Bytes(32),
            .state = *hexBytes("0102030405"),
            .trailer = Bytes(4)};
}

TEST(PTXInsertGeneric, NormalisedValuesAndStepCounts) {
    // The range runs from -2^30 to 2^30 - 1 with 0.5 at 0. Values outside 0 to 1 take the nearer
    // end, and NaN takes the low end.
    const std::pair<double, std::int32_t> values[] = {{0.0, -1073741824}, {0.5, 0},          {1.0, 1073741823},
                                                      {7.0, 1073741823},  {-3.0, -1073741824}, {NAN, -1073741824}};
    for (const auto& [x, expected] : values) EXPECT_EQ(normalizedValue(x), expected) << x;

    struct Case {
        std::vector<double> values;
        std::int64_t hint;
        std::int64_t expected;
    };
    // A grid of n steps has n - 1 intervals. With 10 steps 0.5 falls at 4.5, with 9 it falls at 4,
    // so 9 is expected. Thirds miss the grids of 8 steps (7 / 3) but fit 7 steps at 2 and 4.
    const Case cases[] = {
        {{0, 0.5, 1}, 10, 9},            // 0.5 lands between steps of a 10-step grid
        {{0, 1.0 / 3, 2.0 / 3, 1}, 8, 7},
        {{0, 1}, 2, 2},                  // below 3 the switch stays a switch
        {{0.123456}, 5, 5},              // nothing fits: the hint
        {{-1, 2}, 4, 4},                 // clamped to 0 and 1
    };
    for (const auto& c : cases) EXPECT_EQ(inferStepCount(c.values, c.hint), c.expected) << c.hint;
}

TEST(PTXInsertGeneric, FindChildSkipsWholeBlocksAndStrayBytes) {
    const auto inner = block(1, 0x2626, {});
    const auto outer = block(1, 0x1111, inner);  // holds the wanted type inside
    Bytes buffer{std::byte{0x00}, std::byte{0x5A}, std::byte{0x01}};  // stray bytes, one a false marker
    buffer.insert(buffer.end(), outer.begin(), outer.end());
    const auto wantedAt = buffer.size();
    // The same block again, now at the top level; a search that entered the outer block would
    // report a smaller offset.
    buffer.insert(buffer.end(), inner.begin(), inner.end());
    buffer.insert(buffer.end(), 9, std::byte{0});
    const auto found = findChild(0x2626, 0, static_cast<std::int64_t>(buffer.size()), buffer);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->offset, static_cast<std::int64_t>(wantedAt)) << "the block inside another is not entered";
    EXPECT_FALSE(findChild(0x2627, 0, static_cast<std::int64_t>(buffer.size()), buffer));
}

TEST(PTXInsertGeneric, SlotIndicesAreRebound) {
    const auto slot = buildSlot(smallChunk(), {}, {});
    EXPECT_EQ(declarationIndex(slot), 0);
    EXPECT_EQ(settingsIndex(slot), 0xFFFF);
    // The two bytes of 0x0203 differ, so a lost byte would show. The unchanged size checked below
    // means that the fields are overwritten in place.
    const auto rebound = setSlotField2613(*setSlotField2626(slot, 0x0203), 7);
    ASSERT_TRUE(rebound);
    EXPECT_EQ(declarationIndex(*rebound), 0x0203);
    EXPECT_EQ(settingsIndex(*rebound), 7);
    EXPECT_EQ(rebound->size(), slot.size());

    // A slot head without the anchor cannot be rebound: nothing, never the old index.
    const auto content = block(10, 0x2613, *hexBytes("ffff"));
    const auto noAnchor = block(1, 0x2616, block(1, 0x2615, content));
    EXPECT_FALSE(setSlotField2626(noAnchor, 1));
    // The two setters fail independently: this head has a 0x2613 block but no 0x2626 one, and the
    // next case is the reverse.
    EXPECT_TRUE(setSlotField2613(noAnchor, 1));
    EXPECT_FALSE(setSlotField2613(block(1, 0x2616, block(1, 0x2615, block(1, 0x2626, {}))), 1));
}

TEST(PTXInsertGeneric, SlotLayoutAndChunk) {
    auto chunk = smallChunk();
    // With the usual 4-byte trailer the chunk-area length would be 5 + 56 + 4 - 4 = 61, the same
    // as the chunk length. With 64 bytes it is 121, so the two fields cannot be mistaken for each
    // other.
    chunk.trailer = Bytes(64, std::byte{0x11});
    const auto slot = buildSlot(chunk, {}, {});
    const auto head = findChild(0x2615, 9, static_cast<std::int64_t>(slot.size()), slot);
    ASSERT_TRUE(head);
    EXPECT_EQ(u32(slot, 3) + 7, slot.size());
    EXPECT_EQ(slot[static_cast<std::size_t>(head->offset + 7 + head->size)], std::byte{0}) << "separator";
    // Searching from 0 meets the slot as one block and passes over it whole, so the chunk has to
    // be reached level by level.
    const auto chunkBlock = findChild(0x1038, 0, static_cast<std::int64_t>(slot.size()), slot);
    EXPECT_FALSE(chunkBlock) << "the chunk lies inside the plug-in content, not beside it";
    const auto content = findChild(0x2613, head->offset + 9, head->offset + 7 + head->size, slot);
    ASSERT_TRUE(content);
    const auto c = findChild(0x1038, content->offset + 11, content->offset + 7 + content->size, slot);
    ASSERT_TRUE(c);
    const auto p = static_cast<std::size_t>(c->offset + 9);
    EXPECT_EQ(u32(slot, p), 1U);
    EXPECT_EQ(u32(slot, p + 4), 5U + 56U + 64U - 4U) << "chunk-area length";
    // The length takes four bytes with the lowest last, hence offset 3; the 4-byte header word
    // follows, which puts the codes at offset 8.
    EXPECT_EQ(slot[p + 8 + 3], std::byte{61}) << "big-endian chunk length: state + 56";
    EXPECT_EQ(slot[p + 8 + 8], std::byte{'A'}) << "codes after the header word";
    const auto recs = records(slot);
    ASSERT_EQ(recs.size(), 1U);
    EXPECT_EQ(recs[0].identifier, "MasterBypassID");
    EXPECT_EQ(recs[0].index, 1U);
    EXPECT_EQ(recs[0].kind, masterBypassKind());
}

TEST(PTXInsertGeneric, ParameterValuesByKind) {
    const std::vector<ParameterEntry> params = {
        {.name = "Gain", .identifier = "gain", .index = 2, .kind = continuousKind()},
        {.name = "Mode", .identifier = "mode", .index = 3, .kind = steppedKind(2)},
        {.name = "Type", .identifier = "type", .index = 4, .kind = steppedKind(2)},
        {.name = "Model", .identifier = "model", .index = 5, .kind = steppedKind(3)},
        {.name = "Solo", .identifier = "solo", .index = 6, .kind = continuousKind()},
        {.name = "Fixed", .identifier = "fixed", .index = 7, .kind = continuousKind()},
    };
    Values values;
    values.automation["gain"] = {{.position = 480, .value = 1.0}, {.position = -5, .value = 0.0}};
    // The hint of 10 is lowered to 9 steps, which places the values at 0, 4 and 8. Adding the
    // offset 1 and wrapping at 9 gives 1, 5 and 0.
    values.automation["mode"] = {{.position = 0, .value = 0.0}, {.position = 10, .value = 0.5}, {.position = 20, .value = 1.0}};
    values.stepHints["mode"] = 10;
    values.stepOffsets["mode"] = 1;
    // With three table entries 0.8 falls at 1.6, which rounds to 2 and picks 300.
    values.automation["type"] = {{.position = 0, .value = 0.0}, {.position = 10, .value = 0.8}};
    values.valueTables["type"] = {100, 200, 300};
    values.automation["model"] = {{.position = 0, .value = 0.5}};  // one point: not automated
    values.single["fixed"] = -7;
    const auto recs = records(buildSlot(smallChunk(), params, values));
    ASSERT_EQ(recs.size(), 7U);
    EXPECT_EQ(recs[0].identifier, "MasterBypassID");
    using P = std::vector<std::pair<std::uint32_t, std::int32_t>>;
    EXPECT_EQ(recs[1].points, (P{{0, -1073741824}, {480, 1073741823}})) << "sorted, a negative position written as 0";
    EXPECT_EQ(recs[2].points, (P{{0, 1}, {10, 5}, {20, 0}})) << "9 steps inferred, offset 1, wrapped";
    EXPECT_EQ(recs[2].kind, steppedKind(9));
    EXPECT_EQ(recs[3].points, (P{{0, 100}, {10, 300}})) << "the value table by rounded position";
    EXPECT_EQ(recs[4].points, (P{{0, 0}})) << "a single point is the default list";
    EXPECT_EQ(recs[5].points, (P{{0, 0}}));
    EXPECT_EQ(recs[6].points, (P{{0, -7}}));

    values.onlyAutomated = true;
    // The bypass record stays along with gain, mode and type. A single automation point or a fixed
    // value does not count as automation, so model and fixed are dropped with solo.
    const auto kept = records(buildSlot(smallChunk(), params, values));
    ASSERT_EQ(kept.size(), 4U);
    EXPECT_EQ(kept[3].identifier, "type");
}

TEST(PTXInsertGeneric, ValueListAndHexText) {
    EXPECT_EQ(valueListBlock({}), defaultValueList());
    EXPECT_EQ(defaultValueList().size(), 41U);
    EXPECT_EQ(valueListBlock({{0, 0}}), defaultValueList()) << "one point (0, 0) is the default list";
    // Spaces, line feeds and either letter case are accepted; a character that is not hex or an
    // odd number of digits gives nothing.
    EXPECT_EQ(hexBytes("0a 0B\n"), (Bytes{std::byte{0x0A}, std::byte{0x0B}}));
    EXPECT_FALSE(hexBytes("0g"));
    EXPECT_FALSE(hexBytes("abc"));
}

}  // namespace
