#pragma once

#include "VantrelPTXWrite/Spec/PTXSessionSpec.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// What the session's I/O set-up writes, decided from the session description: the Control Room
// and its sub-paths, the hardware output buses, the internal buses with their
// sub-paths, the removal of the Control Room and the main output bus. The I/O
// catalogue writer turns it into blocks, in the order of the fields.
struct PTXIOSetup {
    bool removeCRSubPaths = false;
    std::optional<std::string> crFormat;
    std::vector<PTXSubPathSpec> crSubPaths;  // routed ones marked
    struct HardwareBus {
        std::string name;
        std::string format;
        std::vector<std::uint16_t> mainIds;
        std::vector<std::uint16_t> heightIds;  // the last two channels of a "7.1.2" bus
        std::string outputName;
        friend bool operator==(const HardwareBus&, const HardwareBus&) = default;
    };
    std::vector<HardwareBus> hardwareBuses;
    std::vector<PTXBusSpec> buses;  // default sub-paths added when asked, routed ones marked
    bool removeControlRoom = false;
    std::optional<std::pair<std::string, std::string>> mainOutput;  // bus name, format
    friend bool operator==(const PTXIOSetup&, const PTXIOSetup&) = default;
};

namespace PTXSessionBuilder {

// Returns the names of the tracks' outputs.
std::set<std::string> routedNames(const PTXSessionSpec& spec);

// Returns the I/O set-up of the session description. Throws BuildFailure (sessionBuilder, invalidSetting)
// for a hardware bus channel outside 0...65535 or a "7.1.2" hardware bus with
// fewer than two channels.
PTXIOSetup ioSetup(const PTXSessionSpec& spec);

// True when the set-up changes the template's I/O at all.
bool changesTemplateIO(const PTXIOSetup& setup);

}  // namespace PTXSessionBuilder
