// Small projects built in code, converted end to end, with the session fields
// and the report entries each one produces.
#include "VantrelRPPReadAdapter/RPPToQRBAdapter.h"

#include "VantrelCore/Codec/QRBSerialization.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Holds both results of one conversion by value, so a test can check the session and the report
// after the project itself has gone out of scope.
struct Converted {
    QRBSession session;
    RPPPreflightReport report;

    // Puts every entry into text whatever its category, in report order, for checks that search
    // the whole report.
    std::vector<std::string> descriptions() const {
        std::vector<std::string> lines;
        for (const auto& entry : report.entries) lines.push_back(entry.description());
        return lines;
    }
    // Keeps the report's own order; the order in which the categories are passed has no effect.
    // Categories match by exact text, and one without entries adds nothing, so comparing the
    // result with an empty list proves that no such finding was made.
    std::vector<std::string> descriptionsOf(std::initializer_list<std::string_view> categories) const {
        std::vector<std::string> lines;
        for (const auto& entry : report.entries) {
            if (std::find(categories.begin(), categories.end(), entry.category) != categories.end()) {
                lines.push_back(entry.description());
            }
        }
        return lines;
    }
    // Returns the first track of that name as a reference into this object's session, so the
    // Converted must outlive it: bind the result of convert() to a variable before calling this. A
    // missing name throws, which fails the test with the name in the message instead of
    // dereferencing end().
    const QRBTrack& track(std::string_view name) const {
        const auto found = std::find_if(session.tracks.begin(), session.tracks.end(),
                                        [&](const QRBTrack& t) { return t.name == name; });
        if (found == session.tracks.end()) throw std::runtime_error("no track " + std::string(name));
        return *found;
    }
    std::vector<std::string> trackNames() const {
        std::vector<std::string> names;
        for (const auto& t : session.tracks) names.push_back(t.name);
        return names;
    }
};

// Runs each project through more than the plain conversion: the session must also encode without
// throwing, and a second conversion that is handed the project as an rvalue must give an equal
// session and report. Relative media paths resolve against "/nowhere", so "cut.mov" comes out as
// "/nowhere/cut.mov".
Converted convert(const RPPProject& project, TrackDataOptions options = {}) {
    Converted result;
    result.session = convertRPPToQRB(project, std::string("/nowhere"), options, RPPConvertTarget::ptx, result.report);
    EXPECT_NO_THROW(QRBSerialization::encode(result.session, std::nullopt));
    // Given up to the conversion, which releases each track's items once the track is
    // converted, the same project gives the same session and report.
    RPPProject givenUp = project;
    // The second run fills a report of its own, so the first one stays as it was and the two can
    // be compared.
    RPPPreflightReport givenUpReport;
    EXPECT_EQ(convertRPPToQRB(std::move(givenUp), std::string("/nowhere"), options, RPPConvertTarget::ptx,
                              givenUpReport),
              result.session);
    EXPECT_EQ(givenUpReport, result.report);
    return result;
}

// An empty pool string makes an item with MIDI of its own; any other string makes it a member of
// that pool. The item starts without notes or SysEx, and tests add these through midi.edit().
RPPItem midiItem(double position, double length, std::string pool) {
    // Has to be worked out before the string is moved into poolGUID below, since a moved-from
    // string can no longer tell whether it was empty.
    const bool pooled = !pool.empty();
    return RPPItem{.position = position,
                   .length = length,
                   .isMIDI = true,
                   .midi = RPPItemMIDI{.pooled = pooled, .poolGUID = std::move(pool)}};
}

RPPTrack named(std::string name) { return RPPTrack{.name = std::move(name)}; }

// --- Pooled MIDI with SysEx across a tempo change -----------------------------------

// 120 bpm up to 2 s, 60 bpm after: 2 s hold 4 quarter notes, every later second one.
RPPProject tempoChangeProject() {
    RPPProject project{.sampleRate = 48000};
    // A time after the change adds up both parts: 3 s is 4 quarter notes for the first 2 s plus 1
    // for the last second, so 5 in all, or 4,800,000 session ticks at 960,000 to the quarter note.
    project.tempoEnvelope = {{.position = 0.0, .bpm = 120.0}, {.position = 2.0, .bpm = 60.0}};
    return project;
}

// Two items share one pool: the one that carries the events comes second in the track, and the two
// spell the pool's GUID in different case. Both must still play a single source, each at the ticks
// and samples that the tempo map gives for its own place.
TEST(RPPSmallProjectTests, PooledMIDIWithSysExSitsOnTicksAndSamplesAcrossATempoChange) {
    RPPProject project = tempoChangeProject();
    RPPItem owner = midiItem(3.0, 1.0, "ab12");
    owner.name = "Riff";
    owner.loop = false;
    owner.midi.edit().notes = {{.start = 0, .length = 960, .pitch = 60, .velocity = 100}};
    owner.midi.edit().sysEx = {{.tick = 480, .bytes = {0x41, 0x10}}};
    RPPItem ghost = midiItem(1.0, 1.0, "AB12");  // refers to the pool, carries nothing itself
    ghost.loop = false;
    RPPTrack keys = named("Keys");
    keys.items = {ghost, owner};
    RPPTrack gtr = named("Gtr");
    gtr.beat = 1;
    gtr.items = {RPPItem{.position = 3.0, .length = 1.0, .name = "a", .sourceFile = "a.wav"}};
    project.tracks = {keys, gtr};
    const auto converted = convert(project);

    // The change at 2 s lies 4 quarter notes in, and 4 x 960,000 gives tick 3,840,000.
    EXPECT_EQ(converted.session.tempoMap,
              (std::vector<QRBTempoPoint>{{0, 120.0, false}, {3'840'000, 60.0, false}}));
    // The project sets no meter, yet the session must still carry one 4/4 point at tick 0.
    EXPECT_EQ(converted.session.meterMap, (std::vector<QRBMeterPoint>{{0, 1, 4, 4}}));

    // One source for both items shows that GUIDs match without regard to case. The assertion stops
    // the test here if there is none, because the next line indexes the list.
    ASSERT_EQ(converted.session.midiSources.size(), 1u);
    const auto& source = converted.session.midiSources[0];
    EXPECT_EQ(source.id, "rpp-pool-AB12");
    EXPECT_EQ(source.provenance.at("rppPoolGUID"), "AB12");  // as the first item writes it
    ASSERT_EQ(source.notes.size(), 1u);
    EXPECT_EQ(source.notes[0].tick, 0);
    // Item ticks count 960 to the quarter note and session ticks 960,000, so each value grows a
    // thousandfold: a length of 960 becomes 960,000, and the SysEx at 480 moves to 480,000.
    EXPECT_EQ(source.notes[0].lengthTick, 960'000);
    // The item stores only the bytes between the SysEx delimiters; the session's event has F0 put
    // in front and F7 at the end.
    EXPECT_EQ(source.sysex, (std::vector<QRBMIDISysEx>{{480'000, {0xF0, 0x41, 0x10, 0xF7}, std::nullopt}}));
    // The source must cover the longest item that plays it: 1 s at 120 bpm is two quarter notes.
    EXPECT_EQ(source.lengthTick, 1'920'000);

    const auto& clips = converted.track("Keys").midiClips;
    ASSERT_EQ(clips.size(), 2u);
    struct Want { std::int64_t tick, lengthTick, samples, lengthSamples; };
    // Both items last 1 s, hence 48,000 samples each, but their tick lengths differ with the
    // tempo. The first runs from 1 s at 120 bpm, which is 2 quarter notes or 1,920,000 ticks. The
    // second runs from 3 s at 60 bpm, which is 1 quarter note or 960,000 ticks.
    const Want wants[] = {{1'920'000, 1'920'000, 48'000, 48'000}, {4'800'000, 960'000, 144'000, 48'000}};
    for (std::size_t i = 0; i < clips.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(clips[i].sourceID, "rpp-pool-AB12");
        EXPECT_EQ(clips[i].positionTick, wants[i].tick);
        EXPECT_EQ(clips[i].lengthTick, wants[i].lengthTick);
        EXPECT_EQ(clips[i].positionSamples, wants[i].samples);
        EXPECT_EQ(clips[i].lengthSamples, wants[i].lengthSamples);
    }
    const auto& audio = converted.track("Gtr").clips;
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0].start, 144'000);
    EXPECT_EQ(audio[0].end, 192'000);
    EXPECT_EQ(audio[0].tickPosition, 4'800'000);
    EXPECT_NO_THROW(converted.report.throwIfMIDIPoolIdentityAmbiguous());
}

// The conversion itself completes in all of these cases and only records its findings. Stopping is
// left to throwIfMIDIPoolIdentityAmbiguous(), which throws when owners of a pool disagree or a
// pool has no owner, and lets dropped SysEx pass.
TEST(RPPSmallProjectTests, MIDIPoolFindingsAndWhichOfThemStopTheJob) {
    // Everything about the note is fixed except its pitch, so 60 against 62 is the whole
    // difference between two payloads that conflict.
    auto withNote = [](RPPItem item, std::int64_t pitch) {
        item.midi.edit().notes = {{.start = 0, .length = 960, .pitch = pitch, .velocity = 90}};
        return item;
    };
    struct Case {
        const char* name;
        std::vector<RPPTrack> tracks;
        std::vector<std::string> findings;
        bool blocks;
    };
    const std::vector<Case> cases = {
        {"two owners disagree",
         {RPPTrack{.name = "A", .items = {withNote(midiItem(0.0, 1.0, "p1"), 60)}},
          RPPTrack{.name = "B", .items = {[&] {
                       // The finding names the clip of the later owner and writes its position as
                       // a clock time: 90 s reads 00:01:30.
                       auto item = withNote(midiItem(90.0, 1.0, "p1"), 62);
                       item.name = "Copy";
                       return item;
                   }()}}},
         {"[MIDI pool conflict] track 'B' / clip 'Copy' @ 00:01:30: POOLEDEVTS p1 has conflicting payload owners "
          "('A' and 'B'). The shared source is ambiguous; repair the pool in Reaper."},
         true},
        {"nobody carries the pool",
         {RPPTrack{.name = "A", .items = {midiItem(0.0, 1.0, "p2"), midiItem(2.0, 1.0, "p2")}}},
         {"[MIDI pool owner]: POOLEDEVTS p2 has no item carrying its event payload."},
         true},
        {"dropped SysEx of two sources add up",
         {RPPTrack{.name = "A", .items = {[] {
                       // The two events dropped here, in an item without a pool, and the three
                       // dropped in the pooled item below end in one entry with the total, 2 + 3 =
                       // 5, rather than in one entry for each source.
                       auto item = midiItem(0.0, 1.0, "");
                       item.midi.edit().droppedSysExCount = 2;
                       return item;
                   }()}},
          RPPTrack{.name = "B", .items = {[] {
                       auto item = midiItem(0.0, 1.0, "p3");
                       // This item has no notes, yet it still counts as the one that carries p3:
                       // the check below also covers "MIDI pool owner", and no such finding is
                       // expected.
                       item.midi.edit().droppedSysExCount = 3;
                       return item;
                   }()}}},
         {"[MIDI SysEx]: 5 SysEx event(s) used an unverified non-zero <X> flags field or malformed payload and were "
          "dropped; their PPQ deltas were preserved so following MIDI events keep native Reaper timing."},
         false},
        {"identical copies agree",
         {RPPTrack{.name = "A", .items = {withNote(midiItem(0.0, 1.0, "p4"), 60), withNote(midiItem(4.0, 1.0, "P4"), 60)}}},
         {},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RPPProject project;
        project.tracks = c.tracks;
        const auto converted = convert(project);
        // The whole list is compared, so an extra finding in these three categories fails the case
        // as surely as a missing one. Entries of other categories are left out of the comparison.
        EXPECT_EQ(converted.descriptionsOf({"MIDI pool conflict", "MIDI pool owner", "MIDI SysEx"}), c.findings);
        if (c.blocks) {
            EXPECT_THROW(converted.report.throwIfMIDIPoolIdentityAmbiguous(), RPPMIDIPoolIdentityError);
        } else {
            EXPECT_NO_THROW(converted.report.throwIfMIDIPoolIdentityAmbiguous());
        }
    }
}

// --- Folder and master routing, sends ------------------------------------------------

TEST(RPPSmallProjectTests, FoldersAndTheMasterRouteEveryTrack) {
    // An output of nullopt means that the track must have no output at all, which is not the same
    // as an output to the master.
    struct Route { const char* track; std::optional<std::string> output; };
    struct Case {
        const char* name;
        std::vector<RPPTrack> tracks;
        std::vector<std::string> masterChildren;
        std::vector<Route> routes;
        std::vector<std::string> findings;
    };
    // An isBus of 1 opens a folder that takes in the tracks after it. An isBus of 2 with a
    // negative busDepth closes folders after its own track, so "Bass" is still a child of "Band"
    // and "Solo", which follows it, is back at the top level.
    RPPTrack band{.name = "Band", .isBus = 1};
    RPPTrack surroundBand{.name = "Band", .isBus = 1, .nchan = 6};
    RPPTrack lastChild{.name = "Bass", .isBus = 2, .busDepth = -1};
    RPPTrack offMaster = named("Solo");
    // Switching off the main send takes away the output only: the track remains in the list of the
    // master folder's children.
    offMaster.mainSend.enabled = 0;
    RPPTrack offsetTop = named("Solo");
    // The channel offset counts from zero, so 2 means channels 3 and up. The master path has no
    // place for an offset, so the track goes to the full path and the loss is reported.
    offsetTop.mainSend.parentChannel = 2;
    RPPTrack offsetChild = named("Gtr");
    // The same offset inside a six-channel folder can be kept: channels 3 and 4 of 5.1 are the
    // centre and LFE, so the child feeds the sub-path "Band Bus.C+LFE" and nothing is reported.
    offsetChild.mainSend.parentChannel = 2;
    const std::vector<Case> cases = {
        {"a folder and a top-level track",
         {band, named("Gtr"), lastChild, named("Solo")},
         {"Band", "Solo"},
         {{"Band", "MASTER Bus"}, {"Gtr", "Band Bus"}, {"Bass", "Band Bus"}, {"Solo", "MASTER Bus"}},
         {}},
        {"a track that does not feed the master",
         {named("Gtr"), offMaster},
         {"Gtr", "Solo"},
         {{"Gtr", "MASTER Bus"}, {"Solo", std::nullopt}},
         {}},
        {"a top-level track on master channels 3 and 4",
         {offsetTop},
         {"Solo"},
         {{"Solo", "MASTER Bus"}},
         {"[Parent channel offset]: 'Solo' sends to master channels 3+ \u2014 the master path carries no channel "
          "offset; track routed to the full main path."}},
        {"a stereo child on channels 3 and 4 of a 5.1 folder",
         {surroundBand, offsetChild, lastChild},
         {"Band"},
         {{"Band", "MASTER Bus"}, {"Gtr", "Band Bus.C+LFE"}, {"Bass", "Band Bus"}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RPPProject project;
        project.tracks = c.tracks;
        const auto converted = convert(project);
        EXPECT_EQ(converted.track("MASTER").input, "MASTER Bus");
        EXPECT_EQ(converted.track("MASTER").children, c.masterChildren);
        for (const auto& route : c.routes) {
            SCOPED_TRACE(route.track);
            EXPECT_EQ(converted.track(route.track).output, route.output);
        }
        EXPECT_EQ(converted.descriptionsOf({"Parent channel offset"}), c.findings);
        // Exactly one such entry is expected for each project, and only the start of its text is
        // fixed; what follows the bracket may vary.
        EXPECT_THAT(converted.descriptionsOf({"MASTER folder"}),
                    ElementsAre(HasSubstr("[MASTER folder]: Mapper prepared MASTER folder (")));
    }
}

// The project lists a receive at the track that gets the signal, while the session lists a send at
// the track that gives it. The conversion therefore has to find each sender by its index, give it
// the send, and make the receiving track listen to a bus of its own.
TEST(RPPSmallProjectTests, ReceivesBecomeSendsOfTheSendingTracks) {
    RPPTrack pads = named("Pads");
    // The source index counts from zero over the project's tracks: 0 is "A" and 1 is "B". Index 9
    // lies beyond the five tracks, so that receive is dropped, and the report calls it track 10
    // because it counts from one.
    pads.auxRecvs = {RPPAuxRecv{.sourceTrackIndex = 0, .mode = 3, .volume = 0.5},
                     RPPAuxRecv{.sourceTrackIndex = 1, .mode = 1, .pan = -0.5},
                     RPPAuxRecv{.sourceTrackIndex = 9}};
    RPPTrack monoPads = named("Wet");
    monoPads.nchan = 1;
    monoPads.auxRecvs = {RPPAuxRecv{.sourceTrackIndex = 4, .pan = -0.25}};
    RPPTrack mono = named("M");
    mono.panMode = 3;  // a track without media is mono only through its pan mode
    RPPProject project;
    project.tracks = {named("A"), named("B"), pads, monoPads, mono};
    const auto converted = convert(project);

    EXPECT_EQ(converted.track("Pads").input, "Pads Bus");
    EXPECT_EQ(converted.track("Wet").input, "Wet Bus");
    struct Want {
        const char* sender;
        std::size_t index;
        std::int64_t slot;
        const char* bus;
        double db;
        bool preFader, preFX;
        // Stereo senders have a pan for each side. A panR of nullopt says that the sender is mono
        // and has a single pan.
        std::optional<std::vector<QRBIntegerPoint>> pan, panR;
    };
    // A gain of 0.5 is about -6.02 dB and is expected as -6.0. Mode 3 gives a send before the
    // fader but after the effects, mode 1 one before both, and the default mode one after both.
    // With pan in the centre the sides sit at -100 and 100; half left leaves the left at -100 and
    // brings the right in to 0.
    const Want wants[] = {
        {"A", 0, 0, "Pads Bus", -6.0, true, false, std::vector<QRBIntegerPoint>{{0, -100, 0}},
         std::vector<QRBIntegerPoint>{{0, 100, 0}}},
        {"B", 0, 0, "Pads Bus", 0.0, true, true, std::vector<QRBIntegerPoint>{{0, -100, 0}},
         std::vector<QRBIntegerPoint>{{0, 0, 0}}},
        // A mono sender pans with one fader, truncated toward zero.
        {"M", 0, 0, "Wet Bus", 0.0, false, false, std::vector<QRBIntegerPoint>{{0, -25, 0}}, std::nullopt},
    };
    for (const auto& want : wants) {
        SCOPED_TRACE(std::string(want.sender) + " -> " + want.bus);
        const auto& sends = converted.track(want.sender).sends;
        // Stops the test before the list is indexed if the sender got too few sends.
        ASSERT_GT(sends.size(), want.index);
        const auto& send = sends[want.index];
        EXPECT_EQ(send.slot, want.slot);
        EXPECT_EQ(send.bus, want.bus);
        EXPECT_EQ(send.volume, (std::vector<QRBBreakpoint>{{0, want.db, 0}}));
        EXPECT_EQ(send.preFader, want.preFader);
        EXPECT_EQ(send.preFX, want.preFX);
        EXPECT_EQ(send.pan, want.pan);
        EXPECT_EQ(send.panR, want.panR);
    }
    EXPECT_THAT(converted.descriptionsOf({"Sends"}),
                ElementsAre("[Sends] track 'Pads': Receive from track 10 dropped \u2014 the project has no such track."));
    const auto& buses = converted.session.buses;
    // "Pads" has two valid receives, and both must share one bus; a bus made for each receive
    // would give a count of 2.
    EXPECT_EQ(std::count_if(buses.begin(), buses.end(), [](const QRBBus& b) { return b.name == "Pads Bus"; }), 1);
}

// --- Regions --------------------------------------------------------------------------

TEST(RPPSmallProjectTests, RegionsPairTheirBoundariesAndReportWhatCannotPair) {
    RPPProject project{.sampleRate = 48000, .timeLockMode = 1};
    // A region is written as two entries with the same number, and these need be neither
    // neighbours nor in order of time. Region 3 gives its later boundary first, so the pair must
    // be sorted into 4 s to 10 s, with the name and colour taken from whichever entry has them.
    // Both boundaries of 5 lie at 2 s, and 9 has only one.
    project.markers = {
        RPPMarker{.number = 1, .position = 1.00001},
        RPPMarker{.number = 3, .position = 10.0, .isRegion = true},
        RPPMarker{.number = 5, .position = 2.0, .name = "Flat", .isRegion = true},
        RPPMarker{.number = 3, .position = 4.0, .name = "Verse", .color = 0x01FF0000, .isRegion = true},
        RPPMarker{.number = 9, .position = 20.0, .name = "Tail", .isRegion = true},
        RPPMarker{.number = 5, .position = 2.0, .isRegion = true},
        RPPMarker{.number = 4, .position = 6.0, .isRegion = true},
        RPPMarker{.number = 4, .position = 7.5, .isRegion = true},
    };
    const auto converted = convert(project);
    // The results come in order of time, not of number. Ticks are taken from the exact time and
    // not from the rounded sample: 1.00001 s is 48,000.48 samples, so 48,000, but 1,920,019.2
    // ticks, so 1,920,019. Entries without a name are called after their number, as in "Marker 1"
    // and "Region 4".
    const std::vector<QRBMarker> wanted = {
        {.name = "Marker 1", .position = 48'000, .number = 1, .tickPosition = 1'920'019, .kind = "marker"},
        {.name = "Verse", .position = 192'000, .color = QRBColor{255, 0, 0}, .number = 3, .tickPosition = 7'680'000,
         .endTickPosition = 19'200'000, .kind = "range", .end = 480'000},
        {.name = "Region 4", .position = 288'000, .number = 4, .tickPosition = 11'520'000,
         .endTickPosition = 14'400'000, .kind = "range", .end = 360'000},
    };
    ASSERT_EQ(converted.session.markers.size(), wanted.size());
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        SCOPED_TRACE(wanted[i].name);
        const auto& got = converted.session.markers[i];
        EXPECT_EQ(got.name, wanted[i].name);
        EXPECT_EQ(got.kind, wanted[i].kind);
        EXPECT_EQ(got.position, wanted[i].position);
        EXPECT_EQ(got.end, wanted[i].end);
        EXPECT_EQ(got.number, wanted[i].number);
        EXPECT_EQ(got.tickPosition, wanted[i].tickPosition);
        EXPECT_EQ(got.endTickPosition, wanted[i].endTickPosition);
        EXPECT_EQ(got.color.has_value(), wanted[i].color.has_value());
        // The line above already fails when just one side has a colour; this guard keeps an empty
        // optional from being dereferenced.
        if (got.color && wanted[i].color) {
            EXPECT_TRUE(*got.color == *wanted[i].color);
        }
    }
    // Counts what reached the session, one marker and two regions; the omitted regions 5 and 9 are
    // not included.
    EXPECT_EQ(converted.report.markerCount, 3);
    EXPECT_THAT(converted.descriptionsOf({"Invalid region"}),
                ElementsAre("[Invalid region]: Region id 5 has a non-positive range and was omitted.",
                            "[Invalid region]: Unpaired region boundary 'Tail' (id 9) was omitted."));

    // With markers switched off, the faulty regions of the same project must not be reported
    // either, since nothing of them was to be converted.
    TrackDataOptions noMarkers;
    noMarkers.trackMarkers = false;
    const auto without = convert(project, noMarkers);
    EXPECT_TRUE(without.session.markers.empty());
    EXPECT_TRUE(without.descriptionsOf({"Invalid region"}).empty());
}

// --- Video items ----------------------------------------------------------------------

TEST(RPPSmallProjectTests, VideoItemsMakeVideoTracksAndSessionVideoClips) {
    // All clips last 2 s and share one name, so cases differ only in file, position and the
    // features set afterwards.
    auto video = [](std::string file, double position) {
        RPPItem item{.position = position, .length = 2.0, .name = "shot", .sourceFile = std::move(file)};
        item.isVideo = true;
        return item;
    };
    struct Case {
        const char* name;
        std::vector<RPPItem> items;
        std::vector<std::string> tracks;  // besides the master folder
        std::vector<std::string> kinds;
        std::vector<std::int64_t> videoClipStartFrames;
        std::vector<std::string> findings;
    };
    RPPItem muted = video("cut.mov", 1.0);
    muted.mute = true;
    RPPItem fast = video("cut.mov", 3.0);
    fast.playRate = 1.5;
    // The video flag alone does not make a video clip: "take.wav" still ends on an audio track and
    // leaves the session's video clips empty. When a track holds both kinds, the audio keeps the
    // track's name and the video moves to a second track with "_Video" added.
    const std::vector<Case> cases = {
        {"video only", {video("cut.mov", 1.0), video("cut.mov", 4.0)}, {"Pic"}, {"video"}, {25, 100}, {}},
        {"video item features that cannot follow",
         {muted, fast},
         {"Pic"},
         {"video"},
         {25, 75},
         {"[Video mute] track 'Pic' / clip 'shot' @ 00:00:01: Muted video clip placed un-muted \u2014 video clips "
          "carry no mute. Delete the clip in Reaper if it shouldn't appear.",
          "[Video playrate] track 'Pic' / clip 'shot' @ 00:00:03: PLAYRATE 1.5 dropped \u2014 video clips can't be "
          "retimed; glue the clip in Reaper first to bake the speed change."}},
        {"audio file in a video source", {video("take.wav", 1.0)}, {"Pic"}, {"audio"}, {}, {}},
        {"video beside audio",
         {video("cut.mov", 1.0), RPPItem{.position = 0.0, .length = 1.0, .sourceFile = "a.wav"}},
         {"Pic", "Pic_Video"},
         {"audio", "video"},
         {25},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This frame rate preset runs at 25 frames per second, so starts at 1, 3 and 4 s become
        // frames 25, 75 and 100.
        RPPProject project{.sampleRate = 48000, .frameRatePreset = 2};
        project.tracks = {RPPTrack{.name = "Pic", .items = c.items}};
        const auto converted = convert(project);
        auto names = converted.trackNames();
        // Only tracks that feed the master bring a master folder with them.
        if (!names.empty() && names.front() == "MASTER") names.erase(names.begin());
        EXPECT_EQ(names, c.tracks);
        std::vector<std::string> kinds;
        for (const auto& name : names) kinds.push_back(converted.track(name).kindRawValue());
        EXPECT_EQ(kinds, c.kinds);
        std::vector<std::int64_t> starts;
        for (const auto& clip : converted.session.videoClips) {
            starts.push_back(clip.timelineStartFrames);
            // 2 s at 25 frames per second. It holds for the clip with a play rate of 1.5 too,
            // because the rate is dropped and the item's length on the timeline is kept.
            EXPECT_EQ(clip.durationFrames, 50);
            EXPECT_EQ(clip.absolutePath, "/nowhere/cut.mov");
        }
        // Also covers the case without video clips, where the loop above has nothing to check and
        // the list must be empty.
        EXPECT_EQ(starts, c.videoClipStartFrames);
        EXPECT_EQ(converted.descriptionsOf({"Video mute", "Video playrate"}), c.findings);
    }
}

// --- Fades of touching, nearly touching and nested items --------------------------

RPPItem audioItem(std::string name, double position, double length, double fadeIn, double fadeOut) {
    // The name is copied here and not moved, because the next statement still needs it to build
    // the file name.
    RPPItem item{.position = position, .length = length, .fadeIn = {.curveType = 1.0, .time = fadeIn},
                 .fadeOut = {.curveType = 1.0, .time = fadeOut}, .name = name};
    item.sourceFile = name + ".wav";
    return item;
}

// Keeps the clip's own order, so an ElementsAre on the result checks the number of fades and their
// order at once.
std::vector<std::string> fadeDirections(const QRBNestedClip& clip) {
    std::vector<std::string> directions;
    for (const auto& fade : clip.fades) directions.push_back(fade.direction);
    return directions;
}

// The second item starts at the first one's end time, or a fraction of a sample
// before it; the rates and positions are chosen so that the rounded start plus
// the rounded length lands a sample away from the rounded end time.
TEST(RPPSmallProjectTests, ItemsThatMeetKeepTheirOwnFades) {
    struct Case {
        const char* name;
        std::int64_t rate;
        double position, length, nextPosition;
        std::int64_t wantEnd;  // of the first clip
        std::int64_t wantNextStart;
    };
    // At 96 kHz the start is 0.4992 and the length 96000.4992 samples: rounded one by one they add
    // up to 96000, while the true end, 96000.9984, rounds to 96001. In the last case the first
    // item ends at 96000.7, so 96001, and the next starts at 96000.2, so 96000. The clips then
    // share one sample, and this must still not turn into a crossfade.
    const Case cases[] = {
        // 2018907.66 + 31456.0244 samples: start plus length rounds to 2050364, the end time to 2050363.
        {"touching at 44.1 kHz", 44100, 45.780219, 0.713284, 45.780219 + 0.713284, 2050363, 2050363},
        // 48000.4992 + 96000.4992 samples: start plus length rounds to 144000, the end time to 144001.
        {"touching at 48 kHz", 48000, 1.0000104, 2.0000104, 3.0000208, 144001, 144001},
        {"touching at 96 kHz", 96000, 0.0000052, 1.0000052, 1.0000104, 96001, 96001},
        // The next item starts half a sample before the first one ends: both round to the same sample
        // or one apart, and neither is an overlap.
        {"overlap of half a sample", 48000, 1.0, 1.0 + 0.7 / 48000, 2.0 + 0.2 / 48000, 96001, 96000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RPPProject project{.sampleRate = c.rate};
        RPPTrack track = named("Edit");
        track.items = {audioItem("a", c.position, c.length, 0.01, 0.01),
                       audioItem("b", c.nextPosition, 1.0, 0.01, 0.01)};
        project.tracks = {track};
        const auto converted = convert(project);
        const auto& clips = converted.track("Edit").clips;
        ASSERT_EQ(clips.size(), 2u);
        EXPECT_EQ(clips[0].end, c.wantEnd);
        EXPECT_EQ(clips[1].start, c.wantNextStart);
        // Both items have fades of 0.01 s, which is 441, 480 or 960 samples at the three rates. A
        // different duration would mean that a fade had been reshaped because of the neighbour.
        const std::int64_t tenMilliseconds = c.rate / 100;
        for (const auto& clip : clips) {
            EXPECT_THAT(fadeDirections(clip), ElementsAre("fade_in", "fade_out"));
            EXPECT_EQ(clip.fades[0].start, clip.start);
            // The start of a fade-out holds the end of its clip, not the sample where the fade
            // sets in. The first clip of the 48 kHz case gives 144001, not 143521.
            EXPECT_EQ(clip.fades[1].start, clip.end);
            for (const auto& fade : clip.fades) EXPECT_EQ(fade.duration, tenMilliseconds);
            EXPECT_FALSE(clip.exactStartSamples);
            EXPECT_FALSE(clip.exactEndSamples);
        }
    }
}

// An item shorter than one sample (REAPER keeps items of 0.00001 s) holds no
// sample: its clip has no length wherever it lies, never the one sample that
// rounding its ends apart would give it. An item of one sample keeps it.
TEST(RPPSmallProjectTests, ItemsShorterThanOneSampleHaveNoLength) {
    struct Case {
        const char* name;
        double position, length;
        std::int64_t wantStart, wantEnd;
    };
    // 0.00001 s is 0.441 of a sample at 44.1 kHz. Starting at 44100.3, the item ends at 44100.741;
    // rounding both ends would give 44100 and 44101, but the clip has to stay empty at 44100.
    // Starting at 44100.8, it ends at 44101.241, and both ends round to 44101.
    const Case cases[] = {
        {"on a sample", 1.0, 0.00001, 44100, 44100},
        {"its ends round apart", 1.0 + 0.3 / 44100, 0.00001, 44100, 44100},
        {"its ends round together", 1.0 + 0.8 / 44100, 0.00001, 44101, 44101},
        {"one sample", 1.0, 1.0 / 44100, 44100, 44101},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RPPProject project{.sampleRate = 44100};
        RPPTrack track = named("Edit");
        track.items = {audioItem("a", c.position, c.length, 0.0, 0.0)};
        project.tracks = {track};
        const auto converted = convert(project);
        const auto& clips = converted.track("Edit").clips;
        // The item is kept as a clip whose start equals its end; it is not dropped from the track.
        ASSERT_EQ(clips.size(), 1u);
        EXPECT_EQ(clips[0].start, c.wantStart);
        EXPECT_EQ(clips[0].end, c.wantEnd);
    }
}

// "Sting", from 4 to 5 s, lies wholly within "Bed", from 0.5 to 20.5 s, and is the only clip
// reported. "Tail" starts just where "Bed" ends, so it is neither nested nor crossfaded, and all
// three clips keep both fades.
TEST(RPPSmallProjectTests, AClipInsideAnotherKeepsItsFadesAndTheOuterOnesAndIsReported) {
    RPPProject project{.sampleRate = 48000};
    RPPTrack track = named("Music");
    track.items = {audioItem("Bed", 0.5, 20.0, 0.02, 0.5), audioItem("Sting", 4.0, 1.0, 0.01, 0.1),
                   audioItem("Tail", 20.5, 2.0, 0.25, 0.01)};
    project.tracks = {track};
    const auto converted = convert(project);
    const auto& clips = converted.track("Music").clips;
    ASSERT_EQ(clips.size(), 3u);
    for (const auto& clip : clips) EXPECT_THAT(fadeDirections(clip), ElementsAre("fade_in", "fade_out"));
    // The fade-out is anchored at the end of "Bed": 20.5 s x 48,000 = 984,000. Its 0.5 s make
    // 24,000 samples, so the clip inside has not cut it short.
    EXPECT_EQ(clips[0].fades[1].start, 984000);
    EXPECT_EQ(clips[0].fades[1].duration, 24000);
    EXPECT_EQ(clips[1].fades[0].duration, 480);
    EXPECT_EQ(clips[1].fades[1].duration, 4800);
    EXPECT_THAT(converted.descriptionsOf({"Nested clip"}),
                ElementsAre("[Nested clip] track 'Music' / clip 'Sting' @ 00:00:04: Clip lies within clip 'Bed' "
                            "\u2014 REAPER plays both; each keeps its own fades. A target that cannot layer clips on "
                            "one track plays this clip in place of that part of 'Bed'."));
}

// A MIDI track opens a folder inside an audio folder; another MIDI track closes both.
TEST(RPPSmallProjectTests, MIDITracksOpenAndCloseFolders) {
    RPPProject project;
    RPPTrack band{.name = "Band", .isBus = 1};
    // A folder that has MIDI items of its own. It becomes a routing folder, which cannot hold
    // clips, so its items have to move to a track beside it.
    RPPTrack keys{.name = "Keys", .isBus = 1};
    keys.items = {midiItem(0.0, 4.0, ""), midiItem(4.0, 4.0, "")};
    RPPTrack pad = named("Pad");
    pad.items = {audioItem("pad", 0.0, 8.0, 0.0, 0.0)};
    // A depth of -2 closes two folders at once, "Keys" and then "Band". "Arp" itself still belongs
    // to "Keys", and "Solo" after it is at the top level.
    RPPTrack arp{.name = "Arp", .isBus = 2, .busDepth = -2};
    arp.items = {midiItem(0.0, 4.0, "")};
    project.tracks = {band, keys, pad, arp, named("Solo")};
    const auto converted = convert(project);

    // The track made for the clips comes directly before its folder and is a child of "Band" like
    // the folder itself, not a child of "Keys".
    EXPECT_THAT(converted.trackNames(), ElementsAre("MASTER", "Band", "Keys_MIDI", "Keys", "Pad", "Arp", "Solo"));
    EXPECT_THAT(converted.track("MASTER").children, ElementsAre("Band", "Solo"));
    EXPECT_THAT(converted.track("Band").children, ElementsAre("Keys_MIDI", "Keys"));
    EXPECT_THAT(converted.track("Keys").children, ElementsAre("Pad", "Arp"));
    EXPECT_EQ(converted.track("Keys").kindRawValue(), "routing_folder");
    EXPECT_EQ(converted.track("Keys").output, "Band Bus");
    EXPECT_TRUE(converted.track("Keys").midiClips.empty());
    EXPECT_EQ(converted.track("Keys_MIDI").kindRawValue(), "MIDI");
    EXPECT_EQ(converted.track("Keys_MIDI").midiClips.size(), 2u);
    EXPECT_EQ(converted.track("Pad").output, "Keys Bus");
    EXPECT_EQ(converted.track("Solo").output, "MASTER Bus");
    EXPECT_THAT(converted.descriptionsOf({"Folder with clips"}),
                ElementsAre("[Folder with clips] track 'Keys': Reaper folder track carries 2 MIDI clip(s) \u2014 kept "
                            "on a sibling MIDI track 'Keys_MIDI' beside the folder (routing folders can't hold "
                            "clips)."));
}

// --- Files of one name in different folders ------------------------------------

// Pool names are unique without regard to case; a second file of a name takes the
// next free suffix, and the report names both paths of each clash.
TEST(RPPSmallProjectTests, FilesOfOneNameInDifferentFoldersGetDistinctPoolNames) {
    auto track = named("Drums");
    // "A/./kick.wav" is the same file as "A/kick.wav" once its path is normalised, so four items
    // give three pool files and two clashes. Each file keeps its own spelling before the suffix.
    // "Kick" gets 3 because "KICK-2" already takes 2 when case is ignored.
    for (const char* file : {"A/kick.wav", "B/KICK.wav", "A/./kick.wav", "C/Kick.wav"}) {
        // The number of items so far sets the position, so the clips start at 0, 4, 8 and 12 s
        // and, at 1 s each, never touch.
        RPPItem item = audioItem("hit", 4.0 * static_cast<double>(track.items.size()), 1.0, 0.0, 0.0);
        item.sourceFile = file;
        track.items.push_back(item);
    }
    const auto converted = convert(RPPProject{.tracks = {track}});
    std::vector<std::string> names;
    for (const auto& file : converted.session.poolFiles) names.push_back(file.name.value_or(""));
    EXPECT_THAT(names, ElementsAre("kick", "KICK-2", "Kick-3"));
    const auto clashes = converted.descriptionsOf({"Duplicate media name"});
    ASSERT_EQ(clashes.size(), 2u);
    // Each clash names the first file that took the name, so the third file is set against
    // "A/kick.wav" and not against "B/KICK.wav".
    EXPECT_THAT(clashes[0], HasSubstr("'/nowhere/B/KICK.wav' and '/nowhere/A/kick.wav'"));
    EXPECT_THAT(clashes[1], HasSubstr("'/nowhere/C/Kick.wav' and '/nowhere/A/kick.wav'"));
    EXPECT_THAT(clashes[1], HasSubstr("registers this file as 'Kick-3'"));
}

}  // namespace

// --- Numbers at the ends of their range -----------------------------------------------

namespace {

// Lane counts and channel offsets come straight from the project: the largest
// values convert in bounded work, and what is reduced is reported.
TEST(RPPSmallProjectTests, NumbersAtTheEndOfTheirRangeConvertAndAreReported) {
    constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
    // Only the declared count varies. The items lie in no lane beyond index 1, so two lanes are
    // read whatever the track declares, and the report has to state both numbers.
    const auto lanes = [](std::int64_t count) {
        RPPTrack track = named("Lanes");
        track.freeMode = 2;
        track.itemLanes = count;
        track.items = {RPPItem{.position = 0, .length = 1, .sourceFile = "a.wav"},
                       RPPItem{.position = 0, .length = 1, .sourceFile = "b.wav", .laneIndex = 1}};
        return RPPProject{.tracks = {track}};
    };
    RPPTrack alone = named("Alone");
    // Channels are reported counting from one, so this offset has to print as 9223372036854775808.
    // That is one more than a signed 64-bit integer can hold, so a plain addition of 1 in that
    // type would overflow.
    alone.mainSend.parentChannel = kLargest;
    RPPTrack folder = named("Folder");
    folder.isBus = 1;
    RPPTrack child = named("Child");
    child.isBus = 2;
    // The smallest value has no positive counterpart in 64 bits, so the depth cannot simply be
    // negated to get a number of folders to close. Only one folder is open here.
    child.busDepth = std::numeric_limits<std::int64_t>::min();  // closes every folder
    child.mainSend.parentChannel = kLargest;
    struct Case {
        const char* name;
        RPPProject project;
        std::vector<std::string> wantInReport;
    };
    const Case cases[] = {
        {"a million lanes", lanes(1'000'000), {"The track declares 1000000 fixed lanes; 2 are read"}},
        {"the largest lane count", lanes(kLargest), {"declares 9223372036854775807 fixed lanes; 2 are read"}},
        {"parent channel 2^63-1", RPPProject{.tracks = {alone, folder, child}},
         {"'Alone' sends to master channels 9223372036854775808+",
          "'Child' feeds parent 'Folder' at channel 9223372036854775808"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto converted = convert(c.project);
        std::string report;
        // All entries are joined into one text, so an expected fragment may come from any of them,
        // whatever its category or place.
        for (const auto& line : converted.descriptions()) report += line + "\n";
        for (const auto& want : c.wantInReport) EXPECT_THAT(report, HasSubstr(want));
        for (const auto& track : converted.session.tracks) {
            // The bound is the number of lanes read, not the number declared: a playlist for each
            // declared lane would mean a million of them in the first case and could never finish
            // in the second.
            EXPECT_LE(track.playlists.size(), 2u) << track.name;
            if (track.alternatives) { EXPECT_LE(track.alternatives->identities.size(), 2u) << track.name; }
        }
    }
}

}  // namespace
