// Parse speed of the Steinberg project model on the given project files (the script
// passes the largest real project): the whole model parse beside the container parse
// alone and the object index of the parsed container (which the writer and its check
// build again and again), best of several runs, in MB/s. A written project of a large
// session takes a few seconds a parse: --runs 3 keeps the run short.
//   CPRProjectModelBenchmark [--runs N] <project files...>
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/testsupport/CPRBenchmarkTiming.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: CPRProjectModelBenchmark [--runs N] <project files...>\n");
        return 64;
    }
    int runs = 20;
    int first = 1;
    if (std::string_view(argv[1]) == "--runs" && argc > 3) {
        runs = std::max(1, std::stoi(argv[2]));
        first = 3;
    }
    for (int i = first; i < argc; ++i) {
        const auto bytes = PlatformFileIO::readFile(argv[i]);
        const double megabytes = static_cast<double>(bytes.size()) / (1024.0 * 1024.0);
        std::size_t tracks = 0;
        std::size_t objects = 0;
        const double container = bestSeconds(runs, [&] { (void)CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes)); });
        const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
        const double index = bestSeconds(runs, [&] { objects = CPRObjectIndex::index(parsed).objects.size(); });
        const double model = bestSeconds(runs, [&] { tracks = CPRProjectParse::parseProjectModel(std::span<const std::byte>(bytes)).tracks.size(); });
        std::printf("%-60s %6.2f MB  container parse %8.1f MB/s (%.2f ms)  object index %8.1f MB/s (%.2f ms, %zu objects)  "
                    "model parse %8.1f MB/s (%.2f ms, %zu tracks)\n",
                    argv[i], megabytes, megabytes / container, container * 1000.0, megabytes / index, index * 1000.0, objects,
                    megabytes / model, model * 1000.0, tracks);
    }
    return 0;
}
