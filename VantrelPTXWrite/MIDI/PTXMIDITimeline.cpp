#include "VantrelPTXWrite/MIDI/PTXMIDITimeline.h"

#include <array>

namespace {

using Bytes = std::vector<std::byte>;

constexpr std::array<std::uint8_t, 20> kRecordTail = {0x03, 0xFE, 0xFF, 0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF,
                                                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};

// The lane's display state: a 0x2502 block holding a 0x103D block, then the
// state byte (index 165) and four zero bytes.
constexpr std::array<std::uint8_t, 170> kRowTail = {
    0x5A, 0x02, 0x00, 0x9E, 0x00, 0x00, 0x00, 0x02, 0x25, 0x01, 0x01, 0x00, 0x01, 0x5A, 0x04, 0x00,
    0x3D, 0x00, 0x00, 0x00, 0x3D, 0x10, 0x45, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4C,
    0x0D, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x4C, 0xFD, 0x40, 0x05, 0x00, 0x00, 0x00, 0x03, 0x00,
    0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x64, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
    0x00, 0x00, 0x00, 0x64, 0x00, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0xA6, 0x0E,
    0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
    0x00, 0x64, 0x00, 0x00, 0xE8, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x32, 0xAA,
    0x05, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0x01, 0x00, 0x7F, 0x00, 0x00,
    0x00, 0x00, 0x3C, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00};

void put(Bytes& out, std::span<const std::uint8_t> bytes) {
    for (const auto b : bytes) out.push_back(std::byte{b});
}

void checkedU32(Bytes& out, std::int64_t value, const std::string& what) {
    if (value < 0 || value > 0xFFFFFFFF)
        throw PTXMIDIError(what + " " + std::to_string(value) + " does not fit the session's field (0 to 4294967295).");
    PTXMIDIWriter::appendUInt32(out, value);
}

}  // namespace

namespace PTXMIDIWriter {

Bytes placementRecord(const MIDIPlacementOut& placement) {
    Bytes out{static_cast<std::byte>(placement.muted ? 1 : 0), std::byte{0}};
    checkedU32(out, placement.regionIndex, "A MIDI clip's region index");
    out.push_back(std::byte{0});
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
    const auto record = block(10, 0x104F, placementRecord(placement));
    return block(1, 0x1056, record);
}

Bytes timelineRow(const std::string& name, const std::vector<MIDIPlacementOut>& placements, std::span<const std::byte> identity,
                  bool rowFlag) {
    Bytes payload;
    checkedU32(payload, static_cast<std::int64_t>(name.size()), "A MIDI lane name's length");
    for (const char c : name) payload.push_back(static_cast<std::byte>(c));
    checkedU32(payload, static_cast<std::int64_t>(placements.size()), "The number of clips on a MIDI lane");
    for (const auto& p : placements) {
        const auto item = placementItem(p);
        payload.insert(payload.end(), item.begin(), item.end());
    }
    auto tail = kRowTail;
    tail[rowFlagIndex] = rowFlag ? 2 : 1;
    put(payload, tail);
    put(payload, std::array<std::uint8_t, 4>{0x2A, 0x00, 0x00, 0x00});
    for (std::size_t i = 0; i < 8; ++i) payload.push_back(i < identity.size() ? identity[i] : std::byte{0});
    return block(4, 0x1057, payload);
}

Bytes timelineRegistry(const std::vector<MIDITrackTimelineOut>& tracks) {
    Bytes payload;
    checkedU32(payload, static_cast<std::int64_t>(tracks.size()), "The number of MIDI lanes");
    for (const auto& t : tracks) {
        const auto row = timelineRow(t.name, t.placements, t.identity, t.rowFlag);
        payload.insert(payload.end(), row.begin(), row.end());
    }
    return block(1, 0x1058, payload);
}

}  // namespace PTXMIDIWriter
