// Time of the session object mapping over the large synthetic session (1,000
// tracks, 100,000 clips): building the JSON tree, printing it, parsing it and
// reading the session back, beside the document writer's streamed text of the
// same session, which builds no tree. The document text form, its validation
// and the file hop are measured by the QRB boundary's own benchmark.
//
// Usage: QRBSessionObjectBenchmark [--clips N] [--tracks N] [--midi-sources N] [--notes N]
// (--notes: notes per MIDI source). Wall and processor time of each step.

#include "VantrelCore/Codec/QRBSessionObject.h"
#include "VantrelCore/Codec/detail/QRBJSONWriter.h"
#include "VantrelCore/Model/testsupport/QRBTestSessions.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

struct Stopwatch {
    Clock::time_point wall = Clock::now();
    std::clock_t cpu = std::clock();

    void report(const char* step, const std::string& extra = {}) const {
        std::fprintf(stderr, "%-10s %7.3f s wall %7.3f s cpu%s\n", step,
                     std::chrono::duration<double>(Clock::now() - wall).count(),
                     static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC, extra.c_str());
    }
};

std::string mebibytes(std::size_t bytes) {
    char text[32];
    std::snprintf(text, sizeof(text), "  %.1f MiB", static_cast<double>(bytes) / (1 << 20));
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    QRBTestSessions::LargeSessionParameters parameters;
    for (int i = 1; i + 1 < argc; i += 2) {
        const long long value = std::stoll(argv[i + 1]);
        if (std::strcmp(argv[i], "--clips") == 0) parameters.clipCount = value;
        if (std::strcmp(argv[i], "--tracks") == 0) parameters.trackCount = value;
        if (std::strcmp(argv[i], "--midi-sources") == 0) parameters.midiSourceCount = value;
        if (std::strcmp(argv[i], "--notes") == 0) parameters.notesPerMIDISource = value;
    }
    Stopwatch watch;
    const QRBSession session = QRBTestSessions::largeSession(parameters);
    watch.report("build");

    watch = Stopwatch{};
    const nlohmann::json object = encodeSessionObject(session);
    watch.report("encode");

    watch = Stopwatch{};
    const std::string text = object.dump();
    watch.report("print", mebibytes(text.size()));

    watch = Stopwatch{};
    QRBSerialization::detail::JSONWriter writer(false);
    const QRBJSONPath root;
    QRBSerialization::detail::writeSessionText(writer, session, root / "session", 0);
    const std::string streamed = writer.take();
    watch.report("stream", mebibytes(streamed.size()));

    watch = Stopwatch{};
    const nlohmann::json parsed = nlohmann::json::parse(text);
    watch.report("parse");

    watch = Stopwatch{};
    const QRBSession decoded = decodeSessionObject(parsed);
    watch.report("decode", "  " + std::to_string(decoded.tracks.size()) + " tracks");
    return decoded.tracks.size() == session.tracks.size() ? 0 : 1;
}
