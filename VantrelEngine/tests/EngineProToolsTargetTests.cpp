// The Pro Tools target through the engine program: a project converted to a
// session with a template pack harvested from real sessions (made here, never
// stored), then the written session inspected through the engine like any
// source.
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelEngine/testsupport/EngineProcess.h"
#include "VantrelEngineProtocol/EngineProtocolCodec.h"
#include "VantrelTemplatePack/TemplatePack.h"
#include "VantrelTemplatePackTool/PTXTemplateHarvest.h"
#include "VantrelCore/Rules/QRBColorMap.h"
#include "VantrelCore/Rules/QRBSessionComparison.h"
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelPTXRead/PTXSourceMedia.h"
#include "VantrelPTXRead/PTXReader.h"
#include "VantrelRPPRead/RPPProjectReader.h"
#include "VantrelRPPReadAdapter/RPPPreflightReport.h"
#include "VantrelRPPReadAdapter/RPPToQRBAdapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <tuple>
#include <ostream>
#include <set>
#include <string>
#include <vector>

// A known false positive of GCC 12: std::operator+(const char*, std::string&&) inlined here "may overlap" in memcpy
// (GCC bug 105651).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

namespace fs = std::filesystem;
using VantrelEngineProtocol::Envelope;
using VantrelEngineProtocol::Object;

const Object& detailsOf(const Envelope& event) {
    static const Object none;
    const auto* details = VantrelEngineProtocol::member(event.payload, "details");
    return details && details->asObject() ? *details->asObject() : none;
}

std::int64_t count(const Object& details, std::string_view key) {
    const auto* value = VantrelEngineProtocol::member(details, key);
    return value && value->asInteger() ? *value->asInteger() : -1;
}

std::string text(const Envelope& event, std::string_view key) {
    const auto* value = VantrelEngineProtocol::member(event.payload, key);
    return value && value->asString() ? *value->asString() : std::string();
}

// Every answer line of `events`, for a failure message.
// Converts `source` to `target` with the engine program on the template pack at `pack`:
// the answers of the request; the program must end cleanly.
std::vector<Envelope> convertWithEngine(const fs::path& home, const fs::path& pack, const fs::path& source,
                                        const fs::path& target) {
    EngineProcess engine({"--internal-protocol-v1"}, home, {"LX_PTX_TEMPLATE_PACK=" + pack.string()});
    fs::create_directories(target.parent_path());
    engine.sendLine(requestLine("r1", "convert",
                                R"({"sourcePath":")" + source.string() + R"(","targetPath":")" + target.string() +
                                    R"(","optionsVersion":1,"options":{}})"));
    auto converted = engine.readUntilResult("r1");
    engine.closeInput();
    EXPECT_EQ(engine.waitForExit(), 0);
    return converted;
}

// A pack harvested here (never stored) from the named sessions Pro Tools 2019.6 saved.
fs::path harvestedPack(const fs::path& folder, const std::vector<std::string>& sessions) {
    std::vector<fs::path> donors;
    for (const auto& name : sessions) donors.push_back(SharedFixtures::corpusFile("ptx", name));
    const fs::path pack = folder / "pack.json";
    TemplatePackCodec::writeFile(PTXTemplateHarvest::harvest(donors, "2026-12-17T00:00:00Z").pack, pack);
    return pack;
}

// The empty session, a session with audio tracks and a one-file session for the pool.
const std::vector<std::string> kClipSessions = {"Musc156__Untitled.ptx", "Musc156__Vocal Comping Session.Edited.ptx",
                                                "reip-project-Microphone-Array__Reip Test.bak.000.ptx"};

// A project without tracks: 48 kHz, 100 BPM then 140 BPM after four beats, a
// 3/4 bar after one 4/4 bar, and three markers.
std::string timelineProject() {
    return "<REAPER_PROJECT 0.1 \"7.0/linux-x86_64\" 1700000000\n"
           "  SAMPLERATE 48000 0 0\n"
           "  TEMPO 100 4 4\n"
           "  MARKER 1 0 Intro 0 0 1 R\n"
           "  MARKER 2 2.4 Verse 0 0 1 R\n"
           "  MARKER 3 3.5 \"Last hit\" 0 0 1 R\n"
           "  <TEMPOENVEX\n"
           "    ACT 1 -1\n"
           "    PT 0 100 1\n"
           "    PT 2.4 140 1 196611\n"
           "  >\n"
           ">\n";
}

TEST(EngineProToolsTarget, ConvertsToAPackOfRealSessionsAndInspectsTheWrittenSession) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder work;
    // Pro Tools 2019.6: the empty session, and a session holding markers for the marker row.
    const std::vector<fs::path> donors{
        SharedFixtures::corpusFile("ptx", "Musc156__Untitled.ptx"),
        SharedFixtures::corpusFile("ptx", "Musc156__Student copy of SinkDown.Midi Assn 1.ptx")};
    const fs::path pack = work.path / "pack.json";
    TemplatePackCodec::writeFile(PTXTemplateHarvest::harvest(donors, "2026-12-17T00:00:00Z").pack, pack);
    const fs::path source = work.path / "Timeline.rpp";
    std::ofstream(source) << timelineProject();

    EngineProcess engine({"--internal-protocol-v1"}, home.path, {"LX_PTX_TEMPLATE_PACK=" + pack.string()});
    int request = 0;
    const auto send = [&](const std::string& type, const std::string& payload) {
        const std::string id = "r" + std::to_string(++request);
        engine.sendLine(requestLine(id, type, payload));
        return engine.readUntilResult(id);
    };
    const auto inspected = send("inspect", R"({"sourcePath":")" + source.string() + R"("})");
    ASSERT_EQ(statusOf(inspected.back()), "succeeded");
    const Object& facts = detailsOf(inspected.back());
    ASSERT_EQ(count(facts, "markerCount"), 3);

    const fs::path target = work.path / "Target" / "Timeline.ptx";
    fs::create_directories(target.parent_path());
    const std::string paths = R"({"sourcePath":")" + source.string() + R"(","targetPath":")" + target.string() + R"(")";
    const auto converted = send("convert", paths + R"(,"optionsVersion":1,"options":{}})");
    ASSERT_EQ(statusOf(converted.back()), "succeeded") << VantrelEngineProtocol::encodeEventLine(converted.back());
    EXPECT_EQ(text(converted.back(), "outputPath"), target.string());
    ASSERT_TRUE(fs::is_regular_file(target));

    const auto reread = send("inspect", R"({"sourcePath":")" + target.string() + R"("})");
    ASSERT_EQ(statusOf(reread.back()), "succeeded");
    const Object& written = detailsOf(reread.back());
    for (const char* key : {"sampleRate", "markerCount", "tempoPointCount", "trackCount"})
        EXPECT_EQ(count(written, key), count(facts, key)) << key;
    EXPECT_EQ(count(written, "sampleRate"), 48000);
    EXPECT_EQ(count(written, "markerCount"), 3);
    EXPECT_EQ(count(written, "tempoPointCount"), 2);
    engine.closeInput();
    EXPECT_EQ(engine.waitForExit(), 0);
}

// On a machine with no pack of its own (no LX_PTX_TEMPLATE_PACK, no shared
// corpus needed), the bundled example converts to a session with the pack the
// program ships, and the written session reads back with the example's tracks,
// markers and tempo points.
TEST(EngineProToolsTarget, TheExampleConvertsWithTheShippedPackAndReadsBack) {
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder work;
    const fs::path source = work.path / "Example.rpp";
    fs::copy_file(fs::path(VANTREL_SOURCE_DIR) / "examples" / "Example.rpp", source);
    const fs::path target = work.path / "Target" / "Example.ptx";
    fs::create_directories(target.parent_path());

    EngineProcess engine({"--internal-protocol-v1"}, home.path);
    engine.sendLine(requestLine("r1", "inspect", R"({"sourcePath":")" + source.string() + R"("})"));
    const auto inspected = engine.readUntilResult("r1");
    engine.sendLine(requestLine("r2", "convert",
                                R"({"sourcePath":")" + source.string() + R"(","targetPath":")" + target.string() +
                                    R"(","optionsVersion":1,"options":{}})"));
    const auto converted = engine.readUntilResult("r2");
    engine.sendLine(requestLine("r3", "inspect", R"({"sourcePath":")" + target.string() + R"("})"));
    const auto reread = engine.readUntilResult("r3");
    engine.closeInput();
    EXPECT_EQ(engine.waitForExit(), 0);
    ASSERT_EQ(statusOf(inspected.back()), "succeeded");
    ASSERT_EQ(statusOf(converted.back()), "succeeded") << eventLines(converted);
    ASSERT_TRUE(fs::is_regular_file(target));
    ASSERT_EQ(statusOf(reread.back()), "succeeded") << eventLines(reread);
    const Object& facts = detailsOf(inspected.back());
    const Object& written = detailsOf(reread.back());
    for (const char* key : {"sampleRate", "markerCount", "tempoPointCount"})
        EXPECT_EQ(count(written, key), count(facts, key)) << key;

    // Every track that plays (the master folder the import makes of the project's
    // master has no track of its own in a Pro Tools session).
    std::vector<std::string> names;
    for (const auto& t : PTXToQRBAdapter::convert({.sessionURL = target}).session.tracks) names.push_back(t.name);
    std::vector<std::string> want;
    RPPPreflightReport report;
    for (const auto& t : convertRPPToQRB(loadRPPProject(source), source.parent_path().string(), TrackDataOptions{},
                                         SessionFormat::ptx, report).tracks)
        if (t.kind == QRBTrackKind::audio || t.kind == QRBTrackKind::MIDI || t.kind == QRBTrackKind::Instrument)
            want.push_back(t.name);
    EXPECT_EQ(names, want);
    EXPECT_EQ(count(written, "trackCount"), static_cast<std::int64_t>(want.size()));
}

// Three tracks without items and without a send to the master; the second
// coloured red.
std::string tracksProject() {
    return "<REAPER_PROJECT 0.1 \"7.0/linux-x86_64\" 1700000000\n"
           "  SAMPLERATE 48000 0 0\n"
           "  TEMPO 120 4 4\n"
           "  <TRACK {A1}\n    NAME \"Lead Vox\"\n    NCHAN 2\n    MAINSEND 0 0\n  >\n"
           "  <TRACK {A2}\n    NAME Keys\n    PEAKCOL 16777471\n    NCHAN 2\n    MAINSEND 0 0\n  >\n"
           "  <TRACK {A3}\n    NAME Bass\n    NCHAN 2\n    MAINSEND 0 0\n  >\n"
           ">\n";
}

// A track as our reader gives it back.
struct ReadTrack {
    std::string name, kind, format;
    std::optional<QRBColor> colour;
    bool operator==(const ReadTrack&) const = default;
    friend std::ostream& operator<<(std::ostream& os, const ReadTrack& r) {
        os << r.name << " " << r.kind << " " << r.format;
        if (r.colour) os << " rgb " << int(r.colour->red) << "," << int(r.colour->green) << "," << int(r.colour->blue);
        return os;
    }
};

// A project with tracks converted by the engine to a session with a pack harvested
// from sessions Pro Tools 2019.6 saved, then read back by our Pro Tools reader:
// the same names in the same order, audio tracks of the same format, and the
// colour where the project has one.
TEST(EngineProToolsTarget, TracksConvertToAPackOfRealSessionsAndReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder work;
    const std::vector<fs::path> donors{
        SharedFixtures::corpusFile("ptx", "Musc156__Untitled.ptx"),
        SharedFixtures::corpusFile("ptx", "Musc156__Vocal Comping Session.Edited.ptx")};
    const fs::path pack = work.path / "pack.json";
    TemplatePackCodec::writeFile(PTXTemplateHarvest::harvest(donors, "2026-12-17T00:00:00Z").pack, pack);
    const fs::path source = work.path / "Tracks.rpp";
    std::ofstream(source) << tracksProject();

    EngineProcess engine({"--internal-protocol-v1"}, home.path, {"LX_PTX_TEMPLATE_PACK=" + pack.string()});
    const fs::path target = work.path / "Target" / "Tracks.ptx";
    fs::create_directories(target.parent_path());
    engine.sendLine(requestLine("r1", "convert",
                                R"({"sourcePath":")" + source.string() + R"(","targetPath":")" + target.string() +
                                    R"(","optionsVersion":1,"options":{}})"));
    const auto converted = engine.readUntilResult("r1");
    engine.sendLine(requestLine("r2", "inspect", R"({"sourcePath":")" + target.string() + R"("})"));
    const auto reread = engine.readUntilResult("r2");
    engine.closeInput();
    EXPECT_EQ(engine.waitForExit(), 0);
    ASSERT_EQ(statusOf(converted.back()), "succeeded") << eventLines(converted);
    ASSERT_EQ(statusOf(reread.back()), "succeeded");
    EXPECT_EQ(count(detailsOf(reread.back()), "trackCount"), 3);

    const auto red = QRBColorMap::rgbForPTXPaletteIndex(
        static_cast<std::uint8_t>(QRBColorMap::nearestPTXPaletteIndex(255, 0, 0) & 0xFF),
        static_cast<std::uint8_t>(QRBColorMap::nearestPTXPaletteIndex(255, 0, 0) >> 8));
    ASSERT_TRUE(red);
    // A track written without a colour says so, and reads back with the colour Pro Tools shows for it.
    const auto uncoloured = QRBColorMap::defaultTrackColor(QRBTrackKind::parse("audio"), false);
    const std::vector<ReadTrack> want{{"Lead Vox", "audio", "stereo", uncoloured},
                                      {"Keys", "audio", "stereo", red},
                                      {"Bass", "audio", "stereo", uncoloured}};
    std::vector<ReadTrack> read;
    for (const auto& t : PTXToQRBAdapter::convert({.sessionURL = target}).session.tracks)
        read.push_back({t.name, t.kindRawValue(), t.format, t.color});
    EXPECT_EQ(read, want);
}

// Tracks panned where a percent truncated and a percent rounded differ: a
// static pan of 49.6% left and 33.4% right, and a pan envelope through 49.6%
// left and 99.5% left.
std::string pansProject() {
    return "<REAPER_PROJECT 0.1 \"7.0/linux-x86_64\" 1700000000\n"
           "  SAMPLERATE 48000 0 0\n"
           "  TEMPO 120 4 4\n"
           "  <TRACK {P1}\n    NAME Vox\n    VOLPAN 1 -0.496 -1 -1 1\n    NCHAN 2\n    MAINSEND 0 0\n  >\n"
           "  <TRACK {P2}\n    NAME Keys\n    VOLPAN 1 0.334 -1 -1 1\n    NCHAN 2\n    MAINSEND 0 0\n  >\n"
           "  <TRACK {P3}\n    NAME Pad\n    NCHAN 2\n    MAINSEND 0 0\n"
           "    <PANENV2\n      ACT 1 -1\n      PT 0 0.496 0\n      PT 1 0.995 0\n    >\n  >\n"
           ">\n";
}

// Pans converted by the engine with a pack of sessions Pro Tools 2019.6 saved:
// each is the nearest percent (-0.496 is 50% left, as REAPER shows it, not 49%),
// and our reader reads the written session back with the pans of the document;
// so does a real project's track panned so.
TEST(EngineProToolsTarget, PansRoundToTheNearestPercentAndReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder work;
    const std::vector<fs::path> donors{
        SharedFixtures::corpusFile("ptx", "Musc156__Untitled.ptx"),
        SharedFixtures::corpusFile("ptx", "Musc156__Vocal Comping Session.Edited.ptx")};
    const fs::path pack = work.path / "pack.json";
    TemplatePackCodec::writeFile(PTXTemplateHarvest::harvest(donors, "2026-12-17T00:00:00Z").pack, pack);
    const fs::path source = work.path / "Pans.rpp";
    std::ofstream(source) << pansProject();
    const fs::path target = work.path / "Target" / "Pans.ptx";
    const auto converted = convertWithEngine(home.path, pack, source, target);
    ASSERT_EQ(statusOf(converted.back()), "succeeded") << eventLines(converted);

    RPPPreflightReport report;
    const auto document =
        convertRPPToQRB(loadRPPProject(source), source.parent_path().string(), TrackDataOptions{}, SessionFormat::ptx, report);
    using Lane = std::optional<std::vector<QRBIntegerPoint>>;
    const std::map<std::string, Lane> wanted{{"Vox", Lane{{{0, -50, 0}}}},
                                             {"Keys", Lane{{{0, 33, 0}}}},
                                             {"Pad", Lane{{{0, -50, 0}, {48000, -100, 0}}}}};
    for (const auto& track : document.tracks) EXPECT_EQ(track.pan, wanted.at(track.name)) << track.name;
    const auto written = PTXToQRBAdapter::convert({.sessionURL = target}).session;
    ASSERT_EQ(written.tracks.size(), 3u);
    std::vector<std::string> pans;
    for (const auto& difference : QRBSessionComparison::compare(document, written, SessionFormat::ptx))
        if (difference.element == QRBSessionComparison::Element::pan) pans.push_back(difference.message);
    EXPECT_EQ(pans, std::vector<std::string>{});
    for (const auto& track : written.tracks) {
        SCOPED_TRACE(track.name);
        ASSERT_TRUE(track.pan && !track.pan->empty());
        EXPECT_EQ(track.pan->front().value, wanted.at(track.name)->front().value);
    }

    // A real project's track panned -0.496 reads back 50% left.
    const fs::path real = SharedFixtures::corpusFile("rpp", "shreyasgune-reaper_projects__wincing.rpp");
    const fs::path realTarget = work.path / "Wincing" / "Session.ptx";
    const auto realConverted = convertWithEngine(home.path, pack, real, realTarget);
    ASSERT_EQ(statusOf(realConverted.back()), "succeeded") << eventLines(realConverted);
    const auto realWritten = PTXToQRBAdapter::convert({.sessionURL = realTarget}).session;
    const auto chorus = std::find_if(realWritten.tracks.begin(), realWritten.tracks.end(),
                                     [](const QRBTrack& t) { return t.name == "chorus-Left"; });
    ASSERT_NE(chorus, realWritten.tracks.end());
    ASSERT_TRUE(chorus->pan && !chorus->pan->empty());
    EXPECT_EQ(chorus->pan->front().value, -50);
}

// One track playing a one-second 48 kHz mono recording twice: from a quarter
// second in at half volume with a fade-in and a fade-out, and from its start with
// a take volume envelope (-3 dB, then -9 dB from half a second on).
std::string clipsProject() {
    return "<REAPER_PROJECT 0.1 \"7.0/linux-x86_64\" 1700000000\n"
           "  SAMPLERATE 48000 0 0\n"
           "  TEMPO 120 4 4\n"
           "  <TRACK {A1}\n    NAME Vox\n    NCHAN 2\n    MAINSEND 0 0\n"
           "    <ITEM\n      POSITION 1\n      LENGTH 0.5\n      FADEIN 1 0.01 0 1 0 0 0\n      FADEOUT 1 0.02 0 1 0 0 0\n"
           "      VOLPAN 0.5 0\n      SOFFS 0.25\n      <SOURCE WAVE\n        FILE \"Tone.wav\"\n      >\n    >\n"
           "    <ITEM\n      POSITION 2\n      LENGTH 0.75\n      SOFFS 0\n"
           "      <VOLENV\n        PT 0 0.707946\n        PT 0.5 0.354813\n      >\n"
           "      <SOURCE WAVE\n        FILE \"Tone.wav\"\n      >\n    >\n"
           "  >\n"
           ">\n";
}

// A project with audio clips, fades and clip gain converted by the engine to a
// session with a pack the harvester makes of sessions Pro Tools 2019.6 saved (the
// empty session, a session with audio tracks, a one-file session for the pool),
// then read back by our Pro Tools reader: the same clips (position, length,
// offset into the file), fades and gains, sample for sample.
TEST(EngineProToolsTarget, ClipsFadesAndGainsConvertToAPackOf2019SessionsAndReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder work;
    const fs::path pack = harvestedPack(work.path, kClipSessions);
    fs::copy_file(SharedFixtures::corpusFile("wav", "wavinfo__wavinfo Test Project - Audio - Mono.wav"), work.path / "Tone.wav");
    const fs::path source = work.path / "Clips.rpp";
    std::ofstream(source) << clipsProject();

    const fs::path target = work.path / "Target" / "Clips.ptx";
    const auto converted = convertWithEngine(home.path, pack, source, target);
    ASSERT_EQ(statusOf(converted.back()), "succeeded") << eventLines(converted);

    const auto read = PTXToQRBAdapter::convert({.sessionURL = target}).session;
    ASSERT_EQ(read.tracks.size(), 1u);
    EXPECT_EQ(read.tracks.front().name, "Vox");
    auto clips = read.tracks.front().clips;
    std::sort(clips.begin(), clips.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    ASSERT_EQ(clips.size(), 2u);
    struct Want {
        std::int64_t start, end, sourceIn;
        double gain;
        std::vector<std::pair<std::string, std::int64_t>> fades;  // direction, length
    };
    const Want want[] = {{48'000, 72'000, 12'000, 20 * std::log10(0.5), {{"fade_in", 480}, {"fade_out", 960}}},
                         {96'000, 132'000, 0, 0, {}}};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(clips[i].start, want[i].start);
        EXPECT_EQ(clips[i].end, want[i].end);
        EXPECT_EQ(clips[i].sourceIn, want[i].sourceIn);
        EXPECT_NEAR(clips[i].gainDB.value_or(0), want[i].gain, 0.01);
        std::vector<std::pair<std::string, std::int64_t>> fades;
        for (const auto& f : clips[i].fades) fades.emplace_back(f.direction, f.duration);
        std::sort(fades.begin(), fades.end());
        ASSERT_EQ(fades.size(), want[i].fades.size());
        for (std::size_t k = 0; k < fades.size(); ++k) {
            EXPECT_EQ(fades[k].first, want[i].fades[k].first);
            EXPECT_EQ(fades[k].second, want[i].fades[k].second);
        }
    }
    // The envelope: -3 dB from the clip's start, -9 dB from half a second on, to its end.
    ASSERT_TRUE(clips[1].gainBreakpoints);
    const std::vector<std::pair<std::int64_t, double>> envelope = {{0, -3}, {24'000, -9}, {36'000, -9}};
    ASSERT_EQ(clips[1].gainBreakpoints->size(), envelope.size());
    for (std::size_t k = 0; k < envelope.size(); ++k) {
        EXPECT_EQ((*clips[1].gainBreakpoints)[k].position, envelope[k].first);
        EXPECT_NEAR((*clips[1].gainBreakpoints)[k].value, envelope[k].second, 0.01);
    }
    ASSERT_EQ(read.poolFiles.size(), 1u);
    EXPECT_EQ(fs::path(read.poolFiles.front().path).filename(), "Tone.wav");
}

// A project saved on Windows whose files are not at hand, beside one at a POSIX
// path. Split as POSIX names, the Windows folders came out empty and the written
// pool read back without a single file, while the conversion said it succeeded;
// and the records named each missing file by its stem ("intro"), a name no file has.
TEST(EngineProToolsTarget, MissingFilesAtWindowsPathsKeepTheirFoldersInTheWrittenPool) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder work;
    const fs::path pack = harvestedPack(work.path, kClipSessions);
    const std::vector<std::string> files = {R"(C:\Users\Ana\Music\Episode 1\intro.wav)", R"(d:\Sessions\Takes\vox.wav)",
                                            "/Users/ana/Audio/bass.wav"};
    std::string items;
    for (std::size_t i = 0; i < files.size(); ++i)
        items += "    <ITEM\n      POSITION " + std::to_string(i * 2) + "\n      LENGTH 1\n      <SOURCE WAVE\n        FILE \"" +
                 files[i] + "\"\n      >\n    >\n";
    const fs::path source = work.path / "Windows.rpp";
    std::ofstream(source) << "<REAPER_PROJECT 0.1 \"7.0/win64\" 1700000000\n  SAMPLERATE 48000 0 0\n  TEMPO 120 4 4\n"
                             "  <TRACK\n    NAME Vox\n    NCHAN 2\n" +
                                 items + "  >\n>\n";

    const fs::path target = work.path / "Target" / "Windows.ptx";
    const auto converted = convertWithEngine(home.path, pack, source, target);
    ASSERT_EQ(statusOf(converted.back()), "succeeded") << eventLines(converted);
    const auto read = PTXToQRBAdapter::convert({.sessionURL = target}).session;
    std::vector<std::string> paths;
    for (const auto& file : read.poolFiles) paths.push_back(file.path);
    std::sort(paths.begin(), paths.end());
    const std::vector<std::string> want = {"/Users/ana/Audio/bass.wav", R"(C:\Users\Ana\Music\Episode 1\intro.wav)",
                                           R"(d:\Sessions\Takes\vox.wav)"};
    EXPECT_EQ(paths, want);
    // Each item plays its own file on both channels of the stereo track.
    ASSERT_EQ(read.tracks.size(), 1u);
    std::map<std::int64_t, std::set<std::string>> filesByStart;
    for (const auto& clip : read.tracks.front().clips) {
        ASSERT_TRUE(clip.sourcePoolID) << clip.name.value_or("");
        filesByStart[clip.start].insert(*clip.sourcePoolID);
    }
    ASSERT_EQ(filesByStart.size(), 3u);
    for (const auto& [start, ids] : filesByStart) EXPECT_EQ(ids.size(), 1u) << start;
}

using Placements = std::vector<std::pair<std::int64_t, std::int64_t>>;

// The placements (start, end) of every non-empty playlist of every audio track,
// the active one and the further ones whatever their names became, in a fixed
// order: by count, then by first start. Clips shorter than a sample are left
// aside (a REAPER item of 10 microseconds).
std::vector<Placements> playlistPlacements(const QRBSession& session) {
    std::vector<Placements> out;
    const auto add = [&](const std::vector<QRBNestedClip>& clips) {
        std::set<std::pair<std::int64_t, std::int64_t>> placed;  // a stereo clip reads back once per row
        for (const auto& c : clips)
            if (c.end > c.start) placed.emplace(c.start, c.end);
        if (!placed.empty()) out.emplace_back(placed.begin(), placed.end());
    };
    for (const auto& track : session.tracks) {
        if (!(track.kind == QRBTrackKind::audio)) continue;
        const auto order = track.playlistOrder.value_or(std::vector<std::string>{});
        const auto active = track.activePlaylistIndex.value_or(0);
        const std::optional<std::string> activeName =
            active >= 0 && static_cast<std::size_t>(active) < order.size() ? std::optional(order[static_cast<std::size_t>(active)]) : std::nullopt;
        std::vector<QRBNestedClip> main;
        for (const auto& c : track.clips)
            if (!c.playlistName || (track.playlists.empty() && c.playlistName == activeName)) main.push_back(c);
        add(main);
        for (const auto& p : track.playlists.empty() ? track.inactivePlaylists() : track.playlists) add(p.clips);
    }
    std::sort(out.begin(), out.end(), [](const Placements& a, const Placements& b) {
        return std::pair(a.size(), a.front().first) < std::pair(b.size(), b.front().first);
    });
    return out;
}

// Whether two lists of playlists hold the same placements, each end within two
// samples (positions at ticks come back to samples rounded, an end as a start
// plus a length rounded on its own).
bool samePlacements(const std::vector<Placements>& a, const std::vector<Placements>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size()) return false;
        for (std::size_t k = 0; k < a[i].size(); ++k)
            if (std::abs(a[i][k].first - b[i][k].first) > 2 || std::abs(a[i][k].second - b[i][k].second) > 2) return false;
    }
    return true;
}

// Real REAPER projects with takes and fixed lanes, which a pack of 2019.6
// sessions refused ("Invalid template: playlist catalogue row") or wrote with
// their active lane only: converted by the engine, every playlist of every
// audio track reads back with its clips. A Cubase project's sync points before
// a take's start are still left out by name.
TEST(EngineProToolsTarget, TakesAndLanesArriveAsPlaylistsOnAPackOf2019Sessions) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder work;
    std::vector<std::string> sessions = kClipSessions;
    sessions.push_back("Musc156__Student copy of SinkDown.Midi Assn 1.ptx");
    const fs::path pack = harvestedPack(work.path, sessions);
    // (tears_dont_fall__project.rpp holds its takes on items shorter than one sample,
    // which are not written: ItemsShorterThanOneSampleOfARealProjectAreNamedNotWritten.)
    for (const char* name : {"201205_1424__test.rpp", "shreyasgune-reaper_projects__wincing.rpp"}) {
        const fs::path source = SharedFixtures::corpusFile("rpp", name);
        SCOPED_TRACE(name);
        const fs::path target = work.path / source.stem() / "Session.ptx";
        const auto converted = convertWithEngine(home.path, pack, source, target);
        ASSERT_EQ(statusOf(converted.back()), "succeeded") << eventLines(converted);
        EXPECT_EQ(eventLines(converted).find("its further playlists"), std::string::npos) << eventLines(converted);
        RPPPreflightReport report;
        const auto document =
            convertRPPToQRB(loadRPPProject(source), source.parent_path().string(), TrackDataOptions{}, SessionFormat::ptx, report);
        const auto wanted = playlistPlacements(document);
        EXPECT_GT(wanted.size(), std::count_if(document.tracks.begin(), document.tracks.end(),
                                               [](const QRBTrack& t) { return t.kind == QRBTrackKind::audio && !t.clips.empty(); }))
            << "the project has further playlists with clips";
        const auto written = playlistPlacements(PTXToQRBAdapter::convert({.sessionURL = target}).session);
        EXPECT_TRUE(samePlacements(written, wanted)) << ::testing::PrintToString(written) << "\n" << ::testing::PrintToString(wanted);
    }
    const fs::path cubase = SharedFixtures::corpusFile("cpr", "takahito-ogata-20241020A_Tabidatinotoki__20241020A_Tabidatinotoki.cpr");
    const auto converted = convertWithEngine(home.path, pack, cubase, work.path / "Cubase" / "Session.ptx");
    ASSERT_EQ(statusOf(converted.back()), "succeeded") << eventLines(converted);
    EXPECT_NE(eventLines(converted).find("have their sync point before the clip's start"), std::string::npos) << eventLines(converted);
}

// The messages of the answer's diagnostics of a category.
std::vector<std::string> diagnosticMessages(const std::vector<Envelope>& events, std::string_view category) {
    std::vector<std::string> out;
    for (const auto& e : events) {
        const auto* details = VantrelEngineProtocol::member(e.payload, "details");
        if (e.type != "diagnostic" || !details || !details->asObject()) continue;
        const auto* kind = VantrelEngineProtocol::member(*details->asObject(), "category");
        const auto* message = VantrelEngineProtocol::member(*details->asObject(), "message");
        if (kind && kind->asString() && *kind->asString() == category && message && message->asString())
            out.push_back(*message->asString());
    }
    return out;
}

// A real REAPER project with eight items of 0.00001 s (under half a sample at
// 44.1 kHz; the takes of several lie on further lanes) converted by the engine:
// none is written, as a clip of one sample or at all, and the answer names them
// by item, once each, its takes on further playlists apart.
TEST(EngineProToolsTarget, ItemsShorterThanOneSampleOfARealProjectAreNamedNotWritten) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder work;
    std::vector<std::string> sessions = kClipSessions;
    sessions.push_back("Musc156__Student copy of SinkDown.Midi Assn 1.ptx");
    const fs::path pack = harvestedPack(work.path, sessions);
    const fs::path source = SharedFixtures::corpusFile("rpp", "tears_dont_fall__project.rpp");
    const fs::path target = work.path / "Tears" / "Session.ptx";
    const auto converted = convertWithEngine(home.path, pack, source, target);
    ASSERT_EQ(statusOf(converted.back()), "succeeded") << eventLines(converted);

    // The items of the project shorter than one sample, by track.
    const RPPProject project = loadRPPProject(source);
    std::map<std::string, std::int64_t> wanted;
    for (const auto& track : project.tracks)
        for (const auto& item : track.items)
            if (item.length * static_cast<double>(project.sampleRate) < 1.0) ++wanted[track.name];
    ASSERT_FALSE(wanted.empty()) << "the project has no item shorter than one sample: the case is not shown";
    std::map<std::string, std::int64_t> named;
    for (const auto& message : diagnosticMessages(converted, "Clips")) {
        const auto quote = message.find("': ");
        const auto count = message.find(" clip(s) shorter than one sample");
        if (!message.starts_with("Track '") || quote == std::string::npos || count == std::string::npos) continue;
        EXPECT_FALSE(named.contains(message.substr(7, quote - 7))) << "named twice: " << message;
        named[message.substr(7, quote - 7)] = std::stoll(message.substr(quote + 3, count - quote - 3));
    }
    EXPECT_EQ(named, wanted);

    const auto written = PTXToQRBAdapter::convert({.sessionURL = target}).session;
    for (const auto& track : written.tracks) {
        const auto oneSample = [](const QRBNestedClip& c) { return c.end - c.start <= 1; };
        EXPECT_EQ(std::count_if(track.clips.begin(), track.clips.end(), oneSample), 0) << track.name;
        for (const auto& playlist : track.playlists)
            EXPECT_EQ(std::count_if(playlist.clips.begin(), playlist.clips.end(), oneSample), 0) << track.name << " " << playlist.name;
    }
}

// Real REAPER projects whose items fade in and out by REAPER's default 10 ms,
// on tracks of ticks, with items a sample under the next one and items of
// 0.00001 s at the start of others, converted by the engine: read back, every
// fade of the project is on its clip with its length (the import attaches a fade
// only where it lies exactly at its clip's edge). A fade-out a sample off the
// clip's end as read, and a fade-in of a clip whose first sample lies under
// another clip, read back as 0 s.
TEST(EngineProToolsTarget, REAPERDefaultFadesOfRealProjectsReadBackOnTheirClips) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder work;
    std::vector<std::string> sessions = kClipSessions;
    sessions.push_back("Musc156__Student copy of SinkDown.Midi Assn 1.ptx");
    const fs::path pack = harvestedPack(work.path, sessions);
    for (const char* name : {"shreyasgune-reaper_projects__episode1.rpp", "tears_dont_fall__project.rpp"}) {
        const fs::path source = SharedFixtures::corpusFile("rpp", name);
        SCOPED_TRACE(name);
        const fs::path target = work.path / source.stem() / "Session.ptx";
        const auto converted = convertWithEngine(home.path, pack, source, target);
        ASSERT_EQ(statusOf(converted.back()), "succeeded") << eventLines(converted);
        RPPPreflightReport report;
        const auto document =
            convertRPPToQRB(loadRPPProject(source), source.parent_path().string(), TrackDataOptions{}, SessionFormat::ptx, report);
        std::size_t fadeOuts = 0;
        for (const auto& track : document.tracks)
            for (const auto& clip : track.clips)
                fadeOuts += static_cast<std::size_t>(std::count_if(clip.fades.begin(), clip.fades.end(), [](const QRBFade& f) {
                    return f.direction == "fade_out" && f.duration > 0;
                }));
        EXPECT_GE(fadeOuts, 30u) << "the project's fade-outs are not there: the case is not shown";
        const auto written = PTXToQRBAdapter::convert({.sessionURL = target}).session;
        std::vector<std::string> lost;
        for (const auto& difference : QRBSessionComparison::compare(document, written))
            if (difference.element == QRBSessionComparison::Element::fade) lost.push_back(difference.message);
        EXPECT_EQ(lost, std::vector<std::string>{});
    }
}

// REAPER regions of real projects: no marker row of the pack's version (nor of any
// session at hand) holds a range, so each region arrives as a marker at its start
// and the answer names the region and the end it loses.
TEST(EngineProToolsTarget, REAPERRegionsOfRealProjectsArriveAtTheirStartsWithEachEndNamed) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder work;
    std::vector<std::string> sessions = kClipSessions;
    sessions.push_back("Musc156__Student copy of SinkDown.Midi Assn 1.ptx");
    const fs::path pack = harvestedPack(work.path, sessions);
    for (const char* name : {"exvertus-reaper-projects__test_track.rpp", "tears_dont_fall__project.rpp"}) {
        SCOPED_TRACE(name);
        const fs::path source = SharedFixtures::corpusFile("rpp", name);
        const fs::path target = work.path / source.stem() / "Session.ptx";
        const auto converted = convertWithEngine(home.path, pack, source, target);
        ASSERT_EQ(statusOf(converted.back()), "succeeded") << eventLines(converted);
        RPPPreflightReport report;
        const auto document = convertRPPToQRB(loadRPPProject(source), source.parent_path().string(), TrackDataOptions{},
                                              SessionFormat::ptx, report);
        const auto written = PTXToQRBAdapter::convert({.sessionURL = target}).session;
        const std::string answer = eventLines(converted);
        std::size_t regions = 0;
        for (const auto& marker : document.markers) {
            if (!marker.end) continue;
            SCOPED_TRACE(marker.name);
            ++regions;
            EXPECT_NE(answer.find("The marker '" + marker.name + "' is written as a point at its start"), std::string::npos)
                << "the answer names the region";
            // A start in ticks is written in ticks (its sample position then
            // follows from the tempo map, to the sample); one in samples as it is.
            const auto arrived = std::find_if(written.markers.begin(), written.markers.end(), [&](const QRBMarker& m) {
                return m.name == marker.name && (marker.tickPosition ? m.tickPosition == marker.tickPosition
                                                                     : m.position == marker.position);
            });
            ASSERT_NE(arrived, written.markers.end()) << "at " << marker.position;
            EXPECT_LE(std::abs(arrived->position - marker.position), 1);
            EXPECT_FALSE(arrived->end);
        }
        EXPECT_GE(regions, 1u) << "the project's regions are not there: the case is not shown";
    }
}

// Two tracks whose overlapping items fade out and in over the overlap: REAPER's
// crossfades, one of equal power (fade shape 5) and one of equal gain (shape 1).
std::string crossfadeProject() {
    const auto item = [](const char* position, const char* fade) {
        return std::string("    <ITEM\n      POSITION ") + position + "\n      LENGTH 1\n" + fade +
               "      SOFFS 0\n      <SOURCE WAVE\n        FILE \"Tone.wav\"\n      >\n    >\n";
    };
    return std::string("<REAPER_PROJECT 0.1 \"7.0/linux-x86_64\" 1700000000\n  SAMPLERATE 48000 0 0\n  TEMPO 120 4 4\n") +
           "  <TRACK {A1}\n    NAME Vox\n    NCHAN 2\n    MAINSEND 0 0\n" + item("1", "      FADEOUT 5 0.02 0 1 0 0 0\n") +
           item("1.98", "      FADEIN 5 0.02 0 1 0 0 0\n") + "  >\n" +
           "  <TRACK {A2}\n    NAME Gtr\n    NCHAN 2\n    MAINSEND 0 0\n" + item("1", "      FADEOUT 1 0.5 0 1 0 0 0\n") +
           item("1.5", "      FADEIN 1 0.5 0 1 0 0 0\n") + "  >\n>\n";
}

// REAPER's crossfades of equal power and equal gain converted by the engine with
// a pack harvested from sessions Pro Tools 2019.6 saved: read back, each track
// holds one crossfade of its curve and length where the items overlap. The
// session's volume list names the volume its media were copied to, not the
// volumes of the sessions the pack was harvested from.
TEST(EngineProToolsTarget, CrossfadesOfEachCurveConvertToAPackOf2019SessionsAndReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder work;
    const fs::path pack = harvestedPack(work.path, kClipSessions);
    fs::copy_file(SharedFixtures::corpusFile("wav", "wavinfo__wavinfo Test Project - Audio - Mono.wav"), work.path / "Tone.wav");
    const fs::path source = work.path / "Crossfades.rpp";
    std::ofstream(source) << crossfadeProject();

    const fs::path target = work.path / "Target" / "Crossfades.ptx";
    const auto converted = convertWithEngine(home.path, pack, source, target);
    ASSERT_EQ(statusOf(converted.back()), "succeeded") << eventLines(converted);

    const auto read = PTXToQRBAdapter::convert({.sessionURL = target}).session;
    std::map<std::string, std::set<std::tuple<std::string, std::int64_t, std::int64_t>>> crossfades;  // in both clips: once
    for (const auto& track : read.tracks)
        for (const auto& clip : track.clips)
            for (const auto& f : clip.fades)
                if (f.direction == "crossfade") crossfades[track.name].emplace(f.curveSlope.value_or("?"), f.start, f.duration);
    using Crossfade = std::tuple<std::string, std::int64_t, std::int64_t>;
    EXPECT_EQ(crossfades["Vox"], (std::set<Crossfade>{{"equal_power", 95'040, 960}}));
    EXPECT_EQ(crossfades["Gtr"], (std::set<Crossfade>{{"equal_gain", 72'000, 24'000}}));

    PTXReader reader(target);
    reader.loadBytes(PlatformFileIO::readFile(target));
    // The boot volume, under the identifier our name tables give it.
    const std::vector<PTXSourceMedia::Volume> volumes{
        {.name = "Macintosh HD", .identifier = {std::byte{0xFA}, std::byte{0x30}, std::byte{0xB2}, std::byte{0xE5}}, .mountPoint = "/"}};
    EXPECT_EQ(PTXSourceMedia::readVolumes(reader), volumes);
}

// A real REAPER project whose tracks play to the master, converted by the engine
// with a pack harvested from sessions Pro Tools 2019.6 saved (a version without
// routing folders): the master is the session's main output, not a track, so
// the conversion is not refused for a routing folder; the session reads back
// with the project's tracks, each playing to the main output, and the answer
// counts those tracks.
TEST(EngineProToolsTarget, ARealProjectPlayingToTheMasterConvertsToAPackWithoutRoutingFolders) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder work;
    const std::vector<fs::path> donors{
        SharedFixtures::corpusFile("ptx", "Musc156__Untitled.ptx"),
        SharedFixtures::corpusFile("ptx", "Musc156__Vocal Comping Session.Edited.ptx")};
    const auto harvest = PTXTemplateHarvest::harvest(donors, "2026-12-17T00:00:00Z");
    ASSERT_EQ(harvest.pack.profile.version, "2019.6.0");
    ASSERT_FALSE(std::any_of(harvest.pack.templates.begin(), harvest.pack.templates.end(),
                             [](const TemplatePackEntry& e) { return e.id.starts_with("ptx.routing_folder."); }))
        << "the pack has a routing folder: the case is not shown";
    const fs::path pack = work.path / "pack.json";
    TemplatePackCodec::writeFile(harvest.pack, pack);
    const fs::path source = SharedFixtures::corpusFile("rpp", "lordB8r-reaper__Recording Template.rpp");

    const fs::path target = work.path / "Target" / "Recording Template.ptx";
    const auto converted = convertWithEngine(home.path, pack, source, target);
    ASSERT_EQ(statusOf(converted.back()), "succeeded") << eventLines(converted);

    const QRBSession read = PTXToQRBAdapter::convert({.sessionURL = target}).session;
    std::vector<std::string> names;
    for (const QRBTrack& t : read.tracks) {
        names.push_back(t.name);
        EXPECT_EQ(t.kindRawValue(), "audio") << t.name;
        EXPECT_EQ(t.output, "MASTER Out") << t.name << " plays to the main output";
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Stand mic", "Vox", "Midi"}));
    // The answer counts the tracks written, and the master is none of them.
    EXPECT_EQ(count(detailsOf(converted.back()), "trackCount"), 3);
    EXPECT_TRUE(std::any_of(read.buses.begin(), read.buses.end(), [](const QRBBus& b) { return b.name == "MASTER Out"; }));
    EXPECT_FALSE(std::any_of(read.buses.begin(), read.buses.end(), [](const QRBBus& b) { return b.name == "MASTER Bus"; }))
        << "the master's own bus is no bus of the written session";
}

// REAPER folders: "Drums" (at half volume, panned a quarter left, muted) holds "Kick"
// and "Snare"; "Bass" stands beside it. Every track plays to the master.
std::string foldersProject() {
    return "<REAPER_PROJECT 0.1 \"7.0/linux-x86_64\" 1700000000\n"
           "  SAMPLERATE 48000 0 0\n"
           "  TEMPO 120 4 4\n"
           "  <TRACK {F1}\n    NAME Drums\n    VOLPAN 0.5 -0.25 -1 -1 1\n    MUTESOLO 1 0 0\n    ISBUS 1 1\n    NCHAN 2\n  >\n"
           "  <TRACK {K1}\n    NAME Kick\n    NCHAN 2\n    ISBUS 0 0\n  >\n"
           "  <TRACK {S1}\n    NAME Snare\n    NCHAN 2\n    ISBUS 2 -1\n  >\n"
           "  <TRACK {B1}\n    NAME Bass\n    NCHAN 2\n  >\n"
           ">\n";
}

// A project with a folder converted by the engine with a pack of sessions Pro Tools
// 2019.6 saved (a version without folder tracks): the folder is written as Pro Tools
// 2019 holds a submix, an aux track of its name fed by the folder's bus, with the
// folder's level, pan and mute; its tracks play to that bus. The report says the
// hierarchy is not written. Read back by our Pro Tools reader.
TEST(EngineProToolsTarget, AFolderConvertsToAnAuxTrackOnAPackWithoutFolders) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder work;
    const std::vector<fs::path> donors{
        SharedFixtures::corpusFile("ptx", "Musc156__Untitled.ptx"),
        SharedFixtures::corpusFile("ptx", "Musc156__Vocal Comping Session.Edited.ptx")};
    const auto harvest = PTXTemplateHarvest::harvest(donors, "2026-12-17T00:00:00Z");
    ASSERT_FALSE(std::any_of(harvest.pack.templates.begin(), harvest.pack.templates.end(), [](const TemplatePackEntry& e) {
        return e.id.starts_with("ptx.routing_folder.") || e.id == "ptx.track.folder.container";
    })) << "the pack holds folders: the case is not shown";
    const fs::path pack = work.path / "pack.json";
    TemplatePackCodec::writeFile(harvest.pack, pack);
    const fs::path source = work.path / "Folders.rpp";
    std::ofstream(source) << foldersProject();

    const fs::path target = work.path / "Target" / "Folders.ptx";
    const auto converted = convertWithEngine(home.path, pack, source, target);
    ASSERT_EQ(statusOf(converted.back()), "succeeded") << eventLines(converted);
    const std::string lines = eventLines(converted);
    EXPECT_NE(lines.find("Folder 'Drums' is written as an aux track of the same name"), std::string::npos) << lines;

    const QRBSession read = PTXToQRBAdapter::convert({.sessionURL = target}).session;
    // Each track as "name kind < input > output".
    std::vector<std::string> routes;
    for (const QRBTrack& t : read.tracks)
        routes.push_back(t.name + " " + t.kindRawValue() + " < " + t.input.value_or("-") + " > " + t.output.value_or("-"));
    const std::vector<std::string> want{"Drums aux < Drums Bus > MASTER Out", "Kick audio < - > Drums Bus",
                                        "Snare audio < - > Drums Bus", "Bass audio < - > MASTER Out"};
    EXPECT_EQ(routes, want);
    ASSERT_FALSE(read.tracks.empty());
    const QRBTrack& drums = read.tracks.front();
    ASSERT_TRUE(drums.volume && !drums.volume->empty());
    EXPECT_NEAR(drums.volume->front().value, 20 * std::log10(0.5), 0.1);
    ASSERT_TRUE(drums.mute && !drums.mute->empty());
    EXPECT_TRUE(drums.mute->front().on);
    for (const QRBTrack& t : read.tracks) EXPECT_TRUE(t.children.empty()) << t.name;
    EXPECT_TRUE(std::any_of(read.buses.begin(), read.buses.end(), [](const QRBBus& b) { return b.name == "Drums Bus"; }));
}

}  // namespace
