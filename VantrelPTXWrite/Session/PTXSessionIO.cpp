/*
 * Turns the I/O parts of a session description into one setup record and tells whether that record
 * asks for a change to the template's I/O. The build calls its I/O writer only if it does. On the
 * way, hardware channels are checked and split, and Control Room sub-paths that tracks play to are
 * marked as routed.
 */
#include "VantrelPTXWrite/Session/PTXSessionIO.h"

#include "VantrelPTXWrite/Session/PTXBuilderTables.h"
#include "VantrelPTXWrite/Session/PTXSessionBuilderFailure.h"

namespace PTXSessionBuilder {

std::set<std::string> routedNames(const PTXSessionSpec& spec) {
    std::set<std::string> names;
    // Only a track's main output counts, not its further outputs or sends.
    for (const auto& t : spec.tracks)
        if (t.output) names.insert(*t.output);
    return names;
}

PTXIOSetup ioSetup(const PTXSessionSpec& spec) {
    const auto routed = routedNames(spec);
    PTXIOSetup setup{.removeCRSubPaths = spec.removeCRSubPaths, .crFormat = spec.crFormat};
    setup.crSubPaths = spec.crSubPaths;
    // Sub-paths given in the description win; the conventional ones fill in only when asked for
    // and the format is neither mono nor stereo.
    if (setup.crSubPaths.empty() && spec.emitBusSubPaths && spec.crFormat && *spec.crFormat != "stereo" &&
        *spec.crFormat != "mono")
        setup.crSubPaths = PTXBusSubPathPresets::conventionalSubPaths(*spec.crFormat);
    for (auto& path : setup.crSubPaths)
        if (routed.contains(path.name)) path.isRouted = true;
    for (const auto& bus : spec.hardwareBuses) {
        // The last two channels of a 7.1.2 bus are its heights: of ten, indexes 0 to 7 go to
        // mainIds, 8 and 9 to heightIds.
        const std::size_t heightCount = bus.format == "7.1.2" ? 2 : 0;
        if (bus.channels.size() < heightCount)
            throw PTXSessionBuilderFailure::invalidSetting("hardware bus '" + bus.name + "' (7.1.2) with",
                                                           std::to_string(bus.channels.size()) + " channels",
                                                           "at least the two height channels of a 7.1.2 bus");
        PTXIOSetup::HardwareBus out{.name = bus.name, .format = bus.format, .outputName = bus.outputName};
        for (std::size_t i = 0; i < bus.channels.size(); ++i) {
            const auto channel = bus.channels[i];
            // Checked before the cast to 16 bits, which would turn 65536 into 0.
            if (channel < 0 || channel > 65535)
                throw PTXSessionBuilderFailure::invalidSetting("hardware bus '" + bus.name + "' channel",
                                                               std::to_string(channel), "channels 0 to 65535");
            (i + heightCount < bus.channels.size() ? out.mainIds : out.heightIds).push_back(static_cast<std::uint16_t>(channel));
        }
        setup.hardwareBuses.push_back(std::move(out));
    }
    for (auto bus : spec.buses) {
        // The loop works on a copy, so the default sub-paths do not reach the description.
        if (spec.emitBusSubPaths && bus.subPaths.empty()) bus.subPaths = PTXBusSubPathPresets::defaultSubPaths(bus.format);
        setup.buses.push_back(markListedEntries(std::move(bus), routed));
    }
    setup.removeControlRoom = spec.removeControlRoom;
    // A name without a format, or the reverse, sets no main output.
    if (spec.monitorBusName && spec.monitorBusFormat) setup.mainOutput = std::pair{*spec.monitorBusName, *spec.monitorBusFormat};
    return setup;
}

bool changesTemplateIO(const PTXIOSetup& setup) {
    return setup.removeCRSubPaths || setup.crFormat || !setup.crSubPaths.empty() || !setup.hardwareBuses.empty() ||
           !setup.buses.empty() || setup.removeControlRoom || setup.mainOutput;
}

}  // namespace PTXSessionBuilder
