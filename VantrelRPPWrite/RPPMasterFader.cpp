// A master-kind track that is nothing but a plain fader for the session's one
// monitor output becomes the project's master volume instead of a track.
#include "VantrelCore/Rules/QRBColorMap.h"
#include "VantrelRPPWrite/detail/RPPRenderContext.h"
#include "VantrelRPPWrite/detail/RPPWriterOutput.h"

#include <algorithm>
#include <cmath>

namespace RPPWriterDetail {
namespace {

struct BusTables {
    std::map<std::int64_t, const QRBBus*> byID;
    std::map<std::string, const QRBBus*> byName;
    std::set<std::string> outputNames;  // top-level physical outputs
    std::vector<const QRBBus*> outputs;
};

BusTables busTables(const std::vector<QRBBus>& buses) {
    BusTables tables;
    for (const auto& bus : buses) {
        if (bus.id) tables.byID.emplace(*bus.id, &bus);
        tables.byName.emplace(bus.name, &bus);
        if (bus.isPhysicalOutput && !bus.parentBusId) {
            tables.outputs.push_back(&bus);
            tables.outputNames.insert(bus.name);
        }
    }
    return tables;
}

// The top bus the track's output reaches through the parent links; none when
// the track has no output, a link is dangling or the links loop.
const QRBBus* topBus(const BusTables& tables, const QRBTrack& track) {
    if (!track.output) return nullptr;
    const auto start = tables.byName.find(*track.output);
    if (start == tables.byName.end()) return nullptr;
    const QRBBus* bus = start->second;
    std::set<std::int64_t> seen;
    while (bus->parentBusId) {
        const auto parent = tables.byID.find(*bus->parentBusId);
        if (parent == tables.byID.end() || !seen.insert(*bus->parentBusId).second) return nullptr;
        bus = parent->second;
    }
    return bus;
}

const QRBBus* reachedOutput(const BusTables& tables, const QRBTrack& track) {
    const auto* top = topBus(tables, track);
    return top && tables.outputNames.contains(top->name) ? top : nullptr;
}

std::optional<std::string> monitorName(const BusTables& tables, const QRBToRPPRoutingProjection::TrackList& tracks) {
    std::set<std::string> reached;
    for (const auto& track : tracks) {
        if (const auto* output = reachedOutput(tables, track)) reached.insert(output->name);
    }
    std::vector<const QRBBus*> monitors;
    for (const auto* bus : tables.outputs) {
        if (bus->isDefaultMonitor && reached.contains(bus->name)) monitors.push_back(bus);
    }
    if (monitors.size() == 1) return monitors.front()->name;
    if (monitors.empty() && tables.outputs.size() == 1) return tables.outputs.front()->name;
    return std::nullopt;
}

bool unmuted(const std::optional<std::vector<QRBSwitchPoint>>& mute) {
    return !mute || (mute->size() == 1 && mute->front().position == 0 && !mute->front().on);
}

// A fader level the project's master volume can hold: one point at the start.
bool hasSingleLevel(const QRBTrack& track) {
    if (!track.volume || track.volume->size() != 1) return false;
    const auto& point = track.volume->front();
    return point.position == 0 && point.extra == 0 && !(std::isinf(point.value) && point.value > 0);
}

// What a master track holds beyond its level, named for the user: the
// project's master carries the level and the inserts, the project notes its notes.
std::vector<std::string> uncarriedMasterParts(const QRBTrack& track) {
    std::vector<std::string> parts;
    const auto add = [&](bool present, const char* what) {
        if (present) parts.emplace_back(what);
    };
    add(!unmuted(track.mute), "its mute");
    add(!track.extraOutputs.empty() || (track.input && !track.input->empty()), "its extra inputs and outputs");
    add(track.color && track.color != QRBColorMap::defaultTrackColor(track.kind, false), "its colour");
    add(!track.active || track.hidden || track.solo || track.soloSafe, "its active, hidden or solo state");
    add(track.isTickBased || (track.timebaseMode && *track.timebaseMode != QRBTimebaseMode::time), "its timebase");
    add(track.panLaw || track.pan || track.panR || track.panStaticL || track.panStaticR || !track.surroundPan.empty(),
        "its pan");
    add(!track.sends.empty(), "its sends");
    add(track.midiChannel.has_value(), "its MIDI channel");
    add(!track.playlists.empty() || track.activePlaylistIndex || !track.clips.empty() || !track.midiClips.empty() ||
            !track.midiPlaylists.empty() || (track.playlistOrder && !track.playlistOrder->empty()),
        "its clips and playlists");
    add(!track.children.empty() || track.isRoutingFolder, "its folder");
    return parts;
}

struct Promotion {
    std::string name;
    double gainDB = 0.0;
    std::vector<std::string> uncarried;
};

std::optional<Promotion> masterFaderPromotion(const RenderContext& context) {
    const auto& session = context.adapter.session;
    if (session.masterVolumeDb || !session.hasRoutingData) return std::nullopt;
    const auto tables = busTables(session.buses);
    const auto monitor = monitorName(tables, context.tracks);
    if (!monitor) return std::nullopt;
    const QRBTrack* candidate = nullptr;
    for (const auto& track : context.tracks) {
        if (track.kind != QRBTrackKind::master) continue;
        const auto* output = reachedOutput(tables, track);
        if (!output || output->name != *monitor) continue;
        if (candidate) return std::nullopt;
        candidate = &track;
    }
    if (!candidate) return std::nullopt;
    const auto sameName = [&](const auto& item) { return item.name == candidate->name; };
    if (std::count_if(context.entries.begin(), context.entries.end(), sameName) != 1 ||
        std::count_if(context.tracks.begin(), context.tracks.end(), sameName) != 1 || !hasSingleLevel(*candidate)) {
        return std::nullopt;
    }
    const double level = candidate->volume->front().value;
    const double gain = std::isinf(level) && level < 0 ? level : level + context.volumeOffsetDB;
    return Promotion{.name = candidate->name, .gainDB = gain, .uncarried = uncarriedMasterParts(*candidate)};
}

}  // namespace

void promoteMasterFader(RenderContext& context) {
    const auto promoted = masterFaderPromotion(context);
    if (!promoted) return;
    const auto& name = promoted->name;
    std::erase_if(context.entries, [&](const TrackEntry& entry) { return entry.name == name; });
    context.clipOwners.erase(name);
    context.promotedMasterGainDB = promoted->gainDB;
    context.promotedMasterName = name;
    // The master's notes go into the project's notes, one line each.
    const auto& master = *std::find_if(context.tracks.begin(), context.tracks.end(),
                                       [&](const QRBTrack& track) { return track.name == name; });
    if (context.trackData.trackNotes && !master.notes.empty()) {
        context.projectNotes.push_back("Notes of the master track '" + name + "':");
        std::size_t start = 0;
        while (start <= master.notes.size()) {
            const auto end = std::min(master.notes.find('\n', start), master.notes.size());
            context.projectNotes.push_back(master.notes.substr(start, end - start));
            start = end + 1;
        }
    }
    printLine("Master fader: promoted '" + name + "' to Reaper MASTER_VOLUME");
    // The master keeps its level; the rest is named so that the user can set it again.
    if (!promoted->uncarried.empty()) {
        std::string parts;
        for (const auto& part : promoted->uncarried) {
            if (!parts.empty()) parts += ", ";
            parts += part;
        }
        context.adapter.warn("Master fader", "Track '" + name + "' (master): its level became the project's master volume; " +
                                                 parts + " could not be carried.");
    }
}

}  // namespace RPPWriterDetail
