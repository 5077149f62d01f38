/*
 * Reads the bus catalogue of a session and checks the routes, group codes and default outputs
 * derived from it. The same row is looked up in several ways, through the plan and through the
 * PTXRoutingWriter functions, and the answers must agree on its number and identity. Real sessions
 * are copied and edited in memory to produce repeated names and other default outputs.
 * resolveRoutingCatalog fails unless there is exactly one catalogue, while the plain lookups
 * return empty results.
 */
#include "VantrelPTXWrite/Layout/PTXRoutingCatalog.h"

#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(PTXRoutingCatalog, GroupCodes) {
    const auto row = [](std::uint8_t format, std::optional<PTXBusCatalogLayout::Tier> first,
                        std::optional<PTXBusCatalogLayout::Tier> second) {
        PTXBusCatalogLayout::Row r;
        r.formatCode = format;
        r.firstTier = std::move(first);
        r.secondTier = std::move(second);
        return r;
    };
    using T = PTXBusCatalogLayout::Tier;
    using Info = PTXRoutingWriter::BusInfo;
    struct Case {
        const char* name;
        PTXBusCatalogLayout::Row row;
        Info want;
    };
    // The row index 2 becomes bus number 3, since numbers start at 1. The last value is the code
    // of the tier used, and the one before depends on the tier's width. For format 14, two
    // channels give 17, while four give a value only when the tier's own code fits: 16 does, 5
    // does not. Format 10 takes its code from the second tier, hence 9 and not 5.
    const Case cases[] = {
        {"7.1 with two tier channels", row(14, T{5, {1, 2}}, std::nullopt), {3, 14, 17, 5}},
        {"7.1 with four, first code not 16/17", row(14, T{5, {1, 2, 3, 4}}, std::nullopt), {3, 14, std::nullopt, 5}},
        {"7.1 with four, first code 16", row(14, T{16, {1, 2, 3, 4}}, std::nullopt), {3, 14, 16, 16}},
        {"code 10 with 2 and 4", row(10, T{5, {1, 2}}, T{9, {1, 2, 3, 4}}), {3, 10, 19, 9}},
        {"no tiers", row(14, std::nullopt, std::nullopt), {3, 14, std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) EXPECT_EQ(PTXRoutingWriter::busInfo(c.row, 2), c.want) << c.name;

    PTXTrackSpec t;
    t.volumeAutomation = std::vector<PTXAutomationPoint>{{480, -30, 0}, {0, -60, 0}, {0, -90, 0}};
    // The lowest position counts, not the lowest value. Two points share position 0 and the first
    // of them wins, so the answer is -60 although -90 is lower.
    EXPECT_EQ(PTXRoutingWriter::lowestOrderedEntry(t), -60);
    EXPECT_EQ(PTXRoutingWriter::lowestOrderedEntry(PTXTrackSpec{}), std::nullopt);
}

TEST(PTXRoutingCatalog, TheCatalogueOfARealSession) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const auto session = PTXWriteFixtures::descrambled(PTXWriteFixtures::session("escuela__Untitled.ptx"));
    PTXLayoutPlan plan;
    PTXLayoutPlans::resolveRoutingCatalog(plan, session);
    ASSERT_FALSE(plan.routingCatalog.empty());
    const auto index = PTXStructureIndex::build(session, 31);
    const auto rows = PTXBusCatalogLayout::init(session, *PTXStructureIndex::uniqueEntry(index.entries, 0x2603));
    ASSERT_TRUE(rows.has_value());
    const auto& first = (*rows)[0];
    // The row decoded straight from the block is the reference here: the plan must give the first
    // row number 1 and the same identity.
    const auto& route = plan.routingCatalog.at(first.name);
    EXPECT_EQ(route.busOrdinal, 1);
    EXPECT_EQ(route.identity, std::vector<std::byte>(first.identity.begin(), first.identity.end()));
    EXPECT_EQ(PTXRoutingWriter::busIdentity(session, first.name), route.identity);
}

// The session with a copy of its first bus row appended to the catalogue, the
// copy's identity changed: two rows of one name.
std::vector<std::byte> withRepeatedFirstRow(std::vector<std::byte> session) {
    const auto index = PTXStructureIndex::build(session, 31);
    const auto catalogue = *PTXStructureIndex::uniqueEntry(index.entries, 0x2603);
    const auto rows = *PTXBusCatalogLayout::init(session, catalogue);
    const auto& first = rows.front();
    std::vector<std::byte> copy(session.begin() + first.header.offset, session.begin() + first.header.end);
    // Flipping all bits of the first identity byte guarantees a different identity. The offset is
    // counted from the session's start, so the row's start is subtracted to find it in the copy.
    copy[static_cast<std::size_t>(first.identityOffset - first.header.offset)] ^= std::byte{0xFF};
    const auto at = session.begin() + rows.back().header.end;
    // The copy goes in behind the last row. Everything before that point keeps its offset, so the
    // catalogue's two fields can still be patched by the offsets read earlier.
    session.insert(at, copy.begin(), copy.end());
    const auto patch = [&](std::int64_t offset, std::uint32_t add) {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= std::to_integer<std::uint32_t>(session[offset + i]) << (8 * i);
        v += add;
        for (int i = 0; i < 4; ++i) session[offset + i] = static_cast<std::byte>(v >> (8 * i));
    };
    // The block's size grows by the length of the copy and its row count by one. Without both, the
    // decoder would not see the added row as part of the catalogue.
    patch(catalogue.offset + 3, static_cast<std::uint32_t>(copy.size()));
    patch(catalogue.payloadStart, 1);
    return session;
}

// Two rows of one name once gave the route the last row's number and the first
// row's identity: a track fed one bus while naming another.
TEST(PTXRoutingCatalog, TheFirstRowOfANameWinsInEveryLookup) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const auto session = withRepeatedFirstRow(PTXWriteFixtures::descrambled(PTXWriteFixtures::session("escuela__Untitled.ptx")));
    const auto index = PTXStructureIndex::build(session, 31);
    const auto rows = PTXBusCatalogLayout::init(session, *PTXStructureIndex::uniqueEntry(index.entries, 0x2603));
    ASSERT_TRUE(rows.has_value()) << "the catalogue with the repeated row decodes";
    const auto& first = rows->front();
    // Confirms that the repeated row really comes last, since the checks below tell the first row
    // from the last.
    ASSERT_EQ(rows->back().name, first.name);
    const std::vector<std::byte> firstIdentity(first.identity.begin(), first.identity.end());

    // A map that let later rows overwrite earlier ones would hold the last row's number here
    // instead of 1.
    EXPECT_EQ(PTXRoutingWriter::busInfoByName(session).at(first.name), PTXRoutingWriter::busInfo(first, 0));
    EXPECT_EQ(PTXRoutingWriter::busIdentitiesByName(session).at(first.name).identity, firstIdentity);
    EXPECT_EQ(PTXRoutingWriter::repeatedBusNames(session), std::vector<std::string>{first.name});
    PTXLayoutPlan plan;
    PTXLayoutPlans::resolveRoutingCatalog(plan, session);
    const auto& route = plan.routingCatalog.at(first.name);
    EXPECT_EQ(route.busOrdinal, 1);
    EXPECT_EQ(route.identity, firstIdentity);
    // The unedited session repeats no name, so the one reported above comes from the added row.
    EXPECT_TRUE(PTXRoutingWriter::repeatedBusNames(PTXWriteFixtures::descrambled(PTXWriteFixtures::session("escuela__Untitled.ptx"))).empty());
}

// The empty session Pro Tools 2019.6 saved has no Control Room path; its I/O
// settings name "SPDIF 1-2" as the default output. A track that plays to the main
// output goes to the default output of its width (a mono one to the stereo one),
// and to nothing when the session names none of that width or the slot names a
// row the catalogue does not hold.
TEST(PTXRoutingCatalog, TheMainOutputOfASessionWithoutControlRoomIsItsDefaultOutput) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const auto saved = PTXWriteFixtures::descrambled(PTXWriteFixtures::session("Musc156__Untitled.ptx"));
    ASSERT_FALSE(PTXRoutingWriter::busIdentity(saved, "CR")) << "the session has a Control Room: the case is not shown";
    const auto spdif = *PTXRoutingWriter::busIdentity(saved, "SPDIF 1-2");
    // The default output slots naming it (the u32 42 and the row's identity), inside the I/O settings.
    const auto index = PTXStructureIndex::build(saved, 31);
    const auto settings = *PTXStructureIndex::uniqueEntry(index.entries, 0x2033);
    std::vector<std::byte> slot{std::byte{42}, std::byte{0}, std::byte{0}, std::byte{0}};
    slot.insert(slot.end(), spdif.begin(), spdif.end());
    std::vector<std::int64_t> slots;
    // Stepping one byte past each match finds the next one. Offsets are stored rather than
    // iterators, because they are applied to copies of the session.
    for (auto p = saved.begin() + settings.offset;
         (p = std::search(p, saved.begin() + settings.end, slot.begin(), slot.end())) != saved.begin() + settings.end; ++p)
        slots.push_back(p - saved.begin());
    // With no slot found, the edits below would change nothing and their cases would only test the
    // saved session again.
    ASSERT_FALSE(slots.empty());
    const auto naming = [&](const std::optional<std::string>& bus) {
        auto session = saved;
        // Without a bus the slots get eight bytes of 0x5C, which stand for an identity that no row
        // has.
        const auto identity = bus ? *PTXRoutingWriter::busIdentity(saved, *bus) : std::vector<std::byte>(8, std::byte{0x5C});
        // The identity starts four bytes into the slot. The number in front of it stays, so the
        // slot still counts as in use.
        for (const auto at : slots) std::copy(identity.begin(), identity.end(), session.begin() + at + 4);
        return session;
    };
    auto cleared = saved;
    // Clears all 12 bytes of each slot, the number included, which makes it an unused one.
    for (const auto at : slots) std::fill_n(cleared.begin() + at, 12, std::byte{0});
    using Names = std::vector<std::string>;
    using Bus = std::optional<std::string>;
    struct Case {
        const char* what;
        std::vector<std::byte> session;
        Names defaults;
        Bus mono, stereo, surround;
    };
    // The fallback goes one way only: a mono track may use the stereo default "Bus 3-4", but a
    // stereo track gets nothing from the mono "Bus 3". No case has a 5.1 default, so that width
    // stays empty throughout.
    const Case cases[] = {
        {"as saved", saved, {"SPDIF 1-2"}, "SPDIF 1-2", "SPDIF 1-2", std::nullopt},
        {"a stereo bus", naming("Bus 3-4"), {"Bus 3-4"}, "Bus 3-4", "Bus 3-4", std::nullopt},
        {"a mono path", naming("Bus 3"), {"Bus 3"}, "Bus 3", std::nullopt, std::nullopt},
        {"a row the catalogue does not hold", naming(std::nullopt), {}, std::nullopt, std::nullopt, std::nullopt},
        {"no slot in use", cleared, {}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PTXRoutingWriter::defaultOutputBuses(c.session), c.defaults);
        EXPECT_EQ(PTXRoutingWriter::mainOutputFor(c.session, "mono"), c.mono);
        EXPECT_EQ(PTXRoutingWriter::mainOutputFor(c.session, "stereo"), c.stereo);
        EXPECT_EQ(PTXRoutingWriter::mainOutputFor(c.session, "5.1"), c.surround);
        // An unknown format has no width to match, so it gives no bus even when the session names
        // a default.
        EXPECT_EQ(PTXRoutingWriter::mainOutputFor(c.session, "not a format"), std::nullopt);
    }
    // A session without I/O settings has no defaults, and asking for them is not an error.
    EXPECT_TRUE(PTXRoutingWriter::defaultOutputBuses(PTXTestSessions::session({PTXTestSessions::block(1, 0x0f3d, PTXTestSessions::bytes({1}))})).empty());
}

TEST(PTXRoutingCatalog, ASessionWithoutOneCatalogueFails) {
    using PTXTestSessions::block;
    using PTXTestSessions::bytes;
    // The payload is a row count of 0, so each copy is an empty catalogue. It is their number that
    // makes the second session fail.
    const auto catalogue = block(1, 0x2603, bytes({0, 0, 0, 0}));
    for (const auto& session : {PTXTestSessions::session({block(1, 0x0f3d, bytes({1}))}),
                                PTXTestSessions::session({catalogue, catalogue})}) {
        PTXLayoutPlan plan;
        // The entry is there before the call, so the check at the end shows that a failure does
        // not clear what the plan already held.
        plan.routingCatalog["kept"] = {.name = "kept"};
        try {
            PTXLayoutPlans::resolveRoutingCatalog(plan, session);
            ADD_FAILURE() << "no error";
        } catch (const BuildFailure& e) {
            if (e.code != BuildFailure::Code::layout) throw;
            EXPECT_STREQ(e.what(), "Lane container of track '<routing catalog>' has an unexpected layout (missing or "
                                   "invalid declared bus catalog) \u2014 the embedded template changed without "
                                   "updating its plan metadata.");
        }
        EXPECT_TRUE(plan.routingCatalog.contains("kept")) << "the plan keeps its catalogue";
        // Where resolving throws, the plain lookup returns an empty map, so a caller cannot tell
        // from it whether the catalogue is missing or ambiguous.
        EXPECT_TRUE(PTXRoutingWriter::busInfoByName(session).empty());
    }
}

}  // namespace
