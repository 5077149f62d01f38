// Writes the seed corpus of the structural check's fuzzer into the folder given
// as the first argument: small projects built by the tests' support, in both
// container forms and with the objects the check walks (nested declarations,
// tracks that refer to earlier classes, markers, the full tempo registry). The
// second argument is the fuzzer's input limit; a larger seed is an error.
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <corpus folder> <largest input in bytes>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const std::size_t limit = std::stoul(argv[2]);
    const std::vector<std::pair<std::string, CPRTestProjectOptions>> projects = {
        {"minimal", {}},
        {"riff", {.rif2 = true}},
        {"bare", {.withColorSet = false, .withComputerGuid = false, .withProjectLayouts = false,
                  .withSystemOutputs = false}},
        {"tracks", {.fillerTracks = 3, .fillerTrackBytes = 512}},
        {"markers", {.markers = {{.name = "A", .position = 0.0},
                                 {.name = "B", .position = 1.5, .length = 2.0, .comment = "c", .colour = 3}}}},
        {"musical", {.markers = {{.name = "M", .position = 4.0}}, .musicalMarkers = true,
                     .fullMusicalRegistry = true}},
    };
    for (const auto& [name, options] : projects) {
        const auto project = CPRTestProjects::minimal(options);
        if (project.bytes.size() > limit) {
            std::fprintf(stderr, "seed %s has %zu bytes, more than the fuzzer's limit of %zu\n", name.c_str(),
                         project.bytes.size(), limit);
            return 1;
        }
        std::ofstream(folder + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(project.bytes.data()), static_cast<std::streamsize>(project.bytes.size()));
    }
    return 0;
}
