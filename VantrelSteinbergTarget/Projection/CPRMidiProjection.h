#pragma once

#include "VantrelCore/Model/QRBSession.h"
#include "VantrelSteinbergTarget/Projection/CPRColourRegistry.h"
#include "VantrelSteinbergTarget/Projection/CPRTimelineProjection.h"
#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// A MIDI, Instrument or Sampler track of a document as a MIDI track of a Cubase/Nuendo
// project. Each clip becomes a part: its events are the clip's source events at their
// timeline positions (project ticks at 480 per quarter note on a musical track, seconds
// on a linear one, both from the document's ticks), clips of one source become shared
// copies of the first part of it, and a looping clip whose window passes its source's
// end carries the repetitions as events of its own part. The playlists of a track become
// its Track Versions.
//
// Values a part cannot hold never reach it: a velocity, controller value, pressure or
// pitch bend outside its range is brought into it; a note pitch, controller number,
// program, poly-pressure key or channel outside its range drops the one event, a
// controller lane of a kind the project has no event for drops its points, a negative
// note length becomes 0. Each is counted in a warning naming the clip; what the track
// carries that a project MIDI track does not hold yet (its instrument, mixer state,
// clip colours) is named in a warning too.
namespace QRBToSteinbergMidiAdapter {

struct Context {
    const QRBSession* session = nullptr;  // the document's MIDI sources
    const QRBToSteinbergTimelineAdapter::Projection* timeline = nullptr;  // tempo for linear tracks
};

struct Result {
    CPRMidiTrackSpec track{};
    std::vector<std::string> warnings{};
    friend bool operator==(const Result&, const Result&) = default;
};

// Never fails. `usedNames` receives the track's unique name; `target` ("cpr" or "npr")
// names the format in the warnings.
Result projectMidiTrack(const QRBTrack& track, std::string_view target, const Context& context,
                        std::set<std::string>& usedNames, ColourRegistry& colours);

}  // namespace QRBToSteinbergMidiAdapter
