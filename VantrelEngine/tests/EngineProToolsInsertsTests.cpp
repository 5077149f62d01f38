// Plug-in inserts through the engine program, to a Pro Tools session written with
// a template pack harvested at test time (made here, never stored), with and
// without LX_ENABLE_PLUGIN_INSERTS=1; the written session is read back.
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

// A known false positive of GCC 12: std::operator+(const char*, std::string&&) inlined here "may overlap" in memcpy
// (GCC bug 105651).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

namespace fs = std::filesystem;
using VantrelEngineProtocol::Envelope;

// The messages of the answer's diagnostics.
std::vector<std::string> messages(const std::vector<Envelope>& answer) {
    std::vector<std::string> out;
    for (const auto& event : answer) {
        if (event.type != "diagnostic") continue;
        const auto* details = VantrelEngineProtocol::member(event.payload, "details");
        const auto* message = details && details->asObject() ? VantrelEngineProtocol::member(*details->asObject(), "message") : nullptr;
        if (message && message->asString()) out.push_back(*message->asString());
    }
    return out;
}

// Pro Tools sessions cannot be converted to Pro Tools sessions through the
// engine (the source and target formats must differ): a REAPER project's
// plug-ins, which carry no Pro Tools slot, are named in the convert answer with
// and without the switch, the master's as the master's, and the written session
// holds none of them. (A Pro
// Tools session's own inserts are shown written through the target's assembler.)
TEST(EngineProToolsInserts, PluginsWithoutAProToolsSlotAreNamedInTheAnswerAndNotWritten) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder work;
    const std::vector<fs::path> donors{SharedFixtures::corpusFile("ptx", "Musc156__Untitled.ptx"),
                                       SharedFixtures::corpusFile("ptx", "Musc156__Vocal Comping Session.Edited.ptx")};
    const fs::path packFile = work.path / "pack.json";
    TemplatePackCodec::writeFile(PTXTemplateHarvest::harvest(donors, "2026-12-17T00:00:00Z").pack, packFile);
    const fs::path source = work.path / "Vocal.rpp";
    std::ofstream(source) << "<REAPER_PROJECT 0.1 \"7.0/linux-x86_64\" 1700000000\n"
                             "  SAMPLERATE 48000 0 0\n"
                             "  <MASTERFXLIST\n    <VST \"VST: ReaLimit (Cockos)\" realimit.so 0 \"\" 1919247468\n    >\n  >\n"
                             "  <TRACK {B1}\n    NAME Vox\n    NCHAN 2\n    MAINSEND 0 0\n"
                             "    <FXCHAIN\n      <VST \"VST: ReaEQ (Cockos)\" reaeq.so 0 \"\" 1919247729\n        AQID\n      >\n"
                             "      <VST \"VST: ReaComp (Cockos)\" reacomp.so 0 \"\" 1919247213\n      >\n    >\n  >\n"
                             "  <TRACK {B2}\n    NAME Bass\n    NCHAN 2\n    MAINSEND 0 0\n  >\n"
                             ">\n";

    struct Run {
        const char* what;
        std::vector<std::string> environment;
        std::string reason;
    };
    const Run runs[] = {
        {"with the switch",
         {"LX_PTX_TEMPLATE_PACK=" + packFile.string(), "LX_ENABLE_PLUGIN_INSERTS=1"},
         "only inserts read from a Pro Tools session carry a Pro Tools slot."},
        {"without it", {"LX_PTX_TEMPLATE_PACK=" + packFile.string()}, "plug-in inserts are written only with LX_ENABLE_PLUGIN_INSERTS=1."},
    };
    int n = 0;
    for (const auto& run : runs) {
        SCOPED_TRACE(run.what);
        EngineProcess engine({"--internal-protocol-v1"}, home.path, run.environment);
        const fs::path target = work.path / std::to_string(++n) / "Vocal.ptx";
        fs::create_directories(target.parent_path());
        engine.sendLine(requestLine("c", "convert",
                                    R"({"sourcePath":")" + source.string() + R"(","targetPath":")" + target.string() +
                                        R"(","optionsVersion":1,"options":{}})"));
        const auto answer = engine.readUntilResult("c");
        if (statusOf(answer.back()) != "succeeded") {
            engine.closeInput();
            engine.waitForExit();
            std::string events;
            for (const auto& event : answer) events += VantrelEngineProtocol::encodeLine(event);
            ADD_FAILURE() << events << engine.standardError();
            continue;
        }
        const auto said = messages(answer);
        for (const auto& [slot, plugin] : {std::pair{1, "ReaEQ"}, {2, "ReaComp"}}) {
            const auto named = std::any_of(said.begin(), said.end(), [&, &slot = slot, &plugin = plugin](const std::string& m) {
                return m.find(plugin) != std::string::npos &&
                       m.find("in slot " + std::to_string(slot) + " of track 'Vox' is not written: " + run.reason) !=
                           std::string::npos;
            });
            EXPECT_TRUE(named) << plugin;
        }
        // The master's plug-in is named as the master's, with the same reason.
        EXPECT_TRUE(std::any_of(said.begin(), said.end(), [&](const std::string& m) {
            return m == "The insert 'ReaLimit (Cockos)' in slot 1 of the master is not written: " + run.reason;
        })) << ::testing::PrintToString(said);
        // ReaEQ has a state: the answer says it was read, never that it was carried.
        EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](const std::string& m) {
            return m == "1 plug-in insert(s) read with their state and automation.";
        }));
        for (const auto& m : said) EXPECT_EQ(m.find("carried with their state"), std::string::npos) << m;
        const auto written = PTXToQRBAdapter::convert({.sessionURL = target}).session;
        ASSERT_EQ(written.tracks.size(), 2U);
        for (const auto& t : written.tracks) EXPECT_TRUE(t.inserts.empty()) << t.name;
        engine.closeInput();
        EXPECT_EQ(engine.waitForExit(), 0);
    }
}

}  // namespace
