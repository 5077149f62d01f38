#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The routing records of the Pro Tools writer's input model: the automation
// point every lane uses, a track's sends, the surround panner of a track or send
// and the session's buses. Plain values; an absent lane means "not automated"
// and differs from an empty one.

// A named subset of the channels of a bus or of the Control Room. Channel
// numbers are positions among the parent's channels, counted from 0.
struct PTXSubPathSpec {
    std::string name;
    std::string format;
    std::vector<std::int64_t> channels;
    std::vector<std::int64_t> heightChannels;
    bool isRouted = false;  // a track plays to it
    friend bool operator==(const PTXSubPathSpec&, const PTXSubPathSpec&) = default;
};

// One hardware output bus: its name, format, the interface channels it uses
// (the last two are the height channels of a 7.1.2 bus) and the output's name.
struct PTXHardwareBusSpec {
    std::string name;
    std::string format;
    std::vector<std::int64_t> channels;
    std::string outputName;
    friend bool operator==(const PTXHardwareBusSpec&, const PTXHardwareBusSpec&) = default;
};

struct PTXAutomationPoint {
    std::int64_t position = 0;   // sample position (a tick position after the Instrument conversion)
    std::int64_t value = 0;      // tenths of a dB for gain lanes, 0 or 1 for mute, percentages for pans
    std::int64_t auxiliary = 0;  // carried unchanged from the document's point
    friend bool operator==(const PTXAutomationPoint&, const PTXAutomationPoint&) = default;
};

using PTXAutomationLane = std::optional<std::vector<PTXAutomationPoint>>;

// The 22 lanes of a surround panner; the fields ending in R serve the right
// channel of a stereo source.
struct PTXSurroundPanSpec {
    PTXAutomationLane frontPan, rearPan, frontRear, divergenceFront, divergenceRear, divergenceFR, centerPercent, lfe;
    PTXAutomationLane frontPanR, rearPanR, frontRearR, divergenceFrontR, divergenceRearR, divergenceFRR, centerPercentR,
        lfeR;
    PTXAutomationLane sidePercent, sidePercentR, size, sizeR, heightL, heightR;
    friend bool operator==(const PTXSurroundPanSpec&, const PTXSurroundPanSpec&) = default;
};

struct PTXSendSpec {
    std::string bus;  // the destination bus
    bool preFader = false;
    bool active = true;
    bool muted = false;  // the static mute state
    PTXAutomationLane muteAutomation;
    PTXAutomationLane volumeAutomation;
    PTXAutomationLane panAutomation;
    PTXAutomationLane panRAutomation;
    std::optional<PTXSurroundPanSpec> surroundPan;
    friend bool operator==(const PTXSendSpec&, const PTXSendSpec&) = default;
};

namespace PTXSurroundPanSpecs {

// Whether the panner moves a parameter beyond the front and rear pan of its
// left (or only) source: front/rear, the three divergences or the centre share.
// A compact pan owner holds the front and rear pan lanes alone, so a send with
// such a panner needs a full one.
inline bool needsFullPanner(const PTXSurroundPanSpec& panner) {
    for (const PTXAutomationLane* lane : {&panner.frontRear, &panner.divergenceFront, &panner.divergenceRear,
                                          &panner.divergenceFR, &panner.centerPercent})
        if (*lane && !(*lane)->empty()) return true;
    return false;
}

}  // namespace PTXSurroundPanSpecs

struct PTXBusSpec {
    std::string name;
    std::string format;  // "stereo", "5.1", "7.1.2", ...
    std::pair<std::uint8_t, std::uint8_t> color{0xFF, 0xFF};  // palette index, low byte first
    // When empty and the session asks for bus sub-paths, the I/O set-up writes
    // the format's default sub-paths instead.
    std::vector<PTXSubPathSpec> subPaths;
    friend bool operator==(const PTXBusSpec&, const PTXBusSpec&) = default;
};

// Where the roles of a channel format sit among its channels (0-based); the
// three group sizes add up to the channel count.
struct PTXChannelLayout {
    std::int64_t bed = 0;
    std::int64_t group2 = 0;
    std::int64_t group3 = 0;
    std::int64_t left = 0;
    std::optional<std::int64_t> center;
    std::optional<std::int64_t> right;
    std::optional<std::int64_t> sideLeft;
    std::optional<std::int64_t> sideRight;
    std::optional<std::int64_t> surroundLeft;
    std::optional<std::int64_t> surroundRight;
    std::optional<std::int64_t> lfe;
    friend bool operator==(const PTXChannelLayout&, const PTXChannelLayout&) = default;
};

// Sub-paths a bus gets from its channel format when it has none of its own.
namespace PTXBusSubPathPresets {

// Returns the role layout of a surround or immersive format (exact text), or
// nothing for "mono", "stereo" and any text not in the table.
std::optional<PTXChannelLayout> channelLayout(std::string_view format);

// Returns the default sub-paths "Bus 1", "Bus 2", ... of a format: its mono,
// stereo and smaller surround folds down to the bed itself; empty for mono,
// stereo and unknown formats. Height channels get no sub-path of their own.
std::vector<PTXSubPathSpec> defaultSubPaths(std::string_view format);

// Returns the shared conventional sub-paths of a format, field for field.
std::vector<PTXSubPathSpec> conventionalSubPaths(std::string_view format);

// Returns a sub-path of the given channels (not routed, no height channels), or
// nothing when a channel is not below the channel count.
std::optional<PTXSubPathSpec> makeSubPath(std::string name, std::string format, std::vector<std::int64_t> channels,
                                      std::int64_t channelCount);

}  // namespace PTXBusSubPathPresets
