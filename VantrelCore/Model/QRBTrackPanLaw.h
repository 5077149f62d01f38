#pragma once

#include <optional>

// A track's pan law: `inherit` (follow the session) or a depth of its own, the
// attenuation at centre in decibels (for example -3.0). Tracks hold
// std::optional<QRBTrackPanLaw>: none means the source said nothing, which is not
// the same as an explicit `inherit`.
struct QRBTrackPanLaw {
    std::optional<double> depthDB{};  // none is `inherit`

    static QRBTrackPanLaw inherit() { return {}; }
    static QRBTrackPanLaw depth(double decibels) { return {.depthDB = decibels}; }
    bool isInherit() const { return !depthDB.has_value(); }

    // Depths compare as doubles, so a not-a-number depth equals nothing.
    friend bool operator==(const QRBTrackPanLaw&, const QRBTrackPanLaw&) = default;
};
