#pragma once

#include "VantrelPTXWrite/MIDI/PTXMIDIWriter.h"

#include <cstddef>
#include <cstdint>
#include <optional>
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

// The 35-byte placement record. Throws PTXMIDIError for a region index or a
// sample start outside 0 to 2^32 - 1, or a tick that does not fit its field.
std::vector<std::byte> placementRecord(const MIDIPlacementOut& placement);
// The 53-byte placement item (0x1056 holding the 0x104F record).
std::vector<std::byte> placementItem(const MIDIPlacementOut& placement);
// One timeline row (0x1057, block type 4).
std::vector<std::byte> timelineRow(const std::string& name, const std::vector<MIDIPlacementOut>& placements,
                                   std::span<const std::byte> identity, bool rowFlag);
// The timeline registry (0x1058, block type 1): the row count and the rows.
std::vector<std::byte> timelineRegistry(const std::vector<MIDITrackTimelineOut>& tracks);

}  // namespace PTXMIDIWriter
