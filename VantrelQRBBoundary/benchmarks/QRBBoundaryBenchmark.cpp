// Throughput and peak memory of the QRB document path over the large synthetic
// session (1,000 tracks, 100,000 clips): canonical encode, decode with the full
// schema and semantic validation, and the whole file hop. Each measurement runs
// in a process of its own, pinned to one core, so that one phase's memory peak
// does not hide another's.
//
// Usage: QRBBoundaryBenchmark [--phase encode|decode|hop|render|validate|given|given1] [--clips N] [--tracks N]
// Without a phase, runs encode, decode and hop; "render" (the text alone) and
// "validate" (the two validation passes alone) are parts of encode, run when named.
// "given" is the hop of a session given up, whose file a large session writes on
// a thread of its own while it is read back, and "given1" the same hop on one
// thread; both run on two cores, the file's sync included.

#include "VantrelCore/Platform/PlatformFileSystem.h"
#include "VantrelCore/Codec/QRBSerialization.h"
#include "VantrelCore/Platform/UUIDText.h"
#include "VantrelCore/Model/testsupport/QRBTestSessions.h"
#include "VantrelQRBBoundary/QRBFileHop.h"
#include "VantrelQRBBoundary/detail/QRBFileHopSteps.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    std::string phase;  // empty: run every phase in a child process
    QRBTestSessions::LargeSessionParameters parameters{};
};

// A value of /proc/self/status in MiB ("VmRSS", "VmHWM"), or -1.
double statusMiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::stod(line.substr(prefix.size())) / 1024.0;
        }
    }
    return -1.0;
}

// Forgets the peak so far, so that getrusage reports the peak of what follows.
bool resetPeakMemory() {
    std::FILE* file = std::fopen("/proc/self/clear_refs", "w");
    if (file == nullptr) {
        return false;
    }
    const bool ok = std::fputs("5", file) >= 0;
    return std::fclose(file) == 0 && ok;
}

// Processor time (user and system) of this process so far, in seconds.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Pins the process to the first `cores` of the cores it may run on.
void pinToCores(int cores) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        cpu_set_t pinned;
        CPU_ZERO(&pinned);
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
            if (CPU_ISSET(cpu, &set)) {
                CPU_SET(cpu, &pinned);
                ++taken;
            }
        }
        if (taken > 0) {
            sched_setaffinity(0, sizeof(pinned), &pinned);
        }
    }
}

// Wall time is what a user waits; processor time shows the work when other
// processes compete for the cores.
void report(const std::string& phase, double seconds, double cpu, std::size_t textBytes, double baselineMiB,
            bool peakWasReset) {
    const double textMiB = static_cast<double>(textBytes) / (1024.0 * 1024.0);
    const double peak = peakMiB();
    std::printf("%-7s %7.3f s wall %7.3f s cpu %7.1f MB/s  text %6.1f MiB  peak %7.1f MiB (%4.1fx text)  "
                "before phase %7.1f MiB%s\n",
                phase.c_str(), seconds, cpu, static_cast<double>(textBytes) / 1e6 / seconds, textMiB, peak,
                peak / textMiB, baselineMiB, peakWasReset ? "" : "  [peak includes set-up]");
    std::fflush(stdout);
}

int runPhase(const Options& options) {
    const bool givenUp = options.phase == "given" || options.phase == "given1";
    pinToCores(givenUp ? 2 : 1);
    QRBSession session = QRBTestSessions::largeSession(options.parameters);
    std::string text;
    if (options.phase == "decode") {
        text = QRBSerialization::encode(session, "/Audio Files", false);
        session = QRBSession{};
    }
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qrb-boundary-benchmark-" + UUIDText::generate());
    const double baseline = statusMiB("VmRSS");
    const bool reset = resetPeakMemory();

    const auto start = Clock::now();
    const double cpuStart = cpuSeconds();
    std::size_t textBytes = 0;
    if (options.phase == "encode") {
        textBytes = QRBSerialization::encode(session, "/Audio Files", false).size();
    } else if (options.phase == "render") {
        textBytes = QRBSerialization::renderDocument(session, "/Audio Files", false).size();
    } else if (options.phase == "validate") {
        QRBSerialization::validateRanges(session);
        QRBSerialization::validateReferences(session);
    } else if (options.phase == "decode") {
        const auto document = QRBSerialization::decode(text);
        textBytes = text.size();
    } else if (options.phase == "hop") {
        const auto result = QRBFileHop::hop(session, "/Audio Files", folder / ".Benchmark.vantrel.qrb");
        textBytes = static_cast<std::size_t>(result.receipt.persistedBytes);
    } else if (givenUp) {
        QRBFileHop::detail::HopThreading threading;
        if (options.phase == "given1") {
            threading.fromClips = std::numeric_limits<std::size_t>::max();
        }
        const auto result = QRBFileHop::detail::hopLettingGo(std::move(session), "/Audio Files",
                                                             folder / ".Benchmark.vantrel.qrb", nullptr, threading);
        textBytes = static_cast<std::size_t>(result.receipt.persistedBytes);
    } else {
        std::fprintf(stderr, "unknown phase %s\n", options.phase.c_str());
        return 2;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    report(options.phase, seconds, cpuSeconds() - cpuStart, textBytes, baseline, reset);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}

// Runs one phase in a fresh process of this program.
int spawnPhase(const char* self, const std::string& phase, const std::vector<std::string>& passThrough) {
    std::vector<std::string> arguments = {self, "--phase", phase};
    arguments.insert(arguments.end(), passThrough.begin(), passThrough.end());
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t child = 0;
    const int error = posix_spawn(&child, self, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", self, std::strerror(error));
        return 1;
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::vector<std::string> passThrough;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--phase") {
            options.phase = value;
            continue;
        }
        if (key == "--clips") {
            options.parameters.clipCount = std::stoll(value);
        } else if (key == "--tracks") {
            options.parameters.trackCount = std::stoll(value);
        } else {
            std::fprintf(stderr, "unknown option %s\n", key.c_str());
            return 2;
        }
        passThrough.insert(passThrough.end(), {key, value});
    }
    try {
        if (!options.phase.empty()) {
            return runPhase(options);
        }
        std::printf("QRB document path, %lld tracks, %lld clips, one core\n",
                    static_cast<long long>(options.parameters.trackCount),
                    static_cast<long long>(options.parameters.clipCount));
        std::fflush(stdout);
        int failures = 0;
        for (const char* phase : {"encode", "decode", "hop"}) {
            failures += spawnPhase(argv[0], phase, passThrough) != 0 ? 1 : 0;
        }
        return failures == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
}
