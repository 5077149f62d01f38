// Routing of real REAPER projects converted by the engine program to Pro Tools
// sessions on a pack harvested at test time from sessions Pro Tools 2019.6 saved
// (it holds Instrument tracks and no plain MIDI track, so MIDI tracks are written
// as Instrument tracks), then read back through our Pro Tools reader.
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
#include <cmath>
#include <optional>
#include <tuple>
#include <string>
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

// A send as compared: slot, bus, pre-fader, muted, active and level (tenths of a
// dB, rounded; none without a level). The projects' sends are not panned.
using SendView = std::tuple<std::int64_t, std::string, bool, bool, bool, std::optional<std::int64_t>>;

std::vector<SendView> sendsOf(const QRBTrack& track) {
    std::vector<SendView> out;
    for (const QRBSend& s : track.sends) {
        std::optional<std::int64_t> level;
        if (s.volume && !s.volume->empty()) level = std::llround(s.volume->front().value * 10);
        out.emplace_back(s.slot.value_or(-1), s.bus, s.preFader, s.muted, s.active, level);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The pack: the empty session, Project one (its Instrument track), the Vocal
// Comping session (audio and aux tracks, send carriers), SinkDown (a marker row)
// and a one-file session (a pool with audio files); without the send carriers
// when `sendCarriers` is false.
fs::path packOf2019Sessions(const fs::path& folder, bool sendCarriers = true) {
    std::vector<fs::path> donors;
    for (const char* name : {"Musc156__Untitled.ptx", "Musc156__Project one.ptx", "Musc156__Vocal Comping Session.Edited.ptx",
                             "Musc156__Student copy of SinkDown.Midi Assn 1.ptx",
                             "reip-project-Microphone-Array__Reip Test.bak.000.ptx"})
        donors.push_back(SharedFixtures::corpusFile("ptx", name));
    auto harvested = PTXTemplateHarvest::harvest(donors, "2026-12-18T00:00:00Z").pack;
    if (!sendCarriers) std::erase_if(harvested.templates, [](const TemplatePackEntry& t) { return t.id.starts_with("ptx.send."); });
    EXPECT_EQ(TemplatePacks::findAvailable(harvested, "ptx.midi.container"), nullptr)
        << "the pack holds a MIDI track container: the case is not shown";
    const fs::path pack = folder / "pack.json";
    TemplatePackCodec::writeFile(harvested, pack);
    return pack;
}

// The engine's answers to converting `source` into `target` on the template pack at `pack`.
std::vector<Envelope> convert(const fs::path& home, const fs::path& pack, const fs::path& source, const fs::path& target) {
    fs::create_directories(target.parent_path());
    EngineProcess engine({"--internal-protocol-v1"}, home, {"LX_PTX_TEMPLATE_PACK=" + pack.string()});
    engine.sendLine(requestLine("r1", "convert",
                                R"({"sourcePath":")" + source.string() + R"(","targetPath":")" + target.string() +
                                    R"(","optionsVersion":1,"options":{}})"));
    auto converted = engine.readUntilResult("r1");
    engine.closeInput();
    EXPECT_EQ(engine.waitForExit(), 0);
    return converted;
}

fs::path targetFor(const fs::path& folder, const char* file) {
    return folder / fs::path(file).stem() / (fs::path(file).stem().string() + ".ptx");
}

// Projects whose MIDI tracks have sends: to the buses of aux tracks that play
// the MIDI (a drum sampler's outputs, a synth), pre-fader, up to ten on one
// track. Each converts; every MIDI track reads back as an Instrument track and
// every track that has sends in the project reads back with the same sends.
TEST(EngineProToolsRouting, SendsOfMIDITracksOfRealProjectsReadBackFromInstrumentTracks) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder work;
    const fs::path pack = packOf2019Sessions(work.path);
    const ConversionServices services = connectedConversionServices();
    for (const char* file : {"exvertus-reaper-projects__test_track.rpp", "intrusion__music.rpp",
                             "shreyasgune-reaper_projects__DrumTemplates.rpp", "shreyasgune-reaper_projects__conclavi-drums.rpp",
                             "shreyasgune-reaper_projects__gman-recording-template.rpp"}) {
        SCOPED_TRACE(file);
        const fs::path source = SharedFixtures::corpusFile("rpp", file);
        const QRBSession document =
            services.sourceReaders.at(SessionFormat::rpp)
                ->read({.file = source, .importTarget = SessionFormat::ptx, .progress = [](std::string_view) {}})
                .session;
        const fs::path target = targetFor(work.path, file);
        const auto converted = convert(home.path, pack, source, target);
        ASSERT_EQ(statusOf(converted.back()), "succeeded") << eventLines(converted);

        const QRBSession read = PTXToQRBAdapter::convert({.sessionURL = target}).session;
        bool midiSends = false;
        for (const QRBTrack& track : document.tracks) {
            const bool midi = track.kind == QRBTrackKind::MIDI;
            if (!midi && track.sends.empty()) continue;
            midiSends = midiSends || (midi && !track.sends.empty());
            const auto written =
                std::find_if(read.tracks.begin(), read.tracks.end(), [&](const QRBTrack& t) { return t.name == track.name; });
            ASSERT_NE(written, read.tracks.end()) << track.name;
            if (midi) {
                EXPECT_EQ(written->kindRawValue(), "Instrument") << track.name;
            }
            EXPECT_EQ(sendsOf(*written), sendsOf(track)) << track.name;
        }
        EXPECT_TRUE(midiSends) << "no MIDI track of the project has a send: the case is not shown";
    }
}

// Projects of MIDI tracks only: the REAPER import gives them no master bus, so
// the tracks play to the main output, and a Pro Tools 2019.6 session has no
// Control Room path to be it. They play through the output the empty session
// plays through (its default output), as new tracks in Pro Tools do, and the
// answer says where; none is left without an output.
TEST(EngineProToolsRouting, TracksOfMIDIOnlyProjectsPlayThroughTheSessionsDefaultOutput) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder work;
    const fs::path pack = packOf2019Sessions(work.path);
    for (const char* file : {"shreyasgune-reaper_projects__jeevs-in-peril-prog.rpp", "VG-Design-Final-Project__sfx.rpp"}) {
        SCOPED_TRACE(file);
        const fs::path target = targetFor(work.path, file);
        const auto converted = convert(home.path, pack, SharedFixtures::corpusFile("rpp", file), target);
        ASSERT_EQ(statusOf(converted.back()), "succeeded") << eventLines(converted);
        const auto lines = eventLines(converted);
        EXPECT_EQ(lines.find("left unassigned"), std::string::npos) << lines;
        EXPECT_NE(lines.find("playing to the main output"), std::string::npos) << lines;

        const QRBSession read = PTXToQRBAdapter::convert({.sessionURL = target}).session;
        const auto monitor =
            std::find_if(read.buses.begin(), read.buses.end(), [](const QRBBus& b) { return b.isDefaultMonitor; });
        ASSERT_NE(monitor, read.buses.end()) << "the written session plays through no output";
        ASSERT_FALSE(read.tracks.empty());
        for (const QRBTrack& t : read.tracks) EXPECT_EQ(t.output, monitor->name) << t.name;
    }
}

// A project whose guitar sends to a reverb (REAPER: the reverb receives it),
// its send pre-fader at -6 dB.
std::string sendProject() {
    return "<REAPER_PROJECT 0.1 \"7.0/linux-x86_64\" 1700000000\n"
           "  SAMPLERATE 48000 0 0\n"
           "  TEMPO 120 4 4\n"
           "  <TRACK {G1}\n    NAME Gtr\n    NCHAN 2\n  >\n"
           "  <TRACK {V1}\n    NAME Verb\n    NCHAN 2\n    AUXRECV 0 3 0.501187 0 0 0 0 0 0 -1:U 0 -1 ''\n  >\n"
           ">\n";
}

// A send the writer cannot carry (the pack holds no send carrier) is named in the
// answer as a report entry, not only on standard error, and the rest of the
// track is written; with the carriers the same send reads back.
TEST(EngineProToolsRouting, ASendThePackCannotCarryIsNamedInTheAnswer) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder work;
    const fs::path source = work.path / "Sends.rpp";
    std::ofstream(source) << sendProject();
    struct Case {
        const char* what;
        bool carriers;
        std::size_t sends;
    };
    for (const Case c : {Case{"without carriers", false, 0}, Case{"with carriers", true, 1}}) {
        SCOPED_TRACE(c.what);
        const fs::path folder = work.path / (c.carriers ? "with" : "without");
        fs::create_directories(folder);
        const fs::path target = folder / "Sends" / "Sends.ptx";
        const auto converted = convert(home.path, packOf2019Sessions(folder, c.carriers), source, target);
        ASSERT_EQ(statusOf(converted.back()), "succeeded") << eventLines(converted);
        const auto said = messages(converted);
        const bool named = std::any_of(said.begin(), said.end(), [](const std::string& m) {
            return m == "Track 'Gtr': its send 1 to 'Verb Bus' is not written: the template pack holds no send carrier ptx.send.2_1.";
        });
        EXPECT_EQ(named, !c.carriers) << eventLines(converted);

        const QRBSession read = PTXToQRBAdapter::convert({.sessionURL = target}).session;
        const auto gtr = std::find_if(read.tracks.begin(), read.tracks.end(), [](const QRBTrack& t) { return t.name == "Gtr"; });
        ASSERT_NE(gtr, read.tracks.end());
        ASSERT_EQ(gtr->sends.size(), c.sends);
        if (c.carriers) {
            EXPECT_EQ(gtr->sends[0].bus, "Verb Bus");
            EXPECT_TRUE(gtr->sends[0].preFader);
            ASSERT_TRUE(gtr->sends[0].volume && !gtr->sends[0].volume->empty());
            EXPECT_NEAR(gtr->sends[0].volume->front().value, -6.0, 0.1);
        }
    }
}

}  // namespace
