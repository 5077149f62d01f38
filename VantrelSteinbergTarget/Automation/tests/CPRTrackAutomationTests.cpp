// The assembly of one track's lanes on a small automation node laid out as Cubase 13
// saves it in an audio track: the name wire "Automation", the 12-byte prefix, the lane
// count, the empty first lane (lane0) and the node's closing bytes.
#include "VantrelSteinbergTarget/Automation/CPRTrackAutomation.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>

namespace {

using Bytes = std::vector<std::byte>;

// Appends in the big-endian order that readLanes reads back, so an expected word can be compared
// as a plain number.
void putU32(Bytes& bytes, std::uint32_t value) {
    const auto word = bytesUInt32BE(value);
    bytes.insert(bytes.end(), word.begin(), word.end());
}

// Spaces may stand only between whole bytes, since digits are taken two at a time: "00 efbbbf"
// gives four bytes. A lone last digit is dropped by the loop's bound, and a pair that does not
// start with a hex digit makes std::stoi throw.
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

// Where the block lies in the project. Positions inside the block count from 0, while references
// and declarations count from the project's start, so the expectations below add kBase before
// comparing.
constexpr std::int64_t kBase = 40'000;
// Positions of the class declarations, all in front of kBase, as a class word can only name a
// class declared before it.
constexpr std::int64_t kEventClass = 300, kListClass = 400, kTrackClass = 500;
constexpr std::int64_t kR = 14;  // the end of "Automation"

// The word that opens an object of an already declared class: the declaration's position less 232,
// with the top bit set. For kTrackClass that is 500 - 232 = 268, so 0x8000010C. A reference to an
// existing object uses the same subtraction without the top bit, which is how readLanes tells the
// two apart.
std::uint32_t classWord(std::int64_t at) { return 0x80000000u | static_cast<std::uint32_t>(at - 232); }

// The node's content with `lanes` empty lanes (0 or 1).
Bytes node(int lanes = 1) {
    Bytes bytes;
    // The length covers the ten letters plus the zero byte and the three byte order mark bytes
    // that open the next group: 10 + 1 + 3 = 14.
    putU32(bytes, 14);
    for (const char c : std::string("Automation")) bytes.push_back(static_cast<std::byte>(c));
    // These 18 bytes put the lane count at kR + 18 = 32 and the first lane at kR + 22 = 36, the
    // offsets readLanes starts from.
    const auto rest = hex("00 efbbbf 000000000000020b000002f0 0000");
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    putU32(bytes, static_cast<std::uint32_t>(lanes));
    if (lanes == 1) {
        putU32(bytes, classWord(kEventClass));
        // The size of everything after this field: 26 bytes up to the list, 8 of list header, 20
        // of list, 4 of member count, 8 of track header, 14 of track content and 26 of closing
        // bytes make 106. A change to any part below must change this number too.
        putU32(bytes, 106);
        bytes.insert(bytes.end(), 10, std::byte{0});
        // The length is a big-endian double, and it equals the eventLength that NodeCase passes
        // in.
        const auto length = bytesUInt64BE(std::bit_cast<std::uint64_t>(576000.0));
        bytes.insert(bytes.end(), length.begin(), length.end());
        bytes.insert(bytes.end(), 8, std::byte{0});
        putU32(bytes, classWord(kListClass));
        // The empty list's content: a zero word, the 12-byte prefix and the record count at offset
        // 16. Records would follow at offset 20.
        putU32(bytes, 20);
        putU32(bytes, 0);
        const auto prefix = hex("000000000000020b000002f0");
        bytes.insert(bytes.end(), prefix.begin(), prefix.end());
        putU32(bytes, 0);
        // The lane's member count, 0 here. Each member adds 14 bytes between this word and the
        // track's class word.
        putU32(bytes, 0);
        putU32(bytes, classWord(kTrackClass));
        putU32(bytes, 14);
        // The first 14 bytes are the track object's content and the other 26 close the lane. The
        // tag 0x401 = 1025 stands 10 bytes before the end and the kind in the last two. The kind
        // is 0 here, while a volume lane is expected to carry 4.
        const auto tail = hex("0000 00000002 0000000000000000 00000000 000000000000000000000000 00000401 00000000 0000");
        bytes.insert(bytes.end(), tail.begin(), tail.end());
    }
    const auto closing = hex("0000 0000b2d4");
    bytes.insert(bytes.end(), closing.begin(), closing.end());
    return bytes;
}

// One call's arguments, with consistent defaults that a test then changes. The run edits the
// block, and tests read the declaration state and the added classes back from here afterwards, so
// each scenario needs a NodeCase of its own.
struct NodeCase {
    Bytes block;
    CPRClasses classes;
    std::set<std::int64_t> declared = {kEventClass, kListClass, kTrackClass};
    ParamEventDeclarationState declaration;
    CPRTrackAutomationInput input;
    explicit NodeCase(int lanes = 1) : block(node(lanes)) {
        classes.declaredBefore = {{"MAutomationTrackEvent", kEventClass}, {"MAutoListNode", kListClass},
                                  {"MAutomationTrack", kTrackClass}};
        input.base = kBase;
        // The node position is where the lanes end, just before the six closing bytes, counted
        // inside the block. With lane0 it is 36 + 8 + 106 = 150, without it 36.
        input.nodePosition = static_cast<std::int64_t>(block.size()) - 6;
        // The distance from the end of the name to the node position: 136 with lane0, 22 without.
        // It must agree with nodePosition, or the list is looked for at the wrong place.
        input.listGap = input.nodePosition - kR;
        input.eventLength = 576000.0;
        input.trackName = "Bass";
    }
    CPRTrackAutomationResult run() { return CPRTrackAutomation::assembleTrackAutomation(block, input, classes, declared, declaration); }
};

// One lane as read back from the block.
struct ReadLane {
    std::int64_t start = 0;
    std::int64_t body = 0;
    std::int64_t end = 0;
    std::uint32_t tag = 0;
    std::uint16_t kind = 0;
    std::uint32_t trackWord = 0;      // the word naming the lane's MAutomationTrack
    std::int64_t trackSizeField = 0;  // its own object's size field (0 when it refers)
    std::vector<std::pair<double, float>> points;
};

// The lanes from the list's count, each walked by its sizes: the list must end where
// the node position says.
std::vector<ReadLane> readLanes(const Bytes& block, std::int64_t nodePosition) {
    std::vector<ReadLane> lanes;
    std::int64_t p = kR + 22;
    const auto count = readUInt32BE(block, kR + 18);
    for (std::uint32_t i = 0; i < count; ++i) {
        ReadLane lane{.start = p, .body = p + 8};
        lane.end = lane.body + readUInt32BE(block, p + 4);
        // The tag and kind are read from the lane's end, because records, members and track
        // content of varying length lie in front of them.
        lane.tag = readUInt32BE(block, lane.end - 10);
        lane.kind = readUInt16BE(block, lane.end - 2);
        const auto listSize = readUInt32BE(block, lane.body + 30);
        const auto list = lane.body + 34;
        const auto n = readUInt32BE(block, list + 16);
        std::int64_t record = list + 20;
        for (std::uint32_t k = 0; k < n; ++k) {
            // A record that declares its class starts with 0xFFFFFFFF and has a 26-byte header;
            // one that refers back has 8. With 18 bytes of content, the records take 44 and 26
            // bytes.
            const std::int64_t header = readUInt32BE(block, record) == 0xFFFFFFFFu ? 26 : 8;
            lane.points.push_back({readFloat64BE(block, record + header), readFloat32BE(block, record + header + 8)});
            record += header + 18;
        }
        EXPECT_EQ(record, list + listSize) << "lane " << i << ": the list's size covers its records";
        const auto members = readUInt32BE(block, record);
        const auto word = record + 4 + 14 * members;
        lane.trackWord = readUInt32BE(block, word);
        // With the top bit set the word names a class and the lane holds its own track object,
        // whose size field follows. Otherwise the word refers to another lane's track and there is
        // no size field to note.
        if (lane.trackWord & 0x80000000u) lane.trackSizeField = word + 4;
        lanes.push_back(lane);
        p = lane.end;
    }
    EXPECT_EQ(p, nodePosition) << "the lanes end at the node position";
    return lanes;
}

// Returns an empty string when nothing is thrown, so a search for the expected text then fails the
// test. Exceptions of other types pass through to the test framework.
std::string errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const CPRError& error) {
        return error.what();
    }
    return "";
}

TEST(CPRTrackAutomation, VolumeAloneFillsLane0AndAddsNoLane) {
    NodeCase setup;
    // Given out of time order on purpose, to show that the records are written sorted.
    setup.input.points["volume"] = {{2.0, -20.0}, {0.0, 0.0}};
    const auto result = setup.run();
    const auto lanes = readLanes(setup.block, result.nodePosition);
    ASSERT_EQ(lanes.size(), 1u);
    EXPECT_EQ(lanes[0].tag, 1025u);
    EXPECT_EQ(lanes[0].kind, 4u);
    ASSERT_EQ(lanes[0].points.size(), 2u);
    EXPECT_EQ(lanes[0].points[0].first, 0.0) << "sorted by time";
    EXPECT_EQ(lanes[0].points[1].second, static_cast<float>(0.32999664545059204));
    // The reference must be taken after the insertions have moved the track. The two records add
    // 44 + 26 bytes and the member 14, which puts the size field at 190 in the block, so the value
    // is 40000 + 190 - 232 = 39958.
    EXPECT_EQ(result.muteInstance, static_cast<std::uint32_t>(kBase + lanes[0].trackSizeField - 232));
    EXPECT_EQ(result.mutations.size(), 2u) << "the member and the records";
}

TEST(CPRTrackAutomation, PanThenPanXShareTheTagAndTheSecondRefersToTheFirstsTrack) {
    NodeCase setup;
    setup.input.points["pan"] = {{0.0, -1.0}, {1.0, 1.0}};
    setup.input.points["pan_x"] = {{0.5, 0.0}};
    const auto result = setup.run();
    const auto lanes = readLanes(setup.block, result.nodePosition);
    ASSERT_EQ(lanes.size(), 3u);
    EXPECT_TRUE(lanes[0].points.empty()) << "lane0 without volume points";
    EXPECT_EQ(lanes[1].tag, 4201u);
    EXPECT_EQ(lanes[1].kind, 6u);
    EXPECT_EQ(lanes[1].trackWord, classWord(kTrackClass)) << "the pan lane carries its own Panner object";
    EXPECT_EQ(lanes[1].end - lanes[1].start, 8 + 26 + 8 + 20 + 44 + 26 + 73) << "header, body, list, two records, the pan tail";
    EXPECT_EQ(lanes[2].tag, 4201u);
    EXPECT_EQ(lanes[2].kind, 6u);
    EXPECT_EQ(lanes[2].trackWord, static_cast<std::uint32_t>(kBase + lanes[1].trackSizeField - 232));
    // Pan positions from -1 to 1 are stored as 0 to 1: -1 becomes 0, the centre 0.5 and 1 stays 1.
    EXPECT_EQ(lanes[1].points, (std::vector<std::pair<double, float>>{{0.0, 0.0f}, {1.0, 1.0f}}));
    EXPECT_EQ(lanes[2].points, (std::vector<std::pair<double, float>>{{0.5, 0.5f}}));
    EXPECT_EQ(readUInt32BE(setup.block, lanes[1].body + 34 + 4), 1u) << "a linear track's lane has the linear prefix";
    // 62 is the 8-byte lane header, the 34 bytes of the body in front of the list's content and
    // the list's 20 bytes before its first record. Lane0 holds no record here, so the pan lane
    // comes first.
    EXPECT_EQ(setup.declaration.declarationPosition, kBase + lanes[1].start + 62) << "the first record of the build declares";
    EXPECT_EQ(setup.classes.declaredAdded.at("MParamEvent"), setup.declaration.declarationPosition);
}

TEST(CPRTrackAutomation, MuteRefersToLane0sTrackOrToTheFirstNewLanesWithoutLane0) {
    {
        NodeCase setup;
        setup.input.points["mute"] = {{0.0, 1.0}, {3.0, 0.0}};
        const auto result = setup.run();
        const auto lanes = readLanes(setup.block, result.nodePosition);
        ASSERT_EQ(lanes.size(), 2u);
        EXPECT_EQ(lanes[1].tag, 1027u);
        EXPECT_EQ(lanes[1].kind, 5u);
        EXPECT_EQ(lanes[1].trackWord, static_cast<std::uint32_t>(kBase + lanes[0].trackSizeField - 232));
        EXPECT_EQ(lanes[1].points, (std::vector<std::pair<double, float>>{{0.0, 1.0f}, {3.0, 0.0f}}));
    }
    {
        // A node with a lane count of 0, so no existing track object can be referred to and the
        // first new lane has to bring one.
        NodeCase setup(0);
        setup.input.points["volume"] = {{0.0, -6.0}};
        setup.input.points["mute"] = {{1.0, 1.0}};
        const auto result = setup.run();
        const auto lanes = readLanes(setup.block, result.nodePosition);
        ASSERT_EQ(lanes.size(), 2u);
        EXPECT_EQ(lanes[0].tag, 1025u) << "without lane0 the volume gets a lane of its own";
        EXPECT_EQ(lanes[0].kind, 4u);
        EXPECT_EQ(lanes[0].trackWord, classWord(kTrackClass));
        EXPECT_EQ(lanes[1].trackWord, static_cast<std::uint32_t>(kBase + lanes[0].trackSizeField - 232));
    }
    {
        // Mute alone without lane0 (the node of an instrument track Cubase saved without
        // lanes): an empty volume lane carries the automation track the mute lane names.
        NodeCase setup(0);
        setup.input.points["mute"] = {{1.0, 1.0}};
        const auto result = setup.run();
        const auto lanes = readLanes(setup.block, result.nodePosition);
        ASSERT_EQ(lanes.size(), 2u);
        EXPECT_EQ(lanes[0].tag, 1025u);
        EXPECT_TRUE(lanes[0].points.empty());
        EXPECT_EQ(lanes[0].trackWord, classWord(kTrackClass));
        EXPECT_EQ(lanes[1].tag, 1027u);
        EXPECT_EQ(lanes[1].trackWord, static_cast<std::uint32_t>(kBase + lanes[0].trackSizeField - 232));
        EXPECT_EQ(lanes[1].points, (std::vector<std::pair<double, float>>{{1.0, 1.0f}}));
        EXPECT_EQ(setup.declaration.declarationPosition, kBase + lanes[1].body + 34 + 20)
            << "the mute lane's record declares: the empty lane holds none";
    }
}

TEST(CPRTrackAutomation, NothingToWriteLeavesTheBlockAlone) {
    NodeCase setup;
    setup.input.points["pan"] = {};
    setup.input.points["reverb"] = {{0.0, 1.0}};  // no lane for it: the caller names it
    // The copy is taken before the run, which edits setup.block in place.
    const auto before = setup.block;
    const auto result = setup.run();
    EXPECT_EQ(setup.block, before);
    EXPECT_TRUE(result.mutations.empty());
    EXPECT_FALSE(result.muteInstance);
}

TEST(CPRTrackAutomation, TwoSendSlotsEachDeclareTheirPathOnTheirFirstLane) {
    NodeCase setup;
    setup.input.points["pan"] = {{0.0, 0.0}};
    // Both slots use the same tags and kinds, so only the path in the track object tells them
    // apart. Each slot's second lane must therefore refer to its own slot's first lane, not to the
    // first send lane of the list.
    for (const char* path : {"Sends\\Slot", "Sends\\Slot 2"})
        setup.input.sendSlots.push_back({.slotPath = path,
                                         .lanes = {{.tag = 4097, .kind = 4, .points = {{1.0, 0.5}}},
                                                   {.tag = 4096, .kind = 5, .points = {{2.0, 1.0}, {0.0, 0.0}}}}});
    const auto result = setup.run();
    const auto lanes = readLanes(setup.block, result.nodePosition);
    ASSERT_EQ(lanes.size(), 6u) << "lane0, pan, then the four send lanes after them";
    EXPECT_EQ(lanes[1].tag, 4201u);
    for (int slot = 0; slot < 2; ++slot) {
        const auto& first = lanes[2 + 2 * slot];
        const auto& second = lanes[3 + 2 * slot];
        EXPECT_EQ(first.tag, 4097u);
        EXPECT_EQ(first.kind, 4u);
        EXPECT_EQ(first.trackWord, classWord(kTrackClass));
        const std::string path = slot == 0 ? "Sends\\Slot" : "Sends\\Slot 2";
        const auto content = first.trackSizeField + 4;
        EXPECT_EQ(readUInt16BE(setup.block, content), 1u);
        EXPECT_EQ(readUInt32BE(setup.block, content + 2), 7u);
        EXPECT_EQ(readUInt32BE(setup.block, content + 6), path.size() + 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(setup.block.data()) + content + 10, path.size()), path);
        // The path's stored length includes its closing zero byte. For "Sends\Slot", with 10
        // characters, the content is 2 + 4 + 4 + 10 + 1 + 4 = 25 bytes; for "Sends\Slot 2" it is
        // 27.
        EXPECT_EQ(readUInt32BE(setup.block, first.trackSizeField), 2 + 4 + 4 + path.size() + 1 + 4);
        EXPECT_EQ(second.tag, 4096u);
        EXPECT_EQ(second.kind, 5u);
        EXPECT_EQ(second.trackWord, static_cast<std::uint32_t>(kBase + first.trackSizeField - 232));
        EXPECT_EQ(second.points, (std::vector<std::pair<double, float>>{{0.0, 0.0f}, {2.0, 1.0f}})) << "sorted, values as given";
        EXPECT_EQ(readUInt32BE(setup.block, second.end - 26), 42u) << "the marker word of a send lane";
    }
    EXPECT_EQ(result.mutations.size(), 1u + 1u + 4u) << "lane0's member, the pan lane, four send lanes";
}

TEST(CPRTrackAutomation, OnAnInstrumentTrackSendLanesGoInFrontOfLane0) {
    NodeCase setup;
    // The one input that changes the order: the send lanes then stand before lane0 instead of
    // after it.
    setup.input.instrumentMode = true;
    setup.input.points["volume"] = {{0.0, 0.0}};
    setup.input.sendSlots.push_back({.slotPath = "Sends\\Slot", .lanes = {{.tag = 4097, .kind = 4, .points = {{1.0, 0.5}}},
                                                                          {.tag = 4096, .kind = 5, .points = {{1.0, 1.0}}}}});
    const auto result = setup.run();
    const auto lanes = readLanes(setup.block, result.nodePosition);
    ASSERT_EQ(lanes.size(), 3u);
    EXPECT_EQ(lanes[0].tag, 4097u);
    EXPECT_EQ(lanes[1].tag, 4096u);
    EXPECT_EQ(lanes[2].tag, 1025u) << "lane0 last, with the volume";
    EXPECT_EQ(lanes[2].points.size(), 1u);
    // The first record of the list declares "MParamEvent"; lane0's, behind it, refers back.
    const auto firstRecord = lanes[0].body + 34 + 20;
    EXPECT_EQ(readUInt32BE(setup.block, firstRecord), 0xFFFFFFFFu);
    EXPECT_EQ(setup.declaration.declarationPosition, kBase + firstRecord);
    EXPECT_EQ(readUInt32BE(setup.block, lanes[2].body + 34 + 20), classWord(setup.declaration.declarationPosition));
}

TEST(CPRTrackAutomation, MutationsListEveryEditInOrderAndAWrongListPlaceIsRefused) {
    NodeCase setup;
    setup.input.points["volume"] = {{0.0, 0.0}};
    setup.input.points["pan2"] = {{0.0, 0.5}};
    setup.input.points["mute"] = {{0.0, 1.0}};
    const auto original = static_cast<std::int64_t>(setup.block.size());
    const auto result = setup.run();
    std::int64_t grown = 0;
    // The edits must account for every byte of growth, so that positions behind the block can be
    // shifted by them alone.
    for (const auto& mutation : result.mutations) grown += mutation.insertedLength - mutation.removedLength;
    EXPECT_EQ(static_cast<std::int64_t>(setup.block.size()), original + grown);
    ASSERT_EQ(result.mutations.size(), 4u);
    // Positions count in the block as the earlier edits left it: the old lane end at 150, moved by
    // lane0's 14-byte member and its 44-byte declaring record, gives 208. The next edit starts
    // where this lane ends.
    EXPECT_EQ(result.mutations[2].position, original - 6 + 14 + 44) << "the pan2 lane at the end of the grown lane0";
    EXPECT_EQ(result.mutations[3].position, result.mutations[2].position + result.mutations[2].insertedLength);
    const auto lanes = readLanes(setup.block, result.nodePosition);
    EXPECT_EQ(lanes[1].tag, 4204u) << "pan2 alone is the first tagged lane";
    EXPECT_EQ(readUInt32BE(setup.block, lanes[1].end - 26), 202u) << "with the pan tail";

    NodeCase misplaced;
    misplaced.input.points["volume"] = {{0.0, 0.0}};
    // With the gap one too large, the list is expected at 13 instead of 14, one byte before the
    // end of the name.
    misplaced.input.listGap += 1;
    EXPECT_NE(errorOf([&] { (void)misplaced.run(); }).find("Automation list not at node_rel - auto_bom_gap"), std::string::npos);
    NodeCase musical;
    musical.input.points["pan"] = {{0.0, 0.0}};
    // A musical timebase alone is refused, as the case gives no computed prefix to go with it.
    musical.input.timebase = "musical";
    EXPECT_NE(errorOf([&] { (void)musical.run(); }).find("musical automation lane needs the computed tempo/sig prefix"),
              std::string::npos);
    NodeCase undeclared;
    // Takes away one of the three classes a new lane names. The message has to carry the class,
    // the track kind set below and the name "Bass" from the constructor.
    undeclared.classes.declaredBefore.erase("MAutoListNode");
    undeclared.input.points["pan"] = {{0.0, 0.0}};
    undeclared.input.trackKind = "audio";
    EXPECT_NE(errorOf([&] { (void)undeclared.run(); })
                  .find("automation lane assembly: required class 'MAutoListNode' is not declared for audio track 'Bass'"),
              std::string::npos);
}

}  // namespace
