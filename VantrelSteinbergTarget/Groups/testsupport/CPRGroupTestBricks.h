#pragma once

#include "VantrelSteinbergTarget/Groups/CPRGroupTracks.h"

#ifdef VANTREL_SHARED_DIR
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#endif

#include <string_view>

// Test support: group and FX track bricks for builds in tests, made at test time (never
// kept). The FX channel Cubase 12 saved in the choir project is the only group or FX
// track of the corpus (mono); the group brick is made from it (tests only, no pack of a
// user ever holds it): its channel becomes a group channel (type 4, identifier
// "GroupChannel") with a recorder bus beside its own input bus, as group channels have.
namespace CPRGroupTestBricks {

inline constexpr std::string_view kFXChannelProject = "takahito-ogata-20241020A_Tabidatinotoki__20241020A_Tabidatinotoki.cpr";

// The first FX or group channel track of a project: its track event's class word and end.
std::pair<std::int64_t, std::int64_t> groupTrackRange(std::span<const std::byte> project);

// The group brick made from an FX brick. Throws CPRError for a brick that is no FX track.
CPRGroupTrackTemplate groupBrickFromFXBrick(const CPRGroupTrackTemplate& fx);

#ifdef VANTREL_SHARED_DIR
inline CPRGroupTrackTemplate savedFXBrick() {
    const auto project = CPRTestProjects::readRealProject(kFXChannelProject);
    const auto [start, end] = groupTrackRange(project);
    return CPRGroupTracks::harvestGroupTrackBrick(project, start, end);
}
#endif

}  // namespace CPRGroupTestBricks
