/*
 * Checks how new tracks enter the registry block 0x0002, whose items name other blocks by their
 * byte offset in the session. The first tests change one hand-built registry and read fixed
 * positions back through u32At, so registry(), item() and the numbers in the assertions have to
 * change together. Others check that a missing family row and a replacement past the end are
 * refused. The last test compares two ways of growth on real sessions: one track at a time through
 * grownTrackByTrack, and all at once through growRegistry.
 */
#include "VantrelPTXWrite/Tracks/PTXTrackRegistryGrowth.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Tracks/PTXTrackCatalogWriter.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"
#include "VantrelPTXWrite/Layout/PTXLayoutPlan.h"
#include "VantrelPTXWrite/Tracks/PTXTrackWriter.h"

#include <gtest/gtest.h>

#include <span>

namespace {

using namespace PTXTestSessions;
namespace R = PTXTrackRegistryWriter;

// Reads a little-endian number by starting at its highest byte: F4 01 00 00 gives 500. The four
// bytes from `at` must lie inside b, as the index is not checked.
std::uint32_t u32At(const Bytes& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | std::to_integer<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// An item takes 5 + 4 + 6 = 15 bytes with its address at +5. In a family row the items start at
// +13, so the address of item k is at +18 + 15 * k.
void item(Bytes& b, std::uint32_t address) {
    append(b, bytes({1, 4, 0, 1, 0}));
    appendU32(b, address);
    appendZeros(b, 6);
}

// A registry of four rows: the roster's family row (owner 500), its depth-2
// 0x2716 row, the 0x2624 family row (owner 900) and the 0x262a family row.
Bytes registry() {
    // The row count lands at byte 9, behind the block header. Each row is preceded by a 6-byte
    // prefix, its depth and a content type, so the first row starts at 9 + 4 + 6 = 19.
    Bytes p;
    appendU32(p, 4);
    append(p, bytes({1, 0, 0, 0, 0x19, 0x25}));
    append(p, bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0}));
    appendU32(p, 1);
    item(p, 500);
    // This prefix belongs to the next row but directly follows the items of the one before. Items
    // added to the family row must therefore go in ahead of it.
    append(p, bytes({2, 0, 0, 0, 0x19, 0x25}));
    append(p, bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0x16, 0x27}));
    // The depth-2 row repeats the owner address at +11, behind its own content type, and has its
    // item count at +20. Its one item ends at +39.
    appendU32(p, 500);
    appendU8(p, 0);
    appendU32(p, 0);
    appendU32(p, 1);
    item(p, 600);
    append(p, bytes({1, 0, 0, 0, 0x24, 0x26}));
    append(p, bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0}));
    appendU32(p, 1);
    item(p, 900);
    append(p, bytes({1, 0, 0, 0, 0x2A, 0x26}));
    append(p, bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0}));
    appendU32(p, 1);
    item(p, 950);
    return block(1, 0x0002, p);
}

TEST(PTXTrackRegistryGrowth, FamilyRowItems) {
    auto reg = registry();
    const auto row = R::familyRow(reg, 500, true);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->offset, 19);
    const std::int64_t two[] = {700, 800};
    // Two items add 30 bytes, and three fields must follow: the block size at byte 3, the count in
    // the row (1 to 3) and the position of the next prefix, which moves from +28 to +58.
    R::appendItems(reg, *row, two);
    EXPECT_EQ(reg.size(), registry().size() + 30);
    EXPECT_EQ(u32At(reg, 3) + 7, reg.size());
    EXPECT_EQ(u32At(reg, 19 + 9), 3u);
    EXPECT_EQ(u32At(reg, 19 + 18 + 15), 700u);
    EXPECT_EQ(u32At(reg, 19 + 18 + 30), 800u);
    // The following prefix {2, 0x2519} is intact behind the new items.
    EXPECT_EQ(Bytes(reg.begin() + 19 + 58, reg.begin() + 19 + 64), bytes({2, 0, 0, 0, 0x19, 0x25}));

    // The row is looked up again because the earlier result was taken while the row still had one
    // item.
    const auto grown = R::familyRow(reg, 500, true);
    // Position 1 puts 650 between 500 and 700, so the item that names the owner stays first.
    R::insertItem(reg, *grown, 1, 650);
    EXPECT_EQ(u32At(reg, 19 + 9), 4u);
    EXPECT_EQ(u32At(reg, 19 + 18 + 15), 650u);
    EXPECT_EQ(u32At(reg, 19 + 18 + 30), 700u);
    // An owner address that no family row names gives an empty result.
    EXPECT_FALSE(R::familyRow(reg, 501, true));
}

TEST(PTXTrackRegistryGrowth, PathIndexesOfFlaggedRosterRows) {
    auto reg = registry();
    R::rewritePathIndexes(reg, 7);
    // The family row takes 28 bytes and the next prefix 6, which puts the depth-2 row at 53. Its
    // flag is at +4 and its path index at +5.
    const auto depth2 = 19 + 34;
    EXPECT_EQ(u32At(reg, depth2 + 5), 7u);
    reg[depth2 + 4] = std::byte{0};
    R::rewritePathIndexes(reg, 9);
    EXPECT_EQ(u32At(reg, depth2 + 5), 7u);  // a row of flag 0 keeps its index
}

TEST(PTXTrackRegistryGrowth, TrackRegistryFamilyRebuilt) {
    auto reg = registry();
    const R::Family2624Layout layout{.registryOffset = 900,
                                     .videoRowOffsets = {},
                                     .otherRowOffsets = {913, 2000},
                                     .details = {{.rowOffset = 913, .rowContentType = 0x261c, .rowBlockType = 6,
                                                  .mixerOwnerOffset = 922, .insertAreaOffset = 1000, .ordinal = 1, .hasMixer = true},
                                                 {.rowOffset = 2000, .rowContentType = 0x2621, .rowBlockType = 17,
                                                  .mixerOwnerOffset = 0, .insertAreaOffset = 2100, .ordinal = 2, .hasMixer = false}}};
    R::rebuildFamily2624(layout, reg);
    // One family row gives way to a new one and two detail rows, so the count goes from 4 to 6.
    EXPECT_EQ(u32At(reg, 9), 4u - 1 + 1 + 2);
    EXPECT_EQ(u32At(reg, 3) + 7, reg.size());
    // The depth-2 row takes 39 bytes and the prefix behind it 6, so the 0x2624 family row starts
    // at 98.
    const std::size_t family = 19 + 34 + 45;
    EXPECT_EQ(u32At(reg, family + 9), 3u);
    // The second item is the first track row; the registry's own address keeps the first place,
    // which makes three items for two tracks.
    EXPECT_EQ(u32At(reg, family + 18 + 15), 913u);
    const auto detail = family + 15 * 3 + 19;  // after the family row and its following prefix {4, 0x2624}
    EXPECT_EQ(u32At(reg, detail - 6), 4u);
    // The mixer row takes 61 bytes, and its last item, at +46, holds the insert area address at +5
    // within the item. With the 6-byte prefix the next row is 67 bytes on.
    EXPECT_EQ(u32At(reg, detail + 46 + 5), 1000u);
    const auto instrument = detail + 67;
    // Without a mixer the detail row sits at depth 3 instead of 4 and takes 50 bytes instead of
    // 61.
    EXPECT_EQ(u32At(reg, instrument - 6), 3u);
    // The rebuilt family ends with the prefix of the row behind it.
    EXPECT_EQ(Bytes(reg.begin() + static_cast<std::ptrdiff_t>(instrument + 50), reg.begin() + static_cast<std::ptrdiff_t>(instrument + 56)),
              bytes({1, 0, 0, 0, 0x2A, 0x26}));
    EXPECT_EQ(u32At(reg, instrument + 56 + 18), 950u);
}

// A roster whose family row the registry lacks would leave the new rows
// unregistered: the growth refuses instead.
TEST(PTXTrackRegistryGrowth, AMissingFamilyRowIsRefused) {
    Bytes rows;
    for (int k = 0; k < 2; ++k) {
        Bytes row = bytes({0, 0});
        appendU32(row, 1);
        appendText(row, "A");
        appendZeros(row, 20);
        append(rows, block(10, 0x251a, row));
    }
    // The 31 leading bytes put the roster at offset 31, while the roster row of the registry names
    // owner 500, so the lookup finds no row.
    Bytes buffer(31, std::byte{0});
    append(buffer, block(1, 0x2519, rows));
    auto reg = registry();
    try {
        R::growTrack(buffer, reg, 0, 1, "mono", 0, 2, {}, "aux", std::nullopt);
        FAIL() << "grown without the roster's family row";
    } catch (const BuildFailure& e) {
        // A failure with another code is thrown on, so that it cannot pass for the expected
        // refusal.
        if (e.code != BuildFailure::Code::layout) throw;
        EXPECT_NE(std::string(e.what()).find("family row of 0x2519 is missing"), std::string::npos) << e.what();
    }
}

TEST(PTXTrackRegistryGrowth, ReassemblyNeverLeavesAnOldBlockStanding) {
    Bytes session(40, std::byte{0xAA});
    // Both offsets refer to the session before any replacement. The later block grows by 3 and the
    // earlier one shrinks by 2, so the bytes meant for 30 end up at 28.
    PTXTrackWriter::reassemble(session, {{.offset = 30, .replaced = 5, .bytes = Bytes(8, std::byte{1}), .contentType = 0x2624},
                                         {.offset = 10, .replaced = 4, .bytes = Bytes(2, std::byte{2}), .contentType = 0x1054}});
    ASSERT_EQ(session.size(), 40u + 3 - 2);
    EXPECT_EQ(session[10], std::byte{2});
    EXPECT_EQ(session[28], std::byte{1});
    const auto before = session;
    try {
        // The session now has 41 bytes and 35 + 13 = 48 lies past them. The second block would
        // fit, yet the session must stay as it was: one bad block stops the whole reassembly.
        PTXTrackWriter::reassemble(session, {{.offset = 35, .replaced = 13, .bytes = Bytes(20, std::byte{3}), .contentType = 0x2624},
                                             {.offset = 0, .replaced = 2, .bytes = Bytes(1, std::byte{4}), .contentType = 0x1054}});
        FAIL() << "a block past the end was replaced";
    } catch (const BuildFailure& e) {
        if (e.code != BuildFailure::Code::expand) throw;
        EXPECT_EQ(std::string(e.what()), "Invalid template: track-composition owner 0x2624 ends at byte 48, past the session's 41 bytes");
    }
    EXPECT_EQ(session, before);
}

// The plain growth the registry's is proven against: every track through
// growTrack, one after the other, on the registry copy, put back in place.
Bytes grownTrackByTrack(Bytes session, std::span<const R::GrowthTrack> tracks) {
    const auto index = PTXStructureIndex::build(session, PTXStructureIndex::rootOffset);
    const auto owner = PTXStructureIndex::uniqueEntry(index.entries, 0x0002);
    Bytes registry(session.begin() + owner->offset, session.begin() + owner->end);
    // c numbers all tracks from 0, audio numbers just the audio tracks, and channelBase adds up
    // the channels of the audio tracks already grown. Other kinds move only c.
    std::int64_t c = 0, audio = 0, channelBase = 0;
    for (const auto& t : tracks) {
        const bool isAudio = t.kind == "audio";
        R::growTrack(session, registry, c, static_cast<std::int64_t>(tracks.size()), t.format, channelBase, 2, {}, t.kind,
                     isAudio ? std::optional(audio) : std::nullopt);
        if (isAudio) {
            channelBase += PTXTrackCatalogWriter::channelCount(t.format);
            ++audio;
        }
        ++c;
    }
    // The range was found before the growth, so it holds only as long as growTrack leaves the
    // session bytes up to the registry's end in place. The grown registry may be longer than the
    // range it replaces.
    session.erase(session.begin() + owner->offset, session.begin() + owner->end);
    session.insert(session.begin() + owner->offset, registry.begin(), registry.end());
    return session;
}

// The tracks after the first grow at once; the bytes are those of the growth
// track by track, on the registries of real sessions, for every mix of kinds.
TEST(PTXTrackRegistryGrowth, TheTracksGrownAtOnceGiveTheBytesOfTheGrowthTrackByTrack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::vector<Bytes> sessions;
    for (const auto& path : PTXWriteFixtures::emptySessions2022()) sessions.push_back(PTXWriteFixtures::descrambled(path));
    for (const char* name : {"escuela__asas.ptx", "Musc156__Vocal Comping Session.Edited.ptx"})
        sessions.push_back(PTXWriteFixtures::descrambled(PTXWriteFixtures::session(name)));
    const R::GrowthTrack kKinds[] = {{"audio", "mono"}, {"audio", "stereo"}, {"aux", "stereo"},
                                     {"midi", "mono"},  {"audio", "5.1"},    {"instrument", "stereo"}};
    for (std::size_t s = 0; s < sessions.size(); ++s) {
        for (const std::size_t count : {1u, 2u, 3u, 7u, 60u}) {
            for (std::size_t mix = 0; mix < 3; ++mix) {
                SCOPED_TRACE("session " + std::to_string(s) + ", " + std::to_string(count) + " tracks, mix " +
                             std::to_string(mix));
                std::vector<R::GrowthTrack> tracks;
                for (std::size_t k = 0; k < count; ++k)
                    tracks.push_back(mix == 0 ? kKinds[0] : kKinds[(k * (mix + 1)) % std::size(kKinds)]);
                Bytes plain;
                try {
                    plain = grownTrackByTrack(sessions[s], tracks);
                } catch (const std::exception& refused) {
                    // Where the growth track by track refuses a session, the growth at once must
                    // refuse it too; the exception type and text may differ.
                    EXPECT_THROW(R::growRegistry(sessions[s], {}, tracks), std::exception) << refused.what();
                    continue;
                }
                EXPECT_TRUE(R::growRegistry(sessions[s], {}, tracks).session == plain);
            }
        }
    }
}

}  // namespace

