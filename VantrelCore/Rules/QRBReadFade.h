#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

// One fade in flat form, as importers hand fades between their stages and as
// the REAPER writer gets them back for linking. Unlike QRBFade it names its
// track and playlist, and may give its extent as an end instead of a length.
// Positions and lengths are samples at the session rate.
struct QRBReadFade {
    std::string track{};
    std::optional<std::string> region{};
    std::optional<std::string> playlist{};
    std::int64_t start = 0;               // clip start (fade_in), clip end (fade_out), overlap start (crossfade)
    std::optional<std::int64_t> end{};      // producers that set it set start + length
    std::optional<std::int64_t> duration{};
    std::string direction{};                // "fade_in", "fade_out" or "crossfade"
    std::optional<std::string> curveSlope{};
    double shape = 0.0;
    double curvature = 0.0;
    std::optional<double> crossfadeMid{};
    std::optional<double> exactDurationSamples{};
    std::optional<std::int64_t> crossfadeForm{};
    std::optional<std::string> presetType{};

    // `end` when set, else start + duration (start alone when neither is set).
    std::int64_t resolvedEnd() const;
    // `duration` when set, else end - start (0 when neither is set).
    std::int64_t resolvedDuration() const;
};

// One automation point as the Pro Tools and Steinberg importers read it, with
// its value in up to three forms.
struct QRBReadAutomationPoint {
    // A display value: a number, or a text such as "-inf".
    struct AutoValue {
        std::variant<double, std::string> value{};

        // The number; for a text, -inf for exactly "-inf", else the whole text
        // read as a floating-point number, or nothing when it does not read as one.
        std::optional<double> doubleValue() const;
    };

    std::int64_t pos = 0;              // samples on the timeline
    std::optional<std::int64_t> raw{};   // the source's own raw integer units
    std::optional<AutoValue> human{};
    std::optional<double> norm{};        // normalised by the source
};
