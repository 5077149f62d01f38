/*
 * Checks the stages that turn REAPER routing into buses and named connections: folders, the
 * master, pruning, sends and hardware outputs. Each test builds its tracks, buses and routing
 * state by hand and calls one stage, which changes the tracks and buses in place and puts whatever
 * it can't carry into the report. Tracks and buses are tied together by name: an output, a send or
 * an extra output holds the name of a bus or of one of its sub-paths. The checks therefore compare
 * names, and often the exact text of the report.
 */
#include "VantrelRPPReadAdapter/RPPToQRBRouting.h"

#include "VantrelRPPReadAdapter/RPPPreflightReport.h"
#include "VantrelRPPReadAdapter/RPPTrackNameRegister.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Lane = std::optional<std::vector<QRBIntegerPoint>>;

QRBTrack track(std::string name, std::string kind = "audio", std::string format = "stereo") {
    QRBTrack t;
    t.name = std::move(name);
    t.setKindRawValue(kind);
    t.format = std::move(format);
    return t;
}

// The name must be in the list, since the found position is dereferenced at once. The reference
// points into the vector, so it has to be fetched after a stage that adds tracks.
const QRBTrack& named(const std::vector<QRBTrack>& tracks, std::string_view name) {
    return *std::find_if(tracks.begin(), tracks.end(), [&](const QRBTrack& t) { return t.name == name; });
}

TEST(RPPToQRBRoutingTests, FoldersGetBusesAndChildrenFeedThemOrTheirChannels) {
    std::vector<QRBTrack> tracks{track("Band", "routing_folder", "5.1"), track("Drums", "routing_folder", "5.1"),
                                 track("Kick", "audio", "mono"), track("Pair"), track("Wide"), track("Film", "video"),
                                 track("Off")};
    std::vector<QRBBus> buses;
    RPPRoutingState state;
    // Drums is both a child of Band and a folder of its own, which tests the chain from a track
    // through two buses.
    state.childrenByFolder = {{"Band", {"Drums", "Film"}}, {"Drums", {"Kick", "Pair", "Wide"}}};
    // The first number is a channel offset counted from zero: Wide's 5 is reported as channel 6.
    // The third is a width, and Pair's 0.5 turns into faders at half.
    state.parentChannelOffsets = {{"Kick", {4, 0.0, 1.0, 0}}, {"Pair", {0, 0.0, 0.5, 0}}, {"Wide", {5, 0.0, 1.0, 0}}};
    state.mainSendOffTracks = {"Off"};
    RPPPreflightReport report;
    RPPToQRBRouting::routeFolders(tracks, buses, state, report);

    EXPECT_EQ(named(tracks, "Band").input, "Band Bus");
    // A folder without a parent feeds CR, while a nested one feeds its parent's bus.
    EXPECT_EQ(named(tracks, "Band").output, "CR");
    EXPECT_EQ(named(tracks, "Drums").input, "Drums Bus");
    EXPECT_EQ(named(tracks, "Drums").output, "Band Bus");
    // Offset 4 is the fifth REAPER channel, the left surround, and a mono track needs just that
    // one.
    EXPECT_EQ(named(tracks, "Kick").output, "Drums Bus.Ls");
    EXPECT_EQ(named(tracks, "Pair").output, "Drums Bus.L+R");
    // A width of 0.5 puts the left fader at -50 instead of -100.
    EXPECT_EQ(named(tracks, "Pair").panStaticL, -50);
    EXPECT_EQ(named(tracks, "Pair").pan, (Lane{{{0, -50, 0}}}));
    // A stereo track at offset 5 would need channels 6 and 7, but a 5.1 bus ends at 6. It gets the
    // whole bus, and the report tells of it.
    EXPECT_EQ(named(tracks, "Wide").output, "Drums Bus");
    // Film is listed as a child of Band, but a video track gets no output.
    EXPECT_FALSE(named(tracks, "Film").output);
    EXPECT_FALSE(named(tracks, "Off").output);
    // The flag records that the main send was switched off, which an absent output alone would not
    // show.
    EXPECT_TRUE(named(tracks, "Off").mainOutputDisconnected);
    ASSERT_EQ(buses.size(), 2u);
    // The channel indices follow the order of the bus and not REAPER's. Left and right are 0 and
    // 2, with the centre between them, so REAPER's offset 4 becomes index 3.
    EXPECT_EQ(buses[1].subPaths, (std::vector<QRBSubPath>{{"Drums Bus.Ls", "mono", {3}, {}, true},
                                                         {"Drums Bus.L+R", "stereo", {0, 2}, {}, true}}));
    ASSERT_EQ(report.entries.size(), 1u);
    EXPECT_EQ(report.entries[0].message, "'Wide' feeds parent 'Drums' at channel 6, but the span doesn't fit the 5.1 "
                                         "bus \u2014 routed to the full bus instead.");
}

TEST(RPPToQRBRoutingTests, MasterTakesTheWidestFormatAndNarrowerGroupsUseItsSubPaths) {
    struct Case {
        const char* name;
        std::vector<RPPMasterFeedGroup> groups;
        std::optional<std::int64_t> masterChannels;
        const char* masterFormat;
        const char* monoOutput;
    };
    // The master takes the widest of the group formats and the master's own channel count, so 6
    // channels lift two narrower groups to 5.1. The mono group then feeds the stereo sub-path of a
    // surround master, but the bus itself when the master is stereo.
    const Case cases[] = {
        {"surround group wins", {{"mono", {"M"}}, {"5.1", {"S"}}}, std::nullopt, "5.1", "MASTER Bus.stereo"},
        {"mono rides on a stereo master", {{"mono", {"M"}}, {"stereo", {"S"}}}, std::nullopt, "stereo", "MASTER Bus"},
        {"master channel count counts", {{"mono", {"M"}}, {"stereo", {"S"}}}, 6, "5.1", "MASTER Bus.stereo"},
        // 9.1.4 has two channels more than 7.1.4; a 7.1.4 master would drop the wides.
        {"9.1.4 is wider than 7.1.4", {{"7.1.4", {"M"}}, {"9.1.4", {"S"}}}, std::nullopt, "9.1.4", "MASTER Bus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QRBTrack> tracks{track("M", "audio", "mono"), track("S")};
        // Both tracks start on CR, so the check on M's output shows that the stage really moved
        // it.
        tracks[0].output = "CR";
        tracks[1].output = "CR";
        std::vector<QRBBus> buses;
        RPPRoutingState state;
        state.masterFeedGroups = c.groups;
        state.topLevelTrackNames = {"M", "S"};
        RPPTrackNameRegister names;
        RPPPreflightReport report;
        RPPToQRBRouting::routeMaster(state, c.masterChannels, tracks, buses, names, report);
        // The master track goes in at the front and shifts the others by one, which is why M is
        // looked up by name afterwards.
        ASSERT_EQ(tracks.size(), 3u);
        EXPECT_EQ(tracks[0].name, "MASTER");
        EXPECT_EQ(tracks[0].kindRawValue(), "routing_folder");
        EXPECT_EQ(tracks[0].format, c.masterFormat);
        EXPECT_THAT(tracks[0].children, ElementsAre("M", "S"));
        EXPECT_EQ(named(tracks, "M").output, c.monoOutput);
        EXPECT_EQ(buses.at(0).name, "MASTER Bus");
        EXPECT_TRUE(report.entries.empty());
    }
}

TEST(RPPToQRBRoutingTests, TwoConventionalSubPathsOfOneFormatDoNotStopTheConversion) {
    const std::vector<QRBSubPath> subPaths{{"Stereo", "stereo", {0, 2}, {}, false},
                                           {"Wides", "stereo", {3, 4}, {}, false},
                                           {"Mono", "mono", {1}, {}, false}};
    RPPPreflightReport report;
    // The result is keyed by format, so it can hold just one of the two stereo sub-paths. The
    // first in the list is kept and the clash is reported; three sub-paths become two entries.
    const auto byFormat = RPPToQRBRouting::subPathsByFormat(subPaths, "7.1.4", report);
    EXPECT_EQ(byFormat.at("stereo").name, "Stereo");
    EXPECT_EQ(byFormat.size(), 2u);
    ASSERT_EQ(report.entries.size(), 1u);
    EXPECT_EQ(report.entries[0].category, "MASTER sub-paths");
    EXPECT_THAT(report.entries[0].message, HasSubstr("('Stereo' and 'Wides') \u2014 'Stereo' is used"));
}

TEST(RPPToQRBRoutingTests, PruningKeepsReferencedBusesAndTheMasterWithSubPaths) {
    std::vector<QRBTrack> tracks{track("A")};
    // The three references each use a different field: the main output, a send and an extra
    // output. Any one of them is enough to keep a bus.
    tracks[0].output = "Out";
    tracks[0].sends = {QRBSend{.bus = "FX"}};
    tracks[0].extraOutputs = {"HW"};
    // Sub stays because one of its sub-paths has the name Out, which a track uses. No track names
    // MASTER Bus, yet the entry with sub-paths stays and its twin without them goes.
    std::vector<QRBBus> buses{{.name = "Out"},     {.name = "FX"},  {.name = "HW"},  {.name = "Unused"},
                              {.name = "Sub", .subPaths = {{.name = "Out"}}},
                              {.name = "MASTER Bus", .subPaths = {{.name = "MASTER Bus.stereo"}}},
                              {.name = "MASTER Bus"}};
    RPPToQRBRouting::pruneUnusedBuses(tracks, buses);
    std::vector<std::string> kept;
    for (const auto& bus : buses) kept.push_back(bus.name);
    // The kept buses stay in their former order.
    EXPECT_THAT(kept, ElementsAre("Out", "FX", "HW", "Sub", "MASTER Bus"));
}

TEST(RPPToQRBRoutingTests, SendsCarryLevelPanAndMuteOfTheReceive) {
    struct Case {
        const char* name;
        RPPAuxRecv receive;
        RPPToQRBRouting::SendFormats formats;
        std::vector<QRBBreakpoint> volume;
        Lane pan;
        Lane panR;
        bool muted;
        bool preFader;
        bool preFX;
    };
    // A gain of 4.0 is 12.04 dB and rounds to 12.0. Mode 3 taps before the fader, and mode 1
    // before the fader and the effects. Between two stereo ends the points fit 200 * pan - 100 on
    // the left and 200 * pan + 100 on the right, held within -100 and 100: a pan of 0.5 gives 0
    // and 200, so 0 and 100. A stereo send into a mono bus has no pan.
    const std::vector<Case> cases = {
        {"unity", RPPAuxRecv{.volume = 1.0}, {"stereo", "mono"}, {{0, 0.0, 0}}, std::nullopt, std::nullopt, false, false, false},
        {"silent", RPPAuxRecv{.mode = 3, .volume = 0.0}, {"stereo", "mono"}, {{0, -144.0, 0}}, std::nullopt, std::nullopt, false, true, false},
        {"loud", RPPAuxRecv{.mode = 1, .volume = 4.0}, {"stereo", "mono"}, {{0, 12.0, 0}}, std::nullopt, std::nullopt, false, true, true},
        {"mono into stereo keeps one pan", RPPAuxRecv{.pan = -0.25}, {"mono", "stereo"}, {{0, 0.0, 0}}, Lane{{{0, -25, 0}}}, std::nullopt, false, false, false},
        {"a mono send's pan rounds to the nearest percent", RPPAuxRecv{.pan = -0.496}, {"mono", "stereo"}, {{0, 0.0, 0}}, Lane{{{0, -50, 0}}}, std::nullopt, false, false, false},
        {"stereo pair at centre", RPPAuxRecv{}, {"stereo", "stereo"}, {{0, 0.0, 0}}, Lane{{{0, -100, 0}}}, Lane{{{0, 100, 0}}}, false, false, false},
        {"stereo pair half right", RPPAuxRecv{.pan = 0.5}, {"stereo", "stereo"}, {{0, 0.0, 0}}, Lane{{{0, 0, 0}}}, Lane{{{0, 100, 0}}}, false, false, false},
        {"one mute point mutes", RPPAuxRecv{.muteEnvelope = {{0.0, 0.0, 0}}}, {"stereo", "mono"}, {{0, 0.0, 0}}, std::nullopt, std::nullopt, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto send = RPPToQRBRouting::makeSend(c.receive, "Bus", 3, c.formats, 48000);
        EXPECT_EQ(send.slot, 3);
        EXPECT_EQ(send.volume, c.volume);
        EXPECT_EQ(send.pan, c.pan);
        EXPECT_EQ(send.panR, c.panR);
        EXPECT_EQ(send.muted, c.muted);
        // A single mute point sets the muted flag and leaves no lane. The lane is for a mute that
        // changes over time.
        EXPECT_FALSE(send.mute);
        EXPECT_EQ(send.preFader, c.preFader);
        EXPECT_EQ(send.preFX, c.preFX);
    }

    RPPAuxRecv automated;
    // Envelope values have the opposite sign to a static pan, so this runs from half left to half
    // right. The left fader would start at -200 and leaves the limit at the centre, where the
    // right one reaches its own. That is half way, sample 24000, and both lanes get a corner
    // there.
    automated.panEnvelope = {{0.0, 0.5, 0}, {1.0, -0.5, 0}};
    automated.muteEnvelope = {{0.0, 1.0, 0}, {2.0, 0.0, 0}};
    automated.volEnvelope = {{100000.0, 1.0, 0}};
    const auto send = RPPToQRBRouting::makeSend(automated, "Bus", 0, {"stereo", "stereo"}, 48000);
    EXPECT_EQ(send.pan, (Lane{{{0, -100, 0}, {24000, -100, 0}, {48000, 0, 0}}}));
    EXPECT_EQ(send.panR, (Lane{{{0, 0, 0}, {24000, 100, 0}, {48000, 100, 0}}}));
    EXPECT_EQ(send.mute, (std::vector<QRBSwitchPoint>{{0, false}, {96000, true}}));
    EXPECT_FALSE(send.muted);
    // The only volume point lies at 100000 s, sample 4,800,000,000, beyond 32 bits. Once it is
    // dropped the lane is empty, and no unity point is put in its place.
    EXPECT_EQ(send.volume, std::vector<QRBBreakpoint>{});

    RPPAuxRecv rounded;
    rounded.panEnvelope = {{0.0, 0.496, 0}, {1.0, -0.334, 0}};
    // A mono source has one pan lane, with the envelope's sign turned: 0.496 becomes -50 and
    // -0.334 becomes 33.
    EXPECT_EQ(RPPToQRBRouting::makeSend(rounded, "Bus", 0, {"mono", "stereo"}, 48000).pan,
              (Lane{{{0, -50, 0}, {48000, 33, 0}}}));
}

TEST(RPPToQRBRoutingTests, ReceivesBecomeSendsIntoTheReceiversInputBus) {
    // Track 0 feeds eleven receivers; a twelfth receive names a track that does not exist.
    std::vector<RPPTrack> rpp(12);
    std::vector<QRBTrack> tracks{track("Src")};
    RPPRoutingState state;
    // The map leads from a REAPER track index to a list of positions in tracks. Here each list has
    // one entry.
    state.trackIndexMap[0] = {0};
    for (std::int64_t r = 1; r <= 11; ++r) {
        rpp[static_cast<std::size_t>(r)].auxRecvs = {RPPAuxRecv{.sourceTrackIndex = 0}};
        tracks.push_back(track("R" + std::to_string(r)));
        state.trackIndexMap[r] = {r};
    }
    // The index counts from zero, while the report counts from one and speaks of track 41.
    rpp[1].auxRecvs.push_back(RPPAuxRecv{.sourceTrackIndex = 40});
    // An existing send holds slot 1, so new sends have to go around it: the first takes 0 and the
    // second 2.
    tracks[0].sends = {QRBSend{.slot = 1, .bus = "Old"}};
    std::vector<QRBBus> buses;
    // The name R2 Bus is taken beforehand, which forces the number at the end of the second
    // receiver's bus.
    state.usedBusNames = {"R2 Bus"};
    RPPPreflightReport report;
    RPPToQRBRouting::routeSends(rpp, state, tracks, buses, 48000, report);

    EXPECT_EQ(tracks[1].input, "R1 Bus");
    EXPECT_EQ(tracks[2].input, "R2 Bus.2");
    // The old send counts towards the limit of ten. Nine new ones fit, R1 to R9, and the last two
    // receivers are reported as dropped.
    ASSERT_EQ(tracks[0].sends.size(), 10u);
    EXPECT_EQ(tracks[0].sends[1].slot, 0);
    EXPECT_EQ(tracks[0].sends[1].bus, "R1 Bus");
    EXPECT_EQ(tracks[0].sends[2].slot, 2);
    std::vector<std::string> messages;
    for (const auto& entry : report.entries) messages.push_back(entry.description());
    EXPECT_THAT(messages, ElementsAre("[Sends] track 'R1': Receive from track 41 dropped \u2014 the project has no such track.",
                                      "[Sends] track 'Src': More than 10 sends on this track \u2014 send to 'R10 Bus' "
                                      "dropped (only the first 10 are carried)",
                                      "[Sends] track 'Src': More than 10 sends on this track \u2014 send to 'R11 Bus' "
                                      "dropped (only the first 10 are carried)"));
}

TEST(RPPToQRBRoutingTests, ReceivesOfLaterChannelsAreSentAndTheirOffsetsNamed) {
    // "Bus" takes "Kick" into its channels 3/4 (a side-chain input), channels 5/6 of "Gtr" (an
    // instrument's second output pair) into 1/2, and "Gtr" with no audio (-1, MIDI only).
    std::vector<RPPTrack> rpp(3);
    // The receiving track stores its receives, but the sends appear on the source tracks. Both
    // channel fields count from zero, so 2 is reported as channel 3 and 4 as channel 5.
    rpp[2].auxRecvs = {RPPAuxRecv{.sourceTrackIndex = 0, .destChannel = 2},
                       RPPAuxRecv{.sourceTrackIndex = 1, .sourceChannel = 4},
                       RPPAuxRecv{.sourceTrackIndex = 1, .sourceChannel = -1}};
    std::vector<QRBTrack> tracks{track("Kick"), track("Gtr"), track("Bus")};
    RPPRoutingState state;
    state.trackIndexMap = {{0, {0}}, {1, {1}}, {2, {2}}};
    std::vector<QRBBus> buses;
    RPPPreflightReport report;
    RPPToQRBRouting::routeSends(rpp, state, tracks, buses, 48000, report);

    ASSERT_EQ(tracks[0].sends.size(), 1u);
    EXPECT_EQ(tracks[0].sends[0].bus, "Bus Bus");
    // Both receives from Gtr become sends, including the one with source channel -1, which adds no
    // message.
    ASSERT_EQ(tracks[1].sends.size(), 2u);
    std::vector<std::string> messages;
    for (const auto& entry : report.entries) messages.push_back(entry.description());
    // An offset at the destination is reported under the receiving track, one at the source under
    // the sending track.
    EXPECT_THAT(messages,
                ElementsAre("[Sends] track 'Bus': Receive from 'Kick' into channel 3 on arrives on the first channels "
                            "of 'Bus Bus' \u2014 the channel offset (e.g. a side-chain input) is not carried.",
                            "[Sends] track 'Gtr': Send to 'Bus Bus' from channel 5 on carries this track's first "
                            "channels \u2014 the source channel offset (e.g. one output pair of a multi-output "
                            "instrument) is not carried."));
}

TEST(RPPToQRBRoutingTests, HardwareOutputsBecomeBusesEdgesAndExtraOutputs) {
    struct Case {
        std::int64_t destination;
        std::int64_t source;
        std::int64_t nchan;
        const char* format;
        std::vector<std::int64_t> channels;
    };
    // The destination 1026 is 1024 plus 2 and ends on channel 3, counted from one. With a source
    // of 0 the width follows the track's channel count: 6 gives a 5.1 output on channels 1 to 6,
    // and 1 gives a mono one.
    const Case cases[] = {{1026, 1024, 2, "mono", {3}}, {1024, 0, 6, "5.1", {1, 2, 3, 4, 5, 6}}, {1024, 0, 1, "mono", {1}},
                          {0, 2048, 2, "stereo", {1, 2}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        std::vector<RPPTrack> rpp{RPPTrack{.name = "", .nchan = c.nchan}};
        rpp[0].hwOuts = {RPPHWOut{.destination = c.destination, .sourceChannels = c.source}};
        // This list runs in step with rpp: the name at an index belongs to the REAPER track at the
        // same index.
        const std::vector<std::string> mainNames{"Track 1"};
        std::vector<QRBTrack> tracks{track("Track 1")};
        std::vector<QRBBus> buses;
        bool removeControlRoom = false;
        RPPPreflightReport report;
        const auto hardware = RPPToQRBRouting::mapHardwareOutputs({.rppTracks = rpp, .mainTrackNames = mainNames},
                                                                  tracks, buses, removeControlRoom, report);
        ASSERT_EQ(hardware.size(), 1u);
        EXPECT_EQ(hardware[0].format, c.format);
        EXPECT_EQ(hardware[0].channels, c.channels);
        // The unnamed REAPER track reaches its QRB track through the QRB name.
        ASSERT_EQ(tracks[0].outputEdges.size(), 1u);
        // The connection is stored twice, as an edge and as an extra output with the name of the
        // hardware bus.
        EXPECT_THAT(tracks[0].extraOutputs, ElementsAre(hardware[0].name));
    }
}

TEST(RPPToQRBRoutingTests, MainHardwareOutputsAndTheMasterOutputBus) {
    std::vector<RPPTrack> rpp{RPPTrack{.name = "Drums"}, RPPTrack{.name = "Vox"}};
    // Drums has its main send off and Vox keeps it on, so the two tracks take different paths
    // through the mapping.
    rpp[0].mainSend.enabled = 0;
    rpp[0].hwOuts = {RPPHWOut{.destination = 0}, RPPHWOut{.destination = 2, .volume = 0.5}};
    rpp[1].hwOuts = {RPPHWOut{.destination = 4, .sendMode = 3, .volume = 0.5}};
    const std::vector<std::string> mainNames{"Drums", "Vox"};
    std::vector<QRBTrack> tracks{track("MASTER", "routing_folder"), track("Drums"), track("Vox")};
    tracks[1].mainOutputDisconnected = true;
    tracks[2].output = "CR";
    // A bus called Drums already exists, so the hardware outputs of that track become Drums 2 and
    // Drums 3.
    std::vector<QRBBus> buses{{.name = "Drums", .format = "stereo"}, {.name = "MASTER Bus", .format = "stereo"}};
    bool removeControlRoom = false;
    RPPPreflightReport report;
    const auto hardware = RPPToQRBRouting::mapHardwareOutputs(
        {.rppTracks = rpp, .mainTrackNames = mainNames, .masterChannelCount = 2}, tracks, buses, removeControlRoom, report);
    ASSERT_EQ(hardware.size(), 3u);
    EXPECT_EQ(hardware[0].name, "Drums 2");
    // With no main send, the first hardware output takes the place of the main output. The
    // disconnected flag is cleared and the edge is marked as main; the second output stays an
    // extra one.
    EXPECT_EQ(tracks[1].output, "Drums 2");
    EXPECT_FALSE(tracks[1].mainOutputDisconnected);
    EXPECT_TRUE(tracks[1].outputEdges[0].isMain);
    EXPECT_THAT(tracks[1].extraOutputs, ElementsAre("Drums 3"));
    // Vox moves from CR to the master bus, and the master track gets an output bus of its own.
    // That new bus becomes the default monitor, and the caller is told through removeControlRoom
    // that the control room can go.
    EXPECT_EQ(tracks[2].output, "MASTER Bus");
    EXPECT_EQ(tracks[0].output, "MASTER Out");
    EXPECT_TRUE(removeControlRoom);
    EXPECT_EQ(buses[0].name, "MASTER Bus");
    EXPECT_EQ(buses[1].name, "MASTER Out");
    EXPECT_TRUE(buses[1].isDefaultMonitor);
    std::vector<std::string> categories;
    for (const auto& entry : report.entries) categories.push_back(entry.category);
    // The entries are checked in the order they were added, which the next check relies on when it
    // takes the fourth.
    EXPECT_THAT(categories, ElementsAre("Hardware + master output", "Master output", "Hardware feed level",
                                        "Hardware feed level", "Hardware outputs"));
    // A volume of 0.5 is -6.0 dB, and send mode 3 is the pre-fader tap. The hardware feed carries
    // neither, so the message names both.
    EXPECT_THAT(report.entries[3].message, HasSubstr("level -6.0 dB, pre-fader tap dropped"));
}

}  // namespace
