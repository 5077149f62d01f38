#pragma once

#include "VantrelCore/Model/QRBSession.h"
#include "VantrelCore/Rules/QRBSessionLookups.h"
#include "VantrelCore/Platform/VantrelError.h"
#include "VantrelSteinbergTarget/Projection/CPRColourRegistry.h"
#include "VantrelSteinbergTarget/Projection/CPRTimelineProjection.h"
#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// A MIDI, Instrument or Sampler track of a document as a MIDI track of a Cubase/Nuendo
// project. Each clip becomes a part: positions in project ticks (a document tick / 2000)
// on a musical track, in seconds on a linear one; its events are the clip's source
// events at their timeline positions, in the order notes, controller points, SysEx.
// Clips of one source become shared copies of the first part of it. A looping clip is
// unrolled into one part per cycle of its source (the later cycles from the source's
// start), which share the source. The playlists of a track become its Track Versions.
//
// Values a part cannot hold never reach it: a velocity (1...127), controller value,
// program, pressure, poly-pressure key (0...127) or pitch bend outside its range is
// brought into it; a note pitch, controller number or channel outside its range drops
// the one event, a controller lane of a kind the project has no event for drops its
// points, a negative note length becomes 0. Each is counted in a note naming the clip.
// A MIDI track's output channel and a mute that does not move are its channel's; what
// the track carries that a project MIDI track does not hold yet (its instrument, volume,
// pan, solo, a mute that moves, clip colours) is named in a note too.
namespace QRBToSteinbergMIDIAdapter {

// What loop expansion may add to one project. Every added part holds its own copy of its
// source's events until the project is written, so without a bound a short source looped
// over a long clip, or a tempo so fast that a clip of a few seconds spans millions of
// cycles, takes all memory.
inline constexpr std::int64_t kMaxLoopParts = 65'536;
inline constexpr std::int64_t kMaxLoopEvents = 4'194'304;

// A clip that cannot be written: a position or length that leaves the 64-bit integer
// range (`label` names the step), or a loop that adds more parts or events than the
// project may hold (`label` is empty).
struct QrbToCprMIDIError : VantrelError {
    enum class Code { integerRange, loopParts, loopEvents };
    QrbToCprMIDIError(std::string trackName, std::string clipName, std::string label);
    // "... with its loop, loops add <count> parts to the project; at most <limit> are allowed."
    static QrbToCprMIDIError loopParts(std::string trackName, std::string clipName, std::int64_t count,
                                       std::int64_t limit);
    // "... with its loop, loops add <count> events to the project; at most <limit> are allowed."
    static QrbToCprMIDIError loopEvents(std::string trackName, std::string clipName, std::int64_t count,
                                        std::int64_t limit);
    Code code = Code::integerRange;
    std::string trackName;
    std::string clipName;
    std::string label;

private:
    QrbToCprMIDIError(Code code, std::string trackName, std::string clipName, std::string message);
};

// Parts and events that loop expansion added beyond each looped clip's first cycle.
struct LoopExpansion {
    std::int64_t parts = 0;
    std::int64_t events = 0;
    friend bool operator==(const LoopExpansion&, const LoopExpansion&) = default;
};

struct TrackProjection {
    CPRMidiTrackSpec spec{};
    std::vector<std::string> notes{};
    std::int64_t extraLoopParts = 0;  // parts loop expansion added beyond each looped clip's first cycle
    std::int64_t extraLoopEvents = 0;  // the events those parts hold
    friend bool operator==(const TrackProjection&, const TrackProjection&) = default;
};

// The track as a project MIDI track; `sources` indexes the session's MIDI sources
// (QRBSessionLookups::indexMIDISources). `usedNames` receives its unique name; `target`
// ("cpr" or "npr") names the format in the notes; `earlierLoops` is what the loops of
// the project's earlier tracks added, so that the loop bounds hold for the project.
// Throws QrbToCprMIDIError.
TrackProjection projectMidiTrack(const QRBTrack& track, const QRBSessionLookups::MIDISourceIndex& sources, double sampleRate,
                                 const QRBToSteinbergTimelineAdapter::Projection& timeline, std::string_view target,
                                 ColourRegistry& colours, std::set<std::string>& usedNames,
                                 LoopExpansion earlierLoops = {});

// One clip as a part; `musical` none: the track's timebase decides. Notes about the clip
// go to `notes`. Throws QrbToCprMIDIError.
CPRMidiClipSpec projectMidiClip(const QRBMIDIClip& clip, std::optional<bool> musical, const QRBTrack& track,
                                double sampleRate, const QRBToSteinbergTimelineAdapter::Projection& timeline,
                                const std::string& trackName, const QRBSessionLookups::MIDISourceIndex& sources,
                                std::vector<std::string>& notes);

// The clips with every looping clip whose window passes its source's end unrolled into
// one clip per cycle (none looping any more); `added` counts the cycles added and the
// events they hold. A source offset outside the source (before it or past its end) is
// taken within it, as the loop plays it. Throws QrbToCprMIDIError, also before anything
// is unrolled when a clip's cycles would take `added` past `kMaxLoopParts` or
// `kMaxLoopEvents`.
std::vector<QRBMIDIClip> expandLoopedMidiClips(const std::vector<QRBMIDIClip>& clips, const QRBTrack& track,
                                               const QRBSessionLookups::MIDISourceIndex& sources, const std::string& trackName,
                                               double sampleRate, const QRBToSteinbergTimelineAdapter::Projection& timeline,
                                               LoopExpansion& added);

// Whether the clip and its source carry every position in samples: the clip's position,
// length and source offset, the source's length, both sample values of every note, a
// sample position for every breakpoint of a controller with points, and for every SysEx.
bool hasCompleteSamplePayload(const QRBMIDISource& source, const QRBMIDIClip& clip);

// The label of the tempo region a document tick lies in: "step-<i>", or
// "ramp-<i>-<tick>" inside a ramp; i is the last point at or before the tick.
std::string tempoRegionLabel(std::int64_t tick, const std::vector<QRBTempoPoint>& tempoMap);

// Notes about shared sources of linear MIDI tracks placed in different tempo regions
// without sample positions for their events: their wall-clock timing cannot be kept exactly.
std::vector<std::string> sharedLinearSourceNotes(const QRBSession& session,
                                                 const QRBToSteinbergTimelineAdapter::Projection& timeline);

}  // namespace QRBToSteinbergMIDIAdapter
