/*
 * Builds small mixer containers in memory and checks how PTXRoutingWriter rebuilds their routing
 * table and lists child blocks. The helpers nest from the inside out: routes go into mixer states,
 * the states and an outdated table into an owner, the owner into a root. The rebuild edits those
 * bytes in place; decode then finds the table through childBlocks and reads its records field by
 * field, so a wrong size or count becomes a failed expectation. Where nothing may change, whole
 * buffers are compared.
 */
#include "VantrelPTXWrite/Mixer/PTXRoutingInjection.h"

#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <gtest/gtest.h>

namespace {

using namespace PTXTestSessions;

// The payload opens with the bus number, low byte first. Its second byte is fixed at 0, so this
// helper only builds numbers up to 255.
Bytes route(int bus) { return block(9, 0x260E, bytes({bus, 0, 1, 1, 0, 0})); }
Bytes mixerState(std::vector<Bytes> routes) {
    Bytes payload = bytes({1});
    for (const auto& r : routes) append(payload, r);
    return block(6, 0x260D, payload);
}
// A table without entries but with a complete frame: 20 head bytes counting up from 0xC0, a zero
// count and 14 closing bytes. The closing bytes match what decode steps over at the end: nine
// bytes, a second four-byte count and a final 1.
Bytes staleTable() {
    Bytes payload;
    for (int i = 0; i < 20; ++i) appendU8(payload, static_cast<std::uint8_t>(0xC0 + i));
    appendU32(payload, 0);
    append(payload, bytes({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    return block(2, 0x4856, payload);
}
// A container: a root block holding one mixer owner with the given mixer states and a stale table.
Bytes container(const std::vector<Bytes>& states, int nesting = 0) {
    Bytes owner;
    for (const auto& s : states) append(owner, s);
    append(owner, staleTable());
    Bytes inner = block(2, 0x261B, owner);
    // Each turn wraps one more owner level around the last. With nesting 2 the 0x261B block lies
    // three levels below the root, with nesting 3 four levels.
    for (int i = 0; i < nesting; ++i) inner = block(2, 0x261C, inner);
    return block(3, 0x2621, inner);
}

struct Table {
    // In the expected tables the first link is 0xFFFFFFFF and each later one is the index of the
    // entry before it: four entries carry 0xFFFFFFFF, 0, 1, 2.
    std::vector<std::uint32_t> links;
    std::vector<bool> present;
    std::vector<std::size_t> markerLengths;  // 0 for an entry without a route
};

// Little-endian and without a bounds check, so at + 3 must lie inside the buffer.
std::uint32_t u32(const Bytes& b, std::size_t at) {
    return std::to_integer<std::uint32_t>(b[at]) | (std::to_integer<std::uint32_t>(b[at + 1]) << 8) |
           (std::to_integer<std::uint32_t>(b[at + 2]) << 16) | (std::to_integer<std::uint32_t>(b[at + 3]) << 24);
}

// Decodes the one table of a rebuilt container and checks every size on the way.
Table decode(const Bytes& c) {
    // The size field at offset 3 counts from offset 7, just behind itself, so size + 7 is the
    // length of the whole block.
    EXPECT_EQ(u32(c, 3) + 7, c.size()) << "the root grew with the table";
    const auto owners = PTXRoutingWriter::childBlocks(c, 9, static_cast<std::int64_t>(c.size()));
    EXPECT_EQ(owners.size(), 1u);
    const auto children = PTXRoutingWriter::childBlocks(c, owners[0].payloadStart, owners[0].end);
    const auto& t = children.back();
    EXPECT_EQ(t.contentType, 0x4856);
    EXPECT_EQ(t.end, owners[0].end) << "the owner grew with the table";
    EXPECT_EQ(std::to_integer<int>(c[static_cast<std::size_t>(t.payloadStart)]), 0xC0) << "the head is kept";
    std::size_t at = static_cast<std::size_t>(t.payloadStart) + 20;
    Table out;
    const auto n = u32(c, at);
    at += 4;
    // An entry of the first run is a link, a presence flag and, when the flag is 1, a whole block
    // with four more bytes behind it. An absent entry is only eight bytes long, so one wrong flag
    // shifts everything read after it.
    for (std::uint32_t k = 0; k < n; ++k) {
        out.links.push_back(u32(c, at));
        out.present.push_back(u32(c, at + 4) == 1);
        at += 8;
        if (out.present.back()) at += 7 + u32(c, at + 3) + 4;
    }
    at += 9;
    EXPECT_EQ(u32(c, at), n);
    at += 4;
    // The second run repeats the entries, but here no four bytes follow the block. A size field of
    // 9 gives the marker length 16, and 12 gives 19.
    for (std::uint32_t k = 0; k < n; ++k) {
        const bool present = u32(c, at + 4) == 1;
        at += 8;
        out.markerLengths.push_back(present ? 7 + u32(c, at + 3) : 0);
        if (present) at += out.markerLengths.back();
    }
    EXPECT_EQ(std::to_integer<int>(c[at]), 1);
    // The closing 1 must be the table's last byte, so remains of the old table or a miscounted
    // entry show up here.
    EXPECT_EQ(static_cast<std::int64_t>(at + 1), t.end);
    return out;
}

TEST(PTXRoutingInjection, TheTableRepeatsTheRoutesOfTheMixerStates) {
    constexpr std::uint32_t kFirst = 0xFFFF'FFFF;
    struct Case {
        const char* name;
        std::vector<Bytes> states;
        Table want;
    };
    // Ten empty states behind a routed one add no entries, whereas a route in the fourth state
    // also brings entries for the two empty states before it. Two states without a route still
    // give two absent entries.
    const Case cases[] = {
        {"main route, ten empty send slots",
         {mixerState({route(1)}), mixerState({}), mixerState({}), mixerState({}), mixerState({}), mixerState({}),
          mixerState({}), mixerState({}), mixerState({}), mixerState({}), mixerState({})},
         {{kFirst}, {true}, {16}}},
        {"a send carrier in the third slot",
         {mixerState({route(1)}), mixerState({}), mixerState({}), mixerState({route(4)})},
         {{kFirst, 0, 1, 2}, {true, false, false, true}, {16, 0, 0, 19}}},
        {"two main routes", {mixerState({route(1), route(2)}), mixerState({})}, {{kFirst, 0}, {true, true}, {16, 16}}},
        {"no routes at all", {mixerState({}), mixerState({})}, {{kFirst, 0}, {false, false}, {0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = container(c.states);
        PTXRoutingWriter::rebuildRoutingInjectionTables(bytes);
        const auto got = decode(bytes);
        EXPECT_EQ(got.links, c.want.links);
        EXPECT_EQ(got.present, c.want.present);
        EXPECT_EQ(got.markerLengths, c.want.markerLengths);
        const auto again = bytes;
        // The second run starts from a filled table, so a rebuild that added to the old entries
        // instead of replacing them would change the bytes.
        PTXRoutingWriter::rebuildRoutingInjectionTables(bytes);
        EXPECT_EQ(bytes, again) << "an up-to-date table is left as it is";
    }
}

TEST(PTXRoutingInjection, ContainersWithoutAReachableTableAreLeftAlone) {
    const std::vector<Bytes> states{mixerState({route(1)})};
    for (const auto& [name, before] : std::vector<std::pair<const char*, Bytes>>{
             {"below four owner levels", container(states, 3)},
             {"no mixer state", container({})},
             {"too short", bytes({0x5A, 1, 0, 2, 0, 0})}}) {
        SCOPED_TRACE(name);
        auto after = before;
        PTXRoutingWriter::rebuildRoutingInjectionTables(after);
        EXPECT_EQ(after, before);
    }
    auto reachable = container(states, 2);
    const auto before = reachable;
    PTXRoutingWriter::rebuildRoutingInjectionTables(reachable);
    EXPECT_NE(reachable, before) << "three owner levels down is still rebuilt";
    EXPECT_EQ(u32(reachable, 3) + 7, reachable.size());
}

}  // namespace

// The blocks of a range follow the shared header rule; a header whose block type
// is 0x21 or more, or whose size runs past the range, is a stray byte, and a range
// asked past the buffer stops at its end.
TEST(PTXRoutingInjection, ChildBlocksAreTheWholeBlocksOfTheRange) {
    const Bytes first = block(6, 0x260D, bytes({1, 2}));
    const Bytes second = block(9, 0x260E, bytes({3}));
    struct Case {
        const char* name;
        Bytes buffer;
        // Subtracted from the buffer size to get the end of the range: 1 cuts into the last block,
        // -20 asks for twenty bytes too many.
        std::int64_t endShortBy;  // negative: past the buffer
        std::vector<PTXRoutingWriter::ChildBlock> want;
    };
    const auto joined = [](const std::vector<Bytes>& parts) {
        Bytes out;
        for (const auto& part : parts) append(out, part);
        return out;
    };
    const auto range = [](std::int64_t at, const Bytes& b, std::uint16_t type) {
        // The payload starts nine bytes in, behind the marker, block type, size and content type
        // (1 + 2 + 4 + 2).
        return PTXRoutingWriter::ChildBlock{type, at, at + 9, at + static_cast<std::int64_t>(b.size())};
    };
    const std::int64_t afterFirst = static_cast<std::int64_t>(first.size());
    // The first block is 11 bytes long, the second 10. The stray 0x5A looks like the start of a
    // header, but read from there the block type is 0x095A, so the walk must advance one byte and
    // find the second block at 12. In the shortened range the end is 20 while the second block
    // would end at 21.
    const Case cases[] = {
        {"two blocks", joined({first, second}), 0, {range(0, first, 0x260D), range(afterFirst, second, 0x260E)}},
        {"a stray byte between them", joined({first, bytes({0x5A}), second}), 0,
         {range(0, first, 0x260D), range(afterFirst + 1, second, 0x260E)}},
        {"a block type of 0x21", joined({block(0x21, 0x260D, bytes({1})), second}), 0, {range(10, second, 0x260E)}},
        {"the last block past the range", joined({first, second}), 1, {range(0, first, 0x260D)}},
        {"a range past the buffer", first, -20, {range(0, first, 0x260D)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto end = static_cast<std::int64_t>(c.buffer.size()) - c.endShortBy;
        EXPECT_EQ(PTXRoutingWriter::childBlocks(c.buffer, 0, end), c.want);
    }
}
