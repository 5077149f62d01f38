// The engine's own steps of "inspect", after the load, conversion and audit: the
// media checks with the origin times, the summary, and the answer (payload,
// fitting to one protocol line, encoding). The project is loaded once through
// the inspection load; each step then runs several times and the best time is
// kept, so the figures hold on a shared machine.
//   EngineInspectStepsBenchmark [folder]
// The folder holds the two generated projects of EngineInspectBenchmark (made
// here when absent): every item playing one existing file, and each item
// playing its own file, all missing. Run it under "taskset -c N".
#include "VantrelConversionOrchestration/EngineReadAnalysisService.h"
#include "VantrelConversionOrchestration/ConversionServices.h"
#include "VantrelEngineProtocol/EngineProtocolCodec.h"
#include "VantrelEngineRuntime/EngineAnswerFitting.h"
#include "VantrelEngineRuntime/EngineProtocolDispatcher.h"
#include "VantrelMediaCore/testsupport/WaveTestFiles.h"
#include "VantrelRPPRead/testsupport/RPPLargeProject.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;
constexpr int kRepetitions = 7;

struct Times {
    double wall = 1e9;
    double processor = 1e9;
};

double processorNow() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The best wall and processor time of the step over the repetitions.
Times best(const std::function<void()>& step) {
    Times times;
    for (int i = 0; i < kRepetitions; ++i) {
        const auto wall = std::chrono::steady_clock::now();
        const double processor = processorNow();
        step();
        times.processor = std::min(times.processor, processorNow() - processor);
        times.wall = std::min(times.wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count());
    }
    return times;
}

void print(const char* step, const Times& times) {
    std::printf("  %-44s %7.1f ms (%7.1f ms processor)\n", step, times.wall * 1e3, times.processor * 1e3);
}

// The answer as the engine sends it: payload, result, fitting, one line per event.
std::size_t answerBytes(const EngineReadSummary& summary) {
    EngineProtocolDispatcher::Events events{EngineProtocolDispatcher::successResult(
        "i1", std::nullopt, std::nullopt, EngineProtocolDispatcher::summaryPayload(summary))};
    events = EngineAnswerFitting::fitToLineLimit(std::move(events));
    std::size_t bytes = 0;
    for (const auto& event : events)
        bytes += VantrelEngineProtocol::encodeEventLine(event).size();
    return bytes;
}

void measure(const char* label, const fs::path& project) {
    const auto services = std::make_shared<const ConversionServices>(connectedConversionServices());
    const auto wall = std::chrono::steady_clock::now();
    auto load = ProductionQRBSourceOrchestrator::loadForInspection(
        {.sourceURL = project}, *services);
    QRBSession session = load.boundary->session();
    load.boundary->discard();
    std::printf("%s: %.1f MB, %zu pool files; load, conversion and audit %.2f s\n", label,
                static_cast<double>(fs::file_size(project)) / 1e6, session.poolFiles.size(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count());

    print("media checks and origin times", best([&] {
              MediaAvailability media;
              ProductionQRBSourceOrchestrator::fillPoolFileOrigins(session, media);
          }));
    MediaAvailability media;
    ProductionQRBSourceOrchestrator::fillPoolFileOrigins(session, media);
    EngineReadSummary summary;
    print("summary (media known from the load)", best([&] {
              MediaAvailability known = media;
              summary = EngineReadAnalysisService::makeSummary(session, "rpp", known);
          }));
    print("summary (media asked afresh)", best([&] { EngineReadAnalysisService::makeSummary(session, "rpp"); }));
    std::size_t bytes = 0;
    print("answer: payload, fitting, encoding", best([&] { bytes = answerBytes(summary); }));
    std::printf("  answer of %zu bytes, %zu missing files listed before fitting\n", bytes, summary.missingMedia.size());
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "EngineInspectStepsBenchmark";
    fs::create_directories(folder);
    const fs::path shared = folder / "session-one-file.rpp";
    const fs::path missing = folder / "session-missing-files.rpp";
    if (!fs::exists(shared)) {
        const std::vector<std::int32_t> silence(48'000 * 2, 0);
        WaveTestFiles::writeFile(folder / "media.wav", WaveTestFiles::pcmWave(2, 48'000, 16, silence));
        std::ofstream(shared, std::ios::binary)
            << RPPLargeProject::generateSession({.sharedMediaFile = (folder / "media.wav").string()});
    }
    if (!fs::exists(missing))
        std::ofstream(missing, std::ios::binary) << RPPLargeProject::generateSession({});
    measure("one existing file for every item", shared);
    measure("a missing file for every item", missing);
    return 0;
}
