#pragma once

#include "VantrelPTXWrite/Layout/PTXLayoutPlan.h"
#include "VantrelPTXWrite/Spec/PTXRoutingSpecs.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// What the MIDI and Instrument track rows of the track registry do not carry
// from their templates: a MIDI track's volume lane, the track's static volume
// in its mixer blocks, and its comment.
namespace PTXMIDITrackStatics {

struct Request {
    std::int64_t trackIndex = 0;                   // the plan's track row
    std::string comment;                           // empty: none
    std::vector<PTXAutomationPoint> lanePoints;    // MIDI volume (0 to 255) at tick positions; MIDI tracks only
    std::int64_t staticVolume = 0;                 // tenths of a dB
    bool hasNoStaticVolume = true;
    friend bool operator==(const Request&, const Request&) = default;
};

// A nested block found in a row: its offset and total length (size + 7), and
// the positions of the u32 size fields of the row and of every block entered.
struct NestedBlock {
    std::int64_t offset = 0;
    std::int64_t length = 0;
    std::vector<std::int64_t> sizeFields;
    friend bool operator==(const NestedBlock&, const NestedBlock&) = default;
};

// Writes the requests into the MIDI rows of the track registry (rows rewritten
// from the last to the first; the registry's size and the session registry's
// addresses follow). Returns the report entries: the tracks whose static volume
// has no mixer slot, whose faders Pro Tools will show at 0.0 dB. Throws
// BuildFailure (layout) when a request's track has no MIDI row, or its row
// carries another identity, and BuildFailure (midi) for a lane value or position or a
// static volume its field cannot hold; the session is unchanged then.
std::vector<std::string> write(std::vector<std::byte>& session, const std::vector<Request>& requests, const PTXLayoutPlan& plan);

// The 8 identity bytes of a MIDI track row whose payload starts at `payloadStart`, or nothing.
std::optional<std::vector<std::byte>> midiRowIdentity(std::span<const std::byte> session, std::int64_t payloadStart);

// The volume lane block (0x260A) of the points.
std::vector<std::byte> volumeLaneBlock(const std::vector<PTXAutomationPoint>& points);

// The block at the end of `path` inside a row (each element searched among the
// blocks of the previous one's payload), or nothing; blocks whose size runs past
// the row are not found.
std::optional<NestedBlock> findNestedBlock(std::span<const std::byte> row, std::span<const std::uint16_t> path);

// The row with the block at the end of `path` replaced, the sizes of the row and
// of the blocks around it raised; nothing when the path is not found.
std::optional<std::vector<std::byte>> replaceNestedBlock(std::span<const std::byte> row, std::span<const std::uint16_t> path,
                                                         std::span<const std::byte> replacement);

// The row with its comment text replaced; nothing when it has no comment field.
std::optional<std::vector<std::byte>> replaceTrackText(std::span<const std::byte> row, const std::string& text);

}  // namespace PTXMIDITrackStatics
