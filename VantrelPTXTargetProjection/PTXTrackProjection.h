#pragma once

#include "VantrelCore/Model/QRBTrack.h"
#include "VantrelPTXWrite/Spec/PTXSessionSpec.h"

#include <optional>
#include <string>
#include <vector>

// One document track as the writer's track record.

// What a track carries that the writer's record cannot: sends without a slot
// from 0 to 9 (or repeating a slot) and surround panners after the first.
struct PTXTrackProjectionLoss {
    enum class Kind { send, surroundPanner };
    Kind kind = Kind::send;
    std::string trackName;
    std::string message;
    friend bool operator==(const PTXTrackProjectionLoss&, const PTXTrackProjectionLoss&) = default;
};

struct PTXTrackProjection {
    PTXTrackSpec spec;
    std::vector<PTXTrackProjectionLoss> losses;
};

// The mute lane: empty stays empty; MIDI tracks write 1 for muted; on other
// kinds a single unmuted point is no lane, a single muted point is 1, and two or
// more points write 0 for muted and 1 for unmuted.
PTXAutomationLane projectPTXMuteAutomation(const std::vector<QRBSwitchPoint>& points, const QRBTrackKind& kind);

// The track's record and what it could not carry. `outputBusFormat` is the
// channel format of the bus its output names (for the surround panner).
PTXTrackProjection projectPTXTrack(const QRBTrack& track, const std::optional<std::string>& outputBusFormat);

// The track's record alone.
PTXTrackSpec projectPTXTrackSpec(const QRBTrack& track, const std::optional<std::string>& outputBusFormat);
