#pragma once

#include <cstdint>

// Ticks count 960,000 per quarter note.

// One point of the tempo map.
struct QRBTempoPoint {
    std::int64_t tick = 0;
    double bpm = 120.0;   // quarter notes per minute from this point on
    bool linear = false;  // ramps linearly to the next point instead of jumping there
    friend bool operator==(const QRBTempoPoint&, const QRBTempoPoint&) = default;
};

// One point of the meter (time signature) map; 6/8 is num 6, denom 8.
struct QRBMeterPoint {
    std::int64_t tick = 0;
    std::int64_t bar = 1;  // counted from 1
    std::int64_t num = 4;
    std::int64_t denom = 4;
    friend bool operator==(const QRBMeterPoint&, const QRBMeterPoint&) = default;
};
