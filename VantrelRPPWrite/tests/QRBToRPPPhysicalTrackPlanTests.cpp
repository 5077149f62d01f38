/*
 * Checks which tracks get direct hardware outputs and which reach the hardware through the master.
 * A fixture holds the hardware map, the sub-bus parents and the bus selection, and each test plans
 * a few tracks against it. A track's main output is looked at first, and sends and extra outputs
 * count only for tracks without a main hardware output. Outputs on the monitor's channels belong
 * to the master and give a track nothing of its own.
 */
#include "VantrelRPPWrite/QRBToRPPPhysicalTrackPlan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace QRBToRPPRoutingProjection;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Channels = std::vector<std::int64_t>;

QRBBus output(std::string name, bool bound = false) {
    QRBBus b{.name = std::move(name), .format = "stereo", .isPhysicalOutput = true};
    if (bound) b.hwBindingName = "Device";
    return b;
}

QRBTrack track(std::string name, std::optional<std::string> out) {
    QRBTrack t;
    t.name = std::move(name);
    t.output = std::move(out);
    return t;
}

QRBSend send(std::string bus) { return QRBSend{.bus = std::move(bus)}; }

// Monitor "Main" on 1-2, "Cue" on 3-4, "Alt Main" also on 1-2, sub-bus "Cue.L" of "Cue".
struct Fixture {
    // Channels count from 1. Cue.R has a parent below but no entry here, which forces the lookup
    // to fall back to the parent's channels.
    HardwareChannelsByBus hw{{"Main", {1, 2}}, {"Cue", {3, 4}}, {"Alt Main", {1, 2}}, {"Cue.L", {3}}, {"Far", {9, 10}}};
    std::map<std::string, std::string> parents{{"Cue.L", "Cue"}, {"Cue.R", "Cue"}};
    // The monitor is known by name and by channels. Alt Main has another name but the same
    // channels 1 and 2, so a comparison by name alone would miss it.
    BusSelection selection{.physicalOutputs = {output("Main"), output("Cue"), output("Alt Main"), output("Far")},
                           .allUnbound = true,
                           .plansHardwareOutputs = true,
                           .monitorBusName = "Main",
                           .monitorHardwareChannels = Channels{1, 2}};
    std::map<std::string, std::string> kinds{};

    PhysicalTrackPlan plan(const std::vector<QRBTrack>& tracks, bool groupMasterTracks = true) const {
        return physicalTrackPlan({tracks, kinds, parents, hw, selection, groupMasterTracks});
    }
};

TEST(QRBToRPPPhysicalTrackPlanTests, MainOutputsReachTheirHardwareChannels) {
    Fixture f;
    const auto plan = f.plan({track("To monitor", "Main"), track("Same channels as monitor", "Alt Main"),
                              track("To cue", "Cue"), track("To cue left", "Cue.L"), track("To cue right", "Cue.R"),
                              track("To nothing physical", "Verb"), track("No output", std::nullopt)});
    // Cue.L uses its own channel 3, while Cue.R, lacking one, takes the full {3, 4} of Cue. The
    // two tracks on channels 1 and 2 are absent because the master already plays there.
    EXPECT_EQ(plan.hardwareOutputsByTrack, (std::map<std::string, Channels>{
                                               {"To cue", {3, 4}}, {"To cue left", {3}}, {"To cue right", {3, 4}}}));
    EXPECT_EQ(plan.masterHardwareChannels, (Channels{1, 2}));
}

TEST(QRBToRPPPhysicalTrackPlanTests, AMasterKindTrackCarriesItsWholeGroup) {
    Fixture f;
    // The track becomes a group master through its kind in this map, not through its name.
    f.kinds = {{"Cue Master", "Master"}};
    const std::vector tracks{track("A", "Cue"), track("Cue Master", "Cue"), track("B", "Cue.L")};
    const auto grouped = f.plan(tracks);
    EXPECT_EQ(grouped.masterGroupOutputs.at("Cue Master"), (Channels{3, 4}));
    // B belongs to the group although it outputs to Cue.L, since membership follows the sub-bus to
    // its parent.
    EXPECT_THAT(grouped.masterGroupMembers.at("Cue Master"), ElementsAre("A", "B"));
    // Members must not keep outputs of their own, or they would be heard beside the group's
    // output.
    EXPECT_THAT(grouped.hardwareOutputsByTrack, IsEmpty());

    const auto ungrouped = f.plan(tracks, false);
    EXPECT_THAT(ungrouped.masterGroupOutputs, IsEmpty());
    EXPECT_EQ(ungrouped.hardwareOutputsByTrack,
              (std::map<std::string, Channels>{{"A", {3, 4}}, {"B", {3}}}));  // the Master track gets none
}

TEST(QRBToRPPPhysicalTrackPlanTests, SendsGetOneParallelHardwareOutput) {
    Fixture f;
    auto preFX = send("Cue");
    preFX.preFX = true;
    preFX.preFader = true;
    preFX.muted = true;
    // A single breakpoint acts as a constant level: -6 dB gives 10^(-6/20), about 0.501187.
    preFX.volume = std::vector{QRBBreakpoint{.position = 0, .value = -6.0}};
    auto automated = send("Cue");
    automated.preFader = true;
    // With two breakpoints the level changes over time, so the fixed gain stays at 1.0 instead of
    // taking either value.
    automated.volume = std::vector{QRBBreakpoint{.position = 0, .value = -6.0}, QRBBreakpoint{.position = 10, .value = 0.0}};
    auto a = track("A", std::nullopt);
    a.sends = {preFX};
    auto b = track("B", std::nullopt);
    b.sends = {automated, send("Main"), send("Verb")};
    auto c = track("C", "Cue");  // has a main hardware output: its sends get none
    c.sends = {send("Far")};
    auto d = track("D", std::nullopt);
    d.extraOutputs = {"Far"};

    const auto plan = f.plan({a, b, c, d});
    EXPECT_EQ(plan.sendHardwareOutputsByTrack,
              (std::map<std::string, Channels>{{"A", {3, 4}}, {"B", {3, 4}}, {"D", {9, 10}}}));
    const auto& pa = plan.sendHardwareParametersByTrack.at("A");
    EXPECT_NEAR(pa.gain, 0.501187, 1e-6);
    // Pre-FX is mode 1 and wins over the pre-fader flag that is also set; pre-fader alone gives
    // mode 3, as for B.
    EXPECT_EQ(pa.mode, 1);
    EXPECT_EQ(pa.muted, 1);
    EXPECT_EQ(plan.sendHardwareParametersByTrack.at("B"), (ParallelHardwareState{.gain = 1.0, .mode = 3, .muted = 0}));
    EXPECT_FALSE(plan.sendHardwareParametersByTrack.contains("D"));  // extra outputs carry no parameters
    // B's sends to Main and Verb add no hardware output, so nothing was replaced and there is
    // nothing to report.
    EXPECT_THAT(plan.notes, IsEmpty());
}

TEST(QRBToRPPPhysicalTrackPlanTests, ALaterSendReplacesAnEarlierOneAndSaysSo) {
    Fixture f;
    auto t = track("Vox", std::nullopt);
    t.sends = {send("Cue")};
    t.extraOutputs = {"Far"};
    const auto plan = f.plan({t});
    // Extra outputs are handled after the sends and a track holds one parallel output, so Far
    // replaces Cue. The note names the one that was lost.
    EXPECT_EQ(plan.sendHardwareOutputsByTrack.at("Vox"), (Channels{9, 10}));
    ASSERT_EQ(plan.notes.size(), 1u);
    EXPECT_THAT(plan.notes[0], HasSubstr("Track 'Vox': the hardware outputs of 'Cue' were left out"));
}

TEST(QRBToRPPPhysicalTrackPlanTests, BoundOutputsPlanNoSendsAndNoMasterChannels) {
    Fixture f;
    // Clearing this flag drops the send outputs, the master channels and the monitor folder, but
    // main outputs such as Vox on Cue are still planned.
    f.selection.allUnbound = false;
    auto t = track("Vox", "Cue");
    t.sends = {send("Far")};
    auto folder = track("Main Folder", "Main");
    folder.isRoutingFolder = true;
    const auto plan = f.plan({t, folder});
    EXPECT_EQ(plan.hardwareOutputsByTrack.at("Vox"), (Channels{3, 4}));
    EXPECT_THAT(plan.sendHardwareOutputsByTrack, IsEmpty());
    EXPECT_FALSE(plan.masterHardwareChannels.has_value());
    EXPECT_FALSE(plan.monitorFolderTrack.has_value());

    f.selection.allUnbound = true;
    // The same tracks with the flag set again show that the flag alone had held back the monitor
    // folder.
    EXPECT_EQ(f.plan({t, folder}).monitorFolderTrack, "Main Folder");
}

}  // namespace
