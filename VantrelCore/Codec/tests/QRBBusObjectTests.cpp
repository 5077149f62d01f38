/*
 * Encodes buses, sub-paths and hardware buses to JSON objects, decodes them again and compares
 * both directions with expected values. The builders bus and subPath start from a filled base
 * value and apply one change, so a table row states just what differs. One table fixes when a key
 * is written, another what missing or malformed input turns into, and the last test sends a filled
 * bus through JSON text. The rules differ by field: some zero or empty values are written, others
 * are left out and must come back as the decoder's defaults.
 */
#include "VantrelCore/Codec/QRBBusObject.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace {

using nlohmann::json;

// The base name and format differ from what decoding {} gives (an empty name and "stereo"), so a
// decoder that dropped either key would fail the comparison. Without an argument the std::function
// is empty, and calling it would throw, hence the test before the call.
QRBBus bus(const std::function<void(QRBBus&)>& change = {}) {
    QRBBus b;
    b.name = "FX 1";
    b.format = "5.1";
    if (change) {
        change(b);
    }
    return b;
}

// Here the base format is also what a missing format key decodes to, so the expected value for an
// empty sub-path object needs to change just the name.
QRBSubPath subPath(const std::function<void(QRBSubPath&)>& change = {}) {
    QRBSubPath s;
    s.name = "Stereo";
    s.format = "stereo";
    if (change) {
        change(s);
    }
    return s;
}

// One row per key: what the encoder writes for a field value (nothing: key left
// out), and the value must come back unchanged through the decoder.
TEST(QRBBusObject, WritesEachKeyByItsRuleAndReadsItBack) {
    struct Case {
        const char* key;
        std::function<void(QRBBus&)> change;
        std::optional<json> written;
    };
    // Zero has no single rule: id 0 and hwPathIndex 0 are written, while channels 0 is left out.
    // Both forms must round trip, so a missing channels key has to read as 0 and a missing id as
    // something other than 0. In the same way hwBindingName keeps "" apart from absent.
    const Case kCases[] = {
        {"name", [](QRBBus& b) { b.name = ""; }, json("")},
        {"format", [](QRBBus& b) { b.format = ""; }, json("")},
        {"color", [](QRBBus&) {}, std::nullopt},
        {"color", [](QRBBus& b) { b.color = QRBColor{255, 0, 10}; }, json::parse("[255, 0, 10]")},
        {"subPaths", [](QRBBus&) {}, std::nullopt},
        {"subPaths", [](QRBBus& b) { b.subPaths = {subPath()}; },
         json::parse(R"([{"name": "Stereo", "format": "stereo", "channels": []}])")},
        {"id", [](QRBBus&) {}, std::nullopt},
        {"id", [](QRBBus& b) { b.id = 0; }, json(0)},
        {"parentBusId", [](QRBBus& b) { b.parentBusId = -4; }, json(-4)},
        {"channels", [](QRBBus& b) { b.channels = 0; }, std::nullopt},
        {"channels", [](QRBBus& b) { b.channels = -2; }, json(-2)},
        {"isPhysicalOutput", [](QRBBus& b) { b.isPhysicalOutput = false; }, std::nullopt},
        {"isPhysicalOutput", [](QRBBus& b) { b.isPhysicalOutput = true; }, json(true)},
        {"isDefaultMonitor", [](QRBBus& b) { b.isDefaultMonitor = false; }, std::nullopt},
        {"isDefaultMonitor", [](QRBBus& b) { b.isDefaultMonitor = true; }, json(true)},
        {"hwPathIndex", [](QRBBus& b) { b.hwPathIndex = 0; }, json(0)},
        {"hwBindingName", [](QRBBus&) {}, std::nullopt},
        {"hwBindingName", [](QRBBus& b) { b.hwBindingName = ""; }, json("")},
        {"deviceSlots", [](QRBBus&) {}, std::nullopt},
        {"deviceSlots", [](QRBBus& b) { b.deviceSlots = {3, 1}; }, json::parse("[3, 1]")},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.key << (c.written ? " = " + c.written->dump() : " absent"));
        const QRBBus original = bus(c.change);
        const json object = encodeBusObject(original);
        if (c.written) {
            // at() throws on a missing key, so this has to be an ASSERT, which ends the test
            // first.
            ASSERT_TRUE(object.contains(c.key));
            EXPECT_EQ(object.at(c.key), *c.written);
        } else {
            EXPECT_FALSE(object.contains(c.key));
        }
        EXPECT_EQ(decodeBusObject(object), original);
    }
}

TEST(QRBBusObject, ReadsMissingAndMalformedValuesAsDefaults) {
    struct Case {
        const char* input;
        QRBBus want;
    };
    // What a bad value costs depends on the field. Colour [300, -5, 10] is clamped to 255, 0, 10,
    // but a colour with two parts or a text part is dropped whole, and so are subPaths and
    // deviceSlots with one element of the wrong kind. Numbers serve as flags (0 false, 1 true), a
    // Boolean channels reads as 1, and the text "7" gives no id.
    const Case kCases[] = {
        {R"({})", bus([](QRBBus& b) { b.name = "", b.format = "stereo"; })},
        {R"({"name": 5, "format": null})", bus([](QRBBus& b) { b.name = "", b.format = "stereo"; })},
        {R"({"name": "FX 1", "format": "5.1", "color": [300, -5, 10]})",
         bus([](QRBBus& b) { b.color = QRBColor{255, 0, 10}; })},
        {R"({"name": "FX 1", "format": "5.1", "color": [1, 2]})", bus()},
        {R"({"name": "FX 1", "format": "5.1", "color": [1, 2, "3"]})", bus()},
        {R"({"name": "FX 1", "format": "5.1", "subPaths": [{"name": "Stereo"}, 3]})", bus()},
        {R"({"name": "FX 1", "format": "5.1", "subPaths": [{}]})",
         bus([](QRBBus& b) { b.subPaths = {subPath([](QRBSubPath& s) { s.name = ""; })}; })},
        {R"({"name": "FX 1", "format": "5.1", "deviceSlots": [1, "2"]})", bus()},
        {R"({"name": "FX 1", "format": "5.1", "isPhysicalOutput": 0, "isDefaultMonitor": 1})",
         bus([](QRBBus& b) { b.isDefaultMonitor = true; })},
        {R"({"name": "FX 1", "format": "5.1", "channels": true, "id": "7"})",
         bus([](QRBBus& b) { b.channels = 1; })},
        {R"({"name": "FX 1", "format": "5.1", "hwBindingName": 3, "unknownKey": 1})", bus()},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(decodeBusObject(json::parse(c.input)), c.want);
    }
}

TEST(QRBBusObject, SubPathKeepsEmptyChannelsAndWritesHeightsOnlyWhenGiven) {
    struct Case {
        std::function<void(QRBSubPath&)> change;
        const char* written;
    };
    const Case kCases[] = {
        {[](QRBSubPath&) {}, R"({"name": "Stereo", "format": "stereo", "channels": []})"},
        {[](QRBSubPath& s) { s.channels = {0, 2}, s.heightChannels = {12, 13}, s.isRouted = true; },
         R"({"name": "Stereo", "format": "stereo", "channels": [0, 2], "heightChannels": [12, 13],
             "isRouted": true})"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.written);
        const QRBSubPath original = subPath(c.change);
        // Compares the whole object, so a stray heightChannels or isRouted key in the bare case
        // fails too.
        EXPECT_EQ(encodeSubPathObject(original), json::parse(c.written));
        EXPECT_EQ(decodeSubPathObject(encodeSubPathObject(original)), original);
    }
    // isRouted 2 reads as true, and the null drops the whole channel list, including the usable 1.
    EXPECT_EQ(decodeSubPathObject(json::parse(R"({"isRouted": 2, "channels": [1, null]})")),
              subPath([](QRBSubPath& s) { s.name = "", s.isRouted = true; }));
}

TEST(QRBBusObject, HardwareBusWritesAllFourKeysAndDefaultsToStereo) {
    QRBHardwareBus hardwareBus;
    hardwareBus.format = "mono";
    EXPECT_EQ(encodeHardwareBusObject(hardwareBus),
              json::parse(R"({"name": "", "format": "mono", "channels": [], "outputName": ""})"));

    hardwareBus = {.name = "Out 1-2", .format = "stereo", .channels = {0, 1}, .outputName = "Main"};
    EXPECT_EQ(decodeHardwareBusObject(encodeHardwareBusObject(hardwareBus)), hardwareBus);

    EXPECT_EQ(decodeHardwareBusObject(json::object()),
              (QRBHardwareBus{.name = "", .format = "stereo", .channels = {}, .outputName = ""}));
}

TEST(QRBBusObject, FullBusSurvivesARoundTrip) {
    const QRBBus original = bus([](QRBBus& b) {
        b.color = QRBColor{1, 2, 3};
        b.subPaths = {subPath([](QRBSubPath& s) { s.channels = {0, 2}; }),
                      subPath([](QRBSubPath& s) { s.name = "7.1.2", s.heightChannels = {12, 13}; })};
        b.id = 9;
        b.parentBusId = 2;
        b.channels = 6;
        b.isPhysicalOutput = true;
        b.isDefaultMonitor = true;
        b.hwPathIndex = 1;
        b.hwBindingName = "Analog 1-6";
        b.deviceSlots = {0, 4};
    });
    // dump and parse add the text step that the key table skips, so the values must also survive
    // being printed and read.
    const QRBBus once = decodeBusObject(json::parse(encodeBusObject(original).dump()));
    EXPECT_EQ(once, original);
    EXPECT_EQ(encodeBusObject(once), encodeBusObject(original));
}

}  // namespace
