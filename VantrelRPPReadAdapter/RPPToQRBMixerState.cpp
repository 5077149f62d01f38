/*
 * Writes a REAPER track's volume, pan, width and mute to its QRB track. `applyTrackMixerState`
 * handles volume first, then pan unless a surround panner carries it, then mute. For each, a
 * non-empty envelope becomes a lane, while a static setting becomes a single point at sample 0 and
 * is left out when neutral. Stereo width has no lane of its own: it is folded into separate left
 * and right pan lanes.
 */
#include "VantrelRPPReadAdapter/RPPToQRBMixerState.h"

#include "VantrelRPPReadAdapter/RPPPreflightReport.h"
#include "VantrelRPPReadAdapter/detail/RPPEnvelopePoints.h"

#include "VantrelCore/Model/QRBTrack.h"

#include <algorithm>
#include <cmath>

using namespace RPPAdapterDetail;

namespace RPPToQRBMixerState {
namespace {

// Pan points from envelope values: REAPER's positive values pan left.
std::vector<QRBIntegerPoint> panLane(const RPPEnvelope& envelope, std::int64_t sampleRate) {
    std::vector<QRBIntegerPoint> lane;
    for (const auto& point : envelope) {
        const auto position = envelopeSamplePosition(point.position, sampleRate);
        if (!position) continue;
        appendCollapsing(lane, QRBIntegerPoint{*position, panPercent(-point.value), point.shape});
    }
    return lane;
}

std::int64_t percent(double pan) { return panPercent(std::clamp(pan, -1.0, 1.0)); }

void applyPan(const RPPTrack& track, std::string_view format, std::int64_t sampleRate, QRBTrack& qrbTrack) {
    // The width counts only for pan mode 5 on a stereo track; elsewhere 1.0 stands for unchanged
    // width.
    const double m = track.panMode == 5 && format == "stereo" ? track.width : 1.0;
    const double p = track.pan;
    const RPPEnvelope& panEnvelope = effectivePanEnvelope(track);
    const bool widened = std::fabs(m - 1.0) > 0.01;
    if (widened) {
        // Each side sits one width away from the pan: pan 0.25 with width 0.5 gives -25 on the
        // left and 75 on the right.
        const std::int64_t left = percent(p - m);
        const std::int64_t right = percent(p + m);
        if (!panEnvelope.empty()) {
            // The envelope value v has the opposite sign to the pan, so -m - v equals pan - m,
            // matching the static left value; the right side uses m in the same way.
            qrbTrack.pan = widthPanLane(-m, track, sampleRate);
            qrbTrack.panR = widthPanLane(m, track, sampleRate);
        } else {
            qrbTrack.pan = std::vector<QRBIntegerPoint>{{0, left, 0}};
            qrbTrack.panR = std::vector<QRBIntegerPoint>{{0, right, 0}};
        }
        // The static values are kept even when an envelope drives the lanes.
        qrbTrack.panStaticL = left;
        qrbTrack.panStaticR = right;
    } else if (!panEnvelope.empty()) {
        qrbTrack.pan = panLane(panEnvelope, sampleRate);
    } else if (std::fabs(p) > 0.001) {
        const std::int64_t value = panPercent(p);
        qrbTrack.pan = std::vector<QRBIntegerPoint>{{0, value, 0}};
        qrbTrack.panStaticL = value;
        qrbTrack.panStaticR = value;
    }
    // Must come last: a separate right envelope replaces any right lane written above.
    if (!track.panEnvelopeR.empty()) qrbTrack.panR = panLane(track.panEnvelopeR, sampleRate);
}

void applyMute(const RPPTrack& track, std::int64_t sampleRate, QRBTrack& qrbTrack) {
    // The mute button is read only when there is no mute envelope.
    if (!track.muteEnvelope.empty()) {
        std::vector<QRBSwitchPoint> points;
        for (const auto& point : track.muteEnvelope) {
            const auto position = envelopeSamplePosition(point.position, sampleRate);
            if (!position) continue;
            appendCollapsing(points, QRBSwitchPoint{*position, point.value <= 0.5});
        }
        // An envelope that never mutes writes no lane.
        if (std::any_of(points.begin(), points.end(), [](const QRBSwitchPoint& p) { return p.on; })) {
            qrbTrack.mute = std::move(points);
        }
    } else if (track.muteSolo.mute != 0) {
        qrbTrack.mute = std::vector<QRBSwitchPoint>{{0, true}};
    }
}

}  // namespace

// Interpolates linearly, whatever the shape of the segment, and gives the new point the shape of
// the segment's first point. From value 0 at 0 s to 1 at 4 s, the level 0.25 is inserted at 1 s.
RPPEnvelope insertLevelCrossings(const RPPEnvelope& points, double y) {
    RPPEnvelope result;
    result.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        result.push_back(points[i]);
        if (i + 1 >= points.size()) break;
        const auto& a = points[i];
        const auto& b = points[i + 1];
        // The strict comparisons skip segments that merely touch the level, which avoids duplicate
        // points, and flat ones, which would divide by zero.
        if ((a.value < y && y < b.value) || (b.value < y && y < a.value)) {
            const double t = a.position + (b.position - a.position) * (y - a.value) / (b.value - a.value);
            result.push_back({.position = t, .value = y, .shape = a.shape});
        }
    }
    return result;
}

std::vector<QRBIntegerPoint> widthPanLane(double x, const RPPTrack& track, std::int64_t sampleRate) {
    // The lane value x - v reaches 1 at v = x - 1 and -1 at v = x + 1. With x = 0.5 and v falling
    // from 1 to -1 over 4 s, it reaches 1 at 3 s; without the added point, the ramp would stretch
    // to 4 s.
    const auto points = insertLevelCrossings(insertLevelCrossings(effectivePanEnvelope(track), x - 1.0), x + 1.0);
    std::vector<QRBIntegerPoint> lane;
    for (const auto& point : points) {
        const auto position = envelopeSamplePosition(point.position, sampleRate);
        if (!position) continue;
        appendCollapsing(lane, QRBIntegerPoint{*position, percent(x - point.value), point.shape});
    }
    return lane;
}

void applyTrackMixerState(const RPPTrack& track, const MixerInput& input, QRBTrack& qrbTrack,
                          RPPPreflightReport& report) {
    if (!track.volumeEnvelope.empty()) {
        // In REAPER's default automation mode the fader trims the envelope: the
        // track plays at their product, which the one volume lane keeps.
        std::vector<QRBBreakpoint> points;
        LevelDBMemo level;
        for (const auto& point : track.volumeEnvelope) {
            const auto position = envelopeSamplePosition(point.position, input.sampleRate);
            if (!position) continue;
            // The product is taken before conversion to a level: a point of 0.5 under a fader of
            // 0.5 is converted as 0.25.
            appendCollapsing(points, QRBBreakpoint{*position, level(point.value * track.volume), point.shape});
        }
        qrbTrack.volume = std::move(points);
    } else if (const double level = levelDB(track.volume); level != 0.0) {
        // A fader at exactly 0 dB writes no lane.
        qrbTrack.volume = std::vector<QRBBreakpoint>{{0, level, 0}};
    }
    // With a surround panner, both the pan and the width warning are skipped; volume and mute
    // still apply.
    if (!input.hasSurroundPanner) {
        if (track.hasWidthEnvelope) {
            report.addWarning("Width automation", std::string(input.uniqueName), std::nullopt, std::nullopt,
                              "Stereo-width automation isn't carried and is dropped \u2014 only the static width "
                              "converts (into the two pan faders). Bake the width moves in Reaper if they must be "
                              "heard.");
        }
        applyPan(track, input.format, input.sampleRate, qrbTrack);
    }
    applyMute(track, input.sampleRate, qrbTrack);
}

}  // namespace RPPToQRBMixerState
