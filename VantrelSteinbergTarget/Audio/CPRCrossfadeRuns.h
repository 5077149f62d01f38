#pragma once

#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"
#include "VantrelSteinbergTarget/State/CPRBuildState.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Which clips of an audio track become one crossfade run: the head clip and the clips
// right after it whose attributes carry a crossfade curve, each nested in the event of
// the clip before it. A run the project cannot hold is dropped (the clips stay plain
// overlapping clips) with a warning in the build report naming the track.
namespace CPRCrossfadeRuns {

// One clip after the head, as its nested event is written.
struct CPRCrossfadeFollower {
    std::size_t clipIndex = 0;
    std::string name;              // the clip's attribute name, else its file's stem
    double overlapSeconds = 0.0;   // with the clip before it; > 0
    std::string curve;             // "equal_power" or "equal_gain"
    std::optional<double> mid;     // fraction of the overlap
    std::optional<std::int64_t> form;  // preset 1..8; 4 counts as none
    friend bool operator==(const CPRCrossfadeFollower&, const CPRCrossfadeFollower&) = default;
};

// The run headed by a clip; no followers: the head is written plain.
struct CPRCrossfadeRun {
    std::size_t head = 0;
    std::vector<CPRCrossfadeFollower> followers;
    friend bool operator==(const CPRCrossfadeRun&, const CPRCrossfadeRun&) = default;
};

// How many clips directly after `head` carry a crossfade curve.
std::size_t runLength(const std::vector<CPRClipSpec>& clips, std::size_t head);

// Plans the run headed by clips[head]: checks the followers' fades and forms, computes
// each overlap, curve, midpoint and form; a run that cannot be written gets its warning
// ("Track '<name>': ...") in `report` and comes back without followers. The checks of
// the head's own event (an event already carrying records) belong to the writer.
CPRCrossfadeRun planCrossfadeRun(const std::string& trackName, const std::vector<CPRClipSpec>& clips, std::size_t head,
                                 CPRBuildReport& report);

}  // namespace CPRCrossfadeRuns
