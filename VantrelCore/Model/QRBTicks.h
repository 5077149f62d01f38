#pragma once

#include "VantrelCore/Tempo/CPRTempoMap.h"

#include <cstdint>

// Ticks of the document's tempo map, markers and MIDI per quarter note. Every
// tick position in a document counts in these units, whatever the source's or
// the target's own resolution.
inline constexpr std::int64_t kQRBTicksPerQuarterNote = 960'000;

// Document ticks per tick of the shared tempo map, which counts Cubase and
// Nuendo positions at CPRTempoMap::kTicksPerQuarter (480) per quarter note: 2000.
inline constexpr double kQRBTicksPerCPRTick =
    static_cast<double>(kQRBTicksPerQuarterNote) / CPRTempoMap::kTicksPerQuarter;
static_assert(kQRBTicksPerCPRTick == 2000.0);
