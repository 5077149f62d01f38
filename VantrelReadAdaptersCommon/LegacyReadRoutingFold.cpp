#include "VantrelReadAdaptersCommon/LegacyReadRoutingFold.h"

#include <algorithm>
#include <array>

namespace LegacyReadRoutingFold {
namespace {

template <class Map>
auto valueOr(const Map& map, const std::string& key, typename Map::mapped_type fallback) {
    const auto found = map.find(key);
    return found == map.end() ? fallback : found->second;
}

std::vector<QRBBreakpoint> levels(const std::vector<PTXVolumeTransition>& points) {
    std::vector<QRBBreakpoint> lane;
    lane.reserve(points.size());
    for (const auto& point : points) lane.push_back({.position = point.position, .value = point.gain, .extra = 0});
    return lane;
}

std::vector<QRBIntegerPoint> pans(const std::vector<QRBReadPanPoint>& points) {
    std::vector<QRBIntegerPoint> lane;
    lane.reserve(points.size());
    for (const auto& point : points) lane.push_back({.position = point.position, .value = point.value, .extra = 0});
    return lane;
}

std::vector<QRBSwitchPoint> mutes(const std::vector<QRBReadMutePoint>& points) {
    std::vector<QRBSwitchPoint> lane;
    lane.reserve(points.size());
    for (const auto& point : points) lane.push_back({.position = point.position, .on = point.muted});
    return lane;
}

struct Range {
    std::int64_t low;
    std::int64_t high;
};
constexpr Range kPosition{-100, 100};
constexpr Range kPercent{0, 100};

QRBSurroundPan::IntegerLane clamped(const PTXSurroundPan::Lane& points, Range range) {
    if (points.empty()) return std::nullopt;
    std::vector<QRBIntegerPoint> lane;
    lane.reserve(points.size());
    for (const auto& point : points)
        lane.push_back({.position = point.position, .value = std::clamp(point.value, range.low, range.high), .extra = 0});
    return lane;
}

// Owner lanes 0 to 2 are positions, 3 to 9 percentages; later lanes are not judged.
bool outOfRange(const std::vector<PTXSurroundPan::Lane>& lanes) {
    for (std::size_t i = 0; i < std::min<std::size_t>(lanes.size(), 10); ++i) {
        const Range range = i < 3 ? kPosition : kPercent;
        for (const auto& point : lanes[i])
            if (point.value < range.low || point.value > range.high) return true;
    }
    return false;
}

QRBSurroundSourceOwner owner(QRBSurroundSourceOwner::Side side, const std::vector<PTXSurroundPan::Lane>& lanes) {
    QRBSurroundSourceOwner converted{.side = side};
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        QRBSurroundSourceLane lane{.index = static_cast<std::int64_t>(i)};
        for (const auto& point : lanes[i]) lane.points.push_back({.position = point.position, .value = point.value});
        converted.lanes.push_back(std::move(lane));
    }
    return converted;
}

// The raw owner lanes survive only where clamping would lose what they hold,
// and only in the complete 14-lane form a writer of the same application reads.
std::optional<QRBSurroundSourceState> sourceState(const PTXSurroundPan& pan) {
    constexpr std::size_t kOwnerLanes = 14;
    if (!outOfRange(pan.leftOwnerLanes) && !outOfRange(pan.rightOwnerLanes)) return std::nullopt;
    if (pan.leftOwnerLanes.size() != kOwnerLanes) return std::nullopt;
    if (pan.isStereo && pan.rightOwnerLanes.size() != kOwnerLanes) return std::nullopt;
    QRBSurroundSourceState state{.destinationFormat = pan.destinationFormat};
    state.owners.push_back(owner(QRBSurroundSourceOwner::Side::left, pan.leftOwnerLanes));
    if (pan.isStereo) state.owners.push_back(owner(QRBSurroundSourceOwner::Side::right, pan.rightOwnerLanes));
    return state;
}

void foldTrack(const PTXRoutingData& routing, QRBTrack& track) {
    const std::string& name = track.name;
    const auto main = std::find_if(routing.outputRoutes.begin(), routing.outputRoutes.end(),
                                   [&](const PTXOutputRouting& r) { return r.trackName == name && !r.isAdditional; });
    if (main != routing.outputRoutes.end()) {
        track.output = main->destinationName;
        track.mainOutputDisconnected = false;
    } else if (routing.disconnectedMainOutputs.contains(name)) {
        track.output.reset();
        track.mainOutputDisconnected = true;
    }
    track.extraOutputs.clear();
    for (const auto& route : routing.outputRoutes)
        if (route.trackName == name && route.isAdditional) track.extraOutputs.push_back(route.destinationName);
    if (const auto input = std::find_if(routing.inputRoutes.begin(), routing.inputRoutes.end(),
                                        [&](const PTXInputRouting& r) { return r.trackName == name; });
        input != routing.inputRoutes.end())
        track.input = input->inputName;
    track.isRoutingFolder = routing.routingFolderNames.contains(name);
    if (const auto folder = std::find_if(routing.folderNesting.begin(), routing.folderNesting.end(),
                                         [&](const PTXFolderNesting& f) { return f.folderName == name; });
        folder != routing.folderNesting.end())
        track.children = folder->childNames;
    if (const auto open = routing.folderOpenByTrack.find(name); open != routing.folderOpenByTrack.end())
        track.folderOpen = open->second;
    else
        track.folderOpen.reset();
    if (const auto color = routing.trackColors.find(name); color != routing.trackColors.end())
        track.color = color->second;
    else
        track.color.reset();
    track.notes = valueOr(routing.trackNotes, name, std::string());
    track.inserts = valueOr(routing.insertsByTrack, name, std::vector<QRBInsert>{});
    track.solo = valueOr(routing.soloByTrack, name, false);
    track.soloSafe = valueOr(routing.soloSafeByTrack, name, false);
    // The model holds no hidden state: the session does not store one.
    track.hidden = false;
    track.active = valueOr(routing.activeByTrack, name, true);
    track.panBalance = routing.panBalanceTracks.contains(name);
    track.surroundPan.clear();
    for (const auto& pan : routing.surroundPans)
        if (pan.trackName == name) track.surroundPan.push_back(convertSurroundPan(pan));
    track.sends.clear();
    for (const auto& send : routing.sends)
        if (send.sourceName == name) track.sends.push_back(convertSend(send));
}

}  // namespace

QRBSend convertSend(const PTXSend& send) {
    return QRBSend{.slot = send.slot,
                   .bus = send.destinationName,
                   .preFader = send.isPreFader,
                   .active = send.isActive,
                   .muted = send.isMuted,
                   .mute = mutes(send.mutePoints),
                   .volume = levels(send.volumePoints),
                   .pan = pans(send.panPoints),
                   .panR = pans(send.panRightPoints),
                   .panBalance = send.panBalance};
}

QRBSurroundPan convertSurroundPan(const PTXSurroundPan& pan) {
    QRBSurroundPan converted{.isStereo = pan.isStereo};
    converted.frontPan = clamped(pan.frontPan, kPosition);
    converted.rearPan = clamped(pan.rearPan, kPosition);
    converted.frontRear = clamped(pan.frontRear, kPosition);
    converted.divergenceFront = clamped(pan.divergenceFront, kPercent);
    converted.divergenceRear = clamped(pan.divergenceRear, kPercent);
    converted.divergenceFR = clamped(pan.divergenceFR, kPercent);
    converted.centerPercent = clamped(pan.centerPercent, kPercent);
    converted.sidePercent = clamped(pan.sidePercent, kPercent);
    converted.heightL = clamped(pan.heightL, kPercent);
    converted.size = clamped(pan.size, kPercent);
    converted.frontPanR = clamped(pan.frontPanR, kPosition);
    converted.rearPanR = clamped(pan.rearPanR, kPosition);
    converted.frontRearR = clamped(pan.frontRearR, kPosition);
    converted.divergenceFrontR = clamped(pan.divergenceFrontR, kPercent);
    converted.divergenceRearR = clamped(pan.divergenceRearR, kPercent);
    converted.divergenceFRR = clamped(pan.divergenceFRR, kPercent);
    converted.centerPercentR = clamped(pan.centerPercentR, kPercent);
    converted.sidePercentR = clamped(pan.sidePercentR, kPercent);
    converted.heightR = clamped(pan.heightR, kPercent);
    converted.sizeR = clamped(pan.sizeR, kPercent);
    if (!pan.lfe.empty()) converted.lfe = levels(pan.lfe);
    converted.sourceState = sourceState(pan);
    return converted;
}

void fold(const std::optional<PTXRoutingData>& routing, std::vector<QRBTrack>& tracks) {
    if (!routing || tracks.empty()) return;
    for (QRBTrack& track : tracks) foldTrack(*routing, track);
}

}  // namespace LegacyReadRoutingFold
