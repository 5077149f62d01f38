/*
 * Answers two separate questions for a channel: whether its format may feed a bus, and which
 * panner lanes reproduce a stereo source's two positions. Routing rests on one constant table of
 * speaker codes, with special cases settled before a subset test. Lane building samples the four
 * position lanes at a shared set of times and converts each sample to knob values. Nothing mutable
 * is kept between calls.
 */
#include "VantrelSteinbergTarget/Mixer/CPRRoutingRules.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

namespace CPRRoutingRules {
namespace {

bool isSevenSet(std::string_view format) { return format == "7.1" || format == "7.0.2" || format == "7.1.2"; }
bool isMonoOrStereo(std::string_view format) { return format == "mono" || format == "stereo"; }

// Speaker positions as a project's bus stores them (left 1, right 2, centre 3, LFE 4,
// surround left/right 5/6, side left/right 10/11, top front left/right 24/25; mono 0).
const std::map<std::string, std::vector<int>, std::less<>>& speakerTable() {
    // The transparent comparator lets find take a string_view without building a std::string.
    static const std::map<std::string, std::vector<int>, std::less<>> kTable = {
        {"mono", {0}},
        {"stereo", {1, 2}},
        {"3.0", {1, 2, 3}},
        {"4.0", {1, 2, 5, 6}},
        {"5.0", {1, 2, 3, 5, 6}},
        {"5.1", {1, 2, 3, 4, 5, 6}},
        {"7.1", {1, 2, 3, 4, 5, 6, 10, 11}},
        {"5.1.2", {1, 2, 3, 4, 5, 6, 24, 25}},
        {"7.0.2", {1, 2, 3, 5, 6, 10, 11, 24, 25}},
        {"7.1.2", {1, 2, 3, 4, 5, 6, 10, 11, 24, 25}},
    };
    return kTable;
}

// Square-root curve that drops the sign, so callers restore it: 0 gives 0, 100 gives sqrt(5625) -
// 25 = 50.
double warp(double value) { return std::sqrt(50.0 * std::fabs(value) + 625.0) - 25.0; }

}  // namespace

std::optional<std::vector<int>> busSpeakerCodes(std::string_view format) {
    const auto& table = speakerTable();
    if (const auto found = table.find(format); found != table.end()) return found->second;
    return std::nullopt;
}

bool isRoutableFormat(std::string_view source, std::string_view destination) {
    if (source == destination) return true;
    if (isMonoOrStereo(destination)) return isMonoOrStereo(source);
    // Decided before the subset test, which would otherwise let 5.1 into 7.1. 5.1.2 is not in this
    // group, so 5.1 does reach it by subset.
    if (isSevenSet(destination)) return isMonoOrStereo(source) || (source == "7.1" && destination == "7.1.2");
    const auto from = busSpeakerCodes(source);
    const auto to = busSpeakerCodes(destination);
    if (!from || !to) return false;
    // Mono's code 0 occurs in no other format, so the subset test would refuse it.
    if (source == "mono") return true;
    return std::all_of(from->begin(), from->end(),
                       [&](int code) { return std::find(to->begin(), to->end(), code) != to->end(); });
}

double laneValueAt(const PannerLane& lane, double time, double empty) {
    if (lane.empty()) return empty;
    if (time <= lane.front().first) return lane.front().second;
    for (std::size_t i = 1; i < lane.size(); ++i) {
        // Stops at the first point at or after the time. With (0,0), (1,10), (1,20), (2,30), time
        // 1 gives 10 and time 1.5 gives 25, so a repeated time acts as a step.
        if (lane[i].first < time) continue;
        const auto& before = lane[i - 1];
        const auto& point = lane[i];
        if (before.first >= point.first) return point.second;
        return before.second + (time - before.first) * (point.second - before.second) / (point.first - before.first);
    }
    return lane.back().second;
}

std::map<std::string, double> pannerKnobsFromPositionPair(double leftX, double leftY, double rightX, double rightY) {
    const double xl = leftX >= 0 ? warp(leftX) : -warp(leftX);
    const double xr = rightX >= 0 ? warp(rightX) : -warp(rightX);
    // Y is negated here and again by the -0.5 below, so the y knob keeps the input's sign while
    // the rotation is measured with y flipped.
    const double yl = leftY <= 0 ? warp(leftY) : -warp(leftY);
    const double yr = rightY <= 0 ? warp(rightY) : -warp(rightY);
    const double dx = xr - xl;
    const double dy = yr - yl;
    double rotation = 0.0;
    if (dx != 0.0 || dy != 0.0) {
        rotation = std::fmod(std::atan2(dy, dx) * 180.0 / std::numbers::pi, 360.0);
        // atan2 yields -180 to 180 degrees, so -90 becomes 270.
        if (rotation < 0) rotation += 360.0;
    }
    return {{"x", (xl + xr) * 0.5},
            {"y", (yl + yr) * -0.5},
            {"scale_x", std::sqrt(dy * dy + dx * dx)},
            {"rot_z", rotation},
            {"z", 0.0}};
}

std::map<std::string, PannerLane> alignPannerLanes(const PannerLane& leftX, const PannerLane& leftY,
                                                   const PannerLane& rightX, const PannerLane& rightY) {
    std::set<double> times;
    for (const PannerLane* lane : {&leftX, &leftY, &rightX, &rightY})
        for (const auto& point : *lane)
            // A time that is not a number has no place in the order (and would break the set's).
            if (!std::isnan(point.first)) times.insert(point.first);
    std::map<std::string, PannerLane> result;
    if (times.empty()) return result;
    // Creates the four keys that the loop below fills; the constant z knob gets no lane.
    for (const char* name : {"x", "y", "rot_z", "scale_x"}) result[name];
    for (const double time : times) {
        // A lane without points contributes 0 at each time.
        const auto knobs = pannerKnobsFromPositionPair(laneValueAt(leftX, time), laneValueAt(leftY, time),
                                                       laneValueAt(rightX, time), laneValueAt(rightY, time));
        for (auto& [name, lane] : result) lane.emplace_back(time, knobs.at(name));
    }
    return result;
}

}  // namespace CPRRoutingRules
