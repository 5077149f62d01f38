/*
 * Plans the group and FX tracks of a project from the session's aux and routing folder tracks. Bus
 * inputs are first mapped to the groups that receive them, and this map then tells which groups
 * are fed by track outputs and which by sends. Each group gets its format, output, level and kind
 * from these facts, and send buses without a receiver get an endpoint of their own. The output
 * checks come last, because they need the format of every planned group.
 */
#include "VantrelSteinbergTarget/Projection/CPRGroupProjection.h"

#include "VantrelSteinbergTarget/Mixer/CPRRoutingRules.h"
#include "VantrelSteinbergTarget/Projection/CPRTrackHeaderProjection.h"

#include <algorithm>
#include <cctype>

namespace QRBToSteinbergMixerAdapter {
namespace {

// Goes through unsigned char because tolower is undefined for negative values, which a plain char
// can hold for non-ASCII bytes.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool isGroupSource(const QRBTrack& track) {
    return (track.kind == QRBTrackKind::aux || track.kind == QRBTrackKind::routing_folder) && track.name != "MASTER";
}

// The pointer leads into the map's own entry: later insertions leave it valid, erasing the entry
// does not.
const std::string* find(const std::map<std::string, std::string>& table, const std::string& key) {
    const auto found = table.find(key);
    return found == table.end() ? nullptr : &found->second;
}

// A lone 0 dB point at the start is the fader's rest and no lane.
std::vector<CPRAutomationPoint> volumeLane(const QRBTrack& track, double sampleRate) {
    // Positions are samples and the lane is in seconds: a point at 96000 with a rate of 48000
    // lands at 2.0. A lone point with another level or a later position is still returned, as the
    // caller needs its level.
    if (!track.volume || track.volume->empty()) return {};
    const auto& points = *track.volume;
    if (points.size() == 1 && points.front().position == 0 && points.front().value == 0.0) return {};
    std::vector<CPRAutomationPoint> lane;
    for (const auto& point : points)
        lane.push_back({.seconds = static_cast<double>(point.position) / sampleRate, .value = point.value});
    return lane;
}

}  // namespace

const std::set<std::string, std::less<>>& groupTemplateFormats() {
    static const std::set<std::string, std::less<>> formats{"mono", "stereo", "3.0", "4.0", "5.0", "5.1", "7.1", "7.1.2"};
    return formats;
}

GroupPlan planGroups(const QRBSession& session, double sampleRate, const GroupOutputs& outputs, ColourRegistry& colours) {
    GroupPlan plan;
    // Inputs of groups: the first group naming an input receives it; every group its own name.
    std::vector<std::string> noted;
    for (const auto& track : session.tracks) {
        if (!isGroupSource(track)) continue;
        noted.push_back(track.name);
        if (track.input && !plan.inputToGroup.contains(*track.input)) plan.inputToGroup[*track.input] = track.name;
    }
    // Own names are added only after all inputs are known, so an explicit input wins: if group B
    // takes input "A" and a group A exists too, "A" leads to B.
    for (const auto& name : noted) plan.inputToGroup.try_emplace(name, name);

    // Roles.
    std::set<std::string> fed, sendTargets;
    // Both sets must be complete before the group tracks are made, since a track later in the
    // session can still feed an earlier group.
    for (const auto& track : session.tracks) {
        if (track.output)
            if (const auto* group = find(plan.inputToGroup, *track.output)) fed.insert(*group);
        for (const auto& send : track.sends)
            if (const auto* group = find(plan.inputToGroup, send.bus)) sendTargets.insert(*group);
    }

    std::map<std::string, std::string> busFormats;
    // Buses without a format are left out, so a lookup that finds nothing falls back to the
    // track's own format. Of buses sharing a name, the last one with a format counts.
    for (const auto& bus : session.buses)
        if (const auto format = lower(bus.format); !format.empty()) busFormats[bus.name] = format;

    // Group tracks from the session's tracks.
    std::int64_t audioBefore = 0;
    for (const auto& track : session.tracks) {
        // Pushed before any `continue`, so there is one entry per session track, at the same
        // index. It counts the writable audio tracks ahead: an aux after two of them gets 2.
        plan.trackOrdinals.push_back(audioBefore);
        if (track.kind == QRBTrackKind::audio) {
            auto format = lower(track.formatRaw.value_or(track.format));
            if (format.empty()) format = "stereo";
            if (QRBToSteinbergTrackAdapter::writableAudioFormats().contains(format)) ++audioBefore;
            continue;
        }
        // Groups are keyed by name, so a later track with the name of a group already planned adds
        // no second one.
        if (!isGroupSource(track) || plan.groupNames.contains(track.name)) continue;
        // The bus named by the input decides the format first, then a bus with the track's own
        // name, then the track's own text.
        const std::string* known = track.input ? find(busFormats, *track.input) : nullptr;
        if (!known) known = find(busFormats, track.name);
        std::string format = lower(known ? *known : track.formatRaw.value_or(track.format));
        if (format.empty()) format = "stereo";
        const std::string type = track.typeRaw.value_or("");
        // Without an explicit type, a track counts as a return only when sends reach it and no
        // track output does.
        const bool returnPath = type == "FXChannel" || (type != "Group" && !fed.contains(track.name) &&
                                                        sendTargets.contains(track.name));
        if (returnPath && track.output) {
            const std::string* outputFormat = find(busFormats, *track.output);
            const std::string mainFormat = outputs.mainFormat;
            if (!outputFormat && *track.output == "Main Mix") outputFormat = &mainFormat;
            // Only widens, and only to a format that has a template: a mono return into a stereo
            // bus becomes stereo, while a stereo return into a mono bus stays stereo.
            if (outputFormat &&
                QRBToSteinbergTrackAdapter::channelCountForFormat(format) <
                    QRBToSteinbergTrackAdapter::channelCountForFormat(*outputFormat) &&
                groupTemplateFormats().contains(*outputFormat)) {
                plan.infos.push_back("Return '" + track.name + "': width taken from its output bus (" + format + " input → " +
                                     *outputFormat +
                                     ") — a widening insert chain is estimated by the destination until the plug-in "
                                     "stem decode lands");
                format = *outputFormat;
            }
        }
        if (!groupTemplateFormats().contains(format)) {
            plan.warnings.push_back("Bus '" + track.name + "': format " + format +
                                    " has no Cubase group template — children arrive unrouted");
            continue;
        }
        CPRGroupTrackSpec spec{.name = track.name,
                               .format = format,
                               .unrouted = track.mainOutputDisconnected,
                               .orderIndex = audioBefore,
                               .timebase = track.isTickBased ? "musical" : "linear"};
        spec.trackState =
            CPRTrackState{.solo = track.solo, .soloSafe = track.soloSafe, .hidden = track.hidden, .inactive = !track.active};
        if (track.color) spec.trackState.colorIndex = colours.colourIndex(track.color->red, track.color->green, track.color->blue);
        // An output that leads back to the group itself is not taken as a group; it can still
        // match an output bus of that name. When neither matches, the output stays unset for the
        // checks at the end.
        if (!track.mainOutputDisconnected && track.output) {
            if (const auto* group = find(plan.inputToGroup, *track.output); group && *group != track.name)
                spec.output = *group;
            else if (outputs.busFormats.contains(*track.output))
                spec.output = *track.output;
        }
        // The fader rests at the lane's first level; a level that moves is also its lane.
        if (auto lane = volumeLane(track, sampleRate); !lane.empty()) {
            // Read before the lane is moved away. A single point at -6 dB sets only the resting
            // level; two or more points set it and also become the automation.
            spec.volumeDb = lane.front().value;
            if (lane.size() > 1) spec.automation["volume"] = std::move(lane);
        }
        // The explicit type decides first. After that being fed wins over being a send target, so
        // a track with both is a group, as is one with neither.
        spec.kind = type == "FXChannel" ? "fx"
                    : type == "Group"   ? "group"
                    : fed.contains(track.name) ? "group"
                    : sendTargets.contains(track.name) ? "fx"
                                                       : "group";
        plan.groupNames.insert(track.name);
        plan.groupTracks.push_back(std::move(spec));
    }

    // Internal send endpoints: a bus sends reach that no track receives.
    std::set<std::string> sendBuses;
    for (const auto& track : session.tracks)
        for (const auto& send : track.sends) sendBuses.insert(send.bus);
    // Runs after the session's own groups so that an existing receiver keeps its bus. The set
    // gives one endpoint per bus however many sends name it, and `orderIndex` holds the final
    // count, behind all writable audio tracks.
    for (const auto& bus : sendBuses) {
        const auto* format = find(busFormats, bus);
        if (plan.inputToGroup.contains(bus) || outputs.busFormats.contains(bus) || !format ||
            !groupTemplateFormats().contains(*format) || plan.groupNames.contains(bus))
            continue;
        plan.groupTracks.push_back(CPRGroupTrackSpec{
            .name = bus, .format = *format, .unrouted = true, .kind = "group", .orderIndex = audioBefore});
        plan.groupNames.insert(bus);
        plan.inputToGroup[bus] = bus;
        plan.infos.push_back("Internal send bus '" + bus +
                             "' has no receiving track; created a disconnected Group endpoint so the send is retained");
    }

    // Done once the map is final, endpoints included. The group's own name is skipped, as it is
    // not a separate input.
    for (auto& spec : plan.groupTracks)
        for (const auto& [input, group] : plan.inputToGroup)
            if (group == spec.name && input != spec.name) spec.inputs.push_back(input);
    for (const auto& spec : plan.groupTracks) plan.groupFormats[spec.name] = spec.format;
    // Written after the groups, so the main format replaces that of a group with the same name.
    if (outputs.defaultOutputName) plan.groupFormats[*outputs.defaultOutputName] = outputs.mainFormat;

    // Outputs that cannot take the group's format.
    for (auto& spec : plan.groupTracks) {
        // A target with no known format in `groupFormats` is not checked and keeps its place.
        if (spec.output)
            if (const auto* target = find(plan.groupFormats, *spec.output);
                target && !CPRRoutingRules::isRoutableFormat(spec.format, *target)) {
                plan.warnings.push_back("Group '" + spec.name + "': " + spec.format + " → " + *target +
                                        " needs a downmixer — left on the default output");
                spec.output.reset();
            }
        // A disconnected group needs no output: it stays disconnected.
        if (!spec.output && !spec.unrouted && spec.kind == "group" && spec.format != "stereo") {
            if (outputs.defaultOutputName && CPRRoutingRules::isRoutableFormat(spec.format, outputs.mainFormat)) {
                spec.output = outputs.defaultOutputName;
            } else if (!outputs.defaultOutputName && CPRRoutingRules::isRoutableFormat(spec.format, outputs.mainFormat)) {
                // The project's own main output takes it; the builder names that bus.
            } else {
                plan.warnings.push_back("Group '" + spec.name + "' (" + spec.format +
                                        ") has no legal output — demoted to stereo");
                spec.format = "stereo";
                // Keeps the table in step with the spec, so groups checked after this one are
                // compared with stereo.
                plan.groupFormats[spec.name] = "stereo";
            }
        }
    }

    return plan;
}

}  // namespace QRBToSteinbergMixerAdapter
