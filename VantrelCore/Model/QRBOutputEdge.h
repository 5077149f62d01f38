#pragma once

#include <cstdint>
#include <string>

// One output connection of a track beside (or as) its main output, with its own
// gain, pan, tap point, polarity and channel ranges. Channel positions count from 0.
struct QRBOutputEdge {
    std::string bus{};             // destination bus name
    bool isMain = false;           // this connection is the track's main output
    double gain = 1.0;             // linear factor: 1.0 unity, 0 silence
    double pan = 0.0;              // -1 fully left ... 1 fully right
    bool muted = false;
    bool preFader = false;         // taken before the fader
    bool preFX = false;            // taken before the inserts (and so before the fader)
    std::int64_t destinationStart = 0;
    std::int64_t destinationWidth = 2;
    std::int64_t sourceStart = 0;
    std::int64_t sourceWidth = 2;  // 0: the connection takes no channels of the track
    bool polarityInverted = false;
    friend bool operator==(const QRBOutputEdge&, const QRBOutputEdge&) = default;
};
