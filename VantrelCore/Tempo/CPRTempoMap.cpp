/*
 * Turns lists of tempo points into anchors that pin seconds to ticks, and converts positions both
 * ways across them. A builder drops points whose position is not finite, sorts the rest and
 * integrates segment by segment, each anchor resting on the one before it. The lookups find the
 * segment that reaches the position and apply the closed form matching the builders' arithmetic;
 * outside the anchors, the edge anchor's tempo carries on. A segment takes its ramp flag from its
 * end anchor and its constant tempo from its start anchor. No state is kept between calls.
 */
#include "VantrelCore/Tempo/CPRTempoMap.h"

#include <algorithm>
#include <cmath>

namespace CPRTempoMap {
namespace {

constexpr double kSecondsPerMinute = 60.0;

// NaN, an infinity, zero, a negative tempo or one no larger than kEpsilon gives kFallbackBPM, so
// the result can be divided by.
double effectiveDefault(double defaultBPM) {
    return std::isfinite(defaultBPM) && defaultBPM > kEpsilon ? defaultBPM : kFallbackBPM;
}

// The builders pass the default for the first point and the last anchor's tempo afterwards. Both
// are usable already, so each built anchor has a finite tempo above kEpsilon and the later
// divisions by bpm hold.
double usableBPM(double bpm, double previous) {
    return std::isfinite(bpm) && bpm > kEpsilon ? bpm : previous;
}

// Beats covered in dt seconds going from b0 to b1; a ramp is linear in beats.
double beatsOverSeconds(double dt, double b0, double b1, bool ramp) {
    // Without a ramp b1 has no influence: the starting tempo holds up to the end anchor, where the
    // new one takes over.
    if (!ramp) return (dt * b0) / kSecondsPerMinute;
    if (!(dt > 0.0 && std::isfinite(dt))) return 0.0;
    // Equal tempos would make the ramp formula 0/0, as log(1) is 0.
    if (std::fabs(b1 - b0) <= kEpsilon || b0 <= 0.0 || b1 <= 0.0) return (dt * b0) / kSecondsPerMinute;
    // Tempo linear in beats grows exponentially in time, so the average over the time is the
    // logarithmic mean of both tempos. From 60 to 120 in 0.693147 s: 0.693147 * 60 / (0.693147 *
    // 60) = 1 beat.
    return (dt * (b1 - b0)) / (std::log(b1 / b0) * kSecondsPerMinute);
}

// Seconds covered by the tick span from the previous anchor L.
double secondsOverTicks(double tick, const CPRTempoAnchor& last, double b1, bool ramp) {
    // Every path adds last.seconds, so the result is a position on the timeline, not a length.
    const double beats = (tick - last.tick) / kTicksPerQuarter;
    const double x = beats * kSecondsPerMinute;
    const double b0 = last.bpm;
    if (!ramp) return last.seconds + x / b0;
    if (!(beats > 0.0 && std::isfinite(beats))) return last.seconds;
    if (std::fabs(b1 - b0) <= kEpsilon || b0 <= 0.0 || b1 <= 0.0) return last.seconds + x / b0;
    // Inverse of the ramp formula in beatsOverSeconds: one beat from 60 to 120 takes 60 * ln 2 /
    // 60 = 0.693147 s.
    return last.seconds + (x * std::log(b1 / b0)) / (b1 - b0);
}

// Only the position is tested here; an unusable tempo is left to usableBPM. NaN keys must go
// before the sort, since they would break its ordering. Stability keeps points at one position in
// their given order, so the last of them sets the tempo that follows.
template <typename Point, typename Key>
std::vector<Point> finiteSorted(std::span<const Point> points, Key key) {
    std::vector<Point> kept;
    kept.reserve(points.size());
    for (const auto& point : points) {
        if (std::isfinite(key(point))) kept.push_back(point);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [&](const Point& a, const Point& b) { return key(a) < key(b); });
    return kept;
}

// The anchors in the order of one field. The builders return them in that order
// and importers ask for one position per clip, so a list already in order (no
// value missing, each at most the next) is used as it stands: a stable sort would
// leave it unchanged. Any other list is sorted into `storage`.
std::span<const CPRTempoAnchor> sortedBy(std::span<const CPRTempoAnchor> anchors, double CPRTempoAnchor::*field,
                                         std::vector<CPRTempoAnchor>& storage) {
    const auto outOfOrder = [field](const CPRTempoAnchor& a, const CPRTempoAnchor& b) { return !(a.*field <= b.*field); };
    if (std::adjacent_find(anchors.begin(), anchors.end(), outOfOrder) == anchors.end()) return anchors;
    storage.assign(anchors.begin(), anchors.end());
    std::stable_sort(storage.begin(), storage.end(),
                     [field](const CPRTempoAnchor& a, const CPRTempoAnchor& b) { return a.*field < b.*field; });
    // The span views the caller's vector, which therefore has to outlive it.
    return storage;
}

}  // namespace

std::vector<CPRTempoAnchor> buildTempoAnchorsFromSeconds(std::span<const CPRSecondsTempoPoint> points,
                                                         double defaultBPM) {
    const auto sorted = finiteSorted(points, [](const CPRSecondsTempoPoint& p) { return p.seconds; });
    const double fallback = effectiveDefault(defaultBPM);
    std::vector<CPRTempoAnchor> anchors;
    anchors.reserve(sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const auto& point = sorted[i];
        const double previous = i == 0 ? fallback : anchors.back().bpm;
        // The first anchor keeps its own time even when that is not 0, while its tick is 0. Its
        // ramp flag is cleared because no segment ends there.
        CPRTempoAnchor anchor{.seconds = point.seconds, .bpm = usableBPM(point.bpm, previous), .tick = 0.0,
                              .ramp = point.ramp && i > 0};
        if (i > 0) {
            const auto& last = anchors.back();
            anchor.seconds = std::max(anchor.seconds, last.seconds);
            // Uses the tempo after substitution: a ramp to an unusable tempo has equal ends and
            // counts as constant.
            const double beats = beatsOverSeconds(anchor.seconds - last.seconds, last.bpm, anchor.bpm, point.ramp);
            anchor.tick = last.tick + beats * kTicksPerQuarter;
        }
        anchors.push_back(anchor);
    }
    return anchors;
}

std::vector<CPRTempoAnchor> buildTempoAnchorsFromTicks(std::span<const CPRTickTempoPoint> points,
                                                       double defaultBPM) {
    const auto sorted = finiteSorted(points, [](const CPRTickTempoPoint& p) { return p.tick480; });
    const double fallback = effectiveDefault(defaultBPM);
    std::vector<CPRTempoAnchor> anchors;
    anchors.reserve(sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const auto& point = sorted[i];
        const double previous = i == 0 ? fallback : anchors.back().bpm;
        // The first anchor keeps its tick and defines 0 seconds, so earlier ticks lie at negative
        // times.
        CPRTempoAnchor anchor{.seconds = 0.0, .bpm = usableBPM(point.bpm, previous), .tick = point.tick480,
                              .ramp = point.ramp && i > 0};
        if (i > 0) {
            const auto& last = anchors.back();
            anchor.tick = std::max(anchor.tick, last.tick);
            anchor.seconds = secondsOverTicks(anchor.tick, last, anchor.bpm, point.ramp);
        }
        anchors.push_back(anchor);
    }
    return anchors;
}

double secondsAtTick(double tick, std::span<const CPRTempoAnchor> anchors, double defaultBPM) {
    if (anchors.empty()) return ((tick / kTicksPerQuarter) * kSecondsPerMinute) / effectiveDefault(defaultBPM);
    std::vector<CPRTempoAnchor> storage;
    const auto sorted = sortedBy(anchors, &CPRTempoAnchor::tick, storage);
    const auto atTempoOf = [tick](const CPRTempoAnchor& a) {
        return a.seconds + ((tick - a.tick) / kTicksPerQuarter * kSecondsPerMinute) / a.bpm;
    };
    if (tick <= sorted.front().tick) return atTempoOf(sorted.front());
    for (std::size_t k = 0; k + 1 < sorted.size(); ++k) {
        const auto& start = sorted[k];
        const auto& end = sorted[k + 1];
        // The first segment whose end reaches the tick answers, so a tick exactly on an inner
        // anchor belongs to the segment ending there. A NaN tick fails each comparison and falls
        // through to the last anchor, giving NaN.
        if (!(end.tick >= tick)) continue;
        const double beats = (tick - start.tick) / kTicksPerQuarter;
        if (end.ramp) {
            const double span = (end.tick - start.tick) / kTicksPerQuarter;
            // Anchors at one tick have no span to divide by; they use the constant-tempo formula
            // below, as does a nearly flat ramp.
            if (span > kEpsilon) {
                const double slope = (end.bpm - start.bpm) / span;
                if (std::fabs(slope) > kEpsilon) {
                    // The tempo at the tick over the starting tempo gives the elapsed time through
                    // its logarithm. Half a beat into a one-beat ramp from 60 to 120, slope is 60
                    // and the tempo 90: ln(90 / 60) * 60 / 60 = 0.405465 s. The lower bound keeps
                    // the logarithm's argument positive.
                    return start.seconds +
                           std::log(std::max(beats * slope + start.bpm, kEpsilon) / start.bpm) *
                               (kSecondsPerMinute / slope);
                }
            }
        }
        return start.seconds + (beats * kSecondsPerMinute) / start.bpm;
    }
    return atTempoOf(sorted.back());
}

double tickAtSeconds(double seconds, std::span<const CPRTempoAnchor> anchors, double defaultBPM) {
    if (anchors.empty()) return ((seconds * effectiveDefault(defaultBPM)) / kSecondsPerMinute) * kTicksPerQuarter;
    std::vector<CPRTempoAnchor> storage;
    const auto sorted = sortedBy(anchors, &CPRTempoAnchor::seconds, storage);
    const auto atTempoOf = [seconds](const CPRTempoAnchor& a) {
        return a.tick + (((seconds - a.seconds) * a.bpm) / kSecondsPerMinute) * kTicksPerQuarter;
    };
    if (seconds <= sorted.front().seconds) return atTempoOf(sorted.front());
    for (std::size_t k = 0; k + 1 < sorted.size(); ++k) {
        const auto& start = sorted[k];
        const auto& end = sorted[k + 1];
        if (!(end.seconds >= seconds)) continue;
        const double dt = seconds - start.seconds;
        if (end.ramp) {
            // The segment is chosen by seconds, but the slope is still per beat, because that is
            // how a ramp is defined.
            const double span = (end.tick - start.tick) / kTicksPerQuarter;
            if (span > kEpsilon) {
                const double slope = (end.bpm - start.bpm) / span;
                if (std::fabs(slope) > kEpsilon) {
                    // Solves the logarithm in secondsAtTick for the beats: 0.405465 s at slope 60
                    // from tempo 60 gives (1.5 - 1) * 60 / 60 = 0.5 beats, or 240 ticks.
                    return start.tick +
                           ((std::exp((dt * slope) / kSecondsPerMinute) - 1.0) * (start.bpm / slope)) *
                               kTicksPerQuarter;
                }
            }
        }
        return start.tick + ((dt * start.bpm) / kSecondsPerMinute) * kTicksPerQuarter;
    }
    return atTempoOf(sorted.back());
}

std::optional<std::int64_t> rescaleSampleCount(std::int64_t count, double fromRate, double toRate) {
    if (count <= 0) return std::nullopt;
    if (!(std::isfinite(toRate) && toRate > 0.0)) return std::nullopt;
    // An unknown source rate leaves the count unscaled, but only once the target rate has proved
    // usable.
    if (!(std::isfinite(fromRate) && fromRate > 0.0)) return count;
    const double v = (toRate * static_cast<double>(count)) / fromRate;
    // 2^63 is exact as a double, whereas the largest int64 value is not and would round up to it.
    // The check after rounding therefore excludes 2^63 itself, which the cast could not represent.
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (!std::isfinite(v) || !(v > 0.0) || v > kTwoTo63) return std::nullopt;
    // A small positive value can round to 0, which is returned as a count: 1 sample from 48000 to
    // 8000 is 0.167 and gives 0, not nullopt.
    const double rounded = std::round(v);  // halves away from zero
    if (rounded >= kTwoTo63) return std::nullopt;
    return static_cast<std::int64_t>(rounded);
}

}  // namespace CPRTempoMap
