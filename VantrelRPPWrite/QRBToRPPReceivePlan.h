#pragma once

#include "VantrelRPPWrite/QRBToRPPTrackEntry.h"

#include "VantrelCore/Model/QRBBus.h"
#include "VantrelCore/Model/QRBTrack.h"
#include "VantrelRPPWrite/QRBToRPPTrackList.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

// Which track receives from which, and in which order and folder structure the
// tracks are written: a receiving track is written as a folder with the tracks
// it receives from inside it.
namespace QRBToRPPRoutingProjection {

// A bus whose signal more than one receiving track takes.
struct MultiReceiverPlan {
    std::string bus{};
    std::vector<std::string> sources{};    // tracks whose output is the bus, track order
    std::vector<std::string> receivers{};  // as computed for the first source
    friend bool operator==(const MultiReceiverPlan&, const MultiReceiverPlan&) = default;
};

// REAPER's folder code of a track: (1, 1) opens a folder, (2, -n) is the last
// track inside and closes n levels.
using FolderCode = std::pair<std::int64_t, std::int64_t>;

struct ReceivePlan {
    std::vector<TrackEntry> orderedEntries{};  // each receiver directly followed by its sources, recursively
    std::map<std::int64_t, FolderCode> folderCodes{};     // by walk-entry index
    std::map<std::int64_t, std::int64_t> receiverBySource{};  // walk-entry index to its receiver's index
    std::vector<MultiReceiverPlan> multiReceiverPlans{};
    std::set<std::string> multiReceiverSources{};
    std::map<std::string, std::vector<std::string>> receivesByReceiver{};
    // Receives that could not be nested (ambiguous track names, receive cycles).
    std::vector<std::string> notes{};
};

struct ReceivePlanInput {
    TrackList tracks;
    std::span<const TrackEntry> entries;
    std::span<const QRBBus> buses;
    const std::map<std::string, std::vector<std::string>>& receiversByBus;  // from the logical bus plan
    const std::map<std::string, std::vector<std::string>>& childrenByTrack;
    const std::map<std::string, std::vector<std::string>>& masterGroupMembers;  // from the physical track plan
    const std::optional<std::string>& monitorFolderTrack;
};

// The receive plan of the whole project. Every walk entry is in `orderedEntries`
// once; entries that only a receive cycle reaches come last, in walk order.
ReceivePlan plan(const ReceivePlanInput& input);

}  // namespace QRBToRPPRoutingProjection
