/*
 * Gives buses that tracks send to, and that end at a physical output, a REAPER track of their own.
 * project() picks those buses, settles where each one leads, and returns endpoints plus notes on
 * buses whose width or channel mapping does not hold up. busTrackElement() then builds the track
 * from one endpoint, choosing master or hardware routing by whether a master channel offset is
 * set.
 */
#include "VantrelRPPWrite/QRBToRPPPhysicalSendProjection.h"

#include "VantrelRPPWrite/QRBToRPPRoutingLines.h"

#include "VantrelCore/Platform/UUIDText.h"

#include <algorithm>

// A known false positive of GCC 12: std::operator+(const char*, std::string&&) inlined here "may overlap" in memcpy
// (GCC bug 105651).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace QRBToRPPPhysicalSendProjection {
namespace {

// Returns the first channel when the list is an unbroken rising run that fits the master: {2, 3}
// with width 2 and 6 master channels gives 2, while {2, 4} gives none. The width must be at least
// 1 because front() is read; project() rejects smaller ones beforehand.
std::optional<std::int64_t> exactMasterOffset(std::span<const std::int64_t> channels, std::int64_t width,
                                              std::int64_t masterChannelCount) {
    if (static_cast<std::int64_t>(channels.size()) != width || channels.front() < 0) return std::nullopt;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        if (channels[i] != channels.front() + static_cast<std::int64_t>(i)) return std::nullopt;
    }
    if (channels.front() + width > masterChannelCount) return std::nullopt;
    return channels.front();
}

// Hardware channels are 1-based and must be distinct, but need not be adjacent or in order: for
// width 2, {7, 3} passes while {3, 3} and {0, 1} fail.
bool exactHardwareChannels(std::span<const std::int64_t> channels, std::int64_t width) {
    if (static_cast<std::int64_t>(channels.size()) != width) return false;
    std::set<std::int64_t> seen;
    return std::all_of(channels.begin(), channels.end(),
                       [&](std::int64_t channel) { return channel >= 1 && seen.insert(channel).second; });
}

std::string busTrackName(const std::string& busName, std::set<std::string>& used) {
    std::string name = busName + " (send bus)";
    // A second "Verb (send bus)" becomes "Verb (send bus 2)"; the chosen name joins the used set
    // so that later buses avoid it.
    for (std::int64_t k = 2; used.contains(name); ++k) name = busName + " (send bus " + std::to_string(k) + ")";
    used.insert(name);
    return name;
}

std::string note(const std::string& busName, std::string_view problem) {
    return "Send destination '" + busName + "' " + std::string(problem);
}

}  // namespace

Projection project(const Input& input) {
    Projection result;
    if (!input.enabled) return result;

    std::map<std::string, const QRBBus*> busByName;
    // With duplicate bus names the first one wins, matching the loop below, which handles only the
    // first bus of a name.
    for (const auto& bus : input.buses) busByName.try_emplace(bus.name, &bus);
    std::set<std::string> sendTargets;
    for (const auto& track : input.tracks) {
        for (const auto& send : track.sends) sendTargets.insert(send.bus);
    }
    const bool anyDefaultMonitor =
        std::any_of(input.buses.begin(), input.buses.end(), [](const QRBBus& b) { return b.isDefaultMonitor; });
    // The named monitor bus counts only when no bus is flagged as default monitor.
    const std::optional<std::string> monitorFallback = anyDefaultMonitor ? std::nullopt : input.monitorBusName;
    std::set<std::string> used = input.takenNames;
    for (const auto& track : input.tracks) used.insert(track.name);

    std::set<std::string> visited;
    for (const auto& bus : input.buses) {
        const std::string& name = bus.name;
        if (!sendTargets.contains(name) || !visited.insert(name).second) continue;
        if (const auto absorbed = input.absorbedBuses.find(name);
            absorbed != input.absorbedBuses.end() && !absorbed->second.empty()) {
            continue;
        }
        const auto alias = input.busAliases.find(name);
        // The alias decides only where the bus leads. Width, channel mapping and track name still
        // come from the bus the tracks send to.
        const std::string& resolvedName = alias == input.busAliases.end() ? name : alias->second;
        const auto resolved = busByName.find(resolvedName);
        if (resolved == busByName.end() || !resolved->second->isPhysicalOutput) continue;

        const auto count = input.channelCountByFormat.find(bus.format);
        const std::int64_t width = count == input.channelCountByFormat.end() ? 0 : count->second;
        // A bus channel count of 0 passes unchecked; any other count must equal the format's
        // width. A format missing from the table has width 0 and is rejected.
        if (width < 1 || (bus.channels != 0 && bus.channels != width)) {
            result.notes.push_back(note(name, "has inconsistent or unknown channel width."));
            continue;
        }

        Endpoint endpoint{.busName = name, .format = bus.format, .channelCount = width};
        const bool toMaster = resolved->second->isDefaultMonitor || (monitorFallback && resolvedName == *monitorFallback);
        if (toMaster) {
            std::vector<std::int64_t> channels;
            // A bus that is itself the monitor fills the master from channel 0: width 2 gives {0,
            // 1} and offset 0. An aliased bus needs a recorded range; without one the list stays
            // empty and the bus is only noted.
            if (resolvedName == name) {
                for (std::int64_t c = 0; c < width; ++c) channels.push_back(c);
            } else if (const auto range = input.masterRangesByBus.find(name); range != input.masterRangesByBus.end()) {
                channels = range->second;
            }
            const auto offset =
                channels.empty() ? std::nullopt : exactMasterOffset(channels, width, input.masterChannelCount);
            if (!offset) {
                result.notes.push_back(note(name, "has no exact master-channel mapping."));
                continue;
            }
            endpoint.masterChannelOffset = offset;
        } else {
            const auto channels = input.hardwareChannelsByBus.find(name);
            if (channels == input.hardwareChannelsByBus.end() || !exactHardwareChannels(channels->second, width)) {
                result.notes.push_back(note(name, "has no exact hardware-channel mapping."));
                continue;
            }
            endpoint.hardwareChannels = channels->second;
        }
        endpoint.trackName = busTrackName(name, used);
        result.endpoints.push_back(std::move(endpoint));
    }
    return result;
}

RPPElementRef busTrackElement(const Endpoint& endpoint, const UUIDSource& newUUID) {
    // Generated once, so that the element's header and its TRACKID line carry the same identity.
    const std::string identity = "{" + newUUID() + "}";
    auto track = RPPElement::create("TRACK", {identity});
    track->addLine({"NAME", endpoint.trackName});
    track->addLine({"TRACKID", identity});
    track->addLine({"VOLPAN", 1.0, 0.0, 1.0, -1, 1});
    track->addLine({"MUTESOLO", 0, 0, 0});
    // REAPER tracks have an even channel count, at least 2.
    const std::int64_t evenChannels = std::max<std::int64_t>(2, (endpoint.channelCount + 1) / 2 * 2);
    // Three channels give (3 + 1) / 2 * 2 = 4, and a single one gives 2.
    track->addLine({"NCHAN", evenChannels});
    track->addLine({"ISBUS", 0, 0});
    if (endpoint.masterChannelOffset) {
        track->addLine({"MAINSEND", 1, *endpoint.masterChannelOffset});
        // The send keeps the bus's own width, not the rounded track width, so a 3-channel bus does
        // not take up a fourth master channel.
        track->addLine({"MAINSEND_NCH", endpoint.channelCount});
    } else {
        track->addLine({"MAINSEND", 0, 0});
        for (auto& line : QRBToRPPRoutingProjection::hardwareOutLines(endpoint.hardwareChannels, 1.0, 0, 0)) {
            track->addLine(std::move(line));
        }
    }
    return track;
}

RPPElementRef busTrackElement(const Endpoint& endpoint) { return busTrackElement(endpoint, UUIDText::generate); }

}  // namespace QRBToRPPPhysicalSendProjection
