// The routing of a render, planned before the tracks are written: the buses
// as receiving tracks, bus tracks for sends to physical outputs, hardware
// outputs of tracks and of the master, the track that stands for the master,
// and the receive plan that orders and nests the tracks.
#include "VantrelCore/Model/QRBChannelFormats.h"
#include "VantrelRPPWrite/QRBToRPPRoutingLines.h"
#include "VantrelRPPWrite/detail/RPPRenderContext.h"
#include "VantrelRPPWrite/detail/RPPWriterOutput.h"

#include <algorithm>
#include <functional>

namespace RPPWriterDetail {
namespace {

using namespace QRBToRPPRoutingProjection;

// Built on the first call and shared by later ones through the reference. emplace keeps the first
// count if a format name occurs twice.
const ChannelCountByFormat& channelCountTable() {
    static const ChannelCountByFormat table = [] {
        ChannelCountByFormat counts;
        for (const auto& format : QRBChannelFormats::kAll) counts.emplace(format.name, format.channelCount);
        return counts;
    }();
    return table;
}

// The routing folder that a REAPER source made of its own master ("MASTER",
// fed by "MASTER Bus") is written as the project master, not as a track. Real
// REAPER projects read in with no output on it, as well as with an output to
// the default monitor bus.
std::optional<std::string> masterStandIn(const RenderContext& context) {
    std::set<std::string> monitors;
    for (const auto& bus : context.adapter.session.buses) {
        if (bus.isDefaultMonitor) monitors.insert(bus.name);
    }
    std::optional<std::string> found;
    int count = 0;
    for (const auto& track : context.tracks) {
        const bool routingFolder = track.isRoutingFolder || track.kind == QRBTrackKind::routing_folder;
        if (track.name != "MASTER" || track.input != "MASTER Bus" || !routingFolder) continue;
        // A track with no output passes this test. One that feeds a bus other than a default
        // monitor is ordinary routing and stays a track.
        if (track.output && !monitors.contains(*track.output)) continue;
        found = track.name;
        ++count;
    }
    // Removal later goes by name, so two matching tracks would both vanish. With any count but
    // one, nothing stands for the master and the tracks are written as they are.
    return count == 1 ? found : std::nullopt;
}

// Takes the track out both as a receiver and as a folder parent. A bus whose only receiver it was
// keeps its key with an empty list, so readers of receiversByBus must test for empty as well as
// for missing.
void removeFromPlan(LogicalBusPlan& plan, const std::string& name) {
    for (auto& [bus, receivers] : plan.receiversByBus) std::erase(receivers, name);
    plan.childrenByTrack.erase(name);
}

// The 0-based master channels of every sub-bus the plan can place and does
// not carry by a receiving track: its offset within the parent and its width.
std::map<std::string, std::vector<std::int64_t>> masterRanges(const RenderContext& context) {
    std::map<std::string, std::vector<std::int64_t>> ranges;
    const auto& plan = context.busPlan;
    for (const auto& bus : context.adapter.session.buses) {
        if (!plan.parentBusBySubBus.contains(bus.name) || plan.unplacedSubBuses.contains(bus.name)) continue;
        // A bus whose receiver list exists but is empty counts as not carried, which matters
        // because a removal can leave such lists behind.
        if (const auto receivers = plan.receiversByBus.find(bus.name);
            receivers != plan.receiversByBus.end() && !receivers->second.empty()) {
            continue;
        }
        const auto width = QRBChannelFormats::channelCount(bus.format).value_or(0);
        const auto offset = plan.channelOffsetBySubBus.contains(bus.name) ? plan.channelOffsetBySubBus.at(bus.name) : 0;
        // The entry is created before the loop, so a bus of unknown format (width 0) still
        // appears, with an empty range. A two-channel sub-bus at offset 2 yields channels 2 and 3.
        auto& range = ranges[bus.name];
        for (std::int64_t i = 0; i < width; ++i) range.push_back(offset + i);
    }
    return ranges;
}

// Reads busPlan, so the logical plan must exist by now. It is called even when sends are not
// wanted: the enabled flag tells the projection so, and is off as soon as the user has selected
// single tracks. The names of all present tracks go along as taken.
void projectPhysicalSends(RenderContext& context, const HardwareChannelsByBus& hardware, const BusSelection& selection) {
    const auto& session = context.adapter.session;
    std::set<std::string> taken;
    for (const auto& track : context.tracks) taken.insert(track.name);
    const auto ranges = masterRanges(context);
    context.sendProjection = QRBToRPPPhysicalSendProjection::project({
        .buses = session.buses,
        .tracks = context.tracks,
        .hardwareChannelsByBus = hardware,
        .channelCountByFormat = channelCountTable(),
        .busAliases = context.busPlan.parentBusBySubBus,
        .masterRangesByBus = ranges,
        .absorbedBuses = context.busPlan.receiversByBus,
        .monitorBusName = selection.monitorBusName,
        .masterChannelCount = std::max<std::int64_t>(context.masterChannelCount, 2),
        .takenNames = taken,
        .enabled = context.trackData.sendRoutingAssignments && context.adapter.trackSelection.empty(),
    });
    for (const auto& note : context.sendProjection.notes) context.adapter.warn("Send routing", note);
}

// Hardware outputs of tracks and of the master, when the session sends to
// physical outputs other than the main monitor. Returns the track the plan
// names as the master's own routing folder.
std::optional<std::string> planHardwareOutputs(RenderContext& context, const HardwareChannelsByBus& hardware,
                                               const BusSelection& selection) {
    // An empty result here also covers the case where nothing was planned, and the caller then
    // looks for the master's track by name and input instead.
    if (!context.trackData.mainRoutingAssignments || !selection.plansHardwareOutputs) return std::nullopt;
    std::map<std::string, std::string> kindByTrack;
    for (const auto& entry : context.entries) kindByTrack.emplace(entry.name, entry.description.kindText);
    context.physicalPlan = physicalTrackPlan({.tracks = context.tracks,
                                              .kindByTrack = kindByTrack,
                                              .parentBusBySubBus = context.busPlan.parentBusBySubBus,
                                              .hardwareChannelsByBus = hardware,
                                              .selection = selection,
                                              .groupMasterTracks = context.adapter.trackSelection.empty()});
    for (const auto& note : context.physicalPlan.notes) context.adapter.warn("Routing", note);
    // The master's outputs belong to the project element itself, so they are added there at once
    // and not kept for a track.
    if (context.physicalPlan.masterHardwareChannels) {
        for (auto& line : masterHWOutLines(*context.physicalPlan.masterHardwareChannels)) {
            context.project->addLine(std::move(line));
        }
    }
    return context.physicalPlan.monitorFolderTrack;
}

// Fills three tables: formats by bus or track name, formats of tracks that feed a sub-bus, and the
// format each entry is walked with. Buses go in first because emplace never overwrites: a track
// that shares a bus's name leaves the bus's format in place.
void buildFormatTables(RenderContext& context) {
    const auto& session = context.adapter.session;
    for (const auto& bus : session.buses) context.formatTable.emplace(bus.name, bus.format);
    for (const auto& track : context.tracks) {
        if (!track.output) continue;
        // The lookup also sees tracks entered earlier in this loop, so the result can depend on
        // track order when an output names something other than a bus.
        if (const auto found = context.formatTable.find(*track.output); found != context.formatTable.end()) {
            context.formatTable.emplace(track.name, found->second);
        }
        const auto bus = std::find_if(session.buses.begin(), session.buses.end(),
                                      [&](const QRBBus& b) { return b.name == *track.output; });
        if (bus != session.buses.end() && bus->parentBusId) context.subBusOutputFormats.emplace(track.name, bus->format);
    }
    for (const auto& entry : context.entries) {
        std::string format = entry.description.formatText.empty() ? "mono" : entry.description.formatText;
        // An Aux takes the format of what it outputs to, when that is known, in place of its own
        // text. An Aux without format text that feeds a stereo bus is therefore stereo and not
        // mono.
        if (entry.description.kindText == "Aux") {
            if (const auto found = context.formatTable.find(entry.name); found != context.formatTable.end()) {
                format = found->second;
            }
        }
        context.walkFormats.emplace(entry.name, format);
    }
}

void buildReceivePlan(RenderContext& context) {
    if (!context.trackData.mainRoutingAssignments || !context.adapter.trackSelection.empty() ||
        !sessionHasRoutingData(context)) {
        return;
    }
    context.receivePlan = plan({.tracks = context.tracks,
                                .entries = context.entries,
                                .buses = context.adapter.session.buses,
                                .receiversByBus = context.busPlan.receiversByBus,
                                .childrenByTrack = context.busPlan.childrenByTrack,
                                .masterGroupMembers = context.physicalPlan.masterGroupMembers,
                                .monitorFolderTrack = context.physicalPlan.monitorFolderTrack});
    context.entries = context.receivePlan->orderedEntries;
    for (const auto& note : context.receivePlan->notes) context.adapter.warn("Routing", note);
    for (const auto& [receiver, sources] : context.receivePlan->receivesByReceiver) {
        // A source listed under several receivers keeps only the one visited last. Such a map
        // cannot describe a track with many receivers.
        for (const auto& source : sources) context.receiverOfSource[source] = receiver;
    }
}

// Tracks whose output bus has exactly one receiving track (besides the track
// itself and the master's routing folder) that the receive plan does not
// already feed from them: they reach it by a receive.
void findSingleMemberRoutes(RenderContext& context) {
    // Depends on receivePlan and receiverOfSource, so it must follow buildReceivePlan.
    if (!context.receivePlan) return;
    const auto& monitorFolder = context.physicalPlan.monitorFolderTrack;
    for (const auto& track : context.tracks) {
        if (!track.output || context.busPlan.physicalOutputBuses.contains(*track.output)) continue;
        if (context.receivePlan->multiReceiverSources.contains(track.name)) continue;
        const auto members = context.busPlan.receiversByBus.find(*track.output);
        if (members == context.busPlan.receiversByBus.end()) continue;
        std::vector<std::string> others;
        for (const auto& member : members->second) {
            // Leaving out the track itself changes the outcome. If A and B both receive a bus, a
            // third track feeding it finds two candidates and gets no route, while A feeding the
            // same bus finds only B and gets one.
            if (member != track.name && member != monitorFolder) others.push_back(member);
        }
        if (others.size() != 1) continue;
        // The receive plan already joins this pair. A second route would feed the receiver twice
        // with the same signal.
        if (const auto current = context.receiverOfSource.find(track.name);
            current != context.receiverOfSource.end() && current->second == others.front()) {
            continue;
        }
        context.singleMemberRoutes.push_back({track.name, *track.output, others.front()});
        context.singleMemberRouteTracks.insert(track.name);
    }
}

// Counts how many folders end at each track, since one track can close several nested ones. If F
// holds A and G, and G holds B and C, then both F and G end at C, so C gets a count of 2 and G
// gets none.
void countFolderClosings(RenderContext& context) {
    // The track that ends a folder: its last child, or the end of that child's own folder.
    std::function<std::string(const std::string&, int)> folderEnd = [&](const std::string& name, int depth) {
        const auto children = context.childrenByTrack.find(name);
        // The depth limit stops the recursion if child lists form a loop; the name reached at that
        // point is taken as the end.
        if (children == context.childrenByTrack.end() || children->second.empty() || depth > 64) return name;
        return folderEnd(children->second.back(), depth + 1);
    };
    for (const auto& [name, children] : context.childrenByTrack) {
        if (!children.empty()) ++context.closingCounts[folderEnd(children.back(), 0)];
    }
}

}  // namespace

// The session's flag or a single bus is enough. Otherwise one track with an output, input, extra
// output, send or surround pan makes the session count as routed.
bool sessionHasRoutingData(const RenderContext& context) {
    if (context.adapter.session.hasRoutingData || !context.adapter.session.buses.empty()) return true;
    return std::any_of(context.tracks.begin(), context.tracks.end(), [](const QRBTrack& track) {
        return track.output || track.input || !track.extraOutputs.empty() || !track.sends.empty() ||
               !track.surroundPan.empty();
    });
}

// A missing name and an empty format are treated alike: both give stereo.
std::string knownFormat(const std::map<std::string, std::string>& table, const std::string& name) {
    const auto found = table.find(name);
    return found == table.end() || found->second.empty() ? std::string("stereo") : found->second;
}

// Gives the first channel, within the parent, at which a bus lands on the named destination track.
// An unplaced bus gives 0 together with a warning, so callers always get a usable number.
std::int64_t outputChannelOffset(RenderContext& context, const std::string& bus, const std::string& label,
                                 const std::string& trackName) {
    const auto track = std::find_if(context.tracks.begin(), context.tracks.end(),
                                    [&](const QRBTrack& t) { return t.name == trackName; });
    // A destination that takes this very bus as its input carries it from its own first channel,
    // so the offset within the parent does not apply.
    if (track != context.tracks.end() && track->input == bus) return 0;
    if (!context.busPlan.unplacedSubBuses.contains(bus)) {
        const auto offset = context.busPlan.channelOffsetBySubBus.find(bus);
        return offset == context.busPlan.channelOffsetBySubBus.end() ? 0 : offset->second;
    }
    const auto text = label + " \u2192 " + trackName + ": bus '" + bus +
                      "' has an unsupported channel mapping. The routing assignment is retained, but its destination "
                      "channels cannot be preserved by a Reaper channel offset.";
    // The same assignment may be asked about repeatedly; the set lets each distinct text warn only
    // once.
    if (context.warnedChannelOffsets.insert(text).second) context.adapter.warn("Routing", text);
    return 0;
}

void planRouting(RenderContext& context) {
    const auto& session = context.adapter.session;
    // Folder children nest tracks even in a session without buses, so the
    // logical plan is made for every render.
    context.busPlan = logicalBusPlan(session.buses, context.tracks);
    std::optional<std::string> standIn;
    const bool routed = session.hasRoutingData || !session.buses.empty() || !context.busTrackNames.empty();
    if (routed) {
        const auto hardware = busIndex(session.buses, session.hardwarePaths, channelCountTable());
        const auto selection = selectBuses(session.buses, context.tracks, context.busPlan.parentBusBySubBus, hardware);
        projectPhysicalSends(context, hardware, selection);
        standIn = planHardwareOutputs(context, hardware, selection);
    }
    if (!standIn) standIn = masterStandIn(context);
    if (standIn) {
        std::erase_if(context.entries, [&](const TrackEntry& entry) { return entry.name == *standIn; });
        removeFromPlan(context.busPlan, *standIn);
    }
    context.receiversByBus = context.busPlan.receiversByBus;
    context.childrenByTrack = context.busPlan.childrenByTrack;
    // Collects each bus that some track feeds by its main output, an extra output or a send. The
    // set removes duplicates.
    for (const auto& track : context.tracks) {
        if (track.output) context.fedBuses.insert(*track.output);
        context.fedBuses.insert(track.extraOutputs.begin(), track.extraOutputs.end());
        for (const auto& send : track.sends) context.fedBuses.insert(send.bus);
    }
    buildFormatTables(context);
    buildReceivePlan(context);
    findSingleMemberRoutes(context);
    countFolderClosings(context);
}

}  // namespace RPPWriterDetail
