/*
 * Turns a track's surround panner lanes, timed in samples, into the target's panner settings,
 * timed in seconds. The routing destination is settled first, since it decides whether the panner
 * is kept and how size and divergence combine. Lanes then become mappings, and each mapping gives
 * a fixed starting value plus an automation lane once it holds two or more points. Fixed values
 * and notes gather in locals and reach the plan at the end, while automation lanes are written to
 * it as they are applied.
 */
#include "VantrelSteinbergTarget/Projection/CPRSurroundProjection.h"

#include "VantrelSteinbergTarget/Mixer/CPRRoutingRules.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace QRBToSteinbergMixerAdapter {
namespace {

using Points = std::vector<QRBIntegerPoint>;

// An absent lane and an empty one read the same. The shared empty list is static so that the
// returned reference stays valid after the call.
const Points& pointsOf(const QRBSurroundPan::IntegerLane& lane) {
    static const Points none;
    return lane ? *lane : none;
}

// Drops the positions, so comparisons built on it ask only whether two lanes run through the same
// values in the same order.
std::vector<std::int64_t> valuesOf(const Points& points) {
    std::vector<std::int64_t> values;
    for (const auto& point : points) values.push_back(point.value);
    return values;
}

// The value of a list at a position: the first before it, the last after it, linear in
// between; `empty` for a list without points.
double valueAt(const Points& points, std::int64_t position, double empty) {
    // Points must be in ascending position order, as the end checks and the segment search rely on
    // it.
    if (points.empty()) return empty;
    if (position <= points.front().position) return static_cast<double>(points.front().value);
    if (position >= points.back().position) return static_cast<double>(points.back().value);
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        const auto& a = points[k];
        const auto& b = points[k + 1];
        // The first segment holding the position decides, so between the ends, two points at one
        // position yield the earlier one's value.
        if (a.position <= position && position <= b.position) {
            if (b.position <= a.position) return static_cast<double>(b.value);
            // With points (0, 10) and (100, 30), position 25 gives 10 + 25 * 20 / 100 = 15.
            return static_cast<double>(a.value) + static_cast<double>(position - a.position) *
                                                      static_cast<double>(b.value - a.value) /
                                                      static_cast<double>(b.position - a.position);
        }
    }
    return static_cast<double>(points.back().value);
}

// One mapping: the first value fixed, two or more points a lane.
struct Mapping {
    // Name of the fixed value; the lane name below can differ from it, as with "x" and "pan_x".
    std::string key;
    std::string lane;
    std::vector<CPRAutomationPoint> points;
};

// The first point's value becomes the fixed value even when a lane is written too. An empty
// mapping changes nothing, and a later mapping with the same names replaces the earlier one.
void apply(const Mapping& mapping, std::map<std::string, double>& statics, SurroundPannerPlan& plan) {
    if (mapping.points.empty()) return;
    statics[mapping.key] = mapping.points.front().value;
    if (mapping.points.size() >= 2) plan.lanes[mapping.lane] = mapping.points;
}

// Positions are samples and become seconds: 96000 at a rate of 48000 gives 2.0. The rate must not
// be zero.
std::vector<CPRAutomationPoint> scaled(const Points& points, double sampleRate, double (*value)(double)) {
    std::vector<CPRAutomationPoint> out;
    for (const auto& point : points)
        out.push_back({.seconds = static_cast<double>(point.position) / sampleRate, .value = value(static_cast<double>(point.value))});
    return out;
}

double asStored(double v) { return v; }
double complement(double v) { return 100.0 - v; }
// Stretches 0..100 to -100..100: 0 becomes -100, 50 becomes 0 and 100 stays 100.
double heightToZ(double v) { return 2.0 * v - 100.0; }

CPRRoutingRules::PannerLane laneOf(const Points& points, double sampleRate) {
    CPRRoutingRules::PannerLane lane;
    for (const auto& point : points) lane.emplace_back(static_cast<double>(point.position) / sampleRate, static_cast<double>(point.value));
    return lane;
}

// Size and divergence share one control of the bed panner.
std::optional<Mapping> foldDivergence(const Points& divergence, const Points& size, const std::string& name,
                                      const std::string& destination, double sampleRate) {
    if (divergence.empty() && size.empty()) return std::nullopt;
    Mapping mapping{name, name, {}};
    if (destination == "7.1.2") {
        // The set merges both lists into ascending positions without duplicates, so a change in
        // either one gets a point.
        std::set<std::int64_t> positions;
        for (const auto& point : divergence) positions.insert(point.position);
        for (const auto& point : size) positions.insert(point.position);
        for (const auto position : positions) {
            // Size is interpolated before the zero test. If it runs from 0 at position 0 to 40 at
            // position 100, a divergence point at 50 sees 20 and Size wins. Where Size is 0,
            // divergence 30 gives 70; without divergence points the default of 100 gives 0.
            const double s = valueAt(size, position, 0.0);
            mapping.points.push_back({.seconds = static_cast<double>(position) / sampleRate,
                                      .value = s != 0.0 ? s : 100.0 - valueAt(divergence, position, 100.0)});
        }
    } else if (divergence.size() > 1) {
        // Outside 7.1.2 the lists are not merged. A moving divergence comes first, then a moving
        // Size, and only then a single divergence point, so automation is preferred over a fixed
        // value.
        mapping.points = scaled(divergence, sampleRate, complement);
    } else if (size.size() > 1) {
        mapping.points = scaled(size, sampleRate, asStored);
    } else if (divergence.size() == 1) {
        mapping.points = scaled(divergence, sampleRate, complement);
    } else {
        return std::nullopt;
    }
    return mapping;
}

}  // namespace

// Adds to the plan passed in, and may fill in its output. A panner without a surround destination
// leaves only a warning, with no fixed values or lanes.
void projectSurroundPanner(const QRBSurroundPan& pan, const std::string& trackName, const std::string& format,
                           double sampleRate, const GroupOutputs& outputs, const GroupPlan& groups,
                           SurroundPannerPlan& plan) {
    // The destination's format.
    std::optional<std::string> destination;
    if (plan.output) {
        // A group fed by this input takes precedence over a bus of the same name; an output known
        // as neither counts as stereo and so drops the panner.
        const auto group = groups.inputToGroup.find(*plan.output);
        const auto groupFormat = group == groups.inputToGroup.end() ? groups.groupFormats.end()
                                                                    : groups.groupFormats.find(group->second);
        if (groupFormat != groups.groupFormats.end()) destination = groupFormat->second;
        else if (const auto bus = outputs.busFormats.find(*plan.output); bus != outputs.busFormats.end())
            destination = bus->second;
        else destination = "stereo";
    } else if (outputs.defaultOutputName && CPRRoutingRules::isRoutableFormat(format, outputs.mainFormat)) {
        // The default output is written back to the plan, so the track's routing matches the
        // format the panner is built for.
        plan.output = outputs.defaultOutputName;
        destination = outputs.mainFormat;
    }
    if (!destination || *destination == "mono" || *destination == "stereo") {
        plan.warnings.push_back("Track '" + trackName +
                                "': surround panner dropped — no surround routing destination in the target Steinberg project");
        return;
    }
    const std::string& d = *destination;
    std::map<std::string, double> statics;
    std::vector<std::string> notes;
    const auto& frontPan = pointsOf(pan.frontPan);
    const auto& frontRear = pointsOf(pan.frontRear);
    const auto& frontPanR = pointsOf(pan.frontPanR);
    const auto& frontRearR = pointsOf(pan.frontRearR);

    // Front position: one source position, or a stereo pair spread by rotation and width.
    const bool agree = (frontPanR.empty() || valuesOf(frontPanR) == valuesOf(frontPan)) &&
                       (frontRearR.empty() || valuesOf(frontRearR) == valuesOf(frontRear));
    std::vector<Mapping> entries;
    // A right side that is absent or repeats the left side's values needs no spreading, so the
    // left lanes are used directly, with their own positions.
    if (agree) {
        if (!frontPan.empty()) entries.push_back({"x", "pan_x", scaled(frontPan, sampleRate, asStored)});
        if (!frontRear.empty()) entries.push_back({"y", "pan_y", scaled(frontRear, sampleRate, asStored)});
        // Both sides sit at the same point, so the spread between them is zero.
        if (!frontPanR.empty() || !frontRearR.empty()) statics["scale_x"] = 0.0;
    } else {
        auto aligned = CPRRoutingRules::alignPannerLanes(laneOf(frontPan, sampleRate), laneOf(frontRear, sampleRate),
                                                         laneOf(frontPanR, sampleRate), laneOf(frontRearR, sampleRate));
        // The correction below pairs points by index, which needs both lanes present and equally
        // long. It must run before the lanes are applied, because applying copies the points.
        if (aligned.contains("y") && aligned.contains("scale_x") && aligned["y"].size() == aligned["scale_x"].size()) {
            auto& y = aligned["y"];
            const auto& scale = aligned["scale_x"];
            for (std::size_t k = 0; k < y.size(); ++k) {
                const double value = y[k].second;
                // Only points on the front or rear edge (50 either way, within 0.01) with a
                // reduced scale are pushed outward.
                if (std::abs(std::abs(value) - 50.0) < 0.01 && scale[k].second < 99.99) {
                    const double c = (100.0 - std::min(scale[k].second, 100.0)) * 0.28796 + 50.0;
                    // Scale 50 turns -50 into -64.398, as 50 * 0.28796 + 50 = 64.398 and the sign
                    // is kept. Scale 0 would give 78.796 and is capped at 75.
                    y[k].second = std::copysign(std::min(c, 75.0), value);
                }
            }
        }
        for (const auto& [key, lane] : aligned) {
            if (lane.empty()) continue;
            Mapping mapping{key, key == "x" ? "pan_x" : key == "y" ? "pan_y" : key, {}};
            for (const auto& [seconds, value] : lane) mapping.points.push_back({.seconds = seconds, .value = value});
            apply(mapping, statics, plan);
        }
    }

    const auto& size = pointsOf(pan.size);
    // The note is limited to 7.1.2 because only there are the two lists merged point by point.
    if (d == "7.1.2" && !size.empty() &&
        (!pointsOf(pan.divergenceFront).empty() || !pointsOf(pan.divergenceRear).empty() || !pointsOf(pan.divergenceFR).empty()))
        notes.push_back("[STEINBERG_SURROUND_SIZE_DIVERGENCE_FOLD] Size and divergence share one bed-panner control; using "
                        "Size while nonzero and divergence while Size is exactly zero; Atmos objectSize is not used");
    // The same Size list is offered to all three divergence controls, so Size can drive a control
    // whose own divergence lane is empty.
    for (const auto& [lane, name] : {std::pair{&pan.divergenceFront, "divergence_front"},
                                     std::pair{&pan.divergenceRear, "divergence_rear"},
                                     std::pair{&pan.divergenceFR, "divergence_front_rear"}})
        if (const auto mapping = foldDivergence(pointsOf(*lane), size, name, d, sampleRate)) apply(*mapping, statics, plan);
    // Must follow the loop that sets the front divergence. Only the fixed value is copied; no
    // automation lane is made for this control.
    if ((d == "7.1" || d == "7.0.2" || d == "7.1.2") && statics.contains("divergence_front"))
        statics["bottom_top_divergence"] = statics["divergence_front"];

    if (const auto& centre = pointsOf(pan.centerPercent); !centre.empty())
        entries.push_back({"center_distribution", "center_distribution", scaled(centre, sampleRate, asStored)});
    if (const auto& height = pointsOf(pan.heightL); !height.empty())
        entries.push_back({"z", "pan_z", scaled(height, sampleRate, heightToZ)});
    // These levels bypass the integer helpers and are held to -180..20, so 25 becomes 20.
    if (pan.lfe && !pan.lfe->empty()) {
        Mapping lfe{"lfe_level", "lfe_level", {}};
        for (const auto& point : *pan.lfe)
            lfe.points.push_back({.seconds = static_cast<double>(point.position) / sampleRate,
                                  .value = std::clamp(point.value, -180.0, 20.0)});
        entries.push_back(std::move(lfe));
    }
    for (const auto& entry : entries) apply(entry, statics, plan);

    // Both lanes must be present for a note; the front lane supplies the X axis either way.
    if (pan.rearPan && pan.frontPan && valuesOf(*pan.rearPan) != valuesOf(*pan.frontPan))
        notes.push_back("rear-pan differs from front-pan — collapsed to one X axis");
    if (pan.heightR && pan.heightL && valuesOf(*pan.heightR) != valuesOf(*pan.heightL))
        notes.push_back("right-channel height differs — collapsed to one Z axis");

    // Moved only when something was set, so an empty result leaves the plan's field as it was.
    if (!statics.empty()) plan.surroundStatics = std::move(statics);
    if (!notes.empty()) {
        // All notes share one warning per track, separated by semicolons.
        std::string joined;
        for (const auto& note : notes) joined += (joined.empty() ? "" : "; ") + note;
        plan.warnings.push_back("Track '" + trackName + "': surround panner — " + joined);
    }
}

}  // namespace QRBToSteinbergMixerAdapter
