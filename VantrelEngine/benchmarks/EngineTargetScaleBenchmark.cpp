// Conversions to every target through the engine program at several sizes,
// side by side in one run, as ratios (whole processes, one fresh engine per
// request; the machine may be shared, so the figures are noisy: use a few
// rounds, or callgrind on the smaller sizes, where a ratio must be stable; the
// system time and minor page faults of each row, the kernel's work for fresh
// memory, stay steady on a busy machine):
//   EngineTargetScaleBenchmark <folder> [--rounds N] [--audio | --midi] ITEMS...   e.g. 100000 300000
// For each size it generates (once, kept in the folder) REAPER projects of 50
// items per track, one track in ten holding MIDI, one tempo (the harvested
// Cubase/Nuendo pack has no template for tempo changes), twice: beside their
// media ("present": a sparse 768 KB WAV for every audio item) and with the media
// missing. The projects:
//   - "file per item": every audio item plays its own file (270,000 files at
//     300,000 items), converted to .cpr and .npr; its Pro Tools preflight is
//     refused by name (more files than a Pro Tools session holds), and the time
//     to that refusal is reported;
//   - "takes": every audio item plays the part of one of five takes of its
//     track, and items are butted (no fades), within what a Pro Tools session
//     holds; converted to .ptx;
//   - the .cpr written from the first is converted back to .rpp.
// Every written project is inspected by the engine and its counts (tracks,
// audio and MIDI clips, pool files) must equal the source's; the engine's own
// read-back of a conversion must report no difference ("written-session-check").
// A row that fails either says so and the program exits with 1. The template
// packs are the corpus test's (EngineTemplatePacks), harvested into the folder; a
// pack already there is kept, so a folder can hold one harvested from other projects.
// With --audio every track is an audio track (projects kept in "<items> audio"), for a
// Cubase/Nuendo pack harvested from projects without a MIDI track (Cubase LE's).
// With --midi ten tracks in eleven are MIDI tracks and the others audio tracks without
// items (projects kept in "<items> midi", 50 MIDI items per MIDI track): the harvested Cubase 13 pack holds MIDI and
// audio track templates but no clip blocks, so this is what it converts at scale. Each
// size is converted to .cpr and .npr (its media is missing: MIDI plays no file), each
// written project is inspected (the same counts as its source) and passes the writer's
// structural check as it lies on disk, and the rows give each step against the
// minimal tokenizer that keeps its tokens as spans (RPPTokenSpanBaseline, as
// EngineScaleBenchmark runs it), peak memory against the project file and, between
// sizes ten times apart, the growth of processor time (instruction counts: run the
// engine under callgrind on the projects this keeps).
#include "VantrelEngine/testsupport/EngineProcess.h"
#include "VantrelEngine/testsupport/EngineTemplatePacks.h"
#include "VantrelEngineProtocol/EngineProtocolCodec.h"
#include "VantrelRPPRead/testsupport/RPPLargeProject.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include "VantrelCore/Platform/PlatformFileIO.h"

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
constexpr int kTakesPerTrack = 5;
// The media of the present projects: an item of the file-per-item project plays
// at most 16.3 s of its file, an item of the takes project up to 200 s of its
// take (files "take 1" to "take 5" of each track serve both). Sparse on disk.
constexpr std::uint32_t kBytesPerSecond = 48'000 * 4;
constexpr std::uint32_t kItemFileSeconds = 17;
constexpr std::uint32_t kTakeFileSeconds = 204;
constexpr int kAnswerTimeoutMilliseconds = 1'800'000;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void writeSparseWave(const fs::path& path, std::uint32_t seconds) {
    const std::uint32_t kAudioBytes = seconds * kBytesPerSecond;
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

RPPLargeProject::SessionShape shapeOf(int items, bool takes, bool audioOnly) {
    const int tracks = std::max(1, items / kItemsPerTrack);
    const int midiTracks = audioOnly ? 0 : tracks / 10;
    RPPLargeProject::SessionShape shape{.audioTracks = tracks - midiTracks, .midiTracks = midiTracks,
                                        .itemsPerTrack = kItemsPerTrack, .tempoPoints = 0,
                                        .sharedMediaFile = std::nullopt};
    if (takes) {
        shape.takesPerTrack = kTakesPerTrack;
        shape.crossfades = false;
    }
    return shape;
}

struct Projects {
    fs::path perItemMissing, perItemPresent, takesMissing, takesPresent;
};

// Generates the projects of a size once. The media of the present projects:
// one file per audio item ("track T take I.wav"), which the takes project's
// names ("track T take K.wav", K from 1 to 5) are among.
Projects prepare(const fs::path& root, int items, bool audioOnly) {
    const fs::path folder = root / (std::to_string(items) + (audioOnly ? " audio" : ""));
    const Projects p{folder / "missing" / "per-item.rpp", folder / "present" / "per-item.rpp",
                     folder / "missing" / "takes.rpp", folder / "present" / "takes.rpp"};
    if (fs::exists(p.perItemMissing) && fs::exists(p.perItemPresent) && fs::exists(p.takesMissing) &&
        fs::exists(p.takesPresent))
        return p;
    fs::create_directories(folder / "present" / "Audio");
    fs::create_directories(folder / "missing");
    const auto perItem = shapeOf(items, false, audioOnly);
    const std::string perItemText = RPPLargeProject::generateSession(perItem);
    const std::string takesText = RPPLargeProject::generateSession(shapeOf(items, true, audioOnly));
    for (const auto& [path, text] : {std::pair{p.perItemMissing, &perItemText}, std::pair{p.perItemPresent, &perItemText},
                                     std::pair{p.takesMissing, &takesText}, std::pair{p.takesPresent, &takesText}})
        std::ofstream(path, std::ios::binary) << *text;
    const int tracks = perItem.audioTracks + perItem.midiTracks;
    for (int track = 0; track < tracks; ++track) {
        if (perItem.midiTracks > 0 && track % (tracks / perItem.midiTracks) == 0) continue;
        for (int item = 0; item < kItemsPerTrack; ++item) {
            const fs::path file = folder / "present" / "Audio" /
                                  ("track " + std::to_string(track) + " take " + std::to_string(item) + ".wav");
            if (!fs::exists(file))
                writeSparseWave(file, item >= 1 && item <= kTakesPerTrack ? kTakeFileSeconds : kItemFileSeconds);
        }
    }
    return p;
}

struct Counts {
    long long audioTracks = -1, midiTracks = -1, audioClips = -1, midiClips = -1, poolFiles = -1;
};

std::string text(const Counts& c) {
    return std::to_string(c.audioTracks) + " audio and " + std::to_string(c.midiTracks) + " MIDI tracks, " +
           std::to_string(c.audioClips) + " audio clips, " + std::to_string(c.midiClips) + " MIDI clips, " +
           std::to_string(c.poolFiles) + " pool files";
}

// The counts a written project must have of its source's. A Pro Tools session
// holds a clip of a stereo track as one region per channel, which its summary
// counts; the engine's own check of the written session compares them merged.
bool sameCounts(const Counts& back, const Counts& source, const std::string& target) {
    return back.audioTracks == source.audioTracks && back.midiTracks == source.midiTracks &&
           (target == "ptx" || back.audioClips == source.audioClips) && back.midiClips == source.midiClips &&
           back.poolFiles == source.poolFiles;
}

struct Run {
    double wall = 0;
    double processor = 0;
    double peakMB = 0;
    double system = 0;          // the kernel's part of the processor time
    long long minorFaults = 0;  // pages the kernel mapped, most of them fresh ones it cleared
    std::string status;
    std::string error;                // the last error diagnostic
    std::vector<std::string> checks;  // "written-session-check" warnings
    Counts counts;                    // of an inspection
};

std::string messageOf(const Envelope& event) {
    const auto* details = VantrelEngineProtocol::member(event.payload, "details");
    if (!details || !details->asObject()) return {};
    const auto* message = VantrelEngineProtocol::member(*details->asObject(), "message");
    return message && message->asString() ? *message->asString() : std::string();
}

Run request(const std::string& type, const std::string& payload, const fs::path& home,
            const std::vector<std::string>& environment) {
    const auto start = Clock::now();
    EngineProcess engine({"--internal-protocol-v1"}, home, environment);
    engine.sendLine(requestLine("r1", type, payload));
    Run run;
    run.status = "no answer";
    for (;;) {
        const auto line = engine.readLine(kAnswerTimeoutMilliseconds);
        if (!line) break;
        const Envelope event = VantrelEngineProtocol::decodeEventLine(*line + "\n");
        if (event.type == "diagnostic") {
            const auto* code = VantrelEngineProtocol::member(event.payload, "code");
            const auto* severity = VantrelEngineProtocol::member(event.payload, "severity");
            // The check's own line that counts the differences the answer's warnings
            // already report is information, not a difference.
            const bool information = severity && severity->asString() && *severity->asString() == "info";
            if (code && code->asString() && *code->asString() == "written-session-check" && !information)
                run.checks.push_back(messageOf(event));
            if (severity && severity->asString() && *severity->asString() == "error") run.error = messageOf(event);
        }
        if (event.type == "result" && event.requestID == "r1") {
            run.status = *event.payload.at("status").asString();
            if (const auto* details = VantrelEngineProtocol::member(event.payload, "details"); details && details->asObject()) {
                const auto& d = *details->asObject();
                const auto integer = [&](const char* key) -> long long {
                    const auto found = d.find(key);
                    return found != d.end() && found->second.asInteger() ? *found->second.asInteger() : -1;
                };
                run.counts = {integer("audioTrackCount"), integer("midiTrackCount"), integer("audioClipCount"),
                              integer("midiClipCount"), integer("poolFileCount")};
            }
            break;
        }
    }
    run.wall = secondsSince(start);
    run.processor = processorSeconds(engine.processID());
    run.peakMB = static_cast<double>(peakResidentKB(engine.processID())) / 1024.0;
    const ProcessKernelFigures kernel = kernelFigures(engine.processID());
    run.system = kernel.systemSeconds;
    run.minorFaults = kernel.minorFaults;
    engine.waitForExit();
    return run;
}

Run inspect(const fs::path& project, const fs::path& home) {
    return request("inspect", R"({"sourcePath":)" + jsonString(project) + "}", home, {});
}

std::string convertPayload(const fs::path& source, const fs::path& target) {
    return R"({"sourcePath":)" + jsonString(source) + R"(,"targetPath":)" + jsonString(target) +
           R"(,"optionsVersion":1,"options":{}})";
}

// --- MIDI projects for the Cubase 13 pack (--midi) ---------------------------------

// A bar of eight notes (with a controller each) per item keeps the project near the
// size of the mixed one.
constexpr int kMidiEventsPerItem = 8;

// One audio track without items in every eleven tracks, beside ten MIDI tracks.
RPPLargeProject::SessionShape midiShapeOf(int items) {
    const int midiTracks = std::max(1, items / kItemsPerTrack);
    return {.audioTracks = midiTracks / 10, .midiTracks = midiTracks, .itemsPerTrack = kItemsPerTrack,
            .midiEventsPerItem = kMidiEventsPerItem, .tempoPoints = 0, .sharedMediaFile = std::nullopt,
            .emptyAudioTracks = true};
}

fs::path prepareMidi(const fs::path& root, int items) {
    const fs::path project = root / (std::to_string(items) + " midi") / "missing" / "midi.rpp";
    if (fs::exists(project)) return project;
    fs::create_directories(project.parent_path());
    std::ofstream(project, std::ios::binary) << RPPLargeProject::generateSession(midiShapeOf(items));
    return project;
}

// A child process with /dev/null as its input and error output; its figures from wait4.
Run runChild(const std::vector<std::string>& arguments) {
    const QuietChildFigures child = runQuietChild(arguments);
    Run run;
    run.status = !child.started ? "not started" : child.succeeded ? "succeeded" : "failed";
    if (!child.started) return run;
    run.wall = child.wall;
    run.processor = child.processor;
    run.peakMB = child.peakMB;
    run.system = child.system;
    run.minorFaults = child.minorFaults;
    return run;
}

// The median of each figure over the rounds (peak: the largest).
Run medianOf(std::vector<Run> runs) {
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.processor < b.processor; });
    Run median = runs[runs.size() / 2];
    std::vector<double> walls;
    for (const auto& r : runs) {
        walls.push_back(r.wall);
        median.peakMB = std::max(median.peakMB, r.peakMB);
    }
    std::sort(walls.begin(), walls.end());
    median.wall = walls[walls.size() / 2];
    return median;
}

// A conversion of the MIDI project, then its written project inspected (the same
// counts as the source) and checked as it lies on disk; what fails goes to `checks`.
Run convertMidi(const fs::path& project, const Counts& source, const std::string& target, const fs::path& scratch,
                const fs::path& home, const std::vector<std::string>& environment) {
    const fs::path folder = scratch / "midi out";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path written = folder / ("session." + target);
    Run run = request("convert", convertPayload(project, written), home, environment);
    if (run.status != "succeeded") return run;
    const Counts back = inspect(written, home).counts;
    if (!sameCounts(back, source, target))
        run.checks.push_back("read back: " + text(back) + "; the source: " + text(source));
    const auto issues = CPRStructuralValidator::validateProject(PlatformFileIO::readFile(written));
    for (std::size_t i = 0; i < std::min<std::size_t>(issues.size(), 3); ++i)
        run.checks.push_back("structural check: " + issues[i].message + " at byte " + std::to_string(issues[i].offset));
    fs::remove_all(folder);
    return run;
}

// Every size of the MIDI projects: the span tokenizer, the inspection and the two
// conversions; returns whether every row held.
bool runMidiSizes(const fs::path& root, const std::vector<int>& sizes, int rounds, const fs::path& scratch,
                  const fs::path& home, const std::vector<std::string>& environment) {
    bool allHeld = true;
    const std::vector<std::string> labels = {"token spans", "inspect", "to .cpr", "to .npr"};
    std::map<int, std::map<std::string, Run>> bySize;
    for (const int items : sizes) {
        const fs::path project = prepareMidi(root, items);
        const double fileMB = static_cast<double>(fs::file_size(project)) / (1024.0 * 1024.0);
        std::printf("%d MIDI items (%.1f MB project, MIDI tracks and empty audio tracks, media missing)\n", items, fileMB);
        std::map<std::string, std::vector<Run>> runs;
        Counts source;
        for (int round = 0; round < rounds; ++round) {
            runs["token spans"].push_back(runChild({VANTREL_TOKEN_SPAN_BASELINE, project.string()}));
            runs["inspect"].push_back(inspect(project, home));
            source = runs["inspect"].back().counts;
            for (const char* target : {"cpr", "npr"})
                runs[std::string("to .") + target].push_back(
                    convertMidi(project, source, target, scratch, home, environment));
        }
        const Run spans = medianOf(runs["token spans"]);
        for (const auto& label : labels) {
            const Run median = medianOf(runs[label]);
            const bool held = median.status == "succeeded" && median.checks.empty() &&
                              (label != "inspect" || median.counts.midiClips > 0);
            allHeld = allHeld && held;
            std::printf("  %-12s %-9s %8.2f s wall %8.2f s processor (%5.1f us per item) peak %7.0f MB (%.2fx the file)"
                        "  / spans: %.2f wall %.2f processor%s\n",
                        label.c_str(), median.status.c_str(), median.wall, median.processor,
                        median.processor * 1e6 / items, median.peakMB, median.peakMB / fileMB,
                        median.wall / spans.wall, median.processor / spans.processor,
                        held ? "" : "  <- NOT AS IT MUST BE");
            if (!median.error.empty() && !held) std::printf("      %s\n", median.error.substr(0, 240).c_str());
            for (std::size_t i = 0; i < std::min<std::size_t>(median.checks.size(), 5); ++i)
                std::printf("      %s\n", median.checks[i].substr(0, 240).c_str());
            bySize[items][label] = median;
        }
        std::printf("  source: %s\n", text(source).c_str());
        std::fflush(stdout);
    }
    // Processor time between sizes ten times apart: what grows faster than the items.
    for (const auto& [items, rows] : bySize) {
        const auto larger = bySize.find(items * 10);
        if (larger == bySize.end()) continue;
        std::printf("processor time for 10x the items (%d to %d):", items, items * 10);
        for (const auto& label : labels)
            std::printf(" %s %.2fx", label.c_str(), larger->second.at(label).processor / rows.at(label).processor);
        std::printf("\n");
    }
    return allHeld;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 3) {
        std::fprintf(stderr, "usage: EngineTargetScaleBenchmark <folder> [--rounds N] [--audio | --midi] ITEMS...\n");
        return 2;
    }
    const fs::path root = argv[1];
    int rounds = 1;
    bool audioOnly = false;
    bool midi = false;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--rounds" && i + 1 < argc) rounds = std::max(1, std::stoi(argv[++i]));
        else if (std::string_view(argv[i]) == "--audio") audioOnly = true;
        else if (std::string_view(argv[i]) == "--midi") midi = true;
        else sizes.push_back(std::stoi(argv[i]));
    }
    fs::create_directories(root);
    const EngineTemplatePacks::Files packs = EngineTemplatePacks::harvest(root);
    const std::vector<std::string> environment = {"LX_PTX_TEMPLATE_PACK=" + packs.proTools.string(),
                                                  "LX_STEINBERG_TEMPLATE_PACK=" + packs.steinberg.string()};
    const TemporaryFolder scratch;
    const fs::path home = scratch.path / "home";
    fs::create_directories(home);
    if (midi) return runMidiSizes(root, sizes, rounds, scratch.path, home, environment) ? 0 : 1;
    bool allHeld = true;
    for (const int items : sizes) {
        const Projects projects = prepare(root, items, audioOnly);
        std::printf("%d items (%.1f MB project, file per item; %.1f MB, takes)\n", items,
                    static_cast<double>(fs::file_size(projects.perItemMissing)) / (1024.0 * 1024.0),
                    static_cast<double>(fs::file_size(projects.takesMissing)) / (1024.0 * 1024.0));
        struct Row {
            std::string label;
            fs::path source;
            std::string target;  // extension; "" for an inspection; "preflight ptx" for the refusal
        };
        const fs::path written = scratch.path / "written" / "session.cpr";
        std::vector<Row> rows;
        for (const auto& [media, perItem, takes] :
             {std::tuple{"missing", projects.perItemMissing, projects.takesMissing},
              std::tuple{"present", projects.perItemPresent, projects.takesPresent}}) {
            const std::string m = media;
            rows.push_back({"inspect, media " + m, perItem, ""});
            rows.push_back({"to .cpr, media " + m, perItem, "cpr"});
            rows.push_back({"to .npr, media " + m, perItem, "npr"});
            rows.push_back({"to .ptx (takes), media " + m, takes, "ptx"});
            rows.push_back({"preflight .ptx (file per item), media " + m, perItem, "preflight ptx"});
        }
        rows.push_back({"to .rpp (from the written .cpr, media missing)", written, "rpp"});

        std::map<fs::path, Counts> sourceCounts;
        std::vector<std::pair<std::string, std::vector<Run>>> results;
        for (const Row& row : rows) {
            std::vector<Run> runs;
            for (int round = 0; round < rounds; ++round) {
                if (!fs::exists(row.source)) break;
                const fs::path targetFolder = scratch.path / "out";
                fs::remove_all(targetFolder);
                fs::create_directories(targetFolder);
                Run run;
                std::string verdict;
                if (row.target.empty()) {
                    run = inspect(row.source, home);
                    sourceCounts[row.source] = run.counts;
                } else if (row.target == "preflight ptx") {
                    run = request("preflight",
                                  R"({"sourcePath":)" + jsonString(row.source) + R"(,"targetPath":)" +
                                      jsonString(targetFolder / "session.ptx") + R"(,"optionsVersion":1,"options":{}})",
                                  home, environment);
                } else {
                    const fs::path target = targetFolder / ("session." + row.target);
                    run = request("convert", convertPayload(row.source, target), home, environment);
                    if (run.status == "succeeded") {
                        if (!sourceCounts.contains(row.source)) sourceCounts[row.source] = inspect(row.source, home).counts;
                        const Counts back = inspect(target, home).counts;
                        if (!sameCounts(back, sourceCounts[row.source], row.target))
                            run.checks.push_back("read back: " + text(back) + "; the source: " + text(sourceCounts[row.source]));
                        if (row.target == "cpr" && row.label.find("missing") != std::string::npos) {
                            fs::create_directories(written.parent_path());
                            fs::copy_file(target, written, fs::copy_options::overwrite_existing);
                        }
                    }
                }
                runs.push_back(std::move(run));
            }
            if (runs.empty()) {
                std::printf("  %-44s not run (no source)\n", row.label.c_str());
                continue;
            }
            std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.wall < b.wall; });
            const Run& median = runs[runs.size() / 2];
            double peak = 0;
            for (const auto& r : runs) peak = std::max(peak, r.peakMB);
            // A project of more audio files than a Pro Tools session holds must be refused by name.
            const bool refusal = row.target == "preflight ptx";
            const bool overLimit = sourceCounts[row.source].poolFiles > 65'536;
            const bool held = refusal ? (median.error.find("at most 65536 audio files") != std::string::npos) == overLimit
                                      : median.status == "succeeded" && median.checks.empty();
            allHeld = allHeld && held;
            std::printf("  %-44s %-9s %8.2f s wall %8.2f s processor (%5.1f us per item, %6.2f s system, %8lld minor "
                        "faults) peak %7.0f MB%s\n",
                        row.label.c_str(), median.status.c_str(), median.wall, median.processor,
                        median.processor * 1e6 / items, median.system, median.minorFaults, peak,
                        held ? "" : "  <- NOT AS IT MUST BE");
            if (!median.error.empty() && (!held || refusal))
                std::printf("      %s%s\n", refusal && held ? "refused by name: " : "", median.error.substr(0, 240).c_str());
            for (std::size_t i = 0; i < std::min<std::size_t>(median.checks.size(), 5); ++i)
                std::printf("      %s\n", median.checks[i].substr(0, 240).c_str());
            results.emplace_back(row.label, runs);
        }
        // Each conversion against the inspection of its source, on the clock and in processor time.
        const auto find = [&](const std::string& label) -> const Run* {
            for (const auto& [l, runs] : results)
                if (l == label) return &runs[runs.size() / 2];
            return nullptr;
        };
        for (const char* media : {"missing", "present"}) {
            const Run* base = find(std::string("inspect, media ") + media);
            if (!base) continue;
            std::printf("  ratios to the inspection, media %s (wall / processor / peak):", media);
            for (const char* target : {"cpr", "npr"})
                if (const Run* r = find(std::string("to .") + target + ", media " + media))
                    std::printf(" .%s %.2f / %.2f / %.2f", target, r->wall / base->wall, r->processor / base->processor,
                                r->peakMB / base->peakMB);
            std::printf("\n");
        }
    }
    return allHeld ? 0 : 1;
}
