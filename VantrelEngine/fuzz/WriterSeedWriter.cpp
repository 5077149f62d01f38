// Writes the seed corpus of the writer fuzzers into the folder given as the
// first argument: the interchange document of each real session of the shared
// fixtures (every format), as the connected readers read it, compact. The second
// argument is the fuzzers' input limit; a document above it is left out (and
// counted), since the fuzzer would cut it. Without the fixtures it writes nothing.
#include "VantrelConversionOrchestration/ConversionServices.h"
#include "VantrelCore/Codec/QRBSerialization.h"
#include "VantrelCore/Model/testsupport/SharedFixtures.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <corpus folder> <largest input in bytes>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const std::size_t limit = std::stoul(argv[2]);
    if (const auto missing = SharedFixtures::missingCorpusFolder()) {
        std::fprintf(stderr, "no real-file fixtures at %s: no seeds written\n", missing->string().c_str());
        return 0;
    }
    const ConversionServices services = connectedConversionServices();
    int written = 0, tooLarge = 0, unread = 0;
    for (const auto format : {SessionFormat::rpp, SessionFormat::ptx, SessionFormat::cpr}) {
        for (const auto& file : SharedFixtures::corpusFiles(extension(format), "." + std::string(extension(format)))) {
            std::string text;
            try {
                const auto read = services.sourceReader(format).read({.file = file, .progress = [](std::string_view) {}});
                text = QRBSerialization::encode(read.session, std::nullopt, false);
            } catch (const std::exception&) {
                ++unread;  // a session the readers refuse gives no seed
                continue;
            }
            if (text.size() > limit) {
                ++tooLarge;
                continue;
            }
            std::ofstream(folder + "/" + std::string(extension(format)) + "-" + file.stem().string() + ".qrb",
                          std::ios::binary)
                << text;
            ++written;
        }
    }
    std::fprintf(stderr, "%d seeds written; %d documents above %zu bytes and %d unread sessions left out\n", written,
                 tooLarge, limit, unread);
    return 0;
}
