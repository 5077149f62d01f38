// Writes the seed corpus of the registry audit fuzzer into the folder given as
// the first argument: the small session of the tests, the same after a splice,
// and the de-scrambled real sessions of the shared fixtures no larger than the
// fuzzer's input limit (the second argument), when the fixtures are present.
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Registry/testsupport/PTXRegistryRows.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

void write(const std::string& path, const std::vector<std::byte>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <corpus folder> <largest input in bytes>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const std::size_t limit = std::stoul(argv[2]);
    const auto small = PTXRegistryRows::smallSession();
    write(folder + "/small-session", small.bytes);
    // A block spliced in before the registry, which moves the registry and shifts its addresses.
    const auto block = PTXTestSessions::block(1, PTXContentType::poolBlock0F3D, PTXTestSessions::bytes({9, 8, 7}));
    write(folder + "/small-session-spliced", PTXRegistryRows::splicedTopLevel(small.bytes, small.registryOffset, block));
    int real = 0;
    for (const auto& path : PTXWriteFixtures::allSessions()) {
        const auto bytes = PTXWriteFixtures::descrambled(path);
        if (bytes.size() > limit) continue;
        write(folder + "/session-" + std::to_string(++real), bytes);
    }
    std::fprintf(stderr, "registry audit seeds: 2 small sessions, %d real sessions of at most %zu bytes\n", real, limit);
    return 0;
}
