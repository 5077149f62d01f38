#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The routing records of the Pro Tools writer's input model: the automation
// point every lane uses, a track's sends, the surround panner of a track or send
// and the session's buses. Plain values; an absent lane means "not automated"
// and differs from an empty one.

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
    PTXAutomationLane sidePercent, sidePercentR, size, sizeR, height, heightR;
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

struct PTXBusSpec {
    std::string name;
    std::string format;  // "stereo", "5.1", "7.1.2", ...
    std::pair<std::uint8_t, std::uint8_t> color{0xFF, 0xFF};  // palette index, low byte first
    friend bool operator==(const PTXBusSpec&, const PTXBusSpec&) = default;
};
