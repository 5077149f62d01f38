#pragma once

#include "VantrelCore/Model/QRBSession.h"
#include "VantrelCore/Tempo/CPRTempoMap.h"
#include "VantrelSteinbergTarget/Projection/CPRColourRegistry.h"
#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The tempo map, the meter map and the markers of a document as the timeline of a
// Cubase/Nuendo project, and the tempo map in the forms the rest of the projection
// uses to convert positions. Document ticks count 960,000 per quarter note, project
// ticks 480: a document tick divided by 2000 is a project tick.
//
// Values the project cannot hold never reach it: a tempo that is not a finite number
// above 0 takes the previous valid one (the first such takes the session's tempo), and
// a meter point whose numerator or denominator is not above 0, or whose bar is below 1,
// is dropped; each is said in a warning.
namespace QRBToSteinbergTimelineAdapter {

struct Projection {
    std::vector<QRBTempoPoint> tempoMap{};  // sorted by tick
    std::vector<CPRTempoAnchor> tempoAnchors{};
    double initialTempo = 120.0;
    std::optional<double> projectTempo{};
    std::vector<CPRTempoPointSpec> tempoPoints{};
    std::vector<CPRSignatureSpec> signatures{};
    std::vector<CPRMarkerLaneSpec> markerLanes{};
    std::vector<std::string> warnings{};
    friend bool operator==(const Projection&, const Projection&) = default;
};

// `target` is "cpr" or "npr" (compared after lower-casing). Never fails.
Projection projectTimeline(const QRBSession& session, std::string_view target, double sampleRate,
                           ColourRegistry& colours);

}  // namespace QRBToSteinbergTimelineAdapter
