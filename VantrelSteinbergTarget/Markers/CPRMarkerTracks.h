#pragma once

#include "VantrelCore/Tempo/CPRTempoMap.h"
#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The markers of a session written into a project's marker track: one event per
// marker ("MMarkerEvent" for a point, "MRangeMarkerEvent" for a range) with its name,
// identifier, start, length, comment and colour. The first event of each kind declares
// its class; later ones refer back to it. Failures throw CPRError.

// One marker in the unit of its lane: seconds on a linear lane, ticks (480 per quarter
// note) on a musical one.
struct CPRPreparedMarker {
    std::string name;
    double start = 0.0;
    double end = 0.0;
    bool endAbsent = true;  // a point marker
    std::optional<std::int64_t> colorIndex;
    std::optional<std::string> comment;
    friend bool operator==(const CPRPreparedMarker&, const CPRPreparedMarker&) = default;
};

// Where the point and range marker classes were declared in full (file positions),
// carried from lane to lane of one build.
struct CPRMarkerClassState {
    std::optional<std::int64_t> pointMarkerDeclaration;
    std::optional<std::int64_t> rangeMarkerDeclaration;
    friend bool operator==(const CPRMarkerClassState&, const CPRMarkerClassState&) = default;
};

namespace CPRMarkerTracks {

// One prepared marker per marker, in the given order. Linear: the seconds (a start that
// is absent is 0). Musical: the ticks when given, else the seconds through the tempo map
// (`tempoBpm` where the map has no anchor). A position that is not a finite number, a
// range that does not end after its start and a negative colour index are refused.
std::vector<CPRPreparedMarker> prepareLaneMarkers(const std::vector<CPRMarkerSpec>& markers, bool linearTimebase,
                                                  const std::vector<CPRTempoAnchor>& anchors, double tempoBpm);

// The events of the markers, sorted by start (equal starts keep their order), numbered
// 1, 2, ... in that order, for the file position `position` of the first event's first
// byte; `attributesDeclaration` is the position of the project's "FAttributes"
// declaration and `origin` the project's reference origin.
std::vector<std::byte> buildMarkerEvents(const std::vector<CPRPreparedMarker>& markers, std::int64_t position,
                                         std::int64_t attributesDeclaration, std::int64_t origin,
                                         CPRMarkerClassState& state);

// The project with `markers` written into the marker track of the Arrangement's tail
// (the one every project has), named `laneName`, with the linear timebase when
// `linearTimebase` is set (a musical lane keeps the base's own references to the tempo
// and signature tracks). The base's marker track must hold no marker yet.
std::vector<std::byte> writeTailMarkerLane(std::span<const std::byte> project, const std::string& laneName,
                                           bool linearTimebase, const std::vector<CPRPreparedMarker>& markers);

}  // namespace CPRMarkerTracks
