// Speed and peak memory of "inspect" through the engine program, whole process,
// on a generated session of 1,000 tracks (54,000 audio items with fades, 6,000
// MIDI items, 300 markers, 40 tempo points, volume automation; about 50 MB):
//   EngineInspectBenchmark [folder]
// It inspects the session twice: with every audio item playing one existing WAV
// file, and with each item playing its own file, all missing (the answer then
// lists only the missing files that fit in a line). Beside each run it times
// "wc -l" on the same file as the floor of reading it. Run it under
// "taskset -c N" to hold the engine to one core.
#include "VantrelEngine/testsupport/EngineProcess.h"
#include "VantrelEngineProtocol/EngineProtocolCodec.h"
#include "VantrelRPPRead/testsupport/RPPLargeProject.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using VantrelEngineProtocol::Envelope;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One second of stereo 16-bit silence at 48 kHz.
void writeWave(const fs::path& path) {
    const std::uint32_t dataBytes = 48'000 * 4;
    std::string bytes = "RIFF";
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF); };
    auto u16 = [&](std::uint16_t v) { bytes += static_cast<char>(v & 0xFF); bytes += static_cast<char>(v >> 8); };
    u32(36 + dataBytes);
    bytes += "WAVEfmt ";
    u32(16); u16(1); u16(2); u32(48'000); u32(48'000 * 4); u16(4); u16(16);
    bytes += "data";
    u32(dataBytes);
    bytes.append(dataBytes, '\0');
    std::ofstream(path, std::ios::binary) << bytes;
}

double timeWordCount(const fs::path& file) {
    const std::string path = file.string();
    char* arguments[] = {const_cast<char*>("wc"), const_cast<char*>("-l"), const_cast<char*>(path.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, "wc", &actions, nullptr, arguments, environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return secondsSince(start);
}

void inspect(const char* label, const fs::path& project, const fs::path& home) {
    const double wordCount = timeWordCount(project);
    const auto start = Clock::now();
    EngineProcess engine({"--internal-protocol-v1"}, home);
    engine.sendLine(requestLine("i1", "inspect", R"({"sourcePath":")" + project.string() + R"("})"));
    const std::vector<Envelope> events = engine.readUntilResult("i1");
    const double answered = secondsSince(start);
    const long peakKB = peakResidentKB(engine.processID());
    const double processor = processorSeconds(engine.processID());
    engine.waitForExit();
    const double whole = secondsSince(start);

    std::printf("%s: %.1f MB; wc -l %.3f s\n", label, static_cast<double>(fs::file_size(project)) / 1e6, wordCount);
    for (const Envelope& event : events) {
        if (event.type == "diagnostic") {
            std::printf("  warning: %s\n", VantrelEngineProtocol::encodeValue(event.payload.at("details")).c_str());
        }
        if (event.type != "result") continue;
        const auto* details = VantrelEngineProtocol::member(event.payload, "details");
        std::printf("  %s", event.payload.at("status").asString()->c_str());
        if (details && details->asObject()) {
            const auto& d = *details->asObject();
            std::printf(": %lld tracks, %lld audio clips, %lld MIDI clips, %lld fades, %lld pool files, "
                        "%lld unavailable, %zu listed as missing",
                        static_cast<long long>(*d.at("trackCount").asInteger()),
                        static_cast<long long>(*d.at("audioClipCount").asInteger()),
                        static_cast<long long>(*d.at("midiClipCount").asInteger()),
                        static_cast<long long>(*d.at("fadeCount").asInteger()),
                        static_cast<long long>(*d.at("poolFileCount").asInteger()),
                        static_cast<long long>(*d.at("unavailableMediaCount").asInteger()),
                        d.at("missingMedia").asArray()->size());
        }
        std::printf("\n");
    }
    std::printf("  answered after %.3f s (%.3f s processor), process ended after %.3f s, peak memory %.1f MB\n",
                answered, processor, whole, static_cast<double>(peakKB) / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    const TemporaryFolder scratch;
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : scratch.path;
    fs::create_directories(folder / "home");
    const fs::path shared = folder / "session-one-file.rpp";
    const fs::path missing = folder / "session-missing-files.rpp";
    if (!fs::exists(shared)) {
        writeWave(folder / "media.wav");
        std::ofstream(shared, std::ios::binary)
            << RPPLargeProject::generateSession({.sharedMediaFile = (folder / "media.wav").string()});
    }
    if (!fs::exists(missing)) std::ofstream(missing, std::ios::binary) << RPPLargeProject::generateSession({});
    inspect("one existing file for every item", shared, folder / "home");
    inspect("a missing file for every item", missing, folder / "home");
    return 0;
}
