// MIDI of real REAPER and Cubase projects converted by the engine program to Pro
// Tools sessions on a pack harvested at test time from sessions Pro Tools 2019.6
// saved (they hold Instrument tracks and no plain MIDI track), then read back
// through our Pro Tools reader: every note at its tick, every controller point and
// program change on its track; the answer names each MIDI track written as an
// Instrument track and what such a track does not carry.
#include "VantrelConversionOrchestration/ConversionServices.h"
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelEngine/testsupport/EngineProcess.h"
#include "VantrelEngineProtocol/EngineProtocolCodec.h"
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"
#include "VantrelTemplatePack/TemplatePack.h"
#include "VantrelTemplatePackTool/PTXTemplateHarvest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
using VantrelEngineProtocol::Envelope;

// The messages of the answer's diagnostics.
std::vector<std::string> messages(const std::vector<Envelope>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) {
        const auto* details = VantrelEngineProtocol::member(e.payload, "details");
        if (e.type != "diagnostic" || !details || !details->asObject()) continue;
        const auto* message = VantrelEngineProtocol::member(*details->asObject(), "message");
        if (message && message->asString()) out.push_back(*message->asString());
    }
    return out;
}

// One event on a track's timeline: a note (kind 0: pitch, length, velocity) or a
// controller point (kind = the lane's type: number, value, 0), at its tick.
using Event = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t>;

const QRBMIDISource* sourceOf(const QRBMIDIClip& clip, const std::vector<QRBMIDISource>& sources) {
    const auto found = std::find_if(sources.begin(), sources.end(), [&](const auto& s) { return s.id == clip.sourceID; });
    return found == sources.end() ? nullptr : &*found;
}

// The places on the timeline where a clip plays the event at `tick` of its
// source: once inside its window; for a looping clip, as the loop plays it (from
// its offset to the end of the source, then from the source's start, pass after
// pass up to the clip's end).
std::vector<std::int64_t> placesOf(const QRBMIDIClip& clip, const QRBMIDISource& source, std::int64_t tick) {
    std::vector<std::int64_t> out;
    const std::int64_t pass = source.lengthTick.value_or(0);
    if (!clip.loop || pass <= 0) {
        if (tick >= clip.sourceOffsetTick && tick < clip.sourceOffsetTick + clip.lengthTick)
            out.push_back(clip.positionTick + tick - clip.sourceOffsetTick);
        return out;
    }
    if (tick < 0 || tick >= pass) return out;
    const std::int64_t offset = (clip.sourceOffsetTick % pass + pass) % pass;
    for (std::int64_t d = ((tick - offset) % pass + pass) % pass; d < clip.lengthTick; d += pass) out.push_back(clip.positionTick + d);
    return out;
}

// What each track plays: the notes and controller points its clips play, at
// their places on the timeline, sorted. Muted clips play too (the mute is the
// clip's, the notes are still in it).
std::map<std::string, std::vector<Event>> played(const QRBSession& session) {
    std::map<std::string, std::vector<Event>> out;
    for (const QRBTrack& track : session.tracks) {
        for (const QRBMIDIClip& clip : track.midiClips) {
            const QRBMIDISource* source = sourceOf(clip, session.midiSources);
            if (!source) continue;
            auto& events = out[track.name];
            for (const QRBMIDINote& n : source->notes)
                for (const auto at : placesOf(clip, *source, n.tick)) events.emplace_back(at, 0, n.pitch, n.lengthTick, n.velocity);
            for (const QRBMIDIController& c : source->controllers)
                for (const auto& b : c.breakpoints)
                    for (const auto at : placesOf(clip, *source, b.tick)) events.emplace_back(at, c.ctrlType, c.ctrlNum, b.value, 0);
        }
    }
    for (auto& [name, events] : out) std::sort(events.begin(), events.end());
    return out;
}

std::int64_t countOf(const std::map<std::string, std::vector<Event>>& tracks, bool notes) {
    std::int64_t n = 0;
    for (const auto& [name, events] : tracks)
        n += std::count_if(events.begin(), events.end(), [&](const Event& e) { return (std::get<1>(e) == 0) == notes; });
    return n;
}

// The pack: the empty session, Project one (its Instrument track's container),
// the Vocal Comping session (audio tracks), SinkDown (a marker row) and a
// one-file session (the pool of a session with audio files).
fs::path packOf2019Sessions(const fs::path& folder) {
    std::vector<fs::path> donors;
    for (const char* name : {"Musc156__Untitled.ptx", "Musc156__Project one.ptx", "Musc156__Vocal Comping Session.Edited.ptx",
                             "Musc156__Student copy of SinkDown.Midi Assn 1.ptx",
                             "reip-project-Microphone-Array__Reip Test.bak.000.ptx"})
        donors.push_back(SharedFixtures::corpusFile("ptx", name));
    const auto pack = PTXTemplateHarvest::harvest(donors, "2026-12-18T00:00:00Z").pack;
    EXPECT_EQ(TemplatePacks::findAvailable(pack, "ptx.midi.container"), nullptr)
        << "the pack holds a MIDI track container: the case is not shown";
    EXPECT_NE(TemplatePacks::findAvailable(pack, "ptx.instrument.container"), nullptr);
    const fs::path file = folder / "pack.json";
    TemplatePackCodec::writeFile(pack, file);
    return file;
}

struct Case {
    const char* kind;  // fixture folder
    const char* file;
    SessionFormat format;
    bool controllers;  // the project's clips play controller points (pitch bend, control changes)
};

TEST(EngineProToolsMIDI, EveryNoteOfRealProjectsArrivesOnInstrumentTracks) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder work;
    const fs::path pack = packOf2019Sessions(work.path);
    const ConversionServices services = connectedConversionServices();
    const Case cases[] = {
        // Sixteen tracks, MIDI ones among audio (their media are not at hand), notes on channels other than 1.
        {"rpp", "shreyasgune-reaper_projects__soothesayer.rpp", SessionFormat::rpp, false},
        // One MIDI track playing a drum kit, 61 items, a tempo map with meter changes.
        {"rpp", "shreyasgune-reaper_projects__jeevs-in-peril-prog.rpp", SessionFormat::rpp, false},
        // Eleven MIDI tracks, each with its own instrument plug-in and control changes.
        {"rpp", "VG-Design-Final-Project__sfx.rpp", SessionFormat::rpp, true},
        // Seven MIDI tracks, 42 items (looping ones among them, some from inside their sources), pitch bends and
        // control changes.
        {"rpp", "VG-Design-Final-Project__level-1.rpp", SessionFormat::rpp, true},
        // Seventeen MIDI tracks, 40 items, most of them looping their sources many times over.
        {"rpp", "intrusion__music.rpp", SessionFormat::rpp, false},
        // An Instrument track playing a drum kit beside an audio track.
        {"cpr", "shreyasgune-reaper_projects__nebulaDrums.bak.cpr", SessionFormat::cpr, false},
        // Three MIDI tracks (guitar, bass, drums) playing three Instrument tracks without parts.
        {"cpr", "grand-criteria-of-excellence-jazz__5x-Greezy_Multitrack.cpr", SessionFormat::cpr, false},
        // A drum MIDI track on channel 10 and Instrument tracks (Cubase 13), and an older save of it.
        {"cpr", "NutstoneOrg-PS.Git-Testing__test.cpr", SessionFormat::cpr, false},
        {"cpr", "NutstoneOrg-PS.Git-Testing__Flow.cpr", SessionFormat::cpr, false},
        // MIDI and Instrument tracks beside audio tracks (Cubase 12).
        {"cpr", "tropicastudio-rausche-dirsch__08_rausche-dirsch.cpr", SessionFormat::cpr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path source = SharedFixtures::corpusFile(c.kind, c.file);
        const QRBSession document =
            services.sourceReaders.at(c.format)
                ->read({.file = source, .importTarget = SessionFormat::ptx, .progress = [](std::string_view) {}})
                .session;
        const auto want = played(document);
        ASSERT_GT(countOf(want, true), 0) << "the project plays no note";
        if (c.controllers) {
            EXPECT_GT(countOf(want, false), 0) << "the project's controllers are not shown";
        }

        const fs::path target = work.path / fs::path(c.file).stem() / (fs::path(c.file).stem().string() + ".ptx");
        fs::create_directories(target.parent_path());
        EngineProcess engine({"--internal-protocol-v1"}, home.path, {"LX_PTX_TEMPLATE_PACK=" + pack.string()});
        engine.sendLine(requestLine("r1", "convert",
                                    R"({"sourcePath":")" + source.string() + R"(","targetPath":")" + target.string() +
                                        R"(","optionsVersion":1,"options":{}})"));
        const auto converted = engine.readUntilResult("r1");
        engine.closeInput();
        EXPECT_EQ(engine.waitForExit(), 0);
        ASSERT_EQ(statusOf(converted.back()), "succeeded") << eventLines(converted);

        const QRBSession read = PTXToQRBAdapter::convert({.sessionURL = target}).session;
        EXPECT_EQ(played(read), want);
        const auto said = messages(converted);
        // A clip playing on MIDI channels other than 1 is named: a Pro Tools MIDI event holds no channel.
        for (const QRBTrack& track : document.tracks)
            for (const QRBMIDIClip& clip : track.midiClips) {
                const QRBMIDISource* source = sourceOf(clip, document.midiSources);
                if (!source || std::none_of(source->notes.begin(), source->notes.end(), [](const QRBMIDINote& n) { return n.channel != 0; }))
                    continue;
                const std::string named = "MIDI clip '" + clip.name + "' on track '" + track.name + "' plays notes or controllers on MIDI channel(s) ";
                EXPECT_TRUE(std::any_of(said.begin(), said.end(), [&](const std::string& m) { return m.starts_with(named); }))
                    << named << "... is not in the answer";
            }
        for (const QRBTrack& track : document.tracks) {
            if (!(track.kind == QRBTrackKind::MIDI)) continue;
            const auto written = std::find_if(read.tracks.begin(), read.tracks.end(),
                                              [&](const QRBTrack& t) { return t.name == track.name; });
            ASSERT_NE(written, read.tracks.end()) << track.name;
            EXPECT_EQ(written->kindRawValue(), "Instrument") << track.name;
            EXPECT_TRUE(std::any_of(said.begin(), said.end(), [&](const std::string& m) {
                return m.starts_with("MIDI track '" + track.name + "' is written as a stereo Instrument track");
            })) << track.name << " is not named in the answer:\n" << eventLines(converted);
            // A MIDI track whose main output is off (intrusion's tracks that only
            // feed the synth) plays nowhere; any other plays where the project's
            // other tracks play.
            if (track.mainOutputDisconnected) {
                EXPECT_EQ(written->output, std::nullopt) << track.name;
                continue;
            }
            const auto other = std::find_if(read.tracks.begin(), read.tracks.end(), [&](const QRBTrack& t) {
                const auto source = std::find_if(document.tracks.begin(), document.tracks.end(),
                                                 [&](const QRBTrack& d) { return d.name == t.name; });
                return source != document.tracks.end() && !(source->kind == QRBTrackKind::MIDI) && source->output;
            });
            if (other != read.tracks.end()) {
                EXPECT_EQ(written->output, other->output) << track.name;
            }
        }
    }
}

// A red MIDI track with three fixed lanes, the second playing: the
// notes of the first lane (two notes), of the second (a program change, a volume
// controller moving, one long note) and an empty third lane.
std::string lanesProject() {
    const auto item = [](const char* lane, const char* events) {
        return std::string("    <ITEM\n      POSITION 0\n      LENGTH 2\n      YPOS ") + lane +
               " 0.333333\n      <SOURCE MIDI\n        HASDATA 1 960 QN\n" + events + "      >\n    >\n";
    };
    return "<REAPER_PROJECT 0.1 \"7.0/linux-x86_64\" 1700000000\n"
           "  SAMPLERATE 48000 0 0\n"
           "  TEMPO 120 4 4\n"
           "  <TRACK {M1}\n    NAME Keys\n    PEAKCOL 16777471\n    FREEMODE 2\n    ITEMLANES 3\n    LANESOLO 2\n"
           "    LANENAME \"Verse take\" \"Chorus take\" \"Spare\"\n" +
           item("0", "        E 0 90 3c 60\n        E 960 80 3c 00\n        E 0 90 40 50\n        E 960 80 40 00\n"
                     "        E 0 b0 7b 00\n") +
           item("0.333333", "        E 0 c0 05 00\n        E 0 b0 07 64\n        E 0 90 43 64\n        E 1920 80 43 00\n"
                            "        E 0 b0 07 40\n        E 1920 b0 7b 00\n") +
           "  >\n>\n";
}

// The lanes of a REAPER MIDI track converted by the engine, lanes as playlists,
// to a session on the 2019.6 pack: an Instrument track whose playlist is the
// playing lane (its program change, controller points and note) and whose
// further playlist is the first lane, by name, with its two notes, played twice
// as its item loops them. The lanes' names make no audio playlists beside them.
TEST(EngineProToolsMIDI, TheLanesOfAMIDITrackArriveAsPlaylistsOfTheInstrumentTrack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder work;
    const fs::path pack = packOf2019Sessions(work.path);
    const fs::path source = work.path / "Lanes.rpp";
    std::ofstream(source) << lanesProject();
    const fs::path target = work.path / "Target" / "Lanes.ptx";
    fs::create_directories(target.parent_path());
    EngineProcess engine({"--internal-protocol-v1"}, home.path, {"LX_PTX_TEMPLATE_PACK=" + pack.string()});
    engine.sendLine(requestLine(
        "r1", "convert",
        R"({"sourcePath":")" + source.string() + R"(","targetPath":")" + target.string() +
            R"(","optionsVersion":2,"options":{"copyMedia":false,"copyVideo":false,"trackData":{)"
            R"("playlistsFromLanes":true,"playlistsFromTakes":false,"trackMarkers":true,)"
            R"("tempoMapAndTimeSignature":true,"skipHiddenTracks":false,"hardwareOutputBuses":false}}})"));
    const auto converted = engine.readUntilResult("r1");
    engine.closeInput();
    EXPECT_EQ(engine.waitForExit(), 0);
    ASSERT_EQ(statusOf(converted.back()), "succeeded") << eventLines(converted);

    const QRBSession read = PTXToQRBAdapter::convert({.sessionURL = target}).session;
    ASSERT_EQ(read.tracks.size(), 1u);
    const QRBTrack& keys = read.tracks.front();
    EXPECT_EQ(keys.kindRawValue(), "Instrument");
    EXPECT_EQ(keys.name, "Chorus take") << "a Pro Tools track shows the name of the playlist it plays";
    constexpr std::int64_t q = 960'000;
    const std::vector<Event> chorus{{0, 0, 67, 2 * q, 100}, {0, 2, 7, 100, 0}, {0, 3, 0, 5, 0}, {2 * q, 2, 7, 64, 0}};
    // The first lane's item loops its source of two quarter notes over four: its two notes play twice.
    const std::vector<Event> verse{{0, 0, 60, q, 96}, {q, 0, 64, q, 80}, {2 * q, 0, 60, q, 96}, {3 * q, 0, 64, q, 80}};
    EXPECT_EQ(played(read)[keys.name], chorus);
    ASSERT_EQ(keys.midiPlaylists.size(), 1u);
    EXPECT_EQ(keys.midiPlaylists.front().name, "Verse take");
    QRBSession further = read;
    further.tracks.front().midiClips = keys.midiPlaylists.front().clips;
    EXPECT_EQ(played(further)[keys.name], verse);
    // The track keeps its colour, and nothing says otherwise.
    const auto said = messages(converted);
    EXPECT_FALSE(std::any_of(said.begin(), said.end(), [](const std::string& m) { return m.find("colour is not written") != std::string::npos; }))
        << eventLines(converted);
    // Pro Tools keeps a colour of its palette: the project's red comes back red.
    ASSERT_TRUE(keys.color);
    EXPECT_GT(keys.color->red, 2 * std::max(keys.color->green, keys.color->blue)) << int(keys.color->red) << " "
                                                                                 << int(keys.color->green) << " " << int(keys.color->blue);
}

}  // namespace
