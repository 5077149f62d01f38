// Routing of whole renders: buses as receiving tracks, sends, hardware outputs
// of tracks and of the master, the master fader, surround panners. Each case
// checks the written lines and, where REAPER's reading of them matters, reads
// the project back.
#include "VantrelRPPWrite/QRBToRPPAdapter.h"

#include "VantrelRPPRead/RPPProjectReader.h"
#include "VantrelRPPReadAdapter/RPPToQRBAdapter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

struct Rendered {
    std::string text;
    std::vector<std::string> notes;
};

// Takes the options by value and switches muted clips on whatever the caller chose. The notes are
// copied out after the rendering, because the adapter that holds them ends with this function.
Rendered render(const QRBSession& session, ConversionOptions options = {}) {
    options.includeMutedClips = true;
    QRBToRPPAdapter adapter(session, options, MediaFileServices::platform());
    auto text = adapter.renderRPPProject();
    static const std::regex guid("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
    // Each identifier in braces becomes the same fixed word, so expected lines need not know its
    // digits. The pattern takes upper-case hexadecimal digits only and is compiled once, being
    // static.
    return {std::regex_replace(text, guid, "{GUID}"), adapter.notes};
}

// The lines of the TRACK element named `name`, without their indentation.
std::vector<std::string> trackLines(const std::string& text, const std::string& name) {
    // Walks the text once, gathers one track at a time, and decides at the track's closing line
    // whether it was the one asked for. If a name occurs twice, the first track wins.
    std::istringstream in(text);
    std::vector<std::string> lines;
    std::string line;
    bool inside = false;
    int depth = 0;
    std::vector<std::string> current;
    while (std::getline(in, line)) {
        const auto first = line.find_first_not_of(' ');
        const auto body = first == std::string::npos ? std::string() : line.substr(first);
        if (!inside && body.rfind("<TRACK", 0) == 0) {
            inside = true;
            depth = 0;
            current.clear();
            continue;
        }
        if (!inside) continue;
        // Depth counts the elements open inside the track. An FXCHAIN raises it to 1 and its own
        // ">" brings it back to 0, both lines being kept; the next ">" then meets depth 0 and
        // closes the track. Without the count, the first nested element would end it.
        if (body.rfind("<", 0) == 0) ++depth;
        if (body == ">") {
            if (depth == 0) {
                inside = false;
                // Names are written with or without quotes, so both forms are tried: NAME Click as
                // well as NAME "Cue Master".
                const auto named = std::find(current.begin(), current.end(), "NAME " + name) != current.end() ||
                                   std::find(current.begin(), current.end(), "NAME \"" + name + "\"") != current.end();
                if (named) return current;
                continue;
            }
            --depth;
        }
        current.push_back(body);
    }
    // Empty means that no track has this name. Tests use that to show that a track was not
    // written, and a negative check on a track's lines also holds when the track is absent.
    return {};
}

// Reads the text without a project folder and drops the preflight report; the tests look at the
// routing of the resulting document.
QRBSession readBack(const std::string& text) {
    RPPPreflightReport report;
    return convertRPPToQRB(loadRPPProjectFromText(text), std::nullopt, TrackDataOptions{}, std::nullopt, report);
}

// The pointer leads into the session, so the session must be kept in a variable while it is used.
// It is null for an unknown name, which is why the tests assert it before they follow it.
const QRBTrack* trackNamed(const QRBSession& session, const std::string& name) {
    const auto found = std::find_if(session.tracks.begin(), session.tracks.end(),
                                    [&](const QRBTrack& track) { return track.name == name; });
    return found == session.tracks.end() ? nullptr : &*found;
}

// Sets name and format only. The kind keeps its default, and there is no input or output until a
// test names a bus.
QRBTrack audioTrack(std::string name, std::string format = "stereo") {
    return QRBTrack{.name = std::move(name), .format = std::move(format)};
}

// The input is the name of the bus this track takes, and it is what makes the track a receiver of
// that bus in the tests below.
QRBTrack auxTrack(std::string name, std::string input, std::string format = "stereo") {
    return QRBTrack{.name = std::move(name),
                    .kind = QRBTrackKind{QRBTrackKind::aux},
                    .format = std::move(format),
                    .input = std::move(input)};
}

// Starts without buses, hardware paths or tracks. At this rate a position of 48000 is one second.
QRBSession routedSession() {
    QRBSession session;
    session.sampleRate = 48000;
    session.hasRoutingData = true;
    return session;
}

// The aux comes last in the session but has to be written as the folder that holds its sources.
// ISBUS 1 1 opens the folder, and ISBUS 2 -1 on the last child closes one level; Kick, in between,
// has no such line.
TEST(RPPRoutingRender, TracksFeedingABusNestInsideTheAuxThatTakesItAndReadBackOnIt) {
    auto session = routedSession();
    session.buses = {QRBBus{.name = "Drums Bus", .format = "stereo"}};
    auto kick = audioTrack("Kick", "mono");
    kick.output = "Drums Bus";
    auto snare = audioTrack("Snare", "mono");
    snare.output = "Drums Bus";
    session.tracks = {kick, snare, auxTrack("Drums", "Drums Bus")};
    const auto written = render(session);
    EXPECT_THAT(trackLines(written.text, "Drums"), Contains("ISBUS 1 1"));
    EXPECT_THAT(trackLines(written.text, "Kick"), Not(Contains(HasSubstr("ISBUS"))));
    EXPECT_THAT(trackLines(written.text, "Snare"), Contains("ISBUS 2 -1"));
    // The folder itself carries the sound to the bus track. A receive as well would play each
    // source twice.
    EXPECT_THAT(written.text, Not(HasSubstr("AUXRECV")));
    // Folder children stay on their parent: nothing leaves the master.
    EXPECT_THAT(trackLines(written.text, "Snare"), Not(Contains("MAINSEND 0 0")));

    const auto back = readBack(written.text);
    const auto* drums = trackNamed(back, "Drums");
    const auto* snareBack = trackNamed(back, "Snare");
    ASSERT_TRUE(drums && snareBack && drums->input && snareBack->output);
    // The two names read back are compared with each other and not with "Drums Bus", so the test
    // does not depend on what the reader calls the bus.
    EXPECT_EQ(*snareBack->output, *drums->input);
}

// The names of the written tracks, in the project's order.
std::vector<std::string> trackOrder(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> names;
    std::string line;
    while (std::getline(in, line)) {
        // Four spaces are the indentation of a track's own lines, so names nested deeper are
        // passed over. The prefix is nine characters long, hence the substr(9) below.
        if (line.rfind("    NAME ", 0) != 0) continue;
        auto name = line.substr(9);
        if (name.size() >= 2 && name.front() == '"') name = name.substr(1, name.size() - 2);
        names.push_back(name);
    }
    return names;
}

// A MIDI track of a REAPER folder whose main send is off (it feeds its drum
// tracks by sends only) stays in the folder, between the folder and its last
// child, and still plays nowhere but through its sends; what it sends is its
// instrument's stereo sound, not the first channel alone.
TEST(RPPRoutingRender, ADisconnectedMIDIChildOfAFolderStaysInItsFolderAndSendsInStereo) {
    auto session = routedSession();
    session.buses = {QRBBus{.name = "Drums Bus", .format = "stereo"}, QRBBus{.name = "Kick Bus", .format = "stereo"}};
    QRBTrack drums{.name = "Drums",
                   .kind = QRBTrackKind{QRBTrackKind::routing_folder},
                   .format = "stereo",
                   .input = "Drums Bus",
                   .children = {"Synth", "Kick", "Misc"}};
    // Synth names no output. Its place in the folder comes from the children list of Drums alone,
    // whereas Kick and Misc also name the folder's bus.
    QRBTrack synth{.name = "Synth", .kind = QRBTrackKind{QRBTrackKind::MIDI}, .mainOutputDisconnected = true};
    synth.sends = {QRBSend{.bus = "Kick Bus"}};
    auto kick = auxTrack("Kick", "Kick Bus");
    kick.output = "Drums Bus";
    auto misc = audioTrack("Misc");
    misc.output = "Drums Bus";
    // The track after the folder shows that the folder is closed at Misc and does not swallow what
    // follows.
    session.tracks = {drums, synth, kick, misc, audioTrack("After")};
    const auto written = render(session);

    EXPECT_EQ(trackOrder(written.text), (std::vector<std::string>{"Drums", "Synth", "Kick", "Misc", "After"}));
    EXPECT_THAT(trackLines(written.text, "Drums"), Contains("ISBUS 1 1"));
    EXPECT_THAT(trackLines(written.text, "Misc"), Contains("ISBUS 2 -1"));
    EXPECT_THAT(trackLines(written.text, "Synth"), Contains("MAINSEND 0 0"));
    // AUXRECV <source> <mode> <volume> <pan> <mute> <mono> <phase> <source channels> ...: 0 is channels 1/2.
    EXPECT_THAT(trackLines(written.text, "Kick"), Contains(HasSubstr("AUXRECV 1 0 1 0 0 0 0 0 0 ")));

    const auto back = readBack(written.text);
    const auto* folder = trackNamed(back, "Drums");
    const auto* synthBack = trackNamed(back, "Synth");
    const auto* kickBack = trackNamed(back, "Kick");
    ASSERT_TRUE(folder && synthBack && kickBack);
    EXPECT_THAT(folder->children, Contains("Synth"));
    EXPECT_TRUE(synthBack->mainOutputDisconnected);
    EXPECT_FALSE(synthBack->output.has_value());
    EXPECT_EQ(kickBack->format, "stereo");
}

TEST(RPPRoutingRender, ASendToABusNoTrackTakesGetsABusTrackThatReceivesIt) {
    auto session = routedSession();
    session.buses = {QRBBus{.name = "Verb", .format = "stereo"}};
    auto vox = audioTrack("Vox");
    // The two settings show up in the receive below: pre-fader as mode 3, and -6 dB as the
    // amplitude 10^(-6/20), about 0.5012.
    vox.sends = {QRBSend{.bus = "Verb", .preFader = true, .volume = std::vector<QRBBreakpoint>{{.value = -6}}}};
    session.tracks = {vox};
    const auto written = render(session);
    // No track in the session has this name. The writer makes one and names it after the bus, as
    // the send needs a track to arrive at.
    const auto verb = trackLines(written.text, "Verb");
    ASSERT_FALSE(verb.empty());
    EXPECT_THAT(verb, Contains("AUXRECV 0 3 0.5011872336272722 0 0 0 0 0 0 -1:U 0 -1 \"\""));
    EXPECT_THAT(verb, Contains("MAINSEND 0 0"));  // the bus had no output in the session

    const auto back = readBack(written.text);
    const auto* voxBack = trackNamed(back, "Vox");
    ASSERT_TRUE(voxBack);
    ASSERT_EQ(voxBack->sends.size(), 1u);
    EXPECT_TRUE(voxBack->sends[0].preFader);
}

// The bus is the monitor output, which the master already drives. The made-up track therefore
// feeds the master, and its name gets a suffix that tells it from the output itself.
TEST(RPPRoutingRender, ASendToTheMonitorOutputGetsAMasterFedBusTrack) {
    auto session = routedSession();
    session.buses = {QRBBus{.name = "Main", .format = "stereo", .isPhysicalOutput = true, .isDefaultMonitor = true}};
    auto vox = audioTrack("Vox");
    vox.sends = {QRBSend{.bus = "Main"}};
    session.tracks = {vox};
    const auto written = render(session);
    const auto bus = trackLines(written.text, "Main (send bus)");
    EXPECT_THAT(bus, Contains("MAINSEND 1 0"));
    EXPECT_THAT(bus, Contains("MAINSEND_NCH 2"));
    EXPECT_THAT(bus, Contains(HasSubstr("AUXRECV 0 0 1 0 0")));
}

TEST(RPPRoutingRender, APhysicalSendWithoutAnExactMappingIsReported) {
    auto session = routedSession();
    // The format says stereo while the channel count says 6. With the two in conflict, no bus
    // track is written and a note names the destination instead.
    session.buses = {QRBBus{.name = "Main", .format = "stereo", .channels = 6, .isPhysicalOutput = true,
                            .isDefaultMonitor = true}};
    auto vox = audioTrack("Vox");
    vox.sends = {QRBSend{.bus = "Main"}};
    session.tracks = {vox};
    const auto written = render(session);
    EXPECT_THAT(written.notes, Contains("Send destination 'Main' has inconsistent or unknown channel width."));
    EXPECT_THAT(written.text, Not(HasSubstr("(send bus)")));
}

// Two stereo outputs: Main is the default monitor, on channels 1 and 2, and Cue is a second
// physical output on 3 and 4. hwPathIndex counts from 0 into hardwarePaths, while the channels in
// a path count from 1. Vox is track 0 and Click is track 1, an order that the tests which add
// sends or a master rely on.
QRBSession hardwareSession() {
    auto session = routedSession();
    session.hardwarePaths = {QRBHardwarePath{.name = "Out 1-2", .channels = {1, 2}},
                             QRBHardwarePath{.name = "Out 3-4", .channels = {3, 4}}};
    session.buses = {QRBBus{.name = "Main", .format = "stereo", .id = 1, .isPhysicalOutput = true,
                            .isDefaultMonitor = true, .hwPathIndex = 0},
                     QRBBus{.name = "Cue", .format = "stereo", .id = 2, .isPhysicalOutput = true, .hwPathIndex = 1}};
    auto vox = audioTrack("Vox");
    vox.output = "Main";
    auto click = audioTrack("Click");
    click.output = "Cue";
    session.tracks = {vox, click};
    return session;
}

TEST(RPPRoutingRender, TracksOnAnotherPhysicalOutputDriveItsHardwareChannels) {
    const auto written = render(hardwareSession());
    // The line break and the two spaces tie this to a line at project level. The monitor output
    // starts at hardware channel 0.
    EXPECT_THAT(written.text, HasSubstr("\n  MASTERHWOUT 0 0 1 0 0 0 0 -1\n"));
    const auto click = trackLines(written.text, "Click");
    // Click must leave the master when it gets its own hardware output, or it would be heard on
    // both pairs.
    EXPECT_THAT(click, Contains("MAINSEND 0 0"));
    // Hardware channels are written from 0, so the path on channels 3 and 4 becomes 2. Vox needs
    // no such line, since it reaches its output through the master.
    EXPECT_THAT(click, Contains("HWOUT 2 0 1 0 0 0 0 -1:U -1"));
    EXPECT_THAT(trackLines(written.text, "Vox"), Not(Contains(HasSubstr("HWOUT"))));

    const auto back = readBack(written.text);
    const auto* clickBack = trackNamed(back, "Click");
    ASSERT_TRUE(clickBack);
    ASSERT_EQ(clickBack->outputEdges.size(), 1u);
    // The reader keeps the count from 0: start 2 with width 2 is again the pair 3 and 4.
    EXPECT_EQ(clickBack->outputEdges[0].destinationStart, 2);
    EXPECT_EQ(clickBack->outputEdges[0].destinationWidth, 2);
}

TEST(RPPRoutingRender, ASendToAnotherPhysicalOutputPlaysThroughOneHardwareOutputOnly) {
    auto session = hardwareSession();
    session.tracks[0].sends = {QRBSend{.bus = "Cue", .preFader = true, .volume = std::vector<QRBBreakpoint>{{.value = -6}}}};
    const auto written = render(session);
    const auto bus = trackLines(written.text, "Cue (send bus)");
    // The bus track's hardware output stays at level 1, while the send's level and pre-fader mode
    // sit on the receive. With the level on both, -6 dB would turn into -12 dB.
    EXPECT_THAT(bus, Contains("HWOUT 2 0 1 0 0 0 0 -1:U -1"));
    EXPECT_THAT(bus, Contains("AUXRECV 0 3 0.5011872336272722 0 0 0 0 0 0 -1:U 0 -1 \"\""));
    // A hardware output on Vox as well would bring the send to the Cue channels a second time.
    EXPECT_THAT(trackLines(written.text, "Vox"), Not(Contains(HasSubstr("HWOUT"))));

    // Without send routing the send becomes a hardware output of the track beside its main output.
    ConversionOptions options;
    // With this off there is no bus track to hold the send's settings, so mode 3 and the level
    // 0.5012 move into the hardware output line of the track itself.
    options.trackData.sendRoutingAssignments = false;
    const auto direct = render(session, options);
    const auto vox = trackLines(direct.text, "Vox");
    EXPECT_THAT(vox, Contains("HWOUT 2 3 0.5011872336272722 0 0 0 0 -1:U -1"));
    EXPECT_THAT(vox, Not(Contains("MAINSEND 0 0")));
}

TEST(RPPRoutingRender, ATrackWhoseBusHasOneOtherTakerReachesItByAReceive) {
    auto session = routedSession();
    session.buses = {QRBBus{.name = "Print", .format = "stereo"}};
    auto vox = audioTrack("Vox");
    vox.output = "Print";
    auto recorder = audioTrack("Recorder");
    // The taker is a plain audio track with an input and not an aux. It does not become a folder:
    // Vox leaves the master and arrives by a receive, where the mode 0 and the level 1 stand for
    // an ordinary full-level feed.
    recorder.input = "Print";
    session.tracks = {vox, recorder};
    const auto written = render(session);
    EXPECT_THAT(trackLines(written.text, "Vox"), Contains("MAINSEND 0 0"));
    EXPECT_THAT(trackLines(written.text, "Recorder"), Contains("AUXRECV 0 0 1 0 0 0 0 0 0 -1:U 0 -1 \"\""));
}

// A track can lie in only one folder, so with two takers nesting could serve just one of them.
// Both get a receive instead, and the source leaves the master.
TEST(RPPRoutingRender, ABusWithTwoReceivingTracksIsReachedByReceivesAndExplainedInTheNotes) {
    auto session = routedSession();
    session.buses = {QRBBus{.name = "FX Bus", .format = "stereo"}};
    auto gtr = audioTrack("Gtr");
    gtr.output = "FX Bus";
    session.tracks = {gtr, auxTrack("Verb A", "FX Bus"), auxTrack("Verb B", "FX Bus")};
    const auto written = render(session);
    EXPECT_THAT(trackLines(written.text, "Gtr"), Contains("MAINSEND 0 0"));
    // Finds the position of Gtr in the written order, so the test does not assume where the writer
    // puts it. The index rises at each TRACK line and is kept when the name follows; if the name
    // never comes, the result is -1 and the expected lines match nothing.
    const auto gtrIndex = [&] {
        std::istringstream in(written.text);
        std::string line;
        int index = -1, found = -1;
        while (std::getline(in, line)) {
            if (line.find("<TRACK") != std::string::npos) ++index;
            if (line == "    NAME Gtr") found = index;
        }
        return found;
    }();
    const auto line = "AUXRECV " + std::to_string(gtrIndex) + " 0 1 0 0 0 0 0 0 -1:U 0 -1 \"\"";
    EXPECT_THAT(trackLines(written.text, "Verb A"), Contains(line));
    EXPECT_THAT(trackLines(written.text, "Verb B"), Contains(line));
    EXPECT_THAT(written.text,
                HasSubstr("|Bus \"FX Bus\": Verb A, Verb B receive from Gtr via Send/Receive (multi-receiver bus)"));
}

TEST(RPPRoutingRender, AnExtraOutputReachesTheBusTrackThatTakesIt) {
    auto session = routedSession();
    session.buses = {QRBBus{.name = "Print", .format = "stereo"}, QRBBus{.name = "Stem", .format = "stereo"}};
    auto vox = audioTrack("Vox");
    vox.output = "Stem";
    // Print is listed twice, and Stem repeats the main output. The check below wants exactly one
    // receive on the track that takes Print, since a second would double the level.
    vox.extraOutputs = {"Print", "Print", "Stem"};
    session.tracks = {vox, auxTrack("Stem Rec", "Stem"), auxTrack("Print Rec", "Print")};
    const auto written = render(session);
    const auto print = trackLines(written.text, "Print Rec");
    EXPECT_EQ(std::count_if(print.begin(), print.end(), [](const auto& l) { return l.rfind("AUXRECV", 0) == 0; }), 1);
}

// Surround has two takers, so its sources arrive by receives, and a sub-bus has to give the
// channel of the parent at which it starts. One sub-bus has such an offset and the other has not.
TEST(RPPRoutingRender, ASubBusOutputLandsOnItsChannelsOfTheParentsReceiver) {
    auto session = routedSession();
    session.buses = {QRBBus{.name = "Surround", .format = "5.1", .id = 1, .deviceSlots = {1, 2, 3, 4, 5, 6}},
                     QRBBus{.name = "Surround.LsRs", .format = "stereo", .id = 2, .parentBusId = 1, .deviceSlots = {4, 5}},
                     QRBBus{.name = "Surround.LC", .format = "stereo", .id = 3, .parentBusId = 1, .deviceSlots = {2, 3}}};
    auto rear = audioTrack("Rear");
    rear.output = "Surround.LsRs";
    auto odd = audioTrack("Odd");
    odd.output = "Surround.LC";
    auto print = auxTrack("Print", "Surround", "5.1");
    session.tracks = {rear, odd, auxTrack("Stem", "Surround", "5.1"), print};
    const auto written = render(session);
    // Two receiving tracks: the sources reach both by receives at their sub-bus offset.
    EXPECT_THAT(trackLines(written.text, "Print"), Contains(HasSubstr(" 0 1 0 0 0 0 0 4 -1:U")));
    EXPECT_THAT(trackLines(written.text, "Stem"), Contains(HasSubstr(" 0 1 0 0 0 0 0 4 -1:U")));
    EXPECT_THAT(trackLines(written.text, "Rear"), Contains("MAINSEND 0 0"));
    EXPECT_THAT(written.notes,
                Contains("Output \xE2\x86\x92 Odd: bus 'Surround.LC' has an unsupported channel mapping. The routing "
                         "assignment is retained, but its destination channels cannot be preserved by a Reaper "
                         "channel offset."));
    EXPECT_THAT(written.text, HasSubstr("|Bus \"Surround\": 2 sub-path(s) detected (Surround.LsRs, Surround.LC)."));
}

// With a single taker the source is nested, and the offset moves from a receive to the main send.
// In MAINSEND 1 4 the 1 keeps the track feeding its folder and the 4 is the first channel it lands
// on.
TEST(RPPRoutingRender, ATrackNestedInTheFolderOfItsSubBusesParentFeedsTheSubBusChannels) {
    auto session = routedSession();
    session.buses = {QRBBus{.name = "Surround", .format = "5.1", .id = 1, .deviceSlots = {1, 2, 3, 4, 5, 6}},
                     QRBBus{.name = "Surround.LsRs", .format = "stereo", .id = 2, .parentBusId = 1, .deviceSlots = {4, 5}}};
    auto rear = audioTrack("Rear");
    rear.output = "Surround.LsRs";
    session.tracks = {rear, auxTrack("Stem", "Surround", "5.1")};
    const auto written = render(session);
    EXPECT_THAT(trackLines(written.text, "Stem"), Contains("ISBUS 1 1"));
    EXPECT_THAT(trackLines(written.text, "Rear"), Contains("MAINSEND 1 4"));
    EXPECT_THAT(written.text, Not(HasSubstr("AUXRECV")));
    const auto back = readBack(written.text);
    const auto* rearBack = trackNamed(back, "Rear");
    ASSERT_TRUE(rearBack && rearBack->output);
    // Shows that the reader takes offset 4 for the rear pair. A wrong offset could still give a
    // valid line, but it would come back under other channel names.
    EXPECT_THAT(*rearBack->output, HasSubstr("Ls+Rs"));
}

TEST(RPPRoutingRender, APlainMasterFaderBecomesTheProjectMasterVolume) {
    auto session = hardwareSession();
    QRBTrack master{.name = "Master 1", .kind = QRBTrackKind{QRBTrackKind::master}, .format = "stereo", .output = "Main"};
    master.volume = std::vector<QRBBreakpoint>{{.position = 0, .value = -6}};
    // The master is added last, and the second half of the test reaches it again through
    // tracks.back(); a track pushed after it would break that.
    session.tracks.push_back(master);
    ConversionOptions options;
    // The only volume in the session is -6 dB, so a maximum of -9 lowers it by 3 dB, and
    // 10^(-9/20) is about 0.3548.
    options.volumeMode = ConversionOptions::NormalizeVolume{.maxDB = -9};
    const auto written = render(session, options);
    EXPECT_THAT(written.text, HasSubstr("\n  MASTER_VOLUME 0.35481338923357547 0 -1 -1 1\n"));  // -6 dB lowered by 3
    // The fader has gone into the project's master, so a track of this name would apply it again.
    EXPECT_TRUE(trackLines(written.text, "Master 1").empty());

    // A master that holds more than its fader still gives the project its
    // level; what the project's master cannot hold is named.
    session.tracks.back().sends = {QRBSend{.bus = "Cue"}};
    // Rendered with default options, so the level is the plain -6 dB again, 0.5012. The added send
    // to Cue must neither cost the master its level nor turn it into a track.
    const auto kept = render(session);
    EXPECT_THAT(kept.text, HasSubstr("\n  MASTER_VOLUME 0.5011872336272722 0 -1 -1 1\n"));
    EXPECT_TRUE(trackLines(kept.text, "Master 1").empty());
    EXPECT_THAT(kept.notes, Contains(HasSubstr("Track 'Master 1' (master): its level became the project's master "
                                               "volume; its sends could not be carried.")));
}

TEST(RPPRoutingRender, AMonoTrackPannedIntoAWiderBusCarriesTheSurroundPanner) {
    auto session = routedSession();
    session.buses = {QRBBus{.name = "Surround", .format = "5.1"}};
    auto fx = audioTrack("FX", "mono");
    fx.output = "Surround";
    // Two points with different values, 0 at the start and 50 after one second, make this a moving
    // pan. That is why a parameter envelope is expected below and not just a fixed setting.
    fx.surroundPan = {QRBSurroundPan{.frontPan = std::vector<QRBIntegerPoint>{{.position = 0, .value = 0},
                                                                              {.position = 48000, .value = 50}}}};
    session.tracks = {fx, auxTrack("Stem", "Surround", "5.1")};
    const auto written = render(session);
    const auto lines = trackLines(written.text, "FX");
    // The source is mono, but the track needs six channels for the panner to spread the sound
    // over, and its main send must pass on all six.
    EXPECT_THAT(lines, Contains("NCHAN 6"));
    EXPECT_THAT(lines, Contains("MAINSEND_NCH 6"));
    EXPECT_THAT(lines, Contains("<VST \"VST: ReaSurroundPan (Cockos)\" reasurround2.vst.dylib 0 \"\" "
                                "1920168498<56535472737232726561737572726F75> \"\""));
    // Exactly one effect chain must be written; the panner belongs inside it together with its
    // envelope.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "<FXCHAIN"), 1);
    EXPECT_THAT(lines, Contains(HasSubstr("<PARMENV")));
}

// Cue is not the monitor output, so its master cannot become the project's master volume and is
// written as a track. It turns into the folder around Click, which is the last child and closes
// it.
TEST(RPPRoutingRender, AMasterFaderOfAnotherOutputHoldsItsTracksAndDrivesTheHardware) {
    auto session = hardwareSession();
    QRBTrack cueMaster{.name = "Cue Master", .kind = QRBTrackKind{QRBTrackKind::master}, .format = "stereo", .output = "Cue"};
    cueMaster.volume = std::vector<QRBBreakpoint>{{.position = 0, .value = -3}};
    session.tracks.push_back(cueMaster);
    const auto written = render(session);
    const auto master = trackLines(written.text, "Cue Master");
    EXPECT_THAT(master, Contains("ISBUS 1 1"));
    // The folder leaves the master and takes over the hardware output that Click has when there is
    // no such fader. Click then needs none of its own, and one there would bypass the fader.
    EXPECT_THAT(master, Contains("MAINSEND 0 0"));
    EXPECT_THAT(master, Contains("HWOUT 2 0 1 0 0 0 0 -1:U -1"));
    const auto click = trackLines(written.text, "Click");
    EXPECT_THAT(click, Contains("ISBUS 2 -1"));
    EXPECT_THAT(click, Not(Contains(HasSubstr("HWOUT"))));
}

// Routing that no source should produce still renders: every bus and track
// reference that loops, dangles or repeats ends in a plain track.
TEST(RPPRoutingRender, LoopingDanglingAndRepeatedRoutingStillRenders) {
    auto session = routedSession();
    // A and B name each other as parent, so a walk up the parents that kept no record of where it
    // had been would never end. The name A also occurs twice, once as a physical output, and
    // parent 99 does not exist.
    session.buses = {QRBBus{.name = "A", .format = "5.1", .id = 1, .parentBusId = 2, .deviceSlots = {1, 2}},
                     QRBBus{.name = "B", .format = "5.1", .id = 2, .parentBusId = 1, .deviceSlots = {1, 2}},
                     QRBBus{.name = "A", .format = "stereo", .isPhysicalOutput = true, .isDefaultMonitor = true},
                     QRBBus{.name = "Orphan", .format = "7.1", .parentBusId = 99}};
    // This track takes bus A and also plays and sends into it, so it feeds itself. "Nowhere" names
    // no bus in the session, and the send to "Loop" names a track instead of a bus.
    auto loop = auxTrack("Loop", "A");
    loop.output = "A";
    loop.extraOutputs = {"B", "Orphan", "Nowhere"};
    loop.sends = {QRBSend{.bus = "A"}, QRBSend{.bus = "Loop"}};
    auto twin = audioTrack("Twin");
    twin.output = "B";
    // Twin lists itself as a child and is also in the session twice, so neither a name nor a
    // parent link identifies one single track.
    twin.children = {"Twin", "Loop"};
    auto master = QRBTrack{.name = "M", .kind = QRBTrackKind{QRBTrackKind::master}, .output = "A"};
    session.tracks = {loop, twin, twin, auxTrack("B in", "B"), master};
    // The main check is that this call returns at all. The two lines after it only ask that the
    // names are still there and leave the choice of routing open.
    const auto written = render(session);
    EXPECT_THAT(written.text, HasSubstr("NAME Loop"));
    EXPECT_THAT(written.text, HasSubstr("NAME Twin"));
}

TEST(RPPRoutingRender, WithoutMainRoutingNoRoutingLinesAreWritten) {
    ConversionOptions options;
    options.trackData.mainRoutingAssignments = false;
    const auto written = render(hardwareSession(), options);
    // The same session gives Click a hardware output when routing is on. The search is for a part
    // of a line, so it also covers MASTERHWOUT: the master's own output line has to be absent too.
    EXPECT_THAT(written.text, Not(HasSubstr("HWOUT")));
    EXPECT_THAT(written.text, Not(HasSubstr("MAINSEND 0 0")));
}

}  // namespace
