// A generated REAPER session of 1,000 tracks and 100,000 audio clips (media
// missing) converted by the engine program to each target, whole process from
// start to result, with its time and peak memory:
//   EngineMatrixBenchmark <folder> [--tracks N] [--clips-per-track N] [--takes-per-track N] [--runs N]
// The session is shaped as a production: every track's clips are edits of a
// few takes (5 by default: 5,000 audio files), each clip playing the part of its
// take at its own position, crossfaded into the next one; a tempo map of 40
// points, 300 markers, volume automation. (A Pro Tools region names its file by
// a 16-bit number, so one file per clip could not be written at this size.)
// The project and the template packs are made once in the folder and kept (the
// packs are the corpus test's, harvested by EngineTemplatePacks).
//
// The engine never converts a REAPER project into a REAPER project, so the
// ".rpp" row converts the ".ptx" the first row wrote (the same tracks and
// clips, as a Pro Tools source). A Pro Tools session holds at most 65,536 fade
// settings, fewer than a session of 100,000 crossfaded clips needs; when the
// first row is refused, the ".rpp" row's source is the ".ptx" written (untimed)
// from the same session with its clips butted instead of crossfaded. The Cubase/Nuendo rows run twice: on the
// session, and on the same session with one tempo, since a pack harvested from
// sessions without tempo changes has no template for the tempo map's changes
// and the engine refuses the first. A row the engine refuses prints the reason.
// The goal is under 10 s and 2 GB for each row; the summary says which rows meet it.
#include "VantrelEngine/testsupport/EngineProcess.h"
#include "VantrelEngine/testsupport/EngineTemplatePacks.h"
#include "VantrelEngineProtocol/EngineProtocolCodec.h"
#include "VantrelRPPRead/testsupport/RPPLargeProject.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using VantrelEngineProtocol::Envelope;

constexpr int kAnswerTimeoutMilliseconds = 600'000;
constexpr double kGoalSeconds = 10.0;
constexpr double kGoalMB = 2048.0;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Run {
    double seconds = 0;
    double peakMB = 0;
    std::string status;
    std::string reason;  // the last error diagnostic of a failed conversion
};

// One "convert" through a fresh engine process; the peak is read once the result has arrived.
Run convert(const fs::path& source, const fs::path& target, const fs::path& home, const std::vector<std::string>& environment) {
    fs::remove_all(target.parent_path());
    fs::create_directories(target.parent_path());
    const auto start = Clock::now();
    EngineProcess engine({"--internal-protocol-v1"}, home, environment);
    engine.sendLine(requestLine("m1", "convert",
                                R"({"sourcePath":)" + jsonString(source) + R"(,"targetPath":)" + jsonString(target) +
                                    R"(,"optionsVersion":1,"options":{}})"));
    Run run;
    run.status = "no answer";
    for (;;) {
        const auto line = engine.readLine(kAnswerTimeoutMilliseconds);
        if (!line) break;
        const Envelope event = VantrelEngineProtocol::decodeEventLine(*line + "\n");
        if (event.type == "diagnostic") {
            const auto* severity = VantrelEngineProtocol::member(event.payload, "severity");
            const auto* details = VantrelEngineProtocol::member(event.payload, "details");
            if (severity && severity->asString() && *severity->asString() == "error" && details && details->asObject())
                if (const auto* message = VantrelEngineProtocol::member(*details->asObject(), "message"); message && message->asString())
                    run.reason = *message->asString();
        }
        if (event.type == "result" && event.requestID == "m1") {
            run.status = *event.payload.at("status").asString();
            break;
        }
    }
    run.seconds = secondsSince(start);
    run.peakMB = static_cast<double>(peakResidentKB(engine.processID())) / 1024.0;
    engine.waitForExit();
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each row as it is measured, also into a file
    if (argc < 2) {
        std::fprintf(stderr, "usage: EngineMatrixBenchmark <folder> [--tracks N] [--clips-per-track N] "
                             "[--takes-per-track N] [--runs N]\n");
        return 2;
    }
    const fs::path root = argv[1];
    int tracks = 1'000;
    int clipsPerTrack = 100;
    int takesPerTrack = 5;
    int runs = 1;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string_view option = argv[i];
        const int value = std::max(1, std::atoi(argv[i + 1]));
        if (option == "--tracks") tracks = value;
        else if (option == "--clips-per-track") clipsPerTrack = value;
        else if (option == "--takes-per-track") takesPerTrack = value;
        else if (option == "--runs") runs = value;
    }
    fs::create_directories(root);
    const EngineTemplatePacks::Files packs = EngineTemplatePacks::harvest(root);
    const std::string name = std::to_string(tracks) + "x" + std::to_string(clipsPerTrack) + "-" +
                             std::to_string(takesPerTrack) + "takes";
    // The session, and the same session with one tempo throughout: the tempo
    // map's changes need a tempo-track template a Cubase/Nuendo pack harvested
    // from sessions without tempo changes lacks, and the engine then refuses.
    RPPLargeProject::SessionShape shape;
    shape.audioTracks = tracks;
    shape.midiTracks = 0;
    shape.itemsPerTrack = clipsPerTrack;
    shape.takesPerTrack = takesPerTrack;
    const fs::path project = root / name / "session.rpp";
    const fs::path oneTempo = root / name / "one tempo" / "session.rpp";
    const fs::path butted = root / name / "butted" / "session.rpp";
    struct Variant {
        fs::path path;
        int tempoPoints;
        bool crossfades;
    };
    for (const auto& [path, tempoPoints, crossfades] : {Variant{project, shape.tempoPoints, true},
                                                        Variant{oneTempo, 0, true},
                                                        Variant{butted, shape.tempoPoints, false}}) {
        if (fs::exists(path)) continue;
        fs::create_directories(path.parent_path());
        RPPLargeProject::SessionShape variant = shape;
        variant.tempoPoints = tempoPoints;
        variant.crossfades = crossfades;
        std::ofstream(path, std::ios::binary) << RPPLargeProject::generateSession(variant);
    }
    std::printf("%d tracks, %d clips over %d audio files (%d takes per track, each clip the part of a take at its "
                "position, 20 ms crossfades), %d tempo points, %d markers; REAPER project %.1f MB (media missing)\n",
                tracks, tracks * clipsPerTrack, tracks * std::min(takesPerTrack, clipsPerTrack), takesPerTrack,
                shape.tempoPoints, shape.markers, static_cast<double>(fs::file_size(project)) / (1024.0 * 1024.0));
    const TemporaryFolder scratch;
    fs::create_directories(scratch.path / "home");
    const std::vector<std::string> environment = {"LX_PTX_TEMPLATE_PACK=" + packs.proTools.string(),
                                                  "LX_STEINBERG_TEMPLATE_PACK=" + packs.steinberg.string()};
    const fs::path written = scratch.path / "keep" / "session.ptx";
    struct Row {
        std::string target;
        std::string label;
        fs::path source;
    };
    const Row rows[] = {
        {"ptx", "", project},
        {"cpr", "", project},
        {"npr", "", project},
        {"cpr", " (one tempo)", oneTempo},
        {"npr", " (one tempo)", oneTempo},
        {"rpp", " (from the written .ptx)", written},
    };
    bool allMet = true;
    for (const Row& row : rows) {
        const bool fromProTools = row.target == "rpp";
        std::string label = row.label;
        if (fromProTools && !fs::exists(row.source)) {
            // The first row was refused: the same session with butted clips, written untimed.
            const auto prepared = convert(butted, scratch.path / "butted" / "session.ptx", scratch.path / "home", environment);
            if (prepared.status == "succeeded") {
                fs::create_directories(written.parent_path());
                fs::copy_file(scratch.path / "butted" / "session.ptx", written);
                label = " (from the .ptx written from the session with butted clips: a Pro Tools session holds at most "
                        "65,536 fade settings)";
            } else {
                std::printf("  (.ptx of the session with butted clips: %s; %s)\n", prepared.status.c_str(),
                            prepared.reason.substr(0, 300).c_str());
            }
        }
        std::vector<Run> series;
        for (int run = 0; run < runs; ++run) {
            if (fromProTools && !fs::exists(row.source)) break;
            series.push_back(convert(row.source, scratch.path / row.target / ("session." + row.target),
                                     scratch.path / "home", environment));
            if (row.target == "ptx" && series.back().status == "succeeded" && !fs::exists(written)) {
                fs::create_directories(written.parent_path());
                fs::copy_file(scratch.path / "ptx" / "session.ptx", written);
            }
        }
        if (series.empty()) {
            std::printf("  to .%s%s: not run (no .ptx was written to convert)\n", row.target.c_str(), label.c_str());
            allMet = false;
            continue;
        }
        std::sort(series.begin(), series.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
        const Run& median = series[series.size() / 2];
        double peak = 0;
        for (const auto& run : series) peak = std::max(peak, run.peakMB);
        const bool met = median.status == "succeeded" && median.seconds < kGoalSeconds && peak < kGoalMB;
        allMet = allMet && met;
        std::printf("  to .%s%s: %s, %.2f s (median of %zu), peak %.0f MB: %s%s%s\n", row.target.c_str(),
                    label.c_str(), median.status.c_str(), median.seconds, series.size(), peak,
                    met ? "within" : "NOT within", " the goal (10 s, 2 GB)",
                    median.reason.empty() ? "" : ("; " + median.reason.substr(0, 300)).c_str());
    }
    return allMet ? 0 : 1;
}
