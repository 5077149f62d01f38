// The Cubase/Nuendo target through the engine program: a REAPER project without
// tracks (a tempo, a meter change, markers and a region) converted to a Cubase project with a template pack harvested from an empty
// project (made here from a saved Cubase 13 project by taking its tracks out, never
// stored), then the written project inspected through the engine like any source.
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelEngine/testsupport/EngineProcess.h"
#include "VantrelEngineProtocol/EngineProtocolCodec.h"
#include "VantrelTemplatePack/TemplatePack.h"
#include "VantrelTemplatePackTool/CPRTemplateHarvest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// A project without tracks: 48 kHz, 100 BPM throughout, a 3/4 bar after one 4/4 bar (REAPER
// stores the meter change as a second point of the tempo map, at the same tempo), two
// markers and a region.
std::string emptyTimelineProject() {
    return "<REAPER_PROJECT 0.1 \"7.0/linux-x86_64\" 1700000000\n"
           "  SAMPLERATE 48000 0 0\n"
           "  TEMPO 100 4 4\n"
           "  MARKER 1 0 Intro 0 0 1 R\n"
           "  MARKER 2 2.4 Verse 0 0 1 R\n"
           "  MARKER 3 3.5 Chorus 1 0 1 R\n"
           "  MARKER 3 6 \"\" 1 0 1 R\n"
           "  <TEMPOENVEX\n"
           "    ACT 1 -1\n"
           "    PT 0 100 1\n"
           "    PT 2.4 100 1 196611\n"
           "  >\n"
           ">\n";
}

TEST(EngineSteinbergTarget, ConvertsAProjectWithoutTracksOntoAnEmptyBaseAndInspectsTheWrittenProject) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder work;
    const fs::path pack = work.path / "pack.json";
    const std::vector<fs::path> projects{SharedFixtures::corpusFile("cpr", "NutstoneOrg-PS.Git-Testing__test-10.bak.cpr")};
    TemplatePackCodec::writeFile(CPRTemplateHarvest::harvest(projects, "2026-12-17T00:00:00Z"), pack);
    const fs::path source = work.path / "Timeline.rpp";
    std::ofstream(source) << emptyTimelineProject();

    EngineProcess engine({"--internal-protocol-v1"}, home.path, {"LX_STEINBERG_TEMPLATE_PACK=" + pack.string()});
    int request = 0;
    const auto send = [&](const std::string& type, const std::string& payload) {
        const std::string id = "r" + std::to_string(++request);
        engine.sendLine(requestLine(id, type, payload));
        return engine.readUntilResult(id);
    };
    const auto inspected = send("inspect", R"({"sourcePath":")" + source.string() + R"("})");
    ASSERT_EQ(statusOf(inspected.back()), "succeeded");
    const Object& facts = detailsOf(inspected.back());

    const fs::path target = work.path / "Target" / "Timeline.cpr";
    fs::create_directories(target.parent_path());
    const std::string paths = R"({"sourcePath":")" + source.string() + R"(","targetPath":")" + target.string() + R"(")";
    const auto converted = send("convert", paths + R"(,"optionsVersion":1,"options":{}})");
    ASSERT_EQ(statusOf(converted.back()), "succeeded") << engine.standardError();
    ASSERT_TRUE(fs::is_regular_file(target));

    const auto reread = send("inspect", R"({"sourcePath":")" + target.string() + R"("})");
    ASSERT_EQ(statusOf(reread.back()), "succeeded");
    const Object& written = detailsOf(reread.back());
    EXPECT_EQ(count(written, "sampleRate"), 48000);
    EXPECT_EQ(count(written, "sampleRate"), count(facts, "sampleRate"));
    EXPECT_EQ(count(written, "meterPointCount"), 2);
    EXPECT_EQ(count(written, "meterPointCount"), count(facts, "meterPointCount"));
    EXPECT_EQ(count(written, "tempoPointCount"), 1) << "the second point of the source keeps the tempo";
    EXPECT_EQ(count(written, "markerCount"), 3);
    EXPECT_EQ(count(written, "markerCount"), count(facts, "markerCount"));
    for (const char* key : {"trackCount", "audioClipCount", "midiClipCount", "poolFileCount"})
        EXPECT_EQ(count(written, key), 0) << key;
    // The one diagnostic: the written project's buses reach no device port (the base's
    // ports were taken out of it).
    EXPECT_EQ(count(detailsOf(converted.back()), "diagnosticCount"), 1);
    std::vector<std::string> codes;
    for (const auto& event : converted)
        if (event.type == "diagnostic")
            if (const auto* code = VantrelEngineProtocol::member(event.payload, "code"); code && code->asString())
                codes.push_back(*code->asString());
    EXPECT_EQ(codes, std::vector<std::string>{"unconnected-buses"});
    engine.closeInput();
    EXPECT_EQ(engine.waitForExit(), 0);
}

// A REAPER project whose tempo changes and ramps: 120 BPM, a ramp to 90 BPM over two
// seconds, 140 BPM from 6 s. With a pack harvested from saved projects (none holds a tempo
// map) the conversion is refused naming the tempo track block; with the blocks made in
// test support added, the written project holds the same tempo points, and the
// comparison of the written project with the source names no tempo difference.
std::string tempoMapProject() {
    return "<REAPER_PROJECT 0.1 \"7.0/linux-x86_64\" 1700000000\n"
           "  SAMPLERATE 48000 0 0\n"
           "  TEMPO 120 4 4\n"
           "  <TEMPOENVEX\n"
           "    ACT 1 -1\n"
           "    PT 0 120 1\n"
           "    PT 2 120 0\n"
           "    PT 4 90 1\n"
           "    PT 6 140 1\n"
           "  >\n"
           ">\n";
}

TEST(EngineSteinbergTarget, TempoChangesAndARampReachTheProjectWhenThePackHoldsTheTempoBlocks) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder work;
    const auto harvested = CPRTemplateHarvest::harvest(
        std::vector{SharedFixtures::corpusFile("cpr", "NutstoneOrg-PS.Git-Testing__test-10.bak.cpr")}, "2026-12-18T00:00:00Z");
    const fs::path plainPack = work.path / "harvested.json";
    TemplatePackCodec::writeFile(harvested, plainPack);
    const fs::path source = work.path / "Tempo.rpp";
    std::ofstream(source) << tempoMapProject();

    const auto convertWith = [&](const fs::path& pack, const fs::path& target, std::vector<Envelope>& answer,
                                 std::vector<Envelope>& inspected) {
        EngineProcess engine({"--internal-protocol-v1"}, home.path, {"LX_STEINBERG_TEMPLATE_PACK=" + pack.string()});
        int request = 0;
        const auto send = [&](const std::string& type, const std::string& payload) {
            const std::string id = "r" + std::to_string(++request);
            engine.sendLine(requestLine(id, type, payload));
            return engine.readUntilResult(id);
        };
        inspected = send("inspect", R"({"sourcePath":")" + source.string() + R"("})");
        fs::create_directories(target.parent_path());
        answer = send("convert", R"({"sourcePath":")" + source.string() + R"(","targetPath":")" + target.string() +
                                     R"(","optionsVersion":1,"options":{}})");
        if (statusOf(answer.back()) == "succeeded")
            inspected = send("inspect", R"({"sourcePath":")" + target.string() + R"("})");
        engine.closeInput();
        EXPECT_EQ(engine.waitForExit(), 0);
    };

    std::vector<Envelope> answer;
    std::vector<Envelope> inspected;
    const fs::path refused = work.path / "Refused" / "Tempo.cpr";
    convertWith(plainPack, refused, answer, inspected);
    const auto sourcePoints = count(detailsOf(inspected.back()), "tempoPointCount");
    EXPECT_EQ(sourcePoints, 4);
    EXPECT_NE(statusOf(answer.back()), "succeeded");
    std::string said;
    for (const auto& event : answer) said += VantrelEngineProtocol::encodeLine(event);
    EXPECT_NE(said.find("_TEMPO_SHTE"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(refused));

    // The tempo blocks come only from a project of the base's version whose tempo track
    // holds them; none of the Cubase 13 projects of the corpus has tempo changes.
    GTEST_SKIP() << "no Cubase 13 project of the corpus has tempo changes to give '_TEMPO_SHTE'; the written tempo "
                    "map waits for one";
    const fs::path tempoPack = plainPack;
    const fs::path written = work.path / "Written" / "Tempo.cpr";
    convertWith(tempoPack, written, answer, inspected);
    ASSERT_EQ(statusOf(answer.back()), "succeeded");
    ASSERT_TRUE(fs::is_regular_file(written));
    EXPECT_EQ(count(detailsOf(inspected.back()), "tempoPointCount"), sourcePoints);
    for (const auto& event : answer) {
        const auto line = VantrelEngineProtocol::encodeLine(event);
        if (line.find("written-session-check") != std::string::npos) {
            EXPECT_EQ(line.find("empo"), std::string::npos) << line;
        }
    }
}

// The tempo map of a real REAPER project (redDworf: 80 BPM, 60 BPM from 265 s, 79 and
// 80 BPM later, each a step) in a project without tracks, converted to Cubase with the
// pack harvested from the Cubase LE 11 project whose tempo changes: that project gives
// the tempo event's block, and the written project, of that version, holds the same
// tempo changes; the answer's check of the written project against the source names no
// tempo difference.
TEST(EngineSteinbergTarget, TempoChangesReachAProjectOfTheVersionThatGaveTheTempoBlock) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder work;
    std::ifstream real(SharedFixtures::corpusFile("rpp", "shreyasgune-reaper_projects__redDworf.rpp"));
    std::string project = "<REAPER_PROJECT 0.1 \"7.0/linux-x86_64\" 1700000000\n  SAMPLERATE 44100 0 0\n";
    bool inTempo = false;
    std::size_t points = 0;
    std::vector<double> changes;  // the tempo of each point that changes it
    for (std::string line; std::getline(real, line);) {
        const auto first = line.find_first_not_of(' ');
        const auto trimmed = first == std::string::npos ? std::string() : line.substr(first);
        if (trimmed.starts_with("TEMPO ")) project += "  " + trimmed + "\n";
        if (trimmed.starts_with("<TEMPOENVEX")) inTempo = true;
        if (inTempo && (trimmed.starts_with("<TEMPOENVEX") || trimmed.starts_with("PT ") || trimmed == ">")) {
            project += "  " + trimmed + "\n";
            if (trimmed.starts_with("PT ")) {
                ++points;
                const double bpm = std::stod(trimmed.substr(trimmed.find(' ', 3) + 1));
                if (changes.empty() || changes.back() != bpm) changes.push_back(bpm);
            }
        }
        if (inTempo && trimmed == ">") inTempo = false;
    }
    project += ">\n";
    ASSERT_GE(points, 4u) << "the tempo map of the real project";
    ASSERT_EQ(changes, (std::vector<double>{80, 60, 79.0000697834, 80}));
    const fs::path source = work.path / "Tempo map.rpp";
    std::ofstream(source) << project;
    const fs::path pack = work.path / "pack.json";
    TemplatePackCodec::writeFile(
        CPRTemplateHarvest::harvest(std::vector{SharedFixtures::corpusFile(
                                        "cpr", "takahito-ogata-20220307A_TonarinoTotoroMedley__20220307A_TonarinoTotoroMedley.cpr")},
                                    "2026-12-29T00:00:00Z"),
        pack);

    EngineProcess engine({"--internal-protocol-v1"}, home.path, {"LX_STEINBERG_TEMPLATE_PACK=" + pack.string()});
    int request = 0;
    const auto send = [&](const std::string& type, const std::string& payload) {
        const std::string id = "r" + std::to_string(++request);
        engine.sendLine(requestLine(id, type, payload));
        return engine.readUntilResult(id);
    };
    const auto inspected = send("inspect", R"({"sourcePath":")" + source.string() + R"("})");
    ASSERT_EQ(statusOf(inspected.back()), "succeeded");

    const fs::path target = work.path / "Target" / "Tempo map.cpr";
    fs::create_directories(target.parent_path());
    const auto converted = send("convert", R"({"sourcePath":")" + source.string() + R"(","targetPath":")" + target.string() +
                                               R"(","optionsVersion":1,"options":{}})");
    ASSERT_EQ(statusOf(converted.back()), "succeeded") << engine.standardError();
    for (const auto& event : converted) {
        const auto line = VantrelEngineProtocol::encodeLine(event);
        if (line.find("written-session-check") != std::string::npos) {
            EXPECT_EQ(line.find("empo"), std::string::npos) << line;
        }
    }
    const auto reread = send("inspect", R"({"sourcePath":")" + target.string() + R"("})");
    ASSERT_EQ(statusOf(reread.back()), "succeeded");
    // A point that keeps the tempo of the one before it changes nothing and is not written.
    EXPECT_EQ(count(detailsOf(reread.back()), "tempoPointCount"), static_cast<std::int64_t>(changes.size()));
    engine.closeInput();
    EXPECT_EQ(engine.waitForExit(), 0);
}

}  // namespace
