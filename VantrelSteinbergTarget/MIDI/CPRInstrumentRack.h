#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The project's instrument rack as the "Devices" chunk holds it: the VST Mixer's
// "Project Instruments Rack", one slot per instrument track.
struct CPRInstrumentRackState {
    std::int64_t countSlots = 0;
    std::vector<std::string> idPaths;    // "VST Mixer\Channels\Synth\Slot", ...
    std::vector<std::string> slotNames;  // the attributes named by those paths, in order
    friend bool operator==(const CPRInstrumentRackState&, const CPRInstrumentRackState&) = default;
};

// Reads and replaces the instrument rack of a Cubase/Nuendo project. Failures are
// CPRError naming the byte offset.
namespace CPRInstrumentRack {

// The path of the slot at `index` (from 0): "VST Mixer\Channels\Synth\Slot", then
// "...\Synth 2\Slot", ...
std::string slotPath(std::int64_t index);

// The rack of the project; none when its "Devices" chunk holds none.
std::optional<CPRInstrumentRackState> readInstrumentRack(std::span<const std::byte> project);

// The project with its rack replaced whole by `slots` slots (the rack's old slots are not
// kept). Throws CPRError when the project has no rack ("base Devices lacks the 'Project
// Instruments Rack'") or holds it more than once, or when `slots` is below 1.
std::vector<std::byte> writeInstrumentRack(std::span<const std::byte> project, std::int64_t slots);

}  // namespace CPRInstrumentRack
