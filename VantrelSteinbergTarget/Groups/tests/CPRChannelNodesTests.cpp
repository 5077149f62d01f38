/*
 * Builds channel nodes in memory and checks that their value slots are found, patched in place,
 * resized and refused as the writers need. The small builders encode an attribute tree into node
 * bytes; a test then locates slots in those bytes, writes through them and decodes the result
 * again. Fixed-width values are overwritten where they stand, while a new identifier or longer
 * speaker lists move what follows and must be carried into the size fields around the node.
 * Refusals are compared by their full message, byte position included. The last test takes the
 * same steps on a saved project and parses it again.
 */
#include "VantrelSteinbergTarget/Groups/CPRChannelNodes.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include <gtest/gtest.h>

#include <bit>

namespace {

using Bytes = std::vector<std::byte>;
using namespace CPRChannelNodes;

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
void appendU32(Bytes& out, std::uint32_t value) {
    const auto word = bytesUInt32BE(value);
    out.insert(out.end(), word.begin(), word.end());
}

FAAttr integer(std::string name, std::int64_t value) { return {std::move(name), {value}}; }
// The double is stored as its bit pattern, so comparing two trees compares the bits exactly and no
// rounding can hide a difference.
FAAttr real(std::string name, double value) { return {std::move(name), {FAFloat{std::bit_cast<std::uint64_t>(value)}}}; }
FAAttr container(std::string name, std::vector<FAAttr> members) { return {std::move(name), {std::move(members)}}; }
FAAttr text(std::string name, std::string value) { return {std::move(name), {FAString{std::move(value)}}}; }

// A channel node as a group's MTrack body starts: u16 1, the device, type, tag, count and
// the attributes.
Bytes channelNode(const std::vector<FAAttr>& attributes, std::uint32_t type = 4, std::string device = "VST Multitrack",
                  std::uint32_t tag = kChannelDeviceTag) {
    // A big-endian 1. The tests for a node that is not inline change just the second of these two
    // bytes.
    Bytes node{std::byte{0}, std::byte{1}};
    // With the default device the attributes start 33 bytes into the node: 2 for the leading word,
    // 4 for the string length, 15 for the 14 characters and their terminator, and 12 for type, tag
    // and count. The tests rely on that 33, so a device name of another length would shift it.
    append(node, FAttributes::encodeLenstr(device));
    appendU32(node, type);
    appendU32(node, tag);
    appendU32(node, static_cast<std::uint32_t>(attributes.size()));
    append(node, FAttributes::encodeFAAttributes(attributes));
    return node;
}

// The order matters to the tests: one erases index 2 to drop the recorder bus, one pops the last
// entry to drop the identifier, and one reads the identifier back at index 4. "Bus UID" stands
// behind a "Name" in the input bus, so a lookup that simply took the first member would fail.
std::vector<FAAttr> groupAttributes() {
    return {container("Volume", {real("Value", 1.0), real("AnchorValue", 0.0)}),
            container("OwnInputBus", {text("Name", "Group 1"), integer("Bus UID", 11)}),
            container("RecorderBus", {integer("Bus UID", 5'000'010)}),
            container("OutputBusValue", {integer("Value", 6)}),
            text("IDString", "GroupChannel")};
}

// Returns the message of the CPRError thrown, or an empty string when nothing was thrown, so a
// missing refusal shows up as a mismatch with the expected text. An exception of another type
// passes through and fails the test.
std::string failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const CPRError& error) {
        return error.what();
    }
    return "";
}

// Reads the eight bytes as signed, since the tests also store negative values such as -2 and -1.
std::int64_t int64At(const Bytes& bytes, std::int64_t at) { return static_cast<std::int64_t>(readUInt64BE(bytes, at)); }

TEST(CPRChannelNodesTest, GroupSlotsNameEachValueOfTheNode) {
    auto node = channelNode(groupAttributes());
    const auto slots = locateGroupChannelSlots(node, 0);
    EXPECT_EQ(readFloat64BE(node, slots.volumeValue), 1.0);
    EXPECT_EQ(int64At(node, slots.ownInputBusUID), 11);
    ASSERT_TRUE(slots.recorderBusUID);
    EXPECT_EQ(int64At(node, *slots.recorderBusUID), 5'000'010);
    EXPECT_EQ(int64At(node, slots.outputBusValue), 6);
    // The identifier's slot is its length word, not its first character: "GroupChannel" has 12
    // characters and the terminator is counted, giving 13.
    EXPECT_EQ(readUInt32BE(node, slots.idString), 13u);
    // These writes replace eight bytes with eight, so the slots found earlier stay valid from one
    // write to the next. Locating them again afterwards shows that the node still reads and that
    // no write hit a neighbouring value.
    writeInt64BE(node, slots.ownInputBusUID, 8193);
    writeInt64BE(node, *slots.recorderBusUID, 5'008'192);
    locateChannelOutputBusValue(node, 0, -2);
    const auto after = locateGroupChannelSlots(node, 0);
    EXPECT_EQ(int64At(node, after.ownInputBusUID), 8193);
    EXPECT_EQ(int64At(node, *after.recorderBusUID), 5'008'192);
    EXPECT_EQ(int64At(node, after.outputBusValue), -2);
}

// When two attributes share a name, the group slots point into the later one: the second
// "OwnInputBus" gives 77, not 11. A missing recorder bus leaves an empty optional instead of being
// refused, and type 5 is accepted like type 4.
TEST(CPRChannelNodesTest, ALaterAttributeOfOneNameTakesTheSlotAndAFXNodeIsAGroupNode) {
    auto attributes = groupAttributes();
    attributes.push_back(container("OwnInputBus", {integer("Bus UID", 77)}));
    attributes.erase(attributes.begin() + 2);  // no recorder bus, as Cubase 12 saves FX channels
    const auto node = channelNode(attributes, 5);
    const auto slots = locateGroupChannelSlots(node, 0);
    EXPECT_EQ(int64At(node, slots.ownInputBusUID), 77);
    EXPECT_FALSE(slots.recorderBusUID);
}

// The first "OutputBusValue" has no "Value" member, so it is passed over and must stay untouched;
// the second one receives 9000. A match by attribute name alone would stop at the first.
TEST(CPRChannelNodesTest, TheOutputGoesToTheFirstOutputBusValueHoldingAValue) {
    auto node = channelNode({container("OutputBusValue", {integer("Other", 1)}), integer("Gap", 3),
                             container("OutputBusValue", {integer("Value", 6)})});
    locateChannelOutputBusValue(node, 0, 9000);
    const auto parsed = FAttributes::readFAAttributes(node, 2 + 4 + 15 + 12, 3).value;
    EXPECT_EQ(parsed[0].value, (FAValue{std::vector<FAAttr>{integer("Other", 1)}}));
    EXPECT_EQ(parsed[2].value, (FAValue{std::vector<FAAttr>{integer("Value", 9000)}}));
}

// Runs both locators against malformed nodes. The output locator also writes, so a refusal has to
// come before the first changed byte.
TEST(CPRChannelNodesTest, NodesTheWritersCannotPatchAreRefusedUnchanged) {
    struct Case {
        std::string label;
        Bytes node;
        bool group;  // the group slots, else the output
        std::string message;
    };
    // Turns the leading word from 1 into 2 and leaves the rest a valid node, so that only this
    // check can refuse it.
    Bytes notInline = channelNode(groupAttributes());
    notInline[1] = std::byte{2};
    // The identifier is the last of the group attributes, so dropping the last entry removes
    // exactly that slot.
    auto withoutIdentifier = groupAttributes();
    withoutIdentifier.pop_back();
    const std::vector<Case> cases{
        {"output: not inline", notInline, false, "channel node is not inline at byte 0"},
        {"output: another device", channelNode(groupAttributes(), 4, "VST Other"), false, "channel device 'VST Other' at byte 0"},
        {"output: another tag", channelNode(groupAttributes(), 4, "VST Multitrack", 7), false,
         "channel node framing mismatch at byte 0"},
        {"output: none", channelNode({container("OutputBusValue", {integer("Other", 1)})}), false,
         "channel node lacks OutputBusValue at byte 0"},
        {"output: a text where the Bus UID goes", channelNode({container("OutputBusValue", {text("Value", "6")})}), false,
         "channel OutputBusValue holds no integer value at byte 60"},
        {"group: not inline", notInline, true, "group channel node is not inline at byte 0"},
        {"group: another device", channelNode(groupAttributes(), 4, "VST Other"), true,
         "group channel device 'VST Other' at byte 0"},
        {"group: an audio channel", channelNode(groupAttributes(), 1), true, "group channel node framing mismatch at byte 0"},
        {"group: no identifier", channelNode(withoutIdentifier), true,
         "group channel node lacks a slot (IDString) at byte 0"},
        {"group: an output that is no container", channelNode({integer("OutputBusValue", 6)}), true,
         "channel attribute 'OutputBusValue' is not a container at byte 33"},
        {"group: a volume without its anchor", channelNode({container("Volume", {real("Value", 1.0)})}), true,
         "channel container lacks 'AnchorValue' at byte 33"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The call works on a copy, which is afterwards compared with the untouched case to prove
        // that nothing was written before the throw.
        auto bytes = c.node;
        EXPECT_EQ(failureOf([&] {
                      if (c.group) (void)locateGroupChannelSlots(bytes, 0);
                      else locateChannelOutputBusValue(bytes, 0, 1);
                  }),
                  c.message);
        EXPECT_EQ(bytes, c.node);
    }
}

TEST(CPRChannelNodesTest, ContainerMembersAreFoundByNameOrNamedMissing) {
    const auto node = channelNode(groupAttributes());
    // Start of the first attribute, "Volume", counted from the node's start: 2 + 4 + 15 + 12 = 33.
    const std::int64_t volume = 2 + 4 + 15 + 12;
    EXPECT_EQ(readFloat64BE(node, locateContainerMemberPayload(node, volume, "AnchorValue")), 0.0);
    // "Bus UID" does exist in the node, but in the containers behind this one. The search must end
    // with the volume container and name that container's start, 33, in the message.
    EXPECT_EQ(failureOf([&] { (void)locateContainerMemberPayload(node, volume, "Bus UID"); }),
              "channel container lacks 'Bus UID' at byte 33");
}

// An object around the node: a class declaration, its size, the node. The identifier's
// growth must reach the size field.
TEST(CPRChannelNodesTest, TheIdentifierGrowsOrKeepsTheSizeOfTheObjectsAroundIt) {
    struct Case {
        std::string text;
        // Difference in characters from the 12 of "GroupChannel", as the terminator is there
        // before and after: "GroupChannel 2" has 14, giving 2, and "FxChannel" has 9, giving -3.
        std::int64_t growth;
    };
    for (const auto& c : std::vector<Case>{{"GroupChannel 2", 2}, {"GroupChannel", 0}, {"FxChannel", -3}, {"GroupChannel10", 2}}) {
        SCOPED_TRACE(c.text);
        Bytes object{std::byte{0xFF}, std::byte{0xFF}, std::byte{0xFF}, std::byte{0xFF}};
        // The length of "MTrack" with its terminator, 6 + 1. The three bytes appended after the
        // characters are that terminator and a two-byte 1.
        appendU32(object, 7);
        for (const char ch : std::string("MTrack")) object.push_back(static_cast<std::byte>(ch));
        object.insert(object.end(), {std::byte{0}, std::byte{0}, std::byte{1}});
        const std::int64_t sizeField = static_cast<std::int64_t>(object.size());
        const auto node = channelNode(groupAttributes());
        // The size counts the node alone. The marker word appended behind it lies outside the
        // object, so it has to move with the growth without being counted.
        appendU32(object, static_cast<std::uint32_t>(node.size()));
        const std::int64_t nodeAt = static_cast<std::int64_t>(object.size());
        append(object, node);
        const std::int64_t tail = static_cast<std::int64_t>(object.size());
        appendU32(object, 0xABCDEF01u);
        const auto slot = locateGroupChannelSlots(object, nodeAt).idString;
        CPRSplice::Editor editor(object, CPRSplice::Editor::Setup{.origin = 0});
        const auto behind = editor.track(tail);
        // The byte just in front of the slot, tracked to show that a position before the edit does
        // not move, even when the text shrinks.
        const auto before = editor.track(slot - 1);
        EXPECT_EQ(writeChannelIDString(editor, slot, c.text), c.growth);
        object = std::move(editor).take();
        // Tracked positions are asked for after take() has handed the bytes out; they index the
        // edited bytes. For "FxChannel" the marker has moved back by 3.
        const auto moved = editor.tracked(behind);
        EXPECT_EQ(moved, tail + c.growth);
        EXPECT_EQ(readUInt32BE(object, moved), 0xABCDEF01u);
        EXPECT_EQ(static_cast<std::int64_t>(readUInt32BE(object, sizeField)), static_cast<std::int64_t>(node.size()) + c.growth);
        // Decoding starts at the first attribute, 33 bytes into the node, and must get through all
        // five; the identifier is the fifth. A wrong length word would break the read here.
        const auto read = FAttributes::readFAAttributes(object, nodeAt + 33, 5).value;
        EXPECT_EQ(read[4].value, (FAValue{FAString{c.text}}));
        EXPECT_EQ(editor.tracked(before), slot - 1) << "a position before the slot stays";
    }
    // A wire without its terminator, one whose length runs past the bytes, and a length
    // word cut off are refused, and the bytes stay as they were.
    const Bytes unterminated{std::byte{0}, std::byte{0}, std::byte{0}, std::byte{2}, std::byte{'A'}, std::byte{'B'}};
    // The length word now claims 9 bytes where two follow, so looking for the terminator must not
    // read past the end.
    auto tooLong = unterminated;
    tooLong[3] = std::byte{9};
    const std::vector<std::pair<Bytes, std::string>> refused{
        {unterminated, "IDString wire has no terminator at byte 0"},
        {tooLong, "IDString wire has no terminator at byte 0"},
        {Bytes{std::byte{0}, std::byte{0}}, "IDString length lies outside the bytes at byte 0"}};
    for (const auto& [bytes, message] : refused) {
        CPRSplice::Editor editor(bytes, CPRSplice::Editor::Setup{.origin = 0});
        EXPECT_EQ(failureOf([&] { (void)writeChannelIDString(editor, 0, "X"); }), message);
        // The editor hands back the input unchanged after a refusal, so the check on the old
        // identifier has to come before any edit.
        EXPECT_EQ(std::move(editor).take(), bytes);
    }
}

// The bound is exact: in 10 bytes, a write at 3 would need byte 11 and is refused, while one at 2
// ends with the last byte and goes through.
TEST(CPRChannelNodesTest, EightBytesOutsideTheBytesAreRefused) {
    Bytes bytes(10);
    EXPECT_EQ(failureOf([&] { writeInt64BE(bytes, 3, 1); }), "an 8-byte value would lie outside the bytes at byte 3");
    writeInt64BE(bytes, 2, -1);
    EXPECT_EQ(int64At(bytes, 2), -1);
}

// A group brick as the carrier's layout has it: the track event's size at 4, the MTrack
// class word at `mtrack` with its size, the node at mtrack + 8, then bytes behind it.
struct Carrier {
    Bytes brick;
    std::int64_t mtrack = 0;
    // Position of the class word right behind the node, the first place that moves by the full
    // growth.
    std::int64_t tail = 0;
};
// The track event's class word is at 0 and its size at 4, zeros fill up to 40, and the MTrack's
// class word and size bring the node to 48. That is the byte the refusal messages name.
Carrier carrier(const std::vector<FAAttr>& attributes, std::uint32_t type = 4) {
    Carrier c;
    appendU32(c.brick, 0x80000010u);
    appendU32(c.brick, 0);
    c.brick.resize(40);
    c.mtrack = 40;
    appendU32(c.brick, 0x80000020u);
    const auto node = channelNode(attributes, type);
    appendU32(c.brick, static_cast<std::uint32_t>(node.size()));
    append(c.brick, node);
    c.tail = static_cast<std::int64_t>(c.brick.size());
    appendU32(c.brick, 0x80000030u);
    appendU32(c.brick, 0);
    // Written last, once the length is known. The size leaves out the 8 bytes of the class word
    // and of the size field itself.
    writeUInt32BE(c.brick, 4, static_cast<std::uint32_t>(c.brick.size() - 8));
    return c;
}

// Holds a list of numbers under "Type", the form in which the growth looks for speaker lists.
FAAttr speakers(std::vector<std::int64_t> types) { return {"Type", {std::move(types)}}; }

// The 7.1 list is placed at three depths: in a nested container, in a list of attribute lists and
// in the attributes of a class object. Each gains two entries of 8 bytes, so the brick grows by 3
// * 16 = 48. The {1, 2} list has the same name but other values and must stay as it is.
TEST(CPRChannelNodesTest, A71CarrierGrowsBySixteenBytesPerSpeakerList) {
    const std::vector<std::int64_t> k71{1, 2, 3, 4, 5, 6, 10, 11};
    // Held by a shared pointer, so changing the object through a copied tree would also change the
    // one the test still holds.
    auto object = std::make_shared<FAClassObj>(FAClassObj{"Arrangement", 0x14, Bytes(6), {speakers(k71)}});
    const std::vector<FAAttr> attributes{
        container("OwnInputBus", {container("Input Arrangement", {speakers(k71)}), speakers({1, 2}), integer("Bus UID", 3)}),
        {"Strips", {std::vector<std::vector<FAAttr>>{{speakers(k71)}}}},
        {"Panner", {object}},
        container("Volume", {real("Value", 1.0), real("AnchorValue", 0.0)}),
        container("OutputBusValue", {integer("Value", 6)}),
        text("IDString", "GroupChannel")};
    const auto c = carrier(attributes);
    // The last three arguments are the MTrack's class word, a position two bytes behind the tail
    // and the tail itself. Both positions lie behind the node and must come back 48 higher, like
    // the class word at the tail, while the MTrack's own class word stays.
    const auto grown = growGroupSpeakerVectors(c.brick, {{0, "MDeviceTrackEvent"}, {c.mtrack, "MTrack"}, {c.tail, "MAutomationTrack"}},
                                               c.mtrack, c.tail + 2, c.tail);
    EXPECT_EQ(grown.replacements, 3);
    EXPECT_EQ(grown.brick.size(), c.brick.size() + 48);
    EXPECT_EQ(readUInt32BE(grown.brick, 4), readUInt32BE(c.brick, 4) + 48);
    EXPECT_EQ(readUInt32BE(grown.brick, c.mtrack + 4), readUInt32BE(c.brick, c.mtrack + 4) + 48);
    EXPECT_EQ(grown.classWords[1].first, c.mtrack);
    EXPECT_EQ(grown.classWords[2].first, c.tail + 48);
    EXPECT_EQ(grown.nodeRel, c.tail + 50);
    EXPECT_EQ(grown.anchor, c.tail + 48);
    EXPECT_EQ(readUInt32BE(grown.brick, c.tail + 48), 0x80000030u);
    const auto read = FAttributes::readFAAttributes(grown.brick, c.mtrack + 8 + 33, 6).value;
    const std::vector<std::int64_t> k712{1, 2, 3, 4, 5, 6, 10, 11, 24, 25};
    EXPECT_EQ(read[0].value, (FAValue{std::vector<FAAttr>{container("Input Arrangement", {speakers(k712)}), speakers({1, 2}),
                                                          integer("Bus UID", 3)}}));
    EXPECT_EQ(object->attributes.front().value, (FAValue{k71})) << "the caller's tree is not the one rewritten";
    // The identifier is the last attribute, behind all three lists, so its slot moves by the full
    // 48 bytes.
    EXPECT_EQ(locateGroupChannelSlots(grown.brick, c.mtrack + 8).idString,
              locateGroupChannelSlots(c.brick, c.mtrack + 8).idString + 48);
}

// A list counts as 7.1 by its name and its values together, and finding none is an error, not an
// unchanged brick. An FX channel is refused here although the group slots accept one.
TEST(CPRChannelNodesTest, CarriersThatAreNo71GroupAreRefused) {
    struct Case {
        std::string label;
        Carrier carrier;
        std::string message;
    };
    auto notInline = carrier({speakers({1, 2, 3, 4, 5, 6, 10, 11})});
    // The second byte of the node's leading word: the node starts at mtrack + 8, so mtrack + 9
    // turns its 1 into 0.
    notInline.brick[static_cast<std::size_t>(notInline.mtrack + 9)] = std::byte{0};
    const std::vector<Case> cases{
        {"not inline", notInline, "7.1 Group carrier channel is not inline at byte 48"},
        {"an FX channel", carrier({speakers({1, 2, 3, 4, 5, 6, 10, 11})}, 5), "7.1 Group carrier channel framing drift at byte 48"},
        {"no 7.1 list", carrier({speakers({1, 2}), container("Bus", {speakers({1, 2, 3})})}),
         "7.1 Group carrier has no structural speaker vectors at byte 48"},
        {"a 7.1 list under another name", carrier({{"Types", {std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 10, 11}}}}),
         "7.1 Group carrier has no structural speaker vectors at byte 48"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(failureOf([&] { (void)growGroupSpeakerVectors(c.carrier.brick, {}, c.carrier.mtrack, 0, 0); }), c.message);
    }
}

// The FX channel Cubase 12 saved in the choir project: the values are where the channel
// node says, the recorder bus is absent, and patching them (the identifier growing the
// objects around it) keeps the project sound and reads back.
TEST(CPRChannelNodesTest, TheSavedFXChannelIsPatchedAndReadsBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto project = CPRTestProjects::readRealProject(
        "takahito-ogata-20241020A_Tabidatinotoki__20241020A_Tabidatinotoki.cpr");
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(project));
    const auto fx = std::find_if(model.tracks.begin(), model.tracks.end(),
                                 [](const CPRTrackModel& track) { return track.kind == "FXChannel"; });
    ASSERT_NE(fx, model.tracks.end());
    // The start of a channel node: the leading 1, then 15 as the length of "VST Multitrack" with
    // its terminator. The search is kept within the FX track's object, as other tracks can hold
    // the same bytes.
    const Bytes device{std::byte{0}, std::byte{1}, std::byte{0}, std::byte{0}, std::byte{0}, std::byte{15}};
    const auto node = findBytes(project, device, fx->objectStart, fx->objectEnd);
    ASSERT_GT(node, 0);
    const auto slots = locateGroupChannelSlots(project, node);
    EXPECT_FALSE(slots.recorderBusUID);
    EXPECT_EQ(int64At(project, slots.ownInputBusUID), fx->busUID);
    EXPECT_EQ(int64At(project, slots.outputBusValue), fx->outputBusID);

    // The two fixed-width values are written into the project before the track is cut out, while
    // the slot positions still hold and the brick copies the new values.
    writeInt64BE(project, slots.ownInputBusUID, 9001);
    locateChannelOutputBusValue(project, node, 0);
    // The identifier grows inside the track cut out as a brick (its class words name the
    // project's declarations), which is then spliced back.
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    // Offsets of the class declarations in the whole project. The brick's class words can name
    // declarations that lie in front of it, and the editor needs to recognise those as outside its
    // bytes.
    std::set<std::int64_t> declarations;
    for (const auto& [offset, declaration] : parsed.classesByOffset) declarations.insert(offset);
    // Steps back over the class word and the size field, 4 bytes each, so that the brick holds the
    // track's own size at offset 4 and the editor can correct it.
    const std::int64_t start = fx->objectStart - 8;
    Bytes brick(project.begin() + start, project.begin() + fx->objectEnd);
    const std::int64_t tail = static_cast<std::int64_t>(brick.size()) - 4;
    CPRSplice::Editor editor(std::move(brick),
                             CPRSplice::Editor::Setup{.origin = parsed.geometry.archiveBase - start,
                                                      .isOutsideDeclaration = [&](std::int64_t position) {
                                                          // The editor asks in brick positions, while the set
                                                          // holds project offsets, so the brick's start is
                                                          // added back.
                                                          return declarations.contains(position + start);
                                                      }});
    const auto behind = editor.track(tail);
    // The slot was located in the project and has to be made relative to the brick. The growth of
    // 2 is the " 2" added to the "FxChannel" saved there.
    EXPECT_EQ(writeChannelIDString(editor, slots.idString - start, "FxChannel 2"), 2);
    EXPECT_EQ(editor.tracked(behind), tail + 2);
    brick = std::move(editor).take();
    EXPECT_EQ(readUInt32BE(brick, 4), readUInt32BE(project, start + 4) + 2) << "the track event grows";
    // The replaced range has the track's old length, while the brick is 2 bytes longer. The editor
    // saw only the brick, so the size fields of the objects around the track are passed in here to
    // be corrected as well.
    project = CPRSplice::spliceWithFixups(project, start, fx->objectEnd - start, brick,
                                          CPRSplice::containerSizeFieldsAround(project, start));
    EXPECT_EQ(CPRStructuralValidator::validateProject(project), std::vector<CPRValidationIssue>{});
    const auto back = CPRProjectParse::parseProjectModel(std::span<const std::byte>(project));
    const auto written = std::find_if(back.tracks.begin(), back.tracks.end(),
                                      [](const CPRTrackModel& track) { return track.kind == "FXChannel"; });
    ASSERT_NE(written, back.tracks.end());
    EXPECT_EQ(written->name, fx->name);
    EXPECT_EQ(written->busUID, 9001);
    EXPECT_EQ(written->outputBusID, 0);
    // The track starts where it did, and its end has moved by just the identifier's growth.
    EXPECT_EQ(written->objectEnd, fx->objectEnd + 2);
    EXPECT_EQ(back.tracks.size(), model.tracks.size());
}

}  // namespace
