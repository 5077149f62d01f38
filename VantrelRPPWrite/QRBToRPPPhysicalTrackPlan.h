#pragma once

#include "VantrelRPPWrite/QRBToRPPLogicalBusPlan.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Which hardware channels each track's main output and sends reach when the
// session sends tracks to physical outputs instead of the main monitor, and
// which hardware channels the master feeds.
namespace QRBToRPPRoutingProjection {

// A hardware output that runs beside the track's main output.
struct ParallelHardwareState {
    double gain = 1.0;      // linear
    std::int64_t mode = 0;  // 1 pre-FX, 3 pre-fader, 0 post-fader
    std::int64_t muted = 0;
    friend bool operator==(const ParallelHardwareState&, const ParallelHardwareState&) = default;
};

struct PhysicalTrackPlan {
    std::map<std::string, std::vector<std::int64_t>> hardwareOutputsByTrack{};  // main output, 1-based channels
    std::map<std::string, std::vector<std::int64_t>> masterGroupOutputs{};      // a "Master" track's whole group
    std::map<std::string, std::vector<std::string>> masterGroupMembers{};       // the other tracks of that group
    std::map<std::string, std::vector<std::int64_t>> sendHardwareOutputsByTrack{};
    std::map<std::string, ParallelHardwareState> sendHardwareParametersByTrack{};
    std::optional<std::vector<std::int64_t>> masterHardwareChannels{};
    std::optional<std::string> monitorFolderTrack{};  // routing folder that feeds the monitor bus
    // Sends and extra outputs whose hardware outputs were left out because REAPER
    // takes one parallel hardware output per track here.
    std::vector<std::string> notes{};
};

struct PhysicalTrackPlanInput {
    TrackList tracks;
    const std::map<std::string, std::string>& kindByTrack;  // walk kind texts; only "Master" matters
    const std::map<std::string, std::string>& parentBusBySubBus;
    const HardwareChannelsByBus& hardwareChannelsByBus;
    const BusSelection& selection;  // physical outputs, allUnbound and the monitor
    bool groupMasterTracks = true;  // no track selection and routing not flattened
};

// The per-track hardware tables and the master's hardware channels.
PhysicalTrackPlan physicalTrackPlan(const PhysicalTrackPlanInput& input);

}  // namespace QRBToRPPRoutingProjection
