// Time of the comparison of a written session with its source as the session
// grows: the large synthetic session at 1, 3 and 10 times a base size (tracks,
// clips, pool files, markers, MIDI and automation alike), set against a copy
// in which every other track is renamed as a lane track ("Vox_Lane02") and
// every track's level is changed, so each track, clip, send and lane is looked
// up and every track has a difference. The check's cost should grow as the
// session does: the last column is the time per element relative to the
// smallest size, about 1 when the cost is linear.
//
// Usage: QRBSessionComparisonBenchmark [--tracks N] [--clips N] (the base size;
// 200 tracks and 20,000 clips by default). Best wall time of three runs.

#include "VantrelCore/Model/testsupport/QRBTestSessions.h"
#include "VantrelCore/Rules/QRBSessionComparison.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

QRBTestSessions::LargeSessionParameters scaled(std::int64_t tracks, std::int64_t clips, std::int64_t factor) {
    QRBTestSessions::LargeSessionParameters p;
    p.trackCount = tracks * factor;
    p.clipCount = clips * factor;
    p.poolFileCount = clips / 50 * factor;
    p.markerCount = clips / 100 * factor;
    p.tempoPointCount = 20 * factor;
    p.midiSourceCount = tracks / 2 * factor;
    p.midiClipCount = tracks * 5 * factor;
    return p;
}

QRBSession writtenFrom(const QRBSession& source) {
    QRBSession written = source;
    written.sourceFormat = "cpr";  // read back by the Steinberg reader
    for (std::size_t i = 0; i < written.tracks.size(); ++i) {
        QRBTrack& track = written.tracks[i];
        if (i % 2 == 1) track.name += "_Lane02";
        track.volume = std::vector<QRBBreakpoint>{{.position = 0, .value = 1.96}};
        for (auto& send : track.sends) send.preFader = !send.preFader;
    }
    return written;
}

double bestSeconds(const QRBSession& source, const QRBSession& written, std::size_t& differences) {
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
        const auto start = Clock::now();
        differences = QRBSessionComparison::compare(source, written).size();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    std::int64_t tracks = 200;
    std::int64_t clips = 20'000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--tracks") == 0) tracks = std::stoll(argv[i + 1]);
        if (std::strcmp(argv[i], "--clips") == 0) clips = std::stoll(argv[i + 1]);
    }
    std::fprintf(stderr, "%-7s %8s %9s %12s %10s %14s\n", "factor", "tracks", "clips", "differences", "seconds", "per element");
    double base = 0.0;
    for (const std::int64_t factor : {1, 3, 10}) {
        const auto parameters = scaled(tracks, clips, factor);
        const QRBSession source = QRBTestSessions::largeSession(parameters);
        const QRBSession written = writtenFrom(source);
        std::size_t differences = 0;
        const double seconds = bestSeconds(source, written, differences);
        const double perElement = seconds / static_cast<double>(factor);
        if (factor == 1) base = perElement;
        std::fprintf(stderr, "%-7lld %8lld %9lld %12zu %10.4f %14.2f\n", static_cast<long long>(factor),
                     static_cast<long long>(parameters.trackCount), static_cast<long long>(parameters.clipCount),
                     differences, seconds, base > 0 ? perElement / base : 0.0);
    }
    return 0;
}
