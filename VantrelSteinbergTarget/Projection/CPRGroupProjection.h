#pragma once

#include "VantrelCore/Model/QRBSession.h"
#include "VantrelSteinbergTarget/Projection/CPRColourRegistry.h"
#include "VantrelSteinbergTarget/Projection/CPRMixerProjection.h"
#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The group and FX tracks a document's aux and routing-folder tracks become in a
// Cubase/Nuendo project, and the routing table the projection of tracks and sends looks
// group destinations up in.
namespace QRBToSteinbergMixerAdapter {

// The plan is the mixer projection's GroupPlan: the routing of tracks and sends reads it.
// What the projection of output buses decided that the groups read: the format of every
// output and child bus by name, and the main bus.
struct GroupOutputs {
    std::map<std::string, std::string> busFormats;
    std::optional<std::string> defaultOutputName;
    std::string mainFormat = "stereo";
    friend bool operator==(const GroupOutputs&, const GroupOutputs&) = default;
};

// The formats a group or FX track brick can have.
const std::set<std::string, std::less<>>& groupTemplateFormats();

// The group and FX tracks of the session (aux and routing-folder tracks other than the
// master path, and a disconnected group for each internal send bus no track receives),
// with their formats, outputs, volume lanes and header state. Never fails: a track whose
// format no group can have is named in a warning and its children keep their own outputs;
// an output that cannot take the group's format falls back to the main bus or leaves the
// group on the default output as stereo, with a warning (a mono group stays mono on the
// project's own stereo main output). A disconnected group stays
// disconnected. The sends of the tracks are the session projection's (projectSends).
GroupPlan planGroups(const QRBSession& session, double sampleRate, const GroupOutputs& outputs, ColourRegistry& colours);

}  // namespace QRBToSteinbergMixerAdapter
