// The REAPER target through the engine program: "preflight" answers for every
// real REAPER project and leaves nothing behind. (The engine refuses a convert
// whose source and target formats are equal, so REAPER to REAPER writing is
// covered by the writer's library tests.)
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelEngine/testsupport/EngineProcess.h"
#include "VantrelEngineProtocol/EngineProtocolCodec.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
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

TEST(EngineREAPERTarget, PreflightsEveryRealREAPERProjectForAREAPERTarget) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    std::signal(SIGPIPE, SIG_IGN);
    TemporaryFolder home;
    TemporaryFolder targets;
    EngineProcess engine({"--internal-protocol-v1"}, home.path);
    int request = 0;
    for (const auto& path : SharedFixtures::corpusFiles("rpp", ".rpp")) {
        SCOPED_TRACE(path.filename().string());
        const std::string id = "p" + std::to_string(++request);
        const fs::path target = targets.path / ("Converted " + std::to_string(request) + ".rpp");
        engine.sendLine(requestLine(id, "preflight",
                                    R"({"sourcePath":")" + path.string() + R"(","targetPath":")" +
                                        target.string() + R"(","optionsVersion":1,"options":{}})"));
        const std::vector<Envelope> events = engine.readUntilResult(id);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(statusOf(events.back()), "succeeded");
    }
    EXPECT_GE(request, 30);
    engine.closeInput();
    EXPECT_EQ(engine.waitForExit(), 0);
    EXPECT_TRUE(fs::is_empty(targets.path)) << "a preflight wrote into the target folder";
}

}  // namespace
