#pragma once

#include "VantrelCore/Model/QRBColor.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A point marker or a range on the timeline. Positions in samples at the session
// rate, ticks at 960,000 per quarter note. A document that passed validation has
// `kind` "marker" (no `end`) or "range" (with `end` > `position`), `number` >= 1
// when present, and `endTickPosition` only beside a smaller `tickPosition`.
struct QRBMarker {
    std::string name{};
    std::optional<std::string> comments{};
    std::int64_t position = 0;  // for a range, its start
    std::optional<QRBColor> color{};
    std::optional<std::int64_t> number{};
    std::optional<std::int64_t> tickPosition{};
    std::optional<std::int64_t> endTickPosition{};
    std::string kind = "marker";
    std::optional<std::int64_t> end{};  // end of a range in samples
    friend bool operator==(const QRBMarker&, const QRBMarker&) = default;
};

// A named list of markers kept apart from the session's main markers.
struct QRBMarkerLane {
    std::string name{};
    bool linear = false;  // markers in absolute time rather than musical time
    std::vector<QRBMarker> markers{};
    friend bool operator==(const QRBMarkerLane&, const QRBMarkerLane&) = default;
};
