#include "VantrelPTXRead/Format/PTXStructureIndex.h"

#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include "VantrelCore/Platform/ByteCursor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <random>

namespace {

using namespace PTXTestSessions;

std::string buildFault(const Bytes& data, std::int64_t start = 31) {
    try {
        PTXStructureIndex::build(data, start);
    } catch (const PTXStructureIndex::Fault& fault) {
        return fault.what();
    }
    return "no fault";
}

TEST(PTXStructureIndex, IndexesAChainThatEndsAtTheLastByte) {
    const auto data = session({block(1, 0x1028, bytes({1, 2, 3})), block(7, 0x2030, {}), block(2, 0x2624, bytes({0, 0, 0, 0}))});
    const auto index = PTXStructureIndex::build(data, 31);
    ASSERT_EQ(index.entries.size(), 3u);
    EXPECT_EQ(index.entries[0], (PTXStructureIndex::Entry{31, 1, 5, 0x1028, 40, 43}));
    EXPECT_EQ(index.entries[1], (PTXStructureIndex::Entry{43, 7, 2, 0x2030, 52, 52}));
    EXPECT_EQ(index.entries[2].end, static_cast<std::int64_t>(data.size()));
}

TEST(PTXStructureIndex, RefusesBrokenChainsAtTheFurthestOffsetExamined) {
    const auto good = session({block(1, 0x1028, bytes({1, 2, 3})), block(1, 0x2030, bytes({9}))});
    auto badMarker = good;
    badMarker[43] = std::byte{0x5B};
    auto sizeOne = session({block(1, 0x1028, bytes({1, 2, 3})), blockWithSize(1, 1, 0x2030, bytes({9}))});
    auto overrun = good;
    overrun[46] = std::byte{5};  // the last block claims more than the file holds
    auto appended = good;
    appended.push_back(std::byte{0});
    struct Case {
        const char* name;
        Bytes data;
        std::string message;
    };
    const Case cases[] = {
        {"empty chain", session({}), "Invalid PTX root structure at byte 31."},
        {"damaged second header", badMarker, "Invalid PTX root structure at byte 43."},
        {"block of size 1", sizeOne, "Invalid PTX root structure at byte 43."},
        {"last block past the end", overrun, "Invalid PTX root structure at byte 43."},
        {"one byte appended", appended, "Invalid PTX root structure at byte 53."},
        {"one byte short", Bytes(good.begin(), good.end() - 1), "Invalid PTX root structure at byte 43."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(buildFault(c.data), c.message);
    }
    EXPECT_EQ(buildFault(good, 60), "Invalid PTX root structure at byte 60.");
}

TEST(PTXStructureIndex, ATrackRegistryMayCountItsSizeFromItsStart) {
    // Size 13 counted from the block start: the next block follows at offset + 13.
    Bytes registry = blockWithSize(1, 13, 0x2624, bytes({0, 0, 0, 0}));
    const auto data = session({registry, block(1, 0x1028, bytes({1}))});
    const auto index = PTXStructureIndex::build(data, 31);
    ASSERT_EQ(index.entries.size(), 2u);
    EXPECT_EQ(index.entries[0].end, 31 + 13);
    EXPECT_EQ(index.entries[1].offset, 31 + 13);

    // The same size on another content type is not excused: the chain is
    // looked for at the regular end, 51, and not found.
    EXPECT_EQ(buildFault(session({blockWithSize(1, 13, 0x2625, bytes({0, 0, 0, 0})), block(1, 0x1028, bytes({1}))})),
              "Invalid PTX root structure at byte 51.");
}

TEST(PTXStructureIndex, TwoCompleteReadingsAreRefused) {
    // A registry of size 16 at 31: the regular reading ends at 54, the other at
    // 47. The block at 54 ends the file; so does a block at 47 whose header
    // bytes 47..55 overlap it. Both chains are complete, so neither is trusted.
    Bytes data = session({});
    append(data, bytes({0x5A, 1, 0, 16, 0, 0, 0, 0x24, 0x26, 0, 0, 0, 0, 0, 0, 0}));
    append(data, bytes({0x5A, 1, 0, 9, 0, 0, 0}));
    append(data, bytes({0x5A, 1, 0, 2, 0, 0, 0, 0x00, 0x10}));
    ASSERT_EQ(data.size(), 63u);
    EXPECT_EQ(buildFault(data), "Invalid PTX root structure at byte 54.");
}

TEST(PTXStructureIndex, AVeryLongChainDoesNotExhaustTheStack) {
    // Track registries: each has a second reading to try, which finds a block
    // header inside the registry and fails only behind it, so every registry
    // stays open while the chain behind it is read.
    Bytes data = session({});
    const Bytes registry = block(1, 0x2624, bytes({0, 0, 0x5A, 1, 0, 2, 0, 0, 0}));
    for (int i = 0; i < 200000; ++i) append(data, registry);
    const auto index = PTXStructureIndex::build(data, 31);
    EXPECT_EQ(index.entries.size(), 200000u);
    data.push_back(std::byte{0});
    EXPECT_EQ(buildFault(data), "Invalid PTX root structure at byte " + std::to_string(data.size() - 1) + ".");
}

TEST(PTXStructureIndex, UniqueEntryAndHeaderParse) {
    const auto data = session({block(1, 0x2603, {}), block(2, 0x2603, {}), block(1, 0x1028, bytes({1}))});
    const auto index = PTXStructureIndex::build(data, 31);
    EXPECT_FALSE(PTXStructureIndex::uniqueEntry(index.entries, 0x2603));
    ASSERT_TRUE(PTXStructureIndex::uniqueEntry(index.entries, 0x2603, 2));
    EXPECT_EQ(PTXStructureIndex::uniqueEntry(index.entries, 0x2603, 2)->offset, 40);
    EXPECT_FALSE(PTXStructureIndex::uniqueEntry(index.entries, 0x0326));

    EXPECT_TRUE(PTXStructureIndex::Entry::parse(data, 49));
    EXPECT_FALSE(PTXStructureIndex::Entry::parse(data, 49, 57)) << "bound before the block's end";
    EXPECT_FALSE(PTXStructureIndex::Entry::parse(data, -1));
    EXPECT_FALSE(PTXStructureIndex::Entry::parse(data, static_cast<std::int64_t>(data.size()) - 8));
    EXPECT_FALSE(PTXStructureIndex::Entry::parse(data, 40, static_cast<std::int64_t>(data.size()) + 1));
}

// The header rule alone: a block whose size runs past its container or the
// buffer still reads as a header (for a check that reports the overrun), and
// everything that is no header reads as none.
TEST(PTXStructureIndex, TheHeaderRuleWithoutTheEndCheck) {
    auto overrun = block(1, 0x2603, bytes({1, 2, 3}));
    overrun[3] = std::byte{40};  // claims 40 bytes from byte 7
    auto sizeOne = block(1, 0x2603, {});
    sizeOne[3] = std::byte{1};
    auto noMarker = block(1, 0x2603, {});
    noMarker[0] = std::byte{0x5B};
    struct Case {
        const char* name;
        Bytes data;
        std::int64_t at;
        std::optional<std::int64_t> end;
    };
    const Case cases[] = {
        {"a whole block", block(1, 0x2603, bytes({1, 2, 3})), 0, 12},
        {"a size past the buffer", overrun, 0, 47},
        {"size 1", sizeOne, 0, std::nullopt},
        {"no marker", noMarker, 0, std::nullopt},
        {"fewer than nine bytes left", block(1, 0x2603, bytes({1, 2, 3})), 4, std::nullopt},
        {"a negative offset", block(1, 0x2603, {}), -1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto header = PTXStructureIndex::Entry::header(c.data, c.at);
        ASSERT_EQ(header.has_value(), c.end.has_value());
        if (!header) continue;
        EXPECT_EQ(header->end, *c.end);
        EXPECT_EQ(header->payloadStart, c.at + 9);
        EXPECT_EQ(PTXStructureIndex::Entry::parse(c.data, c.at).has_value(), *c.end <= static_cast<std::int64_t>(c.data.size()))
            << "parse is the header rule and the end check";
    }
}

// The header is read straight from the bytes; at every offset of a buffer with
// markers scattered through seeded bytes (and at offsets off either end), it
// says what a checked cursor reading of the nine bytes says.
TEST(PTXStructureIndex, TheHeaderAtEveryOffsetIsTheCursorReading) {
    std::mt19937 random(7);
    Bytes data(600);
    for (auto& b : data) b = std::byte{static_cast<std::uint8_t>(random() % 4 == 0 ? 0x5A : random() % 256)};
    const auto concat = [](Bytes a, const Bytes& b) { a.insert(a.end(), b.begin(), b.end()); return a; };
    data = concat(concat(block(1, 0x2603, bytes({1, 2, 3})), data), block(2, 0x1028, {}));
    const auto length = static_cast<std::int64_t>(data.size());
    std::int64_t headers = 0;
    for (std::int64_t at = -2; at <= length + 1; ++at) {
        SCOPED_TRACE(at);
        std::optional<PTXStructureIndex::Entry> expected;
        if (at >= 0 && at + 9 <= length) {
            ByteCursor cursor(std::span<const std::byte>(data).subspan(static_cast<std::size_t>(at)));
            const auto marker = cursor.u8("marker");
            const auto blockType = cursor.u16le("type");
            const auto size = cursor.u32le("size");
            const auto contentType = cursor.u16le("content");
            if (marker == 0x5A && size >= 2)
                expected = PTXStructureIndex::Entry{at, blockType, size, contentType, at + 9, at + 7 + size};
        }
        EXPECT_EQ(PTXStructureIndex::Entry::header(data, at), expected);
        const bool inside = expected && expected->end <= length;
        EXPECT_EQ(PTXStructureIndex::Entry::parse(data, at), inside ? expected : std::nullopt);
        headers += expected.has_value();
    }
    EXPECT_GT(headers, 50);
}

}  // namespace
