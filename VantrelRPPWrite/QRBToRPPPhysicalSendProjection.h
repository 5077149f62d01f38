#pragma once

#include "VantrelRPPWrite/QRBToRPPLogicalBusPlan.h"
#include "VantrelRPPWrite/RPPElement.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

// Sends to a physical output of the source session (the main monitor or a set
// of hardware outputs) reach it in REAPER through an extra bus track that feeds
// a range of the master's channels or drives hardware outputs.
namespace QRBToRPPPhysicalSendProjection {

// One bus track.
struct Endpoint {
    std::string busName{};
    std::string trackName{};  // unique among the working tracks and the other bus tracks
    std::string format{};
    std::int64_t channelCount = 0;
    std::optional<std::int64_t> masterChannelOffset{};  // 0-based; none when it drives hardware outputs
    std::vector<std::int64_t> hardwareChannels{};      // 1-based; empty for a master destination
    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

struct Input {
    std::span<const QRBBus> buses;
    QRBToRPPRoutingProjection::TrackList tracks;
    const QRBToRPPRoutingProjection::HardwareChannelsByBus& hardwareChannelsByBus;
    const QRBToRPPRoutingProjection::ChannelCountByFormat& channelCountByFormat;
    const std::map<std::string, std::string>& busAliases;  // bus whose physical flags decide for a send's bus
    const std::map<std::string, std::vector<std::int64_t>>& masterRangesByBus;  // 0-based master channels
    const std::map<std::string, std::vector<std::string>>& absorbedBuses;  // carried by the logical bus plan
    const std::optional<std::string>& monitorBusName;
    std::int64_t masterChannelCount = 2;
    const std::set<std::string>& takenNames;
    bool enabled = true;
};

struct Projection {
    std::vector<Endpoint> endpoints{};
    std::vector<std::string> notes{};  // one per bus that sends aim at but that cannot be mapped exactly
};

// The bus tracks for sends to physical outputs, in bus order.
Projection project(const Input& input);

// Returns a fresh identity text: an upper-case UUID, without braces.
using UUIDSource = std::function<std::string()>;

// The TRACK element of one bus track; its identity ("{" + UUID + "}") comes from `newUUID`.
RPPElementRef busTrackElement(const Endpoint& endpoint, const UUIDSource& newUUID);

// The same with a freshly generated identity.
RPPElementRef busTrackElement(const Endpoint& endpoint);

}  // namespace QRBToRPPPhysicalSendProjection
