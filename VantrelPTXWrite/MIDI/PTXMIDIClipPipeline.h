#pragma once

#include "VantrelPTXWrite/Spec/PTXMIDISpecs.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/PTXRandomSource.h"
#include "VantrelPTXWrite/Layout/PTXLayoutPlan.h"
#include "VantrelPTXWrite/MIDI/PTXMIDITimeline.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// A MIDI source window that cannot be moved to start at tick 0 (code
// `midiWindow`); the message is the whole text.
namespace PTXMIDIWindowFailure {
BuildFailure negativeWindowWithLooping(const std::string& source);
BuildFailure outOfRange(const std::string& source, const std::string& quantity);
}  // namespace PTXMIDIWindowFailure

// The MIDI clips of a session: regions shared by clips that show one window of
// one source, one payload per source, a placement per clip on its lane's
// timeline row, and the four MIDI blocks of the session replaced by the built
// ones, with the timeline registration row listing the new rows.
namespace PTXMIDIClipPipeline {

struct MIDIPlaylistRecord {
    std::string name;
    std::vector<PTXMIDIClipSpec> clips;
    friend bool operator==(const MIDIPlaylistRecord&, const MIDIPlaylistRecord&) = default;
};

// One MIDI or Instrument track, in the order of the plan's MIDI track indices.
struct MIDITrackRecord {
    std::string name;
    std::vector<PTXMIDIClipSpec> clips;
    std::vector<MIDIPlaylistRecord> playlists;
    friend bool operator==(const MIDITrackRecord&, const MIDITrackRecord&) = default;
};

struct Rebased {
    std::vector<PTXMIDISourceSpec> sources;
    std::vector<MIDITrackRecord> tracks;
};

// Moves every source that a clip (or its unplacedOffsetTick) shows from
// before its first tick later by the smallest whole shift, and the clips' source
// offsets with it, so every clip shows the same events at the same place.
// Throws BuildFailure (midiWindow) for a looped source that would need it, or a value
// that leaves 64 bits.
Rebased rebaseSourceWindows(const std::vector<PTXMIDISourceSpec>& sources, const std::vector<MIDITrackRecord>& tracks);

// The end of the source's last event in ticks (0 for none). Throws BuildFailure (midiWindow, "note end").
std::int64_t derivedSourceLength(const PTXMIDISourceSpec& source);

// The clips a looping clip plays as, one per pass of its source: its window from
// its source offset to the end of a pass, then whole passes from the source's
// start, the last one cut at the clip's end; each pass keeps the clip's name
// and mute, and none of them loops. `passLength` is the length of one
// pass (the source's length). An offset outside the first pass (before the source
// or past its end) is taken within it, as the loop plays it. A clip that does not
// loop, a pass length of 0 or less, and a looping clip within its first pass give
// the clip alone, not looping. At most `limit` passes are given; `leftOut` counts
// the passes past it. Throws BuildFailure (midiWindow) when a pass's position leaves 64 bits.
struct LoopPasses {
    std::vector<PTXMIDIClipSpec> clips;
    std::int64_t leftOut = 0;
};
LoopPasses loopPasses(const PTXMIDIClipSpec& clip, std::int64_t passLength, std::int64_t limit);

// The number of clips of each source (tracks' clips and their playlists' clips).
std::map<std::string, std::int64_t> placementCounts(const std::vector<MIDITrackRecord>& tracks);

// One text per source placed more than once, by identifier.
std::vector<std::string> sharedSourceIssues(const std::map<std::string, std::int64_t>& counts);

// Replaces the session's MIDI blocks (its first block of each content type) by
// the built ones and moves the registry's addresses; returns each block's new
// offset. Throws BuildFailure (layout, site "<MIDI top-level family>",
// "missing 0x2000 stub", "invalid 0x2000 span") before anything changes. The
// session's buffer keeps room for `spare` more bytes, for a growth that follows.
std::map<std::uint16_t, std::int64_t> spliceTopLevelFamily(std::vector<std::byte>& session,
                                                           const std::vector<std::pair<std::uint16_t, std::vector<std::byte>>>& family,
                                                           std::size_t spare = 0);

// The offsets, from the block's start, of the rows of a built timeline registry; empty when it is malformed.
std::vector<std::int64_t> timelineRowOffsets(std::span<const std::byte> block);

// Rewrites the timeline registration row to list the timeline registry at
// `registryOffset` and its rows. Throws BuildFailure (layout) as PTXMIDILayouts::parseTimelineRegistry.
void writeTimelineRegistration(std::vector<std::byte>& session, std::int64_t registryOffset,
                               const std::vector<std::int64_t>& rowOffsets);

// Writes the MIDI of the session, its timeline rows in `form`, and returns the
// report entries (clips whose source is missing, events the payload cannot
// carry). Throws BuildFailure (midiWindow), BuildFailure (midi) and BuildFailure (layout); the
// session is unchanged unless the timeline registration fails after the splice.
std::vector<std::string> run(std::vector<std::byte>& session, const std::vector<PTXMIDISourceSpec>& sources,
                             const std::vector<MIDITrackRecord>& tracks, const PTXLayoutPlan& plan, PTXRandomSource& random,
                             PTXMIDIWriter::TimelineRowForm form = PTXMIDIWriter::TimelineRowForm::identified);

// The region names given out so far, and for each name asked for the first
// suffix not yet tried: a session of thousands of MIDI regions of one name
// looks each name up once instead of walking every name given.
struct RegionNames {
    std::unordered_set<std::string> given;
    std::unordered_map<std::string, std::int64_t> nextSuffix;
};

// A region name not given out yet: "MIDI" for an empty name, then "-2", "-3", ... appended.
std::string uniqueRegionName(const std::string& name, RegionNames& names);

}  // namespace PTXMIDIClipPipeline
