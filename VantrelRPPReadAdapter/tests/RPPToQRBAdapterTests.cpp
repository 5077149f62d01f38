/*
 * Tests the conversion of a parsed Reaper project into a session document and a preflight report,
 * checking the two results together. Each test builds its project from plain structs in memory and
 * sends it through the shared convert helper, which also encodes the session, so a document the
 * serializer rejects fails the test that produced it. Assertions then look tracks up by name and
 * findings by category. Findings are mostly compared as whole sentences and often in order, so
 * rewording a message or reordering the report breaks tests here. Cases about sample rate and
 * channel width depend on the headers of real audio fixtures.
 */
#include "VantrelRPPReadAdapter/RPPToQRBAdapter.h"

#include "VantrelCore/Codec/QRBSerialization.h"
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The media folder handed to the converter. Relative source names resolve against it: the video
// test expects "film.mov" to come out as this folder plus "/film.mov".
const std::string kAudioFolder = (std::filesystem::path(VANTREL_SHARED_DIR) / "fixtures" / "real" / "wav").string();

// Keeps the two outputs of one conversion side by side. The lookups entry() and track() return
// references into this object, so tests hold the result in a named local for as long as they use
// them.
struct Converted {
    QRBSession session;
    RPPPreflightReport report;

    // Keeps report order and repeated categories, so a matcher such as ElementsAre checks both the
    // order and the number of findings.
    std::vector<std::string> categories() const {
        std::vector<std::string> names;
        for (const auto& entry : report.entries) names.push_back(entry.category);
        return names;
    }
    // Returns the first finding of the category; later ones of the same category need a loop over
    // the entries. A missing category throws, which the test framework reports as a failure with
    // the name in it, where dereferencing the end iterator would be undefined.
    const RPPPreflightReport::Entry& entry(std::string_view category) const {
        const auto found = std::find_if(report.entries.begin(), report.entries.end(),
                                        [&](const auto& e) { return e.category == category; });
        if (found == report.entries.end()) throw std::runtime_error("no entry " + std::string(category));
        return *found;
    }
    // Matches the final name exactly, after renaming and splitting. With two source tracks called
    // "Vox", asking for "Vox" finds the one that kept its name; the other must be asked for as
    // "Vox.1".
    const QRBTrack& track(std::string_view name) const {
        const auto found = std::find_if(session.tracks.begin(), session.tracks.end(),
                                        [&](const QRBTrack& t) { return t.name == name; });
        if (found == session.tracks.end()) throw std::runtime_error("no track " + std::string(name));
        return *found;
    }
};

// Runs one conversion; the defaults mean no particular target, default options and default import
// settings. The encoding check inside is an EXPECT because the fatal ASSERT macros return without
// a value and so can't be used in a function that returns one.
Converted convert(const RPPProject& project, std::optional<RPPConvertTarget> target = std::nullopt,
                  TrackDataOptions options = {}, const RPPImportSettings& settings = {}) {
    Converted result;
    // The session is the return value while the report is filled through a reference, so both must
    // belong to the same result object before the call.
    result.session = convertRPPToQRB(project, kAudioFolder, options, target, result.report, nullptr, settings);
    // Every conversion must give a document the interchange format accepts.
    EXPECT_NO_THROW(QRBSerialization::encode(result.session, std::nullopt));
    return result;
}

// Position and length are in seconds. The empty name leaves the file name as the only label, which
// is why later assertions look for "a" when the item names "a.wav".
RPPItem audioItem(std::string file, double position, double length) {
    return RPPItem{.position = position, .length = length, .name = "", .sourceFile = std::move(file)};
}

// The rule under test: files override the project rate only if the project says 44100 and the
// readable files agree on another rate. Otherwise the project rate stands, and files that differ
// from it are counted in one finding.
TEST(RPPToQRBAdapterTests, SessionSampleRateFollowsTheFilesOnlyForA44100Project) {
    // The rates come from real audio files' headers.
    VANTREL_REQUIRE_SHARED_FIXTURES();
    // These names state the rate each fixture is expected to have. The cases below build on that,
    // so swapping a fixture for one with another rate changes the expected counts.
    const char* const mono48 = "wavinfo__wavinfo Test Project - Audio - Mono.wav";
    const char* const stereo48 = "wavinfo__A101_3.WAV";
    const char* const mono44 = "lordB8r-reaper__Vox - 001-01.wav";
    // One row: the declared rate and file list go in; rate, origin and messages are expected. An
    // empty message list means that no sample rate finding may appear.
    struct Case {
        const char* name;
        std::int64_t projectRate;
        std::vector<std::string> files;
        std::int64_t rate;
        RPPPreflightReport::SROrigin origin;
        std::vector<std::string> messages;
    };
    // At 96000 the two 48000 Hz files both differ, so the count is 2 and the session stays at
    // 96000. At 44100 with one 44100 and one 48000 file there is no agreement, so only the second
    // counts as different. A file that can't be read gives no rate and leaves the project rate in
    // place, without a finding.
    const std::vector<Case> cases = {
        {"all files at 48 kHz", 44100, {mono48, stereo48}, 48000, RPPPreflightReport::SROrigin::files,
         {"RPP says 44100 Hz (likely macOS default) but all files are 48000 Hz \u2014 using files' SR for session."}},
        {"one file differs", 44100, {mono44, mono48}, 44100, RPPPreflightReport::SROrigin::rpp,
         {"1 file at a different sample rate \u2014 resampled to 44100 Hz automatically on convert."}},
        {"only 44100 is overridden", 96000, {mono48, stereo48}, 96000, RPPPreflightReport::SROrigin::rpp,
         {"2 files at a different sample rate \u2014 resampled to 96000 Hz automatically on convert."}},
        {"no readable media", 44100, {"gone.wav"}, 44100, RPPPreflightReport::SROrigin::rpp, {}},
        // A file counts once however many items name it and however its path is spelled.
        {"one file named by several items", 96000, {mono48, stereo48, mono48, stereo48, mono48}, 96000,
         RPPPreflightReport::SROrigin::rpp,
         {"2 files at a different sample rate \u2014 resampled to 96000 Hz automatically on convert."}},
        {"one file named relatively and by its whole path", 96000, {mono48, kAudioFolder + "/" + mono48, stereo48},
         96000, RPPPreflightReport::SROrigin::rpp,
         {"2 files at a different sample rate \u2014 resampled to 96000 Hz automatically on convert."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RPPProject project{.sampleRate = c.projectRate};
        project.tracks.resize(1);
        // The items all start at 0 and last one second, because only the set of files matters to
        // the rate, not where they lie on the timeline.
        for (const auto& file : c.files) project.tracks[0].items.push_back(audioItem(file, 0.0, 1.0));
        const auto converted = convert(project);
        EXPECT_EQ(converted.session.sampleRate, c.rate);
        EXPECT_EQ(converted.report.sessionSampleRate, c.rate);
        EXPECT_EQ(converted.report.sampleRateOrigin, c.origin);
        // Collected by hand because entry() would throw for the case that expects no finding, and
        // would hide a second finding where just one is allowed.
        std::vector<std::string> messages;
        for (const auto& entry : converted.report.entries) {
            if (entry.category == "Sample rate") messages.push_back(entry.message);
        }
        EXPECT_EQ(messages, c.messages);
    }
}

// A start before zero has no timecode of its own, so a day is added: -3600 + 86400 = 82800
// seconds, which reads 23:00:00. The report still keeps the raw offset of -3600.
TEST(RPPToQRBAdapterTests, NegativeProjectStartWrapsToADayAndIsReported) {
    RPPProject project{.projOffs = -3600.0, .frameRatePreset = 2, .version = "\"7.0/linux\""};
    const auto converted = convert(project);
    EXPECT_EQ(converted.session.startTcSeconds, 82800.0);
    // The version text is appended as it was read, with its quotation marks. Further down, a
    // project without a version gives plain "REAPER" with no trailing space.
    EXPECT_EQ(converted.session.sourceApp, "REAPER \"7.0/linux\"");
    EXPECT_EQ(converted.session.frameRate, (QRBFrameRate{.num = 25, .den = 1, .drop = false}));
    EXPECT_EQ(converted.report.startTimecode, "23:00:00");
    EXPECT_EQ(converted.report.projectStartOffset, -3600.0);
    EXPECT_EQ(converted.entry("Session start timecode").message,
              "Reaper project start is -3600s (negative) \u2014 session start set to 23:00:00 (24-hour wrap) so "
              "timecodes match Reaper.");
    // The counterpart with defaults: without a start offset the session gets no start timecode,
    // and a pan law of 0.0 counts as none, so the report leaves it out.
    const auto plain = convert(RPPProject{.panLaw = 0.0});
    EXPECT_FALSE(plain.session.startTcSeconds);
    EXPECT_FALSE(plain.report.panLawDB);
    EXPECT_EQ(plain.session.sourceApp, "REAPER");
}

// The switch arrives as a setting of the import; the import itself reads no environment.
TEST(RPPToQRBAdapterTests, SkippedSurroundPannersAreRoutedButNotConverted) {
    RPPProject project;
    project.tracks.resize(1);
    RPPTrack& track = project.tracks[0];
    track.name = "Pad";
    // Six channels lead to the "Master 5.1 Bus" named in the finding; the width of the track
    // decides which bus the routing uses.
    track.nchan = 6;
    track.fxNames = {"VST: ReaSurroundPan (Cockos)"};
    // The state list runs parallel to the plug-in names, so even a plug-in without state needs its
    // empty string.
    track.fxStates = {""};
    const auto skipped = convert(project, std::nullopt, {}, RPPImportSettings{.skipSurroundPanners = true});
    // Skipping drops only the panner data. The routing still takes place, and the finding says so.
    EXPECT_TRUE(skipped.track("Pad").surroundPan.empty());
    EXPECT_EQ(skipped.entry("ReaSurroundPan").message,
              "Routed to 'Master 5.1 Bus' but panner skipped (LORNIVAX_SKIP_SURROUND_PAN=1)");
    // The same project without the setting must not mention the switch. Looping over a temporary
    // works here because plain member access extends its lifetime for the loop; going through a
    // function that returns a reference, such as entry(), would not do so before C++23.
    for (const auto& entry : convert(project).report.entries)
        EXPECT_THAT(entry.message, Not(HasSubstr("LORNIVAX_SKIP_SURROUND_PAN")));
}

// What changes shape without being lost is said once per track: takes that become
// further playlists, and items whose video source holds an audio file.
TEST(RPPToQRBAdapterTests, TakePlaylistsAndAudioInVideoSourcesAreNamedPerTrack) {
    RPPProject project;
    project.tracks.resize(3);
    project.tracks[0].name = "Gtr";
    // Two items with three takes each still give 2 alternate playlists, not 4: the second takes of
    // both items share "Take 2" and the third takes share "Take 3". The finding therefore counts
    // playlists of the track, not takes.
    for (double at : {0.0, 4.0}) {
        RPPItem item = audioItem("a.wav", at, 1.0);
        item.takes = {RPPTake{.sourceFile = "a.wav"}, RPPTake{.sourceFile = "b.wav"}, RPPTake{.sourceFile = "c.wav"}};
        project.tracks[0].items.push_back(item);
    }
    project.tracks[1].name = "Talk";
    for (double at : {0.0, 2.0}) {
        RPPItem item = audioItem("talk.m4a", at, 1.0);
        // Only this flag marks the source as video; isVideo stays at its default. The items
        // therefore become ordinary audio clips, and both must be found on the track "Talk" at the
        // end.
        item.audioInVideoSource = true;
        project.tracks[1].items.push_back(item);
    }
    // A control track with one plain item. If it produced a finding in either category, the exact
    // list below would no longer match.
    project.tracks[2].name = "Plain";
    project.tracks[2].items = {audioItem("a.wav", 0.0, 1.0)};
    const auto converted = convert(project, RPPConvertTarget::ptx);

    // Uses description(), which puts the category and the track name before the message, so the
    // comparison also proves that each finding is attached to the right track.
    std::vector<std::string> said;
    for (const auto& entry : converted.report.entries)
        if (entry.category == "Takes" || entry.category == "Audio in a video source") said.push_back(entry.description());
    EXPECT_THAT(said, ::testing::ElementsAre(
                          "[Takes] track 'Gtr': The takes of its items are carried as 2 alternate playlist(s) ('Take 2', "
                          "'Take 3'); each item's active take plays on the track.",
                          "[Audio in a video source] track 'Talk': 2 item(s) whose video source holds an audio file "
                          "become audio clips (first: 'talk.m4a')."));
    EXPECT_EQ(converted.track("Talk").clips.size(), 2U);
}

TEST(RPPToQRBAdapterTests, PluginFindingsSayWhatIsCarried) {
    RPPProject project;
    project.tracks.resize(2);
    RPPTrack& audio = project.tracks[0];
    audio.name = "Gtr";
    // The four lists fxNames, fxStates, fxHeaders and fxSerializedStates are read by the same
    // index: entry 2 of each belongs to the JS plug-in. Adding a plug-in to one list means adding
    // an entry to the others, empty if need be.
    audio.fxNames = {"VST: ReaEQ (Cockos)", "VST: ReaSurroundPan (Cockos)", "JS: amp-model"};
    audio.fxStates = {"AQID", "", "0.000000 1.000000 - -"};
    audio.fxHeaders = {"VST \"VST: ReaEQ (Cockos)\" reaeq.dll 0 \"\" 1919247729<565354> \"\"", "", "JS amp-model \"\""};
    audio.fxSerializedStates = {"", "", "AAAA"};
    RPPTrack& midi = project.tracks[1];
    midi.name = "Keys";
    midi.fxNames = {"VSTi: Synth"};
    // The MIDI item is what makes this a MIDI track, and that decides the fate of its plug-in: it
    // is reported as not carried instead of becoming an insert.
    midi.items = {RPPItem{.length = 1.0, .isMIDI = true}};
    const auto converted = convert(project, RPPConvertTarget::ptx);

    const auto& gtr = converted.track("Gtr");
    // Three plug-ins give two inserts, since the surround panner is not carried as an insert. This
    // is an ASSERT because the next lines index into the list.
    ASSERT_EQ(gtr.inserts.size(), 2u);
    EXPECT_EQ(gtr.inserts[0].slot, 0);
    // The slot is the position in the source chain, not the index in this list. The panner at
    // position 1 leaves a gap, so the JS plug-in keeps slot 2.
    EXPECT_EQ(gtr.inserts[1].slot, 2);
    EXPECT_EQ(gtr.inserts[0].identifier, "1919247729<565354>");
    // Only one insert is counted here although two exist: the JS plug-in is covered by its own
    // finding, checked below.
    EXPECT_EQ(converted.entry("Plugin inserts").description(),
              "[Plugin inserts] track 'Gtr': 1 plug-in insert(s) read with their state and automation.");
    // Nothing claims that plug-in transfer is disabled while inserts are carried.
    EXPECT_THAT(converted.categories(), Not(Contains("Plug-in transfer disabled")));
    EXPECT_THAT(converted.entry("JS plug-in state").description(), HasSubstr("track 'Gtr': JS plug-in 'JS: amp-model'"));
    EXPECT_EQ(converted.entry("Plug-ins not carried").description(),
              "[Plug-ins not carried] track 'Keys': 1 plug-in(s) of this MIDI track (instrument and effects) are not "
              "carried; MIDI tracks hold no inserts.");
}

TEST(RPPToQRBAdapterTests, EverythingLeftBehindIsReported) {
    RPPProject project;
    project.truncated = true;
    project.masterAutomationItemCount = 1;
    project.tracks.resize(2);
    RPPTrack& frozen = project.tracks[0];
    frozen.name = "Bass";
    frozen.freezeChunkCount = 1;
    // Items held in the freeze state are reported with the frozen track but stay out of the
    // project total. The truncation finding speaks of 5 items: three on "Bass" and two on "Keys",
    // without these 9.
    frozen.frozenItemCount = 9;
    frozen.automationItemCount = 1;
    // One item for each outcome: an audio file that becomes a clip, an item without a source that
    // counts as empty, and a text file that counts as unsupported. Exactly one clip must remain on
    // "Bass".
    frozen.items = {audioItem("frozen.wav", 0.0, 1.0), RPPItem{.length = 1.0}, audioItem("notes.txt", 2.0, 1.0)};
    // Counts on the item and on the track are added up: 2 here and 1 on the track give the 3 in
    // the finding.
    frozen.items[0].automationItemCount = 2;
    RPPTrack& midi = project.tracks[1];
    midi.name = "Keys";
    // A gain of 1.0 at time 0 must arrive as 0.0, the decibel value of unity gain, in the
    // breakpoint compared at the end.
    midi.volumeEnvelope = {{0.0, 1.0, 0}};
    // One MIDI item is enough to make the track a MIDI track, so the audio item beside it is the
    // one left behind and reported.
    midi.items = {RPPItem{.length = 1.0, .isMIDI = true}, audioItem("a.wav", 0.0, 1.0)};
    const auto converted = convert(project);
    std::vector<std::string> descriptions;
    for (const auto& entry : converted.report.entries) {
        // Informational findings are left out so that the list holds just the losses. Empty items
        // are let through by category, whatever their severity.
        if (entry.severity != RPPPreflightReport::Entry::Severity::info || entry.category == "Empty items") {
            descriptions.push_back(entry.description());
        }
    }
    // The order is part of the check: first the project as a whole, then the master, then the
    // tracks in project order.
    EXPECT_THAT(descriptions,
                ElementsAre("[Truncated project]: The project file ends inside an unfinished chunk; it was read as far as "
                            "it goes (2 track(s) with 5 item(s)). Whatever followed in the original file is missing.",
                            "[Automation items] track 'MASTER': 1 automation item(s) on the master's envelopes are not "
                            "carried \u2014 only the envelopes' own points convert. Glue the automation items into "
                            "their envelopes in Reaper before exporting.",
                            "[Frozen track] track 'Bass': Track is frozen \u2014 it converts with the rendered audio it "
                            "plays; the 9 original item(s) and the FX kept in its freeze state are not carried. Unfreeze "
                            "the track in Reaper to convert the originals.",
                            "[Automation items] track 'Bass': 3 automation item(s) on this track's envelopes are not "
                            "carried \u2014 only the envelopes' own points convert. Glue the automation items into their "
                            "envelopes in Reaper before exporting.",
                            "[Empty items] track 'Bass': 1 item(s) or take(s) without a media source (empty items, empty "
                            "takes) are not carried.",
                            "[Unsupported media] track 'Bass': 1 item(s) whose source is not an audio or video file are "
                            "not carried (first: 'notes.txt').",
                            "[Items on MIDI track] track 'Keys': 1 audio/video item(s) on this MIDI track are not carried "
                            "\u2014 move them to an audio track in Reaper before exporting."));
    EXPECT_EQ(converted.track("Bass").clips.size(), 1u);
    // A MIDI track's fader and its automation are carried as any track's are.
    EXPECT_EQ(converted.track("Keys").volume, (std::vector<QRBBreakpoint>{{0, 0.0, 0}}));
}

TEST(RPPToQRBAdapterTests, TracksGetUniqueNamesAndFoldersKeepTheirClipsBeside) {
    RPPProject project;
    // An isBus of 1 opens a folder and 2 marks the last track inside it. Both "Vox" tracks are
    // therefore children of "Band", and the unnamed fourth track lies outside.
    project.tracks = {RPPTrack{.name = "Band", .isBus = 1}, RPPTrack{.name = "Vox"}, RPPTrack{.name = "Vox", .isBus = 2},
                      RPPTrack{.name = ""}};
    project.tracks[0].items = {audioItem("lordB8r-reaper__Zoom (monitor) - 003-01.wav", 0.0, 1.0)};
    // Hidden here means switched off in both the mixer and the track panel. With skipHiddenTracks
    // set, the track disappears from the session and leaves a finding.
    project.tracks[3].showInMixer = false;
    project.tracks[3].showInTrackPanel = false;
    TrackDataOptions options;
    options.skipHiddenTracks = true;
    const auto converted = convert(project, std::nullopt, options);
    std::vector<std::string> names;
    for (const auto& t : converted.session.tracks) names.push_back(t.name);
    // The clip-carrying sibling comes directly before its folder, and the folder's children follow
    // it. The first "Vox" keeps its name; only the later one gets a suffix.
    EXPECT_THAT(names, ElementsAre("MASTER", "Band_Audio", "Band", "Vox", "Vox.1"));
    // Children are stored as names, so they must follow renaming: a list still saying "Vox" twice
    // would lose the second track.
    EXPECT_THAT(converted.track("Band").children, ElementsAre("Vox", "Vox.1"));
    EXPECT_THAT(converted.track("MASTER").children, ElementsAre("Band_Audio", "Band"));
    EXPECT_TRUE(converted.track("Band").clips.empty());
    EXPECT_EQ(converted.track("Band_Audio").clips.size(), 1u);
    // A child plays into the bus of its folder, whose name is the folder's name plus " Bus".
    EXPECT_EQ(converted.track("Vox").output, "Band Bus");
    EXPECT_EQ(converted.entry("Name collision").description(),
              "[Name collision] track 'Vox': Duplicate track name \u2014 renamed to 'Vox.1' (track names must be unique)");
    // A track without a name is reported by its position, counted from 1, so index 3 becomes
    // "Track 4".
    EXPECT_EQ(converted.entry("Skip hidden").track, "Track 4");
    EXPECT_EQ(converted.entry("Folder with clips").message,
              "Reaper folder track carries 1 audio clip(s) \u2014 kept on a sibling audio track 'Band_Audio' beside the "
              "folder (routing folders can't hold clips).");
}

TEST(RPPToQRBAdapterTests, MIDITracksWithTheMainSendOffPlayNowhere) {
    // A MIDI track that only feeds a synth through a send has its main send off: it reaches
    // neither its folder nor the master, like an audio track with the main send off.
    RPPProject project;
    // "Sidechain" and "Lead" sit inside the folder "Band", since "Lead" closes it; "Alone" and
    // "Audio" are at the top level. This covers the switched-off main send both with and without a
    // parent folder.
    project.tracks = {RPPTrack{.name = "Band", .isBus = 1}, RPPTrack{.name = "Sidechain"}, RPPTrack{.name = "Lead", .isBus = 2},
                      RPPTrack{.name = "Alone"}, RPPTrack{.name = "Audio"}};
    for (const std::size_t t : {1, 2, 3}) project.tracks[t].items = {RPPItem{.length = 1.0, .isMIDI = true}};
    project.tracks[4].items = {audioItem("lordB8r-reaper__Zoom (monitor) - 003-01.wav", 0.0, 1.0)};
    project.tracks[1].mainSend.enabled = 0;
    project.tracks[3].mainSend.enabled = 0;
    project.tracks[4].mainSend.enabled = 0;
    const auto converted = convert(project);
    for (const std::string name : {"Sidechain", "Alone", "Audio"}) {
        SCOPED_TRACE(name);
        // Both signs are required: the flag records that the main send is off, and no output name
        // may remain, neither the folder's bus nor the master.
        EXPECT_TRUE(converted.track(name).mainOutputDisconnected);
        EXPECT_FALSE(converted.track(name).output.has_value());
    }
    // "Lead" is the control: a MIDI track in the same folder with its main send left on, which
    // must still reach the folder's bus.
    EXPECT_FALSE(converted.track("Lead").mainOutputDisconnected);
    EXPECT_EQ(converted.track("Lead").output, "Band Bus");
}

TEST(RPPToQRBAdapterTests, ProToolsTargetsHearAboutMarkerRulersBeyondFive) {
    RPPProject project;
    // Lane indexes run from 0 to 6, while the finding counts rulers from 1. Its "rulers 5–7" are
    // thus the indexes 4 to 6.
    for (std::int64_t lane = 0; lane < 7; ++lane) project.rulerLanes.push_back({.index = lane, .name = "L" + std::to_string(lane)});
    project.markers = {RPPMarker{.number = 1, .position = 1.0, .lane = 6}};
    const auto ptx = convert(project, RPPConvertTarget::ptx);
    EXPECT_THAT(ptx.entry("Marker rulers").message, HasSubstr("rulers 5\u20137 will be merged into ruler 5"));
    EXPECT_EQ(ptx.report.markerCount, 1);
    // The merge is only announced. The session keeps its seven lanes, and the other target checked
    // below gets no finding about them.
    EXPECT_EQ(ptx.session.markerLanes.size(), 7u);
    EXPECT_THAT(convert(project, RPPConvertTarget::cpr).categories(), Not(Contains("Marker rulers")));
}

TEST(RPPToQRBAdapterTests, VideoItemsGoToTheirOwnTrackAndTheSessionsVideoClips) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    RPPProject project{.frameRatePreset = 2};
    project.tracks.resize(1);
    RPPTrack& mixed = project.tracks[0];
    mixed.name = "Cut";
    RPPItem film = audioItem("film.mov", 2.0, 4.0);
    // The mute and the play rate of 2.0 are there to trigger the "Video mute" and "Video playrate"
    // findings expected below.
    film.isVideo = true;
    film.mute = true;
    film.playRate = 2.0;
    film.soffs = 1.0;
    RPPItem song = audioItem("song.m4a", 0.0, 1.0);
    // The video flag alone does not make an item video: this one names an .m4a file and must end
    // up as the audio clip on "Cut" and as audio in the pool.
    song.isVideo = true;
    mixed.items = {film, song};
    const auto converted = convert(project);

    EXPECT_EQ(converted.track("Cut").kindRawValue(), "audio");
    EXPECT_EQ(converted.track("Cut").clips.size(), 1u);
    const auto& video = converted.track("Cut_Video");
    EXPECT_EQ(video.kindRawValue(), "video");
    EXPECT_FALSE(video.output);
    ASSERT_EQ(converted.session.videoClips.size(), 1u);
    const auto& clip = converted.session.videoClips[0];
    EXPECT_EQ(clip.trackName, "Cut_Video");
    EXPECT_EQ(clip.sourceFile, "film.mov");
    // The position of 2.0 seconds is given in two units: 2 x 48000 = 96000 samples and 2 x 25 = 50
    // frames. The source offset of 1.0 second gives frame 25, and the length of 4.0 seconds gives
    // 100 frames. The play rate of 2.0 does not scale any of them.
    EXPECT_EQ(clip.timelineStartSamples, 96000);
    EXPECT_EQ(clip.timelineStartFrames, 50);
    EXPECT_EQ(clip.sourceInFrames, 25);
    EXPECT_EQ(clip.durationFrames, 100);
    EXPECT_EQ(clip.absolutePath, kAudioFolder + "/film.mov");
    // The pool follows item order, not timeline order: the film comes first although the song
    // starts earlier.
    ASSERT_EQ(converted.session.poolFiles.size(), 2u);
    EXPECT_EQ(converted.session.poolFiles[0].mediaKind, QRBMediaKind::video);
    EXPECT_EQ(converted.session.poolFiles[0].durationFrames, 125);  // unreadable: (offset + length) x 25 fps
    EXPECT_EQ(converted.session.poolFiles[1].mediaKind, QRBMediaKind::audio);
    // Lists the complete findings in order, so a new finding for mixed tracks has to be added here
    // as well.
    EXPECT_THAT(converted.categories(), ElementsAre("Track format derived without media", "Mixed audio + video", "Video playrate",
                                                     "Video mute", "MASTER folder", "Master output"));
    EXPECT_EQ(converted.entry("Mixed audio + video").message,
              "Track has 1 video item(s) and 1 audio item(s) \u2014 split into separate Audio and Video tracks for "
              "targets that require one media kind per track.");
}

// Each clip of a track split by width goes on the track of its own width, when
// the widths come in runs and when they alternate; a clip whose file tells no
// width goes on the first (the formats' order puts mono first). A file that tells none is given the width of its own
// track's channels and pan mode, whichever track named a file before it.
TEST(RPPToQRBAdapterTests, ClipsOfASplitTrackGoOnTheTrackOfTheirWidth) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const char* const mono = "lordB8r-reaper__Vox - 001-01.wav";
    const char* const stereo = "lordB8r-reaper__Zoom (monitor) - 003-01.wav";
    RPPProject project;
    project.tracks.resize(3);
    project.tracks[0].name = "Gtr";
    // The second value is the item's channel mode. With 0 the width of the file counts; with 3 a
    // stereo file plays as mono, so the item at index 7 belongs on the mono track although its
    // file is stereo.
    const std::vector<std::pair<const char*, std::int64_t>> items = {
        {stereo, 0}, {stereo, 0}, {mono, 0}, {stereo, 0}, {mono, 0}, {mono, 0}, {"gone.wav", 0}, {stereo, 3}, {stereo, 0}};
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Starting item i at second i makes the start time identify the item, and a length of 0.5
        // keeps neighbours from overlapping.
        RPPItem item = audioItem(items[i].first, static_cast<double>(i), 0.5);
        item.chanMode = items[i].second;
        project.tracks[0].items.push_back(item);
    }
    // Two tracks whose files can't be read, so the width has to come from the track: four channels
    // give 4, and pan mode 3 gives 1.
    project.tracks[1] = RPPTrack{.name = "Quad", .nchan = 4, .items = {audioItem("quad gone.wav", 0.0, 1.0)}};
    project.tracks[2] = RPPTrack{.name = "Mono", .panMode = 3, .items = {audioItem("mono gone.wav", 0.0, 1.0)}};
    const auto converted = convert(project);

    // Turns sample positions back into whole seconds, which are the item indexes. The integer
    // division is exact because the items start on whole seconds.
    const auto starts = [&](std::string_view track) {
        std::vector<std::int64_t> seconds;
        for (const auto& clip : converted.track(track).clips) seconds.push_back(clip.start / converted.session.sampleRate);
        return seconds;
    };
    EXPECT_THAT(starts("Gtr_mono"), ElementsAre(2, 4, 5, 6, 7));
    EXPECT_THAT(starts("Gtr_stereo"), ElementsAre(0, 1, 3, 8));
    // Pool files are looked up by name without extension. A missing one gives an empty optional,
    // so the comparison fails instead of the test reading past the end.
    const auto hint = [&](std::string_view file) {
        const auto found = std::find_if(converted.session.poolFiles.begin(), converted.session.poolFiles.end(),
                                        [&](const QRBPoolFile& pool) { return pool.name == file; });
        return found == converted.session.poolFiles.end() ? std::nullopt : found->channelsHint;
    };
    // The clip of this file goes on the mono track, yet its hint is 2: the hint comes from the
    // source track's own channels, not from the split track that received the clip.
    EXPECT_EQ(hint("gone"), 2);
    EXPECT_EQ(hint("quad gone"), 4);
    EXPECT_EQ(hint("mono gone"), 1);
}

TEST(RPPToQRBAdapterTests, LanesAndTakesFollowTheFilterAndSayWhatTheyDrop) {
    // The solo value is a bit mask, so 1 means that lane 0 plays. The item on lane 0 is then the
    // clip, and the one moved to lane 1 below is the alternate.
    RPPTrack lanes{.name = "T", .freeMode = 2, .laneNames = {"A", "B"}, .itemLanes = 2, .laneSolo = 1, .guid = "{L}"};
    lanes.items = {audioItem("a.wav", 0.0, 1.0), audioItem("b.wav", 0.0, 1.0)};
    lanes.items[1].laneIndex = 1;
    RPPTrack takes{.name = "T"};
    takes.items = {audioItem("a.wav", 0.0, 1.0)};
    takes.items[0].takes = {RPPTake{.sourceFile = "a.wav", .name = "first"}, RPPTake{.sourceFile = "b.wav", .name = "second"}};
    takes.items[0].takeCount = 2;
    RPPTrack fourLanes{.name = "T", .freeMode = 2, .laneNames = {"A", "B", "C", "D"}, .itemLanes = 4, .laneSolo = 1};
    fourLanes.items = {audioItem("a.wav", 0.0, 1.0), audioItem("c.wav", 0.0, 1.0)};
    fourLanes.items[1].laneIndex = 2;
    RPPTrack threeTakes{.name = "T"};
    threeTakes.items = {audioItem("a.wav", 0.0, 1.0)};
    threeTakes.items[0].takes = {RPPTake{.sourceFile = "a.wav"}, RPPTake{.sourceFile = "b.wav"},
                                 RPPTake{.sourceFile = "c.wav"}};
    threeTakes.items[0].takeCount = 3;
    threeTakes.items[0].activeTakeIndex = 7;  // beyond the takes: the last one plays
    // One row: a track and the two filter switches go in. Expected are the playlist names in
    // order, whether the clip itself keeps its takes, and the finding, where an empty optional
    // means none.
    struct Case {
        const char* name;
        RPPTrack track;
        bool lanesOn;
        bool takesOn;
        std::vector<std::string> playlists;
        bool clipTakes;
        std::optional<std::string> finding;
        const char* playing = "a";  // the pool name of the clip that plays
    };
    // Lanes with clips come before empty ones, hence "T.C" ahead of "T.B" and "T.D". With lanes
    // off, the alternate clip is dropped and counted; with takes off, the takes stay attached to
    // the clip as alternatives, so there is no playlist but clipTakes is true.
    const std::vector<Case> cases = {
        {"lanes carried", lanes, true, true, {"T.B"}, false, std::nullopt},
        {"lanes off", lanes, false, true, {}, false,
         "1 clip(s) on alternate lanes dropped (Lanes \u2192 Playlists disabled in the filter \u2014 only the active "
         "lane converts)"},
        {"takes carried", takes, true, true, {"Take 2"}, false, std::nullopt},  // the second take on lane 2
        {"takes off", takes, true, false, {}, true,
         "2 takes \u2014 active take kept (Takes \u2192 Playlists disabled in the filter)"},
        // Lane 2 holds clips, lanes 1 and 3 are empty but still become (empty) playlists.
        {"four lanes, clips on two", fourLanes, true, true, {"T.C", "T.B", "T.D"}, false, std::nullopt},
        {"the playing take beyond the last", threeTakes, true, true, {"Take 1", "Take 2"}, false, std::nullopt, "c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrackDataOptions options;
        options.playlistsFromLanes = c.lanesOn;
        options.playlistsFromTakes = c.takesOn;
        RPPProject project;
        project.tracks = {c.track};
        const auto converted = convert(project, std::nullopt, options);
        const auto& track = converted.track("T");
        // Whatever the switches say, only the playing clip may lie on the track itself; alternates
        // belong in playlists or on the clip.
        ASSERT_EQ(track.clips.size(), 1u);
        EXPECT_EQ(track.clips[0].sourceFile, c.playing);
        std::vector<std::string> playlists;
        for (const auto& playlist : track.playlists) playlists.push_back(playlist.name);
        EXPECT_EQ(playlists, c.playlists);
        EXPECT_EQ(track.clips[0].alternatives.has_value(), c.clipTakes);
        std::optional<std::string> finding;
        for (const auto& entry : converted.report.entries) {
            if (entry.category == "Playlists off" || entry.category == "Multi-take") finding = entry.message;
        }
        EXPECT_EQ(finding, c.finding);
    }
}

}  // namespace
