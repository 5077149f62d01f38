/*
 * Converts REAPER markers and regions to QRB markers, both as one flat list and grouped by ruler
 * lane. `project` makes a point marker at once, but holds the first boundary of a region until a
 * second one with the same number arrives and `rangeMarker` joins them. Boundaries left over at
 * the end become diagnostics. The marker lanes are built last, because they copy the finished
 * lists of each lane.
 */
#include "VantrelRPPReadAdapter/RPPToQRBMarkerProjection.h"

#include "VantrelRPPReadAdapter/detail/RPPAdapterNumbers.h"

#include <algorithm>

using namespace RPPAdapterDetail;

namespace RPPToQRBMarkerProjection {
namespace {

// 0 means no colour. Bits above the low 24 are dropped, so 0x1000000 gives black rather than no
// colour.
std::optional<QRBColor> markerColor(std::int64_t c) {
    if (c == 0) return std::nullopt;
    return QRBColor{static_cast<std::uint8_t>((c >> 16) & 0xFF), static_cast<std::uint8_t>((c >> 8) & 0xFF),
                    static_cast<std::uint8_t>(c & 0xFF)};
}

// A missing or negative entry for the lane falls back to the project default, which may itself be
// unset.
std::optional<std::int64_t> laneTimebase(const Input& input, std::int64_t lane) {
    if (input.laneTimebases != nullptr) {
        const auto found = input.laneTimebases->find(lane);
        if (found != input.laneTimebases->end() && found->second >= 0) return found->second;
    }
    return input.defaultTimebase;
}

// REAPER numbers markers and regions from 1, but region 0 occurs in real
// projects; the document allows only positive numbers, so 0 and below leave
// the marker unnumbered.
std::optional<std::int64_t> markerNumber(std::int64_t number) {
    if (number < 1) return std::nullopt;
    return number;
}

QRBMarker pointMarker(const Input& input, const RPPMarker& m) {
    QRBMarker marker;
    marker.kind = "marker";
    // The fallback name uses the raw number, so an unnamed marker 0 is called "Marker 0" even
    // though its number field stays empty.
    marker.name = !m.name.empty() ? m.name : "Marker " + std::to_string(m.number);
    // Point markers truncate to the sample, while ranges round: 100.9 samples gives 100 here and
    // 101 for a range boundary.
    marker.position = truncToInt64(m.position * static_cast<double>(input.sampleRate));
    marker.color = markerColor(m.color);
    marker.number = markerNumber(m.number);
    // Tick positions are written only for a timebase above 0; otherwise the marker has its sample
    // position alone.
    if (const auto timebase = laneTimebase(input, m.lane); timebase && *timebase > 0) {
        marker.tickPosition = input.ticks->ticksAt(m.position);
    }
    return marker;
}

// Accepts the two boundaries in either order and sorts them by position. At 48000 Hz, a region
// from 1.0 s to 1.000005 s rounds to sample 48000 at both ends and is reported instead of
// returned.
std::optional<QRBMarker> rangeMarker(const Input& input, const RPPMarker& first, const RPPMarker& second,
                                     std::vector<Diagnostic>& diagnostics) {
    const bool secondStarts = second.position < first.position;
    const RPPMarker& start = secondStarts ? second : first;
    const RPPMarker& end = secondStarts ? first : second;
    const auto rate = static_cast<double>(input.sampleRate);
    // A region shorter than one sample has no range in samples either.
    if (!(end.position > start.position) || roundHalfAway(end.position * rate) <= roundHalfAway(start.position * rate)) {
        diagnostics.push_back({"Invalid region", "Region id " + std::to_string(first.number) +
                                                     " has a non-positive range and was omitted."});
        return std::nullopt;
    }
    QRBMarker marker;
    marker.kind = "range";
    // The start boundary's name and colour take precedence; the end's are used only where the
    // start has none.
    marker.name = !start.name.empty() ? start.name
                  : !end.name.empty() ? end.name
                                      : "Region " + std::to_string(first.number);
    marker.color = markerColor(start.color != 0 ? start.color : end.color);
    marker.position = roundHalfAway(start.position * rate);
    marker.end = roundHalfAway(end.position * rate);
    marker.number = markerNumber(first.number);
    if (const auto timebase = laneTimebase(input, start.lane); timebase && *timebase > 0) {
        const auto startTick = input.ticks->ticksAt(start.position);
        const auto endTick = input.ticks->ticksAt(end.position);
        // Both tick positions are set or neither is: a range whose ends fall on the same tick
        // keeps only its samples.
        if (endTick > startTick) {
            marker.tickPosition = startTick;
            marker.endTickPosition = endTick;
        }
    }
    return marker;
}

}  // namespace

void appendMarker(QRBMarker marker, std::int64_t lane, std::vector<QRBMarker>& flat,
                  std::map<std::int64_t, std::vector<QRBMarker>>& lanes) {
    // The flat list takes a copy first, as the next line moves the marker away.
    flat.push_back(marker);
    lanes[lane].push_back(std::move(marker));
}

std::vector<std::pair<std::int64_t, RPPMarker>> unpairedBoundaries(const std::map<std::int64_t, RPPMarker>& openRegions) {
    return {openRegions.begin(), openRegions.end()};
}

std::vector<RPPRulerLane> sortedRulerLanes(std::span<const RPPRulerLane> lanes) {
    std::vector<RPPRulerLane> sorted(lanes.begin(), lanes.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
    return sorted;
}

Result project(const Input& input) {
    Result result;
    std::map<std::int64_t, RPPMarker> openRegions;
    std::map<std::int64_t, std::vector<QRBMarker>> laneLists;
    if (input.markersWanted) {
        for (const auto& m : input.markers) {
            if (!m.isRegion) {
                appendMarker(pointMarker(input, m), m.lane, result.markers, laneLists);
                continue;
            }
            // Pairing goes by number alone, not by lane. Three boundaries numbered 5 give one
            // region from the first two, and the third waits again as an open one.
            const auto open = openRegions.find(m.number);
            if (open == openRegions.end()) {
                openRegions.emplace(m.number, m);
                continue;
            }
            // Copied because the erase below destroys the map's entry.
            const RPPMarker first = open->second;
            openRegions.erase(open);
            if (auto range = rangeMarker(input, first, m, result.diagnostics)) {
                // Files the range under the lane of its earlier boundary, the same one
                // `rangeMarker` takes as start.
                const std::int64_t lane = m.position < first.position ? m.lane : first.lane;
                appendMarker(std::move(*range), lane, result.markers, laneLists);
            }
        }
    }
    for (const auto& [number, boundary] : unpairedBoundaries(openRegions)) {
        result.diagnostics.push_back({"Invalid region", "Unpaired region boundary '" + boundary.name + "' (id " +
                                                            std::to_string(number) + ") was omitted."});
    }
    for (const auto& lane : sortedRulerLanes(input.rulerLanes)) {
        // The lane's own timebase counts from 0 up; a negative one takes the default, or 0 if that
        // is unset.
        const std::int64_t effective = lane.timebase >= 0 ? lane.timebase : input.defaultTimebase.value_or(0);
        const auto found = laneLists.find(lane.index);
        // A lane without markers is still listed, with an empty list. Markers on a lane index that
        // has no ruler lane stay in the flat list only.
        result.markerLanes.push_back(QRBMarkerLane{
            .name = lane.name,
            .linear = effective <= 0,
            .markers = found == laneLists.end() ? std::vector<QRBMarker>{} : found->second});
    }
    // A single unnamed lane adds no grouping, so it is dropped; its markers remain in the flat
    // list.
    if (result.markerLanes.size() == 1 && result.markerLanes.front().name.empty()) result.markerLanes.clear();
    return result;
}

}  // namespace RPPToQRBMarkerProjection
