/*
 * Checks the constant table behind CPRPyData::lookup, the accessors of CPRPyData values and the
 * module blob codec. Table lookups and accessors report misuse by ending the program, so those
 * cases are death tests, while malformed blobs throw CPRPyDataError and are caught in-process. The
 * codec tests build values with small helpers, encode them, and compare what decoding returns. No
 * state is shared between the tests, so they can run in any order.
 */
#include "VantrelSteinbergData/CPRPyData.h"

#include "VantrelCore/Platform/Base64.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

TEST(CPRPyData, VideoRuntimeIdentifierOffsets) {
    EXPECT_EQ(CPRPyData::lookup("_video", "_RTID_DECL_OFF").intValue(), 158);
    EXPECT_EQ(CPRPyData::lookup("_video", "_RTID_BACKREF_OFF").intValue(), 202);
}

// Eight presets per direction; each a list of (x, y) points from the start level to the
// end level.
TEST(CPRPyData, FadeSplinePresets) {
    for (const auto* key : {"SPLINE_POINTS_IN", "SPLINE_POINTS_IN_XF", "SPLINE_POINTS_OUT"}) {
        SCOPED_TRACE(key);
        const auto& presets = CPRPyData::lookup("_clip_attrs", key).listValue();
        // ASSERT rather than EXPECT: the test stops here on a wrong count, so the fixed indexes 0
        // and 3 used further down stay inside the list.
        ASSERT_EQ(presets.size(), 8u);
        // A fade-out runs from 1 to 0 and both fade-in lists from 0 to 1, so the last point's
        // level is 1.0 - startLevel: 0.0 for SPLINE_POINTS_OUT, 1.0 for the others.
        const double startLevel = std::string_view(key) == "SPLINE_POINTS_OUT" ? 1.0 : 0.0;
        for (const auto& preset : presets) {
            const auto& points = preset.listValue();
            ASSERT_GE(points.size(), 3u);
            EXPECT_EQ(points.front().listValue()[0].floatValue(), 0.0);
            EXPECT_EQ(points.front().listValue()[1].floatValue(), startLevel);
            EXPECT_EQ(points.back().listValue()[0].floatValue(), 1.0);
            EXPECT_EQ(points.back().listValue()[1].floatValue(), 1.0 - startLevel);
        }
    }
    // The stored values are the exact binary64 numbers, not rounded decimals.
    const auto& in1 = CPRPyData::lookup("_clip_attrs", "SPLINE_POINTS_IN").listValue()[0].listValue();
    // This literal is the binary64 number right above 0.35. EXPECT_EQ tells the two apart;
    // EXPECT_DOUBLE_EQ, which tolerates 4 units in the last place, would accept either one here
    // and in the XF check below.
    EXPECT_EQ(in1[1].listValue()[1].floatValue(), 0.35000000000000003);
    const auto& xf1 = CPRPyData::lookup("_clip_attrs", "SPLINE_POINTS_IN_XF").listValue()[0].listValue();
    EXPECT_EQ(xf1[1].listValue()[1].floatValue(), 0.35);
    EXPECT_EQ(CPRPyData::lookup("_clip_attrs", "SPLINE_POINTS_OUT").listValue()[3].listValue().size(), 3u);
}

TEST(CPRPyDataDeathTest, MissingKeysAndWrongCasesStopTheProgram) {
    // EXPECT_DEATH runs the statement in a child process and matches its stderr against a regular
    // expression, hence the escaped dot between module and key.
    EXPECT_DEATH((void)CPRPyData::lookup("_video", "_NOPE"), "CPRPyData: missing _video\\._NOPE");
    EXPECT_DEATH((void)CPRPyData{std::string("text")}.intValue(), "CPRPyData: not an int value");
    // An int is not converted on the way out: even 1, which a double holds exactly, is refused by
    // floatValue.
    EXPECT_DEATH((void)CPRPyData{std::int64_t{1}}.floatValue(), "CPRPyData: not a float value");
    EXPECT_DEATH((void)CPRPyData{2.0}.listValue(), "CPRPyData: not a list value");
}

}  // namespace

namespace {

using Entries = std::vector<std::pair<std::string, CPRPyData>>;

CPRPyData str(std::string text) { return CPRPyData{std::move(text)}; }
CPRPyData integer(std::int64_t v) { return CPRPyData{v}; }
CPRPyData dict(std::vector<CPRPyPair> pairs) { return CPRPyData{std::move(pairs)}; }

// Passes the size explicitly, so zero bytes inside the raw data are encoded too.
std::string base64Of(const std::string& raw) {
    return Base64::encode(std::span<const std::byte>(reinterpret_cast<const std::byte*>(raw.data()), raw.size()));
}

TEST(CPRPyModuleCodec, EveryCaseSurvivesAModuleBlob) {
    // The length 7 is needed: built from the literal alone, the string would end at the zero byte
    // after "RIFF", with 4 bytes.
    const std::string brick("RIFF\0\x01\xFF", 7);
    const Entries entries{
        {"_BRICK", CPRPyData{CPRPyBytes{base64Of(brick)}}},
        {"_PPQ", integer(480)},
        {"_NEG", integer(-7)},
        {"_GAIN", CPRPyData{0.35000000000000003}},
        {"_NAME", str("Audio 01 – ä")},
        {"_OFFS", CPRPyData{std::vector<CPRPyData>{integer(24), integer(96)}}},
        {"_MAP", dict({{integer(5), str("int key")}, {str("5"), str("str key")}})},
    };
    const auto decoded = CPRPyModuleCodec::decodeModuleBlob(CPRPyModuleCodec::encodeModuleBlob(entries));
    // Compares names, values and their order, so an encoder that sorted or dropped entries would
    // fail here.
    EXPECT_EQ(decoded, entries);
    // CPRPyBytes is built from base64 text, while bytesValue gives the decoded bytes, so the
    // comparison is with the raw brick.
    const auto raw = decoded[0].second.bytesValue();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw.data()), raw.size()), brick);
    EXPECT_EQ(decoded[5].second.intListValue(), (std::vector<std::int64_t>{24, 96}));
    // The int key and the str key "5" are told apart; the first match of each kind wins.
    EXPECT_EQ(decoded[6].second.valueForKey("5"), str("str key"));
    EXPECT_EQ(decoded[6].second.valueForIntKey(5), str("int key"));
    // Unlike lookup, a key search that finds nothing returns nullopt, and so does one on a value
    // that is no dict.
    EXPECT_EQ(decoded[6].second.valueForKey("6"), std::nullopt);
    EXPECT_EQ(integer(1).valueForKey("5"), std::nullopt);
    // A dict value is a list of pairs, so a repeated key can be stored; the search returns the
    // earlier pair, 1 and not 2.
    const auto twice = dict({{str("k"), integer(1)}, {str("k"), integer(2)}});
    EXPECT_EQ(twice.valueForKey("k"), integer(1));
    EXPECT_TRUE(CPRPyData{std::vector<CPRPyData>{}}.intListValue().empty());
}

TEST(CPRPyModuleCodec, BadBlobsAreRefusedWithThePosition) {
    struct Case {
        const char* name;
        std::string base64;
        std::string expected;
    };
    // One entry named "abc" (4 + 4 + 3 bytes), then a tag 6 at byte 11: the position
    // after the tag is 12.
    const std::string badTag = std::string("\x01\0\0\0\x03\0\0\0abc\x06", 12);
    // Entry count 1, name length 2 with the entry cut after the name.
    const std::string cut = std::string("\x01\0\0\0\x02\0\0\0ab", 10);
    // Entry count 0 ends the reading at byte 4, which leaves the single byte 0x09 over.
    const std::string trailing = std::string("\0\0\0\0\x09", 5);
    // Each expected text is a fragment of the message. For the cut blob the position is 4 + 4 + 2
    // = 10, where the value's tag would stand; the last blob has 3 bytes, one short of the 4-byte
    // count.
    const std::vector<Case> cases{
        {"not base64", "@@@", "CPRPyData: bad base64 module blob"},
        {"a value tag above 5", base64Of(badTag), "CPRPyData decode: bad tag 6 @12"},
        {"a blob cut before the value", base64Of(cut), "CPRPyData decode: truncated tag @10"},
        {"bytes after the last entry", base64Of(trailing), "1 bytes after the last entry @4"},
        {"a count past the end", base64Of(std::string("\x02\0\0", 3)), "truncated entry count"},
    };
    for (const auto& c : cases) {
        try {
            (void)CPRPyModuleCodec::decodeModuleBlob(c.base64);
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << c.name << " decoded";
        } catch (const CPRPyDataError& error) {
            EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << c.name << ": " << error.what();
        }
    }
}

TEST(CPRPyData, DebugDescriptionsOfEveryCase) {
    struct Case {
        CPRPyData value;
        std::string expected;
    };
    const std::vector<Case> cases{
        {integer(-3), "int:-3"},
        {CPRPyData{2.0}, "float:2.0"},
        {CPRPyData{0.1}, "float:0.1"},
        {CPRPyData{1e17}, "float:1e+17"},
        {str("a\t\"b\"\\\x01"), "str:\"a\\t\\\"b\\\"\\\\\\u0001\""},
        {CPRPyData{std::vector<CPRPyData>{integer(1), str("x")}}, "list:[int:1,str:\"x\"]"},
        {dict({{str("k"), integer(2)}}), "dict:{str:\"k\"=>int:2}"},
        {CPRPyData{CPRPyBytes{""}}, "bytes:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855:0"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.debugDescription(), c.expected);
}

TEST(CPRPyDataDeathTest, AccessorsOfTheOtherCasesStopTheProgram) {
    EXPECT_DEATH((void)integer(1).bytesValue(), "CPRPyData: not a bytes value");
    // The right case with text that is not base64 ends with the same message as a wrong case.
    EXPECT_DEATH((void)CPRPyData{CPRPyBytes{"@@"}}.bytesValue(), "CPRPyData: not a bytes value");
    EXPECT_DEATH((void)integer(1).stringValue(), "CPRPyData: not a str value");
    EXPECT_DEATH((void)integer(1).dictValue(), "CPRPyData: not a dict value");
    EXPECT_DEATH((void)integer(1).dictEntries(), "CPRPyData: not a dict value");
    EXPECT_DEATH((void)integer(1).intListValue(), "CPRPyData: not a list value");
    // The list itself is accepted and the str element is what stops the program, hence the int
    // message. The extra parentheses keep the preprocessor from splitting the macro argument at
    // the comma inside the braces.
    EXPECT_DEATH((void)(CPRPyData{std::vector<CPRPyData>{integer(1), str("x")}}.intListValue()),
                 "CPRPyData: not an int value");
}

}  // namespace
