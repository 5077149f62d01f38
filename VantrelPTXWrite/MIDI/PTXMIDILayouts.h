#pragma once

#include "VantrelPTXRead/Format/PTXStructureIndex.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Read-only views of the session blocks the MIDI writers fill: the MIDI anchor
// in the project owner (0x206A), the MIDI and Instrument rows of the track
// registry (0x2624), and the MIDI timeline registry (0x1058) with its
// registration row in the session registry. Offsets only: valid until the
// session next changes.
struct PTXMIDIAnchorLayout {
    PTXStructureIndex::Entry owner;
    std::int64_t anchorOffset = 0;  // the 4-byte field, FF FF FF FF until written
    friend bool operator==(const PTXMIDIAnchorLayout&, const PTXMIDIAnchorLayout&) = default;
};

struct PTXMIDIAutomationLayout {
    PTXStructureIndex::Entry registry;
    std::vector<PTXStructureIndex::Entry> midiRows;  // rows 0x2620 (MIDI) and 0x2621 (Instrument), in order
    friend bool operator==(const PTXMIDIAutomationLayout&, const PTXMIDIAutomationLayout&) = default;
};

struct PTXMIDITimelineRegistryLayout {
    PTXStructureIndex::Entry registry;  // the session registry 0x0002
    std::int64_t registrationRowStart = 0;
    std::int64_t registrationRowEnd = 0;  // start + 34
    friend bool operator==(const PTXMIDITimelineRegistryLayout&, const PTXMIDITimelineRegistryLayout&) = default;
};

namespace PTXMIDILayouts {

// The MIDI anchor of the project owner: its leading 0x2011 block, the bytes
// 00 00 01 01 00, the anchor, then a 0x2074 block holding a 0x2070 block, both
// ending with the owner. Throws BuildFailure (layout, site "<MIDI anchor>")
// naming what does not match.
PTXMIDIAnchorLayout parseAnchor(std::span<const std::byte> session);

// Writes the index of the first MIDI or Instrument track into the anchor.
// Throws BuildFailure (layout, "<MIDI anchor>", "mutation precondition failed")
// for a value outside 32 bits or an anchor already written; the session is unchanged then.
void applyAnchor(std::int64_t value, std::vector<std::byte>& session, const PTXMIDIAnchorLayout& layout);

// The track registry and its MIDI and Instrument rows. Throws
// BuildFailure (layout, site "<MIDI automation>") when the registry is not one
// counted list of rows.
PTXMIDIAutomationLayout parseAutomation(std::span<const std::byte> session);

// The MIDI timeline registry expected at `expectedOffset` and its one
// registration row. Throws BuildFailure (layout, site "<MIDI timeline registry>").
PTXMIDITimelineRegistryLayout parseTimelineRegistry(std::span<const std::byte> session, std::int64_t expectedOffset);

// One two-digit lower-case hexadecimal text per byte.
std::vector<std::string> hexByteStrings(std::span<const std::byte> bytes);

}  // namespace PTXMIDILayouts
