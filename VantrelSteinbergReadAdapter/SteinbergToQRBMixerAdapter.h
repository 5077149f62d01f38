#pragma once

#include "VantrelSteinbergRead/CPRProjectModel.h"

#include "VantrelPTXRead/PTXRoutingModel.h"

#include "VantrelCore/Rules/QRBReadFade.h"
#include "VantrelCore/Model/QRBBus.h"
#include "VantrelCore/Model/QRBTrack.h"
#include "VantrelCore/Rules/QRBReadPoints.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The mixer of a Steinberg project in the routing model both imports fold into the
// document: buses for group and FX channels and output buses, output and input routes,
// sends and surround panners; after the fold, the document's buses and default outputs.
// No operation fails: what cannot be resolved is skipped or reported as a text.
namespace SteinbergToQRBMixerAdapter {

struct RoutingSource {
    std::string name;  // the track's name in the document
    const CPRTrackModel* track = nullptr;
};

struct TrackMixerState {
    std::optional<std::vector<QRBReadAutomationPoint>> volume;
    std::optional<std::vector<QRBReadPanPoint>> pan;
    std::optional<std::vector<QRBReadPanPoint>> panRight;
    bool panBalance = false;
    std::optional<std::vector<QRBReadMutePoint>> mute;
};

struct RoutingBuses {
    std::vector<PTXBus> buses;
    std::map<std::string, std::int64_t> busIDs;  // bus and output sub-path names -> bus index
};

struct AssembledRouting {
    std::vector<PTXBus> buses;
    std::vector<PTXOutputRouting> outputRoutes;
    std::vector<PTXInputRouting> inputRoutes;
    std::set<std::string> groupNames;
    std::vector<PTXSurroundPan> surroundPans;
};

struct FinalBuses {
    std::vector<QRBBus> buses;
    std::vector<QRBTrack> tracks;
    std::vector<std::string> unresolvedOutputs;
};

std::int64_t busChannelCount(const std::string& format);

TrackMixerState projectTrackMixerState(const CPRTrackModel& track, double sampleRate);
RoutingBuses collectRoutingBuses(const CPRProjectModel& model);
std::vector<PTXSend> projectSends(const std::vector<RoutingSource>& sources, const std::map<std::string, std::int64_t>& busIDs,
                                  double sampleRate);
AssembledRouting assembleRouting(const CPRProjectModel& model, const RoutingBuses& buses,
                                 const std::vector<RoutingSource>& mainSources,
                                 const std::vector<RoutingSource>& instrumentSources,
                                 const std::vector<RoutingSource>& pannerSources, double sampleRate);
std::optional<PTXSurroundPan> projectSurroundPan(const CPRTrackModel& track, const std::string& sourceName, double sampleRate,
                                                 const std::string& destinationFormat);
FinalBuses finalizeBuses(const CPRProjectModel& model, const std::optional<PTXRoutingData>& routing,
                         std::vector<QRBTrack> tracks, const std::map<std::string, CPRTrackModel>& trackByName);

}  // namespace SteinbergToQRBMixerAdapter
