/*
 * Turns parts of a session spec into the forms used for writing: packed flags, merged take
 * regions, tempo anchors, signature inputs and filtered track lists. The tempo helpers build on
 * each other: buildTempoAnchors chooses between tick and seconds input, and contentEndSeconds uses
 * its anchors to place tick positions in time. The functions keep no state between calls, and
 * registerTakeRegion is the only one that changes an argument.
 */
#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace CPRSessionSpecs {

// One attribute away from its default is enough for false, for example pitchCents 5 with
// everything else unset. An attribute added to the struct must be tested here too, or a clip
// carrying only that one would count as default.
bool isDefault(const CPRClipAttrs& a) {
    // A NaN length compares unequal to 0.0, so it counts as something to write.
    return !a.muted && !a.tailFlag && a.pitchSemitones == 0 && a.pitchCents == 0 && a.fadeInLength == 0.0 &&
           a.fadeOutLength == 0.0 && !a.volumeEnvelope && !a.fadeInShape && !a.fadeOutShape && !a.colorIndex &&
           !a.useCount && !a.crossfadeCurve && !a.crossfadeForm && a.tailSlotValue == 0;
}

// Each flag takes the lowest bit of its own byte. A track that is solo and hidden gives 0x100 +
// 0x1000000 = 0x1000100.
std::uint64_t trackStateFlags(const CPRTrackState& state) {
    // The 1 has to be 64 bits wide, because shifting a 32-bit value by 32 is undefined.
    const auto bit = [](bool flag, int shift) { return flag ? (std::uint64_t{1} << shift) : std::uint64_t{0}; };
    return bit(state.soloFlagBit0, 0) | bit(state.solo, 8) | bit(state.soloSafe, 16) | bit(state.hidden, 24) |
           bit(state.inactive, 32);
}

// Keeps one region per name under each media key. A second region of the same name widens the
// first to cover both, including any gap between them: 2 to 5 s and 4 to 8 s become start 2,
// length 6. Apart from start, length and anchor, the first one's fields stay.
void registerTakeRegion(std::map<std::string, std::vector<CPRTakeRegionSpec>>& table, const std::string& mediaKey,
                        const CPRTakeRegionSpec& region) {
    auto& regions = table[mediaKey];
    const auto same = std::find_if(regions.begin(), regions.end(),
                                   [&](const CPRTakeRegionSpec& r) { return r.name == region.name; });
    if (same == regions.end()) {
        regions.push_back(region);
        return;
    }
    // The end must be taken before regionStart changes. Moving a region of start 4 and length 4 to
    // start 2 first would give an end of 6 instead of 8.
    const double end = std::max(same->regionStart + same->regionLength, region.regionStart + region.regionLength);
    same->regionStart = std::min(same->regionStart, region.regionStart);
    same->regionLength = end - same->regionStart;
    same->anchor = std::min(same->anchor, region.anchor);
}

std::vector<CPRTempoAnchor> tempoAnchorsFromPoints(const std::vector<CPRTempoPointSpec>& points) {
    std::vector<CPRTempoAnchor> anchors;
    anchors.reserve(points.size());
    for (const auto& point : points) {
        // A point without ticks gets NaN as its tick, which the sort below recognises.
        anchors.push_back(
            {.seconds = point.seconds, .bpm = point.bpm, .tick = point.ticks.value_or(NAN), .ramp = point.isRamp});
    }
    // A tick that is no number would break the sort's ordering; it goes last instead.
    std::stable_sort(anchors.begin(), anchors.end(), [](const CPRTempoAnchor& a, const CPRTempoAnchor& b) {
        // Points without a tick count as equal to each other, so the stable sort keeps their input
        // order at the end: ticks 960, none, 480 become 480, 960, none.
        if (std::isnan(a.tick)) return false;
        return std::isnan(b.tick) || a.tick < b.tick;
    });
    return anchors;
}

std::vector<CPRSecondsTempoPoint> secondsTempoInput(const std::vector<CPRTempoPointSpec>& points) {
    std::vector<CPRSecondsTempoPoint> input;
    input.reserve(points.size());
    for (const auto& point : points) input.push_back({.seconds = point.seconds, .bpm = point.bpm, .ramp = point.isRamp});
    return input;
}

// Ticks are used only if every point has a finite one. A single point without sends the whole list
// through the seconds route, so the two units are never mixed.
std::vector<CPRTempoAnchor> buildTempoAnchors(const std::vector<CPRTempoPointSpec>& points, double defaultBpm) {
    // all_of is true for an empty list, so the empty check is what sends a session without points
    // to the route that takes defaultBpm.
    const bool allTicked = !points.empty() && std::all_of(points.begin(), points.end(), [](const CPRTempoPointSpec& p) {
        return p.ticks && std::isfinite(*p.ticks);
    });
    if (allTicked) return tempoAnchorsFromPoints(points);
    const auto input = secondsTempoInput(points);
    return CPRTempoMap::buildTempoAnchorsFromSeconds(input, defaultBpm);
}

std::vector<CPRSignatureInput> seedSignatures(const std::vector<CPRSignatureSpec>& signatures) {
    std::vector<CPRSignatureInput> list;
    list.reserve(signatures.size());
    for (const auto& s : signatures) list.push_back({.bar = s.bar, .numerator = s.numerator, .denominator = s.denominator});
    return list;
}

// Returns copies in the session's order, so changing them does not change the session. The kind
// must be exactly "instr".
std::vector<CPRMidiTrackSpec> instrumentTrackSpecs(const std::vector<CPRMidiTrackSpec>& tracks) {
    std::vector<CPRMidiTrackSpec> instruments;
    std::copy_if(tracks.begin(), tracks.end(), std::back_inserter(instruments),
                 [](const CPRMidiTrackSpec& t) { return t.kind == "instr"; });
    return instruments;
}

// Clips that exist only in a track version count too, and a clip counts whatever it holds.
bool anyMidiContent(const std::vector<CPRMidiTrackSpec>& tracks) {
    return std::any_of(tracks.begin(), tracks.end(), [](const CPRMidiTrackSpec& t) {
        return !t.clips.empty() ||
               std::any_of(t.versions.begin(), t.versions.end(), [](const CPRMidiVersionSpec& v) { return !v.clips.empty(); });
    });
}

// The latest end of any clip or marker in seconds, track versions included. It starts at 0, so an
// empty session, or one whose content ends before zero, gives 0.
double contentEndSeconds(const CPRSessionSpec& session) {
    const auto anchors = buildTempoAnchors(session.tempoPoints, session.tempoBpm);
    const auto seconds = [&](double ticks) { return CPRTempoMap::secondsAtTick(ticks, anchors, session.tempoBpm); };
    double end = 0.0;
    const auto reach = [&](double at) {
        // One infinite end would otherwise win over every real one.
        if (std::isfinite(at)) end = std::max(end, at);
    };
    for (const auto& track : session.audioTracks) {
        for (const auto& clip : track.clips) reach(clip.startSeconds + clip.durationSeconds);
        for (const auto& version : track.versions)
            for (const auto& clip : version.clips) reach(clip.startSeconds + clip.durationSeconds);
    }
    for (const auto& track : session.videoTracks) {
        for (const auto& clip : track.clips) reach(clip.startSeconds + clip.durationSeconds);
        for (const auto& version : track.versions)
            for (const auto& clip : version.clips) reach(clip.startSeconds + clip.durationSeconds);
    }
    for (const auto& track : session.midiTracks) {
        const bool linear = track.timebase == "linear";
        const auto part = [&](const CPRMidiClipSpec& clip) {
            // Start and length are added as ticks before converting. A length converted alone
            // would be measured from tick 0 and come out wrong if the tempo changes before or
            // within the clip.
            reach(linear ? clip.start + clip.length : seconds(clip.start + clip.length));
        };
        std::for_each(track.clips.begin(), track.clips.end(), part);
        for (const auto& version : track.versions) std::for_each(version.clips.begin(), version.clips.end(), part);
    }
    for (const auto& lane : session.markerLanes)
        for (const auto& marker : lane.markers) {
            // Seconds take precedence over ticks, and in either unit the end over the position.
            // The test is for presence, not value, so a marker at 0.0 s still counts as placed in
            // seconds.
            if (const auto at = marker.endSeconds ? marker.endSeconds : marker.positionSeconds) reach(*at);
            else if (const auto tick = marker.endTicks ? marker.endTicks : marker.positionTicks) reach(seconds(*tick));
        }
    return end;
}

// Looks only at the list it is given, so the clips of track versions need calls of their own. A
// clip without attributes does not count.
bool anyClipWithAttributeField15(const std::vector<CPRClipSpec>& clips) {
    return std::any_of(clips.begin(), clips.end(),
                       [](const CPRClipSpec& c) { return c.attributes && c.attributes->tailSlotValue != 0; });
}

}  // namespace CPRSessionSpecs
