/*
 * Checks planGroups, which turns the aux and routing-folder tracks of a session into Cubase group
 * or FX tracks. Small helpers build tracks and buses, plan() wraps them in a session and runs
 * planGroups, and groupNamed() finds a result by name. The tests follow the decisions in the
 * GroupPlan: group or FX by what feeds the track, format and output with their fallbacks,
 * disconnected endpoints for sends no track receives, and fader level, automation and order. The
 * last two read real Cubase projects through the reader and plan them at their own sample rate.
 */
#include "VantrelSteinbergTarget/Projection/CPRGroupProjection.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelSteinbergReadAdapter/SteinbergQRBSourceRouter.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace QRBToSteinbergMixerAdapter;

QRBTrack track(std::string name, QRBTrackKind::Case kind, std::string format = "stereo") {
    QRBTrack t;
    t.name = std::move(name);
    t.kind = QRBTrackKind{kind};
    t.format = std::move(format);
    return t;
}

QRBTrack audioTo(std::string name, std::string output, std::string format = "stereo") {
    auto t = track(std::move(name), QRBTrackKind::audio, std::move(format));
    t.output = std::move(output);
    return t;
}

QRBTrack sending(std::string name, std::vector<std::string> buses) {
    auto t = track(std::move(name), QRBTrackKind::audio);
    for (auto& bus : buses) t.sends.push_back(QRBSend{.bus = std::move(bus)});
    return t;
}

QRBBus bus(std::string name, std::string format) { return QRBBus{.name = std::move(name), .format = std::move(format)}; }

// Fixes the sample rate at 48000, which turns positions in samples into the seconds of automation
// points.
GroupPlan plan(std::vector<QRBTrack> tracks, std::vector<QRBBus> buses = {}, GroupOutputs outputs = {}) {
    QRBSession session;
    session.tracks = std::move(tracks);
    session.buses = std::move(buses);
    ColourRegistry colours;
    return planGroups(session, 48000.0, outputs, colours);
}

// Returns a pointer into the plan, so the plan has to outlive it; callers keep theirs in a named
// variable. Null means there is no group of that name.
const CPRGroupTrackSpec* groupNamed(const GroupPlan& p, const std::string& name) {
    const auto found = std::find_if(p.groupTracks.begin(), p.groupTracks.end(), [&](const auto& g) { return g.name == name; });
    return found == p.groupTracks.end() ? nullptr : &*found;
}

GroupOutputs mainBus(std::string format) {
    // The format is copied into the map first and moved from last. Initialisers in braces run left
    // to right, so both places get the value.
    return GroupOutputs{.busFormats = {{"Main", format}}, .defaultOutputName = "Main", .mainFormat = std::move(format)};
}

TEST(CPRGroupProjectionTest, AuxTracksBecomeGroupsOrFXTracksByWhatTheyReceive) {
    auto withType = track("Typed", QRBTrackKind::aux);
    // The raw type alone decides here: nothing feeds Typed, yet unlike Idle, which is not fed
    // either, it becomes an FX track.
    withType.typeRaw = "FXChannel";
    const auto p = plan({track("Sub", QRBTrackKind::aux), track("Verb", QRBTrackKind::aux), track("Both", QRBTrackKind::routing_folder),
                         track("Sub", QRBTrackKind::aux), withType, track("Idle", QRBTrackKind::aux), audioTo("Kick", "Sub"),
                         sending("Vox", {"Verb", "Both"}), audioTo("Snare", "Both"), track("MASTER", QRBTrackKind::routing_folder)});
    struct Expected {
        std::string name;
        std::string kind;
    };
    // Sub and Both have a track's output routed to them, so they are groups, even though Both also
    // receives a send. Verb receives only a send and becomes an FX track. The second Sub adds
    // nothing, and MASTER gets no entry although it is a routing folder like Both.
    const std::vector<Expected> expected{{"Sub", "group"}, {"Verb", "fx"}, {"Both", "group"}, {"Typed", "fx"}, {"Idle", "group"}};
    ASSERT_EQ(p.groupTracks.size(), expected.size()) << "one group per name, none for the master path";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(p.groupTracks[i].name, expected[i].name);
        EXPECT_EQ(p.groupTracks[i].kind, expected[i].kind);
        EXPECT_FALSE(p.groupTracks[i].flag);
    }
}

TEST(CPRGroupProjectionTest, AGroupReceivesTheBusItsInputNamesAndItsOwnName) {
    auto aux = track("Drum Bus", QRBTrackKind::aux);
    aux.input = "drums";
    const auto p = plan({aux, audioTo("Kick", "drums"), sending("Vox", {"Drum Bus"})}, {bus("drums", "Stereo")});
    // Both names lead to the one group: the bus its input names, which Kick plays into, and its
    // own name, which Vox sends to.
    EXPECT_EQ(p.inputToGroup.at("drums"), "Drum Bus");
    EXPECT_EQ(p.inputToGroup.at("Drum Bus"), "Drum Bus");
    ASSERT_EQ(p.groupTracks.size(), 1u);
    EXPECT_EQ(p.groupTracks[0].kind, "group") << "fed by a track's output, whatever sends it receives";
    EXPECT_EQ(p.groupTracks[0].format, "stereo") << "the input bus's format, lower case";
    EXPECT_EQ(p.groupTracks[0].inputs, std::vector<std::string>{"drums"}) << "the buses it receives, for a report";
}

TEST(CPRGroupProjectionTest, FormatsOutputsAndTheirFallbacks) {
    struct Case {
        std::string label;
        std::vector<QRBTrack> tracks;
        std::vector<QRBBus> buses;
        GroupOutputs outputs;
        std::string group;
        std::optional<std::string> format;  // none: no group track
        std::optional<std::string> output;
        std::string warning;  // "" for none
        std::string info;
    };
    auto ret = track("Return", QRBTrackKind::aux);
    ret.output = "Surround";
    auto ret702 = ret;
    ret702.output = "Height";
    auto wide = track("Wide", QRBTrackKind::aux, "5.1");
    auto wideToStereo = wide;
    wideToStereo.output = "Narrow";
    auto disconnected = wide;
    // The group names the main bus as well, to show that the disconnected state wins: its output
    // stays empty, and it keeps 5.1 where a connected group beside a stereo main bus is demoted.
    disconnected.mainOutputDisconnected = true;
    disconnected.output = "Main";
    // A return, fed by sends only, takes the width of its output bus: stereo into Surround becomes
    // 5.1, while a 7.0.2 bus leaves it stereo. A 5.1 group without output becomes stereo when the
    // main bus is stereo, but beside a 5.1 main bus it keeps its width and is routed there by
    // name. Wide into the stereo group Narrow is turned down with a warning and then takes that
    // same fallback to Main.
    const std::vector<Case> cases{
        {"a return takes its output bus's width",
         {ret, sending("Vox", {"Return"})}, {bus("Surround", "5.1")}, {}, "Return", "5.1", std::nullopt, "",
         "Return 'Return': width taken from its output bus (stereo input → 5.1) — a widening insert chain is estimated by "
         "the destination until the plug-in stem decode lands"},
        {"no group brick is 7.0.2 wide, so the return stays stereo",
         {ret702, sending("Vox", {"Return"})}, {bus("Height", "7.0.2")}, {}, "Return", "stereo", std::nullopt, "", ""},
        {"a 7.0.2 aux has no group",
         {track("Atmos", QRBTrackKind::aux, "7.0.2")}, {}, {}, "Atmos", std::nullopt, std::nullopt,
         "Bus 'Atmos': format 7.0.2 has no Cubase group template — children arrive unrouted", ""},
        {"a 5.1 group without output goes to a 5.1 main bus",
         {wide}, {}, mainBus("5.1"), "Wide", "5.1", "Main", "", ""},
        {"a mono group without output stays mono on the project's own stereo main output",
         {track("Narrow", QRBTrackKind::aux, "mono")}, {}, {}, "Narrow", "mono", std::nullopt, "", ""},
        {"a 5.1 group without output in a stereo session is demoted",
         {wide}, {}, mainBus("stereo"), "Wide", "stereo", std::nullopt,
         "Group 'Wide' (5.1) has no legal output — demoted to stereo", ""},
        {"a 5.1 group into a stereo group needs a downmixer, then goes to the main bus",
         {wideToStereo, track("Narrow", QRBTrackKind::aux), audioTo("Kick", "Narrow")}, {}, mainBus("5.1"), "Wide", "5.1",
         "Main", "Group 'Wide': 5.1 → stereo needs a downmixer — left on the default output", ""},
        {"a disconnected 5.1 group stays disconnected",
         {disconnected}, {}, mainBus("stereo"), "Wide", "5.1", std::nullopt, "", ""},
        {"an output the plans do not know is left to the default output",
         {audioTo("Kick", "Sub"), [] {
              auto sub = track("Sub", QRBTrackKind::aux);
              sub.output = "Somewhere";
              return sub;
          }()},
         {}, mainBus("stereo"), "Sub", "stereo", std::nullopt, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto p = plan(c.tracks, c.buses, c.outputs);
        const auto* group = groupNamed(p, c.group);
        EXPECT_EQ(group != nullptr, c.format.has_value());
        // The expectation above does not stop the test, so a missing group must be guarded against
        // before it is read.
        if (group) {
            EXPECT_EQ(group->format, *c.format);
            EXPECT_EQ(group->output, c.output);
            EXPECT_EQ(p.groupFormats.at(c.group), *c.format);
        }
        EXPECT_EQ(p.warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
        EXPECT_EQ(p.infos, c.info.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.info});
    }
}

TEST(CPRGroupProjectionTest, ASendToABusNoTrackReceivesGetsADisconnectedEndpoint) {
    // Bus A is sent to twice but gets one endpoint and one message. The other sends are passed
    // over: Out 3 is listed among the outputs, Wide Bus has a width no group has, and Nowhere is
    // not among the buses.
    const auto p = plan({sending("Vox", {"Bus A", "Out 3"}), sending("Gtr", {"Bus A", "Wide Bus", "Nowhere"})},
                        {bus("Bus A", "Stereo"), bus("Wide Bus", "7.0.2"), bus("Out 3", "stereo")},
                        GroupOutputs{.busFormats = {{"Out 3", "stereo"}}});
    ASSERT_EQ(p.groupTracks.size(), 1u) << "an output bus, a 7.0.2 bus and a bus without format get none";
    const auto& endpoint = p.groupTracks[0];
    EXPECT_EQ(endpoint.name, "Bus A");
    EXPECT_TRUE(endpoint.unrouted);
    EXPECT_EQ(endpoint.kind, "group");
    EXPECT_FALSE(endpoint.timebase);
    // The endpoint stands behind the two audio tracks, Vox and Gtr. It comes from a bus and not
    // from a track, so it has no document position or timebase of its own to carry over.
    EXPECT_EQ(endpoint.orderIndex, 2);
    EXPECT_EQ(p.inputToGroup.at("Bus A"), "Bus A");
    EXPECT_EQ(p.infos, (std::vector<std::string>{"Internal send bus 'Bus A' has no receiving track; created a disconnected "
                                                 "Group endpoint so the send is retained"}));
}

TEST(CPRGroupProjectionTest, VolumeHeaderStateTimebaseAndOrdinals) {
    auto rest = track("Rest", QRBTrackKind::aux);
    rest.volume = std::vector<QRBBreakpoint>{{.position = 0, .value = 0.0}};
    auto quiet = track("Quiet", QRBTrackKind::aux);
    quiet.volume = std::vector<QRBBreakpoint>{{.position = 0, .value = -3.0}};
    quiet.hidden = true;
    quiet.isTickBased = true;
    quiet.color = QRBColor{200, 10, 10};
    auto off = track("Off", QRBTrackKind::aux);
    off.active = false;
    // Two points of different level make a real lane. At 48000 samples a second, position 96000
    // becomes the point at 2.0 seconds.
    off.volume = std::vector<QRBBreakpoint>{{.position = 0, .value = 0.0}, {.position = 96000, .value = -6.0}};
    off.sends.push_back(QRBSend{.bus = "Rest"});
    const auto p = plan({track("A", QRBTrackKind::audio), rest, track("B", QRBTrackKind::audio, "5.1.2"),
                         track("C", QRBTrackKind::audio, "mono"), quiet, off});
    // One entry for each track of the session: the number of counted audio tracks before it. A
    // raises the count to 1 for Rest, B does not raise it, being 5.1.2, and C raises it to 2 for
    // Quiet and Off.
    EXPECT_EQ(p.trackOrdinals, (std::vector<std::int64_t>{0, 1, 1, 1, 2, 2}));
    const auto* r = groupNamed(p, "Rest");
    const auto* q = groupNamed(p, "Quiet");
    const auto* o = groupNamed(p, "Off");
    ASSERT_TRUE(r && q && o);
    EXPECT_TRUE(r->automation.empty());
    EXPECT_FALSE(r->volumeDb) << "the fader's rest keeps the brick's level";
    EXPECT_TRUE(q->automation.empty()) << "a level that does not move is the fader's";
    EXPECT_EQ(q->volumeDb, -3.0);
    // Off starts at 0.0 just as Rest does, but here the level is set explicitly because the group
    // also has a lane.
    EXPECT_EQ(o->volumeDb, 0.0) << "the fader rests at the lane's first level";
    EXPECT_EQ(o->automation.at("volume"),
              (std::vector<CPRAutomationPoint>{{.seconds = 0.0, .value = 0.0}, {.seconds = 2.0, .value = -6.0}}));
    EXPECT_EQ(r->orderIndex, 1);
    EXPECT_EQ(q->orderIndex, 2);
    EXPECT_EQ(q->timebase, "musical");
    EXPECT_EQ(r->timebase, "linear");
    EXPECT_TRUE(q->trackState.hidden);
    EXPECT_FALSE(q->trackState.inactive);
    EXPECT_TRUE(q->trackState.colorIndex.has_value());
    EXPECT_FALSE(r->trackState.colorIndex);
    EXPECT_TRUE(o->trackState.inactive);
    EXPECT_EQ(p.warnings, std::vector<std::string>{}) << "its inactive state is the writer's; its send the session projection's";
}

}  // namespace

namespace {

// The FX channel of the Cubase 12 choir project, as our reader hands it on: one FX track
// fed by the sends of the three mono audio tracks. A mono return on the stereo main bus
// takes its output's width (the reverb it carries makes it stereo), and says so.
TEST(CPRGroupProjectionTest, TheSavedFXChannelOfACubaseProjectBecomesAnFXTrack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto path = SharedFixtures::corpusFile("cpr", "takahito-ogata-20241020A_Tabidatinotoki__20241020A_Tabidatinotoki.cpr");
    const auto session = SteinbergQRBSourceRouter::routeSteinbergSource(path.string()).session;
    ColourRegistry colours;
    const auto p = planGroups(session, session.sampleRate, mainBus("stereo"), colours);
    ASSERT_EQ(p.groupTracks.size(), 1u);
    const auto& fx = p.groupTracks.front();
    EXPECT_EQ(fx.name, "FX 01-RoomWorks");
    EXPECT_EQ(fx.kind, "fx");
    EXPECT_EQ(fx.format, "stereo");
    EXPECT_FALSE(fx.unrouted);
    ASSERT_EQ(p.infos.size(), 1u) << "no send reaches a bus no track receives";
    // rfind with position 0 can only match at the start, so this tests a prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(p.infos.front().rfind("Return 'FX 01-RoomWorks': width taken from its output bus (mono input → stereo)", 0), 0u)
        << p.infos.front();
}

// Every aux and routing-folder track of every real Cubase/Nuendo project becomes a group
// or FX track, or is named in a warning: none is left out without a word.
TEST(CPRGroupProjectionTest, EveryAuxTrackOfTheRealProjectsIsWrittenOrNamed) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    for (const auto& path : SharedFixtures::corpusFiles("cpr")) {
        SCOPED_TRACE(path.filename().string());
        QRBSession session;
        try {
            session = SteinbergQRBSourceRouter::routeSteinbergSource(path.string()).session;
        } catch (const std::exception& error) {
            // Only a project of an older generation is refused; the reader's tests say why.
            EXPECT_NE(std::string(error.what()).find("is of an older generation"), std::string::npos) << error.what();
            // The expectation above does not end the test: any other error is recorded as a
            // failure, and the remaining projects are still checked.
            continue;
        }
        ColourRegistry colours;
        // No outputs are given, so the plan is told of no output bus and no main format; each
        // track must still end up written or named.
        const auto p = planGroups(session, session.sampleRate, GroupOutputs{}, colours);
        for (const auto& track : session.tracks) {
            if ((track.kind != QRBTrackKind::aux && track.kind != QRBTrackKind::routing_folder) || track.name == "MASTER")
                continue;
            const bool written = p.groupNames.contains(track.name);
            const bool named = std::any_of(p.warnings.begin(), p.warnings.end(), [&](const std::string& warning) {
                // The name is searched for with its quotes, so that a warning about 'Drums 2' does
                // not count for a track called Drums.
                return warning.find("'" + track.name + "'") != std::string::npos;
            });
            EXPECT_TRUE(written || named) << track.name;
        }
    }
}

}  // namespace
