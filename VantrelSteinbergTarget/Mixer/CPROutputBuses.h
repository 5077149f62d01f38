#pragma once

#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

// The output buses of a Cubase/Nuendo project: the items of the "Output Channels" list
// of the "VST Mixer" container in the "Devices" chunk's attribute tree, with "Default
// Output" the position of the main output in that list. A new bus is a copy of an output
// item a saved project holds (the bus template of its channel format): renamed, given
// fresh Bus UIDs, RuntimeIDs and plug-in instance numbers, its level set, and its
// sub-paths written as child buses copied from the template's own child bus item.
namespace CPROutputBuses {

// Where the Devices chunk's attribute tree lies: its ARCH size field, its object size
// field, its first top-level attribute and the number of top-level attributes.
struct CPRDevicesTree {
    std::int64_t archSizeField = 0;
    std::int64_t objectSizeField = 0;
    std::int64_t firstAttribute = 0;
    std::int64_t count = 0;
};

// Throws CPRError "no Devices chunk", "Devices chunk is not an FAttributes tree",
// "Devices chunk lacks the CmObject base decl" or "Devices chunk lacks the FAttributes decl".
CPRDevicesTree locateDevicesAttributes(std::span<const std::byte> project);

// One output bus of a project or one child bus written under a new bus.
struct CPROutputBusRecord {
    std::string name;
    std::int64_t busUID = 0;  // its OwnInputBus "Bus UID": what channels' outputs and sends name
    std::string format;       // "" when its speaker list is none of the known formats
    friend bool operator==(const CPROutputBusRecord&, const CPROutputBusRecord&) = default;
};

// The VST Mixer's output list.
struct CPRMixerOutputs {
    std::int64_t itemCountAt = 0;     // the u32 item count of "Output Channels"
    std::int64_t listEnd = 0;         // the end of the "Output Channels" attribute
    std::int64_t defaultOutputAt = 0; // the 8-byte value of "Default Output"
    std::int64_t defaultOutput = 0;
    std::vector<CPROutputBusRecord> buses;
    std::vector<std::pair<std::int64_t, std::int64_t>> items;  // (member count word, end) of each item
};

// Throws CPRError "Devices tree has no VST Mixer container", "VST Mixer is not a
// container", "Default Output is not an i64", "malformed Output Channels item" or "VST
// Mixer lacks Output Channels / Default Output" (and the locate errors).
CPRMixerOutputs readVSTMixerOutputs(std::span<const std::byte> project);

// The buses of the VST Mixer that reach no device port: the items of "Input Channels"
// and "Output Channels" whose "Connections" lists (of the bus and its child buses) name
// no port, by the names of their own input bus, in list order. A project Cubase opens
// with such buses plays and records nothing through them until their ports are assigned
// in Audio Connections. Throws as readVSTMixerOutputs.
struct CPRUnconnectedBuses {
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    friend bool operator==(const CPRUnconnectedBuses&, const CPRUnconnectedBuses&) = default;
};
CPRUnconnectedBuses busesWithoutPorts(std::span<const std::byte> project);

// The channel format of speaker codes: the known format with exactly these codes, else
// by their number (1 mono, 2 stereo, 3 "3.0", 4 "4.0", 5 "5.0", 6 "5.1", 8 "5.1.2" with a
// code 24 or 25 and "7.1" otherwise, 9 "7.0.2", 10 "7.1.2"); none for 0, 7 or more than 10.
std::optional<std::string> channelFormatName(const std::vector<std::int64_t>& codes);

// The templates of one build: an output item per channel format (the item's bytes from its
// member count on), as a saved project holds it.
struct CPRBusTemplates {
    std::map<std::string, std::vector<std::byte>> items;
};

// The base project's own output items as templates, by format (the first item of each).
CPRBusTemplates templatesFromProject(std::span<const std::byte> project);

// Whether the project's faders reach +12 dB (its arrangement set-up says so) rather than
// +6 dB: the scale every fader value of the project is stored on.
bool usesPlus12FaderScale(std::span<const std::byte> project);

// The 8-byte fader value of a bus or send level on the project's scale: the single, then
// four zero bytes. At or below the bottom of the scale it is 0.
std::uint64_t faderValueBits(double decibels, bool plus12Scale);

// One new output item.
struct CPRBusItem {
    std::vector<std::byte> bytes;
    std::vector<CPROutputBusRecord> children;  // the sub-paths written, in order
    std::vector<std::string> warnings;         // sub-paths not written
    std::int64_t runtimeIDs = 0;               // how many RuntimeIDs the item numbers
    std::int64_t automaticChildren = 0;
    std::int64_t insertsRemoved = 0;           // plug-ins of the template's insert slots not copied
};

// The identities of a new item.
struct CPRBusIdentity {
    std::int64_t busUIDBase = 8192;       // d: OwnInputBus d+1, OutputBus d+2, RecorderBus d+5000000
    std::int64_t runtimeIDBase = 10485760;
    std::int64_t channelIndex = 1;        // its place in the output list, from 0
};

// Builds the item of a bus from the template item: name (item, OwnInputBus, OutputBus and
// RecorderBus), IDString "OutputChannel <index + 1>", Bus UIDs (automatic child i: d+3+i;
// sub-path k: d+3+c+k*s, its Nuendo mirror under RecorderBus +1), RuntimeIDs e, e+1, ...
// in order, its insert slots emptied (a bus gets none of the template project's
// plug-ins), plug-in instance numbers not in `instancesInUse` (which it extends), the
// level when given (on the fader scale `plus12Scale` names), hardware connections cleared. Sub-paths a child bus cannot carry are
// warnings, not failures. Throws CPRError for a template that is no output item.
CPRBusItem buildOutputBusItem(const std::vector<std::byte>& templateItem, const std::string& name,
                              const CPRBusIdentity& identity, std::optional<double> volumeDb,
                              const std::string& projectExtension, const std::vector<CPRBusSubPath>& subPaths,
                              std::map<std::string, std::set<std::int64_t>>& instancesInUse, bool plus12Scale);

// The project with the session's buses.
struct CPROutputBusResult {
    std::vector<std::byte> project;
    std::map<std::string, std::int64_t> busUIDByName;
    std::map<std::string, std::string> busFormatByName;
    std::int64_t nextBusUIDBase = 8192;
    std::optional<std::int64_t> defaultOutputUID;  // the main output's Bus UID after the write
    std::vector<std::string> warnings;
};

// Appends the buses to the output list (formats through "quadro" = "4.0", every name
// checked before any is built), stamps the master level, selects the main output. Throws
// CPRError "output bus 'N': unsupported format 'F'" (no template of the format),
// "duplicate output bus name 'N'", "main output bus not found for the master fader stamp",
// "main_mix 'N' is not an output bus".
CPROutputBusResult writeOutputBuses(std::span<const std::byte> project, const std::vector<CPRBusSpec>& buses,
                                    const std::optional<std::string>& mainOutputName,
                                    std::optional<double> masterVolumeDb, const std::string& projectExtension,
                                    const CPRBusTemplates& templates);

}  // namespace CPROutputBuses
