// Parse speed of the Steinberg archive reader: the given project files (the largest
// real project, when the script passes it) and a generated project of about 64 MB
// whose track list holds thousands of tracks. Prints MB/s of the parse and of a plain
// read of the same file (what `cat` does), best of several runs.
//   CPRArchiveBenchmark [project files...]   (CPR_BENCH_KEEP_GENERATED=1 keeps /tmp/CPRArchiveBenchmark-generated.cpr)
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/testsupport/CPRBenchmarkTiming.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Reads the file in 128 KiB blocks and drops them, as `cat file > /dev/null` does.
void plainRead(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return;
    static char block[128 * 1024];
    while (std::fread(block, 1, sizeof block, file) == sizeof block) {
    }
    std::fclose(file);
}

void report(const std::string& name, const std::string& path, const std::vector<std::byte>& bytes, int runs) {
    const double megabytes = static_cast<double>(bytes.size()) / (1024.0 * 1024.0);
    std::size_t declarations = 0;
    // The parse proper, on a buffer it takes over (the project model reads the file into
    // one and hands it in); then the same with the copy into the parsed file included.
    double parse = 1e9;
    for (int i = 0; i < runs; ++i) {
        auto owned = bytes;
        const auto start = Clock::now();
        declarations = CPRParsedArchive::parseCPRArchive(std::move(owned)).classDeclarations.size();
        parse = std::min(parse, std::chrono::duration<double>(Clock::now() - start).count());
    }
    const double withCopy = bestSeconds(runs, [&] { (void)CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes)); });
    const double read = bestSeconds(runs, [&] { plainRead(path); });
    std::printf("%-34s %7.2f MB  parse %8.1f MB/s (%.2f ms, %zu declarations)  with copy %8.1f MB/s  plain read %8.1f MB/s\n",
                name.c_str(), megabytes, megabytes / parse, parse * 1000.0, declarations, megabytes / withCopy,
                megabytes / read);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) report(argv[i], argv[i], PlatformFileIO::readFile(argv[i]), 20);

    const auto generated = CPRTestProjects::minimal({.fillerTracks = 16000, .fillerTrackBytes = 4096});
    const std::string path = "/tmp/CPRArchiveBenchmark-generated.cpr";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(generated.bytes.data()),
                                                static_cast<std::streamsize>(generated.bytes.size()));
    report("generated (16000 tracks)", path, generated.bytes, 5);
    // The script times `cat` on the generated file too when it asks to keep it.
    if (!std::getenv("CPR_BENCH_KEEP_GENERATED")) std::remove(path.c_str());
    return 0;
}
