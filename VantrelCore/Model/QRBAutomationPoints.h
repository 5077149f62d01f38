#pragma once

#include <cstdint>

// The points of automation lanes, clip gain envelopes and panner lanes. A lane
// is held as std::optional<std::vector<Point>>: no list means the source has no
// such lane, an empty list is a lane without points; the two stay distinct.

// A real-valued point; on gain lanes `value` is decibels and negative infinity
// means silence.
struct QRBBreakpoint {
    std::int64_t position = 0;  // samples at the session rate; the lane gives the axis
    double value = 0.0;
    std::int64_t extra = 0;     // envelope shape code of the source (REAPER), 0 when none
    friend bool operator==(const QRBBreakpoint&, const QRBBreakpoint&) = default;
};

// An integer-valued point: pans from -100 (left) to 100 (right), or percentages.
struct QRBIntegerPoint {
    std::int64_t position = 0;
    std::int64_t value = 0;
    std::int64_t extra = 0;     // carried unchanged from reader to writer
    friend bool operator==(const QRBIntegerPoint&, const QRBIntegerPoint&) = default;
};

// An on/off point; the state holds from this point on (on a mute lane, true = muted).
struct QRBSwitchPoint {
    std::int64_t position = 0;
    bool on = false;
    friend bool operator==(const QRBSwitchPoint&, const QRBSwitchPoint&) = default;
};
