#pragma once

#include "VantrelPTXWrite/Layout/PTXLayoutPlan.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The routing of one track container in one step, for the track phase: output
// flag bytes, main output routes (and the first further output), input,
// static volume and pan (neutral when the description gives none), mute, solo, solo safe and active states, hidden
// display bytes, and last the routing injection table. What it cannot carry
// becomes a note for the build's report.
namespace PTXTrackRoutingWriter {

using ContainerWriter =
    std::function<void(std::vector<std::byte>& container, const PTXLayoutPlan::TrackRow& row, const PTXLayoutPlan& plan)>;

// Writes the row's routing into the container, appending notes to `notes`.
// Throws BuildFailure (layout) when the container lacks an owner it must write.
void write(std::vector<std::byte>& container, const PTXLayoutPlan::TrackRow& row, const PTXLayoutPlan& plan,
           std::vector<std::string>& notes);

// The same as a per-track container writer whose notes go to `notes` (which
// must outlive it).
ContainerWriter writer(std::vector<std::string>& notes);

}  // namespace PTXTrackRoutingWriter
