/*
 * Projects the mixer of a Steinberg project model onto the target's records: volume, pan and mute
 * of tracks, buses, sends, routes and surround pans. collectRoutingBuses has to run first, as
 * projectSends and assembleRouting find their destinations through the tables it fills.
 * finalizeBuses comes last: it makes the bus names of the assembled routing distinct, carries the
 * new names into the tracks and settles the tracks that still have no output. Positions are
 * seconds times `rate`, rounded, and a point that does not fit is dropped rather than failing the
 * import. Nothing is kept between calls but a constant table.
 */
#include "VantrelSteinbergReadAdapter/SteinbergToQRBMixerAdapter.h"

#include "VantrelSteinbergReadAdapter/detail/SteinbergImportNumbers.h"
#include "VantrelSteinbergRead/CPRModelTables.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <sstream>

namespace SteinbergToQRBMixerAdapter {

using SteinbergImportNumbers::rounded;

namespace {

// An empty lane counts as an absent one, so callers that test the pointer fall back to the static
// value. The pointer leads into the track and lasts only as long as its lane does.
const CPRAutomationLane* laneWithPoints(const CPRTrackModel& track, const std::string& name) {
    const auto found = track.automationLanes.find(name);
    return found == track.automationLanes.end() || found->second.empty() ? nullptr : &found->second;
}

// A lane point whose position or value does not fit the document is left out: one bad
// point must not stop the import.
std::vector<QRBReadPanPoint> panPoints(const CPRAutomationLane& lane, double rate, double scale, double shift = 0.0) {
    // The points keep the order of the lane, but there may be fewer of them. With a scale of 100
    // and no shift, a lane value of 0.25 becomes 25.
    std::vector<QRBReadPanPoint> points;
    for (const auto& p : lane) {
        const auto position = rounded(p.seconds * rate);
        const auto value = rounded(p.value * scale + shift);
        if (position && value) points.push_back({*position, *value});
    }
    return points;
}

// Ten times the value, held within -1440 to 120: -6.0 gives -60 and 20.0 gives 120. A value that
// is not finite gives the lower end, and one too large to round goes to the end its sign points
// to.
std::int64_t tenths(double value) {
    if (!std::isfinite(value)) return -1440;
    return std::clamp<std::int64_t>(rounded(value * 10).value_or(value < 0 ? -1440 : 120), -1440, 120);
}

// Only the position can make this fail. The value is stored twice, as it came and as clamped
// tenths, so the two differ for levels outside the clamped range.
std::optional<PTXVolumeTransition> levelPoint(double seconds, double value, double rate) {
    const auto position = rounded(seconds * rate);
    if (!position) return std::nullopt;
    return PTXVolumeTransition{*position, value, tenths(value)};
}

std::string formatOrStereo(const std::string& format) { return format.empty() ? "stereo" : format; }

// The first bus flagged as default, else the first bus of the list, and null when the model has no
// output bus. The pointer leads into the model.
const CPROutputBus* defaultOutput(const CPRProjectModel& model) {
    for (const auto& bus : model.outputBuses)
        if (bus.isDefault) return &bus;
    return model.outputBuses.empty() ? nullptr : &model.outputBuses.front();
}

// Compares source names only, whatever the destination, so that callers can avoid giving a source
// a second route.
bool hasRoute(const std::vector<PTXOutputRouting>& routes, const std::string& source) {
    return std::any_of(routes.begin(), routes.end(), [&](const auto& r) { return r.trackName == source; });
}

// Names that differ only in letter case or in spacing get the same key: "  My   Bus " and "my bus"
// both give "my bus". finalizeBuses tells bus names apart by it.
std::string nameKey(const std::string& text) {
    std::istringstream words(text);
    std::string word, key;
    while (words >> word) key += (key.empty() ? "" : " ") + word;
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which the bytes of non-ASCII names can be where char is signed.
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    return key;
}

}  // namespace

// A format missing from the table counts as two channels, as the empty one does, so the result is
// at least 1.
std::int64_t busChannelCount(const std::string& format) {
    static const std::map<std::string, std::int64_t> kCounts = {
        {"mono", 1}, {"stereo", 2}, {"", 2}, {"3.0", 3}, {"4.0", 4}, {"quad", 4}, {"5.0", 5}, {"5.1", 6},
        {"7.0", 7}, {"7.1", 8}, {"7.0.2", 9}, {"7.1.2", 10}, {"7.1.4", 12}};
    const auto found = kCounts.find(format);
    return found == kCounts.end() ? 2 : found->second;
}

// For volume, pan and mute a lane with points wins over the static value. A field stays unset when
// the track has neither, which is not the same as a stored zero.
TrackMixerState projectTrackMixerState(const CPRTrackModel& track, double rate) {
    TrackMixerState state;
    const auto mode = track.pannerType;
    // Once the lane has points the static volume is not read, even if no position of the lane
    // fits.
    if (const auto* lane = laneWithPoints(track, "volume")) {
        state.volume.emplace();
        for (const auto& p : *lane)
            if (const auto position = rounded(p.seconds * rate))
                state.volume->push_back({.pos = *position, .human = QRBReadAutomationPoint::AutoValue{p.value}});
    } else if (track.hasVolume) {
        state.volume = {{.pos = 0, .human = QRBReadAutomationPoint::AutoValue{track.volume}}};
    }
    // A static pan is mapped from 0..1 to -100..100 and placed at position 0: 0.5 gives 0 and 0.75
    // gives 50. No pan, or one that does not fit, leaves the field unset.
    const auto staticPan = [&](std::optional<double> pan) -> std::optional<std::vector<QRBReadPanPoint>> {
        if (!pan) return std::nullopt;
        const auto value = rounded(200.0 * *pan - 100.0);
        if (!value) return std::nullopt;
        return std::vector<QRBReadPanPoint>{{0, *value}};
    };
    // Only panner type 1 has a second pan. Its lane is "pan2", and without points there the static
    // pannerY stands in.
    const auto rightPan = [&]() -> std::optional<std::vector<QRBReadPanPoint>> {
        if (mode != 1) return std::nullopt;
        if (const auto* lane = laneWithPoints(track, "pan2")) return panPoints(*lane, rate, 100.0);
        return staticPan(track.pannerY);
    };
    // A pan lane is taken whatever the panner type. Without one, types 1, 2 and 4 take pannerX, or
    // the plain pan where pannerX is missing, and other types leave the pan unset.
    if (const auto* lane = laneWithPoints(track, "pan")) {
        state.pan = panPoints(*lane, rate, 100.0);
        state.panRight = rightPan();
    } else if (mode == 1) {
        state.pan = staticPan(track.pannerX ? track.pannerX : track.pan);
        state.panRight = rightPan();
    } else if (mode == 2 || mode == 4) {
        // The balance of a stereo channel, the position of a mono one (into stereo).
        state.pan = staticPan(track.pannerX ? track.pannerX : track.pan);
    }
    // Has to follow the choice above, as type 2 is marked as a balance only when a pan was found
    // for it.
    state.panBalance = mode == 2 && state.pan.has_value();
    // Values from 0.5 up mean muted. A track that is not muted and has no lane leaves the field
    // unset instead of writing an unmuted point.
    if (const auto* lane = laneWithPoints(track, "mute")) {
        state.mute.emplace();
        for (const auto& p : *lane)
            if (const auto position = rounded(p.seconds * rate)) state.mute->push_back({*position, p.value >= 0.5});
    } else if (track.muted) {
        state.mute = {{0, true}};
    }
    return state;
}

// The identifier is tried first, with 0 standing for none. An identifier the table does not know
// falls through to the name, so a reference resolves as long as one of the two is known.
std::optional<BusTarget> RoutingBuses::target(std::int64_t busUID, const std::string& name) const {
    if (busUID != 0)
        if (const auto found = targetsByUID.find(busUID); found != targetsByUID.end()) return found->second;
    if (const auto found = busIDs.find(name); found != busIDs.end())
        return BusTarget{found->second, name, groupFormats.contains(name)};
    return std::nullopt;
}

// Groups are entered before the outputs, so they get the lowest bus numbers and keep a name that
// an output shares with them.
RoutingBuses collectRoutingBuses(const CPRProjectModel& model, const std::vector<RoutingSource>& groups) {
    RoutingBuses result;
    // Bus numbers start at 1 and follow the order of `buses`: the bus at position 0 is number 1.
    // An empty format is stored as "stereo", so that the format and the channel count agree.
    const auto add = [&](const std::string& name, const std::string& format, bool output) {
        const auto index = static_cast<std::int64_t>(result.buses.size()) + 1;
        result.buses.push_back(PTXBus{.index = index, .name = name, .format = formatOrStereo(format),
                                      .channels = busChannelCount(formatOrStereo(format)), .isPhysicalOutput = output});
        result.busIDs[name] = index;
        return index;
    };
    // The first target entered for an identifier stays, and identifier 0 is left out because
    // target() reads it as no identifier.
    const auto identify = [&](std::int64_t uid, BusTarget target) {
        if (uid != 0) result.targetsByUID.try_emplace(uid, std::move(target));
    };
    for (const auto& group : groups) {
        // A later group of the same name adds no bus and no identifier; its name leads to the bus
        // of the first.
        if (result.busIDs.contains(group.name)) continue;
        const auto index = add(group.name, group.track->channelFormat, false);
        result.groupFormats[group.name] = formatOrStereo(group.track->channelFormat);
        identify(group.track->busUID, {index, group.name, true});
    }
    for (const auto& bus : model.outputBuses) {
        const auto known = result.busIDs.find(bus.name);
        // An output whose name is already known shares that bus instead of getting a second one.
        // Its identifier is still entered, and counts as a group's if a group owns the name.
        const auto index = known != result.busIDs.end() ? known->second : add(bus.name, bus.format, true);
        identify(bus.busUID, {index, bus.name, result.groupFormats.contains(bus.name)});
        // A sub path gets no bus of its own: its name and identifier lead to the number of the
        // output it belongs to. With that output at number 3, a send to the sub path gets bus
        // number 3 but keeps the sub path's name. A name already taken keeps its earlier bus.
        for (const auto& sub : bus.subPaths) {
            result.busIDs.try_emplace(sub.name, index);
            identify(sub.busUID, {index, sub.name, false});
        }
    }
    return result;
}

// Every send yields one record, in the order of sources and their sends, whether or not its
// destination is found.
std::vector<PTXSend> projectSends(const std::vector<RoutingSource>& sources, const RoutingBuses& buses, double rate) {
    std::vector<PTXSend> sends;
    for (const auto& source : sources) {
        for (const auto& send : source.track->sends) {
            PTXSend out{.sourceName = source.name, .slot = send.slot, .destinationName = send.destinationName,
                        .isPreFader = send.isPreFader, .isMuted = !send.isEnabled};
            // When the destination is not among the buses, the name from the model stays and no
            // bus number is set.
            if (const auto target = buses.target(send.destinationID, send.destinationName)) {
                out.destinationName = target->name;
                out.busNumber = target->index;
            }
            // The model keeps an absent lane as an empty one: a send without level automation
            // takes its static level.
            if (!send.levelAutomation.empty()) {
                for (const auto& p : send.levelAutomation)
                    if (const auto point = levelPoint(p.seconds, p.value, rate)) out.volumePoints.push_back(*point);
            } else if (const auto point = levelPoint(0, send.level, rate)) {
                out.volumePoints.push_back(*point);
            }
            for (const auto& p : send.muteAutomation)
                if (const auto position = rounded(p.seconds * rate)) out.mutePoints.push_back({*position, p.value >= 0.5});
            // A send has separate left and right pans if its panner type is 1 or if its second pan
            // lane has points, whatever the type.
            const bool dual = send.pannerType == 1 || !send.pan2Automation.empty();
            // The lane comes first, then the static pan at position 0. Both are scaled by 100, so
            // 0.25 gives 25.
            if (!send.panAutomation.empty()) out.panPoints = panPoints(send.panAutomation, rate, 100.0);
            else if (send.pan)
                if (const auto v = rounded(*send.pan * 100.0)) out.panPoints = {{0, *v}};
            if (dual) {
                if (!send.pan2Automation.empty()) out.panRightPoints = panPoints(send.pan2Automation, rate, 100.0);
                else if (send.panY)
                    if (const auto v = rounded(*send.panY * 100.0)) out.panRightPoints = {{0, *v}};
            }
            // Depends on the points just written: a single pan with at least one point is a
            // balance, two pans are not.
            out.panBalance = !dual && !out.panPoints.empty();
            sends.push_back(std::move(out));
        }
    }
    return sends;
}

// Routes are appended in the order main sources, groups, instruments, panners. The later steps
// look at the routes already there, so changing the order changes which route a source ends up
// with.
AssembledRouting assembleRouting(const CPRProjectModel& model, const RoutingBuses& buses, const RoutingSources& sources,
                                 double rate) {
    AssembledRouting result{.buses = buses.buses};
    const auto outputOf = [&](const RoutingSource& source) {
        return buses.target(source.track->outputBusID, source.track->outputName);
    };
    const auto route = [&](const std::string& source, const BusTarget& target) {
        result.outputRoutes.push_back({source, target.name, target.index, false});
    };
    for (const auto& source : sources.main)
        if (const auto target = outputOf(source)) route(source.name, *target);
    for (const auto& source : sources.groups)
        if (const auto target = outputOf(source)) route(source.name, *target);
    // An instrument is routed only if no source of its name has a route yet, so one that is also
    // listed among the main sources or groups is not routed twice.
    for (const auto& source : sources.instruments)
        if (const auto target = outputOf(source); target && !hasRoute(result.outputRoutes, source.name))
            route(source.name, *target);

    if (!sources.panners.empty()) {
        const auto* fallback = defaultOutput(model);
        for (const auto& source : sources.panners) {
            const auto target = outputOf(source);
            const bool toGroup = target && target->isGroup;
            const auto& output = source.track->outputName;
            const CPROutputBus* namedBus = nullptr;
            for (const auto& bus : model.outputBuses)
                if (!output.empty() && bus.name == output) {
                    namedBus = &bus;
                    break;
                }
            // The panner's destination format comes from the group it feeds, else from the output
            // bus of that name, else from the default output, and is "stereo" when there is none
            // of these. The at() finds its key because collectRoutingBuses marks a target as a
            // group only when groupFormats holds its name.
            std::string format = "stereo";
            if (toGroup) format = buses.groupFormats.at(target->name);
            else if (namedBus) format = namedBus->format;
            else if (fallback) format = fallback->format;
            auto pan = projectSurroundPan(*source.track, source.name, rate, format);
            // A source without panner parameters gets neither a surround pan nor a route from this
            // step.
            if (!pan) continue;
            result.surroundPans.push_back(std::move(*pan));
            // A panner that feeds a group keeps its pan, but this step adds no route to an output
            // for it.
            if (toGroup) continue;
            const auto* destination = namedBus ? namedBus : fallback;
            // Only a source that has no route so far is connected here, to the output named by the
            // track or else to the default one.
            if (!destination || hasRoute(result.outputRoutes, source.name)) continue;
            if (const auto known = buses.busIDs.find(destination->name); known != buses.busIDs.end())
                route(source.name, {known->second, destination->name});
        }
    }
    // The buses that are not physical outputs are the groups, and each is fed by the bus of its
    // own name.
    for (const auto& bus : result.buses)
        if (!bus.isPhysicalOutput) result.inputRoutes.push_back({bus.name, bus.name});
    for (const auto& [name, format] : buses.groupFormats) result.groupNames.insert(name);
    return result;
}

namespace {

// The value of a lane at time t: linear between its points, held outside them.
double valueAt(const CPRAutomationLane& lane, double t) {
    // The lane must have at least one point, which laneWithPoints ensures for the caller, and its
    // points must be in time order.
    if (t <= lane.front().seconds) return lane.front().value;
    for (std::size_t i = 1; i < lane.size(); ++i) {
        // The search stops at the first point not before t. Where two points share a time, t at
        // that time gives the earlier point's value, the one before the jump.
        if (t > lane[i].seconds) continue;
        const auto span = lane[i].seconds - lane[i - 1].seconds;
        if (span <= 0) return lane[i].value;
        // Between 10 at 1 s and 30 at 3 s, t = 2 gives 10 + 20 * 1 / 2 = 20.
        return lane[i - 1].value + (lane[i].value - lane[i - 1].value) * (t - lane[i - 1].seconds) / span;
    }
    return lane.back().value;
}

// Keeps a missing key apart from a stored 0, so that callers can apply a fallback of their own.
std::optional<double> param(const std::map<std::string, double>& p, const char* key) {
    const auto found = p.find(key);
    return found == p.end() ? std::nullopt : std::optional(found->second);
}

void addPoint(PTXSurroundPan::Lane& lane, double seconds, double value, double rate) {
    const auto position = rounded(seconds * rate);
    const auto v = rounded(value);
    if (position && v) lane.push_back({*position, *v});
}

// A static value of about 0 leaves the lane empty. The test is made before `convert`, so a static
// 0 under 100 - v writes nothing rather than 100, while a static 30 writes 70. Lane points are
// converted and written even when they are 0.
PTXSurroundPan::Lane presenceLane(const CPRTrackModel& track, const char* key, double rate,
                                  const std::function<double(double)>& convert) {
    PTXSurroundPan::Lane lane;
    if (const auto* points = laneWithPoints(track, key)) {
        for (const auto& p : *points) addPoint(lane, p.seconds, convert(p.value), rate);
    } else if (const auto value = param(track.pannerParameters, key); value && std::abs(*value) > 1e-9) {
        addPoint(lane, 0, convert(*value), rate);
    }
    return lane;
}

}  // namespace

std::optional<PTXSurroundPan> projectSurroundPan(const CPRTrackModel& track, const std::string& sourceName, double rate,
                                                 const std::string& destinationFormat) {
    const auto& p = track.pannerParameters;
    // Panner lanes alone are not enough: without static parameters the track has no surround pan.
    if (p.empty()) return std::nullopt;
    PTXSurroundPan pan{.trackName = sourceName, .isStereo = p.contains("l_x"), .destinationFormat = destinationFormat};
    if (pan.isStereo) {
        // Every left and right point is worked out from position, rotation and width together, so
        // they are computed at each time where one of the four lanes has a point. The set sorts
        // the times and drops repeats.
        std::set<double> grid;
        for (const char* key : {"pan_x", "pan_y", "rot_z", "scale_x"})
            if (const auto* lane = laneWithPoints(track, key))
                for (const auto& point : *lane) grid.insert(point.seconds);
        // With no automation the static values still need one point, at time 0.
        if (grid.empty()) grid.insert(0.0);
        const auto at = [&](const char* lane, const char* key, double fallback, double t) {
            if (const auto* points = laneWithPoints(track, lane)) return valueAt(*points, t);
            return param(p, key).value_or(fallback);
        };
        for (const auto t : grid) {
            const auto x = at("pan_x", "x", 0, t), y = at("pan_y", "y", 0, t);
            const auto a = at("rot_z", "rot_z", 0, t) * std::numbers::pi / 180.0;
            // The left and right ends lie half the scale away from the centre, turned by the
            // angle. With x = 0, y = 0 and scale 100, h is 50: at 0 degrees the ends are at x -50
            // and 50, at 90 degrees at y 50 and -50, all before W is applied.
            const auto h = 0.5 * at("scale_x", "scale_x", 100, t);
            const auto W = CPRModelTables::widenPanValue;
            addPoint(pan.frontPan, t, W(x - h * std::cos(a)), rate);
            addPoint(pan.frontRear, t, W(y + h * std::sin(a)), rate);
            addPoint(pan.frontPanR, t, W(x + h * std::cos(a)), rate);
            addPoint(pan.frontRearR, t, W(y - h * std::sin(a)), rate);
        }
    } else {
        // A mono source fills only the left lanes, with its values merely rounded: neither the
        // rotation and scale nor W are applied.
        for (const auto& [lane, key, target] : {std::tuple{"pan_x", "x", &pan.frontPan}, std::tuple{"pan_y", "y", &pan.frontRear}}) {
            if (const auto* points = laneWithPoints(track, lane))
                for (const auto& point : *points) addPoint(*target, point.seconds, point.value, rate);
            else if (const auto value = param(p, key))
                addPoint(*target, 0, *value, rate);
        }
    }
    // The rear pan repeats the front one, so the front lanes must be complete by now. For a mono
    // source the right copy stays empty.
    pan.rearPan = pan.frontPan;
    pan.rearPanR = pan.frontPanR;
    const auto identity = [](double v) { return v; };
    const auto inverted = [](double v) { return 100.0 - v; };
    // For 7.1.2 the front divergence is read as the size, as it is, and the divergence lanes stay
    // empty. For other formats the three divergences are turned round: 30 becomes 70.
    if (destinationFormat == "7.1.2") {
        pan.size = presenceLane(track, "divergence_front", rate, identity);
    } else {
        pan.divergenceFront = presenceLane(track, "divergence_front", rate, inverted);
        pan.divergenceRear = presenceLane(track, "divergence_rear", rate, inverted);
        pan.divergenceFR = presenceLane(track, "divergence_front_rear", rate, inverted);
    }
    // Maps -100..100 to 0..100: -100 gives 0, 0 gives 50 and 100 gives 100. Unlike in
    // presenceLane, a static 0 is written, as 50.
    if (const auto* points = laneWithPoints(track, "pan_z"))
        for (const auto& point : *points) addPoint(pan.heightL, point.seconds, 0.5 * (100.0 + point.value), rate);
    else if (const auto z = param(p, "z"))
        addPoint(pan.heightL, 0, (*z + 100.0) * 0.5, rate);
    pan.centerPercent = presenceLane(track, "center_distribution", rate, identity);
    // Lane points are taken at whatever level they have, while a static level of -179.99 or below
    // writes no point.
    if (const auto* points = laneWithPoints(track, "lfe_level")) {
        for (const auto& point : *points)
            if (const auto level = levelPoint(point.seconds, point.value, rate)) pan.lfe.push_back(*level);
    } else if (const auto lfe = param(p, "lfe_level"); lfe && *lfe > -179.99) {
        if (const auto level = levelPoint(0, *lfe, rate)) pan.lfe.push_back(*level);
    }
    // These lanes are worked out once and shared by both sides, so the copies have to follow the
    // last change to the left ones. The right front pan is not copied, as the grid above computed
    // it.
    if (pan.isStereo) {
        pan.divergenceFrontR = pan.divergenceFront;
        pan.divergenceRearR = pan.divergenceRear;
        pan.divergenceFRR = pan.divergenceFR;
        pan.centerPercentR = pan.centerPercent;
        pan.heightR = pan.heightL;
        pan.sizeR = pan.size;
    }
    return pan;
}

// Without routing the result has no buses, but the tracks' missing outputs are still settled. The
// tracks are taken by value, changed here and handed back in the result.
FinalBuses finalizeBuses(const CPRProjectModel& model, const std::optional<PTXRoutingData>& routing,
                         std::vector<QRBTrack> tracks, const std::map<std::string, CPRTrackModel>& trackByName) {
    FinalBuses result;
    const auto* fallback = defaultOutput(model);
    if (routing) {
        std::map<std::string, std::vector<QRBSubPath>> subPathsByBus;
        for (const auto& bus : model.outputBuses) {
            if (bus.subPaths.empty()) continue;
            std::vector<QRBSubPath> subs;
            for (const auto& sub : bus.subPaths) {
                QRBSubPath out{.name = sub.name, .format = sub.format};
                for (const auto speaker : sub.speakers) {
                    // A channel is the zero-based place of the sub path's speaker among those of
                    // its bus: with bus speakers {1, 2, 3}, the sub path {3, 1} gives channels 2
                    // and 0. A speaker the bus does not have is left out.
                    const auto at = std::find(bus.speakers.begin(), bus.speakers.end(), speaker);
                    if (at != bus.speakers.end()) out.channels.push_back(at - bus.speakers.begin());
                }
                out.isRouted = std::any_of(model.tracks.begin(), model.tracks.end(), [&](const auto& t) { return t.groupName == sub.name; });
                subs.push_back(std::move(out));
            }
            subPathsByBus[bus.name] = std::move(subs);
        }
        std::set<std::string> takenKeys;
        std::map<std::string, std::string> renamed;
        for (const auto& record : routing->buses) {
            auto name = record.name;
            // Names are compared by nameKey, so "Drums" followed by "drums" is a clash. The first
            // keeps its name and the second becomes "drums.1", or ".2" and so on if that is taken
            // too.
            if (!takenKeys.insert(nameKey(name)).second) {
                for (std::int64_t n = 1;; ++n) {
                    const auto candidate = record.name + "." + std::to_string(n);
                    if (takenKeys.insert(nameKey(candidate)).second) {
                        name = candidate;
                        break;
                    }
                }
                renamed[record.name] = name;
            }
            // The default monitor and the sub paths are looked up by the record's own name,
            // because `name` may just have been changed and the model knows only the old one.
            QRBBus bus{.name = name, .format = record.format, .id = record.index, .channels = record.channels,
                       .isPhysicalOutput = record.isPhysicalOutput,
                       .isDefaultMonitor = fallback && record.name == fallback->name};
            if (const auto subs = subPathsByBus.find(record.name); subs != subPathsByBus.end()) bus.subPaths = subs->second;
            result.buses.push_back(std::move(bus));
        }
        if (!renamed.empty()) {
            // Matches the exact text, so after "drums" became "drums.1" a track that goes to
            // "Drums" keeps its output. Outputs, inputs, extra outputs and sends all refer to
            // buses by name and have to follow together.
            const auto rewrite = [&](std::string& value) {
                if (const auto found = renamed.find(value); found != renamed.end()) value = found->second;
            };
            for (auto& track : tracks) {
                if (track.output) rewrite(*track.output);
                if (track.input) rewrite(*track.input);
                for (auto& extra : track.extraOutputs) rewrite(extra);
                for (auto& send : track.sends) rewrite(send.bus);
            }
        }
    }
    std::map<std::string, std::string> defaultOutputs;
    std::set<std::string> withoutOutput;
    for (const auto& track : tracks) {
        const auto kind = track.kindRawValue();
        if (!(kind == "audio" || kind == "aux" || kind == "routing_folder" || kind == "Instrument" || kind == "Sampler")) continue;
        // Only tracks still without an output are settled below; one that already has an output is
        // left alone.
        if (track.output && !track.output->empty()) continue;
        const auto source = trackByName.find(track.name);
        if (source == trackByName.end()) continue;
        // Bus identifier 0 means that the source track has no output at all, so it is disconnected
        // rather than sent to the default output or reported.
        if (source->second.outputBusID == 0) {
            withoutOutput.insert(track.name);
            continue;
        }
        const auto& output = source->second.outputName;
        const bool isDefault = fallback && (output == fallback->name || (model.outputBuses.size() == 1 && output == model.outputBuses[0].name));
        // An output that is not the default one is reported by track and output name, joined by a
        // UTF-8 arrow, and the track's output stays as it was.
        if (isDefault) defaultOutputs[track.name] = fallback->name;
        else result.unresolvedOutputs.push_back("'" + track.name + "' \xE2\x86\x92 '" + output + "'");
    }
    for (auto& track : tracks) {
        // Output and disconnected flag are set together, so that a track given the default output
        // is not left marked as disconnected, nor the other way round.
        if (const auto found = defaultOutputs.find(track.name); found != defaultOutputs.end()) {
            track.output = found->second;
            track.mainOutputDisconnected = false;
        } else if (withoutOutput.contains(track.name)) {
            track.output.reset();
            track.mainOutputDisconnected = true;
        }
    }
    result.tracks = std::move(tracks);
    return result;
}

}  // namespace SteinbergToQRBMixerAdapter
