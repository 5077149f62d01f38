#pragma once

#include <cstdint>

// Automation points as session readers hand them to the import fold, before
// they become document lanes. Positions are samples at the session rate.

// A mute point: the state holds from this position on.
struct QRBReadMutePoint {
    std::int64_t position = 0;
    bool muted = false;
    friend bool operator==(const QRBReadMutePoint&, const QRBReadMutePoint&) = default;
};

// A pan or panner-parameter point with the value as the source stores it
// (pans -100 left to 100 right; panner parameters are not range-checked here).
struct QRBReadPanPoint {
    std::int64_t position = 0;
    std::int64_t value = 0;
    friend bool operator==(const QRBReadPanPoint&, const QRBReadPanPoint&) = default;
};
