/*
 * Builds the bytes of the MIDI timeline registry from the inside out. Each placement becomes a
 * fixed-size record, is wrapped in an item and joins the others of its lane in a row; the rows
 * then go behind a count into the registry block. Each level encloses the finished result of the
 * one below, so a block is made only when its contents are complete. The functions share no state,
 * and a number that doesn't fit its field throws.
 */
#include "VantrelPTXWrite/MIDI/PTXMIDITimeline.h"

#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"

#include <algorithm>
#include <array>

namespace {

using Bytes = std::vector<std::byte>;

constexpr std::array<std::uint8_t, 20> kRecordTail = {0x03, 0xFE, 0xFF, 0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF,
                                                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};

// The values of a row's display state that the 0x103D block holds; the form of
// Pro Tools 2022 and later has two zero bytes more.
constexpr std::array<std::uint8_t, 57> kDisplayValues = {
    0x45, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4C, 0x0D, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4C, 0xFD,
    0x40, 0x05, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};

// The rest of the display state behind its 0x103D block, the same in both forms.
constexpr std::array<std::uint8_t, 84> kDisplayRest = {
    0x00, 0x00, 0x64, 0x00, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0xA6, 0x0E, 0x00, 0x00,
    0x00, 0x00, 0x00, 0xC0, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x64, 0x00,
    0x00, 0xE8, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x32, 0xAA, 0x05, 0x00, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0x01, 0x00, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x3C, 0x00, 0x00};

void put(Bytes& out, std::span<const std::uint8_t> bytes) {
    for (const auto b : bytes) out.push_back(std::byte{b});
}

// The lane's display state: a 0x2502 block holding four bytes, a 0x103D block
// (block type 2 and 57 values as Pro Tools 2018 to 2021 save it, as the sessions
// of Pro Tools 2019.6 and 2020.9 hold it; block type 4 and two zero bytes more
// in later versions) and the rest of the state.
Bytes displayBlock(bool from2022) {
    // The vector starts as zeros and the copy fills the first 57 bytes, so the later form's two
    // extra bytes stay zero at the end.
    Bytes values(kDisplayValues.size() + (from2022 ? 2 : 0), std::byte{0});
    std::transform(kDisplayValues.begin(), kDisplayValues.end(), values.begin(), [](std::uint8_t b) { return std::byte{b}; });
    // PTXBlocks::block takes the content type first, while the block function called in
    // PTXMIDIWriter below takes the block type first.
    const auto inner = PTXBlocks::block(PTXContentType::timelineRowDisplayValues103D, from2022 ? 4 : 2, values);
    ByteSink payload({.thrower = BuildFailure::fromSink});
    for (const std::uint8_t b : {0x01, 0x01, 0x00, 0x01}) payload.u8(b, "display lead");
    payload.bytes(inner, "display values");
    payload.bytes(std::as_bytes(std::span(kDisplayRest)), "display rest");
    // The size field counts 2 bytes of content type, 4 lead bytes, 66 for the inner block and 84
    // for the rest, which is 156; the later form's two extra bytes give 158.
    return PTXBlocks::block(PTXContentType::timelineRowDisplay2502, 2, payload.take());
}

// Throws instead of cutting off high bits, since a shortened index or count would still look like
// a valid number.
void checkedU32(Bytes& out, std::int64_t value, const std::string& what) {
    if (value < 0 || value > 0xFFFFFFFF)
        throw BuildFailure::of(BuildFailure::Code::midi, what + " " + std::to_string(value) +
                                                             " does not fit the session's field (0 to 4294967295).");
    ByteSink::appendU32le(out, static_cast<std::uint64_t>(value));
}

}  // namespace

namespace PTXMIDIWriter {

Bytes placementRecord(const MIDIPlacementOut& placement) {
    Bytes out{static_cast<std::byte>(placement.muted ? 1 : 0), std::byte{0}};
    checkedU32(out, placement.regionIndex, "A MIDI clip's region index");
    out.push_back(std::byte{0});
    // Both branches fill eight bytes, so the tail starts at byte 15 either way: a sample start is
    // four bytes and four zeros, a tick start five bytes and three more ending in 0x40. With 7
    // bytes before and 20 after, the record has 35. When startSample is present, startTick is not
    // read.
    if (placement.startSample) {
        checkedU32(out, *placement.startSample, "A MIDI clip's start sample");
        out.insert(out.end(), 4, std::byte{0});
    } else {
        appendTickPosition(out, placement.startTick);
        put(out, std::array<std::uint8_t, 3>{0x00, 0x00, 0x40});
    }
    put(out, kRecordTail);
    return out;
}

Bytes placementItem(const MIDIPlacementOut& placement) {
    // Each wrapping adds a nine-byte header: 35 bytes become 44, then 53.
    const auto record = block(10, PTXContentType::timelineItemRecord, placementRecord(placement));
    return block(1, PTXContentType::midiTimelineBlock1056, record);
}

Bytes timelineRow(const std::string& name, const std::vector<MIDIPlacementOut>& placements, std::span<const std::byte> identity,
                  bool rowFlag, TimelineRowForm form) {
    Bytes payload;
    // The length counts bytes, not characters, and no terminator follows the name.
    checkedU32(payload, static_cast<std::int64_t>(name.size()), "A MIDI lane name's length");
    for (const char c : name) payload.push_back(static_cast<std::byte>(c));
    checkedU32(payload, static_cast<std::int64_t>(placements.size()), "The number of clips on a MIDI lane");
    for (const auto& p : placements) {
        const auto item = placementItem(p);
        payload.insert(payload.end(), item.begin(), item.end());
    }
    const auto state = std::byte{static_cast<std::uint8_t>(rowFlag ? 2 : 1)};
    // The two Pro Tools forms return from the switch; only identified leaves it and goes on below.
    switch (form) {
        case TimelineRowForm::proTools2018: {
            const auto display = displayBlock(false);
            payload.insert(payload.end(), display.begin(), display.end());
            payload.push_back(state);
            return block(3, PTXContentType::midiTimelineRow, payload);
        }
        case TimelineRowForm::proTools2022: {
            const auto display = displayBlock(true);
            payload.insert(payload.end(), display.begin(), display.end());
            payload.push_back(state);
            return block(3, PTXContentType::midiTimelineRow, payload);
        }
        case TimelineRowForm::identified:
            break;
    }
    // The display state, the state byte and four zero bytes, then the identity.
    const auto display = displayBlock(true);
    payload.insert(payload.end(), display.begin(), display.end());
    payload.push_back(state);
    payload.insert(payload.end(), 4, std::byte{0});
    // midiRowIdentity looks for the same tag, 0x2A as a 32-bit number, right before the eight
    // identity bytes of a track row.
    put(payload, std::array<std::uint8_t, 4>{0x2A, 0x00, 0x00, 0x00});
    for (std::size_t i = 0; i < 8; ++i) payload.push_back(i < identity.size() ? identity[i] : std::byte{0});
    // Example: the name "Bass" without clips takes 4 + 4 bytes, the clip count 4, the display
    // block 165 and the fields behind it 1 + 4 + 4 + 8, a payload of 194 bytes.
    return block(4, PTXContentType::midiTimelineRow, payload);
}

TimelineRowForm timelineRowFormOf(std::span<const std::byte> session) {
    const auto first = PTXStructureIndex::Entry::read(session, PTXStructureIndex::rootOffset);
    if (!first || first->contentType != PTXContentType::sessionBlock2067)
        throw BuildFailure::of(
            BuildFailure::Code::midi,
            "The session does not start with its version block (0x2067 at byte 31), so the form of its MIDI "
            "timeline rows is not known.");
    const auto version = first->blockType;
    // The result is never identified, yet that is the default form of timelineRow and
    // timelineRegistry, so a caller must pass this result on to get rows that match the session.
    if (version == 0x0a) return TimelineRowForm::proTools2018;
    if (version == 0x0b) return TimelineRowForm::proTools2022;
    throw BuildFailure::of(BuildFailure::Code::midi,
                           "No form of MIDI timeline rows is known for the session's version byte " +
                               std::to_string(version) + " (byte 32).");
}

// The rows keep the order of tracks and share one form. Without tracks the block still holds its
// count, zero.
Bytes timelineRegistry(const std::vector<MIDITrackTimelineOut>& tracks, TimelineRowForm form) {
    Bytes payload;
    checkedU32(payload, static_cast<std::int64_t>(tracks.size()), "The number of MIDI lanes");
    for (const auto& t : tracks) {
        const auto row = timelineRow(t.name, t.placements, t.identity, t.rowFlag, form);
        payload.insert(payload.end(), row.begin(), row.end());
    }
    return block(1, PTXContentType::midiTimelineRegistry, payload);
}

}  // namespace PTXMIDIWriter
