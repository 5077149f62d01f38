/*
 * Encodes plug-in inserts and their parameters to JSON, decodes them again and compares both
 * directions. The builders insert and param supply a base value that each table row changes in one
 * place; the key tables fix when a key is written, the others what odd input reads as. Byte fields
 * travel as Base64 texts, and much of the testing is about telling absent, empty and unusable
 * bytes apart. Points and lanes have row rules of their own, which differ from each other.
 */
#include "VantrelCore/Codec/QRBInsertObject.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace {

using nlohmann::json;
using Bytes = std::vector<std::byte>;

// Three bytes fill exactly four Base64 characters, so "foo" is written as "Zm9v" with no padding.
const Bytes kFoo{std::byte{'f'}, std::byte{'o'}, std::byte{'o'}};

// Slot 3 differs from the 0 that a missing slot key reads as, so losing the key shows up in each
// round trip that keeps this slot. An empty std::function is skipped, since calling it would
// throw.
QRBInsert insert(const std::function<void(QRBInsert&)>& change = {}) {
    QRBInsert i;
    i.slot = 3;
    if (change) {
        change(i);
    }
    return i;
}

// index, id and name differ from what missing keys read as (0 and empty texts). isContinuous is
// true because that is the value the encoder leaves out.
QRBInsertParam param(const std::function<void(QRBInsertParam&)>& change = {}) {
    QRBInsertParam p{.index = 7, .id = "7", .opaqueID = {}, .name = "Gain", .isContinuous = true, .points = {}, .lane = {}};
    if (change) {
        change(p);
    }
    return p;
}

struct InsertKeyCase {
    const char* key;
    std::function<void(QRBInsert&)> change;
    std::optional<json> written;
};

// One row per key: what the encoder writes for a field value (nothing: key left
// out). Every row must also come back unchanged through the decoder.
TEST(QRBInsertObject, WritesEachKeyByItsRuleAndReadsItBack) {
    // An untouched makerCode is left out but an empty one is written, so the two must stay
    // distinct after decoding; declaredInputChannels 0 and wet 0.0 are likewise real values. For
    // ptSlotBody, the single byte 0xFF splits into the six-bit groups 63 and 48, which are "/" and
    // "w", and "==" pads the text to four characters.
    const InsertKeyCase kCases[] = {
        {"slot", [](QRBInsert& i) { i.slot = 0; }, json(0)},
        {"name", [](QRBInsert&) {}, std::nullopt},
        {"name", [](QRBInsert& i) { i.name = "ReaEQ"; }, json("ReaEQ")},
        {"format", [](QRBInsert& i) { i.format = "VST3"; }, json("VST3")},
        {"identifier", [](QRBInsert& i) { i.identifier = "{ABC}"; }, json("{ABC}")},
        {"bypassed", [](QRBInsert&) {}, std::nullopt},
        {"bypassed", [](QRBInsert& i) { i.bypassed = true; }, json(true)},
        {"declaredInputChannels", [](QRBInsert&) {}, std::nullopt},
        {"declaredInputChannels", [](QRBInsert& i) { i.declaredInputChannels = 0; }, json(0)},
        {"declaredOutputChannels", [](QRBInsert& i) { i.declaredOutputChannels = 6; }, json(6)},
        {"makerCode", [](QRBInsert&) {}, std::nullopt},
        {"makerCode", [](QRBInsert& i) { i.makerCode = ""; }, json("")},
        {"productCode", [](QRBInsert& i) { i.productCode = ""; }, json("")},
        {"typeCode", [](QRBInsert& i) { i.typeCode = "EQ3 "; }, json("EQ3 ")},
        {"state", [](QRBInsert& i) { i.state = kFoo; }, json("Zm9v")},
        {"hostLine", [](QRBInsert& i) { i.hostLine = "<VST \"VST: ReaEQ\""; }, json("<VST \"VST: ReaEQ\"")},
        {"hostBody", [](QRBInsert& i) { i.hostBody = "abc\ndef"; }, json("abc\ndef")},
        {"hostFXID", [](QRBInsert& i) { i.hostFXID = "{1}"; }, json("{1}")},
        {"presetName", [](QRBInsert& i) { i.presetName = "Warm"; }, json("Warm")},
        {"wet", [](QRBInsert&) {}, std::nullopt},
        {"wet", [](QRBInsert& i) { i.wet = 0.0; }, json(0.0)},
        {"offline", [](QRBInsert&) {}, std::nullopt},
        {"offline", [](QRBInsert& i) { i.offline = true; }, json(true)},
        {"ptSlotBody", [](QRBInsert& i) { i.ptSlotBody = Bytes{std::byte{0xFF}}; }, json("/w==")},
        {"ptMakerRecord", [](QRBInsert& i) { i.ptMakerRecord = kFoo; }, json("Zm9v")},
        {"ptSettingsEntry", [](QRBInsert& i) { i.ptSettingsEntry = kFoo; }, json("Zm9v")},
        {"params", [](QRBInsert&) {}, std::nullopt},
        {"params", [](QRBInsert& i) { i.params = {param()}; },
         json::parse(R"([{"index": 7, "id": "7", "name": "Gain"}])")},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.key << (c.written ? " = " + c.written->dump() : " absent"));
        const QRBInsert original = insert(c.change);
        const json object = encodeInsertObject(original);
        if (c.written) {
            // at() on a const object must not be reached without the key, so a failure here has to
            // end the test.
            ASSERT_TRUE(object.contains(c.key));
            EXPECT_EQ(object.at(c.key), *c.written);
        } else {
            EXPECT_FALSE(object.contains(c.key));
        }
        EXPECT_EQ(decodeInsertObject(object), original);
    }
}

TEST(QRBInsertObject, EmptyByteStringsAreNotWrittenAndComeBackAbsent) {
    // The same rule must hold for these four byte fields. The parameter's opaqueID follows another
    // one: there empty bytes are written as "".
    for (const char* key : {"state", "ptSlotBody", "ptMakerRecord", "ptSettingsEntry"}) {
        SCOPED_TRACE(key);
        // "" decodes to present, empty bytes, which the encoder then leaves out.
        const QRBInsert read = decodeInsertObject(json{{"slot", 1}, {key, ""}});
        const json written = encodeInsertObject(read);
        EXPECT_EQ(written, json::parse(R"({"slot": 1})"));
    }
    const QRBInsert read = decodeInsertObject(json::parse(R"({"state": ""})"));
    // Comparing with Bytes{} also proves that the field is present, because an absent optional
    // never equals a value.
    EXPECT_EQ(read.state, Bytes{});
}

TEST(QRBInsertObject, BytesThatAreNotStrictBase64ReadAsAbsent) {
    // Each text breaks strict Base64 in its own way: characters outside the alphabet, a trailing
    // newline, missing padding ("Zg" would need "=="), and a space in the middle. The last two
    // values are not texts at all.
    for (const json& value : {json("!!"), json("Zm9v\n"), json("Zg"), json("Zm9v YmFy"), json(12), json::array()}) {
        SCOPED_TRACE(value.dump());
        for (const char* key : {"state", "ptSlotBody", "ptMakerRecord", "ptSettingsEntry"}) {
            const QRBInsert read = decodeInsertObject(json{{"slot", 2}, {key, value}});
            // Comparing the whole insert shows that the bad field is absent, not empty, and that
            // slot is still read. The key is added to the message because the trace holds just the
            // value.
            EXPECT_EQ(read, insert([](QRBInsert& i) { i.slot = 2; })) << key;
        }
        const QRBInsertParam readParam = decodeInsertParamObject(json{{"opaqueID", value}});
        EXPECT_EQ(readParam.opaqueID, std::nullopt);
    }
}

TEST(QRBInsertObject, EmptyObjectIsTheInsertOfSlotZero) {
    const QRBInsert read = decodeInsertObject(json::object());
    EXPECT_EQ(read, insert([](QRBInsert& i) { i.slot = 0; }));
    EXPECT_EQ(encodeInsertObject(read), json::parse(R"({"slot": 0})"));
    // The text "4" is not turned into a number, so slot reads 0. The text in params drops the
    // whole list, including the usable entry with index 1.
    EXPECT_EQ(decodeInsertObject(json::parse(R"({"slot": "4", "params": [{"index": 1}, "x"]})")), read);
}

TEST(QRBInsertObject, ParameterWritesEachKeyByItsRuleAndReadsItBack) {
    struct Case {
        const char* key;
        std::function<void(QRBInsertParam&)> change;
        std::optional<json> written;
    };
    // index, id and name are written even when zero or empty. isContinuous works the other way
    // round from the insert's flags: true is what a missing key means, so false is the value that
    // gets written. An empty opaqueID is written as "" and must come back as present.
    const Case kCases[] = {
        {"index", [](QRBInsertParam& p) { p.index = 0; }, json(0)},
        {"id", [](QRBInsertParam& p) { p.id = ""; }, json("")},
        {"name", [](QRBInsertParam& p) { p.name = ""; }, json("")},
        {"opaqueID", [](QRBInsertParam&) {}, std::nullopt},
        {"opaqueID", [](QRBInsertParam& p) { p.opaqueID = Bytes{}; }, json("")},
        {"opaqueID", [](QRBInsertParam& p) { p.opaqueID = kFoo; }, json("Zm9v")},
        {"isContinuous", [](QRBInsertParam& p) { p.isContinuous = true; }, std::nullopt},
        {"isContinuous", [](QRBInsertParam& p) { p.isContinuous = false; }, json(false)},
        {"points", [](QRBInsertParam&) {}, std::nullopt},
        {"points", [](QRBInsertParam& p) { p.points = {{1, 2}, {-3, 4}}; }, json::parse("[[1, 2], [-3, 4]]")},
        {"lane", [](QRBInsertParam&) {}, std::nullopt},
        {"lane",
         [](QRBInsertParam& p) {
             // Extra 0 is left out of its row, giving [0, 0.5], while extra 2 becomes a third
             // element. Reading the short row must bring the 0 back.
             p.lane = std::vector<QRBBreakpoint>{{.position = 0, .value = 0.5, .extra = 0},
                                                 {.position = 48000, .value = 1.0, .extra = 2}};
         },
         json::parse("[[0, 0.5], [48000, 1.0, 2.0]]")},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.key << (c.written ? " = " + c.written->dump() : " absent"));
        const QRBInsertParam original = param(c.change);
        const json object = encodeInsertParamObject(original);
        if (c.written) {
            ASSERT_TRUE(object.contains(c.key));
            EXPECT_EQ(object.at(c.key), *c.written);
        } else {
            EXPECT_FALSE(object.contains(c.key));
        }
        EXPECT_EQ(decodeInsertParamObject(object), original);
    }
}

TEST(QRBInsertObject, LaneExtraIsWrittenAsADouble) {
    const json object = encodeInsertParamObject(
        param([](QRBInsertParam& p) { p.lane = std::vector<QRBBreakpoint>{{.position = 10, .value = 0.25, .extra = 2}}; }));
    // The JSON library treats 2 and 2.0 as equal when it compares values, so the key table cannot
    // tell which kind was written. The kind is therefore checked element by element: an integer
    // position, then floating-point value and extra.
    const json& row = object.at("lane").at(0);
    EXPECT_TRUE(row.at(0).is_number_integer());
    EXPECT_TRUE(row.at(1).is_number_float());
    EXPECT_TRUE(row.at(2).is_number_float());
}

TEST(QRBInsertObject, ParameterReadsPointsLaneAndFlagsByTheirRowRules) {
    struct Case {
        const char* input;
        QRBInsertParam want;
    };
    // In points, a row that is too short is skipped and a third element ignored, so [[1, 2, 3],
    // [4], [5, 6]] gives {1, 2} and {5, 6}; a text in a row, or a row that is no array, drops the
    // list. A lane also skips short rows, so [[0]] leaves a present but empty lane, whereas a text
    // such as "-inf" makes the lane absent. A text for isContinuous leaves it true, while the
    // number 0 makes it false.
    const Case kCases[] = {
        {R"({"index": 7, "id": "7", "name": "Gain", "points": [[1, 2, 3], [4], [5, 6]]})",
         param([](QRBInsertParam& p) { p.points = {{1, 2}, {5, 6}}; })},
        {R"({"index": 7, "id": "7", "name": "Gain", "points": [[1, 2], ["a", 3]]})", param()},
        {R"({"index": 7, "id": "7", "name": "Gain", "points": [[1, 2], 3]})", param()},
        {R"({"index": 7, "id": "7", "name": "Gain", "lane": [[0, 0.5], [48000, 1.0, 2]]})",
         param([](QRBInsertParam& p) {
             p.lane = std::vector<QRBBreakpoint>{{.position = 0, .value = 0.5, .extra = 0},
                                               {.position = 48000, .value = 1.0, .extra = 2}};
         })},
        {R"({"index": 7, "id": "7", "name": "Gain", "lane": []})", param([](QRBInsertParam& p) { p.lane.emplace(); })},
        {R"({"index": 7, "id": "7", "name": "Gain", "lane": [[0]]})", param([](QRBInsertParam& p) { p.lane.emplace(); })},
        {R"({"index": 7, "id": "7", "name": "Gain", "lane": [[0, 1], [5, "-inf"]]})", param()},
        {R"({"index": 7, "id": "7", "name": "Gain", "lane": {"0": 1}})", param()},
        {R"({"index": 7, "id": "7", "name": "Gain", "isContinuous": 0})",
         param([](QRBInsertParam& p) { p.isContinuous = false; })},
        {R"({"index": 7, "id": "7", "name": "Gain", "isContinuous": "no"})", param()},
        {R"({"index": true, "id": 7, "name": null})",
         param([](QRBInsertParam& p) { p.index = 1, p.id = "", p.name = ""; })},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(decodeInsertParamObject(json::parse(c.input)), c.want);
    }
    // A present but empty lane is written like an absent one.
    EXPECT_FALSE(encodeInsertParamObject(param([](QRBInsertParam& p) { p.lane.emplace(); })).contains("lane"));
}

TEST(QRBInsertObject, FullInsertSurvivesARoundTrip) {
    // typeCode is present but empty here, and has to stay apart from absent among all the filled
    // fields.
    const QRBInsert original = insert([](QRBInsert& i) {
        i.name = "ReaComp";
        i.format = "VST";
        i.identifier = "reacomp.vst.so";
        i.bypassed = true;
        i.declaredInputChannels = 2;
        i.declaredOutputChannels = 2;
        i.makerCode = "Cock";
        i.productCode = "reco";
        i.typeCode = "";
        // A zero byte and bytes above 0x7F check that the state is handled as raw bytes, not as a
        // text that ends at the first zero. Four bytes leave one over after the first group of
        // three, so the Base64 form, "AP8QgA==", needs padding.
        i.state = Bytes{std::byte{0}, std::byte{0xFF}, std::byte{0x10}, std::byte{0x80}};
        // The quotes in this line must be escaped when the object is dumped and restored when it
        // is parsed.
        i.hostLine = "<VST \"VST: ReaComp (Cockos)\" reacomp.vst.so 0 \"\" 1919247213<56535472636D70726561636F6D700000> \"\"";
        i.hostBody = "bWNlcu5e7f4CAAAAAQAAAAAAAAACAAAAAAAAAAIAAAABAAAAAAAAAAIAAAAAAAAA";
        i.hostFXID = "{6D3A6E1F-2F6C-4C55-9E0A-2B0D7B9A0C11}";
        i.presetName = "Vocal";
        i.wet = 0.75;
        i.offline = true;
        i.ptSlotBody = kFoo;
        i.ptMakerRecord = Bytes{std::byte{1}};
        i.ptSettingsEntry = Bytes{std::byte{1}, std::byte{2}};
        i.params = {param([](QRBInsertParam& p) {
                        p.opaqueID = Bytes{std::byte{9}};
                        p.isContinuous = false;
                        p.points = {{0, 1}};
                        // A huge but finite value has to come back exactly, so it must not be cut
                        // off or taken for "-inf".
                        p.lane = std::vector<QRBBreakpoint>{{.position = 0, .value = -1e300, .extra = 1}};
                    }),
                    param([](QRBInsertParam& p) { p.index = 8; })};
    });
    // Passing through dump and parse tests the text form too, which the key tables leave out by
    // decoding the object directly.
    const QRBInsert once = decodeInsertObject(json::parse(encodeInsertObject(original).dump()));
    EXPECT_EQ(once, original);
    // Encoding the decoded insert again must give the same object, so repeated saving and loading
    // does not drift.
    EXPECT_EQ(encodeInsertObject(once), encodeInsertObject(original));
}

}  // namespace
