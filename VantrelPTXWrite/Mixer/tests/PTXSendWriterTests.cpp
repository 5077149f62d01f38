/*
 * Writes sends into track rows and reads them back through the layout decoder, to check slots,
 * field values, block sizes and refusals. Most tests cut a row out of a saved session with
 * savedRow, pass a copy to PTXSendWriter with the buses of planWithBuses, and locate the resulting
 * carriers with sendsOf. readCarrier then turns one carrier into plain values. Automation is
 * written only after the sends, because it goes into the carriers that writeSends has placed. The
 * last test skips the rows and checks a single carrier on its own.
 */
#include "VantrelPTXWrite/Mixer/PTXSendWriter.h"
#include "VantrelPTXWrite/Mixer/PTXTrackAutomation.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXRead/Format/PTXTrackMixerLayout.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Bytes = std::vector<std::byte>;
namespace Layout = PTXTrackMixerLayout;

// Built on the first call and then shared by the tests as a constant, so no test can alter the
// templates another one uses.
const TemplatePack& pack() {
    static const TemplatePack p = PTXTemplatePack::documentedTemplates();
    return p;
}

// Collects the bytes from the highest down, so 01 02 00 00 reads as 513. The result is a signed
// 64-bit number, which lets callers add it to offsets and compare it with sizes without mixing
// signedness.
std::int64_t u32At(const Bytes& b, std::int64_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | std::to_integer<std::uint8_t>(b[static_cast<std::size_t>(at + i)]);
    return v;
}
// Going back through 32 bits restores the sign: the bytes 60 FA FF FF read as -1440, not as a
// large positive number.
std::int32_t i32At(const Bytes& b, std::int64_t at) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(u32At(b, at))); }
// The shift binds tighter than the bitwise or, so the high byte is moved first. The cast then
// gives the sign: 0xFA60 becomes -1440.
std::int16_t i16At(const Bytes& b, std::int64_t at) {
    return static_cast<std::int16_t>(std::to_integer<int>(b[static_cast<std::size_t>(at)]) |
                                     std::to_integer<int>(b[static_cast<std::size_t>(at + 1)]) << 8);
}
int byteAt(const Bytes& b, std::int64_t at) { return std::to_integer<int>(b[static_cast<std::size_t>(at)]); }
// A text is a four-byte length followed by that many bytes. The length counts bytes, not letters,
// and there is no terminator.
std::string textAt(const Bytes& b, std::int64_t at) {
    std::string s;
    for (std::int64_t i = 0; i < u32At(b, at); ++i) s.push_back(static_cast<char>(byteAt(b, at + 4 + i)));
    return s;
}
Bytes bytesOf(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<std::byte>(v));
    return out;
}

// The track row of the given content type and name (the first when no name) in a saved session.
Bytes savedRow(const std::string& file, std::uint16_t type, const std::string& name = {}) {
    const auto session = PTXWriteFixtures::descrambled(PTXWriteFixtures::session(file));
    const auto index = PTXStructureIndex::build(session, PTXStructureIndex::rootOffset);
    const auto registry = PTXStructureIndex::uniqueEntry(index.entries, 0x2624);
    if (!registry) return {};
    // Blocks are looked for at every byte position, since other data may lie between them. A block
    // of another type is not skipped as a whole, so a wanted row nested inside one is still found.
    for (auto p = registry->offset + 13; p + 9 < registry->end; ++p) {
        const auto entry = PTXStructureIndex::Entry::read(session, p, registry->end);
        if (!entry || entry->contentType != type) continue;
        Bytes row(session.begin() + p, session.begin() + entry->end);
        if (name.empty() || textAt(row, 36) == name) return row;
        // A row of the right type but the wrong name is passed over whole. The loop's own
        // increment adds the 1 taken off here, so the search goes on exactly at the row's end.
        p = entry->end - 1;
    }
    // Nothing found gives an empty row, which is why callers assert that the result is not empty
    // before they use it.
    return {};
}

// Four buses, each with its own ordinal, format and identity, so a mixed-up bus is noticeable. The
// row kind serves as the destination's format code: 1 and 0 take the stereo and mono carriers, 6
// the 5.1 carrier, and 13 has none, which makes 'Atmos 7.0' the refused destination.
PTXLayoutPlan planWithBuses() {
    PTXLayoutPlan plan;
    plan.routingCatalog["Mix Bus"] = {.name = "Mix Bus", .busOrdinal = 3, .rowKind = 1,
                                      .identity = bytesOf({1, 2, 3, 4, 5, 6, 7, 8})};
    plan.routingCatalog["Mono Verb"] = {.name = "Mono Verb", .busOrdinal = 9, .rowKind = 0,
                                        .identity = bytesOf({9, 9, 9, 9, 9, 9, 9, 9})};
    plan.routingCatalog["Atmos 7.0"] = {.name = "Atmos 7.0", .busOrdinal = 12, .rowKind = 13,
                                        .identity = bytesOf({7, 7, 7, 7, 7, 7, 7, 7})};
    plan.routingCatalog["Room 5.1"] = {.name = "Room 5.1", .busOrdinal = 14, .rowKind = 6,
                                       .identity = bytesOf({5, 5, 5, 5, 5, 5, 5, 5})};
    return plan;
}

struct Written {
    // Counted from zero, while the slot of a planned send counts from one: slot 3 is ordinal 2.
    std::int64_t ordinal;
    Layout::Entry state;
};

// The send table as the container layout decodes it.
std::vector<Written> sendsOf(const Bytes& container) {
    const auto owner = Layout::mixerOwner(container);
    // A fatal assertion cannot be used in a function that returns a value, so this records the
    // failure and the code leaves early below. Without it, a container that does not decode would
    // look like a track without sends.
    EXPECT_TRUE(owner);
    std::vector<Written> out;
    if (!owner) return out;
    for (std::size_t i = 0; i < owner->sendStates.size(); ++i) out.push_back({owner->sendOrdinals[i], owner->sendStates[i]});
    return out;
}

// What a carrier says, read from its blocks.
struct Read {
    std::string bus;
    int busNumber;
    int active;
    // Stored the other way round in the carrier: a zero byte at the start of the settings reads as
    // 1 here.
    int preFader;
    std::int32_t level;
    // The level is held twice, in the settings and in the volume lane, and the mute likewise. Both
    // copies are read so that a write reaching only one of them fails.
    std::int16_t levelLane;
    std::int32_t mute;
    std::int16_t muteLane;
    std::int32_t pan;
    std::int32_t rightPan;
};
Read readCarrier(const Bytes& container, const Layout::Entry& state) {
    // The state's offsets refer to the container. Cutting the carrier out makes the offsets that
    // parse returns, and the reads below, relative to the carrier's own start.
    const Bytes carrier(container.begin() + state.offset, container.begin() + state.end);
    const auto layout = PTXSendTemplates::parse(carrier);
    EXPECT_TRUE(layout);
    if (!layout) return {};
    const auto S = layout->settings.payloadStart;
    const auto R = layout->route.payloadStart;
    return {textAt(carrier, R + 36),
            static_cast<int>(u32At(carrier, R) & 0xFFFF),
            byteAt(carrier, R + 3),
            byteAt(carrier, S) == 0 ? 1 : 0,
            i32At(carrier, S + 1),
            i16At(carrier, layout->volumeLane.payloadStart + 26),
            i32At(carrier, S + 5),
            i16At(carrier, layout->muteLane.payloadStart + 26),
            i32At(carrier, S + 13),
            i32At(carrier, S + 41)};
}

// Sends written into a saved Pro Tools 2019.6 stereo track that has none: the
// table holds them by slot, the mixer owner and the row grow, the fields behind
// the table still decode, and every send a carrier cannot take is a note.
TEST(PTXSendWriterRealContainers, SendsGoIntoTheTableBySlot) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto saved = savedRow("reip-project-Microphone-Array__Reip Test.bak.000.ptx", 0x261c);
    ASSERT_FALSE(saved.empty());
    ASSERT_TRUE(sendsOf(saved).empty());
    PTXLayoutPlan::TrackRow row{.name = "Gtr", .kind = "audio", .format = "stereo"};
    // The sends are out of slot order on purpose, and slot 1 is used twice. The first of the two
    // in row order keeps the slot, and slots 1, 3 and 6 remain.
    row.sends = {
        {.slot = 3, .destination = "Mono Verb", .active = false, .initiallyMuted = true},
        {.slot = 1, .destination = "Mix Bus", .preFader = true, .initialVolume = -2000, .initialPan = -30, .initialRightPan = 45},
        {.slot = 2, .destination = "Nowhere"},
        {.slot = 4, .destination = "Atmos 7.0"},
        {.slot = 1, .destination = "Mono Verb"},
        {.slot = 6, .destination = "Room 5.1", .initialVolume = 300, .initialPan = 10, .needsFullPanner = true},
    };
    auto container = saved;
    const auto notes = PTXSendWriter::writeSends(container, row, planWithBuses(), pack());

    // The surround detail of the send to 'Room 5.1' is the automation writer's (its
    // carrier's panner is full): no note here.
    ASSERT_EQ(notes.size(), 4u);
    // Notes come in the order of the row's sends, not by slot. The last one belongs to a send that
    // is written all the same, only without its own pan.
    const char* expected[] = {"send 2 to 'Nowhere' is not written: it is not a bus of the session",
                              "send 4 to 'Atmos 7.0' is not written: unsupported destination format 0xD",
                              "send 1 to 'Mono Verb' is not written: another send of the track is in the same slot",
                              "send 6 to 'Room 5.1' keeps its carrier's pan"};
    for (std::size_t i = 0; i < notes.size(); ++i) EXPECT_NE(notes[i].find(expected[i]), std::string::npos) << notes[i];

    const auto sends = sendsOf(container);
    ASSERT_EQ(sends.size(), 3u);
    EXPECT_EQ(sends[0].ordinal, 0);
    EXPECT_EQ(sends[1].ordinal, 2);
    EXPECT_EQ(sends[2].ordinal, 5);
    const auto mix = readCarrier(container, sends[0].state);
    EXPECT_EQ(mix.bus, "Mix Bus");
    EXPECT_EQ(mix.busNumber, 3);
    EXPECT_EQ(mix.active, 1);
    EXPECT_EQ(mix.preFader, 1);
    // The planned level of -2000 is raised to the lower limit of -1440, in the settings and in the
    // lane alike.
    EXPECT_EQ(mix.level, -1440);
    EXPECT_EQ(mix.levelLane, -1440);
    EXPECT_EQ(mix.mute, 0);
    EXPECT_EQ(mix.pan, -30);
    EXPECT_EQ(mix.rightPan, 45);
    const auto verb = readCarrier(container, sends[1].state);
    EXPECT_EQ(verb.bus, "Mono Verb");
    EXPECT_EQ(verb.active, 0);
    EXPECT_EQ(verb.preFader, 0);
    EXPECT_EQ(verb.mute, 1);
    EXPECT_EQ(verb.muteLane, 1);
    const auto room = readCarrier(container, sends[2].state);
    // The upper limit works the same way: 300 is cut to 120.
    EXPECT_EQ(room.level, 120);
    EXPECT_EQ(room.levelLane, 120);

    EXPECT_EQ(u32At(container, 3) + 7, static_cast<std::int64_t>(container.size()));
    EXPECT_TRUE(Layout::objectIDs(container));
    EXPECT_TRUE(Layout::inputField(container));
    EXPECT_TRUE(Layout::soloSafeState(container));
}

// A saved track with sends in slots 1 and 2: they are the sends of the session
// it was saved in, so the written track has only its own, with or without sends.
TEST(PTXSendWriterRealContainers, TheSendsOfTheSavedSessionDoNotStay) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto saved = savedRow("Musc156__Vocal Comping Session.Edited.ptx", 0x261c, "Audio 2");
    ASSERT_FALSE(saved.empty());
    ASSERT_EQ(sendsOf(saved).size(), 2u);
    PTXLayoutPlan::TrackRow row{.name = "Audio 2", .kind = "audio", .format = "mono"};
    // Two sends replace two saved ones, so the count alone proves nothing. Slot 2 was in use in
    // the saved track, and slot 1 must end up empty: the ordinals 1 and 3 and the bus name show
    // that the old sends are gone.
    row.sends = {{.slot = 4, .destination = "Mix Bus", .initialVolume = -60}, {.slot = 2, .destination = "Mono Verb"}};
    auto container = saved;
    EXPECT_TRUE(PTXSendWriter::writeSends(container, row, planWithBuses(), pack()).empty());
    const auto after = sendsOf(container);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].ordinal, 1);
    EXPECT_EQ(readCarrier(container, after[0].state).bus, "Mono Verb");
    EXPECT_EQ(after[1].ordinal, 3);
    EXPECT_EQ(readCarrier(container, after[1].state).level, -60);
    EXPECT_EQ(u32At(container, 3) + 7, static_cast<std::int64_t>(container.size()));

    // Starts again from the saved row, so it is the two saved sends that an empty send list has to
    // remove.
    auto without = saved;
    row.sends.clear();
    EXPECT_TRUE(PTXSendWriter::writeSends(without, row, planWithBuses(), pack()).empty());
    EXPECT_TRUE(sendsOf(without).empty());
    EXPECT_EQ(u32At(without, 3) + 7, static_cast<std::int64_t>(without.size()));
    EXPECT_TRUE(Layout::inputField(without));
}

// An Instrument row Pro Tools 2019.6 saved (the container MIDI tracks are written
// into on such a pack) has no mixer owner block: its send table follows the mixer
// state in the row itself. Sends and their automation go there, the row grows, the
// object IDs and the input field behind the table still decode; without sends the
// table is empty again.
TEST(PTXSendWriterRealContainers, AnInstrumentRowHoldsItsSendTableItself) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto saved = savedRow("Musc156__Project one.ptx", 0x2621);
    ASSERT_FALSE(saved.empty());
    const auto before = Layout::mixerOwner(saved);
    ASSERT_TRUE(before);
    ASSERT_FALSE(before->mixerOwnerBlock) << "the case is not shown: the row has a mixer owner block";
    ASSERT_TRUE(before->sendStates.empty());
    // A row whose header does not decode gives -1, which can never equal a buffer size, so the
    // comparisons below fail instead of reading an empty value.
    const auto sizeOf = [](const Bytes& b) { return Layout::rowHeader(b) ? Layout::rowHeader(b)->end : -1; };
    ASSERT_EQ(sizeOf(saved), static_cast<std::int64_t>(saved.size()));

    PTXLayoutPlan::TrackRow row{.name = "Keys", .kind = "Instrument", .format = "stereo"};
    const std::vector<PTXAutomationPoint> ramp{{.position = 0, .value = -100}, {.position = 2000, .value = -50}};
    row.sends = {{.slot = 5, .destination = "Mono Verb", .initiallyMuted = true},
                 {.slot = 2, .destination = "Mix Bus", .preFader = true, .initialVolume = -60, .lanes = {{0, ramp}}}};
    auto container = saved;
    EXPECT_TRUE(PTXSendWriter::writeSends(container, row, planWithBuses(), pack()).empty());

    const auto sends = sendsOf(container);
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[0].ordinal, 1);
    EXPECT_EQ(sends[1].ordinal, 4);
    const auto mix = readCarrier(container, sends[0].state);
    EXPECT_EQ(mix.bus, "Mix Bus");
    EXPECT_EQ(mix.preFader, 1);
    EXPECT_EQ(mix.level, -60);
    const auto verb = readCarrier(container, sends[1].state);
    EXPECT_EQ(verb.bus, "Mono Verb");
    EXPECT_EQ(verb.mute, 1);
    // Needs the carriers that writeSends has just placed, as the saved row had none. The lane it
    // fills makes the row longer.
    EXPECT_TRUE(PTXAutomationWriter::writeSendAutomation(container, row, planWithBuses()).empty());
    // The layout is decoded afresh because the automation has changed the bytes; the offsets in
    // the earlier list of sends describe the row before that.
    const auto owner = Layout::mixerOwner(container);
    ASSERT_TRUE(owner);
    const auto state = Layout::decodeMixerState(container, owner->sendStates[0], {owner->row, owner->sendStates[0]});
    ASSERT_TRUE(state && state->lanes[0]);
    // The number of points stands ten bytes into the lane's payload.
    EXPECT_EQ(u32At(container, state->lanes[0]->payloadStart + 10), 2) << "the two points of the level automation";
    EXPECT_EQ(sizeOf(container), static_cast<std::int64_t>(container.size()));
    EXPECT_TRUE(Layout::objectIDs(container));
    EXPECT_TRUE(Layout::inputField(container));

    row.sends.clear();
    EXPECT_TRUE(PTXSendWriter::writeSends(container, row, planWithBuses(), pack()).empty());
    // The saved row had no sends, so taking them out together with their automation must give back
    // its exact bytes, sizes included.
    EXPECT_EQ(container, saved);
}

TEST(PTXSendWriter, RefusalsNameTheTrackAndLeaveTheContainer) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto saved = savedRow("reip-project-Microphone-Array__Reip Test.bak.000.ptx", 0x261c);
    ASSERT_FALSE(saved.empty());
    struct Case {
        const char* what;
        Bytes container;
        std::int64_t slot;
        const char* detail;
    };
    const Case cases[] = {
        {"no send table", bytesOf({0x5A, 3, 0, 4, 0, 0, 0, 0x1c, 0x26, 0, 0}), 1, "declared send-slot path is missing"},
        {"slot 11", saved, 11, "send slot 11 is absent from the track template"},
        {"slot 0", saved, 0, "send slot 0 is absent from the track template"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PTXLayoutPlan::TrackRow row{.name = "Gtr", .kind = "audio", .format = "stereo"};
        // The first send is valid and only the second carries the slot under test. The container
        // must still come back unchanged, so a refusal may not leave the first send behind.
        row.sends = {{.slot = 1, .destination = "Mix Bus"}, {.slot = c.slot, .destination = "Mix Bus"}};
        auto container = c.container;
        try {
            PTXSendWriter::writeSends(container, row, planWithBuses(), pack());
            ADD_FAILURE() << "accepted";
        } catch (const BuildFailure& fault) {
            // A failure with another code is passed on, so the test reports the real cause and not
            // a message that fails to match.
            if (fault.code != BuildFailure::Code::layout) throw;
            EXPECT_NE(std::string(fault.what()).find(c.detail), std::string::npos) << fault.what();
            EXPECT_NE(std::string(fault.what()).find("'Gtr'"), std::string::npos) << fault.what();
        }
        EXPECT_EQ(container, c.container);
    }
    // A track without sends needs no send table.
    auto bare = bytesOf({0x5A, 3, 0, 4, 0, 0, 0, 0x1c, 0x26, 0, 0});
    EXPECT_TRUE(PTXSendWriter::writeSends(bare, {.name = "Gtr", .kind = "audio"}, planWithBuses(), pack()).empty());
}

TEST(PTXSendWriter, TheCarrierTakesTheBusNameAndGrowsWithIt) {
    const auto baked = PTXSendTemplates::baked(pack(), 1, 2);
    ASSERT_TRUE(baked);
    const auto oldLength = u32At(baked->carrier, baked->fieldMap.nameLengthOffset);
    const auto id = bytesOf({0xA, 0xB, 0xC, 0xD, 0xE, 0xF, 0x10, 0x11});
    // The template's name 'Bus stereo' has 10 bytes, so these names make the carrier 9 bytes
    // shorter, 3 longer and 2 shorter. The accented letter takes two bytes in UTF-8, which makes
    // the last name 8 bytes long and tells a byte count from a letter count.
    for (const std::string name : {"B", "Drum Bus Main", "Vórtice"}) {
        SCOPED_TRACE(name);
        // The number 513 is 0x0201, so both bytes of the bus number differ and a dropped or
        // swapped byte is seen.
        const auto carrier = PTXSendWriter::materializeCarrier(*baked, 513, name, 1, false, id);
        const auto d = static_cast<std::int64_t>(name.size()) - oldLength;
        EXPECT_EQ(static_cast<std::int64_t>(carrier.size()), static_cast<std::int64_t>(baked->carrier.size()) + d);
        const auto layout = PTXSendTemplates::parse(carrier);
        ASSERT_TRUE(layout) << "sizes follow the name";
        // The name's length field lies at 344 for each name. What stands before it, such as the
        // bus number at 308 and the identity at 320, does not move.
        EXPECT_EQ(textAt(carrier, 344), name);
        EXPECT_EQ(u32At(carrier, 308) & 0xFFFF, 513);
        EXPECT_EQ(Bytes(carrier.begin() + 320, carrier.begin() + 328), id);
        // The two bytes behind the name move with it, so they are looked up from the new length:
        // for 'B' they are at 349 and 350.
        EXPECT_EQ(byteAt(carrier, 348 + static_cast<std::int64_t>(name.size())), 1);
        EXPECT_EQ(byteAt(carrier, 349 + static_cast<std::int64_t>(name.size())), 1);
    }
}

}  // namespace
