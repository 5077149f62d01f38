// Parse speed and peak memory of the REAPER project loader on a generated
// project of about 50 MB (thousands of tracks and items, MIDI, envelopes, FX).
//   RPPReadBenchmark [file]   generates the file when it is missing, then
//   measures the load in a fresh process image so the peak memory is the loader's.
#include "VantrelCore/PlatformFileIO.h"
#include "VantrelRPPRead/RPPInspection.h"
#include "VantrelRPPRead/RPPProjectReader.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr std::size_t kTargetBytes = 50u * 1024u * 1024u;

void appendEnvelope(std::string& out, const char* name, int points) {
    out += "    <" + std::string(name) + "\n      ACT 1 -1\n";
    for (int p = 0; p < points; ++p) out += "      PT " + std::to_string(p * 0.5) + " 0.5 0\n";
    out += "    >\n";
}

void appendItem(std::string& out, int track, int item) {
    out += "    <ITEM\n      POSITION " + std::to_string(item * 4.0) + "\n      LENGTH 3.5\n      LOOP 0\n"
           "      FADEIN 1 0.01 0 1 0 0 0\n      FADEOUT 1 0.01 0 1 0 0 0\n      MUTE 0 0\n"
           "      IGUID {00000000-0000-0000-0000-000000000000}\n      NAME \"Take " + std::to_string(item) + "\"\n"
           "      VOLPAN 1 0 1 -1\n      SOFFS 0\n      PLAYRATE 1 1 0 -1 0 0.0025\n      CHANMODE 0\n";
    if ((track + item) % 3 == 0) {
        out += "      <SOURCE MIDI\n        HASDATA 1 960 QN\n        POOLEDEVTS {11111111-2222-3333-4444-555555555555}\n";
        for (int e = 0; e < 60; ++e) {
            out += "        E 0 90 3c 64\n        E 240 80 3c 00\n        E 0 b0 07 64\n";
        }
        out += "      >\n";
    } else {
        out += "      <SOURCE WAVE\n        FILE \"Audio/track " + std::to_string(track) + " take " +
               std::to_string(item) + ".wav\"\n      >\n";
        appendEnvelope(out, "VOLENV", 8);
    }
    out += "    >\n";
}

std::string generateProject() {
    std::string out = "<REAPER_PROJECT 0.1 \"7.18/linux-x86_64\" 1700000000\n  SAMPLERATE 48000 0 0\n  TEMPO 120 4 4\n"
                      "  <TEMPOENVEX\n    PT 0 120 1\n    PT 60 90 0\n  >\n";
    for (int track = 0; out.size() < kTargetBytes; ++track) {
        out += "  <TRACK {00000000-0000-0000-0000-" + std::to_string(100000000000 + track) + "}\n";
        out += "    NAME \"Track " + std::to_string(track) + "\"\n    VOLPAN 0.8 0.1 -1 -1 1\n    MUTESOLO 0 0 0\n"
               "    NCHAN 2\n    MAINSEND 1 0\n    AUXRECV 0 0 1 0 0 0 0 0 0 -1:U 0 -1 ''\n";
        appendEnvelope(out, "VOLENV2", 40);
        appendEnvelope(out, "PANENV2", 20);
        out += "    <FXCHAIN\n      BYPASS 0 0 0\n      <VST \"VST: ReaEQ (Cockos)\" reaeq.dll 0 \"\" 1919247729\n";
        for (int line = 0; line < 8; ++line) out += "        cWVyZXFyZXFyZXFyZXFyZXFyZXFyZXFyZXFyZXFyZXFyZXFyZXFyZXE=\n";
        out += "      >\n      FXID {F}\n      WET 1\n    >\n";
        for (int item = 0; item < 20; ++item) appendItem(out, track, item);
        out += "  >\n";
    }
    return out + ">\n";
}

long peakResidentKB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path file = argc > 1 ? argv[1] : "rpp-benchmark-50mb.rpp";
    if (!std::filesystem::exists(file)) {
        PlatformFileIO::writeDurably(generateProject(), file);
        const std::string fileText = file.string();
        execl("/proc/self/exe", argv[0], fileText.c_str(), static_cast<char*>(nullptr));
        std::perror("exec");
        return 1;
    }
    const long baselineKB = peakResidentKB();
    const double megabytes = static_cast<double>(std::filesystem::file_size(file)) / (1024.0 * 1024.0);
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto project = loadRPPProject(file);
    const auto seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double peakMB = static_cast<double>(peakResidentKB()) / 1024.0;
    // The same bytes again from memory: decoding, parsing and validation alone.
    const auto bytes = PlatformFileIO::readFile(file);
    double bestInMemory = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto begin = Clock::now();
        const auto again = loadRPPProjectFromBytes(bytes);
        bestInMemory = std::min(bestInMemory, std::chrono::duration<double>(Clock::now() - begin).count());
    }
    const auto inspection = inspectRPPProject(project);
    std::fprintf(stderr,
                 "file %.1f MB, %lld tracks, %lld items (%lld MIDI)\n"
                 "load from the file %.3f s = %.1f MB/s; peak memory %.1f MB (%.2f x file; %.1f MB before loading)\n"
                 "load from memory (best of 3) %.3f s = %.1f MB/s\n",
                 megabytes, static_cast<long long>(inspection.trackCount),
                 static_cast<long long>(inspection.itemCount), static_cast<long long>(inspection.midiItemCount),
                 seconds, megabytes / seconds, peakMB, peakMB / megabytes, static_cast<double>(baselineKB) / 1024.0,
                 bestInMemory, megabytes / bestInMemory);
    return 0;
}
