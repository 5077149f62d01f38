/*
 * Builds projects from session descriptions with MIDI and instrument tracks, then reads them back
 * and compares the events, routing and automation. A test starts from a pack of track templates,
 * fills a CPRSessionSpec and hands both to CPRProjectBuilder, which returns the project's bytes.
 * Those bytes go in memory to the structural validator or CPRProjectParse, or through a file to
 * the import, which opens a path and so needs writeDurably first. The parsed model keeps event
 * positions on the project's timeline, while the import gives note ticks relative to their source.
 * The tests share no state: each has its own pack, session and scratch folder.
 */
#include "VantrelSteinbergTarget/MIDI/CPRInstrumentRack.h"
#include "VantrelSteinbergTarget/MIDI/testsupport/CPRMidiTestSupport.h"
#include "VantrelSteinbergTarget/MIDI/CPRMidiTrackTemplates.h"

#include "VantrelSteinbergTarget/Audio/CPRAudioTracks.h"

#include "VantrelSteinbergTarget/Build/CPRProjectBuilder.h"
#include "VantrelSteinbergTarget/Build/testsupport/CPREmptyProject.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelSteinbergRead/CPRMidi.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergReadAdapter/SteinbergQRBSourceRouter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The process id keeps test runs going on at the same time out of each other's folders, and the
// name does so for tests within one process. Whatever the folder held is deleted before it is
// created again, so a file left by an earlier run with the same id cannot be read as this run's
// output. The caller removes the folder as its last step; a failed ASSERT returns before that and
// leaves it behind.
fs::path scratchFolder(const std::string& name) {
    const auto folder = fs::temp_directory_path() / ("vantrel-cprmidi-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

using CPRMidiTestSupport::packWithMidiTrack;

using CPRMidiTestSupport::note;

// A session with MIDI tracks through the project builder: the project validates with
// its location records, and the import of the written file carries every note (at its
// tick), controller and SysEx byte of every part, shared copies included.
TEST(CPRMidiProject, SessionWithMidiTracksImportsEveryEvent) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto folder = scratchFolder("session");
    const auto output = folder / "Midi.cpr";
    CPRSessionSpec session;
    session.tempoBpm = 120.0;
    // Given as payload only, without the F0 and F7 bytes around it, which is how an event in the
    // session spec carries a message.
    const std::vector<std::byte> sysex = {std::byte{0x43}, std::byte{0x10}, std::byte{0x4C}, std::byte{0x00}};
    // Event positions count from the start of the project, not of the clip: the note at 1920 in
    // the clip starting at 1920 is the clip's first tick. The second "riff" clip has no events of
    // its own; the equal sourceID makes it a shared copy, expected to play the first clip's events
    // from 7680 on. Bass plays on channel 1 so that a channel lost on the way shows up as 0.
    session.midiTracks = {
        {.name = "Lead",
         .clips = {{.sourceID = "riff", .name = "Riff", .start = 1920, .length = 3840,
                    .events = {note(1920, 0, 72, 100, 240), note(2400, 0, 74, 90, 240), {2400, 0, CPRMidiControlChange{1, 64}},
                               {2880, 0, CPRMidiPitchBend{12000}}, {3000, 0, CPRMidiSysex{sysex}}}},
                   {.sourceID = "riff", .name = "Riff", .start = 7680, .length = 3840}}},
        {.name = "Bass", .clips = {{.sourceID = "low", .name = "Low", .start = 0, .length = 1920,
                                    .events = {note(0, 1, 36, 110, 480), {0, 1, CPRMidiProgramChange{33}}}}}},
    };
    const auto result = CPRProjectBuilder::buildSessionWithReport(packWithMidiTrack(), output, session);
    // Compared with an empty list instead of tested with empty(), so that the assertion has the
    // issues themselves at hand when it fails. The bytes are checked in memory, before they are
    // put on disk.
    EXPECT_EQ(CPRStructuralValidator::validateProject(result.bytes, output), std::vector<CPRValidationIssue>{});
    PlatformFileIO::writeDurably(std::span<const std::byte>(result.bytes), output);
    const auto imported = SteinbergQRBSourceRouter::routeSteinbergSource(output.string()).session;

    // Builds the form expected from the import: 43 10 4C 00 becomes F0 43 10 4C 00 F7.
    auto framed = sysex;
    framed.insert(framed.begin(), std::byte{0xF0});
    framed.push_back(std::byte{0xF7});
    struct Expected {
        std::string track;
        std::vector<std::int64_t> clipPositions;  // QRB ticks
        std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>> notes;  // tick, pitch, velocity, channel
        std::size_t controllers;
        std::vector<std::vector<std::byte>> sysex;
    };
    // The import counts 2000 ticks for each tick of the session, so a clip at 1920 lands at
    // 3,840,000. Notes count from the start of their source: the one at 2400 in the clip starting
    // at 1920 gives 480 * 2000 = 960,000. The controller count of Lead is its control change plus
    // its pitch bend; that of Bass is its single program change.
    const Expected kExpected[] = {
        // The project keeps a SysEx message without its F0 ... F7 framing; the document has it.
        {"Lead", {1920 * 2000, 7680 * 2000}, {{0, 72, 100, 0}, {480 * 2000, 74, 90, 0}}, 2, {framed}},
        {"Bass", {0}, {{0, 36, 110, 1}}, 1, {}},
    };
    for (const auto& want : kExpected) {
        SCOPED_TRACE(want.track);
        // Tracks are looked up by name, so this test does not depend on their order or on other
        // tracks the base project brings along.
        const auto track = std::find_if(imported.tracks.begin(), imported.tracks.end(), [&](const auto& t) { return t.name == want.track; });
        ASSERT_NE(track, imported.tracks.end());
        // Has to stop the test on a mismatch, since the loop below indexes both lists with the
        // same i.
        ASSERT_EQ(track->midiClips.size(), want.clipPositions.size());
        // Both clips of Lead are held against the same notes, controllers and SysEx. That works
        // because the source's ticks do not depend on where a clip lies: only positionTick differs
        // between an owner and its shared copy.
        for (std::size_t i = 0; i < want.clipPositions.size(); ++i) {
            const auto& clip = track->midiClips[i];
            EXPECT_EQ(clip.positionTick, want.clipPositions[i]);
            const auto source = std::find_if(imported.midiSources.begin(), imported.midiSources.end(),
                                             [&](const auto& s) { return s.id == clip.sourceID; });
            ASSERT_NE(source, imported.midiSources.end());
            std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>> notes;
            for (const auto& n : source->notes) notes.push_back({n.tick, n.pitch, n.velocity, n.channel});
            EXPECT_EQ(notes, want.notes);
            std::size_t points = 0;
            // Summed over the lanes, because the import sorts controller events into lanes by what
            // they control. The total stays 2 for Lead however the control change and the pitch
            // bend are divided up.
            for (const auto& lane : source->controllers) points += lane.breakpoints.size();
            EXPECT_EQ(points, want.controllers);
            std::vector<std::vector<std::byte>> data;
            for (const auto& s : source->sysex) {
                std::vector<std::byte> bytes;
                // Converted one by one so that the result has the element type of the expected
                // bytes and the two lists compare directly.
                for (const auto b : s.data) bytes.push_back(static_cast<std::byte>(b));
                data.push_back(bytes);
            }
            EXPECT_EQ(data, want.sysex);
        }
    }
    fs::remove_all(folder);
}

// Instrument tracks through the project builder: on a pack with the instrument track
// template the project validates with its location records, the import of the written
// file finds an Instrument track with every note at its tick beside the MIDI track, and
// the build report names the instrument the track does not carry.
TEST(CPRMidiProject, InstrumentTracksImportAsInstrumentTracks) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto folder = scratchFolder("instrument");
    const auto output = folder / "Instrument.cpr";
    auto pack = packWithMidiTrack();
    const char* donor = "NutstoneOrg-PS.Git-Testing__test.cpr";
    // The pack made above serves plain MIDI tracks. A track of kind "instr" needs a template of
    // its own, taken here from a real project's instrument track and added under that project's
    // name, before the builder is given the pack.
    pack.templates.push_back(CPRMidiTrackTemplates::toPackEntry(
        CPRMidiTrackTemplates::harvestInstrumentTrack(CPRTestProjects::readRealProject(donor)), donor));
    CPRSessionSpec session;
    session.tempoBpm = 120.0;
    // Synth holds two notes at the same tick, so a chord must survive with both pitches and in
    // order. Its control change and pitch bend make the two controller points expected below. Keys
    // sets no kind and must come back as a MIDI track; its clip sets no start and is expected at
    // tick 0, which puts its note at 480 * 2000 = 960,000 in the source.
    session.midiTracks = {
        {.name = "Synth", .kind = "instr",
         .clips = {{.name = "Chords", .start = 1920, .length = 3840,
                    .events = {note(1920, 0, 60, 100, 960), note(1920, 0, 64, 90, 960), {2400, 0, CPRMidiControlChange{64, 127}},
                               {2880, 0, CPRMidiPitchBend{4096}},
                               {3000, 0, CPRMidiSysex{{std::byte{0x7E}, std::byte{0x7F}, std::byte{0x09}, std::byte{0x01}}}}}}}},
        {.name = "Keys", .clips = {{.name = "Line", .length = 1920, .events = {note(480, 2, 48, 80, 240)}}}},
    };
    const auto result = CPRProjectBuilder::buildSessionWithReport(pack, output, session);
    EXPECT_EQ(CPRStructuralValidator::validateProject(result.bytes, output), std::vector<CPRValidationIssue>{});
    PlatformFileIO::writeDurably(std::span<const std::byte>(result.bytes), output);
    const auto imported = SteinbergQRBSourceRouter::routeSteinbergSource(output.string()).session;
    struct Expected {
        std::string track;
        QRBTrackKind::Case kind;
        std::int64_t clipTick;
        std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>> notes;  // tick, pitch, velocity, channel
        std::size_t controllerPoints;
        std::vector<std::vector<std::byte>> sysex;  // framed, as the document keeps it
    };
    // A list of plain integers does not convert to std::byte by itself, so the cast is made here
    // once to keep the expected table readable.
    const auto bytes = [](std::initializer_list<int> values) {
        std::vector<std::byte> out;
        for (const int v : values) out.push_back(static_cast<std::byte>(v));
        return out;
    };
    const Expected kExpected[] = {
        {"Synth", QRBTrackKind::Instrument, 1920 * 2000, {{0, 60, 100, 0}, {0, 64, 90, 0}}, 2,
         {bytes({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7})}},
        {"Keys", QRBTrackKind::MIDI, 0, {{480 * 2000, 48, 80, 2}}, 0, {}},
    };
    for (const auto& want : kExpected) {
        SCOPED_TRACE(want.track);
        const auto track = std::find_if(imported.tracks.begin(), imported.tracks.end(), [&](const auto& t) { return t.name == want.track; });
        ASSERT_NE(track, imported.tracks.end());
        // Tells the two templates apart: an instrument track that came back as a MIDI track could
        // still carry the right notes.
        EXPECT_EQ(track->kind.value, want.kind);
        // The lookup of the source below uses the first clip without a further check, so the count
        // must be settled here.
        ASSERT_EQ(track->midiClips.size(), 1u);
        EXPECT_EQ(track->midiClips[0].positionTick, want.clipTick);
        const auto source = std::find_if(imported.midiSources.begin(), imported.midiSources.end(),
                                         [&](const auto& s) { return s.id == track->midiClips[0].sourceID; });
        ASSERT_NE(source, imported.midiSources.end());
        std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>> notes;
        for (const auto& n : source->notes) notes.push_back({n.tick, n.pitch, n.velocity, n.channel});
        EXPECT_EQ(notes, want.notes);
        std::size_t points = 0;
        for (const auto& lane : source->controllers) points += lane.breakpoints.size();
        EXPECT_EQ(points, want.controllerPoints);
        std::vector<std::vector<std::byte>> sysex;
        for (const auto& message : source->sysex) {
            std::vector<std::byte> data;
            for (const auto b : message.data) data.push_back(static_cast<std::byte>(b));
            sysex.push_back(data);
        }
        EXPECT_EQ(sysex, want.sysex);
    }
    // Matches a part of the note only, so text before or after it may change. The instrument named
    // is the one the harvested template plays, which means another donor project would call for
    // another name here.
    EXPECT_TRUE(std::any_of(result.report.notes.begin(), result.report.notes.end(), [](const std::string& n) {
        return n.find("instrument track 'Synth': its own instrument is not written; it plays 'Padshop'") != std::string::npos;
    }));
    fs::remove_all(folder);
}

// An instrument track's channel routes and sends as an audio track's: its output bus (the
// main output without one, none when switched off) and its sends (destination, level,
// pre or post fader, on, level lane) read back; a send into a bus the project does not get
// is named and left out. The second and third instrument tracks refer to the classes the
// first declares: their channels' settings stay whole (an integer attribute of -1 in them
// reads like a class declaration, which a reference must not overwrite).
TEST(CPRMidiProject, InstrumentChannelsRouteAndSendAsAudioTracksDo) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto folder = scratchFolder("instrument-routing");
    const auto output = folder / "Routing.cpr";
    auto pack = packWithMidiTrack();
    const char* donor = "NutstoneOrg-PS.Git-Testing__test.cpr";
    pack.templates.push_back(CPRMidiTrackTemplates::toPackEntry(
        CPRMidiTrackTemplates::harvestInstrumentTrack(CPRTestProjects::readRealProject(donor)), donor));
    CPRSessionSpec session;
    session.tempoBpm = 120.0;
    // Main and Aux are stereo and are expected in the project. Surround is the bus that does not
    // get written, which gives both a send and a track output something to point at that is
    // missing from the result.
    session.outputBuses = {{"Main", "stereo", std::nullopt, {}}, {"Aux", "stereo", std::nullopt, {}},
                           {"Surround", "5.1", std::nullopt, {}}};
    session.mainMixBusName = "Main";
    // One clip is enough here, and just Synth uses it. The other three tracks have no clips, so
    // their channel settings are also checked on tracks without a part.
    const CPRMidiClipSpec part{.name = "P", .length = 1920, .events = {note(0, 0, 60, 100, 480)}};
    // Each track covers its own case. Synth names no output and has one send that can be written
    // and one that cannot. Pad routes to Aux and sends to Main from slot 2, leaving slots 0 and 1
    // unused, with a level lane. Off names Aux but is switched off. Wide names the bus that is not
    // written.
    session.midiTracks = {
        {.name = "Synth", .kind = "instr", .clips = {part},
         .sends = {{.slot = 0, .destination = "Aux", .level = -6.0, .pre = true, .on = true},
                   {.slot = 1, .destination = "Surround", .on = true}}},
        {.name = "Pad", .kind = "instr",
         .sends = {{.slot = 2, .destination = "Main", .level = -12.0, .on = true,
                    .volumePoints = std::vector<CPRAutomationPoint>{{.seconds = 0.0, .value = -12.0}, {.seconds = 2.0, .value = -3.0}}}},
         .output = "Aux"},
        {.name = "Off", .kind = "instr", .output = "Aux", .outputOff = true},
        {.name = "Wide", .kind = "instr", .output = "Surround"},
    };
    const auto result = CPRProjectBuilder::buildSessionWithReport(pack, output, session);
    EXPECT_EQ(CPRStructuralValidator::validateProject(result.bytes, output), std::vector<CPRValidationIssue>{});
    // Compares whole lines, unlike a substring search: the wording, the quotes and the dash of the
    // warning all have to match.
    const auto warned = [&](const std::string& line) {
        return std::find(result.report.warnings.begin(), result.report.warnings.end(), line) != result.report.warnings.end();
    };
    EXPECT_TRUE(warned("Track 'Synth': send to 'Surround' not written — its bus is not in the project"));
    // The dropped send has to appear as the warning above, naming track and bus; a summary note
    // that sends were not written would mean the builder had left out more than that one.
    for (const auto& note : result.report.notes) EXPECT_EQ(note.find("send(s) not written"), std::string::npos) << note;

    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(result.bytes));
    // Routes and sends read back as bus ids rather than names, so the ids are taken from the same
    // model. Looking one up with at() throws if the bus is missing, where [] would quietly insert
    // 0, the very value a switched-off output has.
    std::map<std::string, std::int64_t> uid;
    for (const auto& bus : model.outputBuses) uid[bus.name] = bus.busUID;
    // ASSERT macros work only in functions that return void, so a missing track is reported by
    // throwing, which gtest turns into a failure of this test. The reference returned points into
    // model.tracks and holds as long as model is left unchanged.
    const auto trackNamed = [&](const std::string& name) -> const CPRTrackModel& {
        const auto found = std::find_if(model.tracks.begin(), model.tracks.end(), [&](const auto& t) { return t.name == name; });
        if (found == model.tracks.end()) throw std::runtime_error("no track '" + name + "' read back");
        return *found;
    };
    const auto& synth = trackNamed("Synth");
    EXPECT_EQ(synth.outputBusID, uid.at("Main")) << "no output of its own: the main output";
    // Two sends were asked for and the one to Surround is left out, so one remains. It must still
    // sit in slot 0 with its own settings.
    ASSERT_EQ(synth.sends.size(), 1u);
    EXPECT_EQ(synth.sends[0].slot, 0);
    EXPECT_EQ(synth.sends[0].destinationID, uid.at("Aux"));
    EXPECT_NEAR(synth.sends[0].level, -6.0, 1e-3);
    EXPECT_TRUE(synth.sends[0].isPreFader);
    EXPECT_TRUE(synth.sends[0].isEnabled);
    const auto& pad = trackNamed("Pad");
    EXPECT_EQ(pad.outputBusID, uid.at("Aux"));
    ASSERT_EQ(pad.sends.size(), 1u);
    // The slot is kept as given: the only send of the track stays in slot 2 and does not move up
    // to 0.
    EXPECT_EQ(pad.sends[0].slot, 2);
    EXPECT_EQ(pad.sends[0].destinationID, uid.at("Main"));
    EXPECT_NEAR(pad.sends[0].level, -12.0, 1e-3);
    EXPECT_FALSE(pad.sends[0].isPreFader);
    // Sends hold their level twice, as the static value checked above and as a lane. The first
    // lane point equals the static level of -12, so the second point, -3 at two seconds, is the
    // one that shows the lane itself was read.
    ASSERT_EQ(pad.sends[0].levelAutomation.size(), 2u);
    EXPECT_NEAR(pad.sends[0].levelAutomation[1].seconds, 2.0, 1e-6);
    EXPECT_NEAR(pad.sends[0].levelAutomation[1].value, -3.0, 1e-3);
    // Switching the output off wins over the bus name: the track asks for Aux, yet the id is 0 and
    // not that of Aux.
    EXPECT_EQ(trackNamed("Off").outputBusID, 0);
    EXPECT_EQ(trackNamed("Wide").outputBusID, uid.at("Main")) << "its bus is not written: the main output";
    EXPECT_TRUE(trackNamed("Off").sends.empty());
    fs::remove_all(folder);
}

// MIDI tracks beside a folder and a mono audio track (the brick of another Cubase 13
// project's "Audio 01", a mono track, in the pack): each writer grows the index rows and both layouts in
// turn, the project validates, and the import finds every track in the order written
// with the MIDI tracks' notes (a shared copy's too) at their ticks.
TEST(CPRMidiProject, MidiTracksBesideAFolderAndAnAudioTrackReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto pack = packWithMidiTrack();
    {
        // The inner scope ends the life of the donor's bytes and of its parsed archive once the
        // template entry has been added to the pack.
        const auto project = CPRTestProjects::readRealProject("NutstoneOrg-PS.Git-Testing__test.cpr");
        const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
        const auto declaration = parsed.classesByName.at("MAudioTrackEvent").declarationOffset;
        // The size field sits 8 + 17 + 2 = 27 bytes after the declaration and holds a 32-bit
        // big-endian count of the bytes that follow it. The end of the brick is therefore the
        // field's offset, plus 4 for the field itself, plus the count: with a count of 100 the
        // brick ends 27 + 4 + 100 = 131 bytes after the declaration.
        const std::int64_t sizeField = declaration + 8 + 17 + 2;
        pack.templates.push_back(CPRProjectBuilder::audioTrackTemplateEntry(
            CPRProjectBuilder::kMonoTrackTemplate,
            CPRAudioTracks::harvestAudioTrackBrick(project, declaration, sizeField + 4 + readUInt32BE(project, sizeField),
                                                   parsed.geometry.archiveBase),
            {.session = "test"}));
    }
    // No trackOrder is set, so the order compared further down is the builder's own: folders, then
    // audio tracks, then MIDI tracks.
    CPRSessionSpec session;
    session.folders = {{.name = "Group"}};
    session.audioTracks = {{.name = "Voice", .format = "mono"}};
    session.midiTracks = {
        {.name = "Lead",
         .clips = {{.sourceID = "riff", .name = "Riff", .start = 1920, .length = 1920, .events = {note(1920, 0, 72, 100, 240)}},
                   {.sourceID = "riff", .name = "Riff", .start = 7680, .length = 1920}}},
        {.name = "Bass", .colour = 3, .clips = {{.sourceID = "low", .name = "Low", .length = 960, .events = {note(0, 1, 36, 110, 480)}}}},
    };
    // Asked before building: with this session nothing may be announced as unwritable, or the
    // later comparisons would be made against a project that leaves something out.
    EXPECT_EQ(CPRProjectBuilder::unwritableParts(session), std::vector<std::string>{});
    const auto folder = scratchFolder("mixed");
    const auto output = folder / "Mixed.cpr";
    const auto result = CPRProjectBuilder::buildSessionWithReport(pack, output, session);
    EXPECT_EQ(CPRStructuralValidator::validateProject(result.bytes, output), std::vector<CPRValidationIssue>{});
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(result.bytes));
    // Kind and name are kept as pairs in reading order, so one comparison covers missing, extra,
    // misnamed and misplaced tracks. Tracks of other kinds are filtered out.
    std::vector<std::pair<std::string, std::string>> tracks;
    for (const auto& track : model.tracks)
        if (track.kind == "Folder" || track.kind == "Audio" || track.kind == "MIDI") tracks.emplace_back(track.kind, track.name);
    EXPECT_EQ(tracks, (std::vector<std::pair<std::string, std::string>>{
                          {"Folder", "Input/Output Channels"},  // the base's system outputs folder
                          {"Folder", "Group"},
                          {"Audio", "Voice"},
                          {"MIDI", "Lead"},
                          {"MIDI", "Bass"}}));

    PlatformFileIO::writeDurably(std::span<const std::byte>(result.bytes), output);
    const auto imported = SteinbergQRBSourceRouter::routeSteinbergSource(output.string()).session;
    // Turns source ticks into timeline ticks: clip position plus note tick, minus the offset at
    // which the clip enters its source. The Lead copy at 7680 gives 7680 * 2000 = 15,360,000 for
    // its first note. Pairing clips with sources by id yields a row for every clip that uses a
    // source, which is why the one stored note of "riff" is expected twice. A clip whose source is
    // missing adds no row, and the lists then differ.
    std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> notes;  // track, timeline tick, pitch
    for (const auto& track : imported.tracks)
        for (const auto& clip : track.midiClips)
            for (const auto& source : imported.midiSources)
                if (source.id == clip.sourceID)
                    for (const auto& n : source.notes)
                        notes.emplace_back(track.name, clip.positionTick + n.tick - clip.sourceOffsetTick, n.pitch);
    EXPECT_EQ(notes, (std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>{
                         {"Lead", 1920 * 2000, 72}, {"Lead", 7680 * 2000, 72}, {"Bass", 0, 36}}));
    fs::remove_all(folder);
}

// The real MIDI of a Cubase 7 project written into a Cubase 13 project: every note our
// reader reads from the original reads back at the same position, with its pitch,
// velocity, channel and length.
TEST(CPRMidiProject, RealPartOfACubase7ProjectReadsBackNoteForNote) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto original = CPRParsedArchive::parseCPRArchive(
        CPRTestProjects::readRealProject("shreyasgune-reaper_projects__nebulaDrums.bak.cpr"));
    const auto parts = CPRMidi::readMidiParts(original, CPRMidi::registryWords(original)).parts;
    // The real project must give exactly one part, as the comparisons below use parts[0] and
    // expect one part on the written track.
    ASSERT_EQ(parts.size(), 1u);
    CPRMidiTrackSpec track{.name = "EZdrummer"};
    // Everything that decides how the part plays is carried over: start, length, offset into the
    // content, mute state and the events. The result can then be compared with the part that was
    // read, with no conversion in between.
    for (const auto& part : parts)
        track.clips.push_back({.sourceID = "drums", .name = part.name, .start = part.start, .length = part.length,
                               .sourceOffset = part.offset, .muted = part.muted, .events = part.events});
    CPRSessionSpec session;
    session.midiTracks = {track};
    const auto folder = scratchFolder("real");
    const auto output = folder / "Drums.cpr";
    const auto written = CPRProjectBuilder::buildSession(packWithMidiTrack(), output, session);
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(written));
    // The message is built only when the assertion fails, that is when there is at least one
    // diagnostic, so front() is not called on an empty list.
    EXPECT_TRUE(model.diagnostics.empty()) << model.diagnostics.front().message;
    const auto found = std::find_if(model.tracks.begin(), model.tracks.end(), [](const auto& t) { return t.kind == "MIDI"; });
    ASSERT_NE(found, model.tracks.end());
    ASSERT_EQ(found->midiParts.size(), 1u);
    // The fixed count guards against a fault that equality cannot show: both sides come from the
    // same reader, and events it skipped in both projects would still leave two equal lists.
    EXPECT_EQ(found->midiParts[0].events.size(), 733u);
    EXPECT_EQ(found->midiParts[0].events, parts[0].events);
    EXPECT_EQ(found->midiParts[0].start, parts[0].start);
    fs::remove_all(folder);
}

}  // namespace

namespace {

// Instrument and MIDI tracks placed around and inside a folder through the builder (the
// track walk appends each run of tracks apart): the project validates, every track reads
// back in its place with its kind and every part's notes (shared copies included), and
// the instrument tracks take rack slots of their own across the runs.
TEST(CPRMidiProject, InstrumentAndMidiTracksAroundAndInsideAFolderReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto pack = packWithMidiTrack();
    const char* donor = "NutstoneOrg-PS.Git-Testing__test.cpr";
    pack.templates.push_back(CPRMidiTrackTemplates::toPackEntry(
        CPRMidiTrackTemplates::harvestInstrumentTrack(CPRTestProjects::readRealProject(donor)), donor));
    using Kind = CPRTrackPlace::Kind;
    CPRSessionSpec session;
    session.tempoBpm = 120.0;
    // The riff starts at 0 and the chords at 1920, matching the starts of the clips that own them.
    // The amount by which a shared copy is moved is its own start minus the owner's start.
    const std::vector<CPRMidiEventModel> riff = {note(0, 0, 60, 100, 240), note(480, 0, 67, 90, 240)};
    const std::vector<CPRMidiEventModel> chords = {note(1920, 1, 55, 80, 960), note(1920, 1, 59, 80, 960)};
    // Sharing is exercised in several ways: within a track through .shares instead of a sourceID,
    // from Lead to Pad, and from an instrument track to the MIDI track Bass.
    session.midiTracks = {
        {.name = "Lead", .kind = "instr", .clips = {{.sourceID = "riff", .name = "Riff", .length = 1920, .events = riff},
                                                   {.name = "Riff again", .start = 3840, .length = 1920, .shares = 0}}},
        {.name = "Pad", .kind = "instr", .clips = {{.sourceID = "chords", .name = "Chords", .start = 1920, .length = 1920, .events = chords},
                                                  {.sourceID = "riff", .name = "Riff on pad", .start = 7680, .length = 1920}}},
        {.name = "Bass", .clips = {{.sourceID = "chords", .name = "Chords on bass", .start = 5760, .length = 1920}}},
        {.name = "Tail", .kind = "instr", .clips = {{.name = "End", .start = 9600, .length = 1920, .events = {note(9600, 2, 48, 70, 480)}}}},
    };
    // Children are named by their index in session.midiTracks: 1 is Pad and 2 is Bass. Inserting a
    // track before them would silently place others in the folder.
    session.folders = {{.name = "Band", .children = {{.kind = CPRFolderChild::Kind::midiTrack, .index = 1},
                                                     {.kind = CPRFolderChild::Kind::midiTrack, .index = 2}}}};
    // Lead comes before the folder and Tail after it, so the MIDI tracks are written in three
    // separate runs: Lead, then Pad with Bass, then Tail.
    session.trackOrder = {{Kind::midiTrack, 0}, {Kind::folder, 0}, {Kind::midiTrack, 3}};
    const auto folder = scratchFolder("placed");
    const auto output = folder / "Placed.cpr";
    const auto built = CPRProjectBuilder::buildSessionWithReport(pack, output, session);
    EXPECT_EQ(CPRStructuralValidator::validateProject(built.bytes, output), std::vector<CPRValidationIssue>{});
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(built.bytes));
    EXPECT_TRUE(model.diagnostics.empty()) << model.diagnostics.front().message;

    // Takes the events by value, so riff and chords stay as they are for the other expectations.
    // Only the position moves; pitch, velocity, channel and length must be equal to the owner's.
    const auto shifted = [](std::vector<CPRMidiEventModel> events, double by) {
        for (auto& e : events) e.position += by;
        return events;
    };
    struct Expected {
        std::string kind, name;
        std::vector<std::vector<CPRMidiEventModel>> parts;
    };
    // Positions of shared copies follow from the clip starts. Chords are owned at 1920 and played
    // by Bass at 5760, a shift of 3840; riff is owned at 0, so its shifts of 3840 and 7680 are the
    // starts of its copies.
    const std::vector<Expected> kExpected = {
        {"Instrument", "Lead", {riff, shifted(riff, 3840)}},
        {"Folder", "Band", {}},
        {"Instrument", "Pad", {chords, shifted(riff, 7680)}},
        {"MIDI", "Bass", {shifted(chords, 3840)}},
        {"Instrument", "Tail", {{note(9600, 2, 48, 70, 480)}}},
    };
    // Holds pointers into model.tracks, so model must not change while they are in use. The system
    // folder of the base project is filtered out by name, which makes the indexes the same as in
    // kExpected.
    std::vector<const CPRTrackModel*> tracks;
    for (const auto& track : model.tracks)
        if ((track.kind == "Instrument" || track.kind == "MIDI" || track.kind == "Folder") && track.name != "Input/Output Channels")
            tracks.push_back(&track);
    // The folder and sharing checks after the loop use fixed indexes up to 3, so a wrong number of
    // tracks has to end the test here.
    ASSERT_EQ(tracks.size(), kExpected.size());
    for (std::size_t t = 0; t < kExpected.size(); ++t) {
        SCOPED_TRACE(kExpected[t].name);
        EXPECT_EQ(tracks[t]->kind, kExpected[t].kind);
        EXPECT_EQ(tracks[t]->name, kExpected[t].name);
        ASSERT_EQ(tracks[t]->midiParts.size(), kExpected[t].parts.size());
        for (std::size_t i = 0; i < kExpected[t].parts.size(); ++i) EXPECT_EQ(tracks[t]->midiParts[i].events, kExpected[t].parts[i]) << i;
    }
    // Reading order alone does not prove that a track is inside the folder, so the byte ranges are
    // compared: each child starts after the folder starts and ends no later than it does. The last
    // child may end where the folder ends.
    const auto band = tracks[1];
    for (const auto* held : {tracks[2], tracks[3]})
        EXPECT_TRUE(band->objectStart < held->objectStart && held->objectEnd <= band->objectEnd) << held->name;
    // Equal events would also be found if the builder had written a second copy. Equal content
    // offsets show that both parts refer to the same stored content, here across an instrument and
    // a MIDI track.
    EXPECT_EQ(tracks[3]->midiParts[0].contentOffset, tracks[2]->midiParts[0].contentOffset) << "a shared copy in the folder";
    EXPECT_EQ(tracks[2]->midiParts[1].contentOffset, tracks[0]->midiParts[0].contentOffset) << "shared across the runs";
    const auto rack = CPRInstrumentRack::readInstrumentRack(built.bytes);
    ASSERT_TRUE(rack.has_value());
    // One slot each for Lead, Pad and Tail. Bass is a MIDI track and takes none, and a slot used
    // twice across the runs would lower the count.
    EXPECT_EQ(rack->countSlots, 3);
    fs::remove_all(folder);
}

// The channel automation of instrument tracks through the builder: volume, pan, right pan
// and mute lanes on a linear and on a musical track (97 BPM, points between ticks), one
// of them placed apart inside a folder. The project validates, "MParamEvent" is
// declared once, and our reader and the import read every lane back with its points
// (time within a sample, same values); shared copies of a part behind the lanes of an
// earlier track keep naming their owner. A MIDI track's lanes are named, not written.
TEST(CPRMidiProject, InstrumentTrackAutomationReadsBackThroughReaderAndImport) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto pack = packWithMidiTrack();
    const char* donor = "NutstoneOrg-PS.Git-Testing__test.cpr";
    pack.templates.push_back(CPRMidiTrackTemplates::toPackEntry(
        CPRMidiTrackTemplates::harvestInstrumentTrack(CPRTestProjects::readRealProject(donor)), donor));
    // Serves as the session's rate and as the yardstick for times: one sample is 1/48000 of a
    // second, about 0.00002.
    constexpr double kRate = 48000.0;
    struct Case {
        std::string name;
        std::string timebase;
        CPRAutomationLanes lanes;
    };
    // The same lanes are written and later used as the expected values. The order matters as well:
    // the session's tracks are made from this list, so Lead is track 0, Pad 1 and Tail 2 in the
    // indexes used below.
    const std::vector<Case> cases = {
        {"Lead", "linear",
         {{"volume", {{0.0, 0.0}, {1.25, -20.0}, {2.5, -60.0}, {3.0, 6.0}}},
          {"pan", {{0.0, -1.0}, {1.0, -0.4}}},
          {"pan2", {{0.0, 1.0}, {1.0, 0.4}}},
          {"mute", {{0.5, 1.0}, {1.5, 0.0}}}}},
        {"Pad", "musical", {{"volume", {{0.1234567, -3.0}, {7.654321, -12.5}}}, {"mute", {{9.87654, 1.0}}}}},
        {"Tail", "musical", {{"mute", {{2.0, 1.0}, {4.0, 0.0}}}}},
    };
    CPRSessionSpec session;
    session.sampleRate = kRate;
    session.tempoBpm = 97.0;
    // Clip and note lengths are given in the units of the track's timebase, hence 2.0 and 0.5 on
    // the linear track against 1920 and 240 on the musical ones.
    for (const auto& c : cases)
        session.midiTracks.push_back({.name = c.name, .kind = "instr", .timebase = c.timebase,
                                      .clips = {{.name = "Part", .length = c.timebase == "linear" ? 2.0 : 1920.0,
                                                 .events = {note(0, 0, 60, 100, c.timebase == "linear" ? 0.5 : 240)}}},
                                      .automationLanes = c.lanes});
    // Shared copies behind the lanes of an earlier track: one in the owner's own track,
    // one in the track placed apart (their references follow the owner the lanes moved).
    const std::vector<CPRMidiEventModel> riff = {note(1920, 0, 64, 90, 480), note(2400, 0, 67, 80, 480)};
    // Replaces the clip the loop gave this track. Pad owns the riff at 1920, and its copy at 5760
    // is expected 3840 later. Lead comes first and its four lanes stand before this content in the
    // project.
    session.midiTracks[1].clips = {{.sourceID = "riff", .name = "Riff", .start = 1920, .length = 1920, .events = riff},
                                   {.sourceID = "riff", .name = "Riff again", .start = 5760, .length = 1920}};
    // Tail goes into the folder and so is written in another run than the owner of its riff.
    // Starting at 3840 against the owner's 1920, it is expected 1920 later.
    session.midiTracks[2].clips = {{.sourceID = "riff", .name = "Riff apart", .start = 3840, .length = 1920}};
    session.midiTracks.push_back({.name = "Bass", .automationLanes = {{"volume", {{0.0, -6.0}}}}});
    using Kind = CPRTrackPlace::Kind;
    session.folders = {{.name = "Apart", .children = {{.kind = CPRFolderChild::Kind::midiTrack, .index = 2}}}};
    session.trackOrder = {{Kind::midiTrack, 0}, {Kind::midiTrack, 1}, {Kind::folder, 0}, {Kind::midiTrack, 3}};
    const auto folder = scratchFolder("automation");
    const auto output = folder / "Automation.cpr";
    const auto built = CPRProjectBuilder::buildSessionWithReport(pack, output, session);
    EXPECT_EQ(CPRStructuralValidator::validateProject(built.bytes, output), std::vector<CPRValidationIssue>{});
    // The whole list is compared, so this must be the only warning: one for the lane of Bass and
    // none for the instrument tracks' lanes. The adjacent literals join into a single string.
    EXPECT_EQ(built.report.warnings, std::vector<std::string>{"MIDI track 'Bass': 1 automation lane(s) not written (a MIDI "
                                                              "track's channel holds no volume, pan or mute lane the writer "
                                                              "knows)"});
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(built.bytes));
    std::size_t declarations = 0;
    // The comparison counts as 1 when true. Seven lanes are written, four on Lead, two on Pad and
    // one on Tail, in two separate runs, and still the class may be declared only once.
    for (const auto& declaration : parsed.classDeclarations) declarations += declaration.className == "MParamEvent";
    EXPECT_EQ(declarations, 1u);

    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(built.bytes));
    // Gives an empty list for a track that is not found, so the size assertions below fail with a
    // plain message and nothing is read through an end iterator.
    const auto partsOf = [&](const std::string& name) {
        const auto found = std::find_if(model.tracks.begin(), model.tracks.end(), [&](const auto& t) { return t.name == name; });
        return found == model.tracks.end() ? std::vector<CPRMidiPartModel>{} : found->midiParts;
    };
    const auto pad = partsOf("Pad");
    const auto tail = partsOf("Tail");
    ASSERT_EQ(pad.size(), 2u);
    ASSERT_EQ(tail.size(), 1u);
    const auto shifted = [](std::vector<CPRMidiEventModel> events, double by) {
        for (auto& e : events) e.position += by;
        return events;
    };
    EXPECT_EQ(pad[0].events, riff);
    EXPECT_EQ(pad[1].contentOffset, pad[0].contentOffset) << "the shared copy names its owner";
    EXPECT_EQ(pad[1].events, shifted(riff, 3840));
    EXPECT_EQ(tail[0].contentOffset, pad[0].contentOffset) << "shared across the runs";
    EXPECT_EQ(tail[0].events, shifted(riff, 1920));
    PlatformFileIO::writeDurably(std::span<const std::byte>(built.bytes), output);
    const auto imported = SteinbergQRBSourceRouter::routeSteinbergSource(output.string()).session;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = std::find_if(model.tracks.begin(), model.tracks.end(), [&](const auto& t) { return t.name == c.name; });
        ASSERT_NE(read, model.tracks.end());
        EXPECT_EQ(read->kind, "Instrument");
        // The loop below looks up only the lanes that were asked for; this count is what catches
        // an extra one.
        EXPECT_EQ(read->automationLanes.size(), c.lanes.size());
        const auto track = std::find_if(imported.tracks.begin(), imported.tracks.end(), [&](const auto& t) { return t.name == c.name; });
        ASSERT_NE(track, imported.tracks.end());
        for (const auto& [name, points] : c.lanes) {
            SCOPED_TRACE(name);
            const auto lane = read->automationLanes.find(name);
            ASSERT_NE(lane, read->automationLanes.end());
            ASSERT_EQ(lane->second.size(), points.size());
            for (std::size_t k = 0; k < points.size(); ++k) {
                // Points on the musical tracks need not fall on whole ticks, so exact equality is
                // not asked for; a deviation of up to one sample is accepted.
                EXPECT_NEAR(lane->second[k].seconds, points[k].seconds, 1.0 / kRate) << k;
                // Volume has the wider tolerance, while pan and mute must agree to a millionth.
                EXPECT_NEAR(lane->second[k].value, points[k].value, name == "volume" ? 1e-4 : 1e-6) << k;
            }
            // The import: samples within one, the document's units.
            const auto position = [&, &points = points](std::size_t k) { return points[k].seconds * kRate; };
            // The import gives positions in samples: the volume point at 1.25 seconds is expected
            // at 1.25 * 48000 = 60,000, within one sample. Each lane type has its own list on the
            // track and its own value form, hence the three branches.
            if (name == "volume") {
                // A lane the import did not find is absent rather than empty, so its presence is
                // settled before it is dereferenced.
                ASSERT_TRUE(track->volume);
                ASSERT_EQ(track->volume->size(), points.size());
                for (std::size_t k = 0; k < points.size(); ++k) {
                    EXPECT_NEAR(static_cast<double>((*track->volume)[k].position), position(k), 1.0) << k;
                    EXPECT_NEAR((*track->volume)[k].value, points[k].value, 1e-4) << k;
                }
            } else if (name == "mute") {
                ASSERT_TRUE(track->mute);
                ASSERT_EQ(track->mute->size(), points.size());
                for (std::size_t k = 0; k < points.size(); ++k) {
                    EXPECT_NEAR(static_cast<double>((*track->mute)[k].position), position(k), 1.0) << k;
                    // Mute comes back as a flag, so 1.0 is expected as on and 0.0 as off.
                    EXPECT_EQ((*track->mute)[k].on, points[k].value != 0.0) << k;
                }
            } else {
                // The right channel's pan is a separate list in the import, so "pan2" is compared
                // with panR. Just these two names reach this branch with the lanes above.
                const auto& list = name == "pan" ? track->pan : track->panR;
                ASSERT_TRUE(list);
                ASSERT_EQ(list->size(), points.size());
                for (std::size_t k = 0; k < points.size(); ++k) {
                    EXPECT_NEAR(static_cast<double>((*list)[k].position), position(k), 1.0) << k;
                    // The import keeps pan as whole hundredths: -0.4 becomes -40 and 1.0 becomes
                    // 100. The product is rounded because 0.4 has no exact binary form and cutting
                    // it off could give 39. No tolerance is needed after that.
                    EXPECT_EQ((*list)[k].value, std::llround(points[k].value * 100.0)) << k;
                }
            }
        }
    }
    fs::remove_all(folder);
}

}  // namespace
