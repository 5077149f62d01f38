#pragma once

#include "VantrelCore/Model/QRBAutomationPoints.h"
#include "VantrelCore/Model/QRBNestedClip.h"
#include "VantrelRPPWrite/RPPElement.h"

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

// The envelope chunks of a REAPER project: clip gain, track volume, pan and
// mute, and the volume, mute and pan of a receive. Values become REAPER's:
// amplitude from decibels, pan divided by -100, mute as 1 sounding / 0 muted.
// Times are (position + offset) / sample rate in seconds.
namespace RPPAutomationEnvelopes {

// (position in samples, value)
using Curve = std::vector<std::pair<std::int64_t, double>>;
// [start, end) in samples
using Window = std::pair<std::int64_t, std::int64_t>;

// A new envelope chunk with the standard opening lines.
RPPElementRef envelopeElement(std::string name);

// Writes "VOLENV" of a take into `chunk`: the clip gain points without
// offset. Written straight as text, as each item with clip gain has one.
void writeClipGainEnvelope(RPPChunkText& chunk, std::span<const QRBBreakpoint> points, std::int64_t sampleRate);

struct TrackVolumeInput {
    std::span<const QRBBreakpoint> points;
    std::int64_t sampleRate = 48000;
    double gainOffsetDB = 0;
    std::span<const Window> windows;
    std::int64_t endLimit = INT64_MAX;  // points at or after it are dropped
    std::int64_t positionOffset = 0;
};
// "VOLENV2" of a track as a finished chunk's text (RPPChunkText) written at
// `level` with indentation `width`: a track's volume envelope can hold many
// points, and a tree of them cost more than all the rest of the track.
std::string trackVolumeEnvelopeText(const TrackVolumeInput& input, int width, int level);

// "PANENV2" of a track.
RPPElementRef trackPanEnvelope(std::span<const QRBIntegerPoint> points, std::int64_t sampleRate,
                               std::span<const Window> windows, std::int64_t positionOffset);

// "MUTEENV" of a track.
RPPElementRef trackMuteEnvelope(std::span<const QRBSwitchPoint> points, std::int64_t sampleRate,
                                std::span<const Window> windows, std::int64_t positionOffset);

// "AUXVOLENV", "AUXMUTEENV" and "AUXPANENV" of a receive.
RPPElementRef sendVolumeEnvelope(std::span<const QRBBreakpoint> points, std::int64_t sampleRate,
                                 std::int64_t positionOffset);
RPPElementRef sendMuteEnvelope(std::span<const QRBSwitchPoint> points, std::int64_t sampleRate,
                               std::int64_t positionOffset);
RPPElementRef sendPanEnvelope(std::span<const QRBIntegerPoint> first, std::span<const QRBIntegerPoint> second,
                              std::int64_t sampleRate, std::int64_t positionOffset);

// One window from the earliest clip start to the latest clip end, when enabled.
std::vector<Window> clipWindows(std::span<const QRBNestedClip> clips, bool enabled);

// The curve restricted to the windows, with its values at each window's edges.
Curve clipAutomationToWindows(const Curve& curve, std::span<const Window> windows, bool hold);

// The value of a curve sorted by position (never empty) at a position.
double curveValueAt(std::int64_t position, const Curve& curve, bool hold);

// The pan of send points at a position, interpolated; 0 without points.
double sendPanValueAt(std::span<const QRBIntegerPoint> points, std::int64_t position);

// Runs of equal position become one point with the last flag of the run.
std::vector<QRBSwitchPoint> collapseMuteTransitions(std::span<const QRBSwitchPoint> points);

// 10^(dB/20); minus infinity and not-a-number give 0.
double amplitudeFromDecibels(double decibels);

}  // namespace RPPAutomationEnvelopes
