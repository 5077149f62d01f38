// Parse speed of the Steinberg project model on the given project files (the script
// passes the largest real project): the whole model parse beside the container parse
// alone, best of several runs, in MB/s.
//   CPRProjectModelBenchmark <project files...>
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/testsupport/CPRBenchmarkTiming.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: CPRProjectModelBenchmark <project files...>\n");
        return 64;
    }
    for (int i = 1; i < argc; ++i) {
        const auto bytes = PlatformFileIO::readFile(argv[i]);
        const double megabytes = static_cast<double>(bytes.size()) / (1024.0 * 1024.0);
        constexpr int kRuns = 20;
        std::size_t tracks = 0;
        const double container = bestSeconds(kRuns, [&] { (void)CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes)); });
        const double model = bestSeconds(kRuns, [&] { tracks = CPRProjectParse::parseProjectModel(std::span<const std::byte>(bytes)).tracks.size(); });
        std::printf("%-60s %6.2f MB  container parse %8.1f MB/s (%.2f ms)  model parse %8.1f MB/s (%.2f ms, %zu tracks)\n",
                    argv[i], megabytes, megabytes / container, container * 1000.0, megabytes / model, model * 1000.0, tracks);
    }
    return 0;
}
