#pragma once

#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/CPRProjectModel.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct CPRNameBefore {
    std::string name;
    std::int64_t lengthPosition = 0;
};

namespace CPRMarkerLanes {

// markerLanes from the marker track reader (its skipped lanes and markers become
// diagnostics of the model); when the project has no marker data there, from the marker
// track objects' byte patterns. Throws CPRError for a lane whose timebase field is broken.
void readMarkerLanes(const CPRParsedFile& parsed, CPRProjectModel& model);

// The stored name whose 00 EF BB BF terminator starts at `end`: a u32 n + 4 found at
// most 1024 bytes back, not below `lowerBound`. None when there is none.
std::optional<CPRNameBefore> readNameBefore(std::span<const std::byte> bytes, std::int64_t end, std::int64_t lowerBound);

}  // namespace CPRMarkerLanes
