#include "VantrelPTXWrite/Pool/PTXPoolLayouts.h"

#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Pool/testsupport/PTXPoolTestPack.h"
#include "VantrelPTXWrite/Templates/PTXTemplateCatalog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using Bytes = std::vector<std::byte>;

// One top-level block: 5A, block type 1, stored size, content type, payload, and
// seven tail bytes (`tail` each): the block ends seven bytes past its stored size.
Bytes block(std::uint16_t contentType, std::size_t payload, std::uint8_t tail = 0) {
    const auto size = static_cast<std::uint32_t>(2 + payload + 7);
    Bytes b{std::byte{0x5A}, std::byte{1}, std::byte{0}};
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::byte>(size >> (8 * i)));
    b.push_back(static_cast<std::byte>(contentType & 0xFF));
    b.push_back(static_cast<std::byte>(contentType >> 8));
    b.insert(b.end(), payload, std::byte{0x11});
    b.insert(b.end(), 7, static_cast<std::byte>(tail));
    return b;
}

// A block of stored size 3 (content type and one byte), too small to be kept.
Bytes smallBlock(std::uint16_t contentType) {
    return {std::byte{0x5A}, std::byte{1}, std::byte{0}, std::byte{3}, std::byte{0}, std::byte{0}, std::byte{0},
            static_cast<std::byte>(contentType & 0xFF), static_cast<std::byte>(contentType >> 8), std::byte{0x22}};
}

// A track registry whose size counts from the block start, as some sessions store it.
Bytes registryCountedFromItsStart(std::size_t payload) {
    auto b = block(0x2624, payload);
    b.resize(b.size() - 7);
    const auto size = static_cast<std::uint32_t>(b.size());
    for (int i = 0; i < 4; ++i) b[3 + i] = static_cast<std::byte>(size >> (8 * i));
    return b;
}

Bytes session(std::initializer_list<Bytes> blocks) {
    Bytes out(31, std::byte{0x03});
    for (const auto& b : blocks) out.insert(out.end(), b.begin(), b.end());
    return out;
}

// The header, every prefix and span, and the seven bytes of the trailer.
Bytes rebuilt(std::span<const std::byte> buffer, const PTXPoolTemplateLayout& layout) {
    Bytes out(buffer.begin(), buffer.begin() + 31);
    for (const auto& b : layout.blocks) {
        out.insert(out.end(), b.prefix.begin(), b.prefix.end());
        out.insert(out.end(), buffer.begin() + b.offset, buffer.begin() + b.offset + b.size);
    }
    out.insert(out.end(), buffer.end() - 7, buffer.end());
    return out;
}

TEST(PTXPoolTemplateLayout, PrefixesCarryTailsAndSmallBlocks) {
    // A block of stored size 3 is not kept: it travels in the next prefix.
    const auto buffer = session({block(0x1004, 20, 0xAB), smallBlock(0x3000), block(0x262A, 10)});
    const auto layout = PTXPoolTemplateLayout::parse(buffer);
    ASSERT_EQ(layout.blocks.size(), 2u);
    EXPECT_EQ(layout.blocks[0].offset, 31);
    EXPECT_EQ(layout.blocks[0].size, 29);
    EXPECT_EQ(layout.blocks[0].contentType, 0x1004);
    EXPECT_TRUE(layout.blocks[0].prefix.empty());
    EXPECT_EQ(layout.blocks[1].contentType, 0x262A);
    EXPECT_EQ(layout.blocks[1].prefix.size(), 7u + 10u) << "the tail of 0x1004 and the whole small block";
    EXPECT_EQ(layout.blocks[1].prefix.front(), std::byte{0xAB});
    EXPECT_EQ(rebuilt(buffer, layout), buffer);
    EXPECT_NO_THROW(PTXPoolTemplateLayout::parse(session({block(0x3000, 4), block(0x3000, 4)})))
        << "a type without a base template may repeat";
}

// The trailer is the end of the session registry's last row, which holds an
// address: zero in the sessions Pro Tools saved (all under 16 MiB), 01 in its
// fourth byte once the addressed block lies past 16 MiB. A session the writer
// grew that far (1,200 tracks of 50 clips) was refused before; its bytes are kept.
TEST(PTXPoolTemplateLayout, ATrailerHoldingAnAddressPastSixteenMebibytesIsKept) {
    auto buffer = session({block(0x1004, 4), block(0x0002, 20)});
    buffer[buffer.size() - 7] = std::byte{0x01};
    const auto layout = PTXPoolTemplateLayout::parse(buffer);
    EXPECT_EQ(rebuilt(buffer, layout), buffer);
}

TEST(PTXPoolTemplateLayout, ShapesTheSpliceCannotRebuildAreRefused) {
    struct Case {
        const char* name;
        Bytes buffer;
        std::string message;
    };
    const Case cases[] = {
        {"no chain of blocks", Bytes(40, std::byte{0}), "Invalid template: audio-pool root structure: Invalid PTX root structure"},
        {"a small block after the last kept one", session({block(0x1004, 4), smallBlock(0x3000)}),
         "Invalid template: audio-pool root trailer"},
        {"a size that counts the tail", session({block(0x1004, 4), registryCountedFromItsStart(20), block(0x262A, 4)}),
         "Invalid template: audio-pool owner span 0x2624"},
        {"no block", Bytes(31, std::byte{0}), "Invalid template: audio-pool root structure: "},
        {"two metadata owners", session({block(0x1004, 4), block(0x1004, 4)}),
         "Invalid template: audio-pool donor owner 0x1004 count 2"},
        {"two sessions registries", session({block(0x2624, 4), block(0x0002, 4), block(0x0002, 6)}),
         "Invalid template: audio-pool donor owner 0x2 count 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            PTXPoolTemplateLayout::parse(c.buffer);
            ADD_FAILURE() << "no error";
        } catch (const BuildFailure& e) {
            if (e.code != BuildFailure::Code::expand) throw;
            EXPECT_THAT(e.what(), testing::StartsWith(c.message));
        }
    }
}

// A pool metadata owner with no descriptors: its row count, its name table and
// what follows behind the table (the trailer), then bytes of the next block
// that must not be read as part of it.
struct MetadataOwner {
    Bytes buffer;
    PTXPoolSlot owner;
};

MetadataOwner metadataOwner(const Bytes& trailer) {
    Bytes b{std::byte{0x5A}, std::byte{1}, std::byte{0}, {}, {}, {}, {}, std::byte{0x04}, std::byte{0x10}};
    b.insert(b.end(), 4, std::byte{0});  // descriptor count
    const Bytes names{std::byte{0x5A}, std::byte{1}, std::byte{0}, std::byte{6}, {}, {}, {}, std::byte{0x3A}, std::byte{0x10},
                      {}, {}, {}, {}};
    b.insert(b.end(), names.begin(), names.end());
    b.insert(b.end(), trailer.begin(), trailer.end());
    const auto end = static_cast<std::int64_t>(b.size());
    for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(3 + i)] = static_cast<std::byte>((end - 7) >> (8 * i));
    b.insert(b.end(), 8, std::byte{0x77});
    return {b, PTXPoolSlot{.offset = 0, .size = end - 7, .end = end}};
}

Bytes bytesOf(std::initializer_list<int> values) {
    Bytes out;
    for (const int v : values) out.push_back(static_cast<std::byte>(v));
    return out;
}

// Behind the descriptors Pro Tools 2019 writes nothing, 2022 and later four zero
// bytes and an empty second name table, whole or cut where its size would end
// counted from its first byte (ten bytes in all); any other bytes there are
// refused with what they are.
TEST(PTXPoolMetadataLayout, TheTrailerIsNothingOrAnEmptyNameTableWholeOrCut) {
    struct Case {
        const char* name;
        Bytes trailer;
        std::optional<std::string> message;  // nothing: accepted
    };
    const Case cases[] = {
        {"nothing", {}, std::nullopt},
        {"an empty name table", bytesOf({0, 0, 0, 0, 0x5A, 1, 0, 6, 0, 0, 0, 0x3A, 0x10, 0, 0, 0, 0}), std::nullopt},
        {"of another block type", bytesOf({0, 0, 0, 0, 0x5A, 2, 0, 6, 0, 0, 0, 0x3A, 0x10, 0, 0, 0, 0}), std::nullopt},
        {"cut where its size ends", bytesOf({0, 0, 0, 0, 0x5A, 1, 0, 6, 0, 0}), std::nullopt},
        {"cut, of another size", bytesOf({0, 0, 0, 0, 0x5A, 1, 0, 6, 1, 0}), "Invalid template: pool metadata trailer 10:"},
        {"a lead that is not zero", bytesOf({0, 0, 1, 0, 0x5A, 1, 0, 6, 0, 0}),
         "Invalid template: pool metadata trailer 10:000001005a0100060000"},
        {"no marker", bytesOf({0, 0, 0, 0, 0x5B, 1, 0, 6, 0, 0}), "Invalid template: pool metadata trailer 10:"},
        {"a two-byte block type", bytesOf({0, 0, 0, 0, 0x5A, 1, 1, 6, 0, 0}), "Invalid template: pool metadata trailer 10:"},
        {"a table with a row", bytesOf({0, 0, 0, 0, 0x5A, 1, 0, 6, 0, 0, 0, 0x3A, 0x10, 1, 0, 0, 0}),
         "Invalid template: pool metadata trailer 17:"},
        {"another size", bytesOf({0, 0, 0, 0, 0x5A, 1, 0, 7, 0, 0, 0, 0x3A, 0x10, 0, 0, 0, 0}),
         "Invalid template: pool metadata trailer 17:"},
        {"another content type", bytesOf({0, 0, 0, 0, 0x5A, 1, 0, 6, 0, 0, 0, 0x3B, 0x10, 0, 0, 0, 0}),
         "Invalid template: pool metadata trailer 17:"},
        {"one byte more than the cut table", bytesOf({0, 0, 0, 0, 0x5A, 1, 0, 6, 0, 0, 0}),
         "Invalid template: pool metadata trailer 11:"},
        {"the lead alone", bytesOf({0, 0, 0, 0}), "Invalid template: pool metadata trailer 4:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto m = metadataOwner(c.trailer);
        try {
            const auto layout = PTXPoolMetadataLayout::parse(m.buffer, m.owner);
            EXPECT_FALSE(c.message) << "accepted";
            EXPECT_EQ(layout.trailerEnd - layout.trailerBegin, static_cast<std::int64_t>(c.trailer.size()));
            EXPECT_EQ(layout.trailerEnd, m.owner.end);
        } catch (const BuildFailure& e) {
            if (e.code != BuildFailure::Code::expand) throw;
            ASSERT_TRUE(c.message) << e.what();
            EXPECT_THAT(e.what(), testing::StartsWith(*c.message));
        }
    }
}

// Every session Pro Tools saved, and the pack's own empty session, has the
// shape: a check that refused one would refuse what the expansion meets.
TEST(PTXPoolTemplateLayout, EverySavedSessionAndThePacksEmptySessionHaveTheShape) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const auto pack = PTXPoolTestPack::sessionPack();
    const auto* empty = TemplatePacks::findAvailable(pack, PTXTemplateCatalog::kSessionEmpty);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(rebuilt(empty->bytes, PTXPoolTemplateLayout::parse(empty->bytes)), empty->bytes);
    const auto sessions = PTXWriteFixtures::allSessions();
    ASSERT_FALSE(sessions.empty());
    for (const auto& path : sessions) {
        SCOPED_TRACE(path.filename().string());
        const auto buffer = PTXWriteFixtures::descrambled(path);
        try {
            EXPECT_EQ(rebuilt(buffer, PTXPoolTemplateLayout::parse(buffer)), buffer);
        } catch (const BuildFailure& e) {
            if (e.code != BuildFailure::Code::expand) throw;
            ADD_FAILURE() << e.what();
        }
    }
}

}  // namespace
