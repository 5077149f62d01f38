#pragma once

#include "VantrelCore/Model/QRBInsert.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// What a track's declared insert channel layouts demand of its REAPER track.
namespace RPPInsertChannelCapacity {

struct TrackChannels {
    std::int64_t count = 2;
    std::vector<std::string> notes;  // what REAPER cannot carry, in insert order
};

// Widens the starting count so that every declared insert fits (up to 128).
TrackChannels trackChannelCount(std::int64_t startingCount, std::span<const QRBInsert> inserts);

}  // namespace RPPInsertChannelCapacity

namespace RPPInsertPanProjection {

struct PanFormat {
    std::string format;
    std::optional<std::string> note;
};

// A mono track on a stereo output whose insert chain widens mono to stereo
// keeps two output pan channels ("stereo"); every other track keeps its format.
PanFormat outputPanFormat(const std::string& trackFormat, const std::string& outputFormat, bool hasSurroundPan,
                          std::span<const QRBInsert> inserts);

}  // namespace RPPInsertPanProjection
