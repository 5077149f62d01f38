/*
 * Gives the writer's tests paths into the shared "ptx" corpus and the bytes behind those paths,
 * either raw or run through the reader's descramble.
 */
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelPTXRead/PTXReader.h"

#include <algorithm>

namespace PTXWriteFixtures {

std::filesystem::path session(std::string_view fileName) { return SharedFixtures::corpusFile("ptx", fileName); }

std::vector<std::filesystem::path> allSessions() {
    auto out = SharedFixtures::corpusFiles("ptx", ".ptx");
    // Sorting makes the result independent of the order corpusFiles returns, so tests visit the
    // sessions in a repeatable order.
    std::sort(out.begin(), out.end());
    return out;
}

bool available() { return !SharedFixtures::missingCorpusFolder(); }

std::vector<std::filesystem::path> emptySessions2022() {
    return {session("escuela__Untitled.ptx"), session("escuela__hvgh.ptx"), session("escuela__Antonio Mexia.ptx")};
}

std::vector<std::byte> stored(const std::filesystem::path& path) { return PlatformFileIO::readFile(path); }

std::vector<std::byte> descrambled(const std::filesystem::path& path) {
    return PTXReader::descramble(stored(path));
}

}  // namespace PTXWriteFixtures
