#pragma once

#include <cstdint>
#include <optional>
#include <string>

// One fade-in, fade-out or crossfade of a clip, in samples at the session rate.
// A fade-out is anchored at the end of the clip it closes (start = clip end), a
// fade-in at the start of the clip it opens, and a crossfade at the start of the
// later clip, with the overlap as its duration; a crossfade sits in both clips'
// `fades`. Zero `shape`/`curvature` and absent optionals count as not set.
struct QRBFade {
    std::int64_t sourceIndex = -1;       // index of the reader-side fade record it came from; -1 for none
    std::string direction = "fade_in";   // "fade_in", "fade_out", "crossfade"; other texts carried unchanged
    std::int64_t start = 0;
    std::int64_t duration = 0;
    std::optional<std::string> curveSlope{};  // "standard", "equal_power", "equal_gain", "s_curve", or the source's text
    double shape = 0.0;                  // the source's numeric fade shape
    double curvature = 0.0;              // the source's fade curvature
    std::optional<double> crossfadeMid{};
    std::optional<double> exactDurationSamples{};  // length before rounding to whole samples
    std::optional<std::int64_t> crossfadeForm{};
    std::optional<std::string> presetType{};       // the source's curve type or preset name
    std::optional<std::string> region{};           // the source region the fade belongs to
    friend bool operator==(const QRBFade&, const QRBFade&) = default;
};
