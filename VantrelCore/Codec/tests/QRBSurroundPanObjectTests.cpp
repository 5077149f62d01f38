/*
 * Pins how a surround panner maps to and from its JSON object: which fields get a key, how rows of
 * points are spelled and what happens to malformed input. A lane can be absent, present but empty,
 * or filled, and a round trip has to keep the three apart. The lanes are reached through member
 * pointers paired with their keys, so one loop body serves many fields. The nested source state
 * follows stricter rules than the lanes: one bad part drops it whole, yet leaves the lanes beside
 * it alone.
 */
#include "VantrelCore/Codec/QRBSurroundPanObject.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <string>

namespace {

using nlohmann::json;
using IntegerPoints = std::vector<QRBIntegerPoint>;
using GainPoints = std::vector<QRBBreakpoint>;

// JSON has no number for infinity, so the codec spells this value as the text "-inf" in a gain
// row.
constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

// Pairs a JSON key with the member it stands for, so that a loop can set the field with pan.*lane
// and look for it under key.
struct IntegerLaneKey {
    const char* key;
    QRBSurroundPan::IntegerLane QRBSurroundPan::*lane;
};

// The loops cover just the lanes listed here, so a new integer lane needs a row to be tested. The
// full round trip also derives its values from the position in this table.
const IntegerLaneKey kIntegerLaneKeys[] = {
    {"frontPan", &QRBSurroundPan::frontPan},
    {"rearPan", &QRBSurroundPan::rearPan},
    {"frontRear", &QRBSurroundPan::frontRear},
    {"divergenceFront", &QRBSurroundPan::divergenceFront},
    {"divergenceRear", &QRBSurroundPan::divergenceRear},
    {"divergenceFR", &QRBSurroundPan::divergenceFR},
    {"centerPercent", &QRBSurroundPan::centerPercent},
    {"frontPanR", &QRBSurroundPan::frontPanR},
    {"rearPanR", &QRBSurroundPan::rearPanR},
    {"frontRearR", &QRBSurroundPan::frontRearR},
    {"divergenceFrontR", &QRBSurroundPan::divergenceFrontR},
    {"divergenceRearR", &QRBSurroundPan::divergenceRearR},
    {"divergenceFRR", &QRBSurroundPan::divergenceFRR},
    {"centerPercentR", &QRBSurroundPan::centerPercentR},
    {"sidePercent", &QRBSurroundPan::sidePercent},
    {"sidePercentR", &QRBSurroundPan::sidePercentR},
    {"size", &QRBSurroundPan::size},
    {"sizeR", &QRBSurroundPan::sizeR},
    {"heightL", &QRBSurroundPan::heightL},
    {"heightR", &QRBSurroundPan::heightR},
};

// Mixes filled and empty parts on purpose: a lane with one point, a lane with none and an owner
// without lanes. Empty lists have to come back as empty lists, not vanish. The value -130 also has
// to pass through unchanged.
QRBSurroundSourceState sourceState() {
    using Side = QRBSurroundSourceOwner::Side;
    return {.destinationFormat = "5.1",
            .owners = {{.side = Side::left,
                        .lanes = {{.index = 0, .points = {{.position = 0, .value = -130}}},
                                  {.index = 13, .points = {}}}},
                       {.side = Side::right, .lanes = {}}}};
}

TEST(QRBSurroundPanObject, PannerWithoutFieldsIsTheEmptyObject) {
    EXPECT_EQ(encodeSurroundPanObject(QRBSurroundPan{}), json::object());
    EXPECT_EQ(decodeSurroundPanObject(json::object()), QRBSurroundPan{});
    // An array is not an object, so it reads as a panner without fields and does not throw.
    EXPECT_EQ(decodeSurroundPanObject(json::array()), QRBSurroundPan{});
}

// Comparing with an object that holds just the one key also catches a key wired to the wrong
// member, because the points would then turn up under another name.
TEST(QRBSurroundPanObject, EveryLaneKeyKeepsAbsentEmptyAndPointsApart) {
    for (const auto& [key, lane] : kIntegerLaneKeys) {
        SCOPED_TRACE(key);
        QRBSurroundPan pan;
        EXPECT_FALSE(encodeSurroundPanObject(pan).contains(key));

        // An assigned lane without points is written as [], which is what sets it apart from the
        // unassigned lane checked above.
        pan.*lane = IntegerPoints{};
        EXPECT_EQ(encodeSurroundPanObject(pan), (json{{key, json::array()}}));
        EXPECT_EQ(decodeSurroundPanObject(encodeSurroundPanObject(pan)), pan);

        // The third number of a row is written just when extra is not 0: the first point gives [0,
        // -100] and the second [48000, 100, 3].
        pan.*lane = IntegerPoints{{.position = 0, .value = -100, .extra = 0}, {.position = 48000, .value = 100, .extra = 3}};
        EXPECT_EQ(encodeSurroundPanObject(pan), (json{{key, json::parse("[[0, -100], [48000, 100, 3]]")}}));
        EXPECT_EQ(decodeSurroundPanObject(encodeSurroundPanObject(pan)), pan);
    }
    // The gain lanes hold another point type, so their member pointers do not fit the table above
    // and they get a loop of their own.
    for (const auto& [key, lane] : {std::pair{"lfe", &QRBSurroundPan::lfe}, std::pair{"lfeR", &QRBSurroundPan::lfeR}}) {
        SCOPED_TRACE(key);
        QRBSurroundPan pan;
        pan.*lane = GainPoints{};
        EXPECT_EQ(encodeSurroundPanObject(pan), (json{{key, json::array()}}));
        EXPECT_EQ(decodeSurroundPanObject(encodeSurroundPanObject(pan)), pan);

        pan.*lane = GainPoints{{.position = 0, .value = kMinusInfinity, .extra = 0}, {.position = 100, .value = -6.5, .extra = 1}};
        EXPECT_EQ(encodeSurroundPanObject(pan), (json{{key, json::parse(R"([[0, "-inf"], [100, -6.5, 1]])")}}));
        EXPECT_EQ(decodeSurroundPanObject(encodeSurroundPanObject(pan)), pan);
    }
}

// Each row sets one field and gives the value expected under its key, with nullopt meaning that no
// key may appear. Zero and empty values do not all behave alike: isStereo false writes nothing,
// whereas sourceFXSlot 0 and a source state with empty contents are written, since being set is
// itself information there.
TEST(QRBSurroundPanObject, ScalarKeysFollowTheirWriteRules) {
    struct Case {
        const char* key;
        std::function<void(QRBSurroundPan&)> change;
        std::optional<json> written;
    };
    const Case kCases[] = {
        {"isStereo", [](QRBSurroundPan& p) { p.isStereo = false; }, std::nullopt},
        {"isStereo", [](QRBSurroundPan& p) { p.isStereo = true; }, json(true)},
        {"sourceFXSlot", [](QRBSurroundPan& p) { p.sourceFXSlot = 0; }, json(0)},
        {"panDepthDB", [](QRBSurroundPan& p) { p.panDepthDB = -3.0; }, json(-3.0)},
        {"sourceState", [](QRBSurroundPan& p) { p.sourceState = QRBSurroundSourceState{.destinationFormat = "", .owners = {}}; },
         json::parse(R"({"destinationFormat": "", "owners": []})")},
        {"sourceState", [](QRBSurroundPan& p) { p.sourceState = sourceState(); },
         json::parse(R"({"destinationFormat": "5.1", "owners": [
             {"side": "left", "lanes": [{"index": 0, "points": [[0, -130]]}, {"index": 13, "points": []}]},
             {"side": "right", "lanes": []}]})")},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.key << (c.written ? " = " + c.written->dump() : " absent"));
        QRBSurroundPan pan;
        c.change(pan);
        const json object = encodeSurroundPanObject(pan);
        if (c.written) {
            EXPECT_EQ(object, (json{{c.key, *c.written}}));
        } else {
            EXPECT_EQ(object, json::object());
        }
        // Holds for the unwritten case too: a missing isStereo key has to read back as false.
        EXPECT_EQ(decodeSurroundPanObject(object), pan);
    }
}

TEST(QRBSurroundPanObject, LaneRowsReadByThePointListRules) {
    struct Case {
        const char* input;
        QRBSurroundPan::IntegerLane frontPan;
        QRBSurroundPan::GainLane lfe;
    };
    // The two lane kinds treat an unreadable value differently. In frontPan the text "x" makes the
    // whole lane absent, while in lfe the text "loud" costs just its own row. A row that is too
    // short, such as [10], is skipped, and an element that is no row at all, such as 5, drops the
    // lane. "-INF" is not accepted for "-inf", so that lane ends up present but empty.
    const Case kCases[] = {
        {R"({"frontPan": [[0, 50], [10, "x"]]})", std::nullopt, std::nullopt},
        {R"({"frontPan": [[0, 50], [10]]})", IntegerPoints{{.position = 0, .value = 50, .extra = 0}}, std::nullopt},
        {R"({"frontPan": "[]", "lfe": {"a": 1}})", std::nullopt, std::nullopt},
        {R"({"lfe": [[0, "-inf"], [100, -6.5, 1], [200, "loud"]]})", std::nullopt,
         GainPoints{{.position = 0, .value = kMinusInfinity, .extra = 0}, {.position = 100, .value = -6.5, .extra = 1}}},
        {R"({"lfe": [[0, "-INF"]]})", std::nullopt, GainPoints{}},
        {R"({"lfe": [[0, -3], 5]})", std::nullopt, std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.input);
        const QRBSurroundPan pan = decodeSurroundPanObject(json::parse(c.input));
        // Both lanes are checked for each input, so a lane that the input does not mention has to
        // stay absent.
        EXPECT_EQ(pan.frontPan, c.frontPan);
        EXPECT_EQ(pan.lfe, c.lfe);
    }
}

TEST(QRBSurroundPanObject, MalformedSourceStateIsDroppedWholeWithoutTouchingTheLanes) {
    // Source points are stricter than lane rows. A row needs exactly two whole numbers, so [0, 1,
    // 2], [0] and [0, 0.5] all fail, though a lane would take the first as a point with extra 2.
    // The position 1e30 is whole but far beyond a 64-bit integer. The side "Left" fails on its
    // letter case alone.
    const char* const kCases[] = {
        R"("5.1")",
        R"({"owners": []})",
        R"({"destinationFormat": 51, "owners": []})",
        R"({"destinationFormat": "5.1"})",
        R"({"destinationFormat": "5.1", "owners": [{"side": "left", "lanes": []}, 3]})",
        R"({"destinationFormat": "5.1", "owners": [{"side": "Left", "lanes": []}]})",
        R"({"destinationFormat": "5.1", "owners": [{"side": "left"}]})",
        R"({"destinationFormat": "5.1", "owners": [{"side": "left", "lanes": [7]}]})",
        R"({"destinationFormat": "5.1", "owners": [{"side": "left", "lanes": [{"index": 1.5, "points": []}]}]})",
        R"({"destinationFormat": "5.1", "owners": [{"side": "left", "lanes": [{"index": "1", "points": []}]}]})",
        R"({"destinationFormat": "5.1", "owners": [{"side": "left", "lanes": [{"points": []}]}]})",
        R"({"destinationFormat": "5.1", "owners": [{"side": "left", "lanes": [{"index": 1}]}]})",
        R"({"destinationFormat": "5.1", "owners": [{"side": "left", "lanes": [{"index": 1, "points": [[0, 1, 2]]}]}]})",
        R"({"destinationFormat": "5.1", "owners": [{"side": "left", "lanes": [{"index": 1, "points": [[0]]}]}]})",
        R"({"destinationFormat": "5.1", "owners": [{"side": "left", "lanes": [{"index": 1, "points": [[0, 0.5]]}]}]})",
        R"({"destinationFormat": "5.1", "owners": [{"side": "left", "lanes": [{"index": 1, "points": [[0, "1"]]}]}]})",
        R"({"destinationFormat": "5.1", "owners": [{"side": "left", "lanes": [{"index": 1, "points": [[1e30, 1]]}]}]})",
    };
    for (const char* state : kCases) {
        SCOPED_TRACE(state);
        // Puts each bad state beside a valid lane, so the test can tell a dropped state from a
        // panner that was dropped as a whole.
        const json object = json::parse(std::string(R"({"frontPan": [[0, 20]], "sourceState": )") + state + "}");
        QRBSurroundPan want;
        want.frontPan = IntegerPoints{{.position = 0, .value = 20, .extra = 0}};
        EXPECT_EQ(decodeSurroundPanObject(object), want);
    }
}

// What counts is the value, not its spelling: 2.0 and 10.0 read as 2 and 10, while the 1.5 in the
// cases above is refused.
TEST(QRBSurroundPanObject, SourceStateAcceptsWholeNumbersWrittenAsDoubles) {
    const json object = json::parse(R"({"sourceState": {"destinationFormat": "7.1.2", "owners": [
        {"side": "right", "lanes": [{"index": 2.0, "points": [[10.0, -150]]}]}]}})");
    const auto state = decodeSurroundPanObject(object).sourceState;
    // Fatal, because the next line dereferences the optional.
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(*state, (QRBSurroundSourceState{
                          .destinationFormat = "7.1.2",
                          .owners = {{.side = QRBSurroundSourceOwner::Side::right,
                                      .lanes = {{.index = 2, .points = {{.position = 10, .value = -150}}}}}}}));
}

// The match depends on letter case.
TEST(QRBSurroundPanObject, SideTextMatchesExactly) {
    EXPECT_EQ(surroundSideFromRawText("left"), QRBSurroundSourceOwner::Side::left);
    EXPECT_EQ(surroundSideFromRawText("right"), QRBSurroundSourceOwner::Side::right);
    EXPECT_EQ(surroundSideFromRawText("Right"), std::nullopt);
    EXPECT_EQ(surroundSideFromRawText("LEFT"), std::nullopt);
}

TEST(QRBSurroundPanObject, FullStereoPannerSurvivesARoundTrip) {
    QRBSurroundPan pan;
    pan.sourceFXSlot = 2;
    pan.sourceState = sourceState();
    pan.isStereo = true;
    pan.panDepthDB = -2.5;
    // Gives each lane values of its own, so that two swapped lanes cannot pass. The first lane
    // gets -100 and -99, the next -91 and -90, and the twentieth 71 and 72. The step of 9 keeps
    // these pairs from overlapping.
    std::int64_t value = -100;
    for (const auto& [key, lane] : kIntegerLaneKeys) {
        pan.*lane = IntegerPoints{{.position = 480, .value = value, .extra = 0}, {.position = 960, .value = value + 1, .extra = 1}};
        value += 9;
    }
    // The two gain lanes differ in position, value and extra, so a mix-up between them shows as
    // well.
    pan.lfe = GainPoints{{.position = 0, .value = kMinusInfinity, .extra = 0}};
    pan.lfeR = GainPoints{{.position = 5, .value = 0.0, .extra = 4}};

    // Goes through printed text, so the minus infinity set above has to survive as something JSON
    // can express.
    const QRBSurroundPan once = decodeSurroundPanObject(json::parse(encodeSurroundPanObject(pan).dump()));
    EXPECT_EQ(once, pan);
    EXPECT_EQ(encodeSurroundPanObject(once), encodeSurroundPanObject(pan));
}

}  // namespace
