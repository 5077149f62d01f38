#include "VantrelRPPWrite/QRBToRPPReceivePlan.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace QRBToRPPRoutingProjection {
namespace {

using SourcesByIndex = std::map<std::int64_t, std::vector<std::int64_t>>;

struct WalkNames {
    std::map<std::string, std::int64_t> uniqueIndex;  // names that occur once, to their entry's index
    std::map<std::string, std::size_t> position;      // names to the position of their first entry
    std::set<std::string> repeated;
};

WalkNames walkNames(std::span<const TrackEntry> entries) {
    WalkNames names;
    std::map<std::string, std::int64_t> count;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ++count[entries[i].name];
        names.position.try_emplace(entries[i].name, i);
        names.uniqueIndex[entries[i].name] = entries[i].index;
    }
    for (const auto& [name, n] : count) {
        if (n > 1) {
            names.uniqueIndex.erase(name);
            names.repeated.insert(name);
        }
    }
    return names;
}

std::set<std::string> candidateReceivers(const ReceivePlanInput& input) {
    std::set<std::string> busNames;
    for (const auto& bus : input.buses) busNames.insert(bus.name);
    std::set<std::string> candidates;
    for (const auto& entry : input.entries) {
        if (entry.description.kindText == "Aux") candidates.insert(entry.name);
    }
    for (const auto& track : input.tracks) {
        if (track.output && busNames.contains(*track.output)) candidates.insert(track.name);
    }
    return candidates;
}

void receivesFromBuses(const ReceivePlanInput& input, ReceivePlan& plan) {
    const auto candidates = candidateReceivers(input);
    const auto filteredReceivers = [&](const std::string& bus) {
        std::vector<std::string> receivers;
        for (const auto& name : input.receiversByBus.at(bus)) {
            if (candidates.contains(name)) receivers.push_back(name);
        }
        return receivers;
    };
    std::set<std::string> multiReceiverBuses;
    for (const auto& track : input.tracks) {
        if (track.output && input.receiversByBus.contains(*track.output) && filteredReceivers(*track.output).size() > 1) {
            multiReceiverBuses.insert(*track.output);
        }
    }
    for (const auto& track : input.tracks) {
        if (!track.output || !input.receiversByBus.contains(*track.output)) continue;
        const auto& bus = *track.output;
        auto receivers = filteredReceivers(bus);
        if (!multiReceiverBuses.contains(bus)) {
            if (!receivers.empty()) plan.receivesByReceiver[receivers.front()].push_back(track.name);
            continue;
        }
        const auto existing = std::find_if(plan.multiReceiverPlans.begin(), plan.multiReceiverPlans.end(),
                                           [&](const MultiReceiverPlan& p) { return p.bus == bus; });
        if (existing != plan.multiReceiverPlans.end()) {
            existing->sources.push_back(track.name);
        } else {
            plan.multiReceiverPlans.push_back({bus, {track.name}, std::move(receivers)});
        }
    }
    for (const auto& multi : plan.multiReceiverPlans) {
        plan.multiReceiverSources.insert(multi.sources.begin(), multi.sources.end());
    }
}

void sortByKey(std::vector<std::string>& names, const auto& keyOf) {
    std::stable_sort(names.begin(), names.end(),
                     [&](const std::string& a, const std::string& b) { return keyOf(a) < keyOf(b); });
}

void masterGroups(const ReceivePlanInput& input, const WalkNames& walk, ReceivePlan& plan) {
    for (const auto& [master, members] : input.masterGroupMembers) {
        if (members.empty()) continue;
        auto sorted = members;
        sortByKey(sorted, [&](const std::string& name) {
            const auto found = walk.position.find(name);
            return found == walk.position.end() ? std::numeric_limits<std::size_t>::max() : found->second;
        });
        plan.receivesByReceiver[master] = std::move(sorted);
    }
}

// Folder tracks collect their children; a child is received by its folder only.
void folderParents(const ReceivePlanInput& input, const WalkNames& walk, ReceivePlan& plan) {
    std::vector<std::string> parents;
    for (const auto& track : input.tracks) {
        const bool folderKind =
            track.kind == QRBTrackKind::folder || track.kind == QRBTrackKind::routing_folder || track.isRoutingFolder;
        const auto children = input.childrenByTrack.find(track.name);
        if (folderKind && children != input.childrenByTrack.end() && !children->second.empty() &&
            std::find(parents.begin(), parents.end(), track.name) == parents.end()) {
            parents.push_back(track.name);
        }
    }
    std::set<std::string> children;
    for (const auto& parent : parents) {
        const auto& list = input.childrenByTrack.at(parent);
        children.insert(list.begin(), list.end());
    }
    for (auto it = plan.receivesByReceiver.begin(); it != plan.receivesByReceiver.end();) {
        std::erase_if(it->second, [&](const std::string& name) { return children.contains(name); });
        it = it->second.empty() ? plan.receivesByReceiver.erase(it) : std::next(it);
    }
    for (const auto& parent : parents) {
        std::vector<std::string> merged;
        const auto existing = plan.receivesByReceiver.find(parent);
        if (existing != plan.receivesByReceiver.end()) merged = existing->second;
        for (const auto& child : input.childrenByTrack.at(parent)) merged.push_back(child);
        std::vector<std::string> unique;
        for (const auto& name : merged) {
            if (std::find(unique.begin(), unique.end(), name) == unique.end()) unique.push_back(name);
        }
        sortByKey(unique, [&](const std::string& name) {
            const auto found = walk.uniqueIndex.find(name);
            return found == walk.uniqueIndex.end() ? std::numeric_limits<std::int64_t>::max() : found->second;
        });
        plan.receivesByReceiver[parent] = std::move(unique);
    }
}

SourcesByIndex indexForm(const WalkNames& walk, ReceivePlan& plan) {
    SourcesByIndex sources;
    for (const auto& [receiver, names] : plan.receivesByReceiver) {
        const auto receiverIndex = walk.uniqueIndex.find(receiver);
        for (const auto& source : names) {
            const auto sourceIndex = walk.uniqueIndex.find(source);
            if (receiverIndex != walk.uniqueIndex.end() && sourceIndex != walk.uniqueIndex.end()) {
                sources[receiverIndex->second].push_back(sourceIndex->second);
            } else if (walk.repeated.contains(receiver) || walk.repeated.contains(source)) {
                plan.notes.push_back("Track '" + receiver + "' receives from '" + source +
                                     "', but several tracks bear one of these names: the receive is not nested "
                                     "in the folder structure.");
            }
        }
    }
    return sources;
}

class Nesting {
public:
    Nesting(std::span<const TrackEntry> entries, const SourcesByIndex& sources, ReceivePlan& plan)
        : sources_(sources), plan_(plan) {
        for (const auto& entry : entries) entryByIndex_.try_emplace(entry.index, &entry);
    }

    void visit(std::int64_t index) {
        if (!visited_.insert(index).second) return;
        const auto entry = entryByIndex_.find(index);
        if (entry == entryByIndex_.end()) return;
        const auto own = sources_.find(index);
        if (own == sources_.end() || own->second.empty()) {
            plan_.orderedEntries.push_back(*entry->second);
            return;
        }
        plan_.folderCodes[index] = {1, 1};
        plan_.orderedEntries.push_back(*entry->second);
        for (const auto source : own->second) visit(source);
        const auto last = lastDescendant(index);
        auto& code = plan_.folderCodes.try_emplace(last, FolderCode{2, 0}).first->second;
        code.second += 1;
    }

    // Writes an entry where it stands in the walk, without nesting.
    void placeFlat(const TrackEntry& entry) {
        if (visited_.insert(entry.index).second) plan_.orderedEntries.push_back(entry);
    }

    bool visited(std::int64_t index) const { return visited_.contains(index); }

private:
    // Follows the last source of the last source ... down to a track without
    // sources; a receive cycle ends the chase where it comes round again.
    std::int64_t lastDescendant(std::int64_t index) const {
        std::set<std::int64_t> seen{index};
        for (;;) {
            const auto own = sources_.find(index);
            if (own == sources_.end() || own->second.empty()) return index;
            if (!seen.insert(own->second.back()).second) return index;
            index = own->second.back();
        }
    }

    const SourcesByIndex& sources_;
    ReceivePlan& plan_;
    std::map<std::int64_t, const TrackEntry*> entryByIndex_;
    std::set<std::int64_t> visited_;
};

// Roots in writing order: roots that hold a receiver of a multi-receiver bus
// come before the first root that holds one of its sources.
std::vector<std::int64_t> orderedRoots(std::span<const TrackEntry> entries, const SourcesByIndex& sources,
                                       const ReceivePlan& plan) {
    std::set<std::int64_t> sourceIndices;
    for (const auto& [receiver, list] : sources) sourceIndices.insert(list.begin(), list.end());
    std::set<std::string> multiReceivers, multiSources;
    for (const auto& multi : plan.multiReceiverPlans) {
        multiReceivers.insert(multi.receivers.begin(), multi.receivers.end());
        multiSources.insert(multi.sources.begin(), multi.sources.end());
    }
    std::map<std::int64_t, std::string> nameByIndex;
    for (const auto& entry : entries) nameByIndex.try_emplace(entry.index, entry.name);

    struct Root {
        std::int64_t index;
        bool holdsReceiver = false;
        bool holdsSource = false;
    };
    std::vector<Root> roots;
    for (const auto& entry : entries) {
        if (sourceIndices.contains(entry.index)) continue;
        Root root{entry.index};
        std::set<std::int64_t> seen;
        std::vector<std::int64_t> stack{entry.index};
        while (!stack.empty()) {
            const auto index = stack.back();
            stack.pop_back();
            if (!seen.insert(index).second) continue;
            if (const auto name = nameByIndex.find(index); name != nameByIndex.end()) {
                root.holdsReceiver |= multiReceivers.contains(name->second);
                root.holdsSource |= multiSources.contains(name->second);
            }
            if (const auto own = sources.find(index); own != sources.end()) {
                stack.insert(stack.end(), own->second.begin(), own->second.end());
            }
        }
        roots.push_back(root);
    }

    std::vector<std::int64_t> order;
    const auto appendReceiverRoots = [&] {
        for (const auto& root : roots) {
            if (root.holdsReceiver) order.push_back(root.index);
        }
    };
    bool receiversPlaced = false;
    for (const auto& root : roots) {
        if (root.holdsReceiver) continue;
        if (root.holdsSource && !receiversPlaced) {
            appendReceiverRoots();
            receiversPlaced = true;
        }
        order.push_back(root.index);
    }
    if (!receiversPlaced) appendReceiverRoots();
    std::vector<std::int64_t> unique;
    std::set<std::int64_t> seen;
    for (const auto index : order) {
        if (seen.insert(index).second) unique.push_back(index);
    }
    return unique;
}

}  // namespace

ReceivePlan plan(const ReceivePlanInput& input) {
    ReceivePlan result;
    const auto walk = walkNames(input.entries);
    receivesFromBuses(input, result);
    if (input.monitorFolderTrack) result.receivesByReceiver.erase(*input.monitorFolderTrack);
    masterGroups(input, walk, result);
    folderParents(input, walk, result);
    const auto sources = indexForm(walk, result);

    Nesting nesting(input.entries, sources, result);
    for (const auto root : orderedRoots(input.entries, sources, result)) nesting.visit(root);
    // Tracks that only a receive cycle reaches: written after the rest, outside any folder.
    for (const auto& entry : input.entries) {
        if (nesting.visited(entry.index)) continue;
        nesting.placeFlat(entry);
        result.notes.push_back("Track '" + entry.name +
                               "' is part of a receive cycle: it is written outside the folder structure.");
    }
    for (auto& [index, code] : result.folderCodes) {
        if (code.first == 2) code.second = -code.second;
    }
    for (const auto& [receiver, list] : sources) {
        for (const auto source : list) result.receiverBySource[source] = receiver;
    }
    return result;
}

}  // namespace QRBToRPPRoutingProjection
