#pragma once

#include "VantrelPTXWrite/Blocks/BuildFailure.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One note of a MIDI source: start relative to the source, in ticks.
struct MIDINoteOut {
    std::int64_t startTick = 0;
    std::int64_t noteNumber = 0;   // 0...127
    std::int64_t lengthTicks = 0;  // 0...2^32 - 1
    std::int64_t velocity = 0;     // 0...127
    friend bool operator==(const MIDINoteOut&, const MIDINoteOut&) = default;
};

// One controller lane: its type code (1 holds 32-bit values, the others one
// byte), controller number and breakpoints (tick, value).
struct MIDIControllerLaneOut {
    std::int64_t type = 0;
    std::int64_t number = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> points;
    friend bool operator==(const MIDIControllerLaneOut&, const MIDIControllerLaneOut&) = default;
};

// The events of one MIDI source, written as one clip chunk.
struct MIDIClipPayloadOut {
    std::vector<MIDINoteOut> notes;
    std::vector<MIDIControllerLaneOut> lanes;
    std::vector<std::byte> identity;  // 8 bytes; shorter is padded with zeros, longer cut
    friend bool operator==(const MIDIClipPayloadOut&, const MIDIClipPayloadOut&) = default;
};

// The bytes of the MIDI content of a session: the region record and row of a
// MIDI region, and the MIDI event data (the "MdChun" clip chunks with their note
// list, controller lanes and end chunk). Pure functions of their arguments; the
// caller chooses the random identities. Values that do not fit their fields are
// refused (BuildFailure (midi)) rather than cut to the field's width.
namespace PTXMIDIWriter {

// Tick positions are stored as value + 10^12 in 40 bits.
inline constexpr std::int64_t positionBias = 1'000'000'000'000;
inline constexpr std::int64_t rowFlagIndex = 165;

// Appends the 5-byte biased tick position; throws BuildFailure (midi) when the biased
// value does not fit 40 bits.
void appendTickPosition(std::vector<std::byte>& out, std::int64_t tick);

// Returns 5A, block type, u32 payload length + 2, content type, payload.
std::vector<std::byte> block(std::uint16_t blockType, std::uint16_t contentType, std::span<const std::byte> payload);

// The time fields of a MIDI region.
struct Region {
    std::string name;
    std::int64_t lengthTicks = 0;
    std::int64_t sourceOffsetTick = 0;
    std::int64_t leadTick = 0;  // zero or negative
    bool startIsNotNegative = true;
    std::vector<std::byte> identity;  // 16 bytes; shorter is padded with zeros, longer cut
    friend bool operator==(const Region&, const Region&) = default;
};

// The layout of a region record. Pro Tools 2018 to 2021 save block type 2 and
// 2022 block type 4 (two zero bytes more at its end), neither with an identity:
// kind 00, the widths 51 (the byte 08, the 5-byte biased source offset), the
// length's width, the width of the two time stamps; 08; the source offset; the
// length in as many bytes as it needs (at least three); the region's source
// offset twice as its time stamps (none when it is 0); eight FF bytes; then the
// fixed bytes FE FF, four 00, FF FF, 04 00, 04 00, twenty-one 00, FF FF FF FF. A
// region of a clip that starts before the timeline's start keeps that lead tick
// (8 bytes, signed) as its time stamps and its length in four bytes. The
// identified layout (block type 5, a 16-byte identity at its end; a short form
// of kind 01 and a long form with the length shifted by a byte and a fixed time
// stamp) is in no saved session; it is kept for callers that ask for it.
enum class RegionForm { identified, proTools2018, proTools2022 };

// Returns the region record block (content type 0x2628). Throws BuildFailure (midi) for
// a negative length or a position that does not fit.
std::vector<std::byte> regionRecord(const Region& region, RegionForm form = RegionForm::identified);
// Returns the region row block (content type 0x2633, block type 1): the record and u32 payloadIndex.
std::vector<std::byte> regionRow(const Region& region, std::int64_t payloadIndex, RegionForm form = RegionForm::identified);

// Returns the "MdNLB" chunk of the notes. Throws BuildFailure (midi) naming the note
// (0-based) and the field that does not fit.
std::vector<std::byte> noteListChunk(std::span<const MIDINoteOut> notes);
// Returns the "MdCDS" chunk of one lane. Throws BuildFailure (midi) naming the point
// and the field that does not fit.
std::vector<std::byte> controllerLaneChunk(const MIDIControllerLaneOut& lane);
// Returns the "MdChun" chunk of one source.
std::vector<std::byte> clipChunk(const MIDIClipPayloadOut& payload);
// Returns the payload of the MIDI event data block: u32 count, then one
// "MdChun" chunk per payload, in order.
std::vector<std::byte> clipChunkList(std::span<const MIDIClipPayloadOut> payloads);
// Returns the MIDI event data block (block type 1) whose payload is clipChunkList's,
// built where it lies: the list is never held beside the block. Throws
// BuildFailure (expand) when its size does not fit 32 bits.
std::vector<std::byte> clipChunkListBlock(std::span<const MIDIClipPayloadOut> payloads);

}  // namespace PTXMIDIWriter
