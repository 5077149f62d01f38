// What a listener hears of a track's mix after the write, read back by the
// REAPER reader: instrument and video tracks keep their fader, pan and mute;
// the master's level and plug-ins reach the project's master; plug-ins REAPER
// cannot host stay as named placeholders and are reported.
#include "VantrelRPPWrite/QRBToRPPAdapter.h"

#include "VantrelRPPRead/RPPProjectReader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

// A known false positive of GCC 12: a std::string member of an aggregate, destroyed on the exception path of the
// aggregate's initialisation, "may be used uninitialized" (-O3 inlining of the string's destructor).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// One write seen from three sides: the rendered text for exact wording, the notes for what could
// not be carried, and the project parsed back from that same text for the values.
struct Written {
    std::string text;
    std::vector<std::string> notes;
    RPPProject project;
};

// Renders the session and parses the text back, so a check on the project covers the writer and
// the reader together. The file services are the real platform ones, but no folders are set on the
// adapter here; a test that needs them builds its own adapter.
Written write(const QRBSession& session) {
    ConversionOptions options;
    options.includeMutedClips = true;
    QRBToRPPAdapter adapter(session, options, MediaFileServices::platform());
    Written written;
    written.text = adapter.renderRPPProject();
    // Copied after the render, so that notes added while rendering are included.
    written.notes = adapter.notes;
    written.project = loadRPPProjectFromText(written.text);
    return written;
}

// Finds the first track of that name. The reference points into the given project, so callers keep
// their Written in a local variable for as long as they use the track.
const RPPTrack& trackNamed(const RPPProject& project, const std::string& name) {
    const auto found = std::find_if(project.tracks.begin(), project.tracks.end(),
                                    [&](const RPPTrack& track) { return track.name == name; });
    // Throwing ends the test with the missing name in the message; dereferencing the end iterator
    // would be undefined behaviour.
    if (found == project.tracks.end()) throw std::runtime_error("no track " + name);
    return *found;
}

// The inverse of the writer's decibel conversion: gain 1.0 gives 0 dB and gain 0.501187 about -6
// dB. A gain of 0 gives minus infinity, so silent tracks are compared by their raw gain instead.
double decibels(double gain) { return 20.0 * std::log10(gain); }

// Builds a stereo instrument whose level, mute and pans each have a single point at position 0,
// which makes them fixed settings and not automation. The left pan sits at -100 and the right at
// 100, the full width of the stereo field.
QRBTrack instrument(const std::string& name, double levelDB, bool muted) {
    QRBTrack track{.name = name, .kind = QRBTrackKind{QRBTrackKind::Instrument}, .format = "stereo"};
    track.volume = std::vector<QRBBreakpoint>{{.position = 0, .value = levelDB}};
    track.mute = std::vector<QRBSwitchPoint>{{.position = 0, .on = muted}};
    track.pan = std::vector<QRBIntegerPoint>{{.position = 0, .value = -100}};
    track.panR = std::vector<QRBIntegerPoint>{{.position = 0, .value = 100}};
    return track;
}

// At 48000 samples per second, position 48000 in these tests is one second. Routing data is not
// switched on here; tests that need buses or plug-in chains set hasRoutingData themselves.
QRBSession sessionOf(std::vector<QRBTrack> tracks) {
    QRBSession session;
    session.sampleRate = 48000;
    session.tracks = std::move(tracks);
    return session;
}

// Runs one single-track session per case and compares the fader, the mute flag and the pan mode
// that come back.
TEST(RPPTrackMix, InstrumentAndMIDITracksKeepTheirFaderPanAndMute) {
    struct Case {
        const char* name;
        QRBTrack track;
        double wantDB;
        std::int64_t wantMute;
    };
    // Its own mute is off, so the mute of 1 expected below can come only from the track being
    // inactive.
    auto inactive = instrument("Inactive", -3.3, false);
    inactive.active = false;
    // Built as an instrument and then switched to MIDI, so it keeps the two stereo pans and the
    // pan mode check applies to it as well.
    auto midi = instrument("Keys", -12.0, false);
    midi.kind = QRBTrackKind{QRBTrackKind::MIDI};
    const Case cases[] = {
        {"an instrument above unity", instrument("Organ", 7.9, false), 7.9, 0},
        {"a muted instrument", instrument("Pad", -3.3, true), -3.3, 1},
        {"an inactive instrument", inactive, -3.3, 1},
        {"a MIDI track", midi, -12.0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto written = write(sessionOf({c.track}));
        const auto& track = trackNamed(written.project, c.track.name);
        // The level goes from decibels to a linear gain, through text and back through a
        // logarithm, hence a tolerance and no exact comparison.
        EXPECT_NEAR(decibels(track.volume), c.wantDB, 1e-9);
        EXPECT_EQ(track.muteSolo.mute, c.wantMute);
        // A stereo instrument keeps its two pan faders apart.
        EXPECT_EQ(track.panMode, 6);
    }
}

// With a second volume point the level becomes an envelope. The fader is expected to stay at unity
// while the envelope holds both points.
TEST(RPPTrackMix, AnInstrumentsVolumeAutomationBecomesItsEnvelope) {
    auto track = instrument("Organ", 0.0, false);
    // Falls from 0 dB at the start to -6 dB at sample 48000, which is one second into the session.
    track.volume = std::vector<QRBBreakpoint>{{.position = 0, .value = 0.0}, {.position = 48000, .value = -6.0}};
    const auto written = write(sessionOf({track}));
    const auto& back = trackNamed(written.project, "Organ");
    EXPECT_EQ(back.volume, 1.0);
    // An assertion and not an expectation, because the lines below index the second point and
    // would read past the end of a shorter envelope.
    ASSERT_EQ(back.volumeEnvelope.size(), 2u);
    // Envelope positions are in seconds: 48000 samples / 48000 per second = 1.0.
    EXPECT_EQ(back.volumeEnvelope[1].position, 1.0);
    EXPECT_NEAR(decibels(back.volumeEnvelope[1].value), -6.0, 1e-9);
}

// A session of one output whose master track carries more than its level.
QRBSession sessionWithMaster(QRBTrack master) {
    auto session = sessionOf({});
    session.hasRoutingData = true;
    // Both the audio track and the master name this bus as their output, which ties the master to
    // the project's one physical output.
    session.buses = {QRBBus{.name = "Out 1-2", .format = "stereo", .isPhysicalOutput = true, .isDefaultMonitor = true}};
    QRBTrack vox{.name = "Vox", .kind = QRBTrackKind{QRBTrackKind::audio}, .format = "mono", .output = "Out 1-2"};
    // The name, kind, format and output are overwritten here, so a caller fills in just the level,
    // colour, notes and inserts it wants to test.
    master.name = "Master 1";
    master.kind = QRBTrackKind{QRBTrackKind::master};
    master.format = "stereo";
    master.output = "Out 1-2";
    session.tracks = {vox, master};
    return session;
}

// Follows each thing a master can carry to its destination: the level to the project's master
// volume, the insert to the master's plug-in chain, the notes to the project notes, and the colour
// to a message, since it has no place to go.
TEST(RPPTrackMix, TheMasterKeepsItsLevelAndPlugInsAndNamesWhatItCannotCarry) {
    QRBTrack master;
    // A single point, so the level is fixed and can become the master volume; the next test adds a
    // second point and gets the opposite result.
    master.volume = std::vector<QRBBreakpoint>{{.position = 0, .value = 2.1}};
    master.color = QRBColor{.red = 10, .green = 20, .blue = 30};
    master.notes = "Mastered for CD\nlimiter at -0.3";
    // The insert has no display name, so the placeholder and the note must identify it by its
    // three codes, joined as "Digi Maxm 22MR".
    master.inserts = {QRBInsert{.slot = 0, .makerCode = "Digi", .productCode = "Maxm", .typeCode = "22MR"}};
    const auto written = write(sessionWithMaster(master));
    // Stops the test before the optional is dereferenced on the next line.
    ASSERT_TRUE(written.project.masterVolume);
    EXPECT_NEAR(decibels(*written.project.masterVolume), 2.1, 1e-9);
    ASSERT_EQ(written.project.masterFXNames.size(), 1u);
    EXPECT_THAT(written.project.masterFXNames[0], HasSubstr("Pro Tools plug-in Digi Maxm 22MR"));
    ASSERT_EQ(written.project.masterFXBypass.size(), 1u);
    // Offline marks the entry as a placeholder that keeps its position in the chain without a
    // plug-in behind it.
    EXPECT_TRUE(written.project.masterFXBypass[0].offline);
    // The master is no track of its own; its notes are the project's.
    EXPECT_EQ(written.project.tracks.size(), 1u);
    // The line break inside the notes must start a new line with its own "|" prefix; the heading
    // above them tells which track they came from.
    EXPECT_THAT(written.text, HasSubstr("    |Notes of the master track 'Master 1':\n    |Mastered for CD\n"
                                        "    |limiter at -0.3\n"));
    EXPECT_THAT(written.notes, Contains(HasSubstr("Track 'Master 1' (master): its level became the project's master "
                                                  "volume; its colour could not be carried.")));
    EXPECT_THAT(written.notes, Contains(HasSubstr("Track 'Master 1': Pro Tools plug-in Digi Maxm 22MR cannot be "
                                                  "hosted by REAPER")));
}

// The second volume point, at sample 480 (10 ms), turns the level into automation. The master is
// then skipped as a whole, and the note has to name its level and inserts so that the user can
// restore them by hand.
TEST(RPPTrackMix, AMasterThatCannotBecomeTheProjectMasterNamesItsLevelAndPlugIns) {
    QRBTrack master;
    master.volume = std::vector<QRBBreakpoint>{{.position = 0, .value = 2.1}, {.position = 480, .value = 0.0}};
    master.inserts = {QRBInsert{.slot = 0, .name = "Limiter"}};
    const auto written = write(sessionWithMaster(master));
    EXPECT_FALSE(written.project.masterVolume);
    EXPECT_THAT(written.notes, Contains(HasSubstr("Track 'Master 1' (master) skipped")));
    // The level quoted is the value of the first point, 2.1 dB, followed by a remark that there
    // was automation.
    EXPECT_THAT(written.notes, Contains(HasSubstr("its level (2.1 dB with automation); its inserts (Limiter) are not "
                                                  "carried")));
}

// Covers the order of the chain, the difference between a placeholder and a plug-in with host
// data, and the wording of the note.
TEST(RPPTrackMix, PlugInsREAPERCannotHostStayAsNamedOfflinePlaceholdersInTheirOrder) {
    QRBTrack vox{.name = "Vox", .kind = QRBTrackKind{QRBTrackKind::audio}, .format = "mono"};
    // Listed in slot order 2, 0, 1 on purpose: the chain must come back sorted by slot as EQ III,
    // ReaComp, D-Verb.
    vox.inserts = {
        QRBInsert{.slot = 2, .name = "D-Verb"},
        QRBInsert{.slot = 0, .name = "EQ III", .bypassed = true},
        QRBInsert{.slot = 1,
                  .name = "ReaComp",
                  .hostLine = "VST \"VST: ReaComp (Cockos)\" reacomp.dll 0 \"\" 1919247213<5653547265636D726561636F6D700000> \"\"",
                  .hostBody = "bWNlcu5e7f4AAAAAAgAAAAEAAAAAAAAAAgAAAAAAAAA="},
    };
    auto session = sessionOf({vox});
    // Plug-in chains are written for sessions that carry routing.
    session.hasRoutingData = true;
    const auto written = write(session);
    const auto& back = trackNamed(written.project, "Vox");
    ASSERT_EQ(back.fxNames.size(), 3u);
    EXPECT_THAT(back.fxNames[0], HasSubstr("EQ III"));
    // ReaComp brings its own host line and state, so it returns under its exact REAPER name and
    // stays online, unlike its two neighbours.
    EXPECT_EQ(back.fxNames[1], "VST: ReaComp (Cockos)");
    EXPECT_THAT(back.fxNames[2], HasSubstr("D-Verb"));
    // Being a placeholder must not hide that the insert was bypassed in the session, so both flags
    // are checked.
    EXPECT_TRUE(back.fxBypass[0].bypassed && back.fxBypass[0].offline);
    EXPECT_FALSE(back.fxBypass[1].offline);
    EXPECT_TRUE(back.fxBypass[2].offline);
    // Compared as a whole string, so the wording counts. The two placeholders are named in slot
    // order, and ReaComp is absent because it can be hosted.
    EXPECT_THAT(written.notes, Contains("Track 'Vox': EQ III, D-Verb cannot be hosted by REAPER; each was kept as an "
                                        "offline placeholder with its name, for the user to replace; until then the "
                                        "track's signal passes it unprocessed."));
}

// A placeholder passes its signal unprocessed. On a return that would add a second dry copy of the
// vocal to the mix, so the return is muted; on a bus that carries the main signal, a mute would
// silence the mix, so the bus stays open.
TEST(RPPTrackMix, AReturnWhosePlugInsArePlaceholdersIsMutedAndABusIsNot) {
    auto session = sessionOf({});
    session.hasRoutingData = true;
    session.buses = {QRBBus{.name = "Verb", .format = "stereo"}, QRBBus{.name = "Mix", .format = "stereo"}};
    QRBTrack vox{.name = "Vox", .kind = QRBTrackKind{QRBTrackKind::audio}, .format = "mono", .output = "Mix"};
    // This send is what feeds the "Verb" bus; no track has that bus as its main output, which
    // makes the track listening to it a return.
    vox.sends = {QRBSend{.bus = "Verb"}};
    QRBTrack verb{.name = "Verb Return", .kind = QRBTrackKind{QRBTrackKind::aux}, .format = "stereo", .output = "Mix",
                  .input = "Verb"};
    verb.inserts = {QRBInsert{.slot = 0, .name = "D-Verb"}};
    // Its input "Mix" is fed by the main outputs of the other two tracks, so it counts as a bus
    // although it has the same kind as the return.
    QRBTrack mix{.name = "Mix Bus", .kind = QRBTrackKind{QRBTrackKind::aux}, .format = "stereo", .input = "Mix"};
    mix.inserts = {QRBInsert{.slot = 0, .name = "Maxim"}};
    session.tracks = {vox, verb, mix};
    const auto written = write(session);
    EXPECT_EQ(trackNamed(written.project, "Verb Return").muteSolo.mute, 1);
    EXPECT_EQ(trackNamed(written.project, "Mix Bus").muteSolo.mute, 0);
    EXPECT_THAT(written.notes, Contains(HasSubstr("Track 'Verb Return' is a return whose plug-ins REAPER cannot host: "
                                                  "it was muted")));
    EXPECT_THAT(written.notes, Not(Contains(HasSubstr("Track 'Mix Bus' is a return"))));
}

// Split-mono files that cannot become one multichannel file are named in the
// answer: with no folders to merge in, and with a channel file missing.
TEST(RPPTrackMix, SplitMonoFilesThatAreNotMergedAreNamed) {
    QRBTrack vox{.name = "Vox", .kind = QRBTrackKind{QRBTrackKind::audio}, .format = "stereo"};
    // Two files of equal length with the suffixes .L and .R, aimed at channel lanes 0 and 1, form
    // one split-mono set.
    vox.clips = {QRBNestedClip{.sourceFile = "Vox.L.wav", .start = 0, .end = 480, .chanTargetLane = 0},
                 QRBNestedClip{.sourceFile = "Vox.R.wav", .start = 0, .end = 480, .chanTargetLane = 1}};
    const auto session = sessionOf({vox});
    const auto written = write(session);
    EXPECT_THAT(written.notes, Contains(HasSubstr("1 split-mono file set(s) were not merged")));
    // Each channel file stays an item, on its own side of the stereo track.
    const auto& items = trackNamed(written.project, "Vox").items;
    ASSERT_EQ(items.size(), 2u);
    // Lane 0 is panned hard left and lane 1 hard right, so the unmerged pair still sounds as the
    // stereo recording did.
    EXPECT_EQ(items[0].pan, -1.0);
    EXPECT_EQ(items[1].pan, 1.0);

    ConversionOptions options;
    options.includeMutedClips = true;
    QRBToRPPAdapter adapter(session, options, MediaFileServices::platform());
    // This folder does not exist, so the search fails at the first channel file, while the output
    // folder is a real one. That separates a missing source from having no folders at all.
    adapter.audioDirectory = std::filesystem::path("/nonexistent/vantrel/Audio Files");
    adapter.outputDirectory = std::filesystem::temp_directory_path();
    // The returned text is dropped because this half of the test looks at the notes alone.
    adapter.renderRPPProject();
    EXPECT_THAT(adapter.notes, Contains("'Vox.wav' was not merged into one multichannel file: its channel file "
                                        "'Vox.L.wav' is missing."));
}

// Two video tracks differ in one respect: "Picture" also has a clip that plays the film's sound,
// while "Reference" has just its entry in the video list.
TEST(RPPTrackMix, AVideoTrackThatPlaysItsSoundKeepsItsLevelAndFades) {
    QRBTrack video{.name = "Picture", .kind = QRBTrackKind{QRBTrackKind::video}, .format = "stereo"};
    video.volume = std::vector<QRBBreakpoint>{{.position = 0, .value = -6.0}};
    // The fade-in lasts 480 samples, 0.01 s. The fade-out lasts 960 samples, 0.02 s, and starts at
    // 95040, so it finishes exactly at the clip's end at 96000.
    video.clips = {QRBNestedClip{.name = "film.mp4",
                                 .sourceFile = "film.mp4",
                                 .start = 0,
                                 .end = 96000,
                                 .fades = {QRBFade{.direction = "fade_in", .start = 0, .duration = 480},
                                           QRBFade{.direction = "fade_out", .start = 95040, .duration = 960}}}};
    QRBTrack silent{.name = "Reference", .kind = QRBTrackKind{QRBTrackKind::video}, .format = "stereo"};
    auto session = sessionOf({video, silent});
    session.videoClips = {QRBVideoClip{.trackName = "Picture", .sourceFile = "film.mp4", .durationSamples = 96000},
                          QRBVideoClip{.trackName = "Reference", .sourceFile = "ref.mov", .durationSamples = 96000}};
    const auto written = write(session);
    const auto& picture = trackNamed(written.project, "Picture");
    EXPECT_NEAR(decibels(picture.volume), -6.0, 1e-9);
    EXPECT_EQ(picture.mainSend.enabled, 1);
    // The film appears both as a clip of the track and in the session's video list, yet it must
    // come back as one item, not two.
    ASSERT_EQ(picture.items.size(), 1u);
    EXPECT_NEAR(picture.items[0].fadeIn.time, 0.01, 1e-6);
    EXPECT_NEAR(picture.items[0].fadeOut.time, 0.02, 1e-6);
    // A video track without sound of its own (Pro Tools, Cubase) stays silent.
    const auto& reference = trackNamed(written.project, "Reference");
    // Silence is written twice over, as a fader at zero gain and as a main send that is switched
    // off.
    EXPECT_EQ(reference.volume, 0.0);
    EXPECT_EQ(reference.mainSend.enabled, 0);
}

}  // namespace
