#pragma once

#include "VantrelRPPRead/RPPProject.h"
#include "VantrelRPPReadAdapter/RPPToQRBTrackRecords.h"

#include "VantrelCore/Model/QRBMarker.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// REAPER markers and regions as QRB markers and ranges on marker lanes.
namespace RPPToQRBMarkerProjection {

struct Diagnostic {
    std::string category;
    std::string message;
    friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

struct Input {
    std::span<const RPPMarker> markers;
    std::span<const RPPRulerLane> rulerLanes;
    const std::map<std::int64_t, std::int64_t>* laneTimebases = nullptr;
    std::optional<std::int64_t> defaultTimebase;
    const RPPTickConverter* ticks = nullptr;
    std::int64_t sampleRate = 48000;
    bool markersWanted = true;
};

struct Result {
    std::vector<QRBMarker> markers;
    std::vector<QRBMarkerLane> markerLanes;
    std::vector<Diagnostic> diagnostics;
};

// Point markers in file order, each region made when its second boundary is read,
// unpaired or empty regions reported as "Invalid region".
Result project(const Input& input);

// Appends the marker to the flat list and to the list of its lane.
void appendMarker(QRBMarker marker, std::int64_t lane, std::vector<QRBMarker>& flat,
                  std::map<std::int64_t, std::vector<QRBMarker>>& lanes);

// The boundaries still waiting for a partner, by ascending number.
std::vector<std::pair<std::int64_t, RPPMarker>> unpairedBoundaries(const std::map<std::int64_t, RPPMarker>& openRegions);

// The ruler lanes by ascending index (stable).
std::vector<RPPRulerLane> sortedRulerLanes(std::span<const RPPRulerLane> lanes);

}  // namespace RPPToQRBMarkerProjection
