// MIDI reaching a Cubase project through the engine program: real projects with MIDI
// (a REAPER project, a Pro Tools session) converted to .cpr with a template pack
// harvested here from a saved Cubase 13 project (its empty form as the base, its MIDI
// track and instrument track as the templates; never stored), the written project read
// back through our Cubase reader and import, and every note the source plays played
// again at the same tick, pitch, velocity, channel and length; a track that plays an
// instrument comes back as an instrument track.
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelEngine/testsupport/EngineProcess.h"
#include "VantrelEngineProtocol/EngineProtocolCodec.h"
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"
#include "VantrelRPPRead/RPPProjectReader.h"
#include "VantrelRPPReadAdapter/RPPPreflightReport.h"
#include "VantrelRPPReadAdapter/RPPToQRBAdapter.h"
#include "VantrelSteinbergReadAdapter/SteinbergQRBSourceRouter.h"
#include "VantrelSteinbergTarget/Build/CPRProjectBuilder.h"
#include "VantrelTemplatePack/TemplatePack.h"
#include "VantrelTemplatePackTool/CPRTemplateHarvest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

namespace fs = std::filesystem;
using VantrelEngineProtocol::Envelope;

// One note as it sounds: document ticks on the timeline.
struct PlayedNote {
    std::int64_t tick = 0;
    std::int64_t pitch = 0;
    std::int64_t velocity = 0;
    std::int64_t channel = 0;
    std::int64_t length = 0;
    bool muted = false;
    friend auto operator<=>(const PlayedNote&, const PlayedNote&) = default;
};

bool isMidiTrack(const QRBTrack& track) {
    return track.kind == QRBTrackKind::MIDI || track.kind == QRBTrackKind::Instrument ||
           track.kind == QRBTrackKind::Sampler;
}

// The notes each MIDI track plays (its active clips' windows of their sources, a looping
// clip's repetitions included), in track order, sorted.
std::vector<std::vector<PlayedNote>> playedNotes(const QRBSession& session) {
    std::map<std::string, const QRBMIDISource*> sources;
    for (const auto& source : session.midiSources) sources[source.id] = &source;
    std::vector<std::vector<PlayedNote>> tracks;
    for (const auto& track : session.tracks) {
        if (!isMidiTrack(track)) continue;
        auto& notes = tracks.emplace_back();
        for (const auto& clip : track.midiClips) {
            const auto found = sources.find(clip.sourceID);
            if (found == sources.end()) continue;
            const auto& source = *found->second;
            const auto from = clip.sourceOffsetTick;
            const auto to = clip.sourceOffsetTick + clip.lengthTick;
            const auto period = source.lengthTick.value_or(0);
            const std::int64_t repetitions = clip.loop && period > 0 && from >= 0 ? (to + period - 1) / period : 1;
            for (std::int64_t k = 0; k < std::max<std::int64_t>(repetitions, 1); ++k)
                for (const auto& note : source.notes) {
                    const auto at = note.tick + k * period;
                    if (at < from || at >= to) continue;
                    notes.push_back({clip.positionTick + at - from, note.pitch, note.velocity, note.channel,
                                     note.lengthTick, clip.muted});
                }
        }
        std::sort(notes.begin(), notes.end());
    }
    return tracks;
}

// Per MIDI track in order: whether it plays an instrument (an Instrument or Sampler track,
// or one whose inserts hold an instrument plug-in).
std::vector<bool> playsInstrument(const QRBSession& session) {
    std::vector<bool> out;
    for (const auto& track : session.tracks) {
        if (!isMidiTrack(track)) continue;
        out.push_back(track.kind != QRBTrackKind::MIDI ||
                      std::any_of(track.inserts.begin(), track.inserts.end(), [](const QRBInsert& insert) {
                          return insert.format == "VSTi" || insert.format == "VST3i" || insert.format == "AUi" ||
                                 insert.format == "CLAPi" || insert.format == "DXi" || insert.format == "LV2i";
                      }));
    }
    return out;
}

// Per MIDI track of a written project in order: whether it is an instrument track.
std::vector<bool> instrumentTracks(const QRBSession& session) {
    std::vector<bool> out;
    for (const auto& track : session.tracks)
        if (isMidiTrack(track)) out.push_back(track.kind == QRBTrackKind::Instrument);
    return out;
}

std::size_t noteCount(const std::vector<std::vector<PlayedNote>>& tracks) {
    std::size_t n = 0;
    for (const auto& track : tracks) n += track.size();
    return n;
}

// A pack harvested from a Cubase 13 project as it is: its empty form as the base, its MIDI
// track and its instrument track as the templates.
fs::path harvestPack(const fs::path& folder) {
    const fs::path pack = folder / "pack.json";
    const std::vector<fs::path> projects{SharedFixtures::corpusFile("cpr", "NutstoneOrg-PS.Git-Testing__test-10.bak.cpr")};
    TemplatePackCodec::writeFile(CPRTemplateHarvest::harvest(projects, "2026-12-18T00:00:00Z"), pack);
    return pack;
}

// Converts `source` to `<folder>/Target/<name>.cpr` through the engine program; the
// result's status, and its envelope and the program's standard error to explain a failure.
std::pair<std::string, std::string> convertToCubase(const fs::path& source, const fs::path& target, const fs::path& pack,
                                                    const fs::path& home) {
    fs::create_directories(target.parent_path());
    EngineProcess engine({"--internal-protocol-v1"}, home, {"LX_STEINBERG_TEMPLATE_PACK=" + pack.string()});
    engine.sendLine(requestLine("r1", "convert",
                                R"({"sourcePath":")" + source.string() + R"(","targetPath":")" + target.string() +
                                    R"(","optionsVersion":1,"options":{}})"));
    const auto events = engine.readUntilResult("r1");
    engine.closeInput();
    (void)engine.waitForExit();
    std::string explanation = engine.standardError();
    for (const auto& event : events) explanation += VantrelEngineProtocol::encodeLine(event) + "\n";
    return {statusOf(events.back()), explanation};
}

QRBSession readBack(const fs::path& project) {
    return SteinbergQRBSourceRouter::routeSteinbergSource(project.string()).session;
}

TEST(EngineSteinbergMidi, EveryNoteOfRealReaperProjectsArrivesInTheCubaseProject) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    struct Case {
        const char* project;
        std::size_t tracks;
        const char* text = nullptr;  // a project written here, else one of the corpus
    };
    const Case kCases[] = {
        // Looping items on musical tracks.
        {"VG-Design-Final-Project__level-1.rpp", 7},
        // One item per track, each track with an instrument.
        {"VG-Design-Final-Project__sfx.rpp", 11},
        // A time-based track (its parts in seconds) at 100 BPM: a looping item that starts off
        // the beat and half a beat into its source, with a note on every cycle, a controller,
        // a pitch bend and a program change.
        {"Linear.rpp", 1,
         "<REAPER_PROJECT 0.1 \"7.0/linux-x86_64\" 1700000000\n"
         "  SAMPLERATE 48000 0 0\n"
         "  TEMPO 100 4 4\n"
         "  <TRACK\n"
         "    NAME Keys\n"
         "    BEAT 0\n"
         "    <ITEM\n"
         "      POSITION 1.2345\n"
         "      LENGTH 5\n"
         "      LOOP 1\n"
         "      NAME Riff\n"
         "      SOFFS 0 0.5\n"
         "      <SOURCE MIDI\n"
         "        HASDATA 1 960 QN\n"
         "        E 0 90 3c 64\n"
         "        E 240 b0 07 50\n"
         "        E 240 80 3c 00\n"
         "        E 0 e0 00 30\n"
         "        E 480 90 40 70\n"
         "        E 480 80 40 00\n"
         "        E 1 c0 05 00\n"
         "        E 959 b0 7b 00\n"
         "      >\n"
         "    >\n"
         "  >\n"
         ">\n"},
    };
    TemporaryFolder home;
    TemporaryFolder work;
    const auto pack = harvestPack(work.path);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.project);
        fs::path source = work.path / c.project;
        if (c.text) std::ofstream(source) << c.text;
        else source = SharedFixtures::corpusFile("rpp", c.project);
        RPPPreflightReport report;
        const auto document =
            convertRPPToQRB(loadRPPProject(source), source.parent_path().string(), TrackDataOptions{}, SessionFormat::cpr, report);
        const auto expected = playedNotes(document);
        ASSERT_EQ(expected.size(), c.tracks);
        ASSERT_GT(noteCount(expected), 0u);

        const fs::path target = work.path / "Target" / (source.stem().string() + ".cpr");
        const auto [status, events] = convertToCubase(source, target, pack, home.path);
        ASSERT_EQ(status, "succeeded") << events;
        const auto written = readBack(target);
        EXPECT_EQ(playedNotes(written), expected);
        EXPECT_EQ(instrumentTracks(written), playsInstrument(document));
        if (c.text) {
            ASSERT_EQ(written.tracks.size(), 1u);
            EXPECT_FALSE(written.tracks[0].isTickBased) << "a linear track";
            EXPECT_EQ(written.tracks[0].midiClips.size(), 4u) << "one part per cycle of the loop";
        }
    }
}

// A REAPER project whose MIDI track (a VSTi in its FX chain) has volume, pan and mute
// envelopes: the REAPER import keeps no insert on a MIDI track, so it is a MIDI track,
// whose channel holds no lane the writer knows. The conversion succeeds, the notes play,
// and the answer names each of the three envelopes as not written.
TEST(EngineSteinbergMidi, EnvelopesOfAReaperMidiTrackAreNamedInTheAnswer) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder work;
    const fs::path source = work.path / "Envelopes.rpp";
    std::ofstream(source) << "<REAPER_PROJECT 0.1 \"7.0/linux-x86_64\" 1700000000\n"
                             "  SAMPLERATE 44100 0 0\n"
                             "  TEMPO 120 4 4\n"
                             "  <TRACK\n"
                             "    NAME Synth\n"
                             "    <VOLENV2\n"
                             "      ACT 1 -1\n"
                             "      PT 0 1 0\n"
                             "      PT 1.5 0.5 0\n"
                             "    >\n"
                             "    <PANENV2\n"
                             "      ACT 1 -1\n"
                             "      PT 0 0 0\n"
                             "      PT 1 0.5 0\n"
                             "    >\n"
                             "    <MUTEENV\n"
                             "      ACT 1 -1\n"
                             "      PT 0.5 1 1\n"
                             "      PT 2.75 0 1\n"
                             "    >\n"
                             "    <FXCHAIN\n"
                             "      SHOW 0\n"
                             "      LASTSEL 0\n"
                             "      DOCKED 0\n"
                             "      BYPASS 0 0 0\n"
                             "      <VST \"VSTi: ReaSynth (Cockos)\" reasynth.so 0 \"\" 1919251321<5653547265737972656173796E746800> \"\"\n"
                             "      >\n"
                             "    >\n"
                             "    <ITEM\n"
                             "      POSITION 0\n"
                             "      LENGTH 2\n"
                             "      <SOURCE MIDI\n"
                             "        HASDATA 1 960 QN\n"
                             "        E 0 90 3c 64\n"
                             "        E 480 80 3c 00\n"
                             "        E 3360 b0 7b 00\n"
                             "      >\n"
                             "    >\n"
                             "  >\n"
                             ">\n";
    RPPPreflightReport report;
    const auto document =
        convertRPPToQRB(loadRPPProject(source), source.parent_path().string(), TrackDataOptions{}, SessionFormat::cpr, report);
    ASSERT_EQ(document.tracks.size(), 1u);
    ASSERT_TRUE(document.tracks[0].volume && document.tracks[0].volume->size() == 2u);
    ASSERT_TRUE(document.tracks[0].pan && document.tracks[0].pan->size() == 2u);
    ASSERT_TRUE(document.tracks[0].mute && document.tracks[0].mute->size() == 2u);

    const fs::path target = work.path / "Target" / "Envelopes.cpr";
    const auto [status, answer] = convertToCubase(source, target, harvestPack(work.path), home.path);
    ASSERT_EQ(status, "succeeded") << answer;
    for (const char* named : {"Track 'Synth': volume not written to CPR MIDI tracks yet", "Track 'Synth': pan not written to CPR MIDI tracks yet",
                              "Track 'Synth': mute automation not written to CPR MIDI tracks yet"})
        EXPECT_THAT(answer, ::testing::HasSubstr(named));
    EXPECT_EQ(playedNotes(readBack(target)), playedNotes(document));
}

// A Cubase project with an instrument track whose channel volume, pan, right pan and mute
// move (built here on the harvested pack: no saved project holds an automation point),
// converted to Nuendo through the engine program: the import of the written project gives
// the instrument track the source's points (±1 sample, same values).
TEST(EngineSteinbergMidi, InstrumentTrackAutomationOfACubaseProjectReachesTheNuendoProject) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder work;
    const auto packFile = harvestPack(work.path);
    const auto pack = TemplatePackCodec::readFile(packFile);
    CPRSessionSpec session;
    session.sampleRate = 48000.0;
    session.tempoBpm = 97.0;
    CPRMidiClipSpec part;
    part.name = "Part";
    part.length = 1920.0;
    part.events = {{0.0, 0, CPRMidiNote{60, 100, 240.0}}};
    CPRMidiTrackSpec track;
    track.name = "Synth";
    track.kind = "instr";
    track.clips = {part};
    track.automationLanes = {{"volume", {{0.0, 0.0}, {1.25, -20.0}, {3.0, 6.0}}},
                             {"pan", {{0.0, -1.0}, {1.0, -0.4}}},
                             {"pan2", {{0.0, 1.0}, {1.0, 0.4}}},
                             {"mute", {{0.5, 1.0}, {1.5, 0.0}}}};
    session.midiTracks = {track};
    const fs::path source = work.path / "Source" / "Instrument.cpr";
    fs::create_directories(source.parent_path());
    const auto built = CPRProjectBuilder::buildSessionWithReport(pack, source, session);
    PlatformFileIO::writeDurably(std::span<const std::byte>(built.bytes), source);
    const auto synth = [](const QRBSession& document) {
        const auto found = std::find_if(document.tracks.begin(), document.tracks.end(), [](const QRBTrack& t) { return t.name == "Synth"; });
        if (found == document.tracks.end()) throw std::runtime_error("no track 'Synth'");
        return *found;
    };
    const auto want = synth(readBack(source));
    ASSERT_EQ(want.kind.value, QRBTrackKind::Instrument);
    ASSERT_TRUE(want.volume && want.volume->size() == 3u);
    ASSERT_TRUE(want.pan && want.panR && want.mute);

    const fs::path target = work.path / "Target" / "Instrument.npr";
    const auto [status, answer] = convertToCubase(source, target, packFile, home.path);
    ASSERT_EQ(status, "succeeded") << answer;
    const auto got = synth(readBack(target));
    EXPECT_EQ(got.kind.value, QRBTrackKind::Instrument);
    ASSERT_TRUE(got.volume && got.volume->size() == want.volume->size());
    for (std::size_t k = 0; k < want.volume->size(); ++k) {
        SCOPED_TRACE("volume point " + std::to_string(k));
        EXPECT_NEAR(static_cast<double>((*got.volume)[k].position), static_cast<double>((*want.volume)[k].position), 1.0);
        EXPECT_NEAR((*got.volume)[k].value, (*want.volume)[k].value, 1e-3);
    }
    for (const auto& [label, wanted, written] : {std::tuple{"pan", &want.pan, &got.pan}, std::tuple{"right pan", &want.panR, &got.panR}}) {
        SCOPED_TRACE(label);
        ASSERT_TRUE(*written && (*written)->size() == (*wanted)->size());
        for (std::size_t k = 0; k < (*wanted)->size(); ++k) {
            EXPECT_NEAR(static_cast<double>((**written)[k].position), static_cast<double>((**wanted)[k].position), 1.0) << k;
            EXPECT_EQ((**written)[k].value, (**wanted)[k].value) << k;
        }
    }
    ASSERT_TRUE(got.mute && got.mute->size() == want.mute->size());
    for (std::size_t k = 0; k < want.mute->size(); ++k) {
        SCOPED_TRACE("mute point " + std::to_string(k));
        EXPECT_NEAR(static_cast<double>((*got.mute)[k].position), static_cast<double>((*want.mute)[k].position), 1.0);
        EXPECT_EQ((*got.mute)[k].on, (*want.mute)[k].on);
    }
}

// What a MIDI track's channel holds reaches the written project through the engine
// program: a Cubase 13 project's MIDI tracks keep their output channels (Drum Midi on 1,
// Keys Midi on Any, which names none) in the Nuendo project, and a REAPER project's muted
// MIDI track (Guitar) is muted in the Cubase project, without a word of either lost.
TEST(EngineSteinbergMidi, OutputChannelsAndMuteOfMidiTracksReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder work;
    const auto pack = harvestPack(work.path);
    struct Case {
        const char* kind;
        const char* file;
        const char* target;
        std::vector<std::tuple<std::string, std::optional<std::int64_t>, bool>> midiTracks;  // name, channel, muted
    };
    const Case kCases[] = {
        {"cpr", "NutstoneOrg-PS.Git-Testing__test.cpr", "Song.npr", {{"Drum Midi", 1, false}, {"Keys Midi", std::nullopt, false}}},
        {"rpp", "exvertus-reaper-projects__lighterfluid.rpp", "Song.cpr",
         {{"Guitar", std::nullopt, true}, {"Harmony", std::nullopt, false}, {"Bass", std::nullopt, false}}},
    };
    const auto state = [](const QRBSession& session) {
        std::vector<std::tuple<std::string, std::optional<std::int64_t>, bool>> out;
        for (const auto& track : session.tracks)
            if (track.kind == QRBTrackKind::MIDI)
                out.emplace_back(track.name, track.midiChannel,
                                 track.mute && !track.mute->empty() && track.mute->front().on);
        return out;
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        const fs::path target = work.path / "Target" / c.kind / c.target;
        const auto [status, answer] = convertToCubase(SharedFixtures::corpusFile(c.kind, c.file), target, pack, home.path);
        ASSERT_EQ(status, "succeeded") << answer;
        EXPECT_EQ(state(readBack(target)), c.midiTracks);
        EXPECT_THAT(answer, ::testing::Not(::testing::HasSubstr("output channel")));
        EXPECT_THAT(answer, ::testing::Not(::testing::HasSubstr("mute automation not written")));
    }
}

TEST(EngineSteinbergMidi, EveryNoteOfAProToolsSessionArrivesInTheCubaseProject) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder work;
    // One Instrument track with one MIDI clip: written as an instrument track (the instrument
    // it plays instead of its own is named).
    const fs::path source = SharedFixtures::corpusFile("ptx", "escuela__asas.ptx");
    const auto document = PTXToQRBAdapter::convert({.sessionURL = source}).session;
    const auto expected = playedNotes(document);
    ASSERT_FALSE(expected.empty());
    ASSERT_GT(noteCount(expected), 0u);

    const fs::path target = work.path / "Target" / "asas.cpr";
    const auto [status, events] = convertToCubase(source, target, harvestPack(work.path), home.path);
    ASSERT_EQ(status, "succeeded") << events;
    const auto written = readBack(target);
    EXPECT_EQ(playedNotes(written), expected);
    EXPECT_EQ(instrumentTracks(written), std::vector<bool>{true});
    EXPECT_THAT(events, ::testing::HasSubstr("its own instrument is not written; it plays 'Groove Agent"));
}

}  // namespace
