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
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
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

std::string statusOf(const Envelope& event) {
    const auto* status = VantrelEngineProtocol::member(event.payload, "status");
    return status && status->asString() ? *status->asString() : std::string();
}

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

// Three tracks without items and without a send to the master (REAPER's master
// becomes a routing folder, which Pro Tools 2019 does not have); the second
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
    ASSERT_EQ(statusOf(converted.back()), "succeeded") << [&] {
        std::string all;
        for (const auto& e : converted) all += VantrelEngineProtocol::encodeEventLine(e);
        return all;
    }();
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

}  // namespace
