// The mixer of a document as the session description of a Cubase/Nuendo build: output
// buses (main bus, child buses of the master's sub-paths, hardware outputs), each
// track's main output, its sends and additional outputs as send slots; tables of cases
// on small documents, and documents of the three readers where nothing a track sends may
// be lost without a word.
#include "VantrelSteinbergTarget/Projection/CPRMixerProjection.h"
#include "VantrelSteinbergTarget/Projection/CPRSessionProjection.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelSteinbergTarget/Projection/tests/CPRRealDocuments.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace QRBToSteinbergMixerAdapter;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The cases differ in name, kind and format; all else keeps its defaults, so a case sets just the
// field it is about. The strings are taken by value and moved in, which saves a second copy.
QRBTrack trackOf(std::string name, QRBTrackKind::Case kind, std::string format = "stereo") {
    QRBTrack track;
    track.name = std::move(name);
    track.kind = QRBTrackKind{.value = kind};
    track.format = std::move(format);
    return track;
}

// Sub-paths stay empty here and are added by the one test that needs them. The flag matters
// because a hardware output in a surround format can get a bus of its own in the plan.
QRBBus busOf(std::string name, std::string format, bool physical = false) {
    return QRBBus{.name = std::move(name), .format = std::move(format), .isPhysicalOutput = physical};
}

// Joins name and format so that one comparison covers both, along with the number and the order of
// the planned buses. Child buses are not part of the text.
std::vector<std::string> busNames(const OutputPlan& plan) {
    std::vector<std::string> out;
    for (const auto& bus : plan.buses) out.push_back(bus.name + " " + bus.format);
    return out;
}

TEST(CPRMixerProjection, OutputBusesOfMasterTracksBusesAndHardwareOutputs) {
    // In these cases an empty bus list goes together with no main bus name and the format stereo:
    // the plan has nothing to create. The main name is compared with both the main bus name and
    // the default output name.
    struct Case {
        std::string what;
        QRBSession session;
        std::vector<std::string> buses;
        std::optional<std::string> main;
        std::string mainFormat;
    };
    std::vector<Case> cases;
    {
        QRBSession s;
        auto master = trackOf("Master", QRBTrackKind::master);
        master.output = "Out 1-2";
        s.tracks = {master};
        s.buses = {busOf("Out 1-2", "Stereo", true)};
        cases.push_back({"a stereo session keeps its stereo main output", s, {}, std::nullopt, "stereo"});
    }
    {
        QRBSession s;
        auto master = trackOf("Master", QRBTrackKind::master, "5.1");
        master.output = "Surround Out";
        s.tracks = {master};
        s.buses = {busOf("Surround Out", "5.1", true)};
        // The main bus takes its name from the master's output, because the session lists a bus of
        // that name; the master's own format gives the width.
        cases.push_back({"a 5.1 master on a known output names its bus", s, {"Surround Out 5.1"}, "Surround Out", "5.1"});
    }
    {
        QRBSession s;
        auto master = trackOf("Master", QRBTrackKind::master, "5.1");
        master.output = "Nowhere";
        s.tracks = {master};
        // No bus is listed here, so the name "Nowhere" is not taken over. The width survives all
        // the same: the bus becomes "Main Mix" in 5.1.
        cases.push_back({"a 5.1 master on an unknown output is Main Mix", s, {"Main Mix 5.1"}, "Main Mix", "5.1"});
    }
    {
        QRBSession s;
        auto folder = trackOf("Master", QRBTrackKind::routing_folder, "7.1");
        s.tracks = {folder};
        cases.push_back({"a routing folder not named MASTER still widens the main bus", s, {"Main Mix 7.1"}, "Main Mix", "7.1"});
    }
    {
        QRBSession s;
        auto aux = trackOf("FX", QRBTrackKind::aux);
        aux.input = "FX Bus";
        aux.output = "Out";
        s.tracks = {aux};
        s.buses = {busOf("FX Bus", "5.1")};
        cases.push_back({"a 5.1 bus some track receives does not widen the main bus", s, {}, std::nullopt, "stereo"});
        // The case pushed just above holds its own copy of the session, so clearing the output
        // changes the next case alone. An aux without an output no longer counts as receiving "FX
        // Bus", and the 5.1 bus then widens the main bus.
        s.tracks[0].output.reset();
        cases.push_back({"the same bus no track receives does", s, {"Main Mix 5.1"}, "Main Mix", "5.1"});
    }
    {
        QRBSession s;
        s.buses = {busOf("A", "7.1"), busOf("B", "7.0.2"), busOf("C", "5.1")};
        // The list runs 8, 9 and 6 channels: B replaces A, and C does not bring the width down
        // again. A plan that took the first or the last surround bus would fail here.
        cases.push_back({"7.0.2 (9 channels) beats 7.1, 5.1 after it changes nothing", s, {"Main Mix 7.0.2"}, "Main Mix", "7.0.2"});
    }
    {
        QRBSession s;
        auto master = trackOf("Master", QRBTrackKind::master, "5.1.2");
        s.tracks = {master};
        // The format has 5 + 1 + 2 = 8 channels, as many as 7.1, and still does not widen the main
        // bus: the format itself must be one the plan knows, not just wide enough.
        cases.push_back({"a 5.1.2 master is off the ladder", s, {}, std::nullopt, "stereo"});
    }
    {
        QRBSession s;
        s.buses = {busOf("Stereo Out", "stereo", true), busOf("Wide Out", "7.1", true), busOf("Height", "5.1.2", true)};
        // This has to stay the last case pushed, because the checks after the loop read its
        // session through cases.back().
        cases.push_back({"hardware outputs: Stereo Out has no bus of its own, 7.1 becomes one, 5.1.2 none",
                         s,
                         {"Main Mix 7.1", "Wide Out 7.1"},
                         "Main Mix",
                         "7.1"});
    }
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        const auto plan = planOutputs(test.session, "cpr");
        EXPECT_EQ(busNames(plan), test.buses);
        EXPECT_EQ(plan.mainBusName, test.main);
        EXPECT_EQ(plan.defaultOutputName, test.main);
        EXPECT_EQ(plan.mainFormat, test.mainFormat);
    }
    // The hardware warnings and Stereo Out's table entry.
    const auto hardware = planOutputs(cases.back().session, "cpr");
    EXPECT_THAT(hardware.warnings, ElementsAre("Hardware bus 'Height': format 5.1.2 has no Cubase output-bus template — dropped"));
    // Although no bus is planned for it, the hardware output stays in the format table, where the
    // routing of tracks and sends can look its name up.
    EXPECT_EQ(hardware.busFormats.at("Stereo Out"), "stereo");
}

TEST(CPRMixerProjection, TheMastersSubPathsBecomeChildBusesOfTheMainBus) {
    QRBSession s;
    auto master = trackOf("Master", QRBTrackKind::master, "5.1");
    master.input = "Mix Bus";
    s.tracks = {master};
    auto bus = busOf("Mix Bus", "5.1");
    // The four sub-paths take different ways: a known format; an unknown format whose channel list
    // is recognised; an unknown format whose list is not; and a second "Front" that must not
    // replace the first.
    bus.subPaths = {{.name = "Front", .format = "Stereo"},
                    {.name = "Quad", .format = "odd", .channels = {1, 2, 5, 6}},
                    {.name = "Strange", .format = "odd", .channels = {1, 2, 3, 4}},
                    {.name = "Front", .format = "mono"}};
    s.buses = {bus};
    s.masterVolumeDb = -3.5;
    const auto plan = planOutputs(s, "npr");
    // Child buses hang on the main bus and are not buses of the plan themselves, so one entry is
    // expected. The check has to stop the test, as the next line reads buses[0].
    ASSERT_EQ(plan.buses.size(), 1u);
    EXPECT_EQ(plan.buses[0].subPaths,
              (std::vector<CPRBusSubPath>{{"Main Mix.LR", {1, 2}}, {"Main Mix.LRLsRs", {1, 2, 5, 6}}}));
    // Routes lead from the session's sub-path names to the names in the project. Four sub-paths
    // give three routes, since the second "Front" adds none, and "Strange" still gets one, to the
    // main bus, so a track routed to it has somewhere to go.
    EXPECT_EQ(plan.subPathRoutes, (std::map<std::string, std::string>{
                                      {"Front", "Main Mix.LR"}, {"Quad", "Main Mix.LRLsRs"}, {"Strange", "Main Mix"}}));
    // The child bus gets its format from its channels, not from the text "odd" in the session: the
    // four speakers 1, 2, 5 and 6 give "4.0".
    EXPECT_EQ(plan.busFormats.at("Main Mix.LRLsRs"), "4.0");
    EXPECT_EQ(plan.masterInputs, std::set<std::string>{"Mix Bus"});
    EXPECT_THAT(plan.warnings, ElementsAre("Output sub-path 'Strange': unrecognised format 'odd' — tracks routed to it fall back to Main Mix"));
    EXPECT_EQ(plan.masterVolumeDb, -3.5);
    // Unity is no level of its own, so the plan leaves the value empty. Negative zero compares
    // equal to zero and must go the same way.
    for (const double level : {0.0, -0.0}) {
        s.masterVolumeDb = level;
        EXPECT_EQ(planOutputs(s, "cpr").masterVolumeDb, std::nullopt);
    }
    // Channel numbers 1 to 6 have speaker letters; 7 has none and is written as "Ch" and its
    // number. Child bus names are built from the same letters, as in "Main Mix.LRLsRs".
    EXPECT_EQ(speakerLetters({1, 2, 3, 4, 5, 6, 7}), "LRCLfeLsRsCh7");
}

TEST(CPRMixerProjection, ATracksOutputGoesWhereTheProjectCanTakeIt) {
    // The plans are filled in by hand, so a failure here points at planTrackOutput and not at
    // planOutputs.
    OutputPlan surround;
    surround.mainBusName = surround.defaultOutputName = "Main Mix";
    surround.mainFormat = "5.1";
    surround.busFormats = {{"Main Mix", "5.1"}, {"Main Mix.LR", "stereo"}, {"Out 3-4", "stereo"}};
    surround.subPathRoutes = {{"Front", "Main Mix.LR"}};
    surround.masterInputs = {"Mix Bus"};
    // Left at its defaults: no main bus name and an empty format table. A track that finds no
    // place therefore ends with no output name, which stands for the default output.
    OutputPlan stereo;
    GroupPlan groups;
    groups.groupNames = {"Drums", "Wide"};
    groups.groupFormats = {{"Drums", "stereo"}, {"Wide", "7.1"}};
    // A track names the bus it feeds, while the project needs the group that listens to that bus.
    // "Drum Bus" is looked up here and "Drums" is what the track gets, if the group's format can
    // take the track.
    groups.inputToGroup = {{"Drum Bus", "Drums"}, {"Wide Bus", "Wide"}};
    struct Case {
        std::string what;
        std::string format;
        std::optional<std::string> output;
        bool disconnected;
        // Points at one of the two plans above, which live as long as the table does.
        const OutputPlan* plan;
        std::optional<std::string> expected;
        bool warned;
    };
    // A fallback by itself is not worth a warning; losing a named output is. With no output or a
    // disconnected one the result is empty and silent, whereas "Aux 7" and the group that is too
    // narrow also fall back but are named. Disconnected wins over a bus that does exist.
    const std::vector<Case> cases = {
        {"a stereo track into a 7.1 group", "stereo", "Wide Bus", false, &stereo, "Wide", false},
        {"a 5.1 track into a stereo group falls to the 5.1 main bus", "5.1", "Drum Bus", false, &surround, "Main Mix", true},
        {"the same in a stereo session: the default output", "5.1", "Drum Bus", false, &stereo, std::nullopt, true},
        {"a sub-path's child bus, whatever the format", "mono", "Front", false, &surround, "Main Mix.LR", false},
        {"the master's input is the main bus", "stereo", "Mix Bus", false, &surround, "Main Mix", false},
        {"a hardware output bus", "stereo", "Out 3-4", false, &surround, "Out 3-4", false},
        {"disconnected", "stereo", "Out 3-4", true, &surround, std::nullopt, false},
        {"no output: the default", "stereo", std::nullopt, false, &surround, std::nullopt, false},
        {"an unknown output is named", "stereo", "Aux 7", false, &stereo, std::nullopt, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        auto track = trackOf("T", QRBTrackKind::audio, test.format);
        track.output = test.output;
        track.mainOutputDisconnected = test.disconnected;
        const auto routed = planTrackOutput(track, "T", test.format, *test.plan, groups);
        EXPECT_EQ(routed.output, test.expected);
        EXPECT_EQ(!routed.warnings.empty(), test.warned);
        if (test.warned) {
            EXPECT_THAT(routed.warnings[0], HasSubstr("Track 'T': output '"));
        }
    }
}

TEST(CPRMixerProjection, SendsTakeTheirSlotsLevelsPansAndSwitches) {
    OutputPlan plan;
    plan.busFormats = {{"Aux", "stereo"}, {"Mono", "mono"}, {"Wide", "5.1"}};
    const GroupPlan groups;
    struct Case {
        std::string what;
        std::string format;
        std::vector<QRBSend> sends;
        std::vector<CPRSendWriteSpec> expected;
        std::vector<std::string> warnings;
    };
    QRBSend automated{.slot = 1, .bus = "Aux"};
    // The points are in samples and the expected lanes in seconds: 48000 / 48000 = 1.0. The fixed
    // level and pans beside the lanes are the values of the first point.
    automated.volume = std::vector<QRBBreakpoint>{{0, -6.0}, {48000, -12.0}};
    // On a stereo send a balance moves one edge of the full width -1 to 1. 50 moves the left edge
    // to -1 + 2 * 0.5 = 0 and leaves the right at 1; -50 moves the right edge to 0 and leaves the
    // left at -1.
    automated.pan = std::vector<QRBIntegerPoint>{{0, 50}, {48000, -50}};
    CPRSendWriteSpec automatedSpec{.slot = 1, .destination = "Aux", .level = -6.0, .on = true, .pan = 0.0, .panR = 1.0};
    automatedSpec.volumePoints = std::vector<CPRAutomationPoint>{{0.0, -6.0}, {1.0, -12.0}};
    automatedSpec.panPoints = std::vector<CPRAutomationPoint>{{0.0, 0.0}, {1.0, -1.0}};
    automatedSpec.panRPoints = std::vector<CPRAutomationPoint>{{0.0, 1.0}, {1.0, 0.0}};
    QRBSend late{.slot = 0, .bus = "Mono"};
    // A single point would be a fixed level if it stood at 0. Here it starts a second in, so it
    // gives both the level and a lane with one point.
    late.volume = std::vector<QRBBreakpoint>{{48000, -6.0}};
    CPRSendWriteSpec lateSpec{.slot = 0, .destination = "Mono", .level = -6.0, .on = true};
    lateSpec.volumePoints = std::vector<CPRAutomationPoint>{{1.0, -6.0}};
    QRBSend silent{.bus = "Aux"};
    // Minus infinity is not carried into the level; the send gets -144 dB and stays switched on.
    silent.volume = std::vector<QRBBreakpoint>{{0, -std::numeric_limits<double>::infinity()}};
    // A send keeps the slot it asks for if that is free, else it takes the next one, and a send
    // without a slot takes the lowest free one. A slot past the eight ends the pass, so in the
    // second case even the send for slot 0 behind it is not written.
    const std::vector<Case> cases = {
        {"slots 2, 2 and none take 2, 3 and 0",
         "stereo",
         {{.slot = 2, .bus = "Aux"}, {.slot = 2, .bus = "Aux"}, {.bus = "Mono"}},
         {{.slot = 2, .destination = "Aux", .on = true}, {.slot = 3, .destination = "Aux", .on = true}, {.slot = 0, .destination = "Mono", .on = true}},
         {}},
        {"slot 9 ends the pass",
         "stereo",
         {{.slot = 9, .bus = "Aux"}, {.slot = 0, .bus = "Aux"}},
         {},
         {"Track 'T': more than 8 sends — extra dropped"}},
        {"a balance of 50 keeps the full width on the right, pre-fader, muted",
         "stereo",
         {{.bus = "Aux", .preFader = true, .muted = true, .pan = std::vector<QRBIntegerPoint>{{0, 50}}}},
         {{.slot = 0, .destination = "Aux", .pre = true, .on = false, .pan = 0.0, .panR = 1.0}},
         {}},
        {"-50: left at the edge", "stereo", {{.bus = "Aux", .pan = std::vector<QRBIntegerPoint>{{0, -50}}}},
         {{.slot = 0, .destination = "Aux", .on = true, .pan = -1.0, .panR = 0.0}}, {}},
        {"automation becomes lanes", "stereo", {automated}, {automatedSpec}, {}},
        {"one point later than 0 is a lane too", "mono", {late}, {lateSpec}, {}},
        {"silence is -144 dB", "mono", {silent}, {{.slot = 0, .destination = "Aux", .level = -144.0, .on = true}}, {}},
        {"a mono send's pan is its position", "mono", {{.bus = "Mono", .pan = std::vector<QRBIntegerPoint>{{0, -40}}}},
         {{.slot = 0, .destination = "Mono", .on = true, .pan = -0.4}}, {}},
        {"5.1 into stereo needs a downmixer", "5.1", {{.bus = "Aux"}}, {},
         {"Track 'T': send 5.1 \u2192 'Aux' (stereo) needs a downmixer — dropped"}},
        {"a bus nothing receives is named", "stereo", {{.bus = "Reverb"}}, {},
         {"Track 'T': send to 'Reverb' dropped — no bus or group of that name is written"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        auto track = trackOf("T", QRBTrackKind::audio, test.format);
        track.sends = test.sends;
        const auto projected = projectSends(track, "T", test.format, 48000.0, plan, groups);
        EXPECT_EQ(projected.sends, test.expected);
        EXPECT_EQ(projected.warnings, test.warnings);
    }
}

TEST(CPRMixerProjection, AdditionalOutputsFillTheFreeSlots) {
    OutputPlan plan;
    plan.busFormats = {{"Out 3-4", "stereo"}, {"Out 5", "mono"}, {"Out 5.1", "5.1"}};
    auto track = trackOf("T", QRBTrackKind::audio, "stereo");
    // This send holds slot 0, so the additional outputs start at slot 1.
    track.sends = {{.slot = 0, .bus = "Out 3-4"}};
    // Of the six edges the main one is passed over, three become sends and two are dropped with a
    // warning: the width of 7 and the unknown bus.
    track.outputEdges = {{.bus = "Main", .isMain = true},
                         {.bus = "Out 3-4", .gain = 0.5, .pan = -0.25, .preFX = true},
                         {.bus = "Out 5", .gain = 0.0, .sourceWidth = 1, .polarityInverted = true},
                         {.bus = "Out 5.1", .pan = 0.5, .sourceStart = 2, .sourceWidth = 6},
                         {.bus = "Out 5.1", .sourceWidth = 7},
                         {.bus = "Nowhere"}};
    // These names add neither a send nor a warning here: the count below is the one send plus the
    // three edges.
    track.extraOutputs = {"Main", "Out 5"};
    const auto projected = projectSends(track, "T", "stereo", 48000.0, plan, {});
    ASSERT_EQ(projected.sends.size(), 4u);
    EXPECT_EQ(projected.sends[1].slot, 1);
    EXPECT_EQ(projected.sends[1].sourceFormat, "stereo");
    // The edge's gain is linear: 20 * log10(0.5) = -6.0206 dB. A gain of 0 has no finite logarithm
    // and becomes -144 dB below.
    EXPECT_NEAR(projected.sends[1].level, -6.0206, 1e-3);
    EXPECT_EQ(projected.sends[1].pan, -1.0);
    // The balance of an edge runs from -1 to 1, and -0.25 pulls the right edge in to 1 - 2 * 0.25
    // = 0.5, by the same rule as for sends.
    EXPECT_EQ(projected.sends[1].panR, 0.5);
    EXPECT_EQ(projected.sends[2].level, -144.0);
    EXPECT_EQ(projected.sends[2].pan, 0.0);
    EXPECT_EQ(projected.sends[3].destination, "Out 5.1");
    // Into a 5.1 bus no pan is written at all; the balance of 0.5 is given up and named in the
    // warnings.
    EXPECT_EQ(projected.sends[3].pan, std::nullopt);
    EXPECT_THAT(projected.warnings,
                ElementsAre("Track 'T': additional output 'Out 3-4' pre-FX tap becomes Steinberg pre-fader (no pre-FX send tap)",
                            "Track 'T': additional output 'Out 5' polarity has no Steinberg send control",
                            "Track 'T': wide additional output 'Out 5.1' balance is not represented by the Steinberg multipanner",
                            "Track 'T': additional output 'Out 5.1' source channel offset 2 has no Steinberg send map",
                            "Track 'T': additional output 'Out 5.1' has unsupported source width 7 — dropped",
                            "Track 'T': additional output 'Nowhere' is not a writable Steinberg Output bus — dropped"));
    // Nine outputs on a track without sends: the ninth finds no slot.
    auto crowded = trackOf("T", QRBTrackKind::audio, "stereo");
    for (int k = 0; k < 9; ++k) crowded.outputEdges.push_back({.bus = "Out 3-4"});
    const auto full = projectSends(crowded, "T", "stereo", 48000.0, plan, {});
    EXPECT_EQ(full.sends.size(), 8u);
    EXPECT_THAT(full.warnings, ElementsAre("Track 'T': no free Steinberg send slot for additional output 'Out 3-4' — dropped"));
}

TEST(CPRMixerProjection, AMonoTrackWidenedByItsInsertsSendsStereo) {
    // The channel counts are optional because an insert may not declare them, and such a gap must
    // be told apart from a declared count.
    const auto insert = [](std::int64_t slot, std::optional<std::int64_t> in, std::optional<std::int64_t> out) {
        QRBInsert i;
        i.slot = slot;
        i.declaredInputChannels = in;
        i.declaredOutputChannels = out;
        return i;
    };
    // The inserts are followed by slot and not by their place in the list: slot 0 keeps the track
    // mono, then slot 1 takes one channel in and gives two out.
    EXPECT_EQ(effectiveSendSourceFormat("mono", {insert(1, 1, 2), insert(0, 1, 1)}), "stereo");
    // Once widened, the track stays stereo: the insert at slot 2 with one channel in and out does
    // not narrow it again.
    EXPECT_EQ(effectiveSendSourceFormat("mono", {insert(0, 1, 2), insert(1, 2, 2), insert(2, 1, 1)}), "stereo");
    // An insert that does not declare its input breaks the chain, and the track counts as mono
    // although a widening came before it.
    EXPECT_EQ(effectiveSendSourceFormat("mono", {insert(0, 1, 2), insert(1, std::nullopt, 2)}), "mono");
    EXPECT_EQ(effectiveSendSourceFormat("mono", {insert(0, 1, 1)}), "mono");
    EXPECT_EQ(effectiveSendSourceFormat("mono", {insert(0, 2, 1)}), "mono");
    EXPECT_EQ(effectiveSendSourceFormat("5.1", {insert(0, 1, 2)}), "5.1");
    OutputPlan plan;
    plan.busFormats = {{"Aux", "stereo"}, {"Wide", "5.1"}};
    auto track = trackOf("Vox", QRBTrackKind::audio, "mono");
    track.inserts = {insert(0, 1, 1), insert(1, 1, 2)};
    // One track with two destinations shows that the widening is applied per send: it counts into
    // the stereo bus and not into the 5.1 bus.
    track.sends = {{.bus = "Aux", .pan = std::vector<QRBIntegerPoint>{{0, 50}}}, {.bus = "Wide"}};
    const auto projected = projectSends(track, "Vox", "mono", 48000.0, plan, {});
    ASSERT_EQ(projected.sends.size(), 2u);
    EXPECT_EQ(projected.sends[0].sourceFormat, "stereo");
    EXPECT_EQ(projected.sends[0].pan, 0.0);
    EXPECT_EQ(projected.sends[0].panR, 1.0);
    EXPECT_EQ(projected.sends[1].sourceFormat, std::nullopt) << "into 5.1 the track stays mono";
    EXPECT_THAT(projected.warnings, ElementsAre("Track 'Vox': two send pan channels are retained, but the widening insert's "
                                                "audio processing is not represented in the target."));
}

// Documents of the three readers: every send and every additional output of a written
// audio track is a send of its description or a warning naming the track.
// An instrument or sampler track's channel is a stereo audio channel: its output and
// sends are planned as an audio track's; a MIDI track has no audio channel, and what it
// sent or fed is named as dropped.
TEST(CPRMixerProjection, InstrumentTracksRouteAndSendAsAudioTracksDo) {
    QRBSession session;
    session.sampleRate = 48000;
    session.buses = {busOf("Aux", "stereo")};
    // The format says mono on purpose, since the channel of an instrument track is stereo whatever
    // the track states.
    auto keys = trackOf("Keys", QRBTrackKind::Instrument, "mono");
    keys.output = "Aux";
    keys.sends = {QRBSend{.slot = 1, .bus = "Aux", .preFader = true}, QRBSend{.bus = "Reverb"}};
    auto off = trackOf("Off", QRBTrackKind::Sampler);
    off.output = "Aux";
    off.mainOutputDisconnected = true;
    auto notes = trackOf("Notes", QRBTrackKind::MIDI);
    notes.output = "Aux";
    notes.sends = {QRBSend{.bus = "Aux"}};
    session.tracks = {keys, off, notes};
    const auto projected = QRBToSteinbergAdapter::projectSteinbergSession(session, {.target = "cpr", .planning = true});
    // Instrument, sampler and MIDI tracks share one list in the order of the session, which the
    // indices below rely on.
    ASSERT_EQ(projected.spec.midiTracks.size(), 3u);
    const auto& instrument = projected.spec.midiTracks[0];
    EXPECT_EQ(instrument.output, "Aux");
    EXPECT_FALSE(instrument.outputOff);
    EXPECT_EQ(instrument.sends, (std::vector<CPRSendWriteSpec>{{.slot = 1, .destination = "Aux", .pre = true, .on = true}}));
    // A disconnected output needs its own flag: an empty output name alone would mean the default
    // output.
    EXPECT_TRUE(projected.spec.midiTracks[1].outputOff);
    EXPECT_FALSE(projected.spec.midiTracks[1].output);
    EXPECT_TRUE(projected.spec.midiTracks[2].sends.empty());
    EXPECT_FALSE(projected.spec.midiTracks[2].output);
    // Compares the whole line, so a changed word in a warning fails the test as well.
    const auto warned = [&](const std::string& line) {
        return std::find(projected.warnings.begin(), projected.warnings.end(), line) != projected.warnings.end();
    };
    EXPECT_TRUE(warned("Track 'Keys': send to 'Reverb' dropped — no bus or group of that name is written"));
    EXPECT_TRUE(warned("Track 'Notes': 1 send(s) (to 'Aux') not written — a CPR MIDI track has no audio channel (its "
                       "output is a MIDI port); dropped"));
    EXPECT_TRUE(warned("Track 'Notes': its audio output to 'Aux' not written — a CPR MIDI track has no audio channel "
                       "(its output is a MIDI port); dropped"));
}

TEST(CPRMixerProjection, NothingATrackSendsIsLostWithoutAWord) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Source {
        const char* kind;
        const char* file;
    };
    const std::vector<Source> sources = {
        {"rpp", "intrusion__music.rpp"},
        {"rpp", "12spk-measure__audio.rpp"},
        {"rpp", "shreyasgune-reaper_projects__DrumTemplates.rpp"},
        {"rpp", "shreyasgune-reaper_projects__gman-recording-template.rpp"},
        {"ptx", "Musc156__Vocal Comping Session.Edited.ptx"},
        {"cpr", "takahito-ogata-20241020A_Tabidatinotoki__20241020A_Tabidatinotoki.cpr"},
    };
    for (const auto& source : sources) {
        SCOPED_TRACE(source.file);
        const auto path = SharedFixtures::corpusFile(source.kind, source.file);
        const QRBSession session = CPRRealDocuments::documentOf(source.kind, path);
        const auto projected = QRBToSteinbergAdapter::projectSteinbergSession(session, {.target = "cpr", .planning = true});
        std::size_t sendsOfWrittenTracks = 0;
        // An audio track's channel sends, and so does an instrument track's; a MIDI
        // track has no audio channel: it keeps none of its sends.
        std::map<std::string, const std::vector<CPRSendWriteSpec>*> written;
        // The map points into the projection's own vectors, so the projection must stay unchanged
        // while it is in use. MIDI tracks are entered after audio tracks and take over an entry of
        // the same name.
        for (const auto& spec : projected.spec.audioTracks) written[spec.name] = &spec.sends;
        for (const auto& spec : projected.spec.midiTracks) written[spec.name] = &spec.sends;
        const auto sends = [](QRBTrackKind kind) {
            return kind == QRBTrackKind::audio || kind == QRBTrackKind::MIDI || kind == QRBTrackKind::Instrument ||
                   kind == QRBTrackKind::Sampler;
        };
        for (const auto& track : session.tracks) {
            const auto spec = written.find(track.name);
            // Tracks of other kinds, and those with no written track of the same name, are passed
            // over and do not add to the count.
            if (!sends(track.kind) || spec == written.end()) continue;
            std::size_t outputs = 0;
            // The comparison adds 1 for an edge that is not the main one and 0 for the main one,
            // which is routed as the track's output and takes no slot.
            for (const auto& edge : track.outputEdges) outputs += !edge.isMain;
            const std::size_t carried = track.sends.size() + outputs;
            sendsOfWrittenTracks += carried;
            std::size_t named = 0;
            for (const auto& warning : projected.warnings)
                named += warning.starts_with("Track '" + track.name + "': ") &&
                         (warning.find("send") != std::string::npos || warning.find("output") != std::string::npos);
            // A track that keeps fewer sends than it had says so.
            if (spec->second->size() < carried) {
                // One warning may stand for several lost sends, as the one about more than eight
                // does, so at least one is asked for and not one per send.
                EXPECT_GE(named, 1u) << track.name;
            }
            EXPECT_LE(spec->second->size(), 8u);
        }
        // Puts the number of sends looked at into the test report, which shows how much a document
        // really put to the test.
        RecordProperty(std::string("sends_") + source.file, static_cast<int>(sendsOfWrittenTracks));
    }
}

}  // namespace
