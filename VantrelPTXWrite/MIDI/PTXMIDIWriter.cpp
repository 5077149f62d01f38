/*
 * Turns region, note and controller values into the little-endian bytes of MIDI region blocks and
 * MIDI event data. On the region path, regionRow wraps regionRecord, which picks one of two
 * time-field writers by form; on the event path, clipChunkListBlock wraps clip chunks built from a
 * note list, controller lanes and an end chunk. Inner parts are finished before outer ones,
 * because a chunk's header holds the length of its payload. Range checks throw before a checked
 * value is narrowed to its field, and nothing is kept between calls.
 */
#include "VantrelPTXWrite/MIDI/PTXMIDIWriter.h"

#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace {

// A biased position has to stay below 2^40 = 1,099,511,627,776. With the bias of 10^12, ticks from
// -1,000,000,000,000 to 99,511,627,775 fit, so there is far more room before zero than after it.
constexpr std::int64_t kFortyBits = std::int64_t{1} << 40;
constexpr std::int64_t kU32Max = 0xFFFF'FFFFLL;
// 16,777,215, the largest length three bytes hold. One tick more moves the identified layout from
// its short form to its long one.
constexpr std::int64_t kLongLengthThreshold = 0xFF'FFFF;

void appendBytes(std::vector<std::byte>& out, std::initializer_list<std::uint8_t> values) {
    for (const auto v : values) out.push_back(std::byte{v});
}

void appendFill(std::vector<std::byte>& out, std::size_t count, std::uint8_t value) {
    out.insert(out.end(), count, std::byte{value});
}

// Writes exactly `width` bytes whatever the identity's length, so what follows keeps its place: 5
// bytes at width 8 get three zeros behind them, and 20 bytes at width 16 lose their last four.
void appendIdentity(std::vector<std::byte>& out, std::span<const std::byte> identity, std::size_t width) {
    const auto n = std::min(identity.size(), width);
    out.insert(out.end(), identity.begin(), identity.begin() + static_cast<std::ptrdiff_t>(n));
    appendFill(out, width - n, 0);
}

// Both bounds are allowed values. Callers put the region name or the note index into `what`, so
// the message tells which item failed.
void requireRange(std::int64_t value, std::int64_t low, std::int64_t high, const std::string& what) {
    if (value < low || value > high)
        throw BuildFailure::of(BuildFailure::Code::midi, what + " " + std::to_string(value) + " is outside " +
                                                             std::to_string(low) + "..." + std::to_string(high));
}

// A chunk: tag, u16 version, u32 payload length, payload.
std::vector<std::byte> chunk(std::string_view tag, std::uint16_t version, std::span<const std::byte> payload) {
    // The tag is written without a length or terminator, so the header takes the tag's length plus
    // 6 bytes: 11 for "MdNLB", 10 for "Mdss". The stored length counts the payload alone.
    std::vector<std::byte> out;
    for (const char c : tag) out.push_back(static_cast<std::byte>(c));
    ByteSink::appendU16le(out, version);
    ByteSink::appendU32le(out, payload.size());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// The region record's form header and time fields.
void appendRegionTimes(std::vector<std::byte>& out, const PTXMIDIWriter::Region& r) {
    // A lead counts only when the flag is off and the tick is below zero, so a default Region
    // never comes here. The test stands before the length test: a long region with a lead is
    // written in this form, its length held at 2^32 - 1 if larger.
    if (!r.startIsNotNegative && r.leadTick < 0) {
        appendBytes(out, {0x00, 0x51, 0x40, 0x88, 0x08});
        PTXMIDIWriter::appendTickPosition(out, r.sourceOffsetTick);
        ByteSink::appendU32le(out, static_cast<std::uint64_t>(std::min(r.lengthTicks, kU32Max)));
        ByteSink::appendU64le(out, static_cast<std::uint64_t>(r.leadTick));
        ByteSink::appendU64le(out, static_cast<std::uint64_t>(r.leadTick));
        appendFill(out, 8, 0xFF);
    } else if (r.lengthTicks > kLongLengthThreshold) {
        // The length is stored divided by 256, so the bound is the 32-bit limit with eight more
        // bits below it. A length of 16,777,216 is stored as 65,536.
        requireRange(r.lengthTicks, 0, (kU32Max << 8) | 0xFF, "MIDI region '" + r.name + "': length in ticks");
        appendBytes(out, {0x00, 0x51, 0x40, 0x44, 0x08});
        ByteSink::appendUIntLE(
            out,
            static_cast<std::uint64_t>(std::max<std::int64_t>(r.sourceOffsetTick, 0) + PTXMIDIWriter::positionBias), 6);
        ByteSink::appendU32le(out, static_cast<std::uint64_t>(r.lengthTicks >> 8));
        ByteSink::appendU32le(out, 105000);
        appendBytes(out, {0x28, 0x9A, 0x01});
        appendFill(out, 8, 0xFF);
    } else {
        appendBytes(out, {0x01, 0x51, 0x30, 0x00, 0x00});
        PTXMIDIWriter::appendTickPosition(out, r.sourceOffsetTick);
        ByteSink::appendU24le(out, static_cast<std::uint64_t>(r.lengthTicks));
    }
}

// The time fields of a region record as Pro Tools 2018 and later save them.
void appendSavedRegionTimes(std::vector<std::byte>& out, const PTXMIDIWriter::Region& r) {
    const bool lead = !r.startIsNotNegative && r.leadTick < 0;
    // Three bytes is the least width and eight the most: 960 takes three, 16,777,216 takes four.
    // The loop tests the width before it shifts, because shifting a 64-bit value by 64 is
    // undefined. It relies on regionRecord having refused negative lengths, which would look huge
    // once unsigned.
    int lengthWidth = 3;
    if (lead) {
        lengthWidth = 4;
    } else {
        while (lengthWidth < 8 && (static_cast<std::uint64_t>(r.lengthTicks) >> (8 * lengthWidth)) != 0) ++lengthWidth;
    }
    std::uint64_t stamp = lead ? static_cast<std::uint64_t>(r.leadTick) : static_cast<std::uint64_t>(std::max<std::int64_t>(r.sourceOffsetTick, 0));
    // An offset of 0 leaves the width at 0, so no stamp bytes are written; 480 (0x1E0) takes two.
    // A negative offset gives a stamp of 0, while the position field still takes the offset
    // itself.
    int stampWidth = lead ? 8 : 0;
    if (!lead)
        while (stampWidth < 8 && (stamp >> (8 * stampWidth)) != 0) ++stampWidth;
    // The widths sit in half-bytes: a four-byte length gives 40, two-byte stamps give 22, the
    // eight-byte stamps of a lead 88. They must match the bytes appended below, since the fields
    // vary in size.
    appendBytes(out, {0x00, 0x51, static_cast<std::uint8_t>(lengthWidth << 4), static_cast<std::uint8_t>(stampWidth << 4 | stampWidth), 0x08});
    PTXMIDIWriter::appendTickPosition(out, r.sourceOffsetTick);
    ByteSink::appendUIntLE(out, static_cast<std::uint64_t>(lead ? std::min(r.lengthTicks, kU32Max) : r.lengthTicks),
                           lengthWidth);
    ByteSink::appendUIntLE(out, stamp, stampWidth);
    ByteSink::appendUIntLE(out, stamp, stampWidth);
    appendFill(out, 8, 0xFF);
}

}  // namespace

namespace PTXMIDIWriter {

void appendTickPosition(std::vector<std::byte>& out, std::int64_t tick) {
    // The check comes before the bias is added, so the sum can neither overflow nor go below zero.
    // Tick -10^12 is stored as 0 and tick 0 as 10^12.
    requireRange(tick, -positionBias, kFortyBits - positionBias - 1, "tick position");
    ByteSink::appendUIntLE(out, static_cast<std::uint64_t>(tick + positionBias), 5);
}

std::vector<std::byte> block(std::uint16_t blockType, std::uint16_t contentType, std::span<const std::byte> payload) {
    assert(blockType <= 0xFF);  // the high byte of a block type is always zero
    // The two types change places here: this function takes the block type first, PTXBlocks::block
    // the content type first. Both are integers, so a swapped call can still compile.
    return PTXBlocks::block(contentType, static_cast<std::uint8_t>(blockType), payload);
}

std::vector<std::byte> regionRecord(const Region& region, RegionForm form) {
    requireRange(region.lengthTicks, 0, INT64_MAX, "MIDI region '" + region.name + "': length in ticks");
    std::vector<std::byte> payload;
    // The length counts bytes, not characters: a letter outside ASCII counts two or more in UTF-8.
    ByteSink::appendU32le(payload, static_cast<std::uint64_t>(static_cast<std::int64_t>(region.name.size())));
    for (const char c : region.name) payload.push_back(static_cast<std::byte>(c));
    if (form == RegionForm::identified) {
        appendRegionTimes(payload, region);
    } else {
        appendSavedRegionTimes(payload, region);
    }
    appendBytes(payload, {0xFE, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0x04, 0x00, 0x04, 0x00});
    appendFill(payload, 21, 0);
    appendBytes(payload, {0xFF, 0xFF, 0xFF, 0xFF});
    switch (form) {
        case RegionForm::identified:
            appendBytes(payload, {0x00, 0x00});
            appendIdentity(payload, region.identity, 16);
            return block(5, PTXContentType::region, payload);
        case RegionForm::proTools2018:
            return block(2, PTXContentType::region, payload);
        case RegionForm::proTools2022:
            appendBytes(payload, {0x00, 0x00});
            return block(4, PTXContentType::region, payload);
    }
    // Each named form returns inside the switch; this line gives the function a value for an enum
    // value outside them.
    return block(5, PTXContentType::region, payload);
}

std::vector<std::byte> regionRow(const Region& region, std::int64_t payloadIndex, RegionForm form) {
    requireRange(payloadIndex, 0, kU32Max, "MIDI region '" + region.name + "': payload index");
    // The index goes behind the finished record block, inside the row's payload but outside the
    // record's own length, so the record's bytes do not depend on it.
    auto payload = regionRecord(region, form);
    ByteSink::appendU32le(payload, static_cast<std::uint64_t>(payloadIndex));
    return block(1, PTXContentType::midiRegionRow, payload);
}

std::vector<std::byte> noteListChunk(std::span<const MIDINoteOut> notes) {
    // Every note is checked before a byte is built, so the narrowing casts below cannot cut a
    // value. The start tick is checked here too, because the message of appendTickPosition would
    // not name the note.
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const auto& n = notes[i];
        const std::string note = "MIDI note " + std::to_string(i) + ": ";
        requireRange(n.noteNumber, 0, 127, note + "note number");
        requireRange(n.velocity, 0, 127, note + "velocity");
        requireRange(n.lengthTicks, 0, kU32Max, note + "length in ticks");
        requireRange(n.startTick, -positionBias, kFortyBits - positionBias - 1, note + "start tick");
    }
    std::vector<std::byte> payload;
    const auto count = static_cast<std::int64_t>(notes.size());
    ByteSink::appendU32le(payload, static_cast<std::uint64_t>(count));
    // A note takes 35 bytes in this list. With 11 in the second list and one state byte, n notes
    // make a payload of 22 + 47n bytes: 22 for none, 116 for two.
    for (const auto& n : notes) {
        appendTickPosition(payload, n.startTick);
        appendBytes(payload, {0x00, 0x00, 0x40, static_cast<std::uint8_t>(n.noteNumber)});
        ByteSink::appendU32le(payload, static_cast<std::uint64_t>(n.lengthTicks));
        appendBytes(payload, {0x00, 0x00, 0x00, 0x40, static_cast<std::uint8_t>(n.velocity), 0x40});
        for (int i = 0; i < 2; ++i) {
            appendFill(payload, 7, 0);
            appendBytes(payload, {0x40});
        }
    }
    // The second list repeats each note's pitch, length, velocity and release
    // velocity (11 bytes a note), as every note list Pro Tools saved does.
    ByteSink::appendU32le(payload, static_cast<std::uint64_t>(count));
    // The stride of the entries below: 1 byte of pitch, 4 of length and 6 around the velocity. It
    // has to change with them.
    ByteSink::appendU32le(payload, static_cast<std::uint64_t>(11));
    for (const auto& n : notes) {
        appendBytes(payload, {static_cast<std::uint8_t>(n.noteNumber)});
        ByteSink::appendU32le(payload, static_cast<std::uint64_t>(n.lengthTicks));
        appendBytes(payload, {0x00, 0x00, 0x00, 0x40, static_cast<std::uint8_t>(n.velocity), 0x40});
    }
    // Then one byte of state a note (0: none), after the header the saved lists hold.
    ByteSink::appendU32le(payload, static_cast<std::uint64_t>(count));
    appendBytes(payload, {0x01, 0x00, 0x01, 0x00, 0x00, 0x00});
    appendFill(payload, static_cast<std::size_t>(count), 0);
    return chunk("MdNLB", 3, payload);
}

std::vector<std::byte> controllerLaneChunk(const MIDIControllerLaneOut& lane) {
    requireRange(lane.type, 1, 255, "MIDI controller lane type");  // a lane of type 0 reads as no lane
    requireRange(lane.number, 0, 255, "MIDI controller number");
    for (std::size_t i = 0; i < lane.points.size(); ++i) {
        const std::string point = "MIDI controller " + std::to_string(lane.number) + " point " + std::to_string(i) + ": ";
        requireRange(lane.points[i].first, -positionBias, kFortyBits - positionBias - 1, point + "tick");
        // Pitch bend is signed (centred on 0): stored as a 32-bit two's complement value.
        if (lane.type == 1)
            requireRange(lane.points[i].second, std::numeric_limits<std::int32_t>::min(),
                         std::numeric_limits<std::int32_t>::max(), point + "value");
        else
            requireRange(lane.points[i].second, 0, 255, point + "value");
    }
    std::vector<std::byte> header;
    appendBytes(header, {static_cast<std::uint8_t>(lane.type), static_cast<std::uint8_t>(lane.number), 0, 0, 0});
    std::vector<std::byte> points;
    ByteSink::appendU32le(points, static_cast<std::uint64_t>(static_cast<std::int64_t>(lane.points.size())));
    // A point takes 12 bytes for either kind of lane: 5 of position, 3 fixed, 4 of value. The type
    // changes only how the last four are filled.
    for (const auto& [tick, value] : lane.points) {
        appendTickPosition(points, tick);
        appendBytes(points, {0x00, 0x00, 0x40});
        // Going through 32 bits keeps the upper half of the 64-bit argument zero: -1 is passed as
        // 0xFFFFFFFF and stored as four FF bytes.
        if (lane.type == 1) {
            ByteSink::appendU32le(
                points, static_cast<std::uint64_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(value))));
        } else {
            appendBytes(points, {static_cast<std::uint8_t>(value), 0, 0, 0});
        }
    }
    auto payload = chunk("Mdss", 1, header);
    const auto cd = chunk("MdCD", 1, points);
    payload.insert(payload.end(), cd.begin(), cd.end());
    return chunk("MdCDS", 2, payload);
}

std::vector<std::byte> clipChunk(const MIDIClipPayloadOut& clip) {
    auto payload = noteListChunk(clip.notes);
    ByteSink::appendU32le(payload, static_cast<std::uint64_t>(static_cast<std::int64_t>(clip.lanes.size())));
    for (const auto& lane : clip.lanes) {
        const auto bytes = controllerLaneChunk(lane);
        payload.insert(payload.end(), bytes.begin(), bytes.end());
    }
    // A clip without notes or lanes gets this end chunk as well. The inner chunk is a temporary
    // read through a span, and it lives until the statement ends, after the outer chunk has copied
    // it.
    const std::vector<std::byte> emptyList(4, std::byte{0});
    const auto end = chunk("MdES", 1, chunk("MdTEL", 1, emptyList));
    payload.insert(payload.end(), end.begin(), end.end());
    appendBytes(payload, {0, 0, 0, 0, 0x2A, 0, 0, 0});
    appendIdentity(payload, clip.identity, 8);
    appendBytes(payload, {0x01});
    return chunk("MdChun", 1, payload);
}

namespace {

// The u32 count, then one chunk per payload, in order, behind what `out` holds.
void appendClipChunkList(std::vector<std::byte>& out, std::span<const MIDIClipPayloadOut> payloads) {
    ByteSink::appendU32le(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(payloads.size())));
    // One clip's bytes are released before the next clip is built, so beside `out` only a single
    // chunk is held at a time.
    for (const auto& payload : payloads) {
        const auto bytes = clipChunk(payload);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
}

}  // namespace

std::vector<std::byte> clipChunkList(std::span<const MIDIClipPayloadOut> payloads) {
    std::vector<std::byte> out;
    appendClipChunkList(out, payloads);
    return out;
}

std::vector<std::byte> clipChunkListBlock(std::span<const MIDIClipPayloadOut> payloads) {
    // The chunks are built once to size the block and once into it: its room is
    // taken once, at its size, and never grown by copies (at 100,000 items the
    // list is some 25 MB).
    std::int64_t listSize = 4;
    for (const auto& payload : payloads) listSize += static_cast<std::int64_t>(clipChunk(payload).size());
    // The stored size counts the two bytes of the content type as well, hence the + 2. The list
    // size itself began at 4, for the count.
    const auto header = PTXBlocks::headerWord(PTXContentType::midiEventData, listSize + 2, 1);
    std::vector<std::byte> out;
    out.reserve(header.size() + static_cast<std::size_t>(listSize));
    out.insert(out.end(), header.begin(), header.end());
    // The header is already written, so this second build has to give the same number of bytes as
    // the first. That holds while clipChunk depends on its argument alone.
    appendClipChunkList(out, payloads);
    assert(out.size() == header.size() + static_cast<std::size_t>(listSize));
    return out;
}

}  // namespace PTXMIDIWriter
