#pragma once

#include "VantrelRPPRead/RPPProject.h"

#include "VantrelCore/Model/QRBTrack.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Takes and fixed item lanes of a REAPER track as playlists and track alternatives.
namespace RPPToQRBAlternativeProjection {

struct Plan {
    std::int64_t laneCount = 0;
    bool usesFixedLanes = false;
    bool usesTakes = false;
    bool alternativesEnabled = false;
    std::vector<std::string> laneNames;
    std::int64_t activeLaneIndex = 0;
    // The items to convert: the track's own, or its items split per take when
    // usesTakes (those copies are held in takeItems). Valid while the track lives.
    std::vector<const RPPItem*> items;
    std::vector<RPPItem> takeItems;
    std::int64_t inactiveTakeDataItemCount = 0;
};

// Clips by QRB instance position, then by lane index, in item order.
using LaneClips = std::map<std::int64_t, std::map<std::int64_t, std::vector<QRBNestedClip>>>;

struct ApplyInput {
    const Plan* plan = nullptr;
    bool playlistsFromLanes = true;
    std::vector<std::string> rawLaneNames;
    std::uint32_t laneSolo = 1;
    std::string trackGUID;
    std::optional<std::int64_t> videoIndex;
    std::int64_t audioCount = 0;
};

// The most fixed lanes a track is read with. The count comes from one number in
// the project: without a limit, ITEMLANES 1000000 in a project of a few hundred
// bytes would build a million lanes.
constexpr std::int64_t kMaxFixedLanes = 1024;
// Up to this many lanes a declared count is kept as it stands, empty lanes included.
constexpr std::int64_t kFixedLanesKeptAsDeclared = 16;

// The fixed lanes of a track as read, and the count the project declared when it was not used.
struct FixedLaneCount {
    std::int64_t count = 0;
    std::optional<std::int64_t> declaredWhenReduced;
    std::int64_t itemsPastLimit = 0;  // items on lanes at or past kMaxFixedLanes
};

// The lane count a track is read with: the declared count (ITEMLANES, else the
// lane names) when it is small or its items and lane names use as many lanes,
// else the lanes they use (at least two, so that the track keeps its lanes);
// never more than kMaxFixedLanes.
FixedLaneCount boundedLaneCount(const RPPTrack& track, std::int64_t declared);

// Whether the track's lanes or its items' takes carry its alternatives, and the items to convert.
Plan makePlan(const RPPTrack& track, bool playlistsFromLanes, bool playlistsFromTakes, bool videoOnly);

// The lane count implied by the lane names when the project stores none.
std::int64_t resolvedLaneCount(const RPPTrack& track);

// One item per take of a non-MIDI item with two or more takes (the playing take on lane 0).
std::vector<RPPItem> expandTakes(const RPPItem& item);

// Sets clips, playlists, the active playlist and the lane alternatives of the track's instances.
std::vector<QRBTrack> applyAlternatives(std::vector<QRBTrack> instances, LaneClips alternateLaneClips,
                                        LaneClips laneClips, const ApplyInput& input);

}  // namespace RPPToQRBAlternativeProjection
