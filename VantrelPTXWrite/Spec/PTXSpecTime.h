#pragma once

#include "VantrelPTXWrite/Spec/PTXTimelineSpecs.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"

#include <cstdint>
#include <span>
#include <vector>

// Positions of the writer's input model converted through its tempo map
// (Pro Tools ticks, 960,000 per quarter note; 120 BPM when the map is empty).
// The tempo at a tick is that of the last point at or before it (the first
// point's before the map starts); ramps are not followed.

// Returns the tick position of a time in seconds, rounded half away from zero.
// Throws BuildFailure (time) when the result is not finite or does not fit 64 bits.
std::int64_t convertSecondsToTicks(double seconds, std::span<const PTXTempoPointSpec> tempoMap);

// Returns the time in seconds of a tick position (no rounding).
double convertTicksToSeconds(std::int64_t ticks, std::span<const PTXTempoPointSpec> tempoMap);
