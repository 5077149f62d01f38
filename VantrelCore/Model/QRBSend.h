#pragma once

#include "VantrelCore/Model/QRBAutomationPoints.h"
#include "VantrelCore/Model/QRBSurroundPan.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One send of a track to a bus. The lanes mean what the track's lanes mean: none
// is no lane, an empty list a lane without points.
struct QRBSend {
    std::optional<std::int64_t> slot{};  // the send's slot on the track, from 0
    std::string bus{};
    bool preFader = false;
    bool active = true;
    bool muted = false;
    std::optional<std::vector<QRBSwitchPoint>> mute{};    // muted from each point on
    std::optional<std::vector<QRBBreakpoint>> volume{};   // level in decibels
    std::optional<std::vector<QRBIntegerPoint>> pan{};    // -100...100; left channel with two panners
    std::optional<std::vector<QRBIntegerPoint>> panR{};   // right channel
    bool panBalance = false;  // the stereo panner works as one balance control
    std::optional<QRBSurroundPan> surround{};
    bool preFX = false;       // taken before the track's inserts
    friend bool operator==(const QRBSend&, const QRBSend&) = default;
};
