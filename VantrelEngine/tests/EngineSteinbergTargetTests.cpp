// The Cubase/Nuendo target through the engine program: a REAPER project without
// tracks (a tempo, a meter change, markers and a region) converted to a Cubase project with a template pack harvested from an empty
// project (made here from a saved Cubase 13 project by taking its tracks out, never
// stored), then the written project inspected through the engine like any source.
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelEngine/testsupport/EngineProcess.h"
#include "VantrelSteinbergTarget/Build/testsupport/CPREmptyProject.h"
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
    const fs::path base = work.path / "Empty.cpr";
    {
        const auto bytes = CPREmptyProject::emptyCubase13Base();
        std::ofstream(base, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    const fs::path pack = work.path / "pack.json";
    const std::vector<fs::path> projects{base};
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
    EXPECT_EQ(count(detailsOf(converted.back()), "diagnosticCount"), 0);
    engine.closeInput();
    EXPECT_EQ(engine.waitForExit(), 0);
}

}  // namespace
