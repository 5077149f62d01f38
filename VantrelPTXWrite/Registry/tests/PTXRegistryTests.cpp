/*
 * Exercises registry parsing, address shifting, owner lookup and auditing on rows built in memory,
 * so the expected numbers can be worked out by hand. Many tests start from smallSession, whose
 * blocks begin at 31, 44, 53 and 64, and read or patch its address fields at the fixed positions
 * below. Shifts rewrite addresses and leave the buffer's length alone, which keeps those positions
 * valid after a call. The audit cases plant one wrong value at a time and check the text that
 * names it.
 */
#include "VantrelPTXWrite/Registry/PTXRegistry.h"

#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"
#include "VantrelPTXWrite/Registry/testsupport/PTXRegistryRows.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace PTXRegistryRows;
using PTXRegistry::Insertion;
using PTXTestSessions::append;
using PTXTestSessions::bytes;

// Field positions in the small session (registry payload at 73, rows from 83).
constexpr std::int64_t kListAddress = 101;
// The list row is 34 bytes, so the owner row starts at 83 + 34 = 117, and its owner site, at byte
// 11, is at 128.
constexpr std::int64_t kOwnerSite = 128;
// 117 + 20 bytes up to the reference count (no child records) + 4 for the count + 5 leading item
// bytes = 146.
constexpr std::int64_t kOwnerReference = 146;
// The owner row is 45 bytes, so the last row starts at 162 and its address is 18 bytes in.
constexpr std::int64_t kSingleAddress = 180;

// Takes the buffer by value, so the caller's session stays unpatched. Bytes are written lowest
// first to match the registry's little-endian fields; at + 3 must lie inside the buffer.
Bytes withU32(Bytes b, std::int64_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(at + i)] = static_cast<std::byte>(v >> (8 * i));
    return b;
}

TEST(PTXRegistry, PayloadsThatDoNotParse) {
    const auto good = payload({listRow({31}), singleRow(44)});
    // One byte too many here and one too few below: the rows must fill the payload exactly.
    auto longer = good;
    append(longer, bytes({0}));
    auto shorter = good;
    shorter.pop_back();
    struct Case {
        const char* name;
        Bytes payload;
    };
    // The first two cases patch the u32 fields at 0 and 4 of the payload head. The last has kind
    // 1, no child records and trailer kind 2, and is refused for that trailer kind.
    const Case cases[] = {
        {"row count 0", withU32(good, 0, 0)},
        {"header word not 1", withU32(good, 4, 2)},
        {"last row ends before the payload end", longer},
        {"last row ends after the payload end", shorter},
        {"0x251b kind 1 without a child record needs trailer kind 3",
         payload({ownerRow(1, 0x251b, 1, 31, {}, {31}, 2, 0x2519)})},
    };
    // The unedited payload has to parse, or the edited copies below would prove nothing by
    // failing.
    EXPECT_TRUE(PTXRegistry::parseEntries(good).has_value());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(PTXRegistry::parseEntries(c.payload).has_value());
    }
}

TEST(PTXRegistry, ARowTwoLayoutsAcceptIsNotRecognised) {
    // A 28-byte single-reference row followed by bytes that also read as the
    // trailer of a 34-byte one, with a row marker after each length.
    auto twoFit = payload({singleRow(31)});
    append(twoFit, bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
    // The row starts at 10, behind the payload head. Read as 28 bytes, it is followed by a marker
    // at row byte 28; read as 34 bytes, its trailer is kind 0xFFFFFFFF with type 0x0001 and a
    // marker follows at row byte 34. Both fit, so there is no result.
    EXPECT_EQ(PTXRegistry::parseRow(twoFit, 10, false), std::nullopt);
    // Row bytes 32 and 33 hold the trailer type 01 00; clearing the first makes it zero and leaves
    // the 28-byte reading alone.
    twoFit[10 + 32] = std::byte{0};  // the 34-byte reading needs a non-zero trailer type
    const auto one = PTXRegistry::parseRow(twoFit, 10, false);
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->length, 28);
}

TEST(PTXRegistry, RowLayoutsAndTheirAddressFields) {
    const auto rows = PTXRegistry::parseEntries(payload({
        listRow({31, 44}),
        singleRow(44, 2, 0x242e),
        ownerRow(0, 0x2551, 0, 44, {{0x258b, 53}, {0x2501, 60}}, {70}, 6, 0x2587),
        singleRow(31),
    }));
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), 4u);
    // 9 header bytes + 4 count bytes + 5 leading item bytes = 18; the second item's address is 15
    // bytes later.
    EXPECT_EQ((*rows)[0].addressOffsets, (std::vector<std::int64_t>{18, 33}));
    EXPECT_EQ((*rows)[1].length, 34);
    EXPECT_EQ((*rows)[2].kind, PTXRegistry::RowKind::owner);
    // The child addresses come first, each 2 bytes into its 11-byte record (20 + 2 and 31 + 2);
    // the reference follows at 42 + 4 + 5 = 51.
    EXPECT_EQ((*rows)[2].addressOffsets, (std::vector<std::int64_t>{22, 33, 51}));
    // Expected types run one step behind the records: the first child's address must hold the
    // row's own 0x2551, the second child's address the first child's 0x258b, and the reference the
    // last child's 0x2501.
    EXPECT_EQ((*rows)[2].expectedContentTypes,
              (std::vector<std::optional<std::uint16_t>>{0x2551, 0x258b, 0x2501}));
    // The owner site is reported on its own and is absent from addressOffsets, so code that walks
    // the addresses must handle it separately.
    EXPECT_EQ((*rows)[2].ownerSiteOffset, 11);
    EXPECT_EQ((*rows)[3].length, 28);
    // Offsets count from the payload start: 10 head bytes, then rows of 49, 34 and 67 bytes,
    // giving 160.
    EXPECT_EQ((*rows)[3].offset, 10 + 34 + 15 + 34 + 30 + 22 + 15);
}

TEST(PTXRegistry, ShiftingMovesAddressesAtOrAfterTheChange) {
    struct Case {
        const char* name;
        std::vector<Insertion> insertions;
        std::int64_t listAddress, ownerSite, ownerReference, singleAddress;  // 31, 44, 53, 44 before
    };
    // Insertion offsets are compared with the addresses as they were before the batch. With {40,
    // 10} and {50, 5}, 44 becomes 54 and is not tested again against 50, while 53 passes both and
    // becomes 68.
    const Case cases[] = {
        {"an address equal to the offset moves", {{44, 10}}, 31, 54, 63, 54},
        {"two insertions add up by position", {{40, 10}, {50, 5}}, 31, 54, 68, 54},
        {"the order of the batch does not matter", {{50, 5}, {40, 10}}, 31, 54, 68, 54},
        {"bytes removed move addresses back", {{32, -1}}, 31, 43, 52, 43},
        {"an insertion after every address", {{60, 8}}, 31, 44, 53, 44},
        {"two insertions at one offset both count", {{44, 3}, {44, 4}}, 31, 51, 60, 51},
        {"an insertion before every address", {{0, 2}, {45, 1}}, 33, 46, 56, 46},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = smallSession().bytes;
        PTXRegistry::applyInsertions(session, c.insertions);
        EXPECT_EQ(u32At(session, kListAddress), c.listAddress);
        EXPECT_EQ(u32At(session, kOwnerSite), c.ownerSite) << "the owner site moves like an address";
        EXPECT_EQ(u32At(session, kOwnerReference), c.ownerReference);
        EXPECT_EQ(u32At(session, kSingleAddress), c.singleAddress);
        // Naming the registry's offset, 64, must give the same bytes as letting the call find the
        // registry.
        auto atKnownPlace = smallSession().bytes;
        PTXRegistry::applyInsertionsAt(atKnownPlace, 64, c.insertions);
        EXPECT_EQ(atKnownPlace, session);
    }
}

TEST(PTXRegistry, SingleShiftAndStrictlyAfter) {
    auto session = smallSession().bytes;
    // Both calls act on one buffer in turn: the owner site is still 44 after the strict call, so
    // the second call finds it equal and moves it to 54.
    PTXRegistry::shiftAddresses(session, 44, 10, true);
    EXPECT_EQ(u32At(session, kOwnerSite), 44u) << "strictly after: an equal address stays";
    EXPECT_EQ(u32At(session, kOwnerReference), 63u);
    PTXRegistry::shiftAddresses(session, 44, 10, false);
    EXPECT_EQ(u32At(session, kOwnerSite), 54u);
}

TEST(PTXRegistry, WhatIsLeftAlone) {
    const auto original = smallSession().bytes;
    auto untouched = original;
    PTXRegistry::applyInsertions(untouched, {});
    EXPECT_EQ(untouched, original);

    // Without a registry, applyInsertions changes nothing, but applyInsertionsAt, told to expect
    // one at 31, throws unless the batch is empty.
    Bytes noRegistry = PTXTestSessions::session({PTXTestSessions::block(1, 0x0f3d, bytes({1, 2}))});
    const auto before = noRegistry;
    PTXRegistry::applyInsertions(noRegistry, std::vector<Insertion>{{31, 4}});
    EXPECT_EQ(noRegistry, before);
    EXPECT_NO_THROW(PTXRegistry::applyInsertionsAt(noRegistry, 31, {}));
    try {
        PTXRegistry::applyInsertionsAt(noRegistry, 31, std::vector<Insertion>{{31, 4}});
        FAIL() << "no error";
    } catch (const BuildFailure& e) {
        if (e.code != BuildFailure::Code::expand) throw;
        EXPECT_STREQ(e.what(), "Invalid template: address owner");
    }

    // Two top-level registries: the shift does nothing, the owner lookup reads the first.
    const auto registry = PTXTestSessions::block(2, 0x0002, payload({ownerRow(0, 0x1055, 0, 31, {}, {31}, 1, 0x2433)}));
    auto twice = PTXTestSessions::session({registry, registry});
    const auto twiceBefore = twice;
    // An insertion at 0 would move the addresses in both registries, so equal bytes show that
    // neither was touched.
    PTXRegistry::applyInsertions(twice, std::vector<Insertion>{{0, 4}});
    EXPECT_EQ(twice, twiceBefore);
    const auto pattern = ownerRow(0, 0x1055, 0, 31, {}, {0}, 1, 0x2433);
    EXPECT_EQ(PTXRegistry::ownerAddress(twice, pattern, 0), 31);
}

TEST(PTXRegistry, OwnerLookupNeedsExactlyOneMatchingRow) {
    const auto session = smallSession().bytes;
    const auto pattern = ownerRow(0, 0x1055, 0, 44, {}, {0}, 1, 0x2433);
    // The pattern carries 0 where the row holds 53: the reference address is left out of the
    // comparison and returned. The owner site is compared, as the pattern with 45 shows.
    EXPECT_EQ(PTXRegistry::ownerAddress(session, pattern, 0), 53);
    EXPECT_EQ(PTXRegistry::ownerAddress(session, pattern, 1), std::nullopt);
    EXPECT_EQ(PTXRegistry::ownerAddress(session, ownerRow(0, 0x1055, 0, 45, {}, {0}, 1, 0x2433), 0), std::nullopt);
    EXPECT_EQ(PTXRegistry::ownerAddress(session, {}, 0), std::nullopt);
}

TEST(PTXRegistry, AShiftThatDoesNotFitLeavesTheBufferAsItWas) {
    auto session = smallSession().bytes;
    const auto before = session;
    EXPECT_THAT(
        [&] {
            // 31 - 100 is negative and has no u32 form. The failure must leave no partly shifted
            // buffer behind.
            PTXRegistry::applyInsertions(session, std::vector<Insertion>{{0, -100}});
        },
        testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::expand)));
    EXPECT_EQ(session, before);
}

TEST(PTXRegistry, OwnerSitesShift) {
    const PTXPlaylistOwnerSites sites{.timelineOwner = 100, .playlistCatalogue = 200, .playlistSingletonOwner = 99,
                                      .trackRegistry = 50, .sessionRegistry = 300,
                                      .attachments = {{.offset = 150, .value = 7}}};
    EXPECT_EQ(PTXRegistry::shiftedRange(sites, {}), sites);
    // A site adds up the insertions at or before it: 200 passes both and becomes 224, 100 takes
    // 16, and 99 lies before both and stays. An attachment's offset moves while its value is
    // carried over.
    const std::vector<Insertion> batch = {{200, 8}, {100, 16}};
    const auto moved = PTXRegistry::shiftedRange(sites, batch);
    EXPECT_EQ(moved.timelineOwner, 116);
    EXPECT_EQ(moved.playlistCatalogue, 224);
    EXPECT_EQ(moved.playlistSingletonOwner, 99);
    EXPECT_EQ(moved.sessionRegistry, 324);
    EXPECT_EQ(moved.attachments, (std::vector<PTXPlaylistAttachmentSite>{{.offset = 166, .value = 7}}));
    // Both insertions sit exactly on the track registry's 50 and both count: 50 + 10 + 4 = 64.
    const std::vector<Insertion> same = {{50, 10}, {50, 4}};
    EXPECT_EQ(PTXRegistry::shiftedRange(sites, same).trackRegistry, 64);
}

TEST(PTXRegistryAudit, FindsStaleAndWrongAddresses) {
    EXPECT_TRUE(PTXRegistryAudit::audit(smallSession().bytes).findings.empty());
    struct Case {
        const char* name;
        Bytes session;
        const char* want;
    };
    // 33 lies inside the block spanning 31 to 43. 53 starts a block, but one nested in the 0x2433
    // block, so it fails as an owner site. 31 is top-level, yet the row's reference 53 lies in the
    // block at 44.
    const Case cases[] = {
        {"reference into the middle of a block", withU32(smallSession().bytes, kListAddress, 33),
         "registry row 0 (address field 0, expected a block start, at byte 101) points at byte 33, which holds no block"},
        {"reference to a block of another content type", withU32(smallSession().bytes, kOwnerReference, 44),
         "registry row 1 (address field 0, expected 0x1055, at byte 146) points at byte 44, which holds 0x2433"},
        {"stale owner site", withU32(smallSession().bytes, kOwnerSite, 53),
         "registry row 1 (owner site, expected the start of a top-level block, at byte 128) points at byte 53"},
        {"owner site on a top-level block that does not hold the chain", withU32(smallSession().bytes, kOwnerSite, 31),
         "expected the top-level block holding the row's first reference"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto report = PTXRegistryAudit::audit(c.session);
        std::string problems;
        for (const auto& f : report.findings) problems += f.problem + "\n";
        EXPECT_THAT(problems, ::testing::HasSubstr(c.want));
        EXPECT_THROW(PTXRegistryAudit::requireClean(c.session, "<final fixup>"), VantrelError);
    }
}

TEST(PTXRegistryAudit, ARegistryThatDoesNotParseNamesTheRow) {
    auto session = smallSession().bytes;
    session[117 + 4] = std::byte{7};  // kind byte of row 1
    try {
        PTXRegistryAudit::audit(session);
        FAIL() << "no error";
    } catch (const BuildFailure& e) {
        if (e.code != BuildFailure::Code::registryAudit) throw;
        // The message gives session offsets, not payload ones: row 1 is at 44 in the payload, and
        // 73 + 44 = 117.
        EXPECT_THAT(e.what(), ::testing::HasSubstr("registry block at byte 64 does not parse: row 1 at byte 117"));
    }
}

}  // namespace
