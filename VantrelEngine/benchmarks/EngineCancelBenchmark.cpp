// How soon the engine ends an "inspect" of a large generated project after a
// "cancel", with the cancel sent at several points of the job: while the file
// is read, parsed, range-checked, converted to the document and handed over.
//   EngineCancelBenchmark [project file]   generates a 50 MB project when the
//   file is missing. Prints, per point, the time from sending the cancel to the
//   job's "cancelled" result, and the worst of them.
#include "VantrelEngine/testsupport/EngineProcess.h"
#include "VantrelEngineProtocol/EngineProtocolCodec.h"
#include "VantrelRPPRead/testsupport/RPPLargeProject.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string inspectLine(const fs::path& project) {
    return requestLine("i1", "inspect", R"({"sourcePath":")" + project.string() + R"("})");
}

// Reads lines until the result of the inspection; returns its status.
std::string statusOfInspection(EngineProcess& engine) {
    for (;;) {
        const VantrelEngineProtocol::Envelope event = engine.readEvent();
        if (event.type.empty())
            return "no answer";
        if (event.type == "result" && event.requestID == "i1")
            return *VantrelEngineProtocol::member(event.payload, "status")->asString();
    }
}

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

}  // namespace

int main(int argc, char** argv) {
    const TemporaryFolder home;
    const fs::path project = argc > 1 ? fs::path(argv[1]) : home.path / "large.rpp";
    if (!fs::exists(project))
        std::ofstream(project, std::ios::binary) << RPPLargeProject::generate(50u << 20);
    std::printf("project %.1f MB\n", static_cast<double>(fs::file_size(project)) / (1024.0 * 1024.0));

    // The whole inspection, to place the cancels inside it.
    double whole = 0;
    {
        EngineProcess engine({"--internal-protocol-v1"}, home.path);
        const auto start = Clock::now();
        engine.sendLine(inspectLine(project));
        const std::string status = statusOfInspection(engine);
        whole = seconds(Clock::now() - start);
        std::printf("uncancelled inspection: %s in %.3f s\n", status.c_str(), whole);
        engine.waitForExit();
    }

    double worst = 0;
    for (int percent = 2; percent <= 98; percent += 6) {
        EngineProcess engine({"--internal-protocol-v1"}, home.path);
        engine.sendLine(inspectLine(project));
        engine.readEvent();  // progress 0: the job runs
        std::this_thread::sleep_for(std::chrono::duration<double>(whole * percent / 100.0));
        const auto cancelSent = Clock::now();
        engine.sendLine(requestLine("c1", "cancel", R"({"targetRequestID":"i1"})"));
        const std::string status = statusOfInspection(engine);
        const double latency = seconds(Clock::now() - cancelSent);
        if (status == "cancelled")
            worst = std::max(worst, latency);
        std::printf("cancel at %2d %% of the job: %-9s after %6.1f ms\n", percent, status.c_str(), latency * 1000.0);
        engine.waitForExit();
    }
    std::printf("worst time from cancel to cancelled result: %.1f ms\n", worst * 1000.0);
    return 0;
}
