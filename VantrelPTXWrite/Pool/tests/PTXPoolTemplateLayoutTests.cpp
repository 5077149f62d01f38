#include "VantrelPTXWrite/Pool/PTXPoolLayouts.h"

#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Pool/testsupport/PTXPoolTestPack.h"
#include "VantrelPTXWrite/Templates/PTXTemplateCatalog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
