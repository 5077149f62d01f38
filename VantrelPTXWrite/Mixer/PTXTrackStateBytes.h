#pragma once

#include "VantrelPTXWrite/Layout/PTXLayoutPlan.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Flag bytes of one track container that need no decoded mixer state: the output
// flags behind the first empty 0x2037 block and the display bytes of a hidden
// track. Neither fails: a container without the structure is left as it is.
namespace PTXRoutingWriter {

// Audio, aux and routing-folder tracks get their surround flag, Instrument tracks
// both flags set; other kinds are left alone.
void writeTrackRouting(std::vector<std::byte>& container, const PTXLayoutPlan::TrackRow& row);

// Clears the two bytes of the track-display record (0x2015 inside 0x200A inside
// 0x200B or 0x200D, each above 100 bytes) found in [start, end).
void clearHiddenTrackDisplay(std::vector<std::byte>& container, std::int64_t start, std::int64_t end);

}  // namespace PTXRoutingWriter
