// The generation-4 audio pool and the region lists of generations 4 and 7.
#include "VantrelPTXRead/PTXReader.h"

#include "VantrelPTXRead/PTXOlderPoolReader.h"
#include "VantrelPTXRead/testsupport/PTXSourceMediaBlocks.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <gtest/gtest.h>

namespace {

using namespace PTXTestSessions;
using namespace PTXSourceMediaBlocks;

PTXReader loaded(const std::vector<Bytes>& blocks) {
    PTXReader reader("synthetic.ptx");
    reader.loadBytes(session(blocks));
    return reader;
}

// Closing block type 28 is what the generation-4 pool expects; the same descriptor closed with
// type 31 is refused further down.
Bytes legacy04Descriptor(std::uint64_t identity) {
    return descriptor({.identity = identity, .closingBlockType = 28});
}

TEST(PTXReaderOlderPool, Generation4PoolDescriptor) {
    const auto names = filesInFolder({"a.wav", "b.wav"}, "Studio", {"Song"});
    auto reader = loaded({poolOwner(2, names, {legacy04Descriptor(1), legacy04Descriptor(2)})});
    const auto entries = PTXOlderPoolReader::readAudioPoolEntries(reader);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    // The number after "pool" is the file's position counted from 0, and the last part is the
    // descriptor's identity as 16 hex digits.
    EXPECT_EQ((*entries)[1].id, "ptx:pool:000001:avid:2a:0000000000000002");
    EXPECT_EQ((*entries)[1].absolutePath, "/Volumes/Studio/Song/Audio Files/b.wav");

    // A pool that holds no files is still a pool: the descriptor is found with a count of 0.
    auto emptyPool = loaded({poolOwner(0, block(1, 0x103A, bytes({0, 0, 0, 0})), {})});
    const auto owner = PTXOlderPoolReader::readAudioPoolDescriptor(emptyPool);
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->fileCount, 0);
    // The comparison holds only if the result has a value and that value is an empty list, so "no
    // files" stays distinct from "no pool found".
    EXPECT_EQ(PTXOlderPoolReader::readAudioPoolEntries(emptyPool), std::vector<PTXAudioPoolEntry>{});
}

TEST(PTXReaderOlderPool, Generation4PoolDescriptorThatDoesNotMatchIsAbsent) {
    const auto names = filesInFolder({"a.wav", "b.wav", "c.wav"}, "Studio", {"Song"});
    // Changes just the descriptor's last byte, which lies behind the closing record and has to be
    // zero.
    auto nonZeroTail = legacy04Descriptor(1);
    nonZeroTail.back() = std::byte{1};
    // Placed twice in a session it ties for the largest owner. The small empty owner beside the
    // pair is valid by itself, as the test above shows, but must not be picked in their place.
    const auto sameSize = poolOwner(1, filesInFolder({"a.wav"}, "S", {"x"}), {legacy04Descriptor(1)});
    struct Case {
        const char* name;
        std::vector<Bytes> blocks;
    };
    const Case kCases[] = {
        {"count 3, two descriptors", {poolOwner(3, names, {legacy04Descriptor(1), legacy04Descriptor(2)})}},
        {"closing record of block type 31", {poolOwner(1, names, {descriptor({.closingBlockType = 31})})}},
        {"non-zero bytes after the closing record", {poolOwner(1, names, {nonZeroTail})}},
        {"two owners of the largest size", {sameSize, sameSize, poolOwner(0, block(1, 0x103A, bytes({0, 0, 0, 0})), {})}},
        {"count of a million", {poolOwner(1'000'000, names, {})}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto reader = loaded(c.blocks);
        // Both calls have to report absence; an empty list from the second would pass for a pool
        // without files.
        EXPECT_FALSE(PTXOlderPoolReader::readAudioPoolDescriptor(reader));
        EXPECT_FALSE(PTXOlderPoolReader::readAudioPoolEntries(reader));
    }
}

// A region record: name, one byte, the width word, two bytes, then the four packed values.
Bytes regionRecord(std::string_view name, std::uint16_t widths, const Bytes& values, const Bytes& tail = {}) {
    Bytes payload;
    appendText(payload, name);
    appendU8(payload, 0);
    // Each hex digit of the word is the byte width of one value, the lowest digit for value 0:
    // 0x2041 means widths 1, 4, 0 and 2. The values follow in that order without gaps.
    appendU16(payload, widths);
    appendZeros(payload, 2);
    append(payload, values);
    append(payload, tail);
    return block(1, 0x2628, payload);
}

// Width word 0x4040: value 1 and value 3 four bytes each, values 0 and 2 absent.
Bytes simpleRegion(std::string_view name, std::uint32_t sourceOffset, std::uint32_t length, std::uint32_t clipGain = 0xFFFFFFFF) {
    Bytes values;
    appendU32(values, sourceOffset);
    appendU32(values, length);
    Bytes tail;
    appendU32(tail, clipGain);
    return regionRecord(name, 0x4040, values, tail);
}

// The generation-4 trailer is 23 bytes long, the pool index and 19 fixed bytes, so index 22 is its
// last byte.
Bytes legacy04Trailer(std::uint32_t poolIndex) {
    Bytes trailer;
    appendU32(trailer, poolIndex);
    append(trailer, bytes({0, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0xFF}));
    return trailer;
}

// Each pair is a region block and its trailer. The trailer lies inside the row block but outside
// the region block, directly behind it.
Bytes regionOwner(const std::vector<std::pair<Bytes, Bytes>>& rows) {
    Bytes payload;
    appendU32(payload, static_cast<std::uint32_t>(rows.size()));
    for (const auto& [region, trailer] : rows) {
        Bytes row = region;
        append(row, trailer);
        append(payload, block(1, 0x2629, row));
    }
    return block(1, 0x262A, payload);
}

// One region that does not decode makes the whole generation-4 list absent, since a shorter list
// would look complete. The generation-7 test below expects the opposite, a skipped row.
TEST(PTXReaderOlderPool, Generation4RegionsAreStrict) {
    // The explicit length of 6 keeps the zero bytes around the name; without it the string would
    // end at the first one and be empty. The reader has to strip both.
    auto reader = loaded({regionOwner({{simpleRegion(std::string("\0Kick\0", 6), 10, 480), legacy04Trailer(1)},
                                       {simpleRegion("Snare", 0, 96), legacy04Trailer(0)}})});
    // The second argument is the number of files in the pool, so with 2 the valid pool indices are
    // 0 and 1.
    const auto regions = PTXOlderPoolReader::readRegions(reader, 2);
    ASSERT_TRUE(regions);
    ASSERT_EQ(regions->size(), 2u);
    const auto& kick = (*regions)[0];
    EXPECT_EQ(kick.name, "Kick");
    EXPECT_EQ(kick.index, 0);
    EXPECT_EQ(kick.sampleRate, 48000);
    EXPECT_EQ(kick.sourceOffset, 10);
    EXPECT_EQ(kick.length, 480);
    EXPECT_EQ(kick.lengthB, 480);
    EXPECT_EQ(kick.lengthC, 480);
    EXPECT_EQ(kick.fileIndex, 1);
    // Generation-4 regions carry no record offset, while those from readRegionRows do.
    EXPECT_FALSE(kick.recordOffset);
    EXPECT_EQ((*regions)[1].index, 1);
    EXPECT_FALSE(PTXOlderPoolReader::readRegions(reader, 1)) << "pool index 1 is beyond a pool of one file";

    auto badTrailer = legacy04Trailer(0);
    // Changes only the last trailer byte, from FF to FE, to show that the fixed bytes are compared
    // up to the end.
    badTrailer[22] = std::byte{0xFE};
    const std::string longName(500, 'x');
    for (const auto& rows : {std::vector<std::pair<Bytes, Bytes>>{{simpleRegion("Snare", 0, 96), badTrailer}},
                             std::vector<std::pair<Bytes, Bytes>>{{simpleRegion(longName, 0, 96), legacy04Trailer(0)}}}) {
        auto refused = loaded({regionOwner(rows)});
        EXPECT_FALSE(PTXOlderPoolReader::readRegions(refused, 2));
    }
}

TEST(PTXReaderOlderPool, Generation7RegionsSkipRowsThatDoNotDecode) {
    // The trailer is much shorter here, 10 bytes against the 23 of generation 4, but it starts
    // with the pool index as well.
    Bytes poolIndex3;
    appendU32(poolIndex3, 3);
    appendZeros(poolIndex3, 6);
    auto reader = loaded({regionOwner({{simpleRegion(std::string(500, 'x'), 0, 1), poolIndex3},
                                       {simpleRegion("Vox", 7, 70), poolIndex3}})});
    // No pool size is passed, so file index 3 comes back as stored although the session holds no
    // pool; checking it against a pool is left to the caller.
    const auto regions = PTXOlderPoolReader::readRegionRows(reader);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].name, "Vox");
    // Indices count stored rows, not decoded ones, so a reference to a region by position still
    // finds the right one after a skipped row.
    EXPECT_EQ(regions[0].index, 1) << "the skipped row keeps its position";
    EXPECT_EQ(regions[0].fileIndex, 3);
    EXPECT_EQ(regions[0].sourceOffset, 7);
    EXPECT_EQ(regions[0].length, 70);
    EXPECT_TRUE(regions[0].recordOffset);
    EXPECT_TRUE(PTXOlderPoolReader::readRegionClipGain(reader).empty()) << "no clip-gain table, no binding";
}

// The packed values of a region record: the source offset (value 1) and the
// length (value 3), and between them the sync offset (value 2), the samples by
// which the item placing the region lies after the clip's start.
TEST(PTXReaderOlderPool, PackedExtents) {
    struct Case {
        const char* name;
        std::uint16_t widths;
        Bytes values;
        // Source offset first, then length. A value that is absent or cut off reads as 0, unlike
        // the sync offset, which then has no value at all.
        std::pair<std::uint32_t, std::uint32_t> extent;
        std::optional<std::int64_t> syncOffset;
    };
    const Case kCases[] = {
        // w0 = 1, w1 = 4, w2 = 0, w3 = 2.
        {"widths 0x2041", 0x2041, bytes({9, 0x10, 0x27, 0, 0, 0x34, 0x12}), {10000, 0x1234}, std::nullopt},
        // A width of 5 reads as 0 but the next field still skips all five bytes.
        {"width of five", 0x1050, bytes({1, 2, 3, 4, 5, 7}), {0, 7}, std::nullopt},
        {"values past the end", 0x4040, bytes({1, 0, 0, 0}), {1, 0}, std::nullopt},
        // w1 = 3, w2 = 2, w3 = 3: a sync offset of 306 samples.
        {"a sync offset", 0x3230, bytes({0x20, 0xA1, 0x07, 0x32, 0x01, 0x10, 0xE1, 0x4F}), {500'000, 0x4FE110}, 306},
        {"a sync offset past the end", 0x0240, bytes({1, 0, 0, 0, 5}), {1, 0}, std::nullopt},
    };
    // In the sync offset case the widths 3, 2 and 3 split the eight bytes into 20 A1 07, 32 01 and
    // 10 E1 4F, each low byte first: 0x07A120 is 500000, 0x0132 is 306, and the length is
    // 0x4FE110. In the case after it, width 2 has one byte left, so the 5 must not be returned as
    // an offset.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto reader = loaded({regionRecord("R", c.widths, c.values)});
        // The region record is the only block of the session, and the first block starts at byte
        // 31.
        const auto region = reader.blockHeader(31);
        ASSERT_TRUE(region);
        EXPECT_EQ(PTXOlderPoolReader::readRegionExtent(reader, *region), c.extent);
        EXPECT_EQ(PTXOlderPoolReader::readRegionSyncOffset(reader, *region), c.syncOffset);
    }
}

}  // namespace
