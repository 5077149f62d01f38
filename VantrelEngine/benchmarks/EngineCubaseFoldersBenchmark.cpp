// Cubase projects of many folder tracks, each folder holding a few audio tracks, built
// by the Cubase/Nuendo writer in this process (the builder alone: no source to read,
// no media, no engine process), from the pack the corpus test harvests:
//   EngineCubaseFoldersBenchmark <folder> [--tracks-per-folder N] [--nested] [--loose N] [--midi]
//                                [--alternate] [--instrument] [--runs N] FOLDERS...
// e.g. 200 1000. For each number of folders it prints the build's time (the median of
// the runs, on the clock and in processor time), its peak memory so far, the project's
// size and its SHA-256, so that two builds of the writer can be compared for their
// speed and their bytes. With --nested every second folder goes into the one before it
// (after its tracks), with --loose N each top-level folder is followed by N audio tracks
// of no folder, and with --midi each folder holds a MIDI track after its audio tracks.
// With --alternate the loose tracks are audio and MIDI tracks in turn (a MIDI track
// first), and with --instrument every MIDI track is an instrument track with a part of
// one note (the same source on every second track, so that parts are shared across the
// project) and a volume lane.
// The pack is harvested once into the folder and kept.
#include "VantrelCore/Platform/SHA256Digest.h"
#include "VantrelEngine/testsupport/EngineTemplatePacks.h"
#include "VantrelSteinbergTarget/Build/CPRProjectBuilder.h"
#include "VantrelTemplatePack/TemplatePack.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double processorSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

double peakMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The audio track format the pack holds a brick of (its stereo brick, else its mono one).
std::string trackFormat(const TemplatePack& pack) {
    for (const std::string_view format : {"stereo", "mono"})
        if (TemplatePacks::findAvailable(pack, *CPRProjectBuilder::audioTrackTemplateFor(format)))
            return std::string(format);
    throw std::runtime_error("the pack holds no stereo or mono audio track brick");
}

struct Shape {
    int tracksPerFolder = 3;
    bool nested = false;
    int loose = 0;
    bool midi = false;
    bool alternate = false;
    bool instrument = false;
};

// A MIDI track of the shape: an instrument track with a part and a volume lane, or a
// plain MIDI track.
CPRMidiTrackSpec midiTrack(std::string name, std::size_t index, const Shape& shape) {
    CPRMidiTrackSpec track;
    track.name = std::move(name);
    if (!shape.instrument) return track;
    track.kind = "instr";
    const CPRMidiEventModel note{0.0, 0, CPRMidiNote{48 + static_cast<int>(index % 12), 100, 480.0}};
    track.clips = {{.sourceID = index % 2 == 0 ? "shared" : "own " + std::to_string(index),
                    .name = "Part",
                    .length = 960.0,
                    .events = {note},
                    .shares = std::nullopt}};
    track.automationLanes["volume"] = {{.seconds = 0.0, .value = -6.0}, {.seconds = 1.0, .value = 0.0}};
    return track;
}

// `folders` folders of audio tracks without clips, in the order of the shape.
CPRSessionSpec session(int folders, const Shape& shape, const std::string& format) {
    CPRSessionSpec s;
    s.sampleRate = 48000.0;
    std::vector<CPRFolderPlan> plans;
    const auto place = [&](CPRTrackPlace::Kind kind, std::size_t index) {
        CPRTrackPlace placed;
        placed.kind = kind;
        placed.index = static_cast<std::int64_t>(index);
        s.trackOrder.push_back(placed);
    };
    for (int f = 0; f < folders; ++f) {
        CPRFolderPlan plan;
        plan.name = "Folder " + std::to_string(f + 1);
        plan.isOpen = f % 2 == 0;
        for (int t = 0; t < shape.tracksPerFolder; ++t) {
            CPRFolderChild child;
            child.index = static_cast<std::int64_t>(s.audioTracks.size());
            plan.children.push_back(child);
            CPRAudioTrackSpec track;
            track.name = plan.name + " track " + std::to_string(t + 1);
            track.format = format;
            s.audioTracks.push_back(std::move(track));
        }
        if (shape.midi) {
            CPRFolderChild child;
            child.kind = CPRFolderChild::Kind::midiTrack;
            child.index = static_cast<std::int64_t>(s.midiTracks.size());
            plan.children.push_back(child);
            s.midiTracks.push_back(midiTrack(plan.name + " MIDI", s.midiTracks.size(), shape));
        }
        if (shape.nested && f % 2 == 1) {
            CPRFolderChild child;
            child.kind = CPRFolderChild::Kind::folder;
            child.folder.push_back(std::move(plan));
            plans.back().children.push_back(std::move(child));
            continue;
        }
        place(CPRTrackPlace::Kind::folder, plans.size());
        plans.push_back(std::move(plan));
        for (int t = 0; t < shape.loose; ++t) {
            if (shape.alternate && t % 2 == 0) {
                place(CPRTrackPlace::Kind::midiTrack, s.midiTracks.size());
                s.midiTracks.push_back(midiTrack("MIDI " + std::to_string(s.midiTracks.size() + 1), s.midiTracks.size(), shape));
                continue;
            }
            place(CPRTrackPlace::Kind::audioTrack, s.audioTracks.size());
            CPRAudioTrackSpec track;
            track.name = "Track " + std::to_string(s.audioTracks.size() + 1);
            track.format = format;
            s.audioTracks.push_back(std::move(track));
        }
    }
    s.folders = std::move(plans);
    return s;
}

struct Run {
    double wall = 0;
    double processor = 0;
};

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 3) {
        std::fprintf(stderr, "usage: EngineCubaseFoldersBenchmark <folder> [--tracks-per-folder N] [--nested] [--loose N] [--midi] "
                             "[--alternate] [--instrument] [--runs N] FOLDERS...\n");
        return 2;
    }
    const fs::path root = fs::absolute(argv[1]);
    Shape shape;
    int runs = 1;
    std::vector<int> counts;
    for (int i = 2; i < argc; ++i) {
        const std::string_view option = argv[i];
        const auto value = [&] { return i + 1 < argc ? std::max(0, std::atoi(argv[++i])) : 0; };
        if (option == "--tracks-per-folder") shape.tracksPerFolder = value();
        else if (option == "--runs") runs = std::max(1, value());
        else if (option == "--nested") shape.nested = true;
        else if (option == "--loose") shape.loose = value();
        else if (option == "--midi") shape.midi = true;
        else if (option == "--alternate") shape.alternate = true;
        else if (option == "--instrument") shape.instrument = true;
        else counts.push_back(std::max(1, std::atoi(argv[i])));
    }
    try {
        fs::create_directories(root);
        const auto pack = TemplatePackCodec::readFile(EngineTemplatePacks::harvest(root).steinberg);
        const auto format = trackFormat(pack);
        std::printf("%d %s audio track(s)%s per folder%s, %d loose%s after each, %s MIDI tracks, %d run(s) each\n",
                    shape.tracksPerFolder, format.c_str(), shape.midi ? " and a MIDI track" : "",
                    shape.nested ? ", every second folder nested" : "", shape.loose,
                    shape.alternate ? " (MIDI and audio in turn)" : "", shape.instrument ? "instrument" : "plain", runs);
        for (const int folders : counts) {
            const auto spec = session(folders, shape, format);
            std::vector<Run> times;
            std::vector<std::byte> bytes;
            for (int r = 0; r < runs; ++r) {
                const auto wall = Clock::now();
                const auto processor = processorSeconds();
                bytes = CPRProjectBuilder::buildSession(pack, root / "Folders.cpr", spec);
                times.push_back({std::chrono::duration<double>(Clock::now() - wall).count(), processorSeconds() - processor});
            }
            std::sort(times.begin(), times.end(), [](const Run& a, const Run& b) { return a.wall < b.wall; });
            const auto& median = times[times.size() / 2];
            std::printf("%5d folders %6zu tracks: %8.2f s (processor %8.2f s), peak %7.0f MB, %11zu bytes, sha256 %s\n",
                        folders, spec.audioTracks.size() + spec.midiTracks.size(), median.wall, median.processor, peakMB(), bytes.size(),
                        SHA256Digest::hex(bytes).c_str());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "EngineCubaseFoldersBenchmark: %s\n", error.what());
        return 1;
    }
    return 0;
}
