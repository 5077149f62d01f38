/*
 * Resolves the links between buses, tracks and hardware channels into tables keyed by name.
 * logicalBusPlan fills its tables in a fixed order, because sub-bus placement, outputs and
 * receivers read the id, parent and physical-output tables filled before them. addBusTracks builds
 * such a plan from its own candidate tracks to see which buses already have a receiver, then
 * climbs parent links to find the top bus that needs a track. busIndex works separately, through a
 * recursive resolver with a memo. selectBuses takes tables of the shape that the plan and busIndex
 * produce, so both have to be built before it.
 */
#include "VantrelRPPWrite/QRBToRPPLogicalBusPlan.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace QRBToRPPRoutingProjection {
namespace {

// Device slots of a source bus run in the source's speaker order (L C R ...);
// REAPER channels run L R C ... This is where each slot lands.
constexpr std::array<std::int64_t, 2> kStereoOrder{0, 1};
constexpr std::array<std::int64_t, 5> kFiveZeroOrder{0, 2, 1, 3, 4};
// The index is a slot's position in the parent bus, the value its 0-based channel. Here the second
// slot goes to channel 2, the third to channel 1, and the last to channel 3, ahead of the two
// slots before it.
constexpr std::array<std::int64_t, 6> kFiveOneOrder{0, 2, 1, 4, 5, 3};
constexpr std::array<std::int64_t, 8> kSevenOneOrder{0, 2, 1, 4, 5, 6, 7, 3};
constexpr std::array<std::int64_t, 10> kSevenOneTwoOrder{0, 2, 1, 4, 5, 6, 7, 3, 8, 9};

// When a value occurs twice, the first position wins.
std::optional<std::size_t> indexOf(std::span<const std::int64_t> values, std::int64_t value) {
    const auto found = std::find(values.begin(), values.end(), value);
    if (found == values.end()) return std::nullopt;
    return static_cast<std::size_t>(found - values.begin());
}

// Climbs one parent level only, and a name without an entry comes back unchanged. The result
// refers either to the map or to the `name` argument, so neither may be a temporary if the
// reference is kept.
const std::string& resolved(const std::map<std::string, std::string>& parentBusBySubBus, const std::string& name) {
    const auto found = parentBusBySubBus.find(name);
    return found == parentBusBySubBus.end() ? name : found->second;
}

// The first channel of a sub-bus within its parent, when its slots land on one
// ascending run of REAPER channels.
std::optional<std::int64_t> placeSubBus(const QRBBus& subBus, const QRBBus& parent,
                                        std::span<const std::int64_t> order) {
    std::vector<std::size_t> positions;
    // Slots the parent lacks are dropped here, and positions beyond the order table are dropped in
    // the next loop. The size comparison afterwards notices either loss, so a partly matching
    // sub-bus is never placed.
    for (const auto slot : subBus.deviceSlots) {
        if (const auto position = indexOf(parent.deviceSlots, slot)) positions.push_back(*position);
    }
    std::vector<std::int64_t> channels;
    for (const auto position : positions) {
        if (position < order.size()) channels.push_back(order[position]);
    }
    if (channels.empty() || positions.size() != subBus.deviceSlots.size() || channels.size() != positions.size()) {
        return std::nullopt;
    }
    // In a 5.1 parent, the first and third slots land on channels 0 and 1, a run starting at 0.
    // The first and second land on 0 and 2, which is no run, so that sub-bus gets no place. The
    // sub-bus's own slot order counts too: the same slots reversed give 1, 0 and fail.
    for (std::size_t j = 0; j < channels.size(); ++j) {
        if (channels[j] != channels[0] + static_cast<std::int64_t>(j)) return std::nullopt;
    }
    return channels[0];
}

// Each bus with a parent id ends in one of three states: unplaced, placed with an offset, or
// placed at channel 0, which leaves no entry in either table. A reader must therefore check
// unplacedSubBuses before taking a missing offset as 0. An unknown parent id or a parent format
// without an order table also counts as unplaced.
void placeSubBuses(std::span<const QRBBus> buses, LogicalBusPlan& plan) {
    for (const auto& bus : buses) {
        if (!bus.parentBusId) continue;
        const auto parent = plan.busesByID.find(*bus.parentBusId);
        const auto order = parent == plan.busesByID.end() ? std::nullopt : subBusChannelOrder(parent->second.format);
        const auto first = order ? placeSubBus(bus, parent->second, *order) : std::nullopt;
        if (!first) {
            plan.unplacedSubBuses.insert(bus.name);
        } else if (*first >= 1) {
            plan.channelOffsetBySubBus[bus.name] = *first;
        }
    }
}

bool hasHardwareBinding(const QRBBus& bus) {
    return bus.isPhysicalOutput || bus.isDefaultMonitor || bus.hwPathIndex || bus.hwBindingName;
}

// The top bus above `start` when the whole chain is a plain bus that nothing
// receives from, else none.
std::optional<std::string> selectableTopBus(const QRBBus& start, const std::map<std::int64_t, const QRBBus*>& byID,
                                            const LogicalBusPlan& plan) {
    // Names already passed on the way up. Meeting one again means the parent links form a cycle,
    // which has no top bus, and without this check the loop would not end.
    std::set<std::string> visited;
    const QRBBus* bus = &start;
    while (bus->parentBusId) {
        if (hasHardwareBinding(*bus) || visited.contains(bus->name)) return std::nullopt;
        visited.insert(bus->name);
        const auto parent = byID.find(*bus->parentBusId);
        if (parent == byID.end()) return std::nullopt;
        bus = parent->second;
    }
    // The loop tests only buses that have a parent, so the top bus needs its own test. Its
    // receivers are checked here as well, while those of the starting bus are left to the caller.
    if (hasHardwareBinding(*bus)) return std::nullopt;
    if (const auto receivers = plan.receiversByBus.find(bus->name);
        receivers != plan.receiversByBus.end() && !receivers->second.empty()) {
        return std::nullopt;
    }
    return bus->name;
}

// Collects the bus names a track feeds, limited to the kinds of routing that are switched on. A
// name may appear more than once, which does no harm because the caller gathers its results in a
// set.
std::vector<std::string> destinations(const QRBTrack& track, bool mainRouting, bool sendRouting) {
    std::vector<std::string> names;
    if (mainRouting) {
        if (track.output) names.push_back(*track.output);
        names.insert(names.end(), track.extraOutputs.begin(), track.extraOutputs.end());
    }
    if (sendRouting) {
        for (const auto& send : track.sends) names.push_back(send.bus);
    }
    return names;
}

// Also reserves the chosen name in `taken`, so later calls avoid it. If "Verb" and "Verb (bus 2)"
// are both taken, the result is "Verb (bus 3)".
std::string untakenName(const std::string& name, std::set<std::string>& taken) {
    std::string chosen = name;
    for (std::int64_t k = 2; taken.contains(chosen); ++k) chosen = name + " (bus " + std::to_string(k) + ")";
    taken.insert(chosen);
    return chosen;
}

// Works out hardware channels bus by bus and keeps each success under the bus name. It holds
// pointers and references into the buses, paths and counts it was built from, so those must
// outlive it.
class HardwareChannelResolver {
public:
    HardwareChannelResolver(std::span<const QRBBus> buses, std::span<const QRBHardwarePath> paths,
                            const ChannelCountByFormat& counts)
        : paths_(paths), counts_(counts) {
        anyPathIndex_ = std::any_of(buses.begin(), buses.end(), [](const QRBBus& b) { return b.hwPathIndex.has_value(); });
        for (const auto& bus : buses) {
            if (bus.id) byID_.try_emplace(*bus.id, &bus);
        }
    }

    // Only successes enter the memo, so a bus without channels is simply missing from the final
    // table and is computed again if asked for again. Buses that share a name share one entry, and
    // the first to succeed fills it.
    std::optional<std::vector<std::int64_t>> resolve(const QRBBus& bus) {
        if (const auto known = memo_.find(bus.name); known != memo_.end()) return known->second;
        // A bus reached again while it is being resolved (a parent cycle) has no channels.
        if (!inProgress_.insert(bus.name).second) return std::nullopt;
        auto channels = compute(bus);
        inProgress_.erase(bus.name);
        if (channels) memo_.try_emplace(bus.name, *channels);
        return channels;
    }

    // Empties the memo, so it belongs after the last resolve.
    HardwareChannelsByBus take() { return std::move(memo_); }

private:
    std::optional<std::vector<std::int64_t>> compute(const QRBBus& bus) {
        // An index outside the path list is not an error: the bus falls through to the next
        // sources.
        if (bus.hwPathIndex && *bus.hwPathIndex >= 0 && *bus.hwPathIndex < static_cast<std::int64_t>(paths_.size())) {
            return paths_[static_cast<std::size_t>(*bus.hwPathIndex)].channels;
        }
        // Device slots count as hardware channels only when no bus in the session has a path
        // index. A single indexed bus turns this source off for all of them.
        if (!anyPathIndex_ && bus.hwBindingName && !bus.deviceSlots.empty()) {
            // Bound slots name the first channels; a format wider than the slots
            // continues on the next device channels.
            auto channels = bus.deviceSlots;
            // With slots {3} and a format of two channels the result is {3, 4}. A format that is
            // not in the table leaves the slots as they are, and surplus slots are not cut off.
            // The slots are known to be non-empty here, which back() relies on.
            if (const auto count = counts_.find(bus.format); count != counts_.end()) {
                while (static_cast<std::int64_t>(channels.size()) < count->second) channels.push_back(channels.back() + 1);
            }
            return channels;
        }
        if (!bus.parentBusId) return std::nullopt;
        const auto parent = byID_.find(*bus.parentBusId);
        // Channels are inherited only from a parent that is itself a physical output.
        if (parent == byID_.end() || !parent->second->isPhysicalOutput) return std::nullopt;
        const auto parentChannels = resolve(*parent->second);
        if (!parentChannels || bus.deviceSlots.empty()) return std::nullopt;
        std::vector<std::int64_t> channels;
        // The slot's position in the parent picks the channel. With parent slots {1, 2, 3} on
        // channels {5, 6, 7}, slot 3 is at position 2 and gets channel 7. One slot without a match
        // voids the whole result, so a partial channel list is never returned.
        for (const auto slot : bus.deviceSlots) {
            const auto position = indexOf(parent->second->deviceSlots, slot);
            if (!position || *position >= parentChannels->size()) return std::nullopt;
            channels.push_back((*parentChannels)[*position]);
        }
        return channels;
    }

    std::span<const QRBHardwarePath> paths_;
    const ChannelCountByFormat& counts_;
    bool anyPathIndex_ = false;
    std::map<std::int64_t, const QRBBus*> byID_;
    HardwareChannelsByBus memo_;
    std::set<std::string> inProgress_;
};

// True when `later` replaces `pick` as the monitor candidate.
bool replacesMonitorPick(const QRBBus& later, const QRBBus& pick, bool allUnbound,
                         const std::map<std::string, std::int64_t>& usage) {
    const auto idBelow = [](const QRBBus& a, const QRBBus& b) { return a.id && (!b.id || *a.id < *b.id); };
    // When no output has a binding name, the lowest id alone decides. A candidate without an id
    // never replaces the pick.
    if (allUnbound) return later.id && (!pick.id || *later.id < *pick.id);
    const auto usageOf = [&](const QRBBus& bus) {
        const auto found = usage.find(bus.name);
        return found == usage.end() ? 0 : found->second;
    };
    // Otherwise the bus that more tracks feed wins, then the one with the lower channels value,
    // then the lower id. A full tie keeps the earlier bus, because the caller goes through them in
    // order.
    if (usageOf(later) != usageOf(pick)) return usageOf(later) > usageOf(pick);
    if (later.channels != pick.channels) return later.channels < pick.channels;
    return idBelow(later, pick);
}

}  // namespace

// The spans point at constants with static lifetime, so callers may keep them. Names must match
// exactly; any other spelling gives none.
std::optional<std::span<const std::int64_t>> subBusChannelOrder(std::string_view parentFormat) {
    if (parentFormat == "stereo") return kStereoOrder;
    if (parentFormat == "5.0") return kFiveZeroOrder;
    if (parentFormat == "5.1") return kFiveOneOrder;
    if (parentFormat == "7.1") return kSevenOneOrder;
    if (parentFormat == "7.1.2") return kSevenOneTwoOrder;
    return std::nullopt;
}

LogicalBusPlan logicalBusPlan(std::span<const QRBBus> buses, const TrackList& tracks) {
    LogicalBusPlan plan;
    for (const auto& bus : buses) {
        // For a repeated id the first bus is kept. The same rule holds in the other id lookups
        // here, so they agree on which bus an id means.
        if (bus.id) plan.busesByID.try_emplace(*bus.id, bus);
    }
    for (const auto& bus : buses) {
        if (!bus.parentBusId) continue;
        if (const auto parent = plan.busesByID.find(*bus.parentBusId); parent != plan.busesByID.end()) {
            plan.parentBusBySubBus[bus.name] = parent->second.name;
        }
    }
    placeSubBuses(buses, plan);
    for (const auto& track : tracks) {
        // A track that outputs to a sub-bus is recorded under the parent's name. The sub-bus
        // offset table tells where within the parent the signal belongs.
        if (track.output) plan.outputByTrack[track.name] = resolved(plan.parentBusBySubBus, *track.output);
    }
    for (const auto& bus : buses) {
        if (bus.isPhysicalOutput) plan.physicalOutputBuses.insert(bus.name);
    }
    for (const auto& track : tracks) {
        if (!track.input) continue;
        // A track that takes a sub-bus as input is listed as a receiver of the parent bus.
        const auto& input = resolved(plan.parentBusBySubBus, *track.input);
        // Physical outputs never get receivers, even when a track names one as its input. This
        // needs physicalOutputBuses to be complete already.
        if (plan.physicalOutputBuses.contains(input)) continue;
        plan.receiversByBus[input].push_back(track.name);
    }
    // A sub-bus that no track takes as input is heard by whoever receives its parent.
    for (const auto& bus : buses) {
        if (!bus.parentBusId || plan.receiversByBus.contains(bus.name)) continue;
        const auto parent = plan.busesByID.find(*bus.parentBusId);
        if (parent == plan.busesByID.end()) continue;
        const auto parentReceivers = plan.receiversByBus.find(parent->second.name);
        if (parentReceivers == plan.receiversByBus.end()) continue;
        auto receivers = parentReceivers->second;
        plan.receiversByBus[bus.name] = std::move(receivers);
    }
    for (const auto& track : tracks) {
        if (!track.children.empty()) plan.childrenByTrack[track.name] = track.children;
    }
    return plan;
}

std::vector<QRBTrack> addBusTracks(std::span<const QRBBus> buses, const TrackList& tracks,
                                   bool mainRoutingAssignments, bool sendRoutingAssignments,
                                   const std::set<std::string>& skippedTrackNames) {
    if (!mainRoutingAssignments && !sendRoutingAssignments) return {};
    // Once one track is flagged fromOrderedTracks, the unflagged ones no longer count as sources
    // or as receivers. The new tracks get the same flag further down, so they pass the same
    // filter.
    const bool restricted =
        std::any_of(tracks.begin(), tracks.end(), [](const QRBTrack& t) { return t.fromOrderedTracks; });
    TrackList candidates;
    for (const auto& track : tracks) {
        if (!restricted || track.fromOrderedTracks) candidates.push_back(track);
    }

    std::map<std::int64_t, const QRBBus*> byID;
    std::map<std::string, const QRBBus*> byName;
    for (const auto& bus : buses) {
        if (bus.id) byID.try_emplace(*bus.id, &bus);
        byName.try_emplace(bus.name, &bus);
    }
    const auto plan = logicalBusPlan(buses, candidates);

    std::set<std::string> selected;
    for (const auto& track : candidates) {
        // A skipped track asks for no bus track, but it was part of the plan, so it still counts
        // as a receiver.
        if (skippedTrackNames.contains(track.name)) continue;
        for (const auto& name : destinations(track, mainRoutingAssignments, sendRoutingAssignments)) {
            const auto bus = byName.find(name);
            if (bus == byName.end()) continue;
            if (const auto receivers = plan.receiversByBus.find(name);
                receivers != plan.receiversByBus.end() && !receivers->second.empty()) {
                continue;
            }
            // A track feeding a sub-bus selects the top bus of its chain. The set keeps one entry
            // however many tracks lead there.
            if (auto top = selectableTopBus(*bus->second, byID, plan)) selected.insert(std::move(*top));
        }
    }

    std::set<std::string> taken;
    // Names come from all tracks, not just the candidates, since a new track must not share a name
    // with any of them.
    for (const auto& track : tracks) taken.insert(track.name);
    std::vector<QRBTrack> busTracks;
    for (const auto& bus : buses) {
        // Walking the buses keeps the result in bus order rather than name order. Erasing the name
        // gives one track even when two buses share it.
        if (selected.erase(bus.name) == 0) continue;
        QRBTrack track;
        track.name = untakenName(bus.name, taken);
        track.kind = QRBTrackKind{QRBTrackKind::aux};
        track.format = bus.format;
        track.mainOutputDisconnected = true;
        // Keeps the bus's own name even when the track had to take a numbered one, because routing
        // finds the bus by this name.
        track.input = bus.name;
        track.fromOrderedTracks = restricted;
        busTracks.push_back(std::move(track));
    }
    return busTracks;
}

HardwareChannelsByBus busIndex(std::span<const QRBBus> buses, std::span<const QRBHardwarePath> hardwarePaths,
                               const ChannelCountByFormat& channelCountByFormat) {
    HardwareChannelResolver resolver(buses, hardwarePaths, channelCountByFormat);
    // The returned channels are ignored because the memo collects them. Buses may come in any
    // order, since a sub-bus resolves its parent on demand.
    for (const auto& bus : buses) resolver.resolve(bus);
    return resolver.take();
}

BusSelection selectBuses(std::span<const QRBBus> buses, const TrackList& tracks,
                         const std::map<std::string, std::string>& parentBusBySubBus,
                         const HardwareChannelsByBus& hardwareChannelsByBus) {
    BusSelection selection;
    for (const auto& bus : buses) {
        if (bus.isPhysicalOutput && !bus.parentBusId && hardwareChannelsByBus.contains(bus.name)) {
            selection.physicalOutputs.push_back(bus);
        }
    }
    const auto& outputs = selection.physicalOutputs;
    const bool anyBound =
        std::any_of(outputs.begin(), outputs.end(), [](const QRBBus& b) { return b.hwBindingName.has_value(); });
    selection.allUnbound = !outputs.empty() && !anyBound;
    selection.plansHardwareOutputs = outputs.size() >= 2 || (outputs.size() == 1 && !outputs[0].hwBindingName);

    std::map<std::string, std::int64_t> usage;
    for (const auto& track : tracks) {
        // Feeding a sub-bus counts as use of its parent.
        if (track.output) ++usage[resolved(parentBusBySubBus, *track.output)];
    }

    const QRBBus* monitor = nullptr;
    for (const auto& bus : outputs) {
        // A default monitor qualifies only if at least one track outputs to it; the first such bus
        // wins.
        if (bus.isDefaultMonitor && usage[bus.name] > 0) {
            monitor = &bus;
            break;
        }
    }
    // Looks at all buses, not just the chosen outputs. A default monitor that is unused or has no
    // hardware channels therefore still prevents the fallback, and no monitor is named.
    const bool anyDefaultMonitor =
        std::any_of(buses.begin(), buses.end(), [](const QRBBus& b) { return b.isDefaultMonitor; });
    if (!monitor && !anyDefaultMonitor && selection.plansHardwareOutputs) {
        for (const auto& bus : outputs) {
            // The first output starts as the pick and each later one has to beat it. The pointer
            // stays valid because physicalOutputs no longer changes.
            if (!monitor || replacesMonitorPick(bus, *monitor, selection.allUnbound, usage)) monitor = &bus;
        }
    }
    if (monitor) {
        selection.monitorBusName = monitor->name;
        if (const auto channels = hardwareChannelsByBus.find(monitor->name); channels != hardwareChannelsByBus.end()) {
            selection.monitorHardwareChannels = channels->second;
        }
    }
    return selection;
}

}  // namespace QRBToRPPRoutingProjection
