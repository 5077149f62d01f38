#pragma once

#include "VantrelRPPReadAdapter/RPPToQRBAdapter.h"
#include "VantrelRPPReadAdapter/RPPToQRBAlternativeProjection.h"
#include "VantrelRPPReadAdapter/RPPToQRBRouting.h"
#include "VantrelRPPReadAdapter/RPPToQRBTrackFormatProjection.h"
#include "VantrelRPPReadAdapter/RPPToQRBTrackRecords.h"
#include "VantrelRPPReadAdapter/RPPTrackNameRegister.h"
#include "VantrelRPPReadAdapter/detail/RPPFoldedNameIndex.h"
#include "VantrelRPPReadAdapter/detail/RPPItemsAhead.h"
#include "VantrelRPPReadAdapter/detail/RPPMediaPaths.h"
#include "VantrelRPPReadAdapter/detail/RPPPlaceIndex.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace RPPToQRBAdapter {

// The working state of one track conversion, kept across all tracks.
struct TrackConversionState {
    const TrackConversionInput& input;
    RPPPreflightReport& report;
    RPPTickConverter ticks;
    RPPMediaFacts& media;
    std::int64_t timeLockMode = 0;
    std::vector<QRBTrack> sessionTracks;
    std::vector<QRBBus> buses;
    RPPRoutingState routing;
    std::vector<QRBPoolFile> poolFiles;
    // The place of each identity's file in `poolFiles`, its `id`.
    RPPAdapterDetail::PlaceIndex poolIndexByID;
    RPPAdapterDetail::FoldedNameIndex poolNameIndex;  // lower-cased name to the position of its pool file
    std::set<std::string> availabilityWarned;
    RPPTrackNameRegister names;
    std::vector<std::pair<std::string, std::int64_t>> folderStack;  // open folders, innermost last
    std::map<std::string, std::string> mediaNameMap;
    std::vector<std::string> mainTrackNames;
    // Makes the clips of a large session's tracks ahead on threads (none: each is made in turn).
    ItemsAhead* ahead = nullptr;
};

// What the item pass of one REAPER track needs to know about it.
struct TrackItemContext {
    const RPPTrack* track = nullptr;
    std::string uniqueName;
    RPPToQRBTrackFormatProjection::TrackFormatResult format;
    const RPPToQRBAlternativeProjection::Plan* plan = nullptr;
    RPPToQRBTrackRecords::TrackInstances* instances = nullptr;
    bool hasAudioNames = false;
    // The track's clips made ahead (none: its clips are made here); taken when they fit its shape.
    TrackClipsAhead* ahead = nullptr;
};

// The clips of the track's items, placed on the instances or collected per lane.
struct TrackItemResult {
    RPPToQRBAlternativeProjection::LaneClips alternateLaneClips;
    RPPToQRBAlternativeProjection::LaneClips laneClips;
    std::int64_t droppedOnAlternateLanes = 0;
};

// Converts the items of the plan: feature findings, media pool entries and clips.
TrackItemResult convertTrackItems(TrackConversionState& state, const TrackItemContext& context);

}  // namespace RPPToQRBAdapter
