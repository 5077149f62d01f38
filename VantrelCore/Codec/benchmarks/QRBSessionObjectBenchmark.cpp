// Time of the session object mapping over the large synthetic session (1,000
// tracks, 100,000 clips): building the JSON tree, printing it, parsing it and
// reading the session back. The document text form, its validation and the file
// hop are measured by the QRB boundary's own benchmark.
//
// Usage: QRBSessionObjectBenchmark [--clips N] [--tracks N]

#include "VantrelCore/Codec/QRBSessionObject.h"
#include "VantrelCore/Model/testsupport/QRBTestSessions.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    QRBTestSessions::LargeSessionParameters parameters;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--clips") == 0) parameters.clipCount = std::stoll(argv[i + 1]);
        if (std::strcmp(argv[i], "--tracks") == 0) parameters.trackCount = std::stoll(argv[i + 1]);
    }
    auto start = Clock::now();
    const QRBSession session = QRBTestSessions::largeSession(parameters);
    std::fprintf(stderr, "build      %7.3f s\n", secondsSince(start));

    start = Clock::now();
    const nlohmann::json object = encodeSessionObject(session);
    std::fprintf(stderr, "encode     %7.3f s\n", secondsSince(start));

    start = Clock::now();
    const std::string text = object.dump();
    std::fprintf(stderr, "print      %7.3f s  %.1f MiB\n", secondsSince(start), static_cast<double>(text.size()) / (1 << 20));

    start = Clock::now();
    const nlohmann::json parsed = nlohmann::json::parse(text);
    std::fprintf(stderr, "parse      %7.3f s\n", secondsSince(start));

    start = Clock::now();
    const QRBSession decoded = decodeSessionObject(parsed);
    std::fprintf(stderr, "decode     %7.3f s  %zu tracks\n", secondsSince(start), decoded.tracks.size());
    return decoded.tracks.size() == session.tracks.size() ? 0 : 1;
}
