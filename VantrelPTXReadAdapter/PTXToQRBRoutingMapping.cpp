// Buses, hardware paths and the mixer tables of the Pro Tools import.
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"

#include <algorithm>
#include <cmath>

namespace PTXToQRBAdapter {

// Converts one to one and in order; the hwPathIndex that buses() sets relies on this to point into
// the result.
std::vector<QRBHardwarePath> hardwarePaths(std::span<const PTXHardwarePath> paths) {
    std::vector<QRBHardwarePath> converted;
    for (const PTXHardwarePath& path : paths) converted.push_back({.name = path.name, .channels = path.channels});
    return converted;
}

std::vector<QRBBus> buses(const PTXRoutingData& routing) {
    std::vector<QRBBus> converted;
    for (const PTXBus& bus : routing.buses) {
        QRBBus qrb{.name = bus.name,
                   .format = bus.format,
                   .id = bus.index,
                   .parentBusId = bus.parentIndex,
                   .channels = bus.channels,
                   .isPhysicalOutput = bus.isPhysicalOutput,
                   .hwBindingName = bus.bindingName,
                   .deviceSlots = bus.deviceSlots};
        // The identity is replaced by the position of the first hardware path that carries it. A
        // bus whose identity matches no path is still converted, with hwPathIndex left unset.
        if (bus.hardwarePathIdentity) {
            const auto path = std::find_if(routing.hardwarePaths.begin(), routing.hardwarePaths.end(),
                                           [&](const PTXHardwarePath& p) { return p.identity == *bus.hardwarePathIdentity; });
            if (path != routing.hardwarePaths.end()) qrb.hwPathIndex = path - routing.hardwarePaths.begin();
        }
        converted.push_back(std::move(qrb));
    }
    return converted;
}

// The result is a position in routing.buses, which is also the position in the list buses()
// returns.
std::optional<std::size_t> defaultMonitorBus(const PTXRoutingData& routing) {
    const auto& outputs = routing.defaultOutputBuses;
    std::optional<std::string> chosen;
    // The second default output is preferred when it is set; otherwise the last one that is set is
    // taken. From {A, unset, C} the choice is C, from {A} it is A.
    if (outputs.size() >= 2 && outputs[1]) {
        chosen = outputs[1];
    } else {
        for (auto it = outputs.rbegin(); it != outputs.rend() && !chosen; ++it) chosen = *it;
    }
    if (!chosen) return std::nullopt;
    const auto bus = std::find_if(routing.buses.begin(), routing.buses.end(),
                                  [&](const PTXBus& b) { return b.identity && *b.identity == *chosen; });
    // A chosen identity that no bus carries ends the search without a result; the other outputs
    // are not tried.
    if (bus == routing.buses.end()) return std::nullopt;
    return static_cast<std::size_t>(bus - routing.buses.begin());
}

std::vector<QRBReadAutomationPoint> convertVolumeLane(std::span<const PTXVolumeTransition> points) {
    std::vector<QRBReadAutomationPoint> converted;
    converted.reserve(points.size());
    for (const PTXVolumeTransition& point : points) {
        QRBReadAutomationPoint read{.pos = point.position};
        // Negative infinity, the gain of full silence in decibels, is stored as the text "-inf";
        // other gains stay numbers.
        if (std::isinf(point.gain) && point.gain < 0)
            read.human = QRBReadAutomationPoint::AutoValue{std::string("-inf")};
        else
            read.human = QRBReadAutomationPoint::AutoValue{point.gain};
        converted.push_back(std::move(read));
    }
    return converted;
}

}  // namespace PTXToQRBAdapter
