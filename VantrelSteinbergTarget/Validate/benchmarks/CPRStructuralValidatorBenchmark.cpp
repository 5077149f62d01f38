// Speed of the writer's structural check on the given project files (a large written
// project, typically): prints, per file, the best of several runs of the container parse
// alone and of the whole check (which parses too), with the number of findings.
//   CPRStructuralValidatorBenchmark project.cpr [more.cpr ...]
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/testsupport/CPRBenchmarkTiming.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s project.cpr [more.cpr ...]\n", argv[0]);
        return 2;
    }
    for (int k = 1; k < argc; ++k) {
        const auto bytes = PlatformFileIO::readFile(argv[k]);
        const std::span<const std::byte> view(bytes);
        const auto parse = bestSeconds(3, [&] { (void)CPRParsedArchive::parseCPRArchive(view); });
        std::size_t findings = 0;
        const auto check = bestSeconds(3, [&] { findings = CPRStructuralValidator::validateProject(view).size(); });
        std::printf("%s: %zu bytes, parse %.3f s, check %.3f s (walk and checks %.3f s), %zu findings\n", argv[k],
                    bytes.size(), parse, check, check - parse, findings);
        if (findings > 0) {
            const auto issues = CPRStructuralValidator::validateProject(view);
            for (std::size_t i = 0; i < std::min<std::size_t>(issues.size(), 5); ++i)
                std::printf("  at byte %lld: %s\n", static_cast<long long>(issues[i].offset), issues[i].message.c_str());
        }
    }
    return 0;
}
