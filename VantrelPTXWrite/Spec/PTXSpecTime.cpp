/*
 * Converts between seconds and ticks by walking the tempo map segment by segment from tick 0,
 * which is time 0. Both directions work on a sorted copy of the map and use the same lookups for
 * the tempo in force and the next point, so they agree on where a segment ends. Seconds to ticks
 * walks forwards for times from 0 on and backwards for negative ones; ticks to seconds adds up the
 * segments between 0 and the position.
 */
#include "VantrelPTXWrite/Spec/PTXSpecTime.h"

#include "VantrelCore/Model/QRBTicks.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace {

constexpr double kTicks = static_cast<double>(kQRBTicksPerQuarterNote);

// The stable sort keeps points on the same tick in map order, so the last of them sets the tempo.
std::vector<PTXTempoPointSpec> sorted(std::span<const PTXTempoPointSpec> map) {
    std::vector<PTXTempoPointSpec> points(map.begin(), map.end());
    std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });
    return points;
}

// A tempo of zero or below would stop time; it counts as the smallest tempo.
double usable(double bpm) { return std::max(bpm, 0.000001); }

// Needs at least one point; callers handle the empty map first.
double tempoAt(const std::vector<PTXTempoPointSpec>& points, double tick) {
    double bpm = points.front().bpm;
    for (const auto& p : points) {
        if (static_cast<double>(p.tick) > tick) break;
        bpm = p.bpm;
    }
    return usable(bpm);
}

// Strictly after `tick`, so a walk that jumps to the result moves forward and ends.
std::optional<double> firstPointAfter(const std::vector<PTXTempoPointSpec>& points, double tick) {
    for (const auto& p : points)
        if (static_cast<double>(p.tick) > tick) return static_cast<double>(p.tick);
    return std::nullopt;
}

std::int64_t rounded(double ticks, double seconds) {
    const double r = std::round(ticks);  // halves away from zero
    // 2^63 itself does not fit, while -2^63 does, hence >= above and < below.
    if (!std::isfinite(r) || r >= 9.2233720368547758e18 || r < -9.2233720368547758e18)
        throw BuildFailure::of(BuildFailure::Code::time,
                               "The time " + std::to_string(seconds) + " s has no tick position that fits 64 bits");
    return static_cast<std::int64_t>(r);
}

}  // namespace

std::int64_t convertSecondsToTicks(double s, std::span<const PTXTempoPointSpec> tempoMap) {
    if (tempoMap.empty()) return rounded(s * 120.0 / 60.0 * kTicks, s);
    const auto points = sorted(tempoMap);
    double c = 0;
    double e = 0;
    // In both walks `c` is a tick already reached and `e` its time in seconds.
    if (s >= 0) {
        while (true) {
            const double b = tempoAt(points, c);
            const auto n = firstPointAfter(points, c);
            const double timeAtN = n ? e + (*n - c) / kTicks * 60.0 / b : 0;
            // With 60 BPM from 0 and 120 from 960,000, 1.5 s passes the point at 1 s and ends at
            // 960,000 + 0.5 * 2 * 960,000 = 1,920,000.
            if (!n || timeAtN >= s) return rounded(c + (s - e) * b / 60.0 * kTicks, s);
            c = *n;
            e = timeAtN;
        }
    }
    while (true) {
        const PTXTempoPointSpec* before = nullptr;
        // Ends on the last point strictly before `c`, whose tempo holds from there up to `c`.
        for (const auto& p : points)
            if (static_cast<double>(p.tick) < c) before = &p;
        if (!before) return rounded(c + (s - e) * usable(points.front().bpm) / 60.0 * kTicks, s);
        const double p = static_cast<double>(before->tick);
        const double bpm = usable(before->bpm);
        const double timeAtP = e + (p - c) / kTicks * 60.0 / bpm;
        if (s >= timeAtP) return rounded(c + (s - e) * bpm / 60.0 * kTicks, s);
        c = p;
        e = timeAtP;
    }
}

double convertTicksToSeconds(std::int64_t t, std::span<const PTXTempoPointSpec> tempoMap) {
    const double ticks = static_cast<double>(t);
    if (tempoMap.empty()) return ticks / kTicks * 60.0 / 120.0;
    const auto points = sorted(tempoMap);
    const double from = std::min(0.0, ticks);
    const double to = std::max(0.0, ticks);
    double sum = 0;
    for (double c = from; c < to;) {
        const double b = tempoAt(points, c);
        const auto next = firstPointAfter(points, c);
        const double stepEnd = next ? std::min(*next, to) : to;
        sum += (stepEnd - c) / kTicks * 60.0 / b;
        c = stepEnd;
    }
    // For a negative position the loop summed the stretch from it up to 0, so the sign is turned.
    return ticks < 0 ? -sum : sum;
}
