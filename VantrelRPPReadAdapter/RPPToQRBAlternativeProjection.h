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
