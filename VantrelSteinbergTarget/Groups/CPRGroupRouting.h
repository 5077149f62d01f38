#pragma once

#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The routing of a build's group and FX tracks: each channel's two own Bus UIDs, its
// output (an output bus, another group or FX track, none, or the template's), checked
// for name collisions and cycles before any track is written.

// One group or FX track after routing.
struct CPRGroupResolved {
    std::string name;
    std::string format;
    std::string kind;
    bool flag = false;  // kept in the folder of its kind, not in the top-level track list
    std::optional<std::int64_t> orderIndex;
    std::optional<std::string> timebase;
    std::optional<std::int64_t> outputBusUID;  // none keeps the template's output; 0 connects to nothing
    std::optional<std::string> outputFormat;   // the target's format when the tables know it
    std::optional<double> volumeDb;
    std::optional<double> pan;  // a mono channel's panner position, -100...100
    std::int64_t ownInputBusUID = 0;
    std::int64_t recorderBusUID = 0;
    CPRAutomationLanes automation;
    std::vector<CPRSendWriteSpec> sends;
    CPRTrackState trackState;
    friend bool operator==(const CPRGroupResolved&, const CPRGroupResolved&) = default;
};

// The routing targets of a build by routing name (output buses, child buses, groups and
// FX tracks): their Bus UIDs and channel formats, and the Bus UID base after the last
// output bus.
struct CPRRoutingTables {
    std::map<std::string, std::int64_t> busUIDByName;
    std::map<std::string, std::string> busFormatByName;
    std::int64_t nextBusUIDBase = 0;
    friend bool operator==(const CPRRoutingTables&, const CPRRoutingTables&) = default;
};

struct CPRGroupRouting {
    std::vector<CPRGroupResolved> resolved;  // one per track, in the order given
    CPRRoutingTables tables;                 // extended by the groups and FX tracks
    friend bool operator==(const CPRGroupRouting&, const CPRGroupRouting&) = default;
};

namespace CPRGroupRoutings {

// The Bus UID distance between a channel's own input bus and its recorder bus.
inline constexpr std::int64_t kRecorderBusOffset = 5'000'000;

// Resolves the tracks against the tables. Bus UIDs are given in allocation order (the
// groups and tracks of other kinds in list order, then the FX tracks): the i-th gets its
// own input base + 2i + 1 and its recorder bus base + 2i + 5,000,000, and enters the tables
// under its name with its format. Throws CPRError, nothing resolved, for a name already
// routed to ("group track name 'X' collides"), a routing cycle among the tracks ("group
// routing cycle through 'X'", a track routed to itself included), a non-stereo group
// without output that is not unrouted ("... an explicit 'output' is required ..."), an
// output no table knows ("group 'X': output 'Y' is not a known group"), and Bus UIDs that
// leave the signed 64-bit range.
CPRGroupRouting resolveGroupRouting(const std::vector<CPRGroupTrackSpec>& tracks, CPRRoutingTables tables);

}  // namespace CPRGroupRoutings
