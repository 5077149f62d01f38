#pragma once

#include "VantrelPTXWrite/Blocks/PTXRandomSource.h"
#include "VantrelPTXWrite/MIDI/PTXMIDIClipPipeline.h"
#include "VantrelPTXWrite/MIDI/PTXMIDITrackStatics.h"
#include "VantrelPTXWrite/Session/PTXSessionBuilder.h"

#include <string>
#include <vector>

// The builder's MIDI step: the MIDI clips of the MIDI and Instrument tracks (and
// of their further playlists) through the MIDI clip pipeline, with the timeline
// rows in the form of the session's version, then the statics of the MIDI
// tracks. It runs after the tracks, the pool and the other clips.
namespace PTXMIDISessionStep {

// One record per MIDI or Instrument track, in the order of the plan's MIDI tracks.
std::vector<PTXMIDIClipPipeline::MIDITrackRecord> trackRecords(const PTXSessionSpec& spec, const PTXLayoutPlan& plan);

// The statics of the MIDI tracks: the comment (the track's notes) and the static
// volume (a volume lane of one point). A MIDI track's volume automation of
// several points has no place in its row: a note names it.
std::vector<PTXMIDITrackStatics::Request> staticRequests(const PTXSessionSpec& spec, const PTXLayoutPlan& plan,
                                                         std::vector<std::string>& notes);

// The session's MIDI clips do not loop: each looping clip of the records becomes
// a clip per pass of its source (PTXMIDIClipPipeline::loopPasses; a pass is the
// source's length, else the end of its last event). A clip of more than
// `passLimit` passes keeps its first ones, and a note names it with the passes
// left out; the notes are returned. The passes that all looping clips add beyond
// their first are bounded by `sessionLimit` too (each is a clip of the session, so
// many long loops would otherwise take all memory): the clip whose passes go past
// it is refused with BuildFailure (midi) naming it, its track, the count and the bound.
inline constexpr std::int64_t kLoopPassLimit = 4096;
inline constexpr std::int64_t kSessionLoopPassLimit = 65'536;
std::vector<std::string> writeLoopPasses(std::vector<PTXMIDIClipPipeline::MIDITrackRecord>& records,
                                         const std::vector<PTXMIDISourceSpec>& sources,
                                         std::int64_t passLimit = kLoopPassLimit,
                                         std::int64_t sessionLimit = kSessionLoopPassLimit);

// Writes the MIDI of the build's session description; the report entries go to
// the build's notes. Throws BuildFailure (midi, a session whose version byte gives no
// timeline row form, values the fields cannot hold), BuildFailure (midiWindow) and
// BuildFailure (layout) as the pipeline and the statics writer do.
void write(const PTXClipsOfPlanStep& state, PTXRandomSource& random);

}  // namespace PTXMIDISessionStep
