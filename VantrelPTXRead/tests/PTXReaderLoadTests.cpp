/*
 * Exercises PTXReader from the raw file upwards: length checks, descrambling, the block index,
 * fault keeping and the low-level reads that the other readers build on. Sessions are built in
 * memory with 31 bytes before the first block, so a first payload starts at byte 40 and most
 * offsets here derive from that. Loading reports a bad structure by throwing, whereas the
 * primitive reads answer out-of-range requests with 0 or an empty result. Randomised bytes use a
 * fixed seed, so a failure repeats.
 */
#include "VantrelPTXRead/PTXReader.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <random>

namespace {

using namespace PTXTestSessions;

// Catches the structure fault alone; an exception of another type goes through and fails the test.
std::string loadFault(Bytes data) {
    PTXReader reader("memory.ptx");
    try {
        reader.loadBytes(std::move(data));
    } catch (const PTXStructureIndex::Fault& fault) {
        return fault.what();
    }
    return "no fault";
}

TEST(PTXReaderLoad, ShortAndEmptyFilesFailWithTheirLength) {
    struct Case {
        std::size_t length;
        std::string message;
    };
    // Below 20 bytes there is no key byte at 19, and the message gives the file's length. From 20
    // bytes on the fault is placed at 31, where the first block would begin, even when the file
    // ends sooner.
    const Case cases[] = {
        {0, "Invalid PTX root structure at byte 0."},   {19, "Invalid PTX root structure at byte 19."},
        {20, "Invalid PTX root structure at byte 31."}, {30, "Invalid PTX root structure at byte 31."},
        {31, "Invalid PTX root structure at byte 31."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(loadFault(Bytes(c.length, std::byte{0})), c.message);
    }
}

TEST(PTXReaderLoad, AMissingFileFailsWithThePlatformError) {
    // Building the reader must not touch the file, since this line is outside the EXPECT_THROW;
    // opening it is left to load().
    PTXReader reader("/nonexistent/session.ptx");
    EXPECT_THROW(reader.load(), PlatformFileIO::Failure);
}

TEST(PTXReaderLoad, DescramblesPageByPageKeyedByByte19) {
    // The data is zero apart from the key, so the output shows what the key does to a page. With
    // key 1, page 1 gets 93, page 2 gets 186, and page 256, at byte 1,048,576, gets the low byte
    // of 256 * 93, which is 0.
    Bytes data(1'048'577 + 10, std::byte{0});
    data[19] = std::byte{1};
    const auto plain = PTXReader::descramble(data);
    EXPECT_EQ(plain[4095], std::byte{0});
    EXPECT_EQ(plain[4096], std::byte{93});
    EXPECT_EQ(plain[8192], std::byte{186});
    EXPECT_EQ(plain[1'048'576], std::byte{0});
    EXPECT_EQ(plain[19], std::byte{1}) << "the first page, key byte included, is stored as is";

    // Exactly one page long, so even a key of 77 leaves it unchanged.
    Bytes small(4096, std::byte{0x33});
    small[19] = std::byte{77};
    EXPECT_EQ(PTXReader::descramble(small), small);
    // A key of 0 changes nothing on later pages either.
    data[19] = std::byte{0};
    data[5000] = std::byte{9};
    EXPECT_EQ(PTXReader::descramble(data), data);
}

TEST(PTXReaderLoad, AScrambledSessionIndexesAsItsPlainForm) {
    // Blocks that cross the 4096-byte page boundary come back intact.
    std::vector<Bytes> blocks;
    // Each block takes 209 bytes, so the session is 31 + 40 * 209 = 8391 bytes long and blocks
    // cross both 4096 and 8192.
    for (int i = 0; i < 40; ++i) blocks.push_back(block(1, 0x1000, Bytes(200, static_cast<std::byte>(i))));
    PTXReader plain("plain.ptx"), keyed("keyed.ptx");
    plain.loadBytes(session(blocks));
    keyed.loadBytes(session(blocks, 0xC5));
    ASSERT_EQ(plain.structureIndex()->entries.size(), 40u);
    EXPECT_EQ(keyed.structureIndex(), plain.structureIndex());
    // The key byte at 19 is kept as stored, so the openings of the two sessions need not agree.
    // The comparison starts behind them.
    EXPECT_TRUE(std::equal(keyed.sessionBytes().begin() + 32, keyed.sessionBytes().end(), plain.sessionBytes().begin() + 32));
}

TEST(PTXReaderLoad, KeepsOnlyTheFirstFaultUntilTheNextLoad) {
    const auto data = session({block(1, 0x1000, {})});
    PTXReader reader("memory.ptx");
    reader.loadBytes(data);
    EXPECT_FALSE(reader.firstFault());
    reader.recordFault("Invalid PTX mixer state at byte 40: first.");
    // The second fault must not replace the first, which is nearest to the cause.
    reader.recordFault("Invalid PTX mixer state at byte 90: second.");
    ASSERT_TRUE(reader.firstFault());
    EXPECT_STREQ(reader.firstFault()->what(), "Invalid PTX mixer state at byte 40: first.");
    reader.loadBytes(data);
    EXPECT_FALSE(reader.firstFault());
}

TEST(PTXReaderPrimitives, ReadWithinTheSessionBytes) {
    Bytes payload;
    appendText(payload, std::string(499, 'a'));
    appendText(payload, std::string(500, 'b'));
    append(payload, bytes({2, 0, 0, 0, 0xC3, 0x28}));               // invalid UTF-8
    append(payload, bytes({0x00, 0x10, 0xA5, 0xD4, 0xE8}));         // 10^12: position 0
    append(payload, bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));         // 2^40 - 1
    append(payload, bytes({0x00, 0x88, 0x52, 0x6A, 0x74}));         // 500,000,000,000 exactly
    append(payload, bytes({0x01, 0x02, 0x03}));
    PTXReader reader("memory.ptx");
    reader.loadBytes(session({block(1, 0x1000, payload)}));
    const std::int64_t p = 40;
    EXPECT_EQ(reader.lengthPrefixedString(p), std::string(499, 'a'));
    // The prefix is 4 bytes, so the second text starts at 4 + 499 = 503 and the third at 503 + 504
    // = 1007. A text of 499 bytes is read and one of 500 is refused.
    EXPECT_FALSE(reader.lengthPrefixedString(p + 503));
    EXPECT_FALSE(reader.lengthPrefixedString(p + 1007));
    const std::int64_t positions = p + 1013;
    EXPECT_EQ(reader.readBiasedPosition40(positions), 0);
    // Large values carry a bias of 10^12 that is taken off, which leaves 99,511,627,775 here. The
    // 500,000,000,000 on the next line comes back as it stands.
    EXPECT_EQ(reader.readBiasedPosition40(positions + 5), (std::int64_t{1} << 40) - 1 - 1'000'000'000'000);
    EXPECT_EQ(reader.readBiasedPosition40(positions + 10), 500'000'000'000);
    EXPECT_EQ(reader.readLittleEndian(positions + 15, 3), 0x030201u);
    // Three bytes remain at this offset. Asking for five gives 0 as a whole, not the part that is
    // there.
    EXPECT_EQ(reader.readLittleEndian(positions + 15, 5), 0u);
    EXPECT_EQ(reader.readLittleEndian(positions + 16, 4), 0u) << "a read past the end gives 0";
    const auto length = static_cast<std::int64_t>(reader.sessionBytes().size());
    EXPECT_EQ(reader.readBiasedPosition40(length - 3), 0) << "fewer than four bytes left";
    // A header needs nine bytes and eight are left.
    EXPECT_FALSE(reader.blockHeader(length - 8));
    EXPECT_TRUE(reader.blockHeader(31));
}

// A header is read straight from the session's bytes; at every offset of a
// session with marker bytes scattered through seeded bytes (and off either end),
// it says what a checked cursor reading of its nine bytes says.
TEST(PTXReaderPrimitives, TheBlockHeaderAtEveryOffsetIsTheCursorReading) {
    std::mt19937 random(5);
    Bytes payload(700);
    // About a third of the bytes become the marker 0x5A, which yields many candidate headers with
    // arbitrary sizes behind them.
    for (auto& b : payload) b = std::byte{static_cast<std::uint8_t>(random() % 3 == 0 ? 0x5A : random() % 256)};
    PTXReader reader("memory.ptx");
    reader.loadBytes(session({block(1, 0x1000, payload), block(2, 0x2603, {})}));
    const auto data = reader.sessionBytes();
    const auto length = static_cast<std::int64_t>(data.size());
    std::size_t headers = 0;
    for (std::int64_t at = -2; at <= length + 1; ++at) {
        SCOPED_TRACE(at);
        std::optional<PTXReader::BlockHeader> expected;
        if (at >= 0 && at + 9 <= length) {
            ByteCursor cursor(data.subspan(static_cast<std::size_t>(at)));
            if (cursor.u8("marker") == 0x5A) {
                PTXReader::BlockHeader header{.offset = at, .payloadStart = at + 9};
                // The cursor moves on with each read, so these three fields must be read in stored
                // order.
                header.blockType = cursor.u16le("type");
                header.size = cursor.u32le("size");
                header.contentType = cursor.u16le("content");
                // The size counts from the content type, 7 bytes after the marker. Adding in 64
                // bits keeps a size near 2^32 from wrapping.
                header.end = at + 7 + static_cast<std::int64_t>(header.size);
                expected = header;
            }
        }
        EXPECT_EQ(reader.blockHeader(at), expected);
        headers += expected.has_value();
    }
    // Guards against a run in which nearly every offset expects no header and the comparison
    // proves little.
    EXPECT_GT(headers, 150u);
}

TEST(PTXReaderPrimitives, ChildBlockSearchTakesOuterBlocksOfLowBlockTypes) {
    Bytes inner = block(2, 0x260A, bytes({7}));
    Bytes innerAndMore = inner;
    // The extra byte makes the inner block end one byte before the outer one, so that a range can
    // later leave out the outer block and still hold the inner.
    innerAndMore.push_back(std::byte{0});
    Bytes outer = block(2, 0x260A, innerAndMore);
    Bytes wide = block(0x0102, 0x260A, bytes({1}));
    Bytes payload;
    append(payload, outer);
    append(payload, wide);
    append(payload, block(3, 0x260A, {}));
    PTXReader reader("memory.ptx");
    reader.loadBytes(session({block(1, 0x1000, payload)}));
    // The outer block is taken and the search goes on behind it, so the inner one is not listed.
    // The block of type 0x0102 is passed over although its content type matches.
    const auto found = reader.childBlocks(0x260A, std::pair<std::int64_t, std::int64_t>{40, 40 + static_cast<std::int64_t>(payload.size())});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].offset, 40);
    EXPECT_EQ(found[0].end, 40 + static_cast<std::int64_t>(outer.size()));
    EXPECT_EQ(found[1].blockType, 3);
    // A range that cuts the outer block short finds the inner one.
    const auto cut = reader.childBlocks(0x260A, std::pair<std::int64_t, std::int64_t>{40, 40 + static_cast<std::int64_t>(outer.size()) - 1});
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].offset, 49);
    EXPECT_NO_THROW(reader.childBlocks(0x260A, std::pair<std::int64_t, std::int64_t>{-5, 1 << 30}));
}

}  // namespace
