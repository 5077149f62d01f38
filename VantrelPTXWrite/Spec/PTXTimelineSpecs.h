#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The session-wide timeline records of the Pro Tools writer's input model: the
// tempo and meter maps and the markers with their rulers. Tick positions count
// 960,000 per quarter note; sample positions count at the session's rate.

// A display colour the writer stores as three bytes.
struct PTXRGBColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const PTXRGBColor&, const PTXRGBColor&) = default;
};

// One point of the tempo map.
struct PTXTempoPointSpec {
    std::int64_t tick = 0;
    double bpm = 120.0;   // quarter notes per minute from this point on
    bool linear = false;  // ramps linearly to the next point instead of jumping there
    friend bool operator==(const PTXTempoPointSpec&, const PTXTempoPointSpec&) = default;
};

// One point of the meter map; 6/8 is num 6, denom 8.
struct PTXMeterPointSpec {
    std::int64_t tick = 0;
    std::int64_t bar = 1;  // counted from 1
    std::int64_t num = 4;
    std::int64_t denom = 4;
    friend bool operator==(const PTXMeterPointSpec&, const PTXMeterPointSpec&) = default;
};

// A point marker (kind "marker", no end) or a range (kind "range", or any
// marker with an end in samples or ticks).
struct PTXMarkerSpec {
    std::string name{};
    std::optional<std::string> comments{};
    std::int64_t position = 0;  // for a range, its start
    std::optional<PTXRGBColor> color{};
    std::optional<std::int64_t> number{};  // kept when it is 1 or more and not taken yet
    std::optional<std::int64_t> tickPosition{};
    std::optional<std::int64_t> endTickPosition{};
    std::string kind = "marker";
    std::optional<std::int64_t> end{};  // end of a range in samples
    friend bool operator==(const PTXMarkerSpec&, const PTXMarkerSpec&) = default;
};

// A named marker ruler.
struct PTXMarkerLaneSpec {
    std::string name{};
    std::vector<PTXMarkerSpec> markers{};
    friend bool operator==(const PTXMarkerLaneSpec&, const PTXMarkerLaneSpec&) = default;
};
