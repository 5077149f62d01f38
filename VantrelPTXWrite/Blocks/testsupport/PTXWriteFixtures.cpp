#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"

#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelPTXRead/ContainerAReader.h"

#include <algorithm>

namespace PTXWriteFixtures {

namespace {
const std::filesystem::path kFixtures = std::filesystem::path(VANTREL_SHARED_DIR) / "fixtures";
}

std::filesystem::path session(std::string_view fileName) {
    auto real = kFixtures / "real" / "ptx" / std::string(fileName);
    if (std::filesystem::exists(real)) return real;
    return kFixtures / "added" / "ptx" / std::string(fileName);
}

std::vector<std::filesystem::path> allSessions() {
    std::vector<std::filesystem::path> out;
    for (const auto* folder : {"real", "added"}) {
        const auto dir = kFixtures / folder / "ptx";
        if (!std::filesystem::is_directory(dir)) continue;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().extension() == ".ptx") out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool available() { return std::filesystem::is_directory(kFixtures / "real" / "ptx"); }

std::vector<std::filesystem::path> emptySessions2022() {
    return {session("escuela__Untitled.ptx"), session("escuela__hvgh.ptx"), session("escuela__Antonio Mexia.ptx")};
}

std::vector<std::byte> stored(const std::filesystem::path& path) { return PlatformFileIO::readFile(path); }

std::vector<std::byte> descrambled(const std::filesystem::path& path) {
    return ContainerAReader::descramble(stored(path));
}

}  // namespace PTXWriteFixtures
