#pragma once

#include "VantrelCore/Model/QRBSurroundPan.h"
#include "VantrelSteinbergTarget/Projection/CPRGroupProjection.h"
#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

// A track's surround panner as the bed panner of a Cubase/Nuendo channel feeding a
// multichannel bus: fixed values and automation lanes ("pan_x", "pan_y", "pan_z",
// "scale_x", "rot_z", "center_distribution", "divergence_front", "divergence_rear",
// "divergence_front_rear", "lfe_level").
namespace QRBToSteinbergMixerAdapter {

// What the panner fills of a track's plan.
struct SurroundPannerPlan {
    std::optional<std::string> output;  // the track's output; may become the main bus
    CPRAutomationLanes lanes;
    std::optional<std::map<std::string, double>> surroundStatics;
    std::vector<std::string> warnings;
    friend bool operator==(const SurroundPannerPlan&, const SurroundPannerPlan&) = default;
};

// Maps the panner of track `trackName` (channel format `format`) onto its destination:
// the group or bus its output names, else the main bus when it takes the format. Without
// a surround destination (none, mono or stereo) the panner is dropped with a warning.
// Values fields the bed panner cannot hold apart are collapsed and named in one warning.
// Lists of two or more points become lanes (seconds, value); the first point is the fixed
// value. Never fails.
void projectSurroundPanner(const QRBSurroundPan& pan, const std::string& trackName, const std::string& format,
                           double sampleRate, const GroupOutputs& outputs, const GroupPlan& groups,
                           SurroundPannerPlan& plan);

}  // namespace QRBToSteinbergMixerAdapter
