// Parse speed and peak memory of the REAPER project loader on a generated
// project of about 50 MB (thousands of tracks and items, MIDI, envelopes, FX).
//   RPPReadBenchmark [file]   generates the file when it is missing, then
//   measures the load in a fresh process image so the peak memory is the loader's.
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelRPPRead/RPPInspection.h"
#include "VantrelRPPRead/RPPProjectReader.h"
#include "VantrelRPPRead/testsupport/RPPLargeProject.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr std::size_t kTargetBytes = 50u * 1024u * 1024u;

long peakResidentKB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path file = argc > 1 ? argv[1] : "rpp-benchmark-50mb.rpp";
    if (!std::filesystem::exists(file)) {
        PlatformFileIO::writeDurably(RPPLargeProject::generate(kTargetBytes), file);
        const std::string fileText = file.string();
        execl("/proc/self/exe", argv[0], fileText.c_str(), static_cast<char*>(nullptr));
        std::perror("exec");
        return 1;
    }
    const long baselineKB = peakResidentKB();
    const double megabytes = static_cast<double>(std::filesystem::file_size(file)) / (1024.0 * 1024.0);
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto project = loadRPPProject(file);
    const auto seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double peakMB = static_cast<double>(peakResidentKB()) / 1024.0;
    // The same bytes again from memory: decoding, parsing and validation alone.
    const auto bytes = PlatformFileIO::readFile(file);
    double bestInMemory = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto begin = Clock::now();
        const auto again = loadRPPProjectFromBytes(bytes);
        bestInMemory = std::min(bestInMemory, std::chrono::duration<double>(Clock::now() - begin).count());
    }
    const auto inspection = inspectRPPProject(project);
    std::fprintf(stderr,
                 "file %.1f MB, %lld tracks, %lld items (%lld MIDI)\n"
                 "load from the file %.3f s = %.1f MB/s; peak memory %.1f MB (%.2f x file; %.1f MB before loading)\n"
                 "load from memory (best of 3) %.3f s = %.1f MB/s\n",
                 megabytes, static_cast<long long>(inspection.trackCount),
                 static_cast<long long>(inspection.itemCount), static_cast<long long>(inspection.midiItemCount),
                 seconds, megabytes / seconds, peakMB, peakMB / megabytes, static_cast<double>(baselineKB) / 1024.0,
                 bestInMemory, megabytes / bestInMemory);
    return 0;
}
