#pragma once

#include <cstdint>

// One volume breakpoint as a session stores it: position in samples, the gain
// in decibels and the stored level it came from. The Pro Tools readers produce
// it; the routing model's sends and panners carry it to the shared routing fold.
struct PTXVolumeTransition {
    std::int64_t position = 0;
    double gain = 0;  // the stored level divided by 10
    std::int64_t rawLevel = 0;
    friend bool operator==(const PTXVolumeTransition&, const PTXVolumeTransition&) = default;
};
