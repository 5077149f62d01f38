#pragma once

#include "VantrelPTXWrite/MIDI/PTXMIDIWriter.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The MIDI timeline registry (0x1058): one row (0x1057) per timeline lane of a
// MIDI or Instrument track, each with the lane's name, its clip placements
// (items 0x1056 wrapping records 0x104F that point at MIDI region rows by index)
// and its identity.
namespace PTXMIDIWriter {

struct MIDIPlacementOut {
    bool muted = false;
    std::int64_t regionIndex = 0;               // 0-based MIDI region row
    std::int64_t startTick = 0;                 // used when startSample is absent
    std::optional<std::int64_t> startSample;    // written instead of startTick when present
    friend bool operator==(const MIDIPlacementOut&, const MIDIPlacementOut&) = default;
};

struct MIDITrackTimelineOut {
    std::string name;
    std::vector<MIDIPlacementOut> placements;
    std::vector<std::byte> identity;  // 8 bytes; shorter is padded with zeros, longer cut
    bool rowFlag = false;             // state byte 2 when set, 1 otherwise
    friend bool operator==(const MIDITrackTimelineOut&, const MIDITrackTimelineOut&) = default;
};

// The forms of a timeline row. Pro Tools 2018 to 2021 save block type 3: the
// placements, the lane's display block (0x2502 of size 156 holding a 0x103D block
// of type 2, size 59) and the state byte; Pro Tools 2022 and later the same with
// the display block of size 158 (its 0x103D of type 4, size 61). The identified
// form (block type 4) follows the state byte with four zero bytes, the tag 42
// and the lane's identity.
enum class TimelineRowForm { identified, proTools2018, proTools2022 };

// The form of a session's timeline rows by its version byte, the block type of
// its first block (0x2067 at byte 31): 0x0a for Pro Tools 2018 to 2021, 0x0b
// for 2022 and later. Throws BuildFailure (midi) naming the byte for any other session.
TimelineRowForm timelineRowFormOf(std::span<const std::byte> session);

// The 35-byte placement record. Throws BuildFailure (midi) for a region index or a
// sample start outside 0 to 2^32 - 1, or a tick that does not fit its field.
std::vector<std::byte> placementRecord(const MIDIPlacementOut& placement);
// The 53-byte placement item (0x1056 holding the 0x104F record).
std::vector<std::byte> placementItem(const MIDIPlacementOut& placement);
// One timeline row (0x1057) in the given form; only the identified form holds the identity.
std::vector<std::byte> timelineRow(const std::string& name, const std::vector<MIDIPlacementOut>& placements,
                                   std::span<const std::byte> identity, bool rowFlag,
                                   TimelineRowForm form = TimelineRowForm::identified);
// The timeline registry (0x1058, block type 1): the row count and the rows.
std::vector<std::byte> timelineRegistry(const std::vector<MIDITrackTimelineOut>& tracks,
                                        TimelineRowForm form = TimelineRowForm::identified);

}  // namespace PTXMIDIWriter
