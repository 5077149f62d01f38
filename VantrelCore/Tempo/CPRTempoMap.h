#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// One anchor of a tempo map: a musical position (480 ticks per quarter note)
// pinned to a time in seconds from the session origin.
struct CPRTempoAnchor {
    double seconds = 0.0;
    double bpm = 120.0;
    double tick = 0.0;
    // True when the tempo moves linearly (in beats) from the previous anchor's
    // bpm to this anchor's bpm over the segment that ends here.
    bool ramp = false;
    friend bool operator==(const CPRTempoAnchor&, const CPRTempoAnchor&) = default;
};

// A tempo point timed in seconds.
struct CPRSecondsTempoPoint {
    double seconds = 0.0;
    double bpm = 120.0;
    bool ramp = false;
};

// A tempo point timed in ticks at 480 per quarter note.
struct CPRTickTempoPoint {
    double tick480 = 0.0;
    double bpm = 120.0;
    bool ramp = false;
};

// The tempo map shared by every reader and writer that turns musical positions
// into time and back. All functions are pure and never fail: unusable inputs
// are dropped or replaced as documented, and the arithmetic order is fixed so
// that two callers agree to the last bit.
namespace CPRTempoMap {

inline constexpr double kTicksPerQuarter = 480.0;
inline constexpr double kFallbackBPM = 120.0;
inline constexpr double kEpsilon = 1e-9;

// Anchors for points timed in seconds; the first anchor sits at tick 0.
std::vector<CPRTempoAnchor> buildTempoAnchorsFromSeconds(std::span<const CPRSecondsTempoPoint> points,
                                                         double defaultBPM);

// Anchors for points timed in ticks; the first anchor sits at 0 seconds.
std::vector<CPRTempoAnchor> buildTempoAnchorsFromTicks(std::span<const CPRTickTempoPoint> points,
                                                       double defaultBPM);

// Seconds at a tick position (480 per quarter note); extrapolates beyond the anchors.
double secondsAtTick(double tick, std::span<const CPRTempoAnchor> anchors, double defaultBPM);

// Tick position (480 per quarter note, unrounded) at a time in seconds.
double tickAtSeconds(double seconds, std::span<const CPRTempoAnchor> anchors, double defaultBPM);

// A sample count rescaled from one rate to another, rounded half away from
// zero; nothing when the count, the rates or the result are unusable.
std::optional<std::int64_t> rescaleSampleCount(std::int64_t count, double fromRate, double toRate);

}  // namespace CPRTempoMap
