#pragma once

#include "VantrelPTXWrite/Blocks/PTXRandomSource.h"
#include "VantrelPTXWrite/Layout/PTXLayoutPlan.h"
#include "VantrelPTXWrite/Spec/PTXSessionSpec.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace PTXLayoutPlans {

// The plan of a session description, computed once per build before any block is
// written. `startSeconds` is the session's start offset; the random source gives
// the video tracks' object IDs. Throws BuildFailure (layout, a range marker
// without an end, a lane index out of range) or BuildFailure (time, tick positions).
PTXLayoutPlan init(const PTXSessionSpec& spec, const std::string& sessionFilePath, double startSeconds,
                   PTXRandomSource& random);

// The object identity of the track (or, with `playlistFamily`, the playlist) at
// 0-based position k + 1: five known identities, then the fifth plus the overshoot.
std::vector<std::byte> trackObjectID(std::int64_t k, bool playlistFamily);

}  // namespace PTXLayoutPlans

// The surround panner's parameter lanes by name ("front_pan", "rear_pan", ...,
// "_r" for the right channel of a stereo source), for the output bus's format.
namespace PTXSurroundPanWriter {

std::map<std::string, std::vector<PTXAutomationPoint>> parameterLanes(const PTXSurroundPanSpec& spec,
                                                                      const std::optional<std::string>& outputFormat,
                                                                      std::string_view trackFormat);

}  // namespace PTXSurroundPanWriter
