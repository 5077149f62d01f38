/*
 * Tests the PTXTrackMixerLayout decoders on two kinds of input: track rows built byte by byte
 * here, and rows cut out of real sessions. The builders nest from the inside out: lanes go into
 * pan owners and mixer states, and those go with an insert area into a row, so a single spec field
 * can spoil a single place. Decoders report a layout they refuse by an empty optional, and the
 * case tables compare that with the expected outcome. The real-session tests load a reader, take
 * the track registry, and hand each decoder only the bytes of one row, which makes the returned
 * offsets relative to that row.
 */
#include "VantrelPTXRead/Format/PTXTrackMixerLayout.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/PTXBlockLocator.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using namespace PTXTestSessions;
namespace Layout = PTXTrackMixerLayout;

// The size is the block's own size field, which counts the two bytes of the content type but not
// the seven header bytes before them. The default 28 therefore means 26 zero payload bytes and 35
// bytes in all.
Bytes lane(std::size_t size = 28) { return block(1, 0x260A, Bytes(size - 2, std::byte{0})); }

// One presence byte per slot, followed by a lane only where the byte is 1. The extra bytes go
// after the last slot but inside the block, so they are covered by its size and can test whether a
// decoder insists on reaching the exact end.
Bytes panOwner(const std::vector<bool>& present, const Bytes& extra = {}) {
    Bytes payload;
    for (bool p : present) {
        appendU8(payload, p ? 1 : 0);
        if (p) append(payload, lane());
    }
    append(payload, extra);
    return block(2, 0x260C, payload);
}

// The defaults form a state that decodes: no routes, two lanes, an empty third slot. A case
// changes one field, so a refusal can be put down to that field.
struct StateSpec {
    std::uint16_t routes = 0;
    std::vector<int> slots{1, 1, 0};
    std::size_t laneSize = 28;
    std::uint8_t flag = 1;
};

// Order matters, because only the route count, the presence bytes and the block sizes tell a
// decoder where the next part begins: head block, routes, lane slots, two pan owners, static lane,
// closing bytes.
Bytes mixerStateBlock(const StateSpec& spec) {
    Bytes payload = block(13, 0x1029, Bytes(10, std::byte{0}));
    appendU16(payload, spec.routes);
    for (int i = 0; i < spec.routes; ++i) append(payload, block(4, 0x260E, Bytes(20, std::byte{0})));
    for (int slot : spec.slots) {
        appendU8(payload, static_cast<std::uint8_t>(slot));
        // A lane follows the value 1 only, so a slot of 2 leaves a presence byte that is neither
        // empty nor followed by a lane.
        if (slot == 1) append(payload, lane(spec.laneSize));
    }
    const std::vector<bool> fourteen(14, false);
    append(payload, panOwner(fourteen));
    append(payload, panOwner(fourteen));
    // The static lane has its own presence byte after the two pan owners. With 1 here a lane must
    // follow; the saved-session test covers the form with 0 and no lane.
    appendU8(payload, 1);
    append(payload, lane());
    // Twenty-two closing bytes, of which spec.flag is the last. It lies at the very end of the
    // state, so a decoder has to read everything before it correctly to notice a wrong flag.
    append(payload, bytes({0, 0, 0, 0, 0, 0, 0, 0, 0x5A, 2, 0, 7, 0, 0, 0, 0x5A, 0x48, 0, 0, 0, 0, spec.flag}));
    return block(5, 0x260D, payload);
}

// A row holding one block at payload start, as a stand-alone row buffer.
std::optional<Layout::MixerState> decodedState(const Bytes& state) {
    // The row header takes nine bytes, so the state block starts at offset 9 of the row, and that
    // is where the entry is parsed.
    const Bytes row = block(1, 0x261C, state);
    const auto entry = PTXStructureIndex::Entry::parse(row, 9);
    return Layout::decodeMixerState(row, *entry, {});
}

TEST(PTXTrackMixerLayout, MixerStateParts) {
    const auto state = decodedState(mixerStateBlock({.routes = 2}));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->routeFields.size(), 2u);
    // An ASSERT and not an EXPECT, because the next lines index lanes 0 to 2 and must not run on a
    // shorter list.
    ASSERT_EQ(state->lanes.size(), 3u);
    EXPECT_TRUE(state->lanes[0] && state->lanes[1]);
    EXPECT_FALSE(state->lanes[2]);
    EXPECT_EQ(state->panOwners.size(), 2u);

    struct Case {
        const char* name;
        StateSpec spec;
        bool decodes;
    };
    // Each refused case differs from the default state in one value. The lane of 27 is one byte
    // below the accepted 28 and its block is otherwise whole, so it is the lane's size that gets
    // refused and not a truncated buffer.
    const Case cases[] = {
        {"no routes", {.routes = 0}, true},
        {"presence byte 2", {.slots = {1, 2, 0}}, false},
        {"lane of size 27", {.laneSize = 27}, false},
        {"flag byte 2", {.flag = 2}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodedState(mixerStateBlock(c.spec)).has_value(), c.decodes);
    }
}

// Saved sessions of Pro Tools 2018 to 2021 close a mixer state with an empty
// last lane slot and 8 zero bytes, without the static lane.
TEST(PTXTrackMixerLayout, MixerStateOfASavedSession) {
    // Builds the state by hand because mixerStateBlock writes a static lane and the longer ending.
    // Only the tail varies: its first byte is the static lane's presence byte, and the eight after
    // it are the zero run.
    const auto saved = [](std::initializer_list<int> tail) {
        Bytes payload = block(13, 0x1029, Bytes(10, std::byte{0}));
        appendU16(payload, 1);
        append(payload, block(4, 0x260E, Bytes(20, std::byte{0})));
        for (int i = 0; i < 2; ++i) {
            appendU8(payload, 1);
            append(payload, lane());
        }
        appendU8(payload, 0);
        const std::vector<bool> fourteen(14, false);
        append(payload, panOwner(fourteen));
        append(payload, panOwner(fourteen));
        append(payload, bytes(tail));
        return block(5, 0x260D, payload);
    };
    // Nine zeros are one presence byte plus the run of eight. Eight zeros in all leave the run at
    // seven, and a final 1 breaks it at the last byte, so both the length and the contents of the
    // run are checked.
    const auto state = decodedState(saved({0, 0, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->staticLane);
    EXPECT_TRUE(state->lanes[0] && state->lanes[1]);
    EXPECT_FALSE(decodedState(saved({0, 0, 0, 0, 0, 0, 0, 0}))) << "one byte short";
    EXPECT_FALSE(decodedState(saved({0, 0, 0, 0, 0, 0, 0, 0, 1}))) << "a tail byte set";
}

TEST(PTXTrackMixerLayout, PanLanes) {
    // The owner is parsed at offset 0 because panOwner returns the bare block without a row around
    // it. The flag chooses between the general decoder and the one that wants a full surround set.
    const auto lanesOf = [](const Bytes& owner, bool surround) {
        const auto entry = PTXStructureIndex::Entry::parse(owner, 0);
        return surround ? Layout::surroundPanLanes(owner, *entry) : Layout::decodePanLanes(owner, *entry);
    };
    std::vector<bool> twoOf(14, false);
    // Slots 0 and 2 leave a gap at 1, so a decoder that stopped at the first empty slot would
    // return one lane and not two.
    twoOf[0] = twoOf[2] = true;
    EXPECT_EQ(lanesOf(panOwner(twoOf), false)->size(), 2u);
    EXPECT_FALSE(lanesOf(panOwner(twoOf), true));
    // The surround decoder gives a result when all 14 slots hold a lane; with two of them it gives
    // none, while the general decoder takes the same owner.
    EXPECT_EQ(lanesOf(panOwner(std::vector<bool>(14, true)), true)->size(), 14u);
    EXPECT_FALSE(lanesOf(panOwner(twoOf, bytes({0})), false)) << "a byte left before the owner's end";
}

TEST(PTXTrackMixerLayout, ProTools2019RowsKeepNoSendStates) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    // Audio rows of Pro Tools 2019 put a 16-bit zero and the object-ID run right
    // after the main mixer state, where the layout expects ten send states.
    PTXReader reader(realSession("Musc156__Vocal Comping Session.Edited.ptx"));
    // The registry is read from the loaded session, so load() has to come first.
    reader.load();
    const auto rows = PTXBlockLocator::readTrackRegistry(reader);
    ASSERT_TRUE(rows);
    const auto& drums = rows->front();
    ASSERT_EQ(drums.contentType, 0x261C);
    // Cutting the row out makes its first byte offset 0. The offsets compared below, such as the
    // end of the mixer state, count from there and not from the start of the session.
    const auto bytes = reader.sessionBytes().subspan(static_cast<std::size_t>(drums.offset),
                                                     static_cast<std::size_t>(drums.end - drums.offset));
    const auto owner = Layout::mixerOwner(bytes);
    ASSERT_TRUE(owner);
    EXPECT_TRUE(owner->sendStates.empty());
    const auto ids = Layout::decodeObjectIDs(bytes);
    ASSERT_TRUE(ids);
    // Six bytes lie between the state and the first ID: the 16-bit send count, here zero, and the
    // four bytes that open the object-ID run.
    EXPECT_EQ(ids->idRange.first, owner->mixerState.end + 6);
    EXPECT_EQ(Layout::decodeMainRoutes(bytes)->routes.size(), 1u);
    // Send slots and send mixer states are read from the send states, so a row without any must
    // give nothing, not an empty slot or the main state.
    EXPECT_FALSE(Layout::decodeSendSlots(bytes));
    EXPECT_FALSE(Layout::sendMixerState(bytes, 1));
    EXPECT_FALSE(Layout::sendMixerState(bytes, 11));
}

// An insert area: the slot count, then one block per slot (0x2625 empty, 0x2616 a plug-in).
Bytes insertArea(std::uint16_t count, const std::vector<Bytes>& slots, const Bytes& extra = {}) {
    // The count is passed apart from the slots, so a caller has to keep the two in step; the
    // ten-slot case lowers both together.
    Bytes payload;
    appendU16(payload, count);
    for (const auto& slot : slots) append(payload, slot);
    append(payload, extra);
    return block(1, 0x2627, payload);
}
// An empty slot is two nested nine-byte headers, 18 bytes. The plug-in slot below is 9 + 40 = 49
// bytes, so one plug-in makes an insert area longer by 31 and moves everything behind it.
Bytes emptySlot() { return block(1, 0x2625, block(1, 0x2626, {})); }
Bytes pluginSlot() { return block(1, 0x2616, Bytes(40, std::byte{7})); }

// A row of the Pro Tools 2019 and 2022 shape: identity, active byte, insert
// area, main state, the counted send states, then the object-ID run. Audio and
// Aux rows wrap the chain in their mixer owner; Instrument rows do not.
struct RowSpec {
    std::uint16_t contentType = 0x2621;
    Bytes inserts;
    std::uint16_t sends = 0;
    std::vector<std::uint32_t> ids{0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A};
};
// Builds the chain once and then wraps it by content type, so the same strip can be tested at both
// nesting depths.
Bytes trackRow(const RowSpec& spec) {
    Bytes chain = block(2, 0x102D, Bytes(20, std::byte{0}));
    append(chain, bytes({0, 0, 0, 1}));
    append(chain, spec.inserts);
    append(chain, mixerStateBlock({}));
    appendU16(chain, spec.sends);
    for (std::uint16_t i = 0; i < spec.sends; ++i) {
        // Each send state is preceded by its 16-bit ordinal, counted from 0. With no sends the
        // loop writes nothing and the object-ID run directly follows the count.
        appendU16(chain, i);
        append(chain, mixerStateBlock({}));
    }
    // The 10 agrees with the ten IDs that the specs in these tests hold. A spec with another
    // number of IDs would need this byte changed as well.
    append(chain, bytes({1, 1, 10, 0}));
    for (auto id : spec.ids) appendU32(chain, id);
    appendZeros(chain, 20);
    // An Instrument row holds the chain directly. The other types put it in a 0x261B block first,
    // which is the mixer owner block that the decoders report.
    if (spec.contentType == 0x2621) return block(7, 0x2621, chain);
    return block(3, spec.contentType, block(8, 0x261B, chain));
}
Bytes instrumentRow(const Bytes& inserts) { return trackRow({.inserts = inserts}); }

TEST(PTXTrackMixerLayout, InsertAreasThatHoldPlugins) {
    std::vector<Bytes> empty(11, emptySlot());
    std::vector<Bytes> withPlugin = empty;
    withPlugin[0] = pluginSlot();
    std::vector<Bytes> wrongBlock = empty;
    wrongBlock[3] = block(1, 0x2626, {});
    struct Case {
        const char* name;
        Bytes area;
        bool accepted;
    };
    // The empty area has 209 bytes: 9 for the header, 2 for the count and 11 slots of 18. The
    // ten-slot area has a matching count and is still refused, so agreement between count and
    // slots is not enough; eleven are needed.
    const Case kCases[] = {
        {"empty, 209 bytes", insertArea(11, empty), true},
        {"a plug-in in the first slot", insertArea(11, withPlugin), true},
        {"ten slots", insertArea(10, std::vector<Bytes>(withPlugin.begin(), withPlugin.end() - 1)), false},
        {"a slot of another content type", insertArea(11, [&] { auto s = wrongBlock; s[0] = pluginSlot(); return s; }()), false},
        {"bytes after the last slot", insertArea(11, withPlugin, bytes({0})), false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto row = instrumentRow(c.area);
        const auto owner = Layout::mixerOwner(row);
        ASSERT_EQ(owner.has_value(), c.accepted);
        // For a refused area the missing owner is the whole result, and dereferencing it below
        // would be undefined.
        if (!owner) continue;
        EXPECT_FALSE(owner->mixerOwnerBlock);
        EXPECT_TRUE(owner->sendStates.empty());
        const auto ids = Layout::decodeObjectIDs(row);
        ASSERT_TRUE(ids);
        // The distance of 6 holds with and without the plug-in, which shows that the decoder works
        // from the area's real end and not from the 209 bytes of an empty one.
        EXPECT_EQ(ids->idRange.first, owner->mixerState.end + 6);
    }
}

TEST(PTXTrackMixerLayout, CountedSendStatesAndObjectIDRuns) {
    const auto empty = insertArea(11, std::vector<Bytes>(11, emptySlot()));
    // In both lists the last nine IDs run from 0xB5A to 0xB62 without a gap; only the first breaks
    // the sequence, by lying below the run in one and just above it in the other.
    const std::vector<std::uint32_t> olderFirst{0xB3B, 0xB5A, 0xB5B, 0xB5C, 0xB5D, 0xB5E, 0xB5F, 0xB60, 0xB61, 0xB62};
    const std::vector<std::uint32_t> laterFirst{0xB63, 0xB5A, 0xB5B, 0xB5C, 0xB5D, 0xB5E, 0xB5F, 0xB60, 0xB61, 0xB62};
    struct Case {
        const char* name;
        RowSpec spec;
        std::optional<std::size_t> sendStates;  // nothing: no mixer owner
        bool ids;
    };
    // An ID run that is refused does not take the mixer owner with it: the last two cases expect
    // an owner with zero send states and no IDs. Eleven sends do cost the owner, because ten is
    // the limit.
    const Case kCases[] = {
        {"Audio row, two sends in use", {.contentType = 0x261C, .inserts = empty, .sends = 2}, 2, true},
        {"Aux row, ten sends", {.contentType = 0x261E, .inserts = empty, .sends = 10}, 10, true},
        {"eleven sends", {.contentType = 0x261E, .inserts = empty, .sends = 11}, std::nullopt, false},
        {"Instrument row, older first ID", {.inserts = empty, .ids = olderFirst}, 0, true},
        {"Instrument row, first ID above the run", {.inserts = empty, .ids = laterFirst}, 0, false},
        {"Audio row, older first ID", {.contentType = 0x261C, .inserts = empty, .ids = olderFirst}, 0, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto row = trackRow(c.spec);
        const auto owner = Layout::mixerOwner(row);
        ASSERT_EQ(owner.has_value(), c.sendStates.has_value());
        if (owner) {
            EXPECT_EQ(owner->sendStates.size(), *c.sendStates);
        }
        EXPECT_EQ(Layout::decodeObjectIDs(row).has_value(), c.ids);
        // An empty optional never equals 10u, so the case without an owner expects no send slots
        // either.
        EXPECT_EQ(Layout::decodeSendSlots(row).has_value(), c.sendStates == 10u) << "send slots need all ten";
    }
}

TEST(PTXTrackMixerLayout, EveryAudioAuxAndInstrumentRowOfTheRealSessions) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    // Rows with plug-ins carry insert areas longer than 209 bytes (Instrument
    // rows hold their instrument there); Pro Tools 2019 keeps the states of the
    // sends in use only: none, or two with ordinals 0 and 1; seven of its
    // Instrument rows keep an older first object ID before nine consecutive ones.
    int instruments = 0;
    int withPlugins = 0;
    int withSends = 0;
    for (const char* file : {"Musc156__Vocal Comping Session.Edited.ptx", "Musc156__Pro Tools 3 (Student Version).ptx",
                             "Musc156__Student copy of SinkDown.Midi Assn 1.ptx", "Musc156__Project one.ptx",
                             "escuela__asas.ptx"}) {
        SCOPED_TRACE(file);
        PTXReader reader(realSession(file));
        reader.load();
        const auto rows = PTXBlockLocator::readTrackRegistry(reader);
        ASSERT_TRUE(rows);
        for (const auto& row : *rows) {
            // Only these three row types are expected to have a mixer owner, so the others are
            // passed over before the ASSERT below could end the test on them.
            if (row.contentType != 0x261C && row.contentType != 0x261E && row.contentType != 0x2621) continue;
            SCOPED_TRACE(row.offset);
            const auto bytes = reader.sessionBytes().subspan(static_cast<std::size_t>(row.offset),
                                                             static_cast<std::size_t>(row.end - row.offset));
            const auto owner = Layout::mixerOwner(bytes);
            ASSERT_TRUE(owner);
            EXPECT_TRUE(Layout::decodeObjectIDs(bytes));
            instruments += row.contentType == 0x2621;
            // 209 is the length of an area with eleven empty slots, so any other length counts the
            // row as one with plug-ins.
            withPlugins += owner->insertArea.end - owner->insertArea.offset != 209;
            EXPECT_TRUE(owner->sendStates.empty() || owner->sendStates.size() == 2);
            withSends += !owner->sendStates.empty();
        }
    }
    // The totals run over all five files and guard against rows being skipped unnoticed. The input
    // test further down lists 1, 2, 7 and 1 Instrument rows for four of these files, which already
    // makes 11, so the vocal comping session adds none.
    EXPECT_EQ(instruments, 11);
    EXPECT_EQ(withPlugins, 23);
    EXPECT_EQ(withSends, 5);
}

// An Instrument row as Pro Tools 2019 to 2023 save it, from the object IDs on:
// the lane slot list, the view state (0x2010), eight zero bytes, 0x206F, 0x2611,
// then the input field (a zero byte, the u32 name length and the name, 23 bytes,
// FF FF FF FF 00) and what follows it.
struct InstrumentInput {
    // The defaults describe a row without an input: an empty name, 23 zero bytes and the regular
    // closing run. Each of the other fields can be spoiled alone.
    std::string name;
    Bytes tail = Bytes(23);
    Bytes close = bytes({0xFF, 0xFF, 0xFF, 0xFF, 0});
    Bytes zeroRun = Bytes(8);
    std::uint8_t head = 0;
};
// Repeats the start of trackRow because the input field can only be reached through the blocks
// that follow the object IDs, which trackRow replaces by zeros.
Bytes instrumentRowWithInput(const InstrumentInput& input) {
    Bytes chain = block(2, 0x102D, Bytes(20, std::byte{0}));
    append(chain, bytes({0, 0, 0, 1}));
    append(chain, insertArea(11, std::vector<Bytes>(11, emptySlot())));
    append(chain, mixerStateBlock({}));
    appendU16(chain, 0);
    append(chain, bytes({1, 1, 10, 0}));
    for (std::uint32_t id = 0x51; id <= 0x5A; ++id) appendU32(chain, id);
    append(chain, bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}));
    append(chain, block(3, 0x2010, block(10, 0x200A, Bytes(12, std::byte{0}))));
    append(chain, input.zeroRun);
    append(chain, block(2, 0x206F, bytes({0, 0, 0, 0})));
    append(chain, block(1, 0x2611, block(4, 0x2036, Bytes(6, std::byte{0}))));
    appendU8(chain, input.head);
    appendText(chain, input.name);
    append(chain, input.tail);
    append(chain, input.close);
    // Bytes other than zero follow the field, so its end has to come from the closing run and
    // cannot be mistaken for padding or for the end of the row.
    append(chain, Bytes(40, std::byte{0x3C}));
    return block(7, 0x2621, chain);
}

// The Instrument row's input, the same field as an Audio row's in another
// place: a bus with its identity, a hardware input by name, or none.
TEST(PTXTrackMixerLayout, AnInstrumentRowKeepsItsInputAfterItsOrdinalOwner) {
    // 23 bytes like the default tail: four zeros, the 32-bit value 42, the eight identity bytes 1
    // to 8 and seven more. The equal length leaves the closing run at the same distance from the
    // name.
    Bytes busTail = bytes({0, 0, 0, 0, 0x2A, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 2, 0, 0, 0, 0, 0});
    struct Case {
        const char* what;
        InstrumentInput input;
        std::optional<std::string> name;  // nothing: the field does not decode
    };
    // Name and tail have to agree. A name with a zero tail is a hardware input, a name with an
    // identity is a bus, and an identity without a name is refused.
    const Case kCases[] = {
        {"no input", {}, ""},
        {"a bus", {.name = "Inst 1", .tail = busTail}, "Inst 1"},
        {"a hardware input", {.name = "In 1-2"}, "In 1-2"},
        {"a bus tail without a name", {.tail = busTail}, std::nullopt},
        {"no closing FF FF FF FF 00", {.close = bytes({0xFF, 0xFF, 0xFF, 0, 0})}, std::nullopt},
        {"no zero run after the view state", {.zeroRun = bytes({0, 0, 0, 0, 0, 0, 0, 1})}, std::nullopt},
        {"a head byte that is not 0", {.head = 8}, std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const auto row = instrumentRowWithInput(c.input);
        const auto field = Layout::decodeInputField(row);
        ASSERT_EQ(field.has_value(), c.name.has_value());
        if (!field) continue;
        EXPECT_EQ(field->name, *c.name);
        EXPECT_EQ(field->mixerOwnerBlock.offset, 0) << "the row is the field's owner";
        // The field starts at its head byte, so the name length sits one byte later. The range's
        // second offset points at the first FF of the closing run, which is thus outside the
        // range.
        EXPECT_EQ(field->nameLengthOffset, field->fieldRange.first + 1);
        EXPECT_EQ(std::to_integer<int>(row[static_cast<std::size_t>(field->fieldRange.second)]), 0xFF);
    }
    // A name length past the row's end.
    auto row = instrumentRowWithInput({.name = "Inst 1"});
    const auto field = Layout::decodeInputField(row);
    ASSERT_TRUE(field);
    // Sets the second byte of the little-endian length, turning 6 into 0x1006, or 4102. The row is
    // far shorter than that, so the decoder has to check the length against the row before it
    // reads the name.
    row[static_cast<std::size_t>(field->nameLengthOffset + 1)] = std::byte{0x10};
    EXPECT_FALSE(Layout::decodeInputField(row));
}

// Every Instrument row of the sessions Pro Tools 2019.6 .. 2023 saved: the
// input decodes; only "Inst 1" of Project one names one, the bus "Inst 1" of
// its bus catalogue (with that row's identity).
TEST(PTXTrackMixerLayout, TheInputsOfTheRealInstrumentRows) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* file;
        int instruments;
        std::map<std::string, std::string> inputs;  // the rows that name one
    };
    const Case kCases[] = {
        {"Musc156__Project one.ptx", 1, {{"Inst 1", "Inst 1"}}},
        {"Musc156__Student copy of SinkDown.Midi Assn 1.ptx", 2, {}},
        {"Musc156__Pro Tools 3 (Student Version).ptx", 7, {}},
        {"escuela__asas.ptx", 1, {}},
        {"evanheismusic-foolmepublicdomain__Fool Me - Public Domain Release.ptx", 14, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        PTXReader reader(realSession(c.file));
        reader.load();
        const auto rows = PTXBlockLocator::readTrackRegistry(reader);
        ASSERT_TRUE(rows);
        int instruments = 0;
        std::map<std::string, std::string> inputs;
        for (const auto& row : *rows) {
            if (row.contentType != 0x2621) continue;
            SCOPED_TRACE(row.offset);
            ++instruments;
            const auto bytes = reader.sessionBytes().subspan(static_cast<std::size_t>(row.offset),
                                                             static_cast<std::size_t>(row.end - row.offset));
            const auto field = Layout::decodeInputField(bytes);
            ASSERT_TRUE(field);
            // A row without an input still has to decode, which the ASSERT has just checked; only
            // rows that name one go into the map.
            if (field->name.empty()) continue;
            // The track's name: the text at row byte 27 (inside its 0x102D identity).
            std::size_t length = 0;
            // Three nested nine-byte headers (row, 0x102D and the block in it) put the length at
            // byte 27. It is little-endian, so the loop goes from the highest byte down, and the
            // characters start at 27 + 4 = 31.
            for (int i = 3; i >= 0; --i) length = length << 8 | std::to_integer<std::size_t>(bytes[27 + static_cast<std::size_t>(i)]);
            std::string name;
            for (std::size_t i = 0; i < length; ++i) name.push_back(static_cast<char>(bytes[31 + i]));
            // Keyed by track name, so two tracks of the same name would leave one entry; the row
            // count is compared separately.
            inputs[name] = field->name;
        }
        EXPECT_EQ(instruments, c.instruments);
        EXPECT_EQ(inputs, c.inputs);
    }
}

// The ten payload bytes give a row of 19. Its size field at byte 3 first holds 12, counted from
// the content type, and then 19, counted from the row's first byte. 20 fits neither convention and
// is refused.
TEST(PTXTrackMixerLayout, RowHeaderAcceptsBothSizeConventions) {
    const Bytes row = block(1, 0x261C, bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_TRUE(Layout::rowHeader(row));
    Bytes fromStart = row;
    fromStart[3] = static_cast<std::byte>(row.size());
    EXPECT_TRUE(Layout::rowHeader(fromStart));
    fromStart[3] = static_cast<std::byte>(row.size() + 1);
    EXPECT_FALSE(Layout::rowHeader(fromStart));
}

}  // namespace

// The empty-output places of every real container with an empty main route
// list: they lie inside one another, and the routing-state block ends the mixer
// owner; a container with routes has none.
TEST(PTXTrackMixerLayout, FolderContainerStateOfTheRealRows) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const auto& path : SharedFixtures::corpusFiles("ptx", ".ptx")) {
        SCOPED_TRACE(path.filename().string());
        PTXReader reader(path);
        reader.load();
        const auto rows = PTXBlockLocator::readTrackRegistry(reader);
        // The corpus is taken as it comes, so a session without a readable registry is passed over
        // and does not fail the test.
        if (!rows) continue;
        for (const auto& row : *rows) {
            if (row.contentType != 0x261C && row.contentType != 0x261E) continue;
            SCOPED_TRACE(row.offset);
            const auto bytes = reader.sessionBytes().subspan(static_cast<std::size_t>(row.offset),
                                                             static_cast<std::size_t>(row.end - row.offset));
            const auto injection = Layout::routingInjection(bytes);
            const auto state = Layout::folderContainerState(bytes);
            // Both decoders must agree on whether a row is such a container. That also makes it
            // sound to dereference the injection below after testing the state alone.
            ASSERT_EQ(injection.has_value(), state.has_value());
            if (!state) continue;
            EXPECT_EQ(state->row.offset, 0);
            EXPECT_EQ(state->mixerOwner.offset, injection->mixerOwnerBlock.offset);
            EXPECT_EQ(state->routeListOwner.offset, injection->mixerState.offset);
            EXPECT_LT(state->mixerOwner.offset, state->routeListOwner.offset);
            EXPECT_GT(state->routeCountOffset, state->routeListOwner.offset);
            // The list is empty, so it ends right after its 16-bit count.
            EXPECT_EQ(state->routeListEnd, state->routeCountOffset + 2);
            EXPECT_EQ(state->routingSlot.second, injection->mixerOwnerBlock.end);
            EXPECT_GT(state->routingSlot.first, state->routeListEnd);
            EXPECT_EQ(std::to_integer<int>(bytes[static_cast<std::size_t>(state->routeCountOffset)]), 0);
        }
    }
}
