/*
 * Checks the lane writer on small byte blocks built by hand, so every expected offset can be
 * counted from the block itself. The tests follow the writer's own path: points are scaled and
 * sorted, turned into event records, and placed in a lane whose tail names its object, tag and
 * kind. Later tests cover the bookkeeping that each inserted or removed byte calls for: enclosing
 * size fields, declared class positions and recorded mutations. Offsets into a block start at 0,
 * while declared positions count from the whole file, so a block's base is added before the two
 * are compared. The tests share no state; each builds its own block.
 */
#include "VantrelSteinbergTarget/Automation/CPRLaneWriter.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRVolumeScale.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::byte>;

// Spaces may stand only between whole byte pairs, because two characters are taken at a time once
// a digit is met. An odd last digit is dropped without a word, and text that is no hex digit makes
// stoi throw. Writing the bound as i + 1 < size keeps the empty string from wrapping the unsigned
// index.
Bytes hex(const std::string& text) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        bytes.push_back(static_cast<std::byte>(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

// Appends the value big-endian, the order in which the read helpers of these tests expect every
// word.
void putU32(Bytes& bytes, std::uint32_t value) {
    const auto word = bytesUInt32BE(value);
    bytes.insert(bytes.end(), word.begin(), word.end());
}

// Returns the empty string when the call throws nothing, so a search for any expected message then
// fails the test. Only CPRError is caught; another exception type leaves the helper and fails the
// test by itself.
std::string errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const CPRError& error) {
        return error.what();
    }
    return "";
}

// The stored values of each parameter, with the edge cases of the scales.
TEST(CPRLaneWriter, ParameterValuesAreStoredOnTheirLanesScale) {
    struct Case {
        const char* parameter;
        double value;
        double stored;
    };
    // The rotation is taken modulo a full turn: -90 becomes 270 / 360 = 0.75 and 450 becomes 90 /
    // 360 = 0.25, yet exactly 360 stays 1.0 and does not fold to 0. pan runs from -1 to 1, so -0.4
    // gives 0.6 / 2 = 0.3, while pan_z runs from -100 to 100, so 50 gives 150 / 200 = 0.75. pan_y
    // is inverted. Any mute value other than 0 counts as muted, and a volume of minus infinity is
    // valid and stored as 0.
    const Case cases[] = {
        {"rot_z", -90, 0.75},       {"rot_z", 450, 0.25},      {"rot_z", 360, 1.0},       {"rot_z", 0, 0.0},
        {"rot_z", -360, 0.0},       {"pan", -1, 0.0},          {"pan", 0, 0.5},           {"pan", 1, 1.0},
        {"pan2", -0.4, 0.3},        {"pan_y", 100, 0.0},       {"pan_y", -100, 1.0},      {"pan_x", -100, 0.0},
        {"pan_z", 50, 0.75},        {"scale_x", 141.4213562373095, 1.0}, {"lfe_level", 20, 1.0},
        {"lfe_level", -180, 0.0},   {"center_distribution", 40, 0.4}, {"divergence_front_rear", 100, 1.0},
        {"mute", 0, 0.0},           {"mute", 1, 1.0},          {"mute", -1, 1.0},         {"mute", 0.25, 1.0},
        {"volume", -20, 0.32999664545059204},                  {"volume", 0, CPRVolumeScale::normalizedLevelFromDecibels(0)},
        {"volume", -std::numeric_limits<double>::infinity(), 0.0},
    };
    for (const auto& c : cases) {
        const auto points = CPRLaneWriter::normalizeAutomationPoints(c.parameter, {{.seconds = 1.0, .value = c.value}},
                                                                     "linear", {}, 120.0, false);
        // Stops here on a wrong count, since the next lines index the first element.
        ASSERT_EQ(points.size(), 1u);
        EXPECT_NEAR(points[0].value, c.stored, 1e-12) << c.parameter << " " << c.value;
        EXPECT_EQ(points[0].time, 1.0) << "a linear lane keeps seconds";
    }
    // A group channel's volume lane stores the fader value less 6.
    const auto group = CPRLaneWriter::normalizeAutomationPoints("volume", {{.seconds = 0, .value = 0}}, "linear", {}, 120.0, true);
    // The last argument marks the group channel. 0 dB is 6.748199 on the fader scale, so 0.748199
    // is stored.
    EXPECT_NEAR(group[0].value, 6.748199 - 6.0, 1e-12);
}

// The two points at 2.0 s carry different values, which makes their order visible. An unstable
// sort could swap them and leave the lane muted after that time instead of unmuted.
TEST(CPRLaneWriter, PointsAreSortedStablyAndMusicalTimesAreTicksAtFullPrecision) {
    const auto sorted = CPRLaneWriter::normalizeAutomationPoints(
        "mute", {{2.0, 1}, {1.0, 0}, {2.0, 0}, {0.5, 1}}, "linear", {}, 120.0, false);
    ASSERT_EQ(sorted.size(), 4u);
    EXPECT_EQ(sorted[0].time, 0.5);
    EXPECT_EQ(sorted[1].time, 1.0);
    EXPECT_EQ(sorted[2].value, 1.0) << "equal times keep their order";
    EXPECT_EQ(sorted[3].value, 0.0);
    // At 120 BPM a second is 960 ticks; 1.0001 s is 960.096 ticks, kept (a whole tick is
    // 46 samples at 44.1 kHz, far more than a point may move).
    const auto musical = CPRLaneWriter::normalizeAutomationPoints("pan", {{1.0001, 0}}, "musical", {}, 120.0, false);
    EXPECT_NEAR(musical[0].time, 960.096, 1e-9);
}

// Times must be finite, and values must be finite too except for the volume's minus infinity,
// which the scale test accepts. The message names both the parameter and the index of the point,
// so a caller can find the bad entry in a long list.
TEST(CPRLaneWriter, PointsThatAreNoNumbersAreRefusedByName) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* parameter;
        CPRAutomationPoint point;
        const char* message;
    };
    const Case cases[] = {
        {"pan", {nan, 0}, "automation lane 'pan' point 0: its time is not a finite number of seconds"},
        {"volume", {inf, 0}, "automation lane 'volume' point 0: its time is not a finite number of seconds"},
        {"pan", {0, nan}, "automation lane 'pan' point 0: its value is not a number"},
        {"rot_z", {0, inf}, "automation lane 'rot_z' point 0: its value is not a number"},
        {"volume", {0, nan}, "automation lane 'volume' point 0: its value is not a number"},
    };
    for (const auto& c : cases) {
        const auto message = errorOf([&] {
            (void)CPRLaneWriter::normalizeAutomationPoints(c.parameter, {c.point}, "linear", {}, 120.0, false);
        });
        // Looks for the text inside the message, so wording around it may change without breaking
        // the test.
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

TEST(CPRLaneWriter, LaneTagsOfThePanParametersAndTheSurroundAxes) {
    const auto tags = CPRLaneWriter::loadAutomationLaneTags();
    EXPECT_EQ(tags.size(), 12u);
    EXPECT_EQ(tags.at("pan"), (CPRLaneTag{4201, 6}));
    EXPECT_EQ(tags.at("pan_x"), tags.at("pan")) << "pan and pan_x share the tag";
    EXPECT_EQ(tags.at("pan2"), (CPRLaneTag{4204, 6}));
    EXPECT_EQ(tags.at("pan_z"), (CPRLaneTag{4203, 4}));
    EXPECT_EQ(tags.at("rot_z"), (CPRLaneTag{4403, 4}));
    // volume and mute have no entry because their tails already carry their tags: 0x401 = 1025 and
    // 0x403 = 1027.
    EXPECT_FALSE(tags.contains("volume"));
    EXPECT_FALSE(tags.contains("mute"));
    const auto names = CPRLaneWriter::sortedLaneTagNames(tags);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(names.front(), "center_distribution");
    EXPECT_EQ(names.back(), "scale_x");
}

// The tails byte for byte, with the word naming the lane's MAutomationTrack at 18.
TEST(CPRLaneWriter, TailsCarryTheirObjectTagAndKind) {
    // Fourteen bytes: 4 + 2 + 4 + 4. With the member count of 4 bytes in front, the object's word
    // falls at 18 in each of the three tails.
    const std::string member = "73687445 0001 ffffffff f0791cc4";
    // After the word comes the size 14, covering the u16, the u32 and eight zero bytes. Then
    // follow the marker 202, twelve zero bytes, the tag 1025, four zero bytes and the u16 kind 4,
    // which makes 66 bytes.
    EXPECT_EQ(CPRLaneWriter::volumeTail(0x80000123u),
              hex("00000001 " + member + " 80000123 0000000e 0001 00000002 0000000000000000 000000ca "
                  "000000000000000000000000 00000401 00000000 0004"));
    // The object's content is 21 bytes here, because it holds a length of 7 and a zero-terminated
    // name, so this tail is 7 bytes longer than the volume's. Its default tag 0x1069 is 4201 with
    // kind 6, the same pair the tag table gives for pan.
    EXPECT_EQ(CPRLaneWriter::panTail(0x80000456u),
              hex("00000001 " + member + " 80000456 00000015 0001 00000007 00000007 50616e6e657200 00000000 000000ca "
                  "000000000000000000000000 00001069 00000000 0006"));
    // This tail has no object content: 42 stands right in front of the twelve zero bytes, where
    // the other two tails carry 202.
    EXPECT_EQ(CPRLaneWriter::muteTail(0x00000789u),
              hex("00000001 " + member + " 00000789 0000002a 000000000000000000000000 00000403 00000000 0005"));
    EXPECT_EQ(CPRLaneWriter::volumeTail(0).size(), 66u);
    EXPECT_EQ(CPRLaneWriter::panTail(0).size(), 73u);
    EXPECT_EQ(CPRLaneWriter::muteTail(0).size(), 48u);
    auto tail = CPRLaneWriter::muteTail(0);
    // Tag and kind are found from the end of the tail, 10 and 2 bytes before it: 48 - 10 = 38 and
    // 48 - 2 = 46. Tails of different lengths can therefore be stamped the same way.
    CPRLaneWriter::stampLaneTag(tail, {4202, 6});
    EXPECT_EQ(readUInt32BE(tail, 38), 4202u);
    EXPECT_EQ(readUInt16BE(tail, 46), 6u);
    // A u32 of 1 followed by the double 1.0 (3F F0 and six zero bytes). The bytes not listed are
    // zero by aggregate initialisation.
    EXPECT_EQ(CPRLaneWriter::linearPrefix(), (std::array<std::byte, 12>{std::byte{0}, std::byte{0}, std::byte{0}, std::byte{1},
                                                                        std::byte{0x3F}, std::byte{0xF0}}));
}

TEST(CPRLaneWriter, TheFirstRecordOfTheBuildDeclaresParamEventAndTheOthersReferToIt) {
    // One state must be passed through all lanes of a build, in writing order. It starts out
    // asking for a declaration, and the first record written clears that and keeps its own
    // position.
    ParamEventDeclarationState state;
    const auto first = CPRLaneWriter::buildEventRecords({{0.5, 0.25}, {1.5, 1.0}}, 10'000, state);
    EXPECT_FALSE(state.needsDeclaration);
    EXPECT_EQ(state.declarationPosition, 10'000);
    // The declaring record has 26 bytes of header (4 marker, 4 length, 12 name with its zero byte,
    // 2 version word, 4 size) and 18 of content. A referring record needs only 4 + 4 in front of
    // the same 18.
    ASSERT_EQ(first.size(), 44u + 26u);
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 26), hex("ffffffff 0000000c 4d506172616d4576656e7400 0003 00000012"));
    EXPECT_EQ(readFloat64BE(first, 26), 0.5);
    EXPECT_EQ(readFloat32BE(first, 34), 0.25f);
    // A reference is the top bit plus the declaration's position less 232: 10000 - 232 = 9768 =
    // 0x2628, hence 80002628.
    EXPECT_EQ(readUInt32BE(first, 44), 0x80000000u | (10'000 - 232)) << "the second record refers back";
    EXPECT_EQ(readUInt32BE(first, 48), 18u);
    EXPECT_EQ(readFloat64BE(first, 52), 1.5);
    // The whole referring record: the word, its size, the time 1.5, the value 1.0 as a float and six zero bytes.
    EXPECT_EQ(Bytes(first.begin() + 44, first.end()), hex("80002628 00000012 3ff8000000000000 3f800000 000000000000"));
    // A later lane of the build only refers.
    const auto later = CPRLaneWriter::buildEventRecords({{2.0, 0.0}}, 50'000, state);
    EXPECT_EQ(later.size(), 26u);
    // The word still leads to 10000 although these records start at 50000; it depends on the
    // declaration's place and not on the record's own.
    EXPECT_EQ(readUInt32BE(later, 0), 0x80000000u | (10'000 - 232));
}

// A template's empty first lane, as Cubase 13 saves it in an audio track (the lane's
// header and list node referring to declarations before the block): its tail holds no
// event member, a u16 0, marker 0, tag 1025 and kind 0.
struct Lane0 {
    Bytes bytes;
    std::int64_t base = 20'000;
    // The same three positions as in classes, which must agree. All lie in front of base, so
    // insertions into the block leave them, and the words that refer to them, as they are.
    std::set<std::int64_t> declared = {300, 400, 500};
    CPRClasses classes;
    // withEvents only raises the event count; no record bytes are added, which is enough for the
    // writer to refuse the list.
    Lane0(bool withEvents = false) {
        classes.declaredBefore = {{"MAutomationTrackEvent", 300}, {"MAutoListNode", 400}, {"MAutomationTrack", 500}};
        putU32(bytes, 0x80000000u | (300 - 232));
        // Counts everything behind this field: 114 - 8 = 106.
        putU32(bytes, 106);
        bytes.insert(bytes.end(), 10, std::byte{0});
        const auto length = bytesUInt64BE(std::bit_cast<std::uint64_t>(576000.0));
        bytes.insert(bytes.end(), length.begin(), length.end());
        bytes.insert(bytes.end(), 8, std::byte{0});
        putU32(bytes, 0x80000000u | (400 - 232));
        // The list node's content: a u32, the 12-byte prefix and the event count, 4 + 12 + 4 = 20.
        // The node therefore ends at 62, where the tail begins.
        putU32(bytes, 20);
        putU32(bytes, 0);
        const auto musical = hex("000000000000020b000002f0");
        bytes.insert(bytes.end(), musical.begin(), musical.end());
        putU32(bytes, withEvents ? 1 : 0);
        putU32(bytes, 0);  // no member
        putU32(bytes, 0x80000000u | (500 - 232));
        putU32(bytes, 14);
        const auto content = hex("0000 00000002 0000000000000000");
        bytes.insert(bytes.end(), content.begin(), content.end());
        const auto end = hex("00000000 000000000000000000000000 00000401 00000000 0000");
        bytes.insert(bytes.end(), end.begin(), end.end());
    }
};

TEST(CPRLaneWriter, FillingLane0WritesThePointsTheMemberAndTheVolumeTailWords) {
    Lane0 lane;
    ASSERT_EQ(lane.bytes.size(), 114u);
    ParamEventDeclarationState state;
    // The arguments 0, 8 and 106 are the lane's start, the start of its body and its body size
    // within the block. Block, declared positions and classes are changed in place, while the new
    // declaration state comes back in the result.
    const auto write = CPRLaneWriter::writeAutomationLanes(
        lane.bytes, lane.base, 0, 8, 106, std::vector<CPRLanePoint>{{0.0, 0.5}, {2.0, 0.75}}, "linear", 576000.0,
        lane.declared, lane.classes, state, std::nullopt, false);
    EXPECT_EQ(write.growth, 14 + 44 + 26);
    EXPECT_EQ(lane.bytes.size(), 114u + 84u);
    EXPECT_EQ(readUInt32BE(lane.bytes, 4), 106u + 84u) << "the lane's size grows with both insertions";
    // Only the records (44 + 26) lie inside the list node. The 14-byte member goes in behind it
    // and so grows the lane alone.
    EXPECT_EQ(readUInt32BE(lane.bytes, 38), 20u + 70u) << "the list node holds the records";
    EXPECT_EQ(Bytes(lane.bytes.begin() + 46, lane.bytes.begin() + 58), hex("00000001 3ff0000000000000")) << "linear prefix";
    EXPECT_EQ(readUInt32BE(lane.bytes, 58), 2u);
    // The first record follows the count at 58, so it starts at block offset 62, which is 20062 in
    // the file. State, class map and declared set must all hold this file position, or later
    // references would point elsewhere.
    EXPECT_EQ(write.declaration.declarationPosition, lane.base + 62);
    EXPECT_EQ(lane.classes.declaredAdded.at("MParamEvent"), lane.base + 62);
    EXPECT_TRUE(lane.declared.contains(lane.base + 62));
    const std::int64_t tail = 62 + 70;
    EXPECT_EQ(readUInt32BE(lane.bytes, tail), 1u) << "member count";
    EXPECT_EQ(Bytes(lane.bytes.begin() + tail + 4, lane.bytes.begin() + tail + 18), hex("73687445 0001 ffffffff f0791cc4"));
    // Start of the track object's content: count and member take 18 bytes, its word and size 8
    // more. From here the marker is at 14, the tag at 30 and the kind at 38.
    const std::int64_t k = tail + 18 + 8;
    EXPECT_EQ(readUInt16BE(lane.bytes, k), 1u);
    EXPECT_EQ(readUInt32BE(lane.bytes, k + 14), 202u);
    EXPECT_EQ(readUInt32BE(lane.bytes, k + 30), 1025u);
    EXPECT_EQ(readUInt16BE(lane.bytes, k + 38), 4u) << "the volume kind";
    EXPECT_EQ(static_cast<std::int64_t>(lane.bytes.size()), k + 40);
    ASSERT_EQ(write.mutations.size(), 2u);
    // A mutation holds a position, the old length and the new one. Working from the higher
    // position down means that 66 still applies to the block as it was before the records pushed
    // the tail back by 70.
    EXPECT_EQ(write.mutations[0], (CPRAutomationMutation{tail - 70 + 4, 0, 14})) << "the member first (the higher position)";
    EXPECT_EQ(write.mutations[1], (CPRAutomationMutation{62, 0, 70}));
    // The located position is just behind the object's class word, at its size field.
    EXPECT_EQ(CPRLaneWriter::locateLaneAutomationTrack(lane.bytes, 8), tail + 22);
    EXPECT_EQ(CPRLaneWriter::automationLaneEventMember(lane.bytes, 8), CPRLaneWriter::defaultEventMember());
}

TEST(CPRLaneWriter, Lane0KeepsItsTailWordsForAGroupChannelAndRefusesWhatIsNoEmptyList) {
    {
        Lane0 lane;
        // ParamEvent counts as declared already, and no points are given, so neither a record nor
        // a declaration is due.
        ParamEventDeclarationState state{.declarationPosition = 700, .needsDeclaration = false};
        const auto write = CPRLaneWriter::writeAutomationLanes(lane.bytes, lane.base, 0, 8, 106, std::nullopt, "musical",
                                                               576000.0, lane.declared, lane.classes, state,
                                                               std::array<std::byte, 12>{}, true);
        EXPECT_EQ(write.growth, 14) << "no points: only the member";
        const std::int64_t k = 62 + 18 + 8;
        EXPECT_EQ(readUInt32BE(lane.bytes, k + 14), 0u) << "the marker word stays";
        EXPECT_EQ(readUInt16BE(lane.bytes, k + 38), 0u) << "the kind stays";
        EXPECT_EQ(Bytes(lane.bytes.begin() + 46, lane.bytes.begin() + 58), Bytes(12, std::byte{0})) << "the given prefix";
    }
    struct Case {
        const char* label;
        Lane0 lane;
        std::int64_t size;
        std::string timebase;
        const char* message;
    };
    // Each case owns its lane and is not const, because the writer takes the bytes, positions and
    // classes by reference.
    Case cases[] = {
        {"a list holding events", Lane0(true), 106, "linear", "template lane0 is not an empty automation list"},
        {"a size the tail does not end", Lane0(), 110, "linear", "unexpected lane0 tail layout"},
        {"musical without a prefix", Lane0(), 106, "musical", "musical automation lane needs the computed tempo/sig prefix"},
    };
    for (auto& c : cases) {
        ParamEventDeclarationState state;
        const auto message = errorOf([&] {
            (void)CPRLaneWriter::writeAutomationLanes(c.lane.bytes, c.lane.base, 0, 8, c.size, std::vector<CPRLanePoint>{{0, 1}},
                                                      c.timebase, 1.0, c.lane.declared, c.lane.classes, state,
                                                      std::nullopt, false);
        });
        EXPECT_NE(message.find(c.message), std::string::npos) << c.label << ": " << message;
    }
}

TEST(CPRLaneWriter, LocatingTheAutomationTrackAndMemberOfALane) {
    Lane0 lane;
    EXPECT_EQ(CPRLaneWriter::locateLaneAutomationTrack(lane.bytes, 8), 62 + 4 + 4) << "a class reference word after no member";
    EXPECT_NE(errorOf([&] { (void)CPRLaneWriter::locateLaneEventMember(lane.bytes, 8); }).find("automation lane carries no event member"),
              std::string::npos);
    // With the top bit clear and no FFFFFFFF the word neither refers to a class nor declares one,
    // so the lookup throws instead of returning a position.
    writeUInt32BE(lane.bytes, 62 + 4, 0x00000123u);  // a plain word where the object's header belongs
    EXPECT_NE(errorOf([&] { (void)CPRLaneWriter::locateLaneAutomationTrack(lane.bytes, 8); }).find("lane carries no MAutomationTrack instance"),
              std::string::npos);
}

TEST(CPRLaneWriter, ReconcilingReplacesALocalDeclarationByAReferenceAndLeavesAReferenceAlone) {
    // A lane whose header declares its class inline, inside a list node object.
    const std::string name = "MAutomationTrackEvent";
    Bytes block;
    putU32(block, 0x80000000u | (400 - 232));  // an enclosing object
    putU32(block, 0);                            // its size, set below
    const std::int64_t slot = 8;
    putU32(block, 0xFFFFFFFFu);
    putU32(block, static_cast<std::uint32_t>(name.size() + 1));
    for (const char c : name) block.push_back(static_cast<std::byte>(c));
    block.push_back(std::byte{0});
    block.insert(block.end(), {std::byte{0}, std::byte{1}});
    putU32(block, 4);
    putU32(block, 0xAABBCCDDu);
    // The outer size can be set only now that the content is complete: 48 - 8 = 40.
    writeUInt32BE(block, 4, static_cast<std::uint32_t>(block.size() - 8));
    const std::int64_t base = 5'000;
    // 400 has to be in the set for the enclosing object to be recognised and resized. base + slot
    // is the declaration about to go, and base + 100 stands for one further back that has to move.
    std::set<std::int64_t> declared = {300, 400, base + slot, base + 100};
    CPRClasses classes;
    classes.declaredAdded = {{"Later", base + 100}};
    std::int64_t node = 40;
    std::vector<CPRAutomationMutation> mutations;
    CPRLaneWriter::reconcileAutomationDeclaration(slot, name, 300, block, base, declared, classes, node, mutations);
    // Length of the inline declaration: marker 4, name length 4, name 22 and version word 2 make
    // 32. Replacing it with a 4-byte reference shortens the block by 28, so the outer size falls
    // from 40 to 12, 5100 becomes 5072 and node goes from 40 to 12.
    const std::int64_t u = 10 + 22;
    EXPECT_EQ(readUInt32BE(block, slot), 0x80000000u | (300 - 232));
    EXPECT_EQ(readUInt32BE(block, slot + 4), 4u) << "the lane's size moved with the header";
    EXPECT_EQ(readUInt32BE(block, 4), static_cast<std::uint32_t>(block.size() - 8)) << "the enclosing object shrank";
    EXPECT_EQ(mutations, (std::vector<CPRAutomationMutation>{{slot, u, 4}}));
    EXPECT_EQ(declared, (std::set<std::int64_t>{300, 400, base + 100 + 4 - u})) << "the removed declaration is gone";
    EXPECT_EQ(classes.declaredAdded.at("Later"), base + 100 + 4 - u);
    EXPECT_EQ(node, 40 + 4 - u);
    // The slot now holds a reference word: nothing changes, nothing is recorded.
    const auto before = block;
    // Running it twice is harmless: a second pass would otherwise cut 28 more bytes out of the
    // lane.
    CPRLaneWriter::reconcileAutomationDeclaration(slot, name, 300, block, base, declared, classes, node, mutations);
    EXPECT_EQ(block, before);
    EXPECT_EQ(mutations.size(), 1u);
    // A declaration of another class in the slot is refused.
    Bytes other = hex("ffffffff 00000005 4d4f7468 00 0001 00000000");
    std::int64_t position = 0;
    EXPECT_NE(errorOf([&] {
                  CPRLaneWriter::reconcileAutomationDeclaration(0, name, 300, other, base, declared, classes, position, mutations);
              }).find("unexpected local MAutomationTrackEvent automation declaration"),
              std::string::npos);
    // The range is checked before the slot is read, so a negative offset gives an error and no
    // access in front of the block.
    EXPECT_NE(errorOf([&] {
                  CPRLaneWriter::reconcileAutomationDeclaration(-1, name, 300, other, base, declared, classes, position, mutations);
              }).find("automation declaration boundary out of range"),
              std::string::npos);
}

// An insertion moves the declared positions at or after it and leaves those in front, as
// moving every position one by one into a new set does: from in front of all of them, at
// one, between two, behind all, by one byte and by more than the gap to the next, and in
// a set holding none.
TEST(CPRLaneWriter, AnInsertionMovesTheDeclaredPositionsBehindItAsMovingEachOneDoes) {
    const std::set<std::int64_t> declared{232, 300, 301, 4000, 4096, 70000};
    struct Case {
        const char* name;
        std::set<std::int64_t> declared;
        std::int64_t from;
        std::int64_t length;
    };
    const Case kCases[] = {
        {"in front of all", declared, 0, 44},
        {"at the first", declared, 232, 26},
        {"at one of two neighbours", declared, 301, 1},
        {"between two, by more than the gap", declared, 302, 5000},
        {"at the last", declared, 70000, 14},
        {"behind all", declared, 70001, 26},
        {"by nothing", declared, 300, 0},
        {"none declared", {}, 10, 26},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::set<std::int64_t> want;
        // The expected set is built apart from the source. Moving entries within one set could
        // meet a moved one again: from 302 by 5000, 4000 becomes 9000, which still lies in front
        // of the 70000 yet to be moved. The bound is inclusive, since bytes inserted at a
        // declaration push it back.
        for (const auto at : c.declared) want.insert(at >= c.from ? at + c.length : at);
        auto moved = c.declared;
        CPRLaneWriter::moveDeclaredBehind(moved, c.from, c.length);
        EXPECT_EQ(moved, want);
    }
}

// A block of a track cut from the project (starting at byte 1000) holding one object whose
// class is declared in front of the block (byte 500), then a field outside the object
// tree. An insertion grows the object only where its declaration is known, and grows an
// extra size field too; one that would take a field past 32 bits changes nothing.
TEST(CPRLaneWriter, AnInsertionGrowsTheObjectsOfTheBlockAroundItAndRefusesAFieldPast32Bits) {
    constexpr std::int64_t base = 1000, declaration = 500;
    // Layout: class word at 0, size 6 at 4, the six letters from 8 to 13, and the extra field at
    // 14, just behind the object's end.
    const auto block = [](std::uint32_t extra) {
        Bytes bytes;
        const auto put = [&](std::uint32_t value) {
            for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::byte>(value >> shift));
        };
        put(0x80000000u | static_cast<std::uint32_t>(declaration - kCPRWriterArchiveBase));
        put(6);
        for (const char c : std::string("abcdef")) bytes.push_back(static_cast<std::byte>(c));
        put(extra);
        return bytes;
    };
    const Bytes three{std::byte{'x'}, std::byte{'y'}, std::byte{'z'}};
    struct Case {
        const char* name;
        std::set<std::int64_t> declared;
        std::uint32_t extraValue;
        std::vector<std::int64_t> extra;
        std::uint32_t objectSize, extraAfter;
    };
    // Three bytes go in at 10, inside the object, so its size becomes 6 + 3 = 9. If the
    // declaration is unknown, the word is not taken for an object and the 6 stays. The extra field
    // is named by its offset before the insertion, 14, and is read back at 17.
    const std::vector<Case> cases{
        {"a known declaration", {declaration}, 5, {}, 9, 5},
        {"an unknown one", {}, 5, {}, 6, 5},
        {"with an extra size field behind the insertion", {declaration}, 5, {14}, 9, 8},
    };
    for (const auto& c : cases) {
        auto bytes = block(c.extraValue);
        CPRLaneWriter::insertGrowing(bytes, base, 10, three, c.declared, c.extra);
        ASSERT_EQ(bytes.size(), 21u) << c.name;
        EXPECT_EQ(readUInt32BE(bytes, 4), c.objectSize) << c.name;
        EXPECT_EQ(readUInt32BE(bytes, 17), c.extraAfter) << c.name;
        EXPECT_EQ(bytes[10], std::byte{'x'}) << c.name;
    }
    // 0xFFFFFFFF + 3 does not fit the extra field, while the object's own size would still fit.
    // Comparing the whole block shows that no size was raised and no byte inserted before the
    // error was thrown.
    auto full = block(0xFFFFFFFFu);
    const auto before = full;
    const std::vector<std::int64_t> extra{14};
    EXPECT_THROW(CPRLaneWriter::insertGrowing(full, base, 10, three, {declaration}, extra), CPRError);
    EXPECT_EQ(full, before);
}

}  // namespace
