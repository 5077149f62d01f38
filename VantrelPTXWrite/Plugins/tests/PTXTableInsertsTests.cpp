/*
 * Checks the three builders that make an insert from table data: PTXGenericVendorTable,
 * PTXWavesTable and PTXInsertTable. Each test follows the builder's own path, from choosing an
 * entry and a channel variant, through reading its rows or parameters, to building a slot from a
 * plug-in state and automation lanes. Slots are judged by the identifiers of their parameter
 * records and by byte runs they must or must not contain. Unusable input, such as a state without
 * its marker, has to give an empty result.
 */
#include "VantrelPTXWrite/Plugins/PTXPluginIdentity.h"
#include "VantrelPTXWrite/Plugins/PTXTableInserts.h"

#include "VantrelCore/Platform/Base64.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::byte>;
using PTXInsertGeneric::Point;

Bytes bytesOf(std::string_view s) {
    Bytes b;
    for (char c : s) b.push_back(static_cast<std::byte>(c));
    return b;
}
std::string b64(std::string_view s) { return Base64::encode(bytesOf(s)); }
bool contains(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}
std::uint32_t u32(const Bytes& b, std::size_t at) {
    return std::to_integer<std::uint32_t>(b[at]) | std::to_integer<std::uint32_t>(b[at + 1]) << 8 |
           std::to_integer<std::uint32_t>(b[at + 2]) << 16 | std::to_integer<std::uint32_t>(b[at + 3]) << 24;
}
// The identifiers of the parameter records of a slot, in order.
std::vector<std::string> identifiers(const Bytes& slot) {
    // The list block keeps its record count 9 bytes in and its first record 13 bytes in. Each
    // record's stored size leads to the next one.
    const auto list = PTXInsertGeneric::findChild(0x2614, 9, static_cast<std::int64_t>(slot.size()), slot);
    std::vector<std::string> out;
    if (!list) return out;
    auto at = static_cast<std::size_t>(list->offset + 13);
    for (std::uint32_t i = 0, n = u32(slot, static_cast<std::size_t>(list->offset + 9)); i < n; ++i) {
        const auto end = at + 7 + u32(slot, at + 3);
        // Looks for the first position whose 32-bit value, read as a length, reaches exactly to
        // the record's end. For "gain" that is 8 bytes before the end: 4 for the length and 4 for
        // the text. This avoids decoding the lane and the name in front of it.
        const auto idLength = [&] {  // the identifier is the record's last counted text
            for (std::size_t k = at + 10; k + 4 <= end; ++k)
                if (k + 4 + u32(slot, k) == end) return u32(slot, k);
            return 0U;
        }();
        out.emplace_back(reinterpret_cast<const char*>(slot.data() + end - idLength), idLength);
        at = end;
    }
    return out;
}

// Cuts tag12 into three codes of four characters, so it needs all twelve: ksWVAPCOCREO gives ksWV,
// APCO and CREO. The record is a real one from declarationRecord, which lets the build test check
// its length field.
PTXGenericVendorTableData::Variant vendorVariant(std::int64_t channels, std::string tag12, std::string chunkType = "elck") {
    const auto record = PTXPluginIdentity::declarationRecord(
        {.name = "X", .manufacturer = tag12.substr(0, 4), .product = tag12.substr(4, 4), .plugin = tag12.substr(8, 4),
         .bundleIdentifier = "com.x", .channels = channels});
    return {.channels = channels, .vendor = tag12.substr(0, 4), .tag12 = tag12, .chunkType = std::move(chunkType),
            .makerRecordB64 = Base64::encode(record)};
}

TEST(PTXGenericVendorTable, ChoosesTheLongestNameAndTheVariant) {
    const std::vector<PTXGenericVendorTableData::Entry> entries = {
        {.name = "API-2500", .variants = {vendorVariant(1, "ksWVAPCOCREO"), vendorVariant(2, "ksWVAPCOCREU")}},
        {.name = "API-2500 Stereo", .variants = {vendorVariant(2, "ksWVAPCOSTER")}},
        {.name = "Quad", .variants = {vendorVariant(1, "AAAAQUADMONO"), vendorVariant(4, "AAAAQUADQUAD")}},
        {.name = "", .variants = {vendorVariant(2, "EMPTEMPTEMPT")}},
        {.name = "Lonely", .variants = {}},
    };
    struct Case {
        const char* name;
        std::int64_t channels;
        std::optional<std::string> tag12;
    };
    const Case cases[] = {
        {"API-2500 Stereo", 2, "ksWVAPCOSTER"},  // the longer contained name
        {"api-2500 (mono)", 1, "ksWVAPCOCREO"},
        {"API-2500", 6, "ksWVAPCOCREU"},         // no 6: the 2-channel variant
        {"Quad", 6, "AAAAQUADMONO"},             // no 6, no 2: the first
        {"Lonely", 2, std::nullopt},             // an entry without variants is never chosen
        {"Unknown", 2, std::nullopt},
    };
    for (const auto& c : cases) {
        // Without an exact channel count the two-channel variant is taken, and failing that the
        // first one. The nearest smaller count plays no part: Quad asked for 6 gives 1, not 4.
        const auto v = PTXGenericVendorTable::variant(entries, c.name, c.channels);
        ASSERT_EQ(v.has_value(), c.tag12.has_value()) << c.name;
        if (v) {
            EXPECT_EQ(v->tag12, *c.tag12) << c.name;
        }
    }
}

TEST(PTXGenericVendorTable, UnwrapsTheEffectChunkOfAWrappedState) {
    // Eight bytes, the mark BXCk and four more bytes make a 16-byte head, after which the chunks
    // begin.
    const auto wrapped = [](std::string_view chunks) {
        std::string s = "12345678BXCk1234";
        s += chunks;
        return bytesOf(s);
    };
    const auto chunk = [](std::string_view tag, std::uint32_t length, std::string_view body) {
        std::string s(tag);
        // Writes the length with its highest byte first, the reverse of the slot records: 10
        // becomes 00 00 00 0A.
        for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>(length >> (8 * i)));
        return s + std::string(body);
    };
    struct Case {
        const char* what;
        Bytes state;
        Bytes expected;
    };
    // Carries the mark but is exactly 24 bytes long, and a state of that size is handed back
    // whole.
    const auto short24 = bytesOf("12345678BXCk123456789012");
    const auto noEffect = wrapped(chunk("Cmpn", 2, "ab") + chunk("Othr", 1, "c"));
    const Case cases[] = {
        {"24 bytes", short24, short24},
        {"the first chunk", wrapped(chunk("Efct", 10, "0123456789") + "tail"), bytesOf("0123456789")},
        {"a later chunk", wrapped(chunk("Cmpn", 3, "abc") + chunk("Efct", 2, "xy")), bytesOf("xy")},
        {"a length past the end is cut", wrapped(chunk("Efct", 99, "xyz")), bytesOf("xyz")},
        {"no effect chunk", noEffect, noEffect},
        {"not wrapped", bytesOf("12345678ABCD1234567890123456"), bytesOf("12345678ABCD1234567890123456")},
    };
    for (const auto& c : cases) EXPECT_EQ(PTXGenericVendorTable::unwrapState(c.state), c.expected) << c.what;
}

TEST(PTXGenericVendorTable, MapsLanesOntoParameters) {
    const std::vector<Point> two = {{.position = 0, .value = 0}, {.position = 100, .value = 1}};
    // Gain is the one lane that should reach the slot. The numeric names, the empty name and Solo
    // with its single point are there to be dropped.
    const PTXAutomationMap lanes = {{"1", two}, {"12", two}, {"Gain", two}, {"Solo", {{.position = 0, .value = 1}}}, {"", two}};
    const PTXAAXParamsData::Table aax = {
        {"Trim", {{.index = 1, .id = "gain", .name = "Gain", .kind = "continuous", .stepCount = 1024}}},
        {"Selector", {{.index = 44, .id = "smty", .name = "Gain Type", .kind = "discrete", .stepCount = 70000,
                       .selectorCount = 3, .values = {5, 6, 7}}}}};
    struct Case {
        const char* plugin;
        std::string chunkType;
        std::vector<std::string> identifiers;
        Bytes chunkTypeBytes;
    };
    // MasterBypassID leads each slot although neither AAX table lists it. For Selector the lane
    // "Gain" finds "Gain Type" by containment and is written under that parameter's id, smty.
    const Case cases[] = {
        {"Unlisted", "elck", {"MasterBypassID", "Gain"}, bytesOf("elck")},  // lane names, numbers dropped
        {"Trim", "ab", {"MasterBypassID", "gain"}, bytesOf("ab  ")},        // padded with spaces
        {"Selector", "abcde", {"MasterBypassID", "smty"}, bytesOf("abcd")}, // cut to four
    };
    for (const auto& c : cases) {
        const auto built = PTXGenericVendorTable::build(vendorVariant(2, "AAAABBBBCCCC", c.chunkType), bytesOf("STATE"),
                                                        c.plugin, lanes, aax);
        ASSERT_TRUE(built) << c.plugin;
        EXPECT_EQ(identifiers(built->slot), c.identifiers) << c.plugin;
        EXPECT_TRUE(contains(built->slot, bytesOf("AAAABBBBCCCC")));
        auto typed = c.chunkTypeBytes;
        // The type must be followed directly by 32 zero bytes, so an uncut fifth letter of "abcde"
        // would fail the search. PTXInsertTable's slot has its chunk name in that place.
        typed.insert(typed.end(), 32, std::byte{0});
        EXPECT_TRUE(contains(built->slot, typed)) << c.plugin;
        EXPECT_EQ(built->makerRecord.size(), 7U + u32(built->makerRecord, 3));
    }
    // The selector's table gives the raw values; its kind carries the steps clamped to 16 bits.
    const auto selector = PTXGenericVendorTable::build(vendorVariant(2, "AAAABBBBCCCC"), {}, "Selector", lanes, aax);
    // The expected run starts at the first point's value and goes on into the second point. Lane
    // value 0 picks the first selector value, 5, and 1 picks the last, 7; between them stands the
    // second position, 100. A step count of 70000 is held to 65535.
    Bytes raw = PTXInsertGeneric::littleEndianUInt32(5);
    const auto seven = PTXInsertGeneric::littleEndianUInt32(7);
    raw.insert(raw.end(), {std::byte{100}, std::byte{0}, std::byte{0}, std::byte{0}});
    raw.insert(raw.end(), seven.begin(), seven.end());
    EXPECT_TRUE(contains(selector->slot, raw));
    EXPECT_TRUE(contains(selector->slot, PTXInsertGeneric::steppedKind(65535)));
    auto bad = vendorVariant(2, "AAAABBBBCCCC");
    // A maker record that cannot be decoded stops the build, even for a plug-in and lanes that
    // worked above.
    bad.makerRecordB64 = "not base64";
    EXPECT_FALSE(PTXGenericVendorTable::build(bad, {}, "Trim", lanes, aax));
}

TEST(PTXWavesTable, FindsByClassPrefixAndReadsRows) {
    // The prefix may stand anywhere in the text and its case is ignored, as the first search
    // shows. The Blank entry's empty prefix must not match, not even an empty text.
    const std::vector<PTXWavesTableData::Entry> entries = {
        {.name = "API-2500",
         .rowsB64 = "",
         .variants = {{.channels = 1, .idPrefix = "5653544150434d6170", .tag12 = "ksWVAPCOCREO"},
                      {.channels = 2, .idPrefix = "565354415043536170", .tag12 = "ksWVAPCOCREU"}}},
        {.name = "Blank", .rowsB64 = "", .variants = {{.channels = 2, .idPrefix = "", .tag12 = "ksWVBLNKBLNK"}}}};
    const std::pair<const char*, const char*> finds[] = {
        {"xx5653544150434D6170yy", "ksWVAPCOCREO"},
        {"565354415043536170", "ksWVAPCOCREU"},
        {"", nullptr},
    };
    for (const auto& [text, tag] : finds) {
        const auto found = PTXWavesTable::find(entries, text);
        ASSERT_EQ(found.has_value(), tag != nullptr) << text;
        if (found) {
            EXPECT_EQ(found->variant.tag12, tag) << text;
        }
    }
    // A row is a label, a number and a kind in hexadecimal, split by tabs. 4294967296 is one more
    // than 32 bits can hold. The last row has no line break after it and still counts.
    const auto rows = PTXWavesTable::rows(b64("Band 1 On/Off\t2\t0000010300000000\n\n"
                                              "Four\t3\t0001010000000000\textra\n"
                                              "Big\t4294967296\t0001010000000000\n"
                                              "Empty\t\t0001010000000000\n"
                                              "NoKind\t5\t\n"
                                              "Band 1 Gain\t4\t0001010000000000"));
    ASSERT_EQ(rows.size(), 2U) << "four fields, a number past 32 bits, no number, and no kind are skipped";
    EXPECT_EQ(rows[0].identifier, "Band 1 On/Off");
    EXPECT_EQ(rows[0].index, 2);
    EXPECT_EQ(rows[1].kind, PTXInsertGeneric::continuousKind());
    // Text that is not Base64 gives no rows and raises no error.
    EXPECT_TRUE(PTXWavesTable::rows("!!").empty());
}

TEST(PTXWavesTable, BuildsFromThePresetTree) {
    PTXWavesTable::Found found{
        .entry = {.name = "Q10",
                  .rowsB64 = b64("Band 1 On/Off\t2\t0000010300000000\nBand 1 Gain\t4\t0001010000000000\n"
                                 "Switch\t5\t0000010200000000"),
                  .variants = {}},
        .variant = {.channels = 2, .idPrefix = "00", .tag12 = "ksWVEQ10GSCU",
                    .makerRecordB64 = Base64::encode(bytesOf("MAKER")), .extraStreamB64 = Base64::encode(bytesOf("TRAILER"))}};
    // Text on both sides of the element shows what is kept: the slot takes it from the opening tag
    // to the closing one, then a line break and the extra stream. TRAILER directly after that
    // break means "rest" was left out.
    const auto state = bytesOf("junk<PresetChunkXMLTree a='1'>x</PresetChunkXMLTree>\nrest");
    const std::vector<Point> steps = {{.position = 0, .value = 0}, {.position = 5, .value = 0.5}, {.position = 9, .value = 1}};
    const PTXAutomationMap automation = {{"Band 1 On/Off", steps}, {"Switch", steps}};
    const auto built = PTXWavesTable::build(found, state, automation);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->makerRecord, bytesOf("MAKER"));
    EXPECT_TRUE(contains(built->slot, bytesOf("<PresetChunkXMLTree a='1'>x</PresetChunkXMLTree>\nTRAILER")));
    EXPECT_FALSE(contains(built->slot, bytesOf("junk")));
    // "Band 1 Gain" has a row but no lane, so no record is written for it.
    EXPECT_EQ(identifiers(built->slot), (std::vector<std::string>{"MasterBypassID", "Band 1 On/Off", "Switch"}));
    EXPECT_TRUE(contains(built->slot, PTXInsertGeneric::steppedKind(3))) << "a 3-step row hints its steps";

    EXPECT_FALSE(PTXWavesTable::build(found, bytesOf("<PresetChunkXMLTree>"), automation)) << "no closing tag";
    auto noRows = found;
    // The same state and lanes built a slot before, so the missing rows alone cause the refusal.
    noRows.entry.rowsB64.clear();
    EXPECT_FALSE(PTXWavesTable::build(noRows, state, automation));
}

TEST(PTXInsertTable, EntryVariantAndBuild) {
    // Writes the channel count into the maker record, so "M2" in the built result proves which
    // variant was used.
    const auto variant = [](std::int64_t channels) {
        return PTXPluginTableData::Variant{.channels = channels, .tag12 = "FabFFQ3pFQ3p",
                                           .makerRecordB64 = Base64::encode(bytesOf("M" + std::to_string(channels))),
                                           .settingsRecordB64 = Base64::encode(bytesOf("S"))};
    };
    const std::vector<PTXPluginTableData::Entry> entries = {
        {.name = "FabFilter Pro-Q 3", .family = "ffbs",
         .rowsB64 = b64("Band 1 Used\t0\t0000010200000000\nBand 2 Speakers\t31\t0000010800000000\nodd line\n"
                        "Band 1 Frequency\t2\t0001010000000000"),
         .variants = {variant(1), variant(2), variant(3), variant(6)}},
        {.name = "FabFilter Pro-Q 4", .family = "ffbs", .variants = {variant(4), variant(6)}},
    };
    const std::pair<const char*, const char*> names[] = {
        {"fabfilter pro-q 3 (mono)", "FabFilter Pro-Q 3"},
        {"FabFilter Pro-Q 4 / FabFilter Pro-Q 3", "FabFilter Pro-Q 3"},  // the earlier entry
        {"Pro-Q 4 FabFilter", "FabFilter Pro-Q 4"},                      // words in any order
        {"FabFilter Saturn", nullptr},
    };
    for (const auto& [name, expected] : names) {
        const auto e = PTXInsertTable::entry(entries, name);
        ASSERT_EQ(e.has_value(), expected != nullptr) << name;
        if (e) {
            EXPECT_EQ(e->name, expected) << name;
        }
    }
    // An exact count wins, otherwise the largest one below it: 5 among 1, 2, 3 and 6 gives 3, and
    // 8 gives 6.
    const std::tuple<std::size_t, std::int64_t, std::int64_t> variants[] = {
        {0, 5, 3}, {0, 8, 6}, {0, 2, 2}, {1, 1, 4},  // 1 below 4 and 6, no 2: the first
    };
    for (const auto& [e, wanted, expected] : variants)
        EXPECT_EQ(PTXInsertTable::variant(entries[e], wanted)->channels, expected) << wanted;

    const auto rows = PTXInsertTable::rows(entries[0].rowsB64);
    // "odd line" has no tabs and is skipped, leaving three of the four lines.
    ASSERT_EQ(rows.size(), 3U);
    // Unlike a Waves row, this one is identified by its number as text and not by its label, and
    // its index is two higher: 31 gives 33. Lanes for this builder are therefore keyed "31" and
    // "2".
    EXPECT_EQ(rows[1].identifier, "31");
    EXPECT_EQ(rows[1].index, 33);

    const std::vector<Point> ramp = {{.position = 0, .value = 0}, {.position = 9, .value = 1}};
    // The state is used from the FFBS mark onwards, so "head" has to vanish. Without the mark, as
    // in the last build below, there is nothing to write and the result is empty.
    const auto built = PTXInsertTable::build(entries[0], bytesOf("headFFBSstate"), 2, {{"31", ramp}, {"2", ramp}});
    ASSERT_TRUE(built);
    EXPECT_EQ(built->makerRecord, bytesOf("M2"));
    EXPECT_EQ(built->settingsRecord, bytesOf("S"));
    // 31 stands before 2, which is the order of the rows and not a numeric one.
    EXPECT_EQ(identifiers(built->slot), (std::vector<std::string>{"MasterBypassID", "31", "2"}));
    // Only row 31 can supply this kind, because the other automated row is continuous.
    EXPECT_TRUE(contains(built->slot, PTXInsertGeneric::steppedKind(8)));
    auto named = bytesOf("FFPs");
    const auto name = PTXInsertTable::chunkName("FabFilter Plugin State");
    named.insert(named.end(), name.begin(), name.end());
    EXPECT_TRUE(contains(built->slot, named));
    EXPECT_TRUE(contains(built->slot, bytesOf("FFBSstate")));
    EXPECT_FALSE(contains(built->slot, bytesOf("head")));
    EXPECT_FALSE(PTXInsertTable::build(entries[0], bytesOf("no marker"), 2, {}));
    // A name longer than the 32-byte field is cut, which keeps whatever follows it in the slot at
    // a fixed place.
    EXPECT_EQ(PTXInsertTable::chunkName(std::string(40, 'x')).size(), 32U);
}

}  // namespace
