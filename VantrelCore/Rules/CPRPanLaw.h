#pragma once

#include <cstdint>

// A stereo pan law of a Cubase or Nuendo project: its stored code and the
// attenuation at centre in decibels.
struct CPRPanLawCode {
    std::int64_t code = 2;
    double decibels = -3.0;
    friend bool operator==(const CPRPanLawCode&, const CPRPanLawCode&) = default;
};

// The project pan law nearest to a depth: -3.0 dB (code 2), -4.5 dB (5), -6.0 dB
// (1) or 0.0 dB (4); a tie keeps the earlier of that order, and a depth that is
// not finite gives -3.0 dB. Never fails.
CPRPanLawCode panLawCodeFromDecibels(double decibels);
