// Speed and peak memory of a REAPER inspection without the engine process
// around it: load the project, convert it, and make the interchange hop
// (canonical text and its decode, then the whole file hop) as the inspection load does.
//   RPPInspectBenchmark <file.rpp> [--import-only | --convert]   e.g. the 50 MB project RPPReadBenchmark
//   generates; --import-only stops after the conversion, for profiling the import alone; --convert
//   goes on as a conversion to a REAPER project does: the hopped session is rendered and written
//   durably, and the line "convert/inspect" compares the whole with the inspection's steps.
#include "VantrelRPPRead/RPPProjectReader.h"
#include "VantrelRPPReadAdapter/RPPToQRBAdapter.h"

#include "VantrelCore/Codec/QRBSerialization.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelQRBBoundary/QRBFileHop.h"
#include "VantrelRPPWrite/QRBToRPPAdapter.h"

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

double peakResidentMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    // The engine's heap is linked in (VantrelEngine/EngineHeap.cpp), as the engine has it.
    if (argc < 2 || !std::filesystem::exists(argv[1])) {
        std::fprintf(stderr, "usage: RPPInspectBenchmark <file.rpp> (generate one with RPPReadBenchmark)\n");
        return 2;
    }
    const std::filesystem::path file = argv[1];
    // On a shared machine the processor time of each step is the steadier figure.
    struct Mark {
        std::chrono::steady_clock::time_point wall;
        double cpu;
    };
    auto mark = [] {
        timespec cpu{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
        return Mark{std::chrono::steady_clock::now(), static_cast<double>(cpu.tv_sec) + cpu.tv_nsec / 1e9};
    };
    auto step = [](const Mark& from, const Mark& to) {
        char line[64];
        std::snprintf(line, sizeof line, "%.3f s (%.3f s processor)",
                      std::chrono::duration<double>(to.wall - from.wall).count(), to.cpu - from.cpu);
        return std::string(line);
    };
    const Mark start = mark();
    auto project = loadRPPProject(file);
    const Mark loaded = mark();
    RPPPreflightReport report;
    // As the engine does: the project just read is converted in place.
    const auto session =
        convertRPPToQRB(std::move(project), file.parent_path().string(), TrackDataOptions{}, std::nullopt, report);
    const Mark converted = mark();
    if (argc >= 3 && std::string_view(argv[2]) == "--import-only") {
        std::fprintf(stderr, "load %s\nconvert %s\npeak memory %.1f MB\n", step(start, loaded).c_str(),
                     step(loaded, converted).c_str(), peakResidentMB());
        return 0;
    }
    const auto text = QRBSerialization::encode(session, std::nullopt);
    const Mark encoded = mark();
    const auto document = QRBSerialization::decode(text);
    const Mark decoded = mark();
    // The whole hop as the engine makes it: write beside the target, read back, audit, decode.
    // Named per process: several people may run this benchmark at once on one machine.
    const auto hopFile = std::filesystem::temp_directory_path() /
                         (".RPPInspectBenchmark-" + std::to_string(getpid()) + ".vantrel.qrb");
    const auto hop = QRBFileHop::hop(session, "/Audio Files", hopFile);
    std::filesystem::remove(hopFile);
    const Mark hopped = mark();
    if (argc >= 3 && std::string_view(argv[2]) == "--convert") {
        const auto target = std::filesystem::temp_directory_path() /
                            (".RPPInspectBenchmark-" + std::to_string(getpid()) + ".rpp");
        ConversionOptions options;
        options.includeMutedClips = true;
        QRBToRPPAdapter adapter(hop.session, options, MediaFileServices::platform());
        PlatformFileIO::writeDurably(std::string_view(adapter.renderRPPProject()), target);
        std::filesystem::remove(target);
        const Mark written = mark();
        // The inspection's own steps: load, conversion and hop (not the encode and decode timed apart).
        const double inspectSeconds = (converted.cpu - start.cpu) + (hopped.cpu - decoded.cpu);
        const double convertSeconds = inspectSeconds + (written.cpu - hopped.cpu);
        std::fprintf(stderr, "render and write %s\ninspect %.3f s processor, convert %.3f s processor: "
                             "convert/inspect %.2f; peak memory %.1f MB\n",
                     step(hopped, written).c_str(), inspectSeconds, convertSeconds, convertSeconds / inspectSeconds,
                     peakResidentMB());
        return 0;
    }
    std::fprintf(stderr,
                 "file %.1f MB: %zu tracks, %zu pool files, %zu MIDI sources, %zu findings, document %.1f MB\n"
                 "load %s\nconvert %s\nencode %s\ndecode %s\nhop %s\ntotal %s; peak memory %.1f MB\n",
                 static_cast<double>(std::filesystem::file_size(file)) / (1024.0 * 1024.0), document.session.tracks.size(),
                 document.session.poolFiles.size(), document.session.midiSources.size(), report.entries.size(),
                 static_cast<double>(text.size()) / (1024.0 * 1024.0), step(start, loaded).c_str(),
                 step(loaded, converted).c_str(), step(converted, encoded).c_str(), step(encoded, decoded).c_str(),
                 step(decoded, hopped).c_str(),
                 step(start, hopped).c_str(), peakResidentMB());
    return 0;
}
