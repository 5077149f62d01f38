// Load speed and peak memory of the Pro Tools session reader on a session of
// about 100 MB: the top-level blocks of the real sessions repeated into one
// chain behind a real file header, scrambled as Pro Tools stores it.
//   PTXLoadBenchmark [file]   generates the file when it is missing, then
//   measures the load in a fresh process image so the peak memory is the reader's.
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelPTXRead/PTXReader.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kTargetBytes = 100u * 1024u * 1024u;

std::filesystem::path realFolder() {
    return std::filesystem::path(VANTREL_SHARED_DIR) / "fixtures" / "real" / "ptx";
}

void generate(const std::filesystem::path& target) {
    std::vector<std::vector<std::byte>> chains;
    std::vector<std::byte> header;
    for (const auto& entry : std::filesystem::directory_iterator(realFolder())) {
        if (entry.path().extension() != ".ptx") continue;
        auto plain = PTXReader::descramble(PlatformFileIO::readFile(entry.path()));
        if (header.empty()) header.assign(plain.begin(), plain.begin() + PTXStructureIndex::rootOffset);
        chains.emplace_back(plain.begin() + PTXStructureIndex::rootOffset, plain.end());
    }
    if (chains.empty()) {
        std::fprintf(stderr, "no real sessions in %s\n", realFolder().c_str());
        std::exit(1);
    }
    std::vector<std::byte> out = header;
    out.reserve(kTargetBytes + 400000);
    for (std::size_t k = 0; out.size() < kTargetBytes; ++k) {
        const auto& chain = chains[k % chains.size()];
        out.insert(out.end(), chain.begin(), chain.end());
    }
    PTXReader::descrambleInPlace(out);  // the scrambling is its own inverse
    PlatformFileIO::writeDurably(out, target);
}

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Timing {
    double wall = 0;
    double cpu = 0;
};

template <class Step>
Timing timed(Step&& step) {
    const auto w0 = std::chrono::steady_clock::now();
    const double c0 = cpuSeconds();
    step();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count(), cpuSeconds() - c0};
}

void report(const char* what, Timing t, double megabytes) {
    std::fprintf(stderr, "%-30s %.3f s wall (%.0f MB/s), %.3f s CPU (%.0f MB/s)\n", what, t.wall, megabytes / t.wall,
                 t.cpu, megabytes / t.cpu);
}

int measure(const std::filesystem::path& file) {
    const double megabytes = static_cast<double>(std::filesystem::file_size(file)) / (1024.0 * 1024.0);
    std::vector<std::byte> bytes;
    PTXReader reader(file);
    // The first load as the import does it: read the file, de-scramble, index,
    // read the header. Its peak memory is the figure that counts.
    Timing firstRead;
    Timing firstLoad;
    const auto whole = timed([&] {
        firstRead = timed([&] { bytes = PlatformFileIO::readFile(file); });
        firstLoad = timed([&] { reader.loadBytes(std::move(bytes)); });
    });
    const double peak = peakMegabytes();
    std::fprintf(stderr, "file %.1f MB, %zu top-level blocks\n", megabytes, reader.structureIndex()->entries.size());
    report("whole load (first run):", whole, megabytes);
    report("  of which the read:", firstRead, megabytes);
    report("  of which the rest:", firstLoad, megabytes);
    Timing best{1e9, 1e9};
    Timing bestRead{1e9, 1e9};
    for (int run = 0; run < 5; ++run) {
        const auto read = timed([&] { bytes = PlatformFileIO::readFile(file); });
        const auto load = timed([&] { reader.loadBytes(std::move(bytes)); });
        if (read.wall < bestRead.wall) bestRead = read;
        if (load.wall < best.wall) best = load;
    }
    report("read whole file (best of 5):", bestRead, megabytes);
    report("de-scramble+index (best of 5):", best, megabytes);
    std::fprintf(stderr, "peak memory of the first load:  %.1f MB (%.2f x the file)\n", peak, peak / megabytes);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--measure") return measure(argv[2]);
    const std::filesystem::path file = argc > 1 ? argv[1] : std::filesystem::temp_directory_path() / "vantrel-ptx-100mb.ptx";
    if (!std::filesystem::exists(file)) generate(file);
    // A fresh process image, so the generator's memory does not count.
    execl("/proc/self/exe", argv[0], "--measure", file.c_str(), static_cast<char*>(nullptr));
    std::perror("exec");
    return 1;
}
