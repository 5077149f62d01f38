/*
 * Turns sample-positioned automation points into REAPER envelope chunks, each made of the same
 * five opening lines followed by one PT line per resulting point. Volume of clips and tracks is
 * written straight as text, while the other envelopes are built as elements for the caller to
 * place in its tree. Track volume, pan and mute first become a Curve that can be cut to windows;
 * the receive envelopes take no windows. Values stay in the model's units until a PT line is
 * written, except mute flags, which become 0 or 1 as the curve is built. No state is shared
 * between calls.
 */
#include "VantrelRPPWrite/RPPAutomationEnvelopes.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace RPPAutomationEnvelopes {
namespace {

// The five lines must match those of writeEnvelopeOpening, since some envelopes leave as elements
// and others as text.
RPPElementRef envelopeWithShape(std::string name, int defaultShape, std::size_t pointCount = 0) {
    auto element = RPPElement::create(std::move(name));
    element->children.reserve(5 + pointCount);
    element->addLine({"ACT", 1, -1});
    element->addLine({"VIS", 1, 1, 1});
    element->addLine({"LANEHEIGHT", 0, 0});
    element->addLine({"ARM", 1});
    element->addLine({"DEFSHAPE", defaultShape, -1, -1});
    return element;
}

// The offset is in samples and is added before the division: position 48000 with offset 24000 at
// 48000 Hz gives 1.5. The sample rate must not be zero.
double seconds(std::int64_t position, std::int64_t offset, std::int64_t sampleRate) {
    return static_cast<double>(position + offset) / static_cast<double>(sampleRate);
}

// The stable sort keeps points at one position in their given order, so a vertical step does not
// swap its before and after values.
Curve sortedCurve(Curve curve) {
    std::stable_sort(curve.begin(), curve.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return curve;
}

// The lines every envelope chunk opens with (those of envelopeWithShape).
void writeEnvelopeOpening(RPPChunkText& chunk, std::string_view name, int defaultShape) {
    // The chunk stays open here; the caller writes its points and then closes it.
    chunk.open(name);
    chunk.line("ACT", 1, -1);
    chunk.line("VIS", 1, 1, 1);
    chunk.line("LANEHEIGHT", 0, 0);
    chunk.line("ARM", 1);
    chunk.line("DEFSHAPE", defaultShape, -1, -1);
}

}  // namespace

double amplitudeFromDecibels(double decibels) {
    // Interpolating upwards from minus infinity yields not-a-number, so that case also has to end
    // as silence.
    if (std::isnan(decibels) || (std::isinf(decibels) && decibels < 0)) return 0.0;
    if (decibels == 0.0) return 1.0;
    return std::pow(10.0, decibels / 20.0);
}

RPPElementRef envelopeElement(std::string name) { return envelopeWithShape(std::move(name), 0); }

void writeClipGainEnvelope(RPPChunkText& chunk, std::span<const QRBBreakpoint> points, std::int64_t sampleRate) {
    writeEnvelopeOpening(chunk, "VOLENV", 0);
    for (const auto& point : points) {
        chunk.line("PT", seconds(point.position, 0, sampleRate), amplitudeFromDecibels(point.value), 0);
    }
    chunk.close();
}

std::string trackVolumeEnvelopeText(const TrackVolumeInput& input, int width, int level) {
    Curve curve;
    for (const auto& point : input.points) {
        // Points are dropped before the windows are applied, so a window edge beyond the limit
        // takes the last kept value instead of leaning towards a dropped point.
        if (point.position < input.endLimit) curve.emplace_back(point.position, point.value);
    }
    if (!input.windows.empty()) curve = clipAutomationToWindows(curve, input.windows, false);
    RPPChunkText chunk(width, level);
    writeEnvelopeOpening(chunk, "VOLENV2", 0);
    for (const auto& [position, decibels] : curve) {
        // The offset is added in decibels, so it scales the amplitude: a point at -10 with an
        // offset of 4 becomes -6 dB, about 0.501.
        chunk.line("PT", seconds(position, input.positionOffset, input.sampleRate),
                   amplitudeFromDecibels(decibels + input.gainOffsetDB), 0, 0, 0, 0, 0);
    }
    chunk.close();
    return chunk.take();
}

RPPElementRef trackPanEnvelope(std::span<const QRBIntegerPoint> points, std::int64_t sampleRate,
                               std::span<const Window> windows, std::int64_t positionOffset) {
    Curve curve;
    for (const auto& point : points) curve.emplace_back(point.position, static_cast<double>(point.value));
    if (!windows.empty()) curve = clipAutomationToWindows(curve, windows, false);
    auto element = envelopeElement("PANENV2");
    for (const auto& [position, pan] : curve) {
        // The sign flips along with the scale: pan 50 is written as -0.5.
        element->addLine({"PT", seconds(position, positionOffset, sampleRate), pan / -100.0, 0});
    }
    return element;
}

RPPElementRef trackMuteEnvelope(std::span<const QRBSwitchPoint> points, std::int64_t sampleRate,
                                std::span<const Window> windows, std::int64_t positionOffset) {
    Curve curve;
    // A switch that is on means muted, hence the inverted value.
    for (const auto& point : points) curve.emplace_back(point.position, point.on ? 0.0 : 1.0);
    // Mute is cut with hold, because interpolating between 0 and 1 would put fractions at the
    // window edges.
    if (!windows.empty()) curve = clipAutomationToWindows(curve, windows, true);
    auto element = envelopeWithShape("MUTEENV", 1);
    for (const auto& [position, value] : curve) {
        element->addLine({"PT", seconds(position, positionOffset, sampleRate), value, 1});
    }
    return element;
}

RPPElementRef sendVolumeEnvelope(std::span<const QRBBreakpoint> points, std::int64_t sampleRate,
                                 std::int64_t positionOffset) {
    auto element = envelopeElement("AUXVOLENV");
    for (const auto& point : points) {
        element->addLine({"PT", seconds(point.position, positionOffset, sampleRate),
                          amplitudeFromDecibels(point.value), 0, 0, 0, 0, 0});
    }
    return element;
}

RPPElementRef sendMuteEnvelope(std::span<const QRBSwitchPoint> points, std::int64_t sampleRate,
                               std::int64_t positionOffset) {
    auto element = envelopeWithShape("AUXMUTEENV", 1);
    for (const auto& point : collapseMuteTransitions(points)) {
        element->addLine({"PT", seconds(point.position, positionOffset, sampleRate), point.on ? 0 : 1, 1});
    }
    return element;
}

RPPElementRef sendPanEnvelope(std::span<const QRBIntegerPoint> first, std::span<const QRBIntegerPoint> second,
                              std::int64_t sampleRate, std::int64_t positionOffset) {
    // The set sorts and merges the positions of both lists, so each list is also sampled where
    // only the other has a point. Several points at one position give a single PT line.
    std::set<std::int64_t> positions;
    for (const auto& point : first) positions.insert(point.position);
    for (const auto& point : second) positions.insert(point.position);
    auto element = envelopeElement("AUXPANENV");
    for (const auto position : positions) {
        // With two lists the pan is their negated mean: 100 and 50 give -0.75, and 100 and -100
        // cancel out.
        const double value = second.empty()
                                 ? -sendPanValueAt(first, position) / 100.0
                                 : -(sendPanValueAt(first, position) + sendPanValueAt(second, position)) / 200.0;
        element->addLine({"PT", seconds(position, positionOffset, sampleRate), value, 0, 0, 0, 0, 0});
    }
    return element;
}

// Gaps between clips stay inside the window: clips 0 to 100 and 300 to 400 give 0 to 400. An empty
// result makes the track envelope functions keep the whole curve.
std::vector<Window> clipWindows(std::span<const QRBNestedClip> clips, bool enabled) {
    if (!enabled || clips.empty()) return {};
    std::int64_t start = clips.front().start;
    std::int64_t end = clips.front().end;
    for (const auto& clip : clips) {
        start = std::min(start, clip.start);
        end = std::max(end, clip.end);
    }
    if (start >= end) return {};
    return {{start, end}};
}

Curve clipAutomationToWindows(const Curve& curve, std::span<const Window> windows, bool hold) {
    // No windows means no cutting. The empty-curve test is also needed because curveValueAt reads
    // the first and last points unchecked.
    if (curve.empty() || windows.empty()) return curve;
    const auto sorted = sortedCurve(curve);
    std::vector<Window> sortedWindows(windows.begin(), windows.end());
    std::stable_sort(sortedWindows.begin(), sortedWindows.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    Curve result;
    for (const auto& [start, end] : sortedWindows) {
        if (start >= end) continue;
        // Each window gets a point at both edges: a line from (0, 0) to (100, 10) cut to 25 to 75
        // becomes (25, 2.5) and (75, 7.5).
        result.emplace_back(start, curveValueAt(start, sorted, hold));
        for (const auto& point : sorted) {
            // Both comparisons are strict because the edges already have their own points.
            if (point.first > start && point.first < end) result.push_back(point);
        }
        result.emplace_back(end, curveValueAt(end, sorted, hold));
    }
    return result;
}

double curveValueAt(std::int64_t position, const Curve& curve, bool hold) {
    // Outside its points the curve stays flat at the nearest end value; nothing is extrapolated.
    if (position <= curve.front().first) return curve.front().second;
    if (position >= curve.back().first) return curve.back().second;
    for (std::size_t i = 0; i + 1 < curve.size(); ++i) {
        const auto& a = curve[i];
        const auto& b = curve[i + 1];
        if (a.first <= position && position <= b.first) {
            // With hold the earlier value lasts through the segment: between (0, 1) and (100, 0),
            // position 50 gives 1, where interpolation would give 0.5.
            if (hold) return a.second;
            if (a.first == b.first) return b.second;
            const double fraction =
                static_cast<double>(position - a.first) / static_cast<double>(b.first - a.first);
            return a.second + (b.second - a.second) * fraction;
        }
    }
    return curve.back().second;
}

// The points must already be in ascending order, as the first one at or after the position ends
// the search. From (0, -100) to (100, 100), position 25 gives -50.
double sendPanValueAt(std::span<const QRBIntegerPoint> points, std::int64_t position) {
    if (points.empty()) return 0.0;
    if (position <= points.front().position) return static_cast<double>(points.front().value);
    for (std::size_t k = 1; k < points.size(); ++k) {
        if (position <= points[k].position) {
            const auto& a = points[k - 1];
            const auto& b = points[k];
            const double fraction = a.position == b.position ? 0.0
                                                             : static_cast<double>(position - a.position) /
                                                                   static_cast<double>(b.position - a.position);
            return static_cast<double>(a.value) + (static_cast<double>(b.value - a.value)) * fraction;
        }
    }
    return static_cast<double>(points.back().value);
}

std::vector<QRBSwitchPoint> collapseMuteTransitions(std::span<const QRBSwitchPoint> points) {
    std::vector<QRBSwitchPoint> result;
    std::size_t i = 0;
    bool first = true;
    while (i < points.size()) {
        std::size_t j = i;
        while (j < points.size() && points[j].position == points[i].position) ++j;
        // When the first run lies after zero and holds several points, its first flag is taken as
        // the state from the start: on then off at 100 becomes on at 0 and off at 100. Later runs
        // keep only their last flag.
        if (first && points[i].position > 0 && j - i >= 2) result.push_back({.position = 0, .on = points[i].on});
        first = false;
        const QRBSwitchPoint run{.position = points[i].position, .on = points[j - 1].on};
        if (!result.empty() && result.back().position == run.position) {
            result.back().on = run.on;
        } else {
            result.push_back(run);
        }
        i = j;
    }
    return result;
}

}  // namespace RPPAutomationEnvelopes
