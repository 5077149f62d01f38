#pragma once

#include "VantrelCore/Model/QRBBus.h"
#include "VantrelCore/Model/QRBTrack.h"
#include "VantrelRPPWrite/QRBToRPPTrackList.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

// The session's buses turned into the tables the REAPER writer routes by. REAPER
// has no bus object: a bus becomes a track that receives from other tracks, and a
// physical output becomes hardware outputs of a track or of the master. Tables
// are keyed by bus and track names. Every function is pure and never fails;
// missing references simply give no entry.
namespace QRBToRPPRoutingProjection {

// Format name to channel count, as the writer's channel-format table gives it.
using ChannelCountByFormat = std::map<std::string, std::int64_t, std::less<>>;

// Bus name to its 1-based hardware output channels.
using HardwareChannelsByBus = std::map<std::string, std::vector<std::int64_t>, std::less<>>;

struct LogicalBusPlan {
    std::map<std::string, std::string> outputByTrack{};  // a sub-bus replaced by its parent
    std::map<std::string, std::vector<std::string>> receiversByBus{};  // tracks whose input is the bus, track order
    std::set<std::string> physicalOutputBuses{};
    std::map<std::string, std::int64_t> channelOffsetBySubBus{};  // first channel within the parent, when 1 or more
    std::set<std::string> unplacedSubBuses{};
    std::map<std::string, std::vector<std::string>> childrenByTrack{};
    std::map<std::int64_t, QRBBus> busesByID{};
    std::map<std::string, std::string> parentBusBySubBus{};
};

// The top-level physical outputs and the bus that stands for the main monitor.
struct BusSelection {
    std::vector<QRBBus> physicalOutputs{};  // physical, top level, with hardware channels; bus order
    bool allUnbound = false;                // some physical outputs, none with a binding name
    bool plansHardwareOutputs = false;      // two or more, or one without a binding name
    std::optional<std::string> monitorBusName{};
    std::optional<std::vector<std::int64_t>> monitorHardwareChannels{};
};

// The aux tracks that stand for buses that tracks feed (by output, extra output
// or send) but that no track receives; they take the bus as input and have
// their main output disconnected. Names already taken get " (bus 2)", " (bus 3)", ...
std::vector<QRBTrack> addBusTracks(std::span<const QRBBus> buses, const TrackList& tracks,
                                   bool mainRoutingAssignments, bool sendRoutingAssignments,
                                   const std::set<std::string>& skippedTrackNames);

// Outputs, receivers, sub-bus placement and folder children of the session.
LogicalBusPlan logicalBusPlan(std::span<const QRBBus> buses, const TrackList& tracks);

// The hardware output channels of every bus that has any: from its hardware
// path, else its bound device slots, else its physical parent's channels.
HardwareChannelsByBus busIndex(std::span<const QRBBus> buses, std::span<const QRBHardwarePath> hardwarePaths,
                               const ChannelCountByFormat& channelCountByFormat);

// The top-level physical outputs and the monitor bus among them.
BusSelection selectBuses(std::span<const QRBBus> buses, const TrackList& tracks,
                         const std::map<std::string, std::string>& parentBusBySubBus,
                         const HardwareChannelsByBus& hardwareChannelsByBus);

// The REAPER channel (0-based) that carries each device slot of a parent bus of
// that format, for the formats whose sub-buses can be placed; none for others.
std::optional<std::span<const std::int64_t>> subBusChannelOrder(std::string_view parentFormat);

}  // namespace QRBToRPPRoutingProjection
