// Time of QRBSerialization::decode over the large synthetic session's document
// (1,000 tracks, 100,000 clips), valid and with one fault planted: a faulty
// document costs one reading of its text, as a valid one does. Each case is
// decoded three times; the best wall and processor times are printed.
//
// Usage: QRBDecodeBenchmark [--clips N] [--tracks N] [--case NAME] [--document FILE]
// (run it under taskset -c N). With --case, only the case of that name
// ("valid", ...) runs; with --document, the cases are made from that document.

#include "VantrelCore/Codec/QRBSerialization.h"
#include "VantrelCore/Model/testsupport/QRBTestSessions.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

struct Case {
    const char* name;
    std::string text;
};

// The document's text with one change made to its tree.
std::string changed(const std::string& text, const std::function<void(json&)>& change) {
    json tree = json::parse(text);
    change(tree["session"]);
    return tree.dump();
}

void run(const Case& c) {
    double bestWall = 1e30;
    double bestProcessor = 1e30;
    std::string outcome;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        const std::clock_t processorStart = std::clock();
        try {
            const auto document = QRBSerialization::decode(c.text);
            outcome = std::to_string(document.session.tracks.size()) + " tracks";
        } catch (const std::exception& e) {
            outcome = std::string(e.what()).substr(0, 90);
        }
        bestWall = std::min(bestWall, std::chrono::duration<double>(Clock::now() - start).count());
        bestProcessor = std::min(bestProcessor, static_cast<double>(std::clock() - processorStart) / CLOCKS_PER_SEC);
    }
    std::printf("%-34s %7.3f s wall %7.3f s cpu  %s\n", c.name, bestWall, bestProcessor, outcome.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QRBTestSessions::LargeSessionParameters parameters;
    std::string only;
    std::string documentFile;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--document") == 0) documentFile = argv[i + 1];
        if (std::strcmp(argv[i], "--case") == 0) only = argv[i + 1];
        if (std::strcmp(argv[i], "--clips") == 0) parameters.clipCount = std::stoll(argv[i + 1]);
        if (std::strcmp(argv[i], "--tracks") == 0) parameters.trackCount = std::stoll(argv[i + 1]);
    }
    std::string text;
    if (documentFile.empty()) {
        text = QRBSerialization::encode(QRBTestSessions::largeSession(parameters), "/Audio Files", false);
    } else {
        std::ifstream file(documentFile, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    std::printf("document %.1f MiB\n", static_cast<double>(text.size()) / (1 << 20));
    const auto unchanged = [&] { return text; };
    const auto with = [&](std::function<void(json&)> change) { return [&, change] { return changed(text, change); }; };
    const std::vector<std::pair<const char*, std::function<std::string()>>> cases = {
        {"valid", unchanged},
        {"session pass, last track", with([](json& s) { s["tracks"].back()["solo"] = 1; })},
        {"session pass, first track", with([](json& s) { s["tracks"].front()["solo"] = 1; })},
        {"MIDI pass, first track", with([](json& s) { s["tracks"].front()["midiNotes"] = 1; })},
        {"session pass, last session value", with([](json& s) { s["videoClips"] = 5; })},
        {"text fault at the end", [&] { return text + "]"; }},
    };
    for (const auto& [name, makeText] : cases) {
        if (only.empty() || only == name) {
            run(Case{name, makeText()});
        }
    }
    return 0;
}
