#include "VantrelRPPWrite/QRBToRPPPhysicalTrackPlan.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace QRBToRPPRoutingProjection {
namespace {

struct GroupMember {
    std::string track;
    std::string output;  // as the track names it, before sub-bus resolution
};

const std::string& resolve(const std::map<std::string, std::string>& parentBusBySubBus, const std::string& name) {
    const auto found = parentBusBySubBus.find(name);
    return found == parentBusBySubBus.end() ? name : found->second;
}

const std::vector<std::int64_t>* channelsOf(const HardwareChannelsByBus& index, const std::string& bus) {
    const auto found = index.find(bus);
    return found == index.end() ? nullptr : &found->second;
}

ParallelHardwareState sendParameters(const QRBSend& send) {
    ParallelHardwareState state;
    if (send.volume && send.volume->size() == 1) state.gain = std::pow(10.0, send.volume->front().value / 20.0);
    state.mode = send.preFX ? 1 : (send.preFader ? 3 : 0);
    state.muted = send.muted ? 1 : 0;
    return state;
}

// Tracks grouped by the physical output their main output reaches, in track order.
std::vector<std::pair<std::string, std::vector<GroupMember>>> outputGroups(const PhysicalTrackPlanInput& input,
                                                                           const std::set<std::string>& physicalNames) {
    const auto& monitor = input.selection.monitorBusName;
    const auto& monitorChannels = input.selection.monitorHardwareChannels;
    std::vector<std::pair<std::string, std::vector<GroupMember>>> groups;
    for (const auto& track : input.tracks) {
        if (!track.output) continue;
        const auto& bus = resolve(input.parentBusBySubBus, *track.output);
        if ((monitor && bus == *monitor) || !physicalNames.contains(bus)) continue;
        const auto* channels = channelsOf(input.hardwareChannelsByBus, bus);
        // A bus on exactly the monitor's channels is heard through the master.
        const bool joins = channels ? !(monitorChannels && *monitorChannels == *channels) : monitorChannels.has_value();
        if (!joins) continue;
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == bus; });
        if (group == groups.end()) group = groups.insert(groups.end(), {bus, {}});
        group->second.push_back({track.name, *track.output});
    }
    return groups;
}

bool isMasterKind(const PhysicalTrackPlanInput& input, const std::string& track) {
    const auto found = input.kindByTrack.find(track);
    return found != input.kindByTrack.end() && found->second == "Master";
}

void planMainOutputs(const PhysicalTrackPlanInput& input, const std::set<std::string>& physicalNames,
                     PhysicalTrackPlan& plan) {
    for (const auto& [bus, members] : outputGroups(input, physicalNames)) {
        const auto* groupChannels = channelsOf(input.hardwareChannelsByBus, bus);
        if (!groupChannels) continue;
        const auto master = std::find_if(members.begin(), members.end(),
                                         [&](const GroupMember& m) { return isMasterKind(input, m.track); });
        if (input.groupMasterTracks && master != members.end()) {
            plan.masterGroupOutputs[master->track] = *groupChannels;
            auto& others = plan.masterGroupMembers[master->track];
            others.clear();
            for (const auto& member : members) {
                if (&member != &*master) others.push_back(member.track);
            }
            continue;
        }
        for (const auto& member : members) {
            if (isMasterKind(input, member.track)) continue;
            const auto* own = channelsOf(input.hardwareChannelsByBus, member.output);
            plan.hardwareOutputsByTrack[member.track] = own ? *own : *groupChannels;
        }
    }
}

void planSendOutputs(const PhysicalTrackPlanInput& input, const std::set<std::string>& physicalNames,
                     PhysicalTrackPlan& plan) {
    const auto& monitor = input.selection.monitorBusName;
    for (const auto& track : input.tracks) {
        // The name of the send or extra output that holds the track's one parallel output.
        std::optional<std::string> holder;
        const auto reach = [&](const std::string& busName) -> const std::vector<std::int64_t>* {
            const auto& bus = resolve(input.parentBusBySubBus, busName);
            if ((monitor && bus == *monitor) || !physicalNames.contains(bus)) return nullptr;
            if (plan.hardwareOutputsByTrack.contains(track.name)) return nullptr;
            return channelsOf(input.hardwareChannelsByBus, bus);
        };
        const auto take = [&](const std::string& busName, const std::vector<std::int64_t>& channels) {
            if (holder && *holder != busName) {
                plan.notes.push_back("Track '" + track.name + "': the hardware outputs of '" + *holder +
                                     "' were left out; REAPER takes one parallel hardware output per track here, "
                                     "and '" + busName + "' took it.");
            }
            holder = busName;
            plan.sendHardwareOutputsByTrack[track.name] = channels;
        };
        for (const auto& send : track.sends) {
            if (const auto* channels = reach(send.bus)) {
                take(send.bus, *channels);
                plan.sendHardwareParametersByTrack[track.name] = sendParameters(send);
            }
        }
        for (const auto& name : track.extraOutputs) {
            if (const auto* channels = reach(name)) take(name, *channels);
        }
    }
}

}  // namespace

PhysicalTrackPlan physicalTrackPlan(const PhysicalTrackPlanInput& input) {
    PhysicalTrackPlan plan;
    std::set<std::string> physicalNames;
    for (const auto& bus : input.selection.physicalOutputs) physicalNames.insert(bus.name);

    planMainOutputs(input, physicalNames, plan);
    if (!input.selection.allUnbound) return plan;

    planSendOutputs(input, physicalNames, plan);
    plan.masterHardwareChannels = input.selection.monitorHardwareChannels;
    if (const auto& monitor = input.selection.monitorBusName) {
        for (const auto& track : input.tracks) {
            if (track.isRoutingFolder && track.output && resolve(input.parentBusBySubBus, *track.output) == *monitor) {
                plan.monitorFolderTrack = track.name;
                break;
            }
        }
    }
    return plan;
}

}  // namespace QRBToRPPRoutingProjection
