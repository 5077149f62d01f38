/*
 * Checks how volume, mute, pan, LFE and surround panner automation is written into a track row's
 * mixer state, mostly on a row copied out of a saved session. savedRow finds that row by name and
 * returns its bytes, so offsets in the copy count from the row's first byte. The tests edit the
 * copy through the writers, decode it again and compare lanes by record count and resting value
 * through laneOf. For sends the order matters: writeSends places the carriers, then
 * writeSendAutomation fills their lanes. A write can change lane lengths, so offsets have to be
 * decoded afresh after it.
 */
#include "VantrelPTXWrite/Mixer/PTXTrackAutomation.h"
#include "VantrelPTXWrite/Mixer/PTXSurroundPanner.h"
#include "VantrelPTXWrite/Mixer/PTXSendTemplates.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXRead/Format/PTXTrackMixerLayout.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using Bytes = std::vector<std::byte>;
namespace Layout = PTXTrackMixerLayout;

// Reads four bytes little-endian: the loop starts at the highest byte and shifts it up as the
// lower ones come in, so 16 00 00 00 gives 22. The result is a signed 64-bit value so that it
// mixes with offsets without unsigned wrap. There is no bounds check: at + 3 must lie inside the
// buffer.
std::int64_t u32At(const Bytes& b, std::int64_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | std::to_integer<std::uint8_t>(b[static_cast<std::size_t>(at + i)]);
    return v;
}
// Reads two bytes little-endian as a signed value, since pans and volumes go below zero: 9C FF is
// 0xFF9C, which the cast to int16_t turns into -100. The byte at + 1 must lie inside the buffer.
std::int16_t i16At(const Bytes& b, std::int64_t at) {
    return static_cast<std::int16_t>(std::to_integer<int>(b[static_cast<std::size_t>(at)]) |
                                     std::to_integer<int>(b[static_cast<std::size_t>(at + 1)]) << 8);
}
// The name is length-prefixed: four bytes at 36 give the byte count and the characters follow from
// 40. Both offsets count from the row's first byte and neither is checked against the row's size,
// so savedRow tests the content type before it calls this.
std::string nameOf(const Bytes& row) {
    std::string s;
    for (std::int64_t i = 0; i < u32At(row, 36); ++i) s.push_back(static_cast<char>(row[static_cast<std::size_t>(40 + i)]));
    return s;
}

// Returns a copy of the first row with this name. The result is empty when the 0x2624 lookup gives
// nothing or no row has the name, so callers assert that it is not empty before they decode it.
Bytes savedRow(const std::string& file, const std::string& name) {
    const auto session = PTXWriteFixtures::descrambled(PTXWriteFixtures::session(file));
    const auto index = PTXStructureIndex::build(session, PTXStructureIndex::rootOffset);
    const auto registry = PTXStructureIndex::uniqueEntry(index.entries, 0x2624);
    if (!registry) return {};
    // Moves on by one byte wherever no entry can be read or the entry has another content type, so
    // rows are found without knowing what lies between them. The bound leaves room for an entry's
    // 9 header bytes: one marker, two more, four of size and two of content type.
    for (auto p = registry->offset + 13; p + 9 < registry->end; ++p) {
        const auto entry = PTXStructureIndex::Entry::read(session, p, registry->end);
        if (!entry || entry->contentType != 0x261c) continue;
        Bytes row(session.begin() + p, session.begin() + entry->end);
        if (nameOf(row) == name) return row;
        // Skips the whole of a row whose name differs: the loop's ++p then lands on entry->end,
        // the first byte after it, so nothing inside that row is mistaken for a row.
        p = entry->end - 1;
    }
    return {};
}

// A one-record lane's record count and resting value.
struct Lane {
    std::int64_t records;
    // For an automated lane this is the value of the point latest in position, not of the one
    // listed last.
    std::int16_t resting;
    friend bool operator==(const Lane&, const Lane&) = default;
};
// In a lane's payload the count is at 10 and the resting value comes after the 6-byte records, at
// 20 + 6 * n: with one record it is read at 26, with three at 38. The lane must have been decoded
// from these same bytes, as a write can move it.
Lane laneOf(const Bytes& b, const Layout::Entry& lane) {
    const auto n = u32At(b, lane.payloadStart + 10);
    return {n, i16At(b, lane.payloadStart + 20 + 6 * n)};
}

// A saved stereo track with volume and pan automation, used as a container:
// without automation of its own the written track rests at its static values,
// with automation it carries exactly its points; the mixer state still decodes.
TEST(PTXTrackAutomationRealContainers, NoLaneKeepsTheSavedSessionsAutomation) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto saved = savedRow("Prisoner6278-Audio-edit-1__GAM 250 Final Project.ptx", "Helicopter");
    ASSERT_FALSE(saved.empty());
    const auto before = Layout::mixerState(saved);
    ASSERT_TRUE(before && before->lanes[0]);
    // The cases below expect a single record where no automation is given. That proves the old
    // automation was replaced only if the saved lane starts out with more than one.
    ASSERT_GT(laneOf(saved, *before->lanes[0]).records, 1) << "the container carries automation";

    struct Case {
        const char* what;
        PTXLayoutPlan::TrackRow row;
        Lane volume, mute, left, right;
    };
    // Volume and pan stay unset here, so the first case gets its values from settled alone.
    PTXLayoutPlan::TrackRow plain{.name = "Gtr", .kind = "audio", .format = "stereo"};
    auto statics = plain;
    statics.initialVolume = -60;
    statics.staticPan = -30;
    statics.staticRightPan = 40;
    statics.initiallyMuted = true;
    auto automated = plain;
    // The points are not in order of position. Sorted they run -10, -15, -20, so the lane has to
    // rest at -20, the value at 1000; taking the last one listed would give -15.
    automated.volumeLane = {{.position = 1000, .value = -20}, {.position = 0, .value = -10}, {.position = 500, .value = -15}};
    automated.panLane = {{.position = 0, .value = 25}};
    // Each expected pair is a record count and a resting value. Static pans differ by side, -30
    // and 40, and the unset ones settle at -100 and 100, but a single pan lane goes to both sides,
    // so left and right both expect 25.
    const Case cases[] = {
        {"nothing given: neutral values", plain, {1, 0}, {1, 0}, {1, -100}, {1, 100}},
        {"static values", statics, {1, -60}, {1, 1}, {1, -30}, {1, 40}},
        {"automation, one pan lane for both sides", automated, {3, -20}, {1, 0}, {1, 25}, {1, 25}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh copy, so it has to replace the saved automation itself and
        // cannot pass on lanes written by the case before.
        auto container = saved;
        PTXAutomationWriter::writeTrackAutomation(container, PTXAutomationWriter::settled(c.row));
        const auto state = Layout::mixerState(container);
        ASSERT_TRUE(state);
        EXPECT_EQ(laneOf(container, *state->lanes[0]), c.volume);
        EXPECT_EQ(laneOf(container, *state->lanes[1]), c.mute);
        // Pan owner 0 serves the left side and owner 1 the right, and the first lane of each holds
        // its pan. The lists are asserted non-empty because front() on an empty one is undefined.
        const auto left = Layout::panLanes(container, state->panOwners[0]);
        const auto right = Layout::panLanes(container, state->panOwners[1]);
        ASSERT_TRUE(left && right && !left->empty() && !right->empty());
        EXPECT_EQ(laneOf(container, left->front()), c.left);
        EXPECT_EQ(laneOf(container, right->front()), c.right);
        // The size field at 3 leaves out the row's first 7 bytes, itself included. If a lane grew
        // or shrank and the field did not follow, this sum would miss the real length.
        EXPECT_EQ(u32At(container, 3) + 7, static_cast<std::int64_t>(container.size()));
        EXPECT_TRUE(Layout::inputField(container));
    }
}

TEST(PTXTrackAutomation, KindsWithoutLanesAndFailures) {
    // A row with a proper header and no mixer state. It is 29 bytes long, so its size field holds
    // 29 - 7 = 22, its content type is 0x261c, and the resize fills the 20 bytes after the header
    // with zeros.
    auto bare = Bytes{std::byte{0x5A}, std::byte{3}, std::byte{0}, std::byte{22}, std::byte{0}, std::byte{0}, std::byte{0},
                      std::byte{0x1c}, std::byte{0x26}};
    bare.resize(29);
    const auto original = bare;
    const std::vector<PTXAutomationPoint> points{{.position = 0, .value = -10}};
    // The volume points would need a lane to land in, and this row has none. That nothing is
    // thrown shows these kinds are passed over even when automation is given for them.
    for (const char* kind : {"folder", "video", "MIDI"}) {
        PTXLayoutPlan::TrackRow row{.name = "T", .kind = kind, .format = "stereo"};
        row.volumeLane = points;
        EXPECT_NO_THROW(PTXAutomationWriter::writeTrackAutomation(bare, row)) << kind;
    }
    // A routing folder has no mute lane and no pan of its own to settle.
    PTXLayoutPlan::TrackRow folder{.name = "RF", .kind = "routing_folder", .format = "stereo"};
    folder.muteLane = points;
    // The row goes in without settled, which would give a routing folder a volume of 0, as the
    // next test shows, and so something to write.
    EXPECT_NO_THROW(PTXAutomationWriter::writeTrackAutomation(bare, folder));
    EXPECT_EQ(bare, original);

    // Nothing is given for this track, but settled gives an audio row a volume and a pan. They
    // need lanes, so the absent mixer state is a failure here and not passed over.
    PTXLayoutPlan::TrackRow audio{.name = "Gtr", .kind = "audio", .format = "mono"};
    try {
        PTXAutomationWriter::writeTrackAutomation(bare, PTXAutomationWriter::settled(audio));
        ADD_FAILURE() << "accepted";
    } catch (const BuildFailure& fault) {
        // A failure with another code is thrown on, so it is reported as itself and not as a
        // mismatch of message text.
        if (fault.code != BuildFailure::Code::layout) throw;
        EXPECT_NE(std::string(fault.what()).find("'Gtr'"), std::string::npos);
        EXPECT_NE(std::string(fault.what()).find("track automation carrier is missing"), std::string::npos);
    }
    // The failure must come before the first change, so a caller that catches it still holds the
    // row it passed in.
    EXPECT_EQ(bare, original);
}

TEST(PTXTrackAutomation, NeutralValuesFollowTheKindAndWidth) {
    struct Case {
        const char* kind;
        const char* format;
        std::optional<std::int64_t> volume, pan, right;
    };
    // An empty optional means settled leaves the value unset, which is not the same as 0. Mono
    // rests at 0 with no right pan and stereo at -100 and 100, while the 5.1 row and the routing
    // folder get a volume but no pan.
    const Case cases[] = {
        {"audio", "mono", 0, 0, std::nullopt},
        {"aux", "stereo", 0, -100, 100},
        {"audio", "5.1", 0, std::nullopt, std::nullopt},
        {"routing_folder", "stereo", 0, std::nullopt, std::nullopt},
        {"Instrument", "stereo", std::nullopt, std::nullopt, std::nullopt},
        {"folder", "stereo", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.format);
        const auto row = PTXAutomationWriter::settled({.name = "T", .kind = c.kind, .format = c.format});
        EXPECT_EQ(row.initialVolume, c.volume);
        EXPECT_EQ(row.staticPan, c.pan);
        EXPECT_EQ(row.staticRightPan, c.right);
    }
    // settled fills only what is unset: the -5 must survive where the neutral volume would be 0.
    auto given = PTXAutomationWriter::settled({.name = "T", .kind = "audio", .format = "stereo", .initialVolume = -5});
    EXPECT_EQ(given.initialVolume, -5);
}

}  // namespace

#include "VantrelPTXWrite/Mixer/PTXSendWriter.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"
#include "VantrelTemplatePackTool/PTXTemplateHarvest.h"

namespace {

// Send automation lands in the lanes of the carriers the send writer placed;
// what a destination cannot take (pan to a mono bus, LFE to a bus without an
// LFE channel) is a note, and a send the send writer could not place is left
// to its own note.
TEST(PTXSendAutomationRealContainers, LanesOfTheWrittenSendsAndNotesForTheRest) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto saved = savedRow("Prisoner6278-Audio-edit-1__GAM 250 Final Project.ptx", "Helicopter");
    ASSERT_FALSE(saved.empty());
    const auto pack = PTXTemplatePack::documentedTemplates();
    PTXLayoutPlan plan;
    // rowKind is the bus's channel format code: 1 for stereo, 0 for mono, 6 for 5.1 and 13 for
    // 7.0. Together with the width of the source track it selects the send carrier, as in the
    // template id ptx.send.2_6.
    plan.routingCatalog["Verb"] = {.name = "Verb", .busOrdinal = 3, .rowKind = 1, .identity = Bytes(8, std::byte{1})};
    plan.routingCatalog["Mono"] = {.name = "Mono", .busOrdinal = 4, .rowKind = 0, .identity = Bytes(8, std::byte{2})};
    plan.routingCatalog["Room 5.1"] = {.name = "Room 5.1", .busOrdinal = 5, .rowKind = 6, .identity = Bytes(8, std::byte{3})};
    plan.routingCatalog["7.0"] = {.name = "7.0", .busOrdinal = 6, .rowKind = 13, .identity = Bytes(8, std::byte{4})};
    const std::vector<PTXAutomationPoint> ramp{{.position = 0, .value = -100}, {.position = 2000, .value = -50}};
    const std::vector<PTXAutomationPoint> one{{.position = 0, .value = 30}};
    PTXLayoutPlan::TrackRow row{.name = "Gtr", .kind = "audio", .format = "stereo"};
    // Lanes are keyed by parameter code: 0 is volume, 2 is pan and 11 is LFE. The first two sends
    // mix codes their destination takes with one it refuses, so a refusal must not hold back the
    // rest of the same send.
    row.sends = {{.slot = 1, .destination = "Verb", .lanes = {{0, ramp}, {2, one}, {11, one}}},
                 {.slot = 2, .destination = "Mono", .lanes = {{0, ramp}, {2, one}}},
                 {.slot = 3, .destination = "Room 5.1", .lanes = {{11, ramp}}},
                 {.slot = 4, .destination = "7.0", .lanes = {{0, ramp}}}};
    auto container = saved;
    const auto sendNotes = PTXSendWriter::writeSends(container, row, plan, pack);
    // The 7.0 send has no carrier and is reported here alone. Its volume ramp must not add a third
    // note to those of writeSendAutomation.
    ASSERT_EQ(sendNotes.size(), 1u) << "the 7.0 send";
    const auto notes = PTXAutomationWriter::writeSendAutomation(container, row, plan);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_NE(notes[0].find("lfe automation of its send 1 to 'Verb' is not written"), std::string::npos) << notes[0];
    EXPECT_NE(notes[1].find("pan automation of its send 2 to 'Mono' is not written"), std::string::npos) << notes[1];

    // Decoded only after both writers have run, as filling lanes moves what lies behind them.
    // Three states for four sends: the 7.0 send left none.
    const auto owner = Layout::mixerOwner(container);
    ASSERT_TRUE(owner && owner->mixerOwnerBlock);
    ASSERT_EQ(owner->sendStates.size(), 3u);
    // Decodes one send from its state and the chain of entries that leads to it: row, mixer owner
    // block, state. The container is captured by reference, so the offsets in owner hold only
    // while it stays unchanged.
    const auto stateOf = [&](std::size_t i) {
        return Layout::decodeMixerState(container, owner->sendStates[i], {owner->row, *owner->mixerOwnerBlock, owner->sendStates[i]});
    };
    const auto verb = stateOf(0);
    ASSERT_TRUE(verb);
    EXPECT_EQ(laneOf(container, *verb->lanes[0]), (Lane{2, -50}));
    const auto left = Layout::surroundPanLanes(container, verb->panOwners[0]);
    const auto right = Layout::surroundPanLanes(container, verb->panOwners[1]);
    ASSERT_TRUE(left && right);
    EXPECT_EQ(laneOf(container, left->front()), (Lane{1, 30})) << "a stereo source pans both sides";
    EXPECT_EQ(laneOf(container, right->front()), (Lane{1, 30}));
    const auto mono = stateOf(1);
    ASSERT_TRUE(mono);
    // The volume ramp lands although the pan of the same send was refused.
    EXPECT_EQ(laneOf(container, *mono->lanes[0]), (Lane{2, -50}));
    const auto room = stateOf(2);
    ASSERT_TRUE(room && room->lanes[2]);
    EXPECT_EQ(laneOf(container, *room->lanes[2]), (Lane{2, -50}));
    EXPECT_EQ(u32At(container, 3) + 7, static_cast<std::int64_t>(container.size()));
}

// A carrier of a destination with an LFE channel that holds no LFE lane (as a
// pack harvested from sends without LFE automation could): LFE automation of the
// send gets the default lane first and lands in it (it was named as not written,
// "the destination has no LFE channel").
TEST(PTXSendAutomationRealContainers, AnLFELaneTheCarrierLacksIsInsertedForItsAutomation) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto saved = savedRow("Prisoner6278-Audio-edit-1__GAM 250 Final Project.ptx", "Helicopter");
    ASSERT_FALSE(saved.empty());
    auto pack = PTXTemplatePack::documentedTemplates();
    for (auto& t : pack.templates) {
        // Both templates lose their LFE lane, for a stereo source into format codes 6 and 14, the
        // codes of the Room 5.1 and Wide buses below.
        if (t.id != "ptx.send.2_6" && t.id != "ptx.send.2_14") continue;
        const auto layout = PTXSendTemplates::parse(t.bytes);
        ASSERT_TRUE(layout && layout->lfeLane);
        // The slot's presence byte stays, at 0; the lane goes.
        const auto lane = *layout->lfeLane;
        // The presence byte sits just before the lane, so the erase leaves it in place. The lane's
        // offsets were copied out first because the parsed layout no longer fits the bytes after
        // the erase.
        t.bytes[static_cast<std::size_t>(lane.offset - 1)] = std::byte{0};
        t.bytes.erase(t.bytes.begin() + lane.offset, t.bytes.begin() + lane.end);
        // The size field lies before the erased range and still holds the old size, so the lane's
        // length is taken off and the result written back little-endian.
        const auto size = u32At(t.bytes, 3) - (lane.end - lane.offset);
        for (int i = 0; i < 4; ++i) t.bytes[static_cast<std::size_t>(3 + i)] = static_cast<std::byte>(size >> (8 * i) & 0xFF);
        ASSERT_TRUE(PTXSendTemplates::parse(t.bytes) && !PTXSendTemplates::parse(t.bytes)->lfeLane);
    }
    PTXLayoutPlan plan;
    plan.routingCatalog["Room 5.1"] = {.name = "Room 5.1", .busOrdinal = 5, .rowKind = 6, .identity = Bytes(8, std::byte{3})};
    plan.routingCatalog["Wide"] = {.name = "Wide", .busOrdinal = 6, .rowKind = 14, .identity = Bytes(8, std::byte{4})};
    plan.routingCatalog["Verb"] = {.name = "Verb", .busOrdinal = 3, .rowKind = 1, .identity = Bytes(8, std::byte{1})};
    const std::vector<PTXAutomationPoint> ramp{{.position = 0, .value = -100}, {.position = 2000, .value = -50}};
    const std::vector<PTXAutomationPoint> down{{.position = 0, .value = -20}, {.position = 500, .value = -80}};
    PTXLayoutPlan::TrackRow row{.name = "Gtr", .kind = "audio", .format = "stereo"};
    row.sends = {{.slot = 1, .destination = "Verb", .lanes = {{11, ramp}}},
                 {.slot = 3, .destination = "Room 5.1", .lanes = {{11, ramp}}},
                 {.slot = 5, .destination = "Wide", .lanes = {{0, down}, {11, down}}}};
    auto container = saved;
    ASSERT_TRUE(PTXSendWriter::writeSends(container, row, plan, pack).empty());
    const auto notes = PTXAutomationWriter::writeSendAutomation(container, row, plan);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("lfe automation of its send 1 to 'Verb' is not written: the destination has no LFE channel"),
              std::string::npos)
        << notes[0];
    const auto owner = Layout::mixerOwner(container);
    // sendStates holds the placed sends in order and is not indexed by slot number: slots 1, 3 and
    // 5 are found at 0, 1 and 2.
    ASSERT_TRUE(owner && owner->mixerOwnerBlock && owner->sendStates.size() == 3u);
    const auto stateOf = [&](std::size_t i) {
        return Layout::decodeMixerState(container, owner->sendStates[i], {owner->row, *owner->mixerOwnerBlock, owner->sendStates[i]});
    };
    const auto verb = stateOf(0);
    ASSERT_TRUE(verb);
    // The lane is inserted only where the destination has an LFE channel, so the stereo bus must
    // still have none.
    EXPECT_FALSE(verb->lanes[2]);
    const auto room = stateOf(1);
    ASSERT_TRUE(room && room->lanes[2]);
    EXPECT_EQ(laneOf(container, *room->lanes[2]), (Lane{2, -50}));
    const auto wide = stateOf(2);
    ASSERT_TRUE(wide && wide->lanes[2]);
    // This send takes an inserted LFE lane and a longer volume lane in one state. Each edit can
    // shift the bytes behind it, and both lanes must still hold two records and rest at -80.
    EXPECT_EQ(laneOf(container, *wide->lanes[2]), (Lane{2, -80}));
    EXPECT_EQ(laneOf(container, *wide->lanes[0]), (Lane{2, -80}));
    EXPECT_EQ(u32At(container, 3) + 7, static_cast<std::int64_t>(container.size()));

    // A send state that no longer decodes (its LFE presence byte neither 0 nor 1):
    // its automation is named as not written, the other sends' lands.
    auto bent = saved;
    ASSERT_TRUE(PTXSendWriter::writeSends(bent, row, plan, pack).empty());
    const auto bentOwner = Layout::mixerOwner(bent);
    ASSERT_TRUE(bentOwner && bentOwner->mixerOwnerBlock && bentOwner->sendStates.size() == 3u);
    const auto bentRoom = Layout::decodeMixerState(bent, bentOwner->sendStates[1],
                                                   {bentOwner->row, *bentOwner->mixerOwnerBlock, bentOwner->sendStates[1]});
    ASSERT_TRUE(bentRoom);
    // The flag's offset was decoded from bent after its sends were placed; an offset taken from
    // container would not fit, as its lanes have since been filled.
    bent[static_cast<std::size_t>(bentRoom->laneFlagOffsets[2])] = std::byte{2};
    const auto bentNotes = PTXAutomationWriter::writeSendAutomation(bent, row, plan);
    // The first note is the stereo bus's LFE note as before and the second names the bent send. A
    // third would mean that send 5 had been refused along with it.
    ASSERT_EQ(bentNotes.size(), 2u);
    EXPECT_NE(bentNotes[1].find("automation of its send 3 to 'Room 5.1' is not written: the send's state does not decode"),
              std::string::npos)
        << bentNotes[1];
}

// The documented carrier for a stereo source and a 5.1 bus with compact pan
// owners in place of its full ones: each keeps its front and rear pan lanes
// alone, as the saved sends of a stereo bus do.
Bytes compactedSurroundCarrier(const TemplatePack& pack) {
    Bytes carrier = PTXSendTemplates::baked(pack, 6, 2)->carrier;
    const auto layout = PTXSendTemplates::parse(carrier);
    // ASSERT_TRUE returns without a value and cannot be used in a function that returns one. The
    // helper records the failure and returns an empty buffer instead, which the caller asserts on.
    EXPECT_TRUE(layout);
    if (!layout) return {};
    // Goes from the last owner to the first: the layout was parsed once, and replacing an owner
    // shifts only what lies behind it, so the offsets of the earlier owner stay valid.
    for (auto o = layout->panOwners.rbegin(); o != layout->panOwners.rend(); ++o) {
        const auto lanes = Layout::surroundPanLanes(carrier, *o);
        EXPECT_TRUE(lanes);
        if (!lanes) return {};
        // Copies the owner's header with its old size, which is overwritten once the new length is
        // known.
        Bytes owner(carrier.begin() + o->offset, carrier.begin() + o->payloadStart);
        for (std::size_t k = 0; k < 2; ++k) {
            owner.push_back(std::byte{1});
            owner.insert(owner.end(), carrier.begin() + (*lanes)[k].offset, carrier.begin() + (*lanes)[k].end);
        }
        // Twelve zero presence bytes mark slots 2 to 13 as absent, which with the two lanes kept
        // makes up the panner's 14 slots.
        owner.insert(owner.end(), 12, std::byte{0});
        const auto ownerSize = static_cast<std::uint32_t>(owner.size() - 7);
        for (int i = 0; i < 4; ++i) owner[static_cast<std::size_t>(3 + i)] = static_cast<std::byte>(ownerSize >> (8 * i) & 0xFF);
        // Negative, as the owner shrinks. With lanes of 39 bytes, a full owner of 9 + 14 * 40 =
        // 569 bytes becomes 9 + 2 * 40 + 12 = 101, so delta is -468, and the carrier's own size
        // drops by the same amount.
        const auto delta = static_cast<std::int64_t>(owner.size()) - (o->end - o->offset);
        carrier.erase(carrier.begin() + o->offset, carrier.begin() + o->end);
        carrier.insert(carrier.begin() + o->offset, owner.begin(), owner.end());
        const auto size = static_cast<std::uint32_t>(u32At(carrier, 3) + delta);
        for (int i = 0; i < 4; ++i) carrier[static_cast<std::size_t>(3 + i)] = static_cast<std::byte>(size >> (8 * i) & 0xFF);
    }
    return carrier;
}

// A send to a 5.1 bus whose panner moves its front/rear, divergence and centre,
// with a carrier of compact pan owners: the send writer makes them full panners
// (the pans they held stay), and the automation writer writes every lane, none
// named as missing. Without the pack's default panner the send writer fails
// naming the track, and the container is as it was.
TEST(PTXSendAutomationRealContainers, ACompactSurroundPannerBecomesFullForTheLanesItLacks) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto saved = savedRow("Prisoner6278-Audio-edit-1__GAM 250 Final Project.ptx", "Helicopter");
    ASSERT_FALSE(saved.empty());
    auto pack = PTXTemplatePack::documentedTemplates();
    const Bytes compacted = compactedSurroundCarrier(pack);
    ASSERT_FALSE(compacted.empty());
    for (auto& t : pack.templates)
        if (t.id == "ptx.send.2_6") t.bytes = compacted;
    PTXLayoutPlan plan;
    plan.routingCatalog["Room"] = {.name = "Room", .busOrdinal = 5, .rowKind = 6, .identity = Bytes(8, std::byte{5})};
    const std::vector<PTXAutomationPoint> held{{.position = 0, .value = 40}};
    const std::vector<PTXAutomationPoint> moved{{.position = 0, .value = 20}, {.position = 4800, .value = 60}};
    PTXLayoutPlan::TrackRow row{.name = "Gtr", .kind = "audio", .format = "stereo"};
    // Codes 4 to 10: front pan, rear pan, front/rear, the three divergences, centre.
    row.sends = {{.slot = 1, .destination = "Room", .needsFullPanner = true,
                  .lanes = {{4, held}, {6, moved}, {7, held}, {8, moved}, {9, held}, {10, moved}}}};

    TemplatePack withoutPanner = pack;
    std::erase_if(withoutPanner.templates, [](const auto& e) { return e.id == PTXSurroundPanWriter::kDefaultPannerID; });
    auto refused = saved;
    try {
        PTXSendWriter::writeSends(refused, row, plan, withoutPanner);
        ADD_FAILURE() << "no fault";
    } catch (const BuildFailure& fault) {
        if (fault.code != BuildFailure::Code::layout) throw;
        EXPECT_NE(std::string(fault.what()).find("track 'Gtr' has an unexpected layout (full send-panner template is unavailable)"),
                  std::string::npos)
            << fault.what();
    }
    // The compact owners cannot be expanded without the default panner, and the fault must leave
    // no half-placed send behind.
    EXPECT_EQ(refused, saved);

    auto container = saved;
    ASSERT_TRUE(PTXSendWriter::writeSends(container, row, plan, pack).empty());
    const auto notes = PTXAutomationWriter::writeSendAutomation(container, row, plan);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(notes.empty()) << notes.front();
    const auto owner = Layout::mixerOwner(container);
    ASSERT_TRUE(owner && owner->mixerOwnerBlock && owner->sendStates.size() == 1u);
    const auto room = Layout::decodeMixerState(container, owner->sendStates[0], {owner->row, *owner->mixerOwnerBlock, owner->sendStates[0]});
    ASSERT_TRUE(room && room->panOwners.size() == 2u);
    // The lane index is the parameter code less 4: code 4 is lane 0 and code 10 is lane 6. Lane 1,
    // the rear pan, is left out because the send gives no code 5. Lanes with held expect one
    // record at 40, those with moved two records ending at 60.
    const std::pair<std::size_t, Lane> wanted[] = {{0, {1, 40}}, {2, {2, 60}}, {3, {1, 40}}, {4, {2, 60}}, {5, {1, 40}}, {6, {2, 60}}};
    for (std::size_t o = 0; o < 2; ++o) {
        SCOPED_TRACE(o);
        const auto lanes = Layout::surroundPanLanes(container, room->panOwners[o]);
        ASSERT_TRUE(lanes && lanes->size() == 14u) << "a full panner";
        for (const auto& [index, lane] : wanted) EXPECT_EQ(laneOf(container, (*lanes)[index]), lane) << "lane " << index;
    }
    EXPECT_EQ(u32At(container, 3) + 7, static_cast<std::int64_t>(container.size()));
}

// With the carriers a pack harvests from the sends Pro Tools 2019.6 saved (whose
// panners hold only the lanes they use): the pan automation of a send to a stereo
// bus lands in its panner's lane; a surround parameter (which a stereo bus has
// not) is a note.
TEST(PTXSendAutomationRealContainers, HarvestedCarriersTakeThePanTheirPannerHas) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto saved = savedRow("Prisoner6278-Audio-edit-1__GAM 250 Final Project.ptx", "Helicopter");
    ASSERT_FALSE(saved.empty());
    const std::vector<std::filesystem::path> donors{PTXWriteFixtures::session("Musc156__Untitled.ptx"),
                                                    PTXWriteFixtures::session("Musc156__Vocal Comping Session.Edited.ptx")};
    // The pack is built from the donor sessions in place of the documented templates, so the
    // carriers hold just the pan lanes that the saved sends had.
    const auto pack = PTXTemplateHarvest::harvest(donors, "2026-12-17T00:00:00Z").pack;
    PTXLayoutPlan plan;
    plan.routingCatalog["Verb"] = {.name = "Verb", .busOrdinal = 3, .rowKind = 1, .identity = Bytes(8, std::byte{1})};
    const std::vector<PTXAutomationPoint> ramp{{.position = 0, .value = -100}, {.position = 2000, .value = -50}};
    PTXLayoutPlan::TrackRow row{.name = "Gtr", .kind = "audio", .format = "stereo"};
    // Code 5 is the rear pan, which a stereo bus's panner does not have. Codes 0 and 2 must land
    // all the same.
    row.sends = {{.slot = 1, .destination = "Verb", .lanes = {{0, ramp}, {2, ramp}, {5, ramp}}}};
    auto container = saved;
    ASSERT_TRUE(PTXSendWriter::writeSends(container, row, plan, pack).empty());
    const auto notes = PTXAutomationWriter::writeSendAutomation(container, row, plan);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("rearPan automation of its send 1 to 'Verb' is not written: the destination has no such panner parameter"),
              std::string::npos)
        << notes[0];
    const auto owner = Layout::mixerOwner(container);
    ASSERT_TRUE(owner && owner->mixerOwnerBlock && owner->sendStates.size() == 1u);
    const auto verb = Layout::decodeMixerState(container, owner->sendStates[0], {owner->row, *owner->mixerOwnerBlock, owner->sendStates[0]});
    ASSERT_TRUE(verb);
    EXPECT_EQ(laneOf(container, *verb->lanes[0]), (Lane{2, -50}));
    // The source is stereo, so the one pan lane given goes to the owner of each side.
    for (const auto& panOwner : verb->panOwners) {
        const auto lanes = Layout::panLanes(container, panOwner);
        ASSERT_TRUE(lanes && lanes->size() == 1u) << "the saved stereo panner's one lane";
        EXPECT_EQ(laneOf(container, lanes->front()), (Lane{2, -50}));
    }
    EXPECT_EQ(u32At(container, 3) + 7, static_cast<std::int64_t>(container.size()));
}

// The surround panner steps on a saved stereo container whose pan owners are compact
// (the pan lane alone, with its automation): the owners become full panners keeping
// their own pan lane as front and rear, the LFE lane is inserted into the empty third
// slot, and a second pass changes nothing. A container that breaks the layout fails
// naming it, before anything changes.
TEST(PTXSurroundPannerRealContainers, FullOwnersAndTheLFELaneInASavedContainer) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto saved = savedRow("Prisoner6278-Audio-edit-1__GAM 250 Final Project.ptx", "Helicopter");
    ASSERT_FALSE(saved.empty());
    const auto before = Layout::mixerState(saved);
    // The steps below need this starting point: one pan owner for each side, and an empty third
    // slot for the LFE lane to go into.
    ASSERT_TRUE(before && before->panOwners.size() == 2 && !before->lanes[2]);
    const auto full = PTXSurroundPanWriter::fullPannerTemplate(PTXTemplatePack::documentedTemplates());
    ASSERT_TRUE(full);
    PTXLayoutPlan::TrackRow row{.name = "Helicopter", .kind = "audio", .format = "stereo"};
    row.hasSurroundPan = true;
    const std::map<std::string, std::vector<PTXLayoutPlan::Point>> lanes{
        {"lfe", {{.position = 0, .value = -30}}}, {"divergence_front_r", {{.position = 0, .value = 70}}}};
    // Reads from saved with offsets decoded from saved, so it gives the side's original pan lane
    // however far the container has changed.
    const auto ownLane = [&](std::size_t o) {
        const auto l = Layout::panLanes(saved, before->panOwners[o]);
        return Bytes(saved.begin() + l->front().offset, saved.begin() + l->front().end);
    };

    auto container = saved;
    // writeMainPanner fills lanes that exist and does not create them, so it has to run after the
    // owners are expanded. Called too early it fails, and the container must be untouched although
    // lanes also names an LFE value.
    EXPECT_THAT([&] { PTXSurroundPanWriter::writeMainPanner(container, row, lanes); },
                testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::layout)))
        << "compact owners hold no divergence lane";
    EXPECT_EQ(container, saved);
    PTXSurroundPanWriter::writeLFE(container, row, lanes);
    PTXSurroundPanWriter::writeCompactPanner(container, row, *full);
    auto state = Layout::mixerState(container);
    ASSERT_TRUE(state && state->lanes[2]);
    // writeLFE inserts only the default lane, which rests at 0. The -30 from lanes arrives later,
    // with writeMainPanner.
    EXPECT_EQ(laneOf(container, *state->lanes[2]), (Lane{1, 0}));
    for (std::size_t o = 0; o < 2; ++o) {
        SCOPED_TRACE(o);
        const auto owner = Layout::surroundPanLanes(container, state->panOwners[o]);
        ASSERT_TRUE(owner);
        // The saved owner has only one pan lane, so the full one must hold that lane byte for byte
        // as both front and rear, its automation included.
        for (std::size_t k = 0; k < 2; ++k)
            EXPECT_EQ(Bytes(container.begin() + (*owner)[k].offset, container.begin() + (*owner)[k].end), ownLane(o));
        // Lane 3 is the front divergence, which comes from the default panner and rests at 100
        // until a value is written.
        EXPECT_EQ(laneOf(container, (*owner)[3]), (Lane{1, 100}));
    }
    EXPECT_EQ(u32At(container, 3) + 7, static_cast<std::int64_t>(container.size()));
    EXPECT_TRUE(Layout::inputField(container));
    const auto expanded = container;
    PTXSurroundPanWriter::writeLFE(container, row, lanes);
    PTXSurroundPanWriter::writeCompactPanner(container, row, *full);
    EXPECT_EQ(container, expanded) << "full owners and a present LFE lane stay";
    // With full owners and an LFE lane in place, the call that failed above now succeeds.
    PTXSurroundPanWriter::writeMainPanner(container, row, lanes);
    state = Layout::mixerState(container);
    ASSERT_TRUE(state);
    EXPECT_EQ(laneOf(container, *state->lanes[2]), (Lane{1, -30}));
    // The name ends in _r, so only the right owner, index 1, takes the 70; the left one must keep
    // the default of 100.
    EXPECT_EQ(laneOf(container, (*Layout::surroundPanLanes(container, state->panOwners[1]))[3]), (Lane{1, 70}));
    EXPECT_EQ(laneOf(container, (*Layout::surroundPanLanes(container, state->panOwners[0]))[3]), (Lane{1, 100}));
    EXPECT_EQ(u32At(container, 3) + 7, static_cast<std::int64_t>(container.size()));

    // A presence byte that is neither 0 nor 1 (of the LFE slot, or in the compact owner's
    // tail) breaks the mixer state's layout: the step fails naming it.
    struct Broken {
        const char* what;
        std::int64_t at;  // the byte set to 2
        bool lfeStep;     // else the owners' step
        std::string said;
    };
    // Both offsets come from decoding saved, so they fit only a copy that no step has changed yet.
    const Broken broken[] = {
        {"LFE presence byte", before->laneFlagOffsets[2], true, "(main LFE carrier is missing)"},
        {"compact owner's tail", before->panOwners[1].offset + before->panOwners[1].size, false,
         "(main panner container is missing)"},
    };
    for (const Broken& b : broken) {
        SCOPED_TRACE(b.what);
        auto bent = saved;
        bent[static_cast<std::size_t>(b.at)] = std::byte{2};
        const auto original = bent;
        try {
            if (b.lfeStep)
                PTXSurroundPanWriter::writeLFE(bent, row, lanes);
            else
                PTXSurroundPanWriter::writeCompactPanner(bent, row, *full);
            ADD_FAILURE() << "no failure";
        } catch (const BuildFailure& f) {
            if (f.code != BuildFailure::Code::layout) throw;
            EXPECT_NE(std::string(f.what()).find(b.said), std::string::npos) << f.what();
        }
        // The comparison is with the copy taken after the byte was bent: a step that fails must
        // leave even a broken row exactly as it got it.
        EXPECT_EQ(bent, original);
    }
}

}  // namespace
