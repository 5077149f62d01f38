// The Pro Tools target's steps in this process, one source at a time: the
// source read as the engine reads it for a Pro Tools target, the target's
// preparation, the write (media, session build, scrambling, durable write) and
// the engine's check of the written session (read back, compared with the
// source), each timed on the clock and in processor time, with the SHA-256 of
// the written session, the number and a SHA-256 of the check's lines (the lines
// themselves on standard error), and the peak memory. The session builder runs
// with a seeded random source, so the digests are the same from one build of
// this program to the next unless the written bytes or the check's answer
// changed: run it before and after a change and compare.
//   EngineProToolsWriteBenchmark <folder> [--tracks N] [--clips-per-track N] [--shared-file] [--runs N] [--default-pack]
//   EngineProToolsWriteBenchmark <folder> --corpus
//   EngineProToolsWriteBenchmark <folder> SOURCE...
// The first form generates (once, kept in the folder) a REAPER project of N
// tracks of audio clips with their media missing: each clip plays a file of its
// own, or with --shared-file every clip plays one file. The second converts every
// REAPER, Cubase/Nuendo and Pro Tools session of the shared corpus that the
// target does not refuse; the third the given sessions. The template pack is the
// one the engine's corpus test and matrix benchmark harvest (EngineTemplatePacks);
// with --default-pack, the writer's embedded default pack instead.
#include "VantrelConversionOrchestration/ConversionServices.h"
#include "VantrelConversionOrchestration/WrittenSessionCheck.h"
#include "VantrelCore/Model/SessionFormat.h"
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/SHA256Digest.h"
#include "VantrelEngine/testsupport/EngineTemplatePacks.h"
#include "VantrelPTXTarget/PTXSessionBuilderAssembler.h"
#include "VantrelPTXTarget/PTXTargetService.h"
#include "VantrelRPPRead/testsupport/RPPLargeProject.h"

#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kSeed = 46;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The time of a step, on the clock and in processor time (steadier on a loaded machine).
struct Span {
    double wall = 0;
    double processor = 0;
};

class Stopwatch {
public:
    Span lap() {
        const Span span{secondsSince(wall), processorSeconds() - processor};
        wall = Clock::now();
        processor = processorSeconds();
        return span;
    }

private:
    Clock::time_point wall = Clock::now();
    double processor = processorSeconds();
};

double peakMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The assembler the target writes with, timed.
class TimedAssembler : public PTXSessionAssembler {
public:
    PTXAssembledSession build(PTXSessionSpec spec, const fs::path& sessionFolder, const fs::path& sessionFile,
                              const std::set<fs::path>& createdFiles) const override {
        Stopwatch watch;
        auto built = inner.build(std::move(spec), sessionFolder, sessionFile, createdFiles);
        span = watch.lap();
        return built;
    }
    mutable Span span;

private:
    PTXSessionBuilderAssembler inner{nullptr, kSeed};
};

struct Row {
    Span read, prepare, build, write, readBack, check;
    std::string outcome;  // the digest of the written session, or why there is none
    std::uintmax_t bytes = 0;
    std::size_t checkLines = 0;
    std::string checkDigest;
};

std::optional<SessionFormat> formatOf(const fs::path& file) {
    std::string extension = file.extension().string();
    if (extension.empty()) return std::nullopt;
    extension.erase(0, 1);
    for (auto& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return sessionFormatFromExtension(extension);
}

Row convert(const ConversionServices& services, const fs::path& source, const fs::path& target) {
    Row row;
    const auto format = formatOf(source);
    if (!format) return row;
    fs::remove_all(target.parent_path());
    fs::create_directories(target.parent_path());
    try {
        Stopwatch watch;
        SourceReadResult read = services.sourceReaders.at(*format)->read(
            SourceReadRequest{.file = source, .importTarget = SessionFormat::ptx, .progress = [](std::string_view) {}});
        row.read = watch.lap();
        PTXTargetPreparationRequest preparation;
        preparation.session = read.session;
        preparation.pathOverrides = read.session.pathOverrides;
        preparation.sourceDialect = *format == SessionFormat::rpp ? PTXSourceDialect::rpp : PTXSourceDialect::standard;
        PTXTargetPreparationResult prepared = PTXTargetPreparationService::prepare(std::move(preparation));
        row.prepare = watch.lap();
        TimedAssembler assembler;
        PTXTargetMaterializationRequest write;
        write.spec = std::move(prepared.spec);
        write.poolFiles = std::move(prepared.poolFiles);
        write.outputURL = target;
        write.findings = std::move(prepared.findings);
        write.assembler = &assembler;
        PTXTargetService::materialize(write);
        row.write = watch.lap();
        row.build = assembler.span;
        const auto bytes = PlatformFileIO::readFile(target);
        row.bytes = bytes.size();
        row.outcome = SHA256Digest::hex(bytes);
        watch.lap();
        const SourceReadResult written = services.sourceReaders.at(SessionFormat::ptx)->read(
            SourceReadRequest{.file = target, .progress = [](std::string_view) {}});
        row.readBack = watch.lap();
        std::string lines;
        for (const std::string& line : WrittenSessionCheck::differences(read.session, written.session)) {
            lines += line + "\n";
            ++row.checkLines;
            std::fprintf(stderr, "%s: %s\n", source.filename().string().c_str(), line.c_str());
        }
        row.check = watch.lap();
        row.checkDigest = SHA256Digest::hex(lines).substr(0, 16);
    } catch (const std::exception& error) {
        std::string reason = error.what();
        std::replace(reason.begin(), reason.end(), '\n', ' ');
        row.outcome = "not written: " + reason.substr(0, 160);
    }
    return row;
}

void print(const std::string& name, const Row& row) {
    const auto s = [](const Span& span) {
        char text[32];
        std::snprintf(text, sizeof text, "%6.2f/%6.2f s", span.wall, span.processor);
        return std::string(text);
    };
    std::printf("%-60s read %s  prepare %s  write %s (build %s)  read back %s  check %s (%zu lines %s)  %10ju bytes  %s\n",
                name.c_str(), s(row.read).c_str(), s(row.prepare).c_str(), s(row.write).c_str(), s(row.build).c_str(),
                s(row.readBack).c_str(), s(row.check).c_str(), row.checkLines, row.checkDigest.c_str(), row.bytes,
                row.outcome.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: EngineProToolsWriteBenchmark <folder> [--tracks N] [--clips-per-track N] [--shared-file] "
                     "[--runs N] [--default-pack] | --corpus | SOURCE...\n");
        return 2;
    }
    const fs::path root = fs::absolute(argv[1]);
    int tracks = 1'000;
    int clipsPerTrack = 60;
    int runs = 1;
    bool sharedFile = false;
    bool corpus = false;
    bool defaultPack = false;
    std::vector<fs::path> sources;
    for (int i = 2; i < argc; ++i) {
        const std::string_view option = argv[i];
        const auto value = [&] { return i + 1 < argc ? std::max(1, std::atoi(argv[++i])) : 1; };
        if (option == "--tracks") tracks = value();
        else if (option == "--clips-per-track") clipsPerTrack = value();
        else if (option == "--runs") runs = value();
        else if (option == "--shared-file") sharedFile = true;
        else if (option == "--corpus") corpus = true;
        else if (option == "--default-pack") defaultPack = true;
        else sources.push_back(fs::absolute(argv[i]));
    }
    fs::create_directories(root);
    if (defaultPack) {
        ::unsetenv("LX_PTX_TEMPLATE_PACK");
    } else {
        const EngineTemplatePacks::Files packs = EngineTemplatePacks::harvest(root);
        ::setenv("LX_PTX_TEMPLATE_PACK", packs.proTools.c_str(), 1);
    }
    const ConversionServices services = connectedConversionServices();

    if (corpus) {
        for (const char* kind : {"rpp", "cpr", "ptx"})
            for (const auto& file : SharedFixtures::corpusFiles(kind))
                if (formatOf(file)) sources.push_back(file);
        for (const auto& source : sources)
            print(source.filename().string(), convert(services, source, root / "out" / "corpus" / "session.ptx"));
        return 0;
    }
    if (sources.empty()) {
        const std::string name = std::to_string(tracks) + "x" + std::to_string(clipsPerTrack) + (sharedFile ? "-shared" : "");
        const fs::path project = root / name / "session.rpp";
        if (!fs::exists(project)) {
            fs::create_directories(project.parent_path());
            RPPLargeProject::SessionShape shape;
            shape.audioTracks = tracks;
            shape.midiTracks = 0;
            shape.itemsPerTrack = clipsPerTrack;
            if (sharedFile) shape.sharedMediaFile = "Audio/take.wav";
            std::ofstream(project, std::ios::binary) << RPPLargeProject::generateSession(shape);
        }
        sources.push_back(project);
    }
    for (const auto& source : sources)
        for (int run = 0; run < runs; ++run) {
            const Row row = convert(services, source, root / "out" / source.parent_path().filename() / "session.ptx");
            print(source.parent_path().filename().string() + "/" + source.filename().string(), row);
        }
    std::printf("peak %.0f MB\n", peakMB());
    return 0;
}
