/*
 * Turns the receives stored on RPP tracks into sends on QRB tracks, joined by named buses.
 * routeSends walks the receiving tracks, gives each mapped one that has receives an input bus,
 * then looks up the source tracks and appends the result of makeSend to them. makeSend converts
 * level, pan and mute, from an envelope where there is one and otherwise from the static value.
 * The used bus names and the track and bus vectors are changed in place, and state.trackIndexMap
 * must already match the positions in tracks. The report collects warnings about dropped sends and
 * channel offsets.
 */
#include "VantrelRPPReadAdapter/RPPToQRBRouting.h"

#include "VantrelRPPReadAdapter/RPPPreflightReport.h"
#include "VantrelRPPReadAdapter/detail/RPPEnvelopePoints.h"

#include <algorithm>
#include <cmath>

using namespace RPPAdapterDetail;

namespace RPPToQRBRouting {
namespace {

// Slots run from 0 to 9. The warning text in routeSends spells out the number 10 itself, so both
// have to change together.
constexpr std::int64_t kMaxSends = 10;

// Tries "Name Bus", then "Name Bus.2", "Name Bus.3" and so on until a name is free. A taken name
// is still accepted when it is the receiver's own input, so a track already fed by that bus keeps
// it.
std::string inputBusName(const QRBTrack& receiver, const std::set<std::string>& used) {
    auto acceptable = [&](const std::string& candidate) {
        return !used.contains(candidate) || (receiver.input && *receiver.input == candidate);
    };
    std::string candidate = receiver.name + " Bus";
    for (std::int64_t n = 2; !acceptable(candidate); ++n) candidate = receiver.name + " Bus." + std::to_string(n);
    return candidate;
}

// Returns the lowest slot that no send occupies, so gaps are filled first: with slots 0 and 2
// taken the result is 1. It is empty when all ten are taken.
std::optional<std::int64_t> freeSlot(const QRBTrack& track) {
    for (std::int64_t slot = 0; slot < kMaxSends; ++slot) {
        const bool used = std::any_of(track.sends.begin(), track.sends.end(),
                                      [&](const QRBSend& send) { return send.slot == slot; });
        if (!used) return slot;
    }
    return std::nullopt;
}

// Maps envelope points to lane points of the requested type, with make supplying the value
// conversion. Points for which envelopeSamplePosition gives no position are skipped, so the result
// can be empty even for a filled envelope.
template <typename Point, typename Make>
std::vector<Point> convertPoints(const RPPEnvelope& envelope, std::int64_t sampleRate, Make make) {
    std::vector<Point> points;
    for (const auto& point : envelope) {
        const auto position = envelopeSamplePosition(point.position, sampleRate);
        if (position) appendCollapsing(points, make(*position, point));
    }
    return points;
}

// A crossing of 0 between two points of opposite sign, so that the two clamped
// fader lanes keep their corner at the centre.
RPPEnvelope withZeroCrossings(const RPPEnvelope& envelope) {
    RPPEnvelope result;
    for (std::size_t i = 0; i < envelope.size(); ++i) {
        result.push_back(envelope[i]);
        if (i + 1 >= envelope.size()) break;
        const auto& a = envelope[i];
        const auto& b = envelope[i + 1];
        // A point that is already 0 is itself the corner and needs no extra one. Strictly opposite
        // signs also keep the divisor below from being 0.
        if ((a.value > 0.0 && b.value < 0.0) || (a.value < 0.0 && b.value > 0.0)) {
            // Linear interpolation, whatever the shape of the segment: from 0.5 at position 1 to
            // -0.5 at position 3 the factor is 0.5 / 1.0, which puts the crossing at 2.
            const double t = a.position + (b.position - a.position) * a.value / (a.value - b.value);
            result.push_back({.position = t, .value = 0.0, .shape = a.shape});
        }
    }
    return result;
}

// Takes envelope values, whose sign is opposite to the static pan. The fader rests at -100 for
// values of 0 and above and moves up below that: -0.5 gives 0, -1 gives 100.
std::int64_t leftFader(double v) { return v > 0.0 ? -100 : roundHalfAway(-200.0 * v - 100.0); }
// Mirror of leftFader: rests at 100 for values of 0 and below, while 0.5 gives 0 and 1 gives -100.
std::int64_t rightFader(double v) { return roundHalfAway(std::min(-v, 0.0) * 200.0 + 100.0); }

// An envelope takes precedence over the static pan. With dual set, the pan becomes two fader
// lanes, pan for the left side and panR for the right; otherwise it is a single lane.
void applySendPan(const RPPAuxRecv& receive, bool dual, std::int64_t sampleRate, QRBSend& send) {
    if (!receive.panEnvelope.empty()) {
        if (!dual) {
            send.pan = convertPoints<QRBIntegerPoint>(receive.panEnvelope, sampleRate, [](std::int64_t pos, const RPPEnvPoint& p) {
                return QRBIntegerPoint{pos, panPercent(-p.value), p.shape};
            });
            return;
        }
        // Each fader is flat on one side of 0, so it needs a point where it starts to move.
        // Without one, a ramp from 1 to -1 would raise the left fader along the whole segment
        // instead of from its middle.
        const auto points = withZeroCrossings(receive.panEnvelope);
        send.pan = convertPoints<QRBIntegerPoint>(points, sampleRate, [](std::int64_t pos, const RPPEnvPoint& p) {
            return QRBIntegerPoint{pos, leftFader(p.value), p.shape};
        });
        send.panR = convertPoints<QRBIntegerPoint>(points, sampleRate, [](std::int64_t pos, const RPPEnvPoint& p) {
            return QRBIntegerPoint{pos, rightFader(p.value), p.shape};
        });
        return;
    }
    const double p = receive.pan;
    if (!dual) {
        // A pan within 0.001 of the centre writes no lane.
        if (std::fabs(p) > 0.001) send.pan = std::vector<QRBIntegerPoint>{{0, panPercent(p), 0}};
        return;
    }
    // The pair is written even at the centre, where it is -100 and 100. A pan of 0.5 moves the
    // left fader to 0 and leaves the right one at 100.
    send.pan = std::vector<QRBIntegerPoint>{{0, roundHalfAway(std::max(p, 0.0) * 200.0 - 100.0), 0}};
    send.panR = std::vector<QRBIntegerPoint>{{0, roundHalfAway(std::min(p, 0.0) * 200.0 + 100.0), 0}};
}

// A receive from later channels of its source (one stereo pair of a multi-output
// instrument, say) or into later channels of its track (a side-chain input): a
// send has no channel offsets, so it carries the first channels on both sides.
void reportChannelOffsets(const RPPAuxRecv& receive, const std::string& sender, const std::string& receiverName,
                          const std::string& bus, RPPPreflightReport& report) {
    // The low ten bits are taken as the offset: 1026 & 1023 is 2, reported as channel 3. Zero and
    // negative values count as no offset.
    const auto offsetOf = [](std::int64_t channels) -> std::int64_t { return channels > 0 ? channels & 1023 : 0; };
    if (const auto from = offsetOf(receive.sourceChannel); from != 0)
        report.addWarning("Sends", sender, std::nullopt, std::nullopt,
                          "Send to '" + bus + "' from channel " + std::to_string(from + 1) +
                              " on carries this track's first channels \u2014 the source channel offset (e.g. one "
                              "output pair of a multi-output instrument) is not carried.");
    if (const auto into = offsetOf(receive.destChannel); into != 0)
        report.addWarning("Sends", receiverName, std::nullopt, std::nullopt,
                          "Receive from '" + sender + "' into channel " + std::to_string(into + 1) +
                              " on arrives on the first channels of '" + bus +
                              "' \u2014 the channel offset (e.g. a side-chain input) is not carried.");
}

}  // namespace

QRBSend makeSend(const RPPAuxRecv& receive, const std::string& bus, std::int64_t slot, const SendFormats& formats,
                 std::int64_t sampleRate) {
    QRBSend send{.bus = bus};
    send.slot = slot;
    // Volume is filled in either way: without an envelope, the static level becomes a lane with
    // one point at sample 0.
    if (!receive.volEnvelope.empty()) {
        send.volume = convertPoints<QRBBreakpoint>(receive.volEnvelope, sampleRate, [](std::int64_t pos, const RPPEnvPoint& p) {
            return QRBBreakpoint{pos, levelDB(p.value), p.shape};
        });
    } else {
        send.volume = std::vector<QRBBreakpoint>{{0, levelDB(receive.volume), 0}};
    }
    const bool dual = formats.receiver == "stereo" && formats.sender != "mono";
    applySendPan(receive, dual, sampleRate, send);

    const auto mutePoints = convertPoints<QRBSwitchPoint>(receive.muteEnvelope, sampleRate,
                                                          [](std::int64_t pos, const RPPEnvPoint& p) {
                                                              // Envelope values at or below 0.5 mean muted, so 0
                                                              // gives a switch point that is on.
                                                              return QRBSwitchPoint{pos, p.value <= 0.5};
                                                          });
    bool muted = receive.muted;
    // Two points or more are kept as a lane. A single point describes no change over time, so it
    // is folded into the static flag instead.
    if (mutePoints.size() >= 2) {
        send.mute = mutePoints;
    } else if (mutePoints.size() == 1) {
        muted = muted || mutePoints.front().on;
    }
    send.muted = muted;
    // Mode 1 sets both flags and mode 3 sets preFader alone; other modes leave the send after the
    // fader.
    send.preFader = receive.mode == 1 || receive.mode == 3;
    send.preFX = receive.mode == 1;
    return send;
}

// Receivers are visited in project order and slots fill from the bottom, so when a sender runs
// out, the sends to later receivers are the ones dropped. The tracks vector must not grow or be
// reordered inside these loops, because references into it are held and the index map stores
// positions.
void routeSends(std::span<const RPPTrack> rppTracks, RPPRoutingState& state, std::vector<QRBTrack>& tracks,
                std::vector<QRBBus>& buses, std::int64_t sampleRate, RPPPreflightReport& report) {
    for (std::size_t r = 0; r < rppTracks.size(); ++r) {
        const RPPTrack& rppTrack = rppTracks[r];
        const auto receiverEntry = state.trackIndexMap.find(static_cast<std::int64_t>(r));
        if (rppTrack.auxRecvs.empty() || receiverEntry == state.trackIndexMap.end() || receiverEntry->second.empty()) {
            continue;
        }
        // One RPP track can map to several QRB tracks. As a receiver the first of them stands for
        // all; as a source each one gets its own send, apart from video tracks.
        QRBTrack& receiver = tracks[static_cast<std::size_t>(receiverEntry->second.front())];
        const std::string bus = inputBusName(receiver, state.usedBusNames);
        // The insert tells whether the name is new, so a bus the receiver already uses is not
        // added to buses twice.
        if (state.usedBusNames.insert(bus).second) buses.push_back(QRBBus{.name = bus, .format = receiver.format});
        if (!receiver.input) receiver.input = bus;
        const std::string receiverName = receiver.name;
        const std::string receiverFormat = receiver.format;

        for (const auto& receive : rppTrack.auxRecvs) {
            const auto source = state.trackIndexMap.find(receive.sourceTrackIndex);
            if (source == state.trackIndexMap.end() || source->second.empty()) {
                report.addWarning("Sends", receiverName, std::nullopt, std::nullopt,
                                  "Receive from track " + std::to_string(receive.sourceTrackIndex + 1) +
                                      " dropped \u2014 the project has no such track.");
                continue;
            }
            bool sent = false;
            for (const auto position : source->second) {
                QRBTrack& sender = tracks[static_cast<std::size_t>(position)];
                if (sender.kindRawValue() == "video") continue;
                // Set before the slot check, so that a full sender gets the slot warning but not
                // the video warning as well.
                sent = true;
                const auto slot = freeSlot(sender);
                if (!slot) {
                    report.addWarning("Sends", sender.name, std::nullopt, std::nullopt,
                                      "More than 10 sends on this track \u2014 send to '" + bus +
                                          "' dropped (only the first 10 are carried)");
                    continue;
                }
                sender.sends.push_back(makeSend(receive, bus, *slot, {sender.format, receiverFormat}, sampleRate));
            }
            if (!sent) {
                const auto& first = tracks[static_cast<std::size_t>(source->second.front())];
                report.addWarning("Sends", first.name, std::nullopt, std::nullopt,
                                  "Send to '" + bus + "' dropped \u2014 video tracks carry no sends.");
            } else {
                reportChannelOffsets(receive, tracks[static_cast<std::size_t>(source->second.front())].name, receiverName,
                                     bus, report);
            }
        }
    }
}

}  // namespace RPPToQRBRouting
