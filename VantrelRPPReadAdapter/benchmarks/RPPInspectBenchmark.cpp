// Speed and peak memory of a REAPER inspection without the engine process
// around it: load the project, convert it, and make the interchange hop
// (canonical text, read back and decoded) as the inspection load does.
//   RPPInspectBenchmark <file.rpp>   e.g. the 50 MB project RPPReadBenchmark generates.
#include "VantrelRPPRead/RPPProjectReader.h"
#include "VantrelRPPReadAdapter/RPPToQRBAdapter.h"

#include "VantrelCore/Codec/QRBSerialization.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace {

double peakResidentMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !std::filesystem::exists(argv[1])) {
        std::fprintf(stderr, "usage: RPPInspectBenchmark <file.rpp> (generate one with RPPReadBenchmark)\n");
        return 2;
    }
    const std::filesystem::path file = argv[1];
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto project = loadRPPProject(file);
    const auto loaded = Clock::now();
    RPPPreflightReport report;
    const auto session = convertRPPToQRB(project, file.parent_path().string(), TrackDataOptions{}, std::nullopt, report);
    const auto converted = Clock::now();
    const auto text = QRBSerialization::encode(session, std::nullopt);
    const auto document = QRBSerialization::decode(text);
    const auto hopped = Clock::now();
    auto seconds = [](auto from, auto to) { return std::chrono::duration<double>(to - from).count(); };
    std::fprintf(stderr,
                 "file %.1f MB: %zu tracks, %zu pool files, %zu MIDI sources, %zu findings, document %.1f MB\n"
                 "load %.3f s, convert %.3f s, hop %.3f s, total %.3f s; peak memory %.1f MB\n",
                 static_cast<double>(std::filesystem::file_size(file)) / (1024.0 * 1024.0), document.session.tracks.size(),
                 document.session.poolFiles.size(), document.session.midiSources.size(), report.entries.size(),
                 static_cast<double>(text.size()) / (1024.0 * 1024.0), seconds(start, loaded),
                 seconds(loaded, converted), seconds(converted, hopped), seconds(start, hopped), peakResidentMB());
    return 0;
}
