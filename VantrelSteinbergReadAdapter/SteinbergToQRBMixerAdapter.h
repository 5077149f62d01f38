#pragma once

#include "VantrelSteinbergRead/CPRProjectModel.h"

#include "VantrelReadAdaptersCommon/Model/PTXRoutingModel.h"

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

// Where an output or a send lands: the bus record and the name the route carries (the
// group's document name, the output bus's or the sub-path's name).
struct BusTarget {
    std::int64_t index = 0;
    std::string name;
    bool isGroup = false;
};

// Group and FX channels are identified by their objects, not their names: each one gets
// its own bus under its document name, and outputs and sends find it through the bus
// identifier the channel owns. Names are the fallback where a track stores no identifier.
struct RoutingBuses {
    std::vector<PTXBus> buses;
    std::map<std::string, std::int64_t> busIDs;  // bus and output sub-path names -> bus index
    std::map<std::int64_t, BusTarget> targetsByUID;  // bus identifiers of the file -> target
    std::map<std::string, std::string> groupFormats;  // group document name -> format

    // The target of a stored bus identifier, else of a name; none when neither is known.
    std::optional<BusTarget> target(std::int64_t busUID, const std::string& name) const;
};

// The tracks the routing looks at, each under its document name.
struct RoutingSources {
    std::vector<RoutingSource> main;         // audio tracks
    std::vector<RoutingSource> groups;       // group and FX channels, in project order
    std::vector<RoutingSource> instruments;  // instrument and sampler tracks
    std::vector<RoutingSource> panners;      // tracks with surround panner parameters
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
// One bus per group or FX channel (`groups`, under their document names), then one per
// output bus whose name no group took.
RoutingBuses collectRoutingBuses(const CPRProjectModel& model, const std::vector<RoutingSource>& groups);
std::vector<PTXSend> projectSends(const std::vector<RoutingSource>& sources, const RoutingBuses& buses, double sampleRate);
AssembledRouting assembleRouting(const CPRProjectModel& model, const RoutingBuses& buses, const RoutingSources& sources,
                                 double sampleRate);
std::optional<PTXSurroundPan> projectSurroundPan(const CPRTrackModel& track, const std::string& sourceName, double sampleRate,
                                                 const std::string& destinationFormat);
FinalBuses finalizeBuses(const CPRProjectModel& model, const std::optional<PTXRoutingData>& routing,
                         std::vector<QRBTrack> tracks, const std::map<std::string, CPRTrackModel>& trackByName);

}  // namespace SteinbergToQRBMixerAdapter
