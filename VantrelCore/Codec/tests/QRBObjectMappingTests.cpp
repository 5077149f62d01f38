/*
 * Tests the readers and writers that map single JSON values, arrays and point lists to C++ values.
 * Readers take a holder and a key and report unusable input through an empty optional, an empty
 * vector or the caller's default, so the tables check which of these comes back. Bad input may
 * cost one row or the whole list, and the choice differs between the list types. Writers are
 * checked against literal JSON, and gain lanes also by reading them back.
 */
#include "VantrelCore/Codec/QRBObjectMapping.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace {

using nlohmann::json;
namespace M = QRBObjectMapping;

constexpr double kNegInf = -std::numeric_limits<double>::infinity();
constexpr auto kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr auto kInt64Min = std::numeric_limits<std::int64_t>::min();

// One value under the key "v", read by every scalar reader. Booleans and numbers
// are one numeric kind; texts never convert.
TEST(QRBObjectMapping, ScalarReadersCoerceBooleansAndNumbersButNeverTexts) {
    struct Case {
        const char* name;
        json value;
        std::optional<std::int64_t> wantInteger;
        std::optional<double> wantDouble;
        std::optional<bool> wantBoolean;  // none: the caller's default comes back
        std::optional<std::string> wantText;
    };
    // Conversion to an integer truncates toward zero and saturates at the int64 limits: -2.7 gives
    // -2, and 18446744073709551615 gives the maximum, while the double reader still returns the
    // large value. For a Boolean, a number other than 0 is true, negative ones included. The text
    // "42" yields nothing from the numeric readers.
    const Case cases[] = {
        {"true where a number is expected", true, 1, 1.0, true, std::nullopt},
        {"false where a number is expected", false, 0, 0.0, false, std::nullopt},
        {"number 2 where a Boolean is expected", 2, 2, 2.0, true, std::nullopt},
        {"number 0 where a Boolean is expected", 0, 0, 0.0, false, std::nullopt},
        {"negative integer", -3, -3, -3.0, true, std::nullopt},
        {"fraction truncates toward zero", 2.7, 2, 2.7, true, std::nullopt},
        {"negative fraction truncates toward zero", -2.7, -2, -2.7, true, std::nullopt},
        {"unsigned above int64 saturates", json::parse("18446744073709551615"), kInt64Max, 18446744073709551615.0, true,
         std::nullopt},
        {"huge double saturates", 1e300, kInt64Max, 1e300, true, std::nullopt},
        {"huge negative double saturates", -1e300, kInt64Min, -1e300, true, std::nullopt},
        {"text of digits stays a text", "42", std::nullopt, std::nullopt, std::nullopt, "42"},
        {"empty text", "", std::nullopt, std::nullopt, std::nullopt, ""},
        {"null", nullptr, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"array", json::array({1}), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"object", json::object({{"v", 1}}), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const json object = {{"v", c.value}};
        EXPECT_EQ(M::readInteger(object, "v"), c.wantInteger);
        EXPECT_EQ(M::readDouble(object, "v"), c.wantDouble);
        // Both defaults are tried, because for a text or null the reader has to hand back
        // whichever one the caller passed.
        EXPECT_EQ(M::readBoolean(object, "v", true), c.wantBoolean.value_or(true));
        EXPECT_EQ(M::readBoolean(object, "v", false), c.wantBoolean.value_or(false));
        EXPECT_EQ(M::readText(object, "v"), c.wantText);
    }
}

TEST(QRBObjectMapping, ReadersGiveDefaultsForMissingKeysAndNonObjects) {
    // The last four are not objects, and nlohmann's at throws on such values; the readers have to
    // answer as they do for a missing key.
    const json holders[] = {json::object(), json::array({1, 2}), json(nullptr), json(5), json("v")};
    for (const auto& holder : holders) {
        SCOPED_TRACE(holder.dump());
        EXPECT_EQ(M::lookup(holder, "v"), nullptr);
        EXPECT_EQ(M::readInteger(holder, "v"), std::nullopt);
        EXPECT_TRUE(M::readBoolean(holder, "v", true));
        EXPECT_TRUE(M::readObjectArray(holder, "v").empty());
        EXPECT_EQ(M::readGainPoints(holder, "v"), std::nullopt);
        EXPECT_EQ(M::readColor(holder, "v"), std::nullopt);
    }
    // Keys are exact and case-sensitive.
    EXPECT_EQ(M::readInteger(json{{"Start", 5}}, "start"), std::nullopt);
}

TEST(QRBObjectMapping, SingleGainKeysAcceptOnlyTheExactNegativeInfinityText) {
    struct Case {
        const char* name;
        json value;
        std::optional<double> want;
    };
    // Only the lower-case text with its sign is accepted. The text "-6" is refused, while a
    // Boolean passes as a number, so true reads as 1.0.
    const Case cases[] = {
        {"number", -6.5, -6.5},
        {"-inf text", "-inf", kNegInf},
        {"-INF in capitals", "-INF", std::nullopt},
        {"inf without sign", "inf", std::nullopt},
        {"number text", "-6", std::nullopt},
        {"Boolean", true, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(M::readGain(json{{"gainDB", c.value}}, "gainDB"), c.want);
    }
    // JSON has no literal for infinity, and nlohmann would dump one as null, so it is written as
    // the text that readGain accepts.
    EXPECT_EQ(M::writeGain(kNegInf), json("-inf"));
    EXPECT_EQ(M::writeGain(-3.0), json(-3.0));
    // NaN does not compare equal to itself, so the kind of the value is checked instead.
    EXPECT_TRUE(M::writeGain(std::numeric_limits<double>::quiet_NaN()).is_number_float());
}

TEST(QRBObjectMapping, ArrayReadersDropTheWholeListForOneBadElement) {
    const json object = json::parse(R"({
        "objects": [{"a": 1}, {"a": 2}, {"a": 3}],
        "objectsAndNumber": [{"a": 1}, {"a": 2}, {"a": 3}, 4],
        "integers": [1, true, 3.9],
        "integersAndText": [1, "2"],
        "emptyArray": []
    })");
    EXPECT_EQ(M::readObjectArray(object, "objects").size(), 3u);
    EXPECT_TRUE(M::readObjectArray(object, "objectsAndNumber").empty());
    EXPECT_EQ(M::readIntegerArray(object, "integers"), (std::vector<std::int64_t>{1, 1, 3}));
    EXPECT_TRUE(M::readIntegerArray(object, "integersAndText").empty());
    // The same empty vector comes back for an empty array and for a rejected one, so a caller
    // cannot tell them apart here; with the point readers it can.
    EXPECT_TRUE(M::readIntegerArray(object, "emptyArray").empty());

    const auto values =
        M::readRecords(object, "objects", [](const json& element) { return M::readInteger(element, "a").value_or(0); });
    EXPECT_EQ(values, (std::vector<std::int64_t>{1, 2, 3}));
}

TEST(QRBObjectMapping, ColoursNeedExactlyThreeNumbersAndClampEachComponent) {
    struct Case {
        const char* name;
        json value;
        std::optional<QRBColor> want;
    };
    // The count has to be exact, so a fourth component is not ignored but refuses the colour.
    // Components truncate and clamp: 2.9 becomes 2, 300 becomes 255 and -5 becomes 0.
    const Case cases[] = {
        {"in range", json::array({12, 34, 56}), QRBColor{12, 34, 56}},
        {"clamped", json::array({300, -5, 128}), QRBColor{255, 0, 128}},
        {"Booleans count as numbers", json::array({true, false, 2.9}), QRBColor{1, 0, 2}},
        {"two elements", json::array({1, 2}), std::nullopt},
        {"four elements", json::array({1, 2, 3, 4}), std::nullopt},
        {"text element", json::array({1, "2", 3}), std::nullopt},
        {"not an array", "#FF0000", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(M::readColor(json{{"color", c.value}}, "color"), c.want);
    }
    EXPECT_EQ(M::writeColor(QRBColor{255, 0, 7}), json::array({255, 0, 7}));
}

TEST(QRBObjectMapping, IntegerPointListsSkipShortRowsAndRefuseNonNumbers) {
    struct Case {
        const char* name;
        const char* value;
        std::optional<std::vector<QRBIntegerPoint>> want;
    };
    // The short row [5] is skipped and the rest is kept, but a text in a row or an element that is
    // not a row rejects the lane. A missing third value reads as 0, so [10, 20] gives {10, 20, 0}.
    // An empty array is a present lane without points, unlike the absent result for a bad one.
    const Case cases[] = {
        {"short row skipped, fourth element ignored", "[[10, 20], [5], [1, 2, 3, 4]]",
         std::vector<QRBIntegerPoint>{{10, 20, 0}, {1, 2, 3}}},
        {"text in a row", "[[10, 20], [5, \"x\"]]", std::nullopt},
        {"row that is not an array", "[[10, 20], 5]", std::nullopt},
        {"Booleans as values", "[[0, true], [1, false, true]]", std::vector<QRBIntegerPoint>{{0, 1, 0}, {1, 0, 1}}},
        {"empty lane", "[]", std::vector<QRBIntegerPoint>{}},
        {"not an array", "{}", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(M::readIntegerPoints(json{{"pan", json::parse(c.value)}}, "pan"), c.want);
    }
    EXPECT_EQ(M::readIntegerPoints(json::object(), "pan"), std::nullopt);
}

TEST(QRBObjectMapping, GainPointListsReadNegativeInfinityAndSkipRowsThatDoNotReadWell) {
    struct Case {
        const char* name;
        const char* value;
        std::optional<std::vector<QRBBreakpoint>> want;
    };
    // More lenient than the integer lists: a row with an unusable position or gain is skipped, and
    // the lane stays. In the first case [10, "loud"] and the short [30] go while the other two
    // survive. A third element that is no number reads as 0. An element that is not an array still
    // rejects the whole lane.
    const Case cases[] = {
        {"mixed rows", R"([[0, "-inf"], [10, "loud"], [20, -6.5, 7], [30]])",
         std::vector<QRBBreakpoint>{{0, kNegInf, 0}, {20, -6.5, 7}}},
        {"text position skipped", R"([["0", -3], [5, -3]])", std::vector<QRBBreakpoint>{{5, -3.0, 0}}},
        {"non-number third element is no extra", R"([[5, -3, "x"]])", std::vector<QRBBreakpoint>{{5, -3.0, 0}}},
        {"capital -INF skipped, lane stays present", R"([[0, "-INF"]])", std::vector<QRBBreakpoint>{}},
        {"element that is not an array", R"([[0, -3], 7])", std::nullopt},
        {"empty lane", "[]", std::vector<QRBBreakpoint>{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(M::readGainPoints(json{{"volume", json::parse(c.value)}}, "volume"), c.want);
    }
}

TEST(QRBObjectMapping, SwitchPointListsReadAnyNonZeroStateAsOn) {
    const json object = json::parse(R"({"mute": [[0, 1], [10, 0], [20, 5], [30], [40, true]]})");
    const std::vector<QRBSwitchPoint> want{{0, true}, {10, false}, {20, true}, {40, true}};
    EXPECT_EQ(M::readSwitchPoints(object, "mute"), want);
    // A text state rejects the lane, as in the integer lists and unlike the gain lists.
    EXPECT_EQ(M::readSwitchPoints(json::parse(R"({"mute": [[0, "on"]]})"), "mute"), std::nullopt);
}

TEST(QRBObjectMapping, PointWritersKeepAbsentAndEmptyLanesApart) {
    EXPECT_EQ(M::writeIntegerPoints(std::nullopt), std::nullopt);
    EXPECT_EQ(M::writeGainPoints(std::nullopt), std::nullopt);
    EXPECT_EQ(M::writeSwitchPoints(std::nullopt), std::nullopt);
    // An empty lane becomes [], while an absent one gives no value, which tells the caller to
    // leave the key out.
    EXPECT_EQ(M::writeIntegerPoints(std::vector<QRBIntegerPoint>{}), json::array());
    EXPECT_EQ(M::writeGainPoints(std::vector<QRBBreakpoint>{}), json::array());
    EXPECT_EQ(M::writeSwitchPoints(std::vector<QRBSwitchPoint>{}), json::array());

    // A third value of 0 is left out, which loses nothing because the reader fills in 0 for it.
    EXPECT_EQ(M::writeIntegerPoints(std::vector<QRBIntegerPoint>{{1, 2, 0}, {3, -4, 5}}), json::parse("[[1, 2], [3, -4, 5]]"));
    EXPECT_EQ(M::writeGainPoints(std::vector<QRBBreakpoint>{{0, kNegInf, 0}, {10, -6.5, 2}}),
              json::parse(R"([[0, "-inf"], [10, -6.5, 2]])"));
    // Switch states go out as 1 and 0, not as JSON Booleans, though the reader takes both.
    EXPECT_EQ(M::writeSwitchPoints(std::vector<QRBSwitchPoint>{{0, true}, {9, false}}), json::parse("[[0, 1], [9, 0]]"));
}

TEST(QRBObjectMapping, PointListsSurviveWriteAndReadIncludingSilenceAndEmptyLanes) {
    using GainLane = std::optional<std::vector<QRBBreakpoint>>;
    const GainLane lanes[] = {
        std::nullopt,
        std::vector<QRBBreakpoint>{},
        std::vector<QRBBreakpoint>{{0, kNegInf, 0}, {480, 0.0, 1}, {960, -12.25, 0}},
    };
    for (const auto& lane : lanes) {
        json object = json::object();
        // An absent lane must not create the key: a key holding [] would read back as an empty
        // lane and fail the first case.
        if (auto written = M::writeGainPoints(lane)) {
            object["volume"] = *written;
        }
        // Through text, as the document does, so JSON number kinds are re-parsed.
        const json reparsed = json::parse(object.dump());
        EXPECT_EQ(M::readGainPoints(reparsed, "volume"), lane) << object.dump();
    }
}

TEST(QRBObjectMapping, DecimalIntegerTextsAcceptOnlySignAndDigits) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> want;
    };
    // The limits are tested on both sides: the minimum has a magnitude one above the maximum, so
    // it cannot be parsed as a positive int64 and then negated. Values beyond the range give
    // nothing instead of saturating as readInteger does. Leading zeros are accepted, but blanks, a
    // second sign, a fraction or an exponent refuse the text.
    const Case cases[] = {
        {"+42", 42},
        {"-7", -7},
        {"007", 7},
        {"0", 0},
        {"-0", 0},
        {"9223372036854775807", kInt64Max},
        {"-9223372036854775808", kInt64Min},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"+-5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseDecimalInteger(c.text), c.want);
    }
}

}  // namespace
