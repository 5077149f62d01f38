#pragma once

#include <cstdint>

// Ticks of the document's tempo map, markers and MIDI per quarter note. Every
// tick position in a document counts in these units, whatever the source's or
// the target's own resolution.
inline constexpr std::int64_t kQRBTicksPerQuarterNote = 960'000;
