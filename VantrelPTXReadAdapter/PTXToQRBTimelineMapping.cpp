// Tempo, meters, markers and the timeline origin of the Pro Tools import.
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"

#include "VantrelCore/Platform/SaturatingArithmetic.h"
#include "VantrelCore/Tempo/CPRTempoMap.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace PTXToQRBAdapter {
namespace {

constexpr double kTicksPerQuarter = static_cast<double>(PTXReader::ticksPerQuarterNote);
// Session ticks divided by this factor are ticks of the shared tempo map; multiplying converts
// back.
constexpr double kSessionTicksPerMapTick = kTicksPerQuarter / CPRTempoMap::kTicksPerQuarter;
constexpr double kMinimumTempo = 0.000001;
constexpr double kDefaultTempo = 120.0;

// A value outside the 64-bit range cannot come from a session the reader accepts;
// it stops at the range's end instead of being undefined.
std::int64_t roundedTicks(double ticks) {
    const double rounded = std::round(ticks);
    // Written as negated comparisons so that NaN, for which every comparison is false, is caught
    // here and becomes the minimum. The limit lies just inside the 64-bit range, about 9.22e18, so
    // the cast below is always defined.
    if (!(rounded > -9.2e18)) return std::numeric_limits<std::int64_t>::min();
    if (!(rounded < 9.2e18)) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(rounded);
}

// Points at or before tick 0 collapse into one at tick 0, the last one winning.
template <class Point>
void appendClamped(std::vector<Point>& points, Point point) {
    // Only the last stored point is compared, so the collapse relies on points arriving in tick
    // order. Ticks -960, -10 and 500 leave two points: one at 0 with the values of the second, and
    // one at 500.
    if (point.tick >= 1) {
        points.push_back(point);
        return;
    }
    point.tick = 0;
    if (!points.empty() && points.back().tick == 0)
        points.back() = point;
    else
        points.push_back(point);
}

}  // namespace

// The stable sort keeps entries on the same tick in their given order.
std::vector<std::pair<double, double>> sortedTempoPairs(std::span<const PTXReader::PTXTempoEntry> entries) {
    std::vector<std::pair<double, double>> pairs;
    for (const auto& entry : entries) pairs.emplace_back(static_cast<double>(entry.tickPosition), entry.bpm);
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return pairs;
}

// Finds the tick that lies startOffsetSeconds before tick 0. The other functions subtract it from
// their ticks, so with an origin of -1000 an event at tick 0 lands on 1000.
std::int64_t timelineOrigin(double startOffsetSeconds, std::span<const std::pair<double, double>> tempoPairs) {
    // Zero, negative and NaN offsets, and any up to a nanosecond, leave the timeline unmoved.
    if (!(startOffsetSeconds > 0.000000001)) return 0;
    // The session's ticks on the shared tempo map's scale; each tempo holds from
    // its tick on, and one below the minimum counts as the minimum.
    std::vector<CPRTickTempoPoint> points;
    points.reserve(tempoPairs.size());
    for (const auto& [tick, bpm] : tempoPairs)
        points.push_back(CPRTickTempoPoint{.tick480 = tick / kSessionTicksPerMapTick, .bpm = std::max(kMinimumTempo, bpm)});
    // The same anchors and default tempo must serve both conversions, or the difference in seconds
    // would not match the tempo map. The default also covers a session without tempo entries.
    const auto anchors = CPRTempoMap::buildTempoAnchorsFromTicks(points, kDefaultTempo);
    const double atTickZero = CPRTempoMap::secondsAtTick(0.0, anchors, kDefaultTempo);
    const double origin = CPRTempoMap::tickAtSeconds(atTickZero - startOffsetSeconds, anchors, kDefaultTempo);
    return roundedTicks(origin * kSessionTicksPerMapTick);
}

// Each tempo is a step that holds until the next, hence linear is false. After the shift, the last
// entry at or before tick 0 supplies the tempo there.
std::vector<QRBTempoPoint> tempoPoints(std::span<const PTXReader::PTXTempoEntry> entries, std::int64_t origin) {
    std::vector<QRBTempoPoint> points;
    for (const auto& entry : entries)
        appendClamped(points, QRBTempoPoint{.tick = detail::saturatingSubtract(entry.tickPosition, origin),
                                            .bpm = entry.bpm,
                                            .linear = false});
    return points;
}

std::vector<QRBMeterPoint> meterPoints(std::span<const PTXReader::PTXMeterEntry> entries, std::int64_t origin) {
    std::vector<QRBMeterPoint> points;
    for (const auto& entry : entries)
        appendClamped(points, QRBMeterPoint{.tick = detail::saturatingSubtract(entry.tickPosition, origin),
                                            .bar = entry.bar,
                                            .num = entry.numerator,
                                            .denom = entry.denominator});
    return points;
}

// Only tick positions move by the origin; sample positions are copied unchanged.
QRBMarker convertMarker(const PTXReader::PTXMarker& marker, std::int64_t origin) {
    QRBMarker converted{.name = marker.name,
                        .comments = marker.comment,
                        .position = marker.startSamples,
                        .number = marker.number};
    if (marker.color) converted.color = QRBColor{.red = (*marker.color)[0], .green = (*marker.color)[1], .blue = (*marker.color)[2]};
    if (marker.startTicks) converted.tickPosition = detail::saturatingSubtract(*marker.startTicks, origin);
    // The sample end decides whether this is a range, so end ticks without end samples are
    // ignored.
    if (marker.endSamples) {
        converted.kind = "range";
        converted.end = marker.endSamples;
        if (marker.endTicks) converted.endTickPosition = detail::saturatingSubtract(*marker.endTicks, origin);
    }
    return converted;
}

// sources and converted must run in parallel, with entry i of both describing the same marker; the
// ruler index is read from the source. If the lengths differ, the surplus is ignored.
QRBMarkerLane markerLane(std::int64_t index, std::string name, std::span<const PTXReader::PTXMarker> sources,
                         std::span<const QRBMarker> converted) {
    QRBMarkerLane lane{.name = std::move(name)};
    const std::size_t count = std::min(sources.size(), converted.size());
    for (std::size_t i = 0; i < count; ++i)
        if (sources[i].rulerIndex == index) lane.markers.push_back(converted[i]);
    // One marker with a tick position is enough to make the lane non-linear, and a lane without
    // markers counts as linear.
    lane.linear = std::none_of(lane.markers.begin(), lane.markers.end(), [](const QRBMarker& m) { return m.tickPosition.has_value(); });
    return lane;
}

// Renumbers the meters in place so that the bar at tick 0 becomes bar 1, and returns how much was
// taken off. An empty result means that nothing changed.
std::optional<std::int64_t> renumberBars(std::vector<PTXReader::PTXMeterEntry>& meters) {
    if (meters.empty()) return std::nullopt;
    const auto first = std::min_element(meters.begin(), meters.end(),
                                        [](const auto& a, const auto& b) { return a.tickPosition < b.tickPosition; });
    const double barLength = static_cast<double>(first->numerator) * 4.0 * kTicksPerQuarter /
                             static_cast<double>(std::max<std::int64_t>(1, first->denominator));
    // Counts the bars between tick 0 and the first meter, a started bar counting as whole. The
    // small subtraction keeps rounding noise on an exact bar line from adding one more. A
    // numerator of 0 gives no bar length and counts as no bars.
    const double barsBefore = barLength > 0 ? std::ceil(static_cast<double>(first->tickPosition) / barLength - 0.000000001) : 0;
    // k is the bar number at tick 0. If the first 4/4 meter lies two bars in and is labelled bar
    // 5, k is 3: that meter becomes bar 3 and 2 is returned. Labelled bar 3, it gives k = 1 and
    // nothing changes.
    const std::int64_t k = first->bar - static_cast<std::int64_t>(barsBefore);
    if (k == 1) return std::nullopt;
    for (auto& meter : meters) meter.bar = meter.bar - k + 1;
    return k - 1;
}

}  // namespace PTXToQRBAdapter
