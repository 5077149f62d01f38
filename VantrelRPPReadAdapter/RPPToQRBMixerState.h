#pragma once

#include "VantrelRPPRead/RPPProject.h"

#include "VantrelCore/Model/QRBAutomationPoints.h"

#include <cstdint>
#include <string_view>
#include <vector>

struct QRBTrack;
struct RPPPreflightReport;

// A REAPER track's fader, pan, stereo width and mute on its QRB track.
namespace RPPToQRBMixerState {

struct MixerInput {
    std::string_view uniqueName;
    std::string_view format;        // the track's channel format
    bool hasSurroundPanner = false;  // the panner carries the pan instead
    std::int64_t sampleRate = 48000;
};

// Writes volume, pan, panR, the static pans and mute of `qrbTrack`; reports
// width automation, which cannot be carried.
void applyTrackMixerState(const RPPTrack& track, const MixerInput& input, QRBTrack& qrbTrack,
                          RPPPreflightReport& report);

// The pan lane of one fader of a widened pair: clamp(x - v, -1, 1) x 100 over
// the pan envelope, with points added where the lane reaches a clamp limit.
std::vector<QRBIntegerPoint> widthPanLane(double x, const RPPTrack& track, std::int64_t sampleRate);

// The points with a point inserted wherever a segment crosses the level y.
RPPEnvelope insertLevelCrossings(const RPPEnvelope& points, double y);

}  // namespace RPPToQRBMixerState
