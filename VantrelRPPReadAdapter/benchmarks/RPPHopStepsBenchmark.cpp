// The interchange hop of a large REAPER project's document, step by step, beside
// the time "wc -l" takes on the project and on the document (the floor of
// reading each once):
//   RPPHopStepsBenchmark <file.rpp> [runs] [step]
// e.g. the 50 MB project EngineInspectBenchmark generates. The project is loaded
// and converted once; the whole hop runs once as the engine runs it (first, on
// fresh memory: on virtual machines first touches of pages cost much of it);
// then each step of the hop runs on its own, and the whole hop after them,
// `runs` times (default 3). Each line gives the best wall time
// and the best processor time of the runs. Run it under "taskset -c N". With a
// step's name ("validate", "render", "decode", "hop"), only that step runs, for a profiler.
#include "VantrelRPPRead/RPPProjectReader.h"
#include "VantrelRPPReadAdapter/RPPToQRBAdapter.h"

#include "VantrelCore/Codec/QRBSerialization.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/SHA256Digest.h"
#include "VantrelQRBBoundary/QRBFileHop.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Times {
    double wall = std::numeric_limits<double>::infinity();
    double processor = std::numeric_limits<double>::infinity();
};

double processorNow() {
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    return static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) / 1e9;
}

// Keeps the best wall and the best processor time of the runs of one step.
void measure(Times& best, const std::function<void()>& step) {
    const auto wallStart = std::chrono::steady_clock::now();
    const double processorStart = processorNow();
    step();
    best.processor = std::min(best.processor, processorNow() - processorStart);
    best.wall = std::min(best.wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count());
}

// Wall time of "wc -l <file>", the floor of reading the file once (child process, no shell).
double timeWordCount(const fs::path& file) {
    const std::string path = file.string();
    char* arguments[] = {const_cast<char*>("wc"), const_cast<char*>("-l"), const_cast<char*>(path.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    double seconds = -1.0;
    if (posix_spawnp(&pid, "wc", &actions, nullptr, arguments, environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    posix_spawn_file_actions_destroy(&actions);
    return seconds;
}

double bestWordCount(const fs::path& file, int runs) {
    double best = std::numeric_limits<double>::infinity();
    for (int run = 0; run < runs; ++run) best = std::min(best, timeWordCount(file));
    return best;
}

void printStep(const char* name, const Times& times) {
    std::printf("  %-28s %7.3f s wall %7.3f s processor\n", name, times.wall, times.processor);
}

double peakResidentMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !fs::exists(argv[1])) {
        std::fprintf(stderr, "usage: RPPHopStepsBenchmark <file.rpp> [runs] [validate|render|decode|hop]\n");
        return 2;
    }
    const fs::path project = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::string only = argc > 3 ? argv[3] : "";
    const std::optional<std::string> audioDir = "/Audio Files";

    RPPPreflightReport report;
    const QRBSession session =
        convertRPPToQRB(loadRPPProject(project), project.parent_path().string(), TrackDataOptions{}, std::nullopt, report);
    const fs::path folder = fs::temp_directory_path() / ("rpp-hop-steps-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path document = folder / "document.qrb";

    Times firstHop, validate, render, encode, digest, write, readBack, decode, prove, hop;
    std::size_t bytes = 0;
    bool comesBackAsGiven = false;
    if (!only.empty()) {
        const std::string text = QRBSerialization::encode(session, audioDir, false);
        for (int run = 0; run < runs; ++run) {
            const fs::path hopFile = folder / (".hop-" + std::to_string(run) + ".vantrel.qrb");
            if (only == "render") measure(render, [&] { QRBSerialization::renderDocument(session, audioDir, false); });
            if (only == "validate") {
                measure(validate, [&] {
                    QRBSerialization::validateRanges(session);
                    QRBSerialization::validateReferences(session);
                });
            }
            if (only == "decode") measure(decode, [&] { QRBSerialization::decode(text); });
            if (only == "hop") {
                std::optional<QRBFileHop::Result> result;
                measure(hop, [&] { result = QRBFileHop::hop(session, audioDir, hopFile); });
            }
            fs::remove(hopFile);
        }
        printStep(only.c_str(), only == "render"     ? render
                                : only == "validate" ? validate
                                : only == "decode"   ? decode
                                                     : hop);
        fs::remove_all(folder);
        return 0;
    }
    // As the engine makes it: once, right after the conversion, on memory the
    // process has not used yet. The runs after it reuse what it freed.
    {
        std::optional<QRBFileHop::Result> result;
        measure(firstHop, [&] { result = QRBFileHop::hop(session, audioDir, folder / ".first.vantrel.qrb"); });
    }
    for (int run = 0; run < runs; ++run) {
        measure(validate, [&] {
            QRBSerialization::validateRanges(session);
            QRBSerialization::validateReferences(session);
        });
        measure(render, [&] { bytes = QRBSerialization::renderDocument(session, audioDir, false).size(); });
        std::string text;
        measure(encode, [&] { text = QRBSerialization::encode(session, audioDir, false); });
        measure(digest, [&] { SHA256Digest::hex(text); });
        fs::remove(document);
        measure(write, [&] { PlatformFileIO::writeDurably(std::string_view(text), document); });
        measure(readBack, [&] { QRBFileHop::readBack(document); });
        QRBSerialization::QRBDocument decoded;
        measure(decode, [&] { decoded = QRBSerialization::decode(text); });  // freed outside, as for the hop
        comesBackAsGiven = decoded.session == session;
        measure(prove, [&] { QRBSerialization::encodesAgainTo(decoded, session, audioDir, false, text); });
        decoded = {};
        text = std::string();
        const fs::path hopFile = folder / (".hop-" + std::to_string(run) + ".vantrel.qrb");
        // The session the hop hands on is freed outside the measurement, as the
        // engine frees it only after the job.
        std::optional<QRBFileHop::Result> result;
        measure(hop, [&] { result = QRBFileHop::hop(session, audioDir, hopFile); });
        result.reset();
        fs::remove(hopFile);
    }

    std::printf("project %s: %.1f MB, wc -l %.3f s\n", project.filename().c_str(),
                static_cast<double>(fs::file_size(project)) / 1e6, bestWordCount(project, runs));
    std::printf("document: %.1f MB, wc -l %.3f s; best of %d runs:\n", static_cast<double>(bytes) / 1e6,
                bestWordCount(document, runs), runs);
    printStep("whole hop, first in the process", firstHop);
    printStep("validate (ranges, references)", validate);
    printStep("render", render);
    printStep("encode (validate + render)", encode);
    printStep("SHA-256 of the text", digest);
    printStep("durable write", write);
    printStep("read back whole", readBack);
    printStep("decode", decode);
    printStep(comesBackAsGiven ? "prove (sessions compared)" : "prove (rendered again)", prove);
    printStep("whole hop", hop);
    std::printf("peak memory %.1f MB\n", peakResidentMB());
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
