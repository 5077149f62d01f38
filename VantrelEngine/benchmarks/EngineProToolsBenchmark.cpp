// "inspect" and "convert" of the largest real Pro Tools session through the
// engine program, whole process from start to exit, beside "cat" of the same
// file as the floor of reading it:
//   EngineProToolsBenchmark [session.ptx] [runs]
// Each run starts a fresh engine, sends one request and closes its input; the
// best and the median of the runs are printed. Run it under "taskset -c N" to
// hold the engine to one core.
#include "VantrelEngine/testsupport/EngineProcess.h"
#include "VantrelEngineProtocol/EngineProtocolCodec.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using VantrelEngineProtocol::Envelope;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double timeCat(const fs::path& file) {
    const std::string path = file.string();
    char* arguments[] = {const_cast<char*>("cat"), const_cast<char*>(path.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, "cat", &actions, nullptr, arguments, environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return secondsSince(start);
}

fs::path largestRealSession() {
    fs::path largest;
    std::uintmax_t size = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(VANTREL_SHARED_DIR) / "fixtures/real/ptx"))
        if (entry.path().extension() == ".ptx" && entry.file_size() > size) {
            size = entry.file_size();
            largest = entry.path();
        }
    return largest;
}

// One engine process: start, one request, its result, end of input, exit.
double wholeProcess(const std::string& type, const std::string& payload, const fs::path& home, std::string& status) {
    const auto start = Clock::now();
    EngineProcess engine({"--internal-protocol-v1"}, home);
    engine.sendLine(requestLine("b1", type, payload));
    const std::vector<Envelope> events = engine.readUntilResult("b1");
    engine.waitForExit();
    const double seconds = secondsSince(start);
    status = events.empty() ? "no answer" : *events.back().payload.at("status").asString();
    return seconds;
}

void summary(const char* label, std::vector<double> seconds, const std::string& status) {
    std::sort(seconds.begin(), seconds.end());
    std::printf("  %-8s best %.4f s, median %.4f s (%s)\n", label, seconds.front(), seconds[seconds.size() / 2], status.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path session = argc > 1 ? fs::path(argv[1]) : largestRealSession();
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 11;
    if (session.empty() || !fs::exists(session)) {
        std::fprintf(stderr, "no session to measure\n");
        return 1;
    }
    const TemporaryFolder scratch;
    fs::create_directories(scratch.path / "home");
    std::vector<double> cat, inspect, convert;
    std::string inspectStatus, convertStatus;
    for (int run = 0; run < runs; ++run) {
        cat.push_back(timeCat(session));
        inspect.push_back(wholeProcess("inspect", R"({"sourcePath":")" + session.string() + R"("})", scratch.path / "home",
                                       inspectStatus));
        const fs::path target = scratch.path / ("run" + std::to_string(run)) / "Converted.rpp";
        fs::create_directories(target.parent_path());
        convert.push_back(wholeProcess("convert",
                                       R"({"sourcePath":")" + session.string() + R"(","targetPath":")" + target.string() +
                                           R"(","optionsVersion":1,"options":{}})",
                                       scratch.path / "home", convertStatus));
    }
    std::printf("%s: %.1f KB, %d runs, whole engine process per request\n", session.filename().c_str(),
                static_cast<double>(fs::file_size(session)) / 1024.0, runs);
    summary("cat", cat, "floor");
    summary("inspect", inspect, inspectStatus);
    summary("convert", convert, convertStatus);
    return 0;
}
