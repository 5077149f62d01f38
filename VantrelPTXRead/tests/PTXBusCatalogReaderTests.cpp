// The buses of a session's bus catalog: the channel format of each row's format code
// and height channels, the parent a row names by identity, and the hardware path or
// name its binding records give it.
#include "VantrelPTXRead/PTXRoutingReader.h"

#include "VantrelPTXRead/testsupport/PTXMixerTestSessions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace PTXMixerTestSessions;
using PTXTestSessions::append;
using PTXTestSessions::appendU16;
using PTXTestSessions::appendU32;
using PTXTestSessions::appendZeros;
using PTXTestSessions::block;
using PTXTestSessions::bytes;

// A binding record of a row: the identity of the path or bus it binds to and a name,
// stored with the given length (the name's own length when none).
struct Binding {
    // Decides what the record is worth to the reader: a hardware path's identity, another bus's
    // identity, or neither, in which case the name counts.
    Identity key;
    std::string name;
    // Kept apart from the name so that a record can claim more bytes than it holds.
    std::optional<std::uint32_t> storedLength;
};

// The defaults describe a stereo bus without parent, heights or bindings. Rows share identity(1)
// unless they set their own, so a catalog of several distinct buses must give each an id.
struct BusRow {
    std::string name = "Bus";
    std::uint8_t formatCode = 1;
    std::vector<std::uint16_t> channels{1, 2};
    Identity id = identity(1);
    std::optional<Identity> parent;
    std::vector<std::uint16_t> firstHeights;
    // Absent means that the tail ends after the first list; an empty vector would still write the
    // second tier, with count 0.
    std::optional<std::vector<std::uint16_t>> secondHeights;
    std::vector<Binding> bindings;
};

// Takes the payload by value and returns the extended copy, unlike the append helpers, which
// change their argument. Callers must assign the result back or the identity is lost.
Bytes appendIdentity(Bytes payload, const Identity& id) {
    for (const auto b : id) payload.push_back(static_cast<std::byte>(b));
    return payload;
}

// A catalog row of block type 7 with a plain (0xFF) tail carrying its height tiers.
Bytes busRow(const BusRow& spec) {
    Bytes payload = bytes({2, spec.formatCode});
    PTXTestSessions::appendText(payload, spec.name);
    appendU32(payload, static_cast<std::uint32_t>(spec.channels.size()));
    for (const auto id : spec.channels) appendU16(payload, id);
    appendU16(payload, spec.parent ? 3 : 0xFFFF);
    append(payload, bytes({1, 0, 0, 0, 0, 0}));
    appendU32(payload, 42);
    payload = appendIdentity(std::move(payload), spec.id);
    appendZeros(payload, 4);
    if (spec.parent) {
        appendU32(payload, 42);
        payload = appendIdentity(std::move(payload), *spec.parent);
    } else {
        appendZeros(payload, 12);
    }
    Bytes members;
    appendU32(members, static_cast<std::uint32_t>(spec.bindings.size()));
    for (const auto& binding : spec.bindings) {
        // With twelve zeros and the 4-byte tag in front, the identity lies at offset 16 of the
        // record, the name length at 24 and the name at 28.
        Bytes record(12, std::byte{0});
        appendU32(record, 42);
        record = appendIdentity(std::move(record), binding.key);
        // The length may disagree with the name; the bytes written next are those of the name
        // itself, so a larger length points past the end of the record.
        appendU32(record, binding.storedLength.value_or(static_cast<std::uint32_t>(binding.name.size())));
        for (const char c : binding.name) record.push_back(static_cast<std::byte>(c));
        append(members, block(1, 0x2600, record));
    }
    append(payload, block(1, 0x2601, members));
    // Code 5 and then the count of the first height list, which is written even when empty.
    Bytes tail = bytes({0xFF, 0, 5});
    appendU32(tail, static_cast<std::uint32_t>(spec.firstHeights.size()));
    for (const auto id : spec.firstHeights) appendU16(tail, id);
    if (spec.secondHeights) {
        // Twelve fixed bytes separate the tiers; the 6 at the end is already the second tier's
        // code, with its count and ids after it.
        append(tail, bytes({0, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 6}));
        appendU32(tail, static_cast<std::uint32_t>(spec.secondHeights->size()));
        for (const auto id : *spec.secondHeights) appendU16(tail, id);
    }
    append(payload, tail);
    return block(7, 0x2602, payload);
}

Bytes busCatalog(const std::vector<BusRow>& rows) {
    Bytes payload;
    appendU32(payload, static_cast<std::uint32_t>(rows.size()));
    for (const auto& row : rows) append(payload, busRow(row));
    return block(1, 0x2603, payload);
}

// Runs the whole path from bytes to buses: the blocks become a session, the reader loads it, and
// the routing reader extracts the catalog. The buses outlive the local reader, so they are
// returned as values.
std::vector<PTXBus> busesOf(const std::vector<Bytes>& blocks) {
    PTXReader reader("synthetic.ptx");
    reader.loadBytes(PTXTestSessions::session(blocks));
    return PTXRoutingReader::readBusCatalog(reader);
}

// The ids run from 1 to count, so the last id equals the number of channels.
std::vector<std::uint16_t> channels(std::uint16_t count) {
    std::vector<std::uint16_t> ids;
    for (std::uint16_t i = 1; i <= count; ++i) ids.push_back(i);
    return ids;
}

// The format code alone does not settle the format: for codes 10 and 13 the channel count decides
// too, and for some formats the heights extend both the name and the count.
TEST(PTXBusCatalog, FormatsFromTheFormatCodeTheChannelsAndTheHeights) {
    struct Case {
        const char* name;
        BusRow row;
        std::string format;
        std::int64_t channels;
    };
    // Heights add to the surround formats with .1 shown here: 6 channels and two heights give
    // 5.1.2 with 8, and 8 channels with two in each list give 7.1.4 with 12. Mono and 4.0 ignore
    // theirs. Code 10 needs 10 channels for 9.1 and with 9 falls back to 7.1 with 8; code 13 needs
    // 9 for 9.0 and with 8 gives 7.0 with 7.
    const Case cases[] = {
        {"mono, heights never added", {.formatCode = 0, .channels = {1}, .firstHeights = {7, 8}}, "mono", 1},
        {"3.0", {.formatCode = 2, .channels = channels(3)}, "3.0", 3},
        {"4.0, heights never added", {.formatCode = 3, .channels = channels(4), .firstHeights = {7}}, "4.0", 4},
        {"5.0", {.formatCode = 5, .channels = channels(5)}, "5.0", 5},
        {"5.1", {.formatCode = 6, .channels = channels(6)}, "5.1", 6},
        {"5.1 with two heights in the first list", {.formatCode = 6, .channels = channels(6), .firstHeights = {7, 8}},
         "5.1.2", 8},
        {"code 10 with 9 channels", {.formatCode = 10, .channels = channels(9)}, "7.1", 8},
        {"code 10 with 10 channels", {.formatCode = 10, .channels = channels(10)}, "9.1", 10},
        {"code 13 with 8 channels", {.formatCode = 13, .channels = channels(8)}, "7.0", 7},
        {"code 13 with 9 channels", {.formatCode = 13, .channels = channels(9)}, "9.0", 9},
        {"7.1 with heights in both lists",
         {.formatCode = 14, .channels = channels(8), .firstHeights = {9, 10}, .secondHeights = std::vector<std::uint16_t>{11, 12}},
         "7.1.4", 12},
        {"code 1", {.formatCode = 1}, "stereo", 2},
        {"code 4", {.formatCode = 4}, "stereo", 2},
        {"code 11", {.formatCode = 11}, "stereo", 2},
        {"code 15", {.formatCode = 15}, "stereo", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto buses = busesOf({busCatalog({c.row})});
        ASSERT_EQ(buses.size(), 1u);
        // Bus indices start at 1, and parentIndex counts the same way.
        EXPECT_EQ(buses[0].index, 1);
        EXPECT_EQ(buses[0].format, c.format);
        EXPECT_EQ(buses[0].channels, c.channels);
        // The slots are the row's own ids, widened to 64 bits, without the heights. Their number
        // can differ from channels: code 10 with 9 ids keeps nine slots but reports 8 channels.
        std::vector<std::int64_t> slots(c.row.channels.begin(), c.row.channels.end());
        EXPECT_EQ(buses[0].deviceSlots, slots);
        EXPECT_EQ(buses[0].identity, keyOf(c.row.id));
    }
}

// Two rows with the same identity are both kept as buses; the doubling matters only to a child
// that has to choose between them.
TEST(PTXBusCatalog, ParentsResolveByIdentityToTheLaterOfTwoEqualRows) {
    const auto buses = busesOf({busCatalog({
        {.name = "A", .id = identity(1)},
        {.name = "A again", .id = identity(1)},
        {.name = "Child", .formatCode = 0, .channels = {1}, .id = identity(2), .parent = identity(1)},
        {.name = "Orphan", .formatCode = 0, .channels = {1}, .id = identity(3), .parent = identity(9)},
    })});
    ASSERT_EQ(buses.size(), 4u);
    // Rows 1 and 2 both carry identity(1), and the child gets 2, the later one.
    EXPECT_EQ(buses[2].parentIndex, 2);
    // No row has identity(9), so the parent stays empty, but the orphan itself is still listed.
    EXPECT_FALSE(buses[3].parentIndex);
    EXPECT_FALSE(buses[0].parentIndex);
}

TEST(PTXBusCatalog, BindingsGiveAHardwarePathElseTheNameOfARecordThatNamesNoBus) {
    // identity(90) is the one hardware path in these sessions; a binding with that key resolves to
    // it.
    const auto path = pathCatalogue({{.name = "Out 1-2", .channels = {1, 2}, .id = identity(90)}});
    struct Case {
        const char* name;
        std::vector<Binding> bindings;
        std::optional<std::string> pathIdentity;
        std::optional<std::string> bindingName;
    };
    // No case expects both a path and a name: once a path is found the name stays empty, even if a
    // named record came first. Lengths 1 to 255 are usable, so 0 and 256 give nothing. "Cut"
    // stores length 9 with just three bytes behind it, and is dropped instead of being shortened.
    const Case cases[] = {
        {"a hardware path wins over an earlier named record",
         {{identity(70), "Named"}, {identity(90), "Out 1-2"}}, keyOf(identity(90)), std::nullopt},
        {"a record naming another bus is passed over", {{identity(2), "Other bus"}, {identity(71), "Desk"}}, std::nullopt,
         std::string("Desk")},
        {"a name of length 0 is no name", {{identity(72), "", 0}}, std::nullopt, std::nullopt},
        {"a name of length 256 is no name", {{identity(73), std::string(256, 'x')}}, std::nullopt, std::nullopt},
        {"a name of length 255 is read", {{identity(74), std::string(255, 'y')}}, std::nullopt, std::string(255, 'y')},
        {"a stored length past the record is no name", {{identity(75), "Cut", 9}}, std::nullopt, std::nullopt},
        {"no records", {}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // "Other" is there to own identity(2), which the second case binds to. It stands after
        // "Main", so the identities of later rows must be known when Main's bindings are judged.
        const auto buses = busesOf({path, busCatalog({{.name = "Main", .id = identity(1), .bindings = c.bindings},
                                                      {.name = "Other", .id = identity(2)}})});
        ASSERT_EQ(buses.size(), 2u);
        EXPECT_EQ(buses[0].hardwarePathIdentity, c.pathIdentity);
        EXPECT_EQ(buses[0].bindingName, c.bindingName);
    }
}

}  // namespace
