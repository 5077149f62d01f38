/*
 * Cuts a projected session to the span a Pro Tools timeline can hold and gives tick-based clips
 * their tick positions. applyToTracks drives the work: it derives the sample limit from the rate,
 * builds anchors from the tempo map already in the spec, turns the limit into ticks, then filters
 * clips, MIDI clips and automation in place. A second pass fills in ticks, so it sees only the
 * clips that survived. The functions that drop clips or markers add to a counter that the caller
 * owns and must set to zero first. Markers are outside applyToTracks and need their own call to
 * limitMarkersToTimeline.
 */
#include "VantrelPTXTargetProjection/PTXTimelineLimit.h"

#include "VantrelCore/Rules/QRBSessionLookups.h"
#include "VantrelPTXTargetProjection/detail/PTXProjectionNumbers.h"

#include <algorithm>
#include <limits>

namespace PTXTimelineLimit {
namespace {

// The largest unsigned 32-bit value. It takes over from the 24 hours once the rate passes about
// 49,710 Hz.
constexpr std::int64_t kLastPosition = 4'294'967'295;
constexpr double kSecondsPerDay = 86'400.0;

using PTXProjectionNumbers::rounded;

void limitLanes(PTXAutomationLane& volume, PTXAutomationLane& mute, PTXAutomationLane& pan, PTXAutomationLane& panR,
                std::int64_t limit) {
    volume = limitAutomationToTimeline(volume, limit);
    mute = limitAutomationToTimeline(mute, limit);
    pan = limitAutomationToTimeline(pan, limit);
    panR = limitAutomationToTimeline(panR, limit);
}

// Sample-based clips lose any tick they carried. In a tick-based list a tick that is already
// present wins, and only a missing one is computed from the start sample.
void fillTicks(std::vector<PTXClipSpec>& clips, bool tickBased, std::int64_t rate,
               const std::vector<CPRTempoAnchor>& anchors, double initialTempo) {
    for (PTXClipSpec& clip : clips) {
        if (!tickBased)
            clip.tickPosition.reset();
        else if (!clip.tickPosition)
            clip.tickPosition = ptxTicksForSamples(clip.start, rate, anchors, initialTempo);
    }
}

// Pro Tools keeps MIDI clips a few ticks before the session start (Pro Tools 3's
// "Inst 5-01" starts at tick -20): the part on the timeline stays, starting at
// tick 0 with its notes where they were; only a clip wholly before it is left out.
void cutBeforeTheStart(PTXMIDIClipSpec& clip) {
    // The smallest 64-bit value is turned away because negating it on the next line would
    // overflow.
    if (clip.positionTick >= 0 || clip.positionTick == std::numeric_limits<std::int64_t>::min()) return;
    const std::int64_t before = -clip.positionTick;
    // A clip left unchanged here still has its negative position, so limitMIDIClipsToTimeline
    // drops and counts it.
    if (clip.lengthTick <= before || clip.sourceOffsetTick > std::numeric_limits<std::int64_t>::max() - before) return;
    clip.positionTick = 0;
    // Length and source offset move by the same amount as the position: position -20, length 100
    // and offset 0 become 0, 80 and 20.
    clip.lengthTick -= before;
    clip.sourceOffsetTick += before;
    if (clip.positionSamples && *clip.positionSamples < 0) {
        // The negative position is itself the shift: -480 with length 4,800 leaves 4,320, and the
        // offset grows by 480. The position is zeroed last because both steps read it.
        if (clip.lengthSamples) clip.lengthSamples = std::max<std::int64_t>(0, *clip.lengthSamples + *clip.positionSamples);
        if (clip.sourceOffsetSamples) *clip.sourceOffsetSamples -= *clip.positionSamples;
        clip.positionSamples = 0;
    }
}

}  // namespace

// The result is used as a divisor, so a rate of zero or below must not pass through.
std::int64_t limitRate(std::int64_t sampleRate) { return sampleRate >= 2 ? sampleRate : 1; }

std::int64_t sampleLimit(std::int64_t sampleRate) {
    // At 48 kHz the product is 4,147,200,000 and stands; at 96 kHz it would be 8,294,400,000, so
    // the cap applies.
    return std::min(rounded(kSecondsPerDay * static_cast<double>(limitRate(sampleRate))), kLastPosition);
}

double limitSeconds(std::int64_t sampleRate) {
    return static_cast<double>(sampleLimit(sampleRate)) / static_cast<double>(limitRate(sampleRate));
}

std::vector<CPRTempoAnchor> tempoAnchors(const std::vector<PTXTempoPointSpec>& tempoMap, double initialTempo) {
    std::vector<PTXTempoPointSpec> sorted = tempoMap;
    // A stable sort keeps points that share a tick in the order the map lists them.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const PTXTempoPointSpec& a, const PTXTempoPointSpec& b) { return a.tick < b.tick; });
    std::vector<CPRTickTempoPoint> inputs;
    // Dividing by 2,000 turns 960,000 ticks per quarter note into the 480 the tempo code counts
    // in. The linear flag sits on the point where a ramp begins, while the input wants it on the
    // point where the ramp arrives, so it is read from the previous point.
    for (std::size_t i = 0; i < sorted.size(); ++i)
        inputs.push_back({.tick480 = static_cast<double>(sorted[i].tick) / 2000.0,
                          .bpm = sorted[i].bpm,
                          .ramp = i > 0 && sorted[i - 1].linear});
    return CPRTempoMap::buildTempoAnchorsFromTicks(inputs, initialTempo);
}

std::int64_t ptxTicksForSamples(std::int64_t samples, std::int64_t sampleRate,
                                const std::vector<CPRTempoAnchor>& anchors, double initialTempo) {
    const double seconds = static_cast<double>(samples) / static_cast<double>(limitRate(sampleRate));
    // At a steady 120 BPM and 48 kHz, sample 48,000 is one second or two quarter notes: 960 ticks
    // at 480 per quarter, 1,920,000 after scaling.
    return rounded(CPRTempoMap::tickAtSeconds(seconds, anchors, initialTempo) * 2000.0);
}

std::vector<PTXClipSpec> limitClipsToTimeline(const std::vector<PTXClipSpec>& clips, std::int64_t limit,
                                              std::int64_t& dropped) {
    std::vector<PTXClipSpec> kept;
    for (const PTXClipSpec& clip : clips) {
        // A start exactly on the limit is already outside, while an end exactly on it needs no
        // cut.
        if (!(clip.start >= 0 && clip.start < limit && clip.start < clip.end)) {
            ++dropped;
            continue;
        }
        if (clip.end <= limit) {
            kept.push_back(clip);
            continue;
        }
        PTXClipSpec cut = clip;
        cut.end = limit;
        // Only a clip that is cut has its fades checked. The fade-out goes because the end it
        // belonged to is gone. With start 900 and limit 1,000, a fade-in of 100 stays and one of
        // 101 goes.
        std::erase_if(cut.fades, [&](const PTXFadeSpec& fade) {
            if (fade.type == PTXFadeType::out)
                return true;
            if (fade.type == PTXFadeType::in)
                return fade.length > limit - clip.start;
            // Other fade types stay only if their zone start is known and the whole zone lies
            // between the clip's start and the limit.
            return !(fade.zoneStart && *fade.zoneStart >= clip.start && *fade.zoneStart + fade.length <= limit);
        });
        kept.push_back(std::move(cut));
    }
    return kept;
}

std::vector<PTXMIDIClipSpec> limitMIDIClipsToTimeline(const std::vector<PTXMIDIClipSpec>& clips, bool tickBased,
                                                  std::int64_t tickLimit, std::int64_t& dropped, std::int64_t limit) {
    std::vector<PTXMIDIClipSpec> kept;
    for (PTXMIDIClipSpec clip : clips) {
        // Ticks decide when either sample value is missing, even on a sample-based track. Only
        // this branch rescues a clip that begins before the start; by samples, a negative position
        // is dropped.
        if (tickBased || !clip.positionSamples || !clip.lengthSamples) {
            cutBeforeTheStart(clip);
            if (clip.positionTick >= 0 && clip.positionTick < tickLimit && clip.lengthTick > 0) {
                // Comparing with the room left, rather than adding position and length, avoids an
                // overflow on very long clips.
                clip.lengthTick = std::min(clip.lengthTick, tickLimit - clip.positionTick);
                kept.push_back(std::move(clip));
                continue;
            }
        } else if (*clip.positionSamples >= 0 && *clip.positionSamples < limit && *clip.lengthSamples > 0) {
            clip.lengthSamples = std::min(*clip.lengthSamples, limit - *clip.positionSamples);
            kept.push_back(std::move(clip));
            continue;
        }
        ++dropped;
    }
    return kept;
}

PTXAutomationLane limitAutomationToTimeline(const PTXAutomationLane& lane, std::int64_t limit) {
    if (!lane)
        return std::nullopt;
    std::vector<PTXAutomationPoint> kept;
    // An absent lane stays absent, but a lane whose points all fall outside comes back present and
    // empty.
    std::copy_if(lane->begin(), lane->end(), std::back_inserter(kept),
                 [&](const PTXAutomationPoint& point) { return point.position >= 0 && point.position <= limit; });
    return kept;
}

std::vector<QRBMarker> limitMarkersToTimeline(const std::vector<QRBMarker>& markers, std::int64_t limit,
                                              std::int64_t& dropped) {
    std::vector<QRBMarker> kept;
    for (QRBMarker marker : markers) {
        if (marker.position < 0 || marker.position >= limit) {
            ++dropped;
            continue;
        }
        if (marker.end && *marker.end > limit) {
            marker.end = limit;
            // The stored tick described the old end, so it cannot stay beside the new one.
            marker.endTickPosition.reset();
        }
        kept.push_back(std::move(marker));
    }
    return kept;
}

std::int64_t applyToTracks(PTXSessionSpec& spec, const QRBSession& session) {
    const std::int64_t rate = limitRate(spec.sampleRate);
    const std::int64_t limit = sampleLimit(spec.sampleRate);
    const double initialTempo = QRBSessionLookups::initialTempoBPM(session);
    const auto anchors = tempoAnchors(spec.tempoMap, initialTempo);
    // MIDI clips placed by ticks need the same end in ticks. At a steady 120 BPM, 86,400 seconds
    // give 165,888,000,000, far beyond 32 bits.
    const std::int64_t tickLimit =
        rounded(CPRTempoMap::tickAtSeconds(static_cast<double>(limit) / static_cast<double>(rate), anchors, initialTempo) *
                2000.0);
    std::int64_t dropped = 0;
    for (PTXTrackSpec& track : spec.tracks) {
        track.clips = limitClipsToTimeline(track.clips, limit, dropped);
        for (PTXPlaylistSpec& playlist : track.playlists)
            playlist.clips = limitClipsToTimeline(playlist.clips, limit, dropped);
        // The track's own MIDI clips follow the track's time base, while each playlist follows its
        // own flag.
        track.midiClips = limitMIDIClipsToTimeline(track.midiClips, track.isTickBased, tickLimit, dropped, limit);
        for (PTXMIDIPlaylist& playlist : track.midiPlaylists)
            playlist.clips = limitMIDIClipsToTimeline(playlist.clips, playlist.isTickBased, tickLimit, dropped, limit);
        limitLanes(track.volumeAutomation, track.muteAutomation, track.panAutomation, track.panRAutomation, limit);
        for (auto& [letter, send] : track.sends)
            limitLanes(send.volumeAutomation, send.muteAutomation, send.panAutomation, send.panRAutomation, limit);
    }
    for (PTXTrackSpec& track : spec.tracks) {
        fillTicks(track.clips, track.isTickBased, spec.sampleRate, anchors, initialTempo);
        for (PTXPlaylistSpec& playlist : track.playlists)
            fillTicks(playlist.clips, playlist.isTickBased, spec.sampleRate, anchors, initialTempo);
    }
    return dropped;
}

}  // namespace PTXTimelineLimit
