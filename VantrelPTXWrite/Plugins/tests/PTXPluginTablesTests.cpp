/*
 * Exercises the plug-in tables from their stored form to a lookup. Encoded tables are decoded
 * again, damaged ones must raise a BuildFailure with the plugin code, and PTXPluginTableLoad
 * gathers the tables of a template pack by their id prefix. The lookup tests then search by
 * plug-in name, parameter name or status row, where a listed name has to be contained in the name
 * asked for. smallAAXTable feeds both the format and the lookup tests, and its order matters to
 * them.
 */
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Plugins/PTXPluginTables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using PTXAAXParamsData::Param;

// Uses the step count as the selector count too, so an entry in which the two differ has to be
// written out in full, as FutzBox is.
Param param(std::int64_t index, std::string id, std::string name, std::string kind, std::int64_t steps) {
    return {.index = index, .id = std::move(id), .name = std::move(name), .kind = std::move(kind), .stepCount = steps,
            .selectorCount = steps};
}

// Tests pick entries by position (0, 1 and 3), so new ones belong after those. FutzBox has to stay
// last, because the cut-data case expects its three values at the very end of the encoding. The -6
// among them checks that signs survive.
PTXAAXParamsData::Table smallAAXTable() {
    return {{"Trim", {param(0, "MasterBypassID", "Master Bypass", "discrete", 2), param(1, "gain", "Gain", "continuous", 1024)}},
            {"Gullfoss", {param(0, "a", "Amount", "continuous", 0)}},
            {"Gullfoss Master", {param(0, "b", "Boost", "continuous", 0)}},
            {"FabFilter Pro-Q 3", {param(0, "g1", "Band 1 Gain", "continuous", 0), param(1, "f1", "Band 1 Frequency", "continuous", 0)}},
            {"FutzBox", {{.index = 44, .id = "smty", .name = "SIM Type", .kind = "discrete", .stepCount = 1000,
                          .selectorCount = 3, .values = {5, -6, 7}}}}};
}

TEST(PTXAAXParamsData, BinaryFormatRoundTripsAndRefusesBadData) {
    const auto table = smallAAXTable();
    const auto data = PTXAAXParamsData::encode(table);
    EXPECT_EQ(PTXAAXParamsData::decode(data, "test"), table);

    struct Case {
        const char* what;
        std::vector<std::byte> data;
        std::string message;
    };
    auto trailing = data;
    trailing.push_back(std::byte{0});
    // encode accepts a repeated name, which leaves it to decode to refuse it.
    auto repeated = PTXAAXParamsData::encode({{"Trim", {}}, {"Trim", {}}});
    auto magic = data;
    // Changes the fifth and last character of the magic AAXP1.
    magic[4] = std::byte{'2'};
    auto truncated = data;
    truncated.resize(data.size() - 3);
    const Case cases[] = {
        {"data after the last plug-in", trailing, "data goes on after the last plug-in at byte"},
        {"a repeated name", repeated, "repeats at byte 21"},
        {"another magic", magic, "the magic is not AAXP1 at byte 0"},
        {"a cut value", truncated, "values: need 12 bytes at byte " + std::to_string(truncated.size() - 9) + ", 9 left"},
    };
    for (const auto& c : cases) {
        try {
            PTXAAXParamsData::decode(c.data, "'ptx.generated.aax.x'");
            ADD_FAILURE() << c.what;
        } catch (const BuildFailure& e) {
            // A failure with another code is thrown on, which fails the test instead of passing as
            // the expected refusal.
            if (e.code != BuildFailure::Code::plugin) throw;
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
            // The source name handed to decode has to come back in the message, so that a bad
            // table can be traced to its template.
            EXPECT_NE(std::string(e.what()).find("'ptx.generated.aax.x'"), std::string::npos);
        }
    }
}

TEST(PTXAAXParamsData, LookupsByNameAndParameter) {
    const auto table = smallAAXTable();
    // Containment runs one way: the table's name must lie within the name asked for, case ignored.
    // "Pro-Q 3" is only a part of a listed name and therefore finds nothing.
    const std::pair<const char*, const char*> plugins[] = {
        {"FabFilter Pro-Q 3 (mono)", "Band 1 Gain"},
        {"gullfoss master", "Boost"},  // the longer of two contained names
        {"Gullfoss Live", "Amount"},
        {"Pro-Q 3", nullptr},
    };
    for (const auto& [name, first] : plugins) {
        const auto* list = PTXAAXParamsData::params(table, name);
        if (!first) {
            EXPECT_EQ(list, nullptr) << name;
            continue;
        }
        ASSERT_NE(list, nullptr) << name;
        EXPECT_EQ(list->front().name, first) << name;
    }
    const auto& trim = table[0].second;
    EXPECT_EQ(PTXAAXParamsData::matchParam("gain", trim)->id, "gain") << "exact pass, case ignored";
    const auto& eq = table[3].second;
    // "Band 1" lies in both "Band 1 Gain" and "Band 1 Frequency", and an ambiguous match gives no
    // parameter instead of the first one.
    EXPECT_FALSE(PTXAAXParamsData::matchParam("Band 1", eq)) << "two names contain it";
    EXPECT_EQ(PTXAAXParamsData::matchParam("Band 1 Gain Control", eq)->id, "g1") << "the one name it contains";
    EXPECT_FALSE(PTXAAXParamsData::matchParam("Q", table[1].second));
}

TEST(PTXPluginTableData, JsonTablesNameThePathAtFault) {
    // The two literals join into one array. Its first variant is valid and the second has a number
    // as tag12, so the path in the message must count to variants[1] and not just name the field.
    const std::string vendor =
        R"([{"name":"API-2500","variants":[{"channels":1,"vendor":"ksWV","tag12":"ksWVAPCOCREO","chunkType":"elck","makerRecordB64":""},)"
        R"({"channels":2,"vendor":"ksWV","tag12":7,"chunkType":"elck","makerRecordB64":""}]}])";
    try {
        PTXGenericVendorTableData::decode(vendor, "'ptx.generated.vendor.t'");
        ADD_FAILURE() << "a number where text belongs";
    } catch (const BuildFailure& e) {
        if (e.code != BuildFailure::Code::plugin) throw;
        EXPECT_STREQ(e.what(),
                     "Plug-in table 'ptx.generated.vendor.t': invalid value at $[0].variants[1].tag12 (expected a string)");
    }
    EXPECT_THAT([&] { PTXWavesTableData::decode(R"([{"name":"Q10","variants":[]}])", "w"); },
                testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::plugin)))
        << "rowsB64 missing";
    EXPECT_THAT([&] { PTXPluginTableData::decode("[{", "f"); },
                testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::plugin)));

    // An empty rowsB64 is a legal value and survives the round trip, unlike the missing key above,
    // which is refused.
    const std::vector<PTXWavesTableData::Entry> waves = {
        {.name = "Q10", .rowsB64 = "", .variants = {{.channels = 2, .idPrefix = "56", .tag12 = "ksWVEQ10GSCU"}}}};
    EXPECT_EQ(PTXWavesTableData::decode(PTXWavesTableData::encode(waves), "w"), waves);
}

TEST(PTXPluginTableLoad, JoinsTheTablesOfEachPrefixInPackOrder) {
    const auto bytesOf = [](const std::string& s) {
        std::vector<std::byte> b;
        for (char c : s) b.push_back(static_cast<std::byte>(c));
        return b;
    };
    const std::vector<PTXGenericVendorTableData::Entry> first = {{.name = "A", .variants = {}}};
    const std::vector<PTXGenericVendorTableData::Entry> second = {{.name = "B", .variants = {}}};
    TemplatePack pack{.target = "ptx"};
    // Template b goes in before a, so the expected order A, B can only come from the pack's order
    // and not from sorted ids.
    pack.templates.push_back({.id = "ptx.generated.vendor.b", .bytes = bytesOf(PTXGenericVendorTableData::encode(first))});
    // Its id has none of the table prefixes, so load must leave it alone; these bytes would not
    // decode as a table.
    pack.templates.push_back({.id = "ptx.session.empty", .bytes = bytesOf("not a table")});
    pack.templates.push_back({.id = "ptx.generated.vendor.a", .bytes = bytesOf(PTXGenericVendorTableData::encode(second))});
    pack.templates.push_back({.id = "ptx.generated.aax.a", .bytes = PTXAAXParamsData::encode(smallAAXTable())});
    const auto tables = PTXPluginTableLoad::load(pack);
    ASSERT_EQ(tables.vendor.size(), 2U);
    EXPECT_EQ(tables.vendor[0].name, "A");
    EXPECT_EQ(tables.vendor[1].name, "B");
    EXPECT_EQ(tables.aax.size(), 5U);
    EXPECT_TRUE(tables.waves.empty()) << "a table the pack lacks is empty";

    // Trim is already in the first AAX table. Each table is valid by itself, so the clash shows
    // only when they are joined.
    pack.templates.push_back({.id = "ptx.generated.aax.b", .bytes = PTXAAXParamsData::encode({{"Trim", {}}})});
    EXPECT_THAT([&] { PTXPluginTableLoad::load(pack); },
                testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::plugin)))
        << "one plug-in in two AAX tables";
    // Replacing the second table also removes the repeated Trim, so this failure comes from the
    // data alone: four bytes are too few for the five-character magic.
    pack.templates.back().bytes = bytesOf("AAXP");
    EXPECT_THAT([&] { PTXPluginTableLoad::load(pack); },
                testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::plugin)));
}

TEST(PTXPluginStatusData, FirstContainedRowWins) {
    using S = PTXPluginStatusData::Status;
    // The numbers are positions in entries(), so a row inserted ahead of them shifts these
    // expectations. The third name mentions Waves as well, yet row 4 wins because it stands before
    // row 10.
    const std::pair<const char*, std::optional<std::size_t>> cases[] = {
        {"Waves Q10 Stereo", 10}, {"FABFILTER PRO-Q 3 (mono)", 4}, {"FabFilter Pro-Q 3 by Waves", 4},
        {"Melodyne 5", 8},        {"Pro-Q 3", std::nullopt},
    };
    for (const auto& [name, row] : cases) {
        const auto found = PTXPluginStatusData::status(name);
        ASSERT_EQ(found.has_value(), row.has_value()) << name;
        if (row) {
            EXPECT_EQ(*found, PTXPluginStatusData::entries()[*row]) << name;
        }
    }
    EXPECT_EQ(PTXPluginStatusData::fromText("partial"), S::partial);
    // Status words are matched with their case, unlike plug-in names.
    EXPECT_FALSE(PTXPluginStatusData::fromText("Partial"));
    EXPECT_EQ(PTXPluginStatusData::text(S::blocked), "blocked");
}

}  // namespace
