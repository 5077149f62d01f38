/*
 * Checks how a Q10 insert is built from the state a plug-in saved. Data runs from the raw state
 * bytes to the XML tree cut out of them, from the tree's "RealWorld" text to named integer values,
 * and from those values plus automation to the finished slot. The helpers wrap short parameter
 * texts in a tree, so a case only has to give the text and the values it expects. The parameter
 * list, the declaration record and the trailer are pinned to fixed positions and bytes.
 */
#include "VantrelPTXWrite/Plugins/PTXInsertQ10.h"

#include "VantrelPTXWrite/Plugins/tests/PTXSlotRecords.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using PTXInsertGeneric::Bytes;
using PTXInsertGeneric::normalizedValue;
using Values = std::map<std::string, std::int32_t>;

// The cast keeps the bit pattern of each char, so control characters in a test state arrive
// unchanged.
Bytes bytesOf(std::string_view text) {
    Bytes out;
    for (char c : text) out.push_back(static_cast<std::byte>(c));
    return out;
}

// A preset tree around the given "RealWorld" parameter text.
std::string tree(const std::string& parameterText) {
    // The text goes in without escaping, so a case must not contain a '<' of its own.
    return "<PresetChunkXMLTree version=\"2\"><Preset Name=\"\"><PresetData Setup=\"SETUP_A\">"
           "<Parameters Type=\"RealWorld\">" +
           parameterText + "</Parameters></PresetData></Preset></PresetChunkXMLTree>";
}

Values values(const std::string& parameterText) { return PTXInsertQ10::parameterValues(bytesOf(tree(parameterText))); }

// Expected for any closed "RealWorld" text, even an empty one. The integer scale runs from
// -1073741824 to 1073741823, so both input gains sit at its top.
const Values kGains = {{"In Gain Left", 1073741823}, {"In Gain Right", 1073741823},
                       {"Out Gain Left", 358629769}, {"Out Gain Right", 358629769}};

// An entry of more replaces the one of the same name in base. base is a copy, so kGains stays
// unchanged for the next case.
Values with(Values base, const Values& more) {
    for (const auto& [k, v] : more) base[k] = v;
    return base;
}

TEST(PTXInsertQ10, TheTreeIsCutFromTheState) {
    const std::string t = tree("1 1 0 100 1 1 1 0 100 1\n");
    // A newline right after the closing tag is kept with the tree, as the first row shows, while
    // other text behind it is dropped. A closing tag counts only after an opening one, so the
    // reversed pair gives nothing.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"WAVES\x01\x02" + t + "\ntail", t + "\n"},
        {"head" + t + "tail", t},
        {"head" + t, t},
        {"no tree at all", std::nullopt},
        {"<PresetChunkXMLTree never closed", std::nullopt},
        {"</PresetChunkXMLTree> before <PresetChunkXMLTree", std::nullopt},
    };
    for (const auto& [state, expected] : cases) {
        const auto got = PTXInsertQ10::presetTree(bytesOf(state));
        EXPECT_EQ(got, expected ? std::optional(bytesOf(*expected)) : std::nullopt) << state;
        // A state without a tree gives no slot at all, not a slot filled with defaults.
        EXPECT_EQ(PTXInsertQ10::slot(bytesOf(state), {}).has_value(), expected.has_value()) << state;
    }
}

TEST(PTXInsertQ10, BandValuesFromTheParameterText) {
    // Gain (dB + 18) / 36, frequency log2(f / 15.625) / (125 / 12), Q ln(2q) / ln 200, all normalised.
    const double frq1k = std::log2(1000 / 15.625) / 10.416666666666666;
    // Worked through: 1000 / 15.625 is 64, its log2 is 6, and 6 / 10.4167 is about 0.576. For Q 2,
    // ln 4 / ln 200 is about 0.262.
    const double q2 = std::log(4.0) / std::log(200.0);
    // The precision mode is the second token of line 13, or of the last line of a
    // shorter text: a text of one band line gives its second token.
    struct Case {
        const char* what;
        std::string text;
        // The whole map is compared, so a surplus entry fails a case just as a missing one does. A
        // value left unset is a name that is absent, not a zero.
        Values expected;
    };
    // Ten tokens make two bands: on/off, type, gain, frequency and Q for each. A token that does
    // not parse keeps its place, so in the third row 1000 is still band 1's frequency; 1.5 is no
    // whole number and sets neither type nor precision, and 1e9 is held at the top of the scale.
    // The CR LF row ends in a blank line, yet its precision comes from the band line, so blank
    // lines at the end do not count as the last line.
    const Case cases[] = {
        {"two bands of one line", "1 3 6 1000 2 0 5 -18 15.625 0.5\n",
         with(kGains, {{"Band 1 On/Off", 1}, {"Band 1 Type", 3}, {"Band 1 Gain", normalizedValue(24.0 / 36)},
                       {"Band 1 Frq", normalizedValue(frq1k)}, {"Band 1 Q", normalizedValue(q2)}, {"Band 2 On/Off", 0},
                       {"Band 2 Type", 5}, {"Band 2 Gain", -1073741824}, {"Band 2 Frq", -1073741824}, {"Band 2 Q", -1073741824},
                       {"Precision Mode", 3}})},
        {"a frequency or Q of 0 or less leaves it unset; Q 100 is the top", "1 1 18 0 100 1 1 0 -5 -1\n",
         with(kGains, {{"Band 1 On/Off", 1}, {"Band 1 Type", 1}, {"Band 1 Gain", 1073741823}, {"Band 1 Q", 1073741823},
                       {"Band 2 On/Off", 1}, {"Band 2 Type", 1}, {"Band 2 Gain", 0}, {"Precision Mode", 1}})},
        {"tokens that do not parse are passed by", "x 1.5 nan 1000 inf +1 -2 abc 1e9 2\n",
         with(kGains, {{"Band 1 Frq", normalizedValue(frq1k)}, {"Band 2 On/Off", 1}, {"Band 2 Type", -2},
                       {"Band 2 Frq", 1073741823}, {"Band 2 Q", normalizedValue(q2)}})},
        {"a first line of nine tokens gives no band, precision from the last line", "1 1 0 100 1 1 1 0 100\n\n  mode 1  \n",
         with(kGains, {{"Precision Mode", 1}})},
        {"spaces, tabs and CR LF line ends", "  1\t2  0 1000 2 1 2 0 1000 2 \r\n\r\n",
         with(kGains, {{"Band 1 On/Off", 1}, {"Band 1 Type", 2}, {"Band 1 Gain", 0}, {"Band 1 Frq", normalizedValue(frq1k)},
                       {"Band 1 Q", normalizedValue(q2)}, {"Band 2 On/Off", 1}, {"Band 2 Type", 2}, {"Band 2 Gain", 0},
                       {"Band 2 Frq", normalizedValue(frq1k)}, {"Band 2 Q", normalizedValue(q2)}, {"Precision Mode", 2}})},
        {"an empty text gives the gains only", "", kGains},
    };
    for (const auto& c : cases) EXPECT_EQ(values(c.text), c.expected) << c.what;
    // No text gives an empty map, unlike an empty text, which still gives the four gains.
    EXPECT_EQ(PTXInsertQ10::parameterValues(bytesOf("<PresetChunkXMLTree></PresetChunkXMLTree>")), Values{})
        << "no RealWorld text, no values";
    EXPECT_EQ(PTXInsertQ10::parameterValues(bytesOf("<Parameters Type=\"RealWorld\">1 1 0 100 1 1 1 0 100 1")), Values{})
        << "an unclosed text gives nothing";
}

TEST(PTXInsertQ10, FiveBandLinesAndThePrecisionLine) {
    std::string text;
    for (int line = 1; line <= 14; ++line) {
        if (line <= 6)
            for (int k = 0; k < 2; ++k) text += std::to_string(line % 2) + " 1 0 1000 2 ";
        else
            text += "row " + std::to_string(line);
        text += "\n";
    }
    const auto got = values(text);
    EXPECT_TRUE(got.contains("Band 10 Q"));
    EXPECT_FALSE(got.contains("Band 11 On/Off")) << "a sixth band line is not read";
    EXPECT_EQ(got.at("Band 9 On/Off"), 1);
    EXPECT_EQ(got.at("Band 10 On/Off"), 1);
    EXPECT_EQ(got.at("Precision Mode"), 13) << "line 13, not the last line";
    // The last line decides even when its second token is not a whole number; the band line's own
    // second token, 1, is not used instead.
    EXPECT_FALSE(values("1 1 0 1000 2 1 1 0 1000 2\nprecision 1.5\n").contains("Precision Mode"));
}

TEST(PTXInsertQ10, ParameterListAndDeclaration) {
    const auto& list = PTXInsertQ10::parameters();
    // Ten bands of five parameters, four gains, two Inv entries and the precision mode make 57.
    ASSERT_EQ(list.size(), 57U);
    // Each row gives the place in the list, the name, the index and the kind. Band indices lie two
    // above their place (49 has 51), but later ones jump (52 has 56, 56 has 88), so an index
    // cannot be worked out from the place.
    const std::tuple<std::size_t, const char*, std::int32_t, Bytes> rows[] = {
        {0, "Band 1 On/Off", 2, PTXInsertGeneric::steppedKind(2)},
        {1, "Band 1 Type", 3, PTXInsertGeneric::steppedKind(6)},
        {2, "Band 1 Gain", 4, PTXInsertGeneric::continuousKind()},
        {49, "Band 10 Q", 51, PTXInsertGeneric::continuousKind()},
        {50, "In Gain Left", 53, PTXInsertGeneric::continuousKind()},
        {51, "In Gain Right", 54, PTXInsertGeneric::continuousKind()},
        {52, "Out Gain Left", 56, PTXInsertGeneric::continuousKind()},
        {53, "Out Gain Right", 57, PTXInsertGeneric::continuousKind()},
        {54, "Inv L", 72, PTXInsertGeneric::steppedKind(2)},
        {55, "Inv R", 73, PTXInsertGeneric::steppedKind(2)},
        {56, "Precision Mode", 88, PTXInsertGeneric::steppedKind(2)},
    };
    for (const auto& [at, name, index, kind] : rows) {
        EXPECT_EQ(list[at].name, name);
        EXPECT_EQ(list[at].identifier, name);
        EXPECT_EQ(list[at].index, index) << name;
        EXPECT_EQ(list[at].kind, kind) << name;
    }
    // The rows above take their kinds from the same helper, so its bytes are spelled out once
    // here.
    EXPECT_EQ(PTXInsertGeneric::steppedKind(2), *PTXInsertGeneric::hexBytes("0000010200000000"));

    const auto built = PTXInsertQ10::declaration(TemplatePack{});
    // The size at offset 3 counts the bytes after itself: 3 + 4 + 72 is 79.
    ASSERT_EQ(built.size(), 79U);
    EXPECT_EQ(PTXSlotRecords::u32(built, 3), 72U);
    EXPECT_EQ(built, *PTXInsertGeneric::hexBytes("5a0900480000001710 03 03000000 513130 5657736b 30315145 55435347 02010201 000000"
                                                  "1b000000 636f6d2e77617665732e6161782e525441532e455131302e513130"
                                                  "01010101 02000000 02000000"));
    TemplatePack pack;
    pack.templates.push_back({.id = "ptx.insert.q10.identity", .bytes = Bytes(5, std::byte{9})});
    EXPECT_EQ(PTXInsertQ10::declaration(pack), Bytes(5, std::byte{9})) << "a pack's own record comes first";

    // Unlike the declaration's size, the leading number is big-endian: 0x3c is 60, and 60 bytes
    // follow it.
    EXPECT_EQ(PTXInsertQ10::trailer(), *PTXInsertGeneric::hexBytes("0000003c 00000002 6b73575645513130 47534355 63757253" +
                                                                   std::string(64, '0') + "41746573 00000000"));
}

// The slot lists every parameter after the master bypass: automated ones with
// their points, the others with the value of the text, else the default list.
TEST(PTXInsertQ10, TheSlotCarriesTheTreeAndEveryParameter) {
    const auto state = bytesOf("Waves state " + tree("1 1 6 1000 2 0 1 0 100 1\n"));
    // The two points are given out of order to show the sorting. The lone point differs from the
    // default in both position and value, so using it by mistake would show.
    const PTXInsertQ10::Automation automation = {{"Band 2 Gain", {{.position = 96000, .value = 1}, {.position = 0, .value = 0}}},
                                                 {"Band 3 Gain", {{.position = 5, .value = 1}}}};
    const auto slot = PTXInsertQ10::slot(state, automation);
    ASSERT_TRUE(slot);
    EXPECT_EQ(PTXInsertGeneric::chunkCodes(*slot), bytesOf("ksWVEQ10GSCU"));
    EXPECT_EQ(PTXInsertGeneric::chunkType(*slot), bytesOf("XPst"));
    const auto records = PTXSlotRecords::records(*slot);
    // The 57 listed parameters plus the master bypass in front.
    ASSERT_EQ(records.size(), 58U);
    EXPECT_EQ(records[0].identifier, "MasterBypassID");
    const auto at = [&](const std::string& id) {
        const auto r = std::find_if(records.begin(), records.end(), [&](const auto& x) { return x.identifier == id; });
        // EXPECT_NE does not stop the lambda, so the next line must still handle a missing record
        // before r is dereferenced.
        EXPECT_NE(r, records.end()) << id;
        return r == records.end() ? std::vector<std::pair<std::uint32_t, std::int32_t>>{} : r->points;
    };
    using Points = std::vector<std::pair<std::uint32_t, std::int32_t>>;
    EXPECT_EQ(at("Band 1 Gain"), (Points{{0, normalizedValue(24.0 / 36)}}));
    EXPECT_EQ(at("Band 2 Gain"), (Points{{0, -1073741824}, {96000, 1073741823}})) << "automation, sorted by position";
    EXPECT_EQ(at("Band 3 Gain"), (Points{{0, 0}})) << "one point is not automation; no value: the default list";
    EXPECT_EQ(at("Out Gain Right"), (Points{{0, 358629769}}));
    const auto tree_ = PTXInsertQ10::presetTree(state);
    EXPECT_NE(std::search(slot->begin(), slot->end(), tree_->begin(), tree_->end()), slot->end());
}

}  // namespace
