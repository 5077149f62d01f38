#include "VantrelSteinbergTarget/Groups/CPRGroupRouting.h"

#include "VantrelSteinbergRead/Container/CPRError.h"

#include <limits>
#include <set>

namespace CPRGroupRoutings {
namespace {

// base + step, refused when it leaves the signed 64-bit range (a base near its end
// would wrap into UIDs of other buses).
std::int64_t uidAfter(std::int64_t base, std::int64_t step, const std::string& name) {
    if ((step > 0 && base > std::numeric_limits<std::int64_t>::max() - step) ||
        (step < 0 && base < std::numeric_limits<std::int64_t>::min() - step))
        throw CPRError(CPRError::Kind::malformed, "group '" + name + "': its Bus UID leaves the 64-bit range (base " + std::to_string(base) + ")");
    return base + step;
}

}  // namespace

CPRGroupRouting resolveGroupRouting(const std::vector<CPRGroupTrackSpec>& tracks, CPRRoutingTables tables) {
    // Allocation order: every track that is not an FX track, then the FX tracks.
    std::vector<const CPRGroupTrackSpec*> order;
    for (const auto& track : tracks)
        if (track.kind != "fx") order.push_back(&track);
    for (const auto& track : tracks)
        if (track.kind == "fx") order.push_back(&track);

    std::map<std::string, std::int64_t> ownInput;
    std::map<std::string, std::int64_t> recorder;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto& track = *order[i];
        if (tables.busUIDByName.contains(track.name)) throw CPRError(CPRError::Kind::malformed, "group track name '" + track.name + "' collides");
        const auto step = static_cast<std::int64_t>(i) * 2;
        ownInput[track.name] = uidAfter(uidAfter(tables.nextBusUIDBase, step, track.name), 1, track.name);
        recorder[track.name] = uidAfter(uidAfter(tables.nextBusUIDBase, step, track.name), kRecorderBusOffset, track.name);
        tables.busUIDByName[track.name] = ownInput[track.name];
        tables.busFormatByName[track.name] = track.format;
    }

    // Edges between the tracks of this call; walked from each source in list order, so
    // the cycle message names the first track (in the order given) that leads into one.
    std::map<std::string, std::string> edges;
    std::vector<std::string> sources;
    for (const auto& track : tracks)
        if (track.output && ownInput.contains(*track.output)) {
            if (!edges.contains(track.name)) sources.push_back(track.name);
            edges[track.name] = *track.output;
        }
    for (const auto& source : sources) {
        std::set<std::string> visited{source};
        auto next = edges.find(source);
        while (next != edges.end()) {
            if (!visited.insert(next->second).second) throw CPRError(CPRError::Kind::malformed, "group routing cycle through '" + source + "'");
            next = edges.find(next->second);
        }
    }

    CPRGroupRouting result;
    for (const auto& track : tracks) {
        CPRGroupResolved resolved{.name = track.name,
                                  .format = track.format,
                                  .kind = track.kind,
                                  .flag = track.flag,
                                  .orderIndex = track.orderIndex,
                                  .timebase = track.timebase,
                                  .volumeDb = track.volumeDb,
                                  .pan = track.pan,
                                  .ownInputBusUID = ownInput.at(track.name),
                                  .recorderBusUID = recorder.at(track.name),
                                  .automation = track.automation,
                                  .sends = track.sends,
                                  .trackState = track.trackState};
        if (!track.output) {
            if (track.unrouted) {
                resolved.outputBusUID = 0;
            } else if (track.kind == "group" && track.format != "stereo") {
                // The template's own output is the factory stereo bus: a wider group would
                // be folded into it without a downmixer.
                throw CPRError(CPRError::Kind::malformed, "group '" + track.name + "' (" + track.format +
                              "): an explicit 'output' is required (the factory default is the stereo Stereo Out)");
            }
        } else {
            const auto target = tables.busUIDByName.find(*track.output);
            if (target == tables.busUIDByName.end())
                throw CPRError(CPRError::Kind::malformed, "group '" + track.name + "': output '" + *track.output + "' is not a known group");
            resolved.outputBusUID = target->second;
            if (const auto format = tables.busFormatByName.find(*track.output); format != tables.busFormatByName.end())
                resolved.outputFormat = format->second;
        }
        result.resolved.push_back(std::move(resolved));
    }
    result.tables = std::move(tables);
    return result;
}

}  // namespace CPRGroupRoutings
