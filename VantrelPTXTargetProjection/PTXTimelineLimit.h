#pragma once

#include "VantrelCore/Model/QRBMarker.h"
#include "VantrelCore/Model/QRBSession.h"
#include "VantrelCore/Tempo/CPRTempoMap.h"
#include "VantrelPTXWrite/Spec/PTXSessionSpec.h"

#include <cstdint>
#include <vector>

// The end of a Pro Tools timeline: 24 hours after its start, and never past the
// last sample position a 32-bit field holds (so about 12.4 hours at 96 kHz).
// What lies beyond it is dropped or cut; what is dropped is counted.
namespace PTXTimelineLimit {

// The sample rate the limit counts with: the session's when 2 or more, else 1.
std::int64_t limitRate(std::int64_t sampleRate);

// round(86400 x rate), at most 4294967295.
std::int64_t sampleLimit(std::int64_t sampleRate);

// The limit in seconds at the rate: 86400, or less where the 32-bit cap applies.
double limitSeconds(std::int64_t sampleRate);

// The anchors of the tempo map (960,000 ticks per quarter note in the points).
std::vector<CPRTempoAnchor> tempoAnchors(const std::vector<PTXTempoPointSpec>& tempoMap, double initialTempo);

// The tick position (960,000 per quarter note) of a sample position.
std::int64_t ptxTicksForSamples(std::int64_t samples, std::int64_t sampleRate,
                                const std::vector<CPRTempoAnchor>& anchors, double initialTempo);

// The clips that start inside the limit and are not empty; clips running past
// it end at it, losing a fade-out and fades that no longer fit. `dropped` counts.
std::vector<PTXClipSpec> limitClipsToTimeline(const std::vector<PTXClipSpec>& clips, std::int64_t limit,
                                              std::int64_t& dropped);

// MIDI clips by ticks (tick-based, or without sample values) or by samples. A
// clip by ticks that starts before tick 0 and ends after it keeps its part from
// tick 0 on (its notes stay where they were).
std::vector<PTXMIDIClipSpec> limitMIDIClipsToTimeline(const std::vector<PTXMIDIClipSpec>& clips, bool tickBased,
                                                  std::int64_t tickLimit, std::int64_t& dropped, std::int64_t limit);

// The points from 0 to the limit, the limit included.
PTXAutomationLane limitAutomationToTimeline(const PTXAutomationLane& lane, std::int64_t limit);

// Markers that start inside the limit; a range past it ends at it. `dropped` counts.
std::vector<QRBMarker> limitMarkersToTimeline(const std::vector<QRBMarker>& markers, std::int64_t limit,
                                              std::int64_t& dropped);


// Applies the limit to every track's clips, playlists, MIDI clips and
// automation (sends included), gives the clips of tick-based tracks and
// playlists their tick positions (clearing those of the others) and returns how
// many clips and MIDI clips were dropped.
std::int64_t applyToTracks(PTXSessionSpec& spec, const QRBSession& session);

}  // namespace PTXTimelineLimit
