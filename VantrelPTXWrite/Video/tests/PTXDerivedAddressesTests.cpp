/*
 * Checks how fixDerivedAddresses moves registry addresses, and how it fails when it cannot. Both
 * tests start from the same small session and describe insertions as offset and length pairs
 * without inserting any bytes, so only the address fields can change. The first test reads those
 * fields back through addresses and compares them with the expected list; the second compares the
 * failure's kind and message.
 */
#include "VantrelPTXWrite/Video/PTXVideoWriter.h"

#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Registry/PTXRegistry.h"
#include "VantrelPTXWrite/Registry/testsupport/PTXRegistryRows.h"
#include "VantrelPTXWrite/Video/PTXVideoFailure.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using PTXRegistry::Insertion;
using Bytes = std::vector<std::byte>;

// The registry's address fields, row by row and field by field.
std::vector<std::int64_t> addresses(const Bytes& session) {
    const auto index = PTXStructureIndex::build(session, PTXStructureIndex::rootOffset);
    // The session must hold exactly one registry block, since the result is dereferenced
    // unchecked.
    const auto registry = *PTXStructureIndex::uniqueEntry(index.entries, 0x0002);
    const std::span<const std::byte> payload(session.data() + registry.payloadStart,
                                             static_cast<std::size_t>(registry.end - registry.payloadStart));
    std::vector<std::int64_t> out;
    const auto rows = PTXRegistry::parseEntries(payload);
    // An unparsable registry gives an empty list, which fails the comparison in the test.
    if (!rows) return out;
    const auto read = [&](std::int64_t at, int width) {
        std::int64_t v = 0;
        // Little-endian, so the highest byte is taken first: 35 00 reads as 53.
        for (int i = width - 1; i >= 0; --i) v = v << 8 | std::to_integer<std::uint8_t>(payload[static_cast<std::size_t>(at + i)]);
        return v;
    };
    for (const auto& row : *rows) {
        for (std::size_t f = 0; f < row.addressOffsets.size(); ++f)
            out.push_back(read(row.offset + row.addressOffsets[f], static_cast<int>(row.addressWidths[f])));
        // The owner site comes after its row's other fields, which fixes the order of the expected
        // lists.
        if (row.ownerSiteOffset) out.push_back(read(row.offset + *row.ownerSiteOffset, 4));
    }
    return out;
}

// The small session: blocks at 31 (size 6), 44 (size 13, holding a block at 53)
// and the registry, whose fields point at 31, 53, 44 (the owner site) and 44.
TEST(PTXDerivedAddresses, MovesEachAddressByTheInsertionsItsRuleCounts) {
    const auto before = PTXRegistryRows::smallSession().bytes;
    // Pins the starting addresses, because the expected values below are worked out from them.
    ASSERT_EQ(addresses(before), (std::vector<std::int64_t>{31, 53, 44, 44}));
    struct Case {
        const char* name;
        std::vector<Insertion> insertions;
        bool startInclusive;
        std::vector<std::int64_t> want;
    };
    // The block at 31 ends at 37. An insertion at 33 lies inside it and moves 31 to 33, while one
    // at 37 leaves 31 alone. With the start inclusive, 33 no longer counts for 31, but an
    // insertion at 44 moves 44 itself. In the unsorted case 31 gains only the 2 bytes from 20, and
    // the later addresses gain all 10.
    const Case cases[] = {
        {"none", {}, false, {31, 53, 44, 44}},
        {"before every address, unsorted", {{40, 8}, {20, 2}}, false, {33, 63, 54, 54}},
        {"inside the block an address points at", {{33, 2}}, false, {33, 55, 46, 46}},
        {"past the first block's extent", {{37, 2}}, false, {31, 55, 46, 46}},
        {"exactly at an address, start inclusive", {{44, 4}}, true, {31, 57, 48, 48}},
        {"inside a block, start inclusive: no extent", {{33, 2}}, true, {31, 55, 46, 46}},
        {"behind every address", {{200, 9}}, false, {31, 53, 44, 44}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps the shifts from adding up.
        auto session = before;
        PTXVideoWriter::fixDerivedAddresses(session, before, c.insertions, c.startInclusive);
        EXPECT_EQ(addresses(session), c.want);
    }
}

// What the fix-up cannot do is a failure, never a session left with stale addresses.
TEST(PTXDerivedAddresses, RefusesWhatItCannotFix) {
    const auto small = PTXRegistryRows::smallSession().bytes;
    // The registry starts at byte 64, so this cut keeps only the blocks before it.
    auto withoutRegistry = Bytes(small.begin(), small.begin() + 64);
    auto unparsable = small;
    // The count is the first payload byte, behind the 9-byte block header.
    unparsable[64 + 9] = std::byte{0x07};  // the registry's row count
    struct Case {
        const char* name;
        Bytes session;
        std::vector<Insertion> insertions;
        std::string message;
    };
    // In the last case 4294967296 bytes go in at 0, so even the lowest address, 31, would become
    // 4294967327, beyond 32 bits.
    const Case cases[] = {
        {"no registry", withoutRegistry, {{40, 8}}, "the session has no single registry block (0x0002)"},
        {"registry that does not parse", unparsable, {{40, 8}}, "the registry block at byte 64 does not parse"},
        {"address past its field", small, {{0, std::int64_t{1} << 32}}, "does not fit its 32-bit field"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = c.session;
        try {
            PTXVideoWriter::fixDerivedAddresses(session, c.session, c.insertions, false);
            ADD_FAILURE() << "no error";
        } catch (const BuildFailure& e) {
            // A failure with another code is passed on and fails the test as an unexpected
            // exception.
            if (e.code != BuildFailure::Code::video) throw;
            EXPECT_EQ(e.kind, BuildFailure::Kind::registry);
            // Only a part is compared, as the failure sets its detail inside a fixed sentence.
            EXPECT_THAT(e.what(), testing::HasSubstr(c.message));
        }
    }
}

}  // namespace
