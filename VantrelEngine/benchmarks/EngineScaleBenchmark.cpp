// Inspect and convert through the engine program at several sizes, side by side
// in one run, as ratios (whole processes; medians of interleaved rounds):
//   EngineScaleBenchmark <folder> [--rounds N] [--no-convert] ITEMS...   e.g. 1000 10000 100000
// For each size it generates (once, kept in the folder) a REAPER project of
// 50 items per track with one track in ten holding MIDI, twice: beside its
// media ("present": a plain 768 KB WAV for every audio item, sparse on disk, and
// for the first item a real Pro Tools export whose UMID lies behind the audio)
// and with its media missing. Each round runs
//   - the minimal tokenizer that keeps its tokens as records of where they lie
//     (offset, length, kind: RPPTokenSpanBaseline), the floor inspect is held
//     to (within 3x, flat per item), and the one that keeps them as strings
//     (RPPTokenizerBaseline),
//   - inspect with the media missing, inspect with the media present,
//   - convert to a REAPER project with the media missing, beside the inspection
//     of the same project, both in a child of this program (see below),
// and the summary gives present/missing, missing/spans, missing/tokenizer, convert/inspect,
// processor time per item, the kernel's part of it (system time and minor page
// faults: the fresh pages it cleared, steady where the clock is not) and peak
// memory against the project file.
//
// The engine refuses to convert a REAPER project into a REAPER project, and its
// other targets cannot be written at these sizes without a harvested template
// pack, so the convert row runs the engine's own steps of a conversion into a
// REAPER project in a child process of this program: the conversion load
// (reading, media search, origin times, hand-over with its read-back), the
// REAPER writer as the engine registers it, the missing-media answers and the
// clean-up. The inspect row it is compared with runs the engine's inspection
// ("summarize") the same way, so the two differ only in their steps:
//   EngineScaleBenchmark --steps inspect|convert <project> <target>
#include "VantrelConversionOrchestration/ConversionServices.h"
#include "VantrelConversionOrchestration/EngineConvertJob.h"
#include "VantrelConversionOrchestration/EngineReadAnalysisService.h"
#include "VantrelConversionOrchestration/ProductionQRBSourceOrchestrator.h"
#include "VantrelEngine/testsupport/EngineProcess.h"
#include "VantrelEngineProtocol/EngineProtocolCodec.h"
#include "VantrelMediaCore/AudioFileProbe.h"
#include "VantrelRPPRead/testsupport/RPPLargeProject.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using VantrelEngineProtocol::Envelope;

constexpr int kItemsPerTrack = 50;
constexpr std::uint32_t kAudioBytes = 768'000;  // 4 s of 48 kHz stereo 16-bit
constexpr int kAnswerTimeoutMilliseconds = 600'000;
constexpr const char* kProToolsExport = "fixtures/real/wav/wavinfo__PT A101_4.A1.wav";

struct Run {
    double wall = 0;
    double processor = 0;
    double peakMB = 0;
    double system = 0;          // the kernel's part of the processor time
    long long minorFaults = 0;  // pages the kernel mapped, most of them fresh ones it cleared
};

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A plain WAV header; the audio behind it is a hole of the file.
void writeSparseWave(const fs::path& path) {
    std::string bytes = "RIFF";
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF); };
    auto u16 = [&](std::uint16_t v) { bytes += static_cast<char>(v & 0xFF); bytes += static_cast<char>(v >> 8); };
    u32(36 + kAudioBytes);
    bytes += "WAVEfmt ";
    u32(16); u16(1); u16(2); u32(48'000); u32(48'000 * 4); u16(4); u16(16);
    bytes += "data";
    u32(kAudioBytes);
    std::ofstream(path, std::ios::binary) << bytes;
    fs::resize_file(path, bytes.size() + kAudioBytes);
}

RPPLargeProject::SessionShape shapeOf(int items) {
    const int tracks = std::max(1, items / kItemsPerTrack);
    return {.audioTracks = tracks - tracks / 10, .midiTracks = tracks / 10, .itemsPerTrack = kItemsPerTrack,
            .sharedMediaFile = std::nullopt};
}

// Generates the two projects of a size once; returns the folder of the size.
fs::path prepare(const fs::path& root, int items) {
    const fs::path folder = root / std::to_string(items);
    const fs::path present = folder / "present";
    const fs::path missing = folder / "missing";
    if (fs::exists(present / "session.rpp") && fs::exists(missing / "session.rpp")) return folder;
    fs::create_directories(present / "Audio");
    fs::create_directories(missing);
    const auto shape = shapeOf(items);
    const std::string text = RPPLargeProject::generateSession(shape);
    std::ofstream(missing / "session.rpp", std::ios::binary) << text;
    bool first = true;
    for (int track = 0; track < shape.audioTracks + shape.midiTracks; ++track) {
        const bool midi = shape.midiTracks > 0 && track % ((shape.audioTracks + shape.midiTracks) / shape.midiTracks) == 0;
        if (midi) continue;
        for (int item = 0; item < shape.itemsPerTrack; ++item) {
            const fs::path file = present / "Audio" / ("track " + std::to_string(track) + " take " + std::to_string(item) + ".wav");
            if (first) {
                fs::copy_file(fs::path(VANTREL_SHARED_DIR) / kProToolsExport, file, fs::copy_options::overwrite_existing);
                first = false;
            } else {
                writeSparseWave(file);
            }
        }
    }
    std::ofstream(present / "session.rpp", std::ios::binary) << text;
    return folder;
}

// One request through a fresh engine process; the figures are taken when the answer has arrived.
Run runEngine(const std::string& type, const std::string& payload, const fs::path& home, std::string& status) {
    const auto start = Clock::now();
    EngineProcess engine({"--internal-protocol-v1"}, home);
    engine.sendLine(requestLine("r1", type, payload));
    status = "no answer";
    for (;;) {
        const auto line = engine.readLine(kAnswerTimeoutMilliseconds);
        if (!line) break;
        const Envelope event = VantrelEngineProtocol::decodeEventLine(*line + "\n");
        if (event.type == "result" && event.requestID == "r1") {
            status = *event.payload.at("status").asString();
            break;
        }
    }
    const ProcessKernelFigures kernel = kernelFigures(engine.processID());
    Run run{.wall = secondsSince(start),
            .processor = processorSeconds(engine.processID()),
            .peakMB = static_cast<double>(peakResidentKB(engine.processID())) / 1024.0,
            .system = kernel.systemSeconds,
            .minorFaults = kernel.minorFaults};
    engine.waitForExit();
    return run;
}

// A child process with /dev/null as its input and error output; its figures from wait4.
Run runChild(const std::vector<std::string>& arguments, bool& succeeded) {
    const QuietChildFigures child = runQuietChild(arguments);
    succeeded = child.succeeded;
    if (!child.started) return {};
    return {.wall = child.wall,
            .processor = child.processor,
            .peakMB = child.peakMB,
            .system = child.system,
            .minorFaults = child.minorFaults};
}

Run runTokenizer(const fs::path& project) {
    bool succeeded = false;
    return runChild({VANTREL_TOKENIZER_BASELINE, project.string()}, succeeded);
}

Run runTokenSpans(const fs::path& project) {
    bool succeeded = false;
    return runChild({VANTREL_TOKEN_SPAN_BASELINE, project.string()}, succeeded);
}

// The engine's steps of one request in a child of this program (see the top of the file).
Run runSteps(const std::string& request, const fs::path& project, const fs::path& target, std::string& status) {
    bool succeeded = false;
    const Run run = runChild({"/proc/self/exe", "--steps", request, project.string(), target.string()}, succeeded);
    status = succeeded ? "succeeded" : "failed";
    return run;
}

// The child's side: the steps of the engine's "inspect" or of its "convert" into
// a REAPER project, without the protocol around them. Returns the exit code.
int engineSteps(const std::string& request, const fs::path& project, const fs::path& target) {
    try {
        const ConversionServices services = connectedConversionServices();
        if (request == "inspect") {
            EngineReadAnalysisService::summarize(project, nullptr, services);
            return 0;
        }
        if (request != "convert") return 2;
        auto load = ProductionQRBSourceOrchestrator::loadProductionSource(
            {.sourceURL = project, .targetURL = target, .linkedSources = {project}}, services);
        const QRBSession& document = load.boundary->session();
        const EngineProtocolDispatcher::Options options;
        const auto folders = EngineProtocolDispatcher::mediaFolderNames("rpp", options);
        std::optional<fs::path> audioDir;
        if (load.boundary->audioDir()) audioDir = fs::path(*load.boundary->audioDir());
        services.reaperWriter->materialize(RPPMaterializeRequest{
            .document = &document,
            .target = target,
            .options = EngineProtocolDispatcher::rppConversionOptions(options, folders.first, folders.second),
            .audioDir = audioDir,
            .targetFolder = target.parent_path()});
        EngineReadAnalysisService::missingPoolFiles(document, load.media);
        load.boundary->discard();
        return fs::exists(target) ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Series {
    std::vector<Run> runs;
    double wall() const { std::vector<double> v; for (const auto& r : runs) v.push_back(r.wall); return median(v); }
    double processor() const { std::vector<double> v; for (const auto& r : runs) v.push_back(r.processor); return median(v); }
    double peakMB() const { double p = 0; for (const auto& r : runs) p = std::max(p, r.peakMB); return p; }
    double system() const { std::vector<double> v; for (const auto& r : runs) v.push_back(r.system); return median(v); }
    double minorFaults() const {
        std::vector<double> v;
        for (const auto& r : runs) v.push_back(static_cast<double>(r.minorFaults));
        return median(v);
    }
};

// The median of the pairwise ratios a/b, so that a drift of the machine's speed cancels.
double pairedRatio(const Series& a, const Series& b, bool processor) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(a.runs.size(), b.runs.size()); ++i) {
        const double x = processor ? a.runs[i].processor : a.runs[i].wall;
        const double y = processor ? b.runs[i].processor : b.runs[i].wall;
        if (y > 0) ratios.push_back(x / y);
    }
    return median(ratios);
}

void checkProToolsUMID(const fs::path& folder) {
    const fs::path file = folder / "present" / "Audio" / "track 1 take 0.wav";
    std::string found = "absent";
    try {
        const auto info = AudioFileProbe::readHeader(file);
        if (info.bextData) {
            found.clear();
            for (const auto b : *info.bextData) {
                char digits[3];
                std::snprintf(digits, sizeof digits, "%02x", std::to_integer<unsigned>(b));
                found += digits;
            }
        }
    } catch (const std::exception& error) {
        found = error.what();
    }
    std::printf("  Pro Tools export's UMID behind the audio: %s (%s)\n", found.c_str(),
                found == "fdf50c24e4738000" ? "found" : "NOT FOUND");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string_view(argv[1]) == "--steps") return engineSteps(argv[2], argv[3], argv[4]);
    if (argc < 3) {
        std::fprintf(stderr, "usage: EngineScaleBenchmark <folder> [--rounds N] [--no-convert] ITEMS...\n");
        return 2;
    }
    const fs::path root = argv[1];
    int rounds = 3;
    bool convert = true;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--rounds" && i + 1 < argc) rounds = std::stoi(argv[++i]);
        else if (argument == "--no-convert") convert = false;
        else sizes.push_back(std::stoi(argument));
    }
    const TemporaryFolder scratch;
    fs::create_directories(scratch.path / "home");
    for (const int items : sizes) {
        const fs::path folder = prepare(root, items);
        const fs::path present = folder / "present" / "session.rpp";
        const fs::path missing = folder / "missing" / "session.rpp";
        const double fileMB = static_cast<double>(fs::file_size(missing)) / (1024.0 * 1024.0);
        std::printf("%d items, project %.1f MB\n", items, fileMB);
        checkProToolsUMID(folder);
        Series spans, tokenizer, inspectMissing, inspectPresent, inspectSteps, convertSteps;
        std::map<std::string, std::string> statuses;
        for (int round = 0; round < rounds; ++round) {
            std::string status;
            spans.runs.push_back(runTokenSpans(missing));
            tokenizer.runs.push_back(runTokenizer(missing));
            inspectMissing.runs.push_back(runEngine("inspect", R"({"sourcePath":)" + jsonString(missing) + "}",
                                                    scratch.path / "home", status));
            statuses["inspect, media missing"] = status;
            inspectPresent.runs.push_back(runEngine("inspect", R"({"sourcePath":)" + jsonString(present) + "}",
                                                    scratch.path / "home", status));
            statuses["inspect, media present"] = status;
            if (convert) {
                const fs::path target = scratch.path / ("converted-" + std::to_string(round)) / "session.rpp";
                fs::create_directories(target.parent_path());
                inspectSteps.runs.push_back(runSteps("inspect", missing, target, status));
                statuses["inspect steps, media missing"] = status;
                convertSteps.runs.push_back(runSteps("convert", missing, target, status));
                statuses["convert steps (to REAPER), media missing"] = status;
                fs::remove_all(target.parent_path());
            }
        }
        for (const auto& [what, status] : statuses) std::printf("  %s: %s\n", what.c_str(), status.c_str());
        auto row = [&](const char* what, const Series& series) {
            std::printf("  %-24s %8.3f s wall %8.3f s processor (%6.1f us per item, %6.3f s system, %8.0f minor faults) "
                        "peak %8.1f MB (%.2fx the file)\n",
                        what, series.wall(), series.processor(), series.processor() * 1e6 / items, series.system(),
                        series.minorFaults(), series.peakMB(), series.peakMB() / fileMB);
        };
        row("token spans", spans);
        row("tokenizer", tokenizer);
        row("inspect, media missing", inspectMissing);
        row("inspect, media present", inspectPresent);
        if (convert) {
            row("inspect steps, missing", inspectSteps);
            row("convert steps, missing", convertSteps);
        }
        std::printf("  ratios (wall / processor): present/missing %.2f / %.2f, missing/spans %.2f / %.2f, "
                    "present/spans %.2f / %.2f, missing/tokenizer %.2f / %.2f",
                    pairedRatio(inspectPresent, inspectMissing, false), pairedRatio(inspectPresent, inspectMissing, true),
                    pairedRatio(inspectMissing, spans, false), pairedRatio(inspectMissing, spans, true),
                    pairedRatio(inspectPresent, spans, false), pairedRatio(inspectPresent, spans, true),
                    pairedRatio(inspectMissing, tokenizer, false), pairedRatio(inspectMissing, tokenizer, true));
        if (convert) {
            std::printf(", convert/inspect (steps) %.2f / %.2f", pairedRatio(convertSteps, inspectSteps, false),
                        pairedRatio(convertSteps, inspectSteps, true));
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
