// The MIDI read graph: MIDI regions joined to their event chunks and to the
// timeline items that place them on MIDI and Instrument tracks.
#include "VantrelPTXRead/PTXMIDIReader.h"

#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/detail/PTXBytes.h"
#include "VantrelPTXRead/PTXBlockLocator.h"
#include "VantrelPTXRead/PTXMIDIEventReader.h"
#include "VantrelPTXRead/PTXMIDITrackReader.h"
#include "VantrelPTXRead/PTXTimeReader.h"

#include <algorithm>
#include <set>

namespace bytes = detail::PTXBytes;

namespace PTXMIDIReader {
using MIDIReadGraph = PTXReader::MIDIReadGraph;
}  // namespace PTXMIDIReader

namespace {

constexpr std::int64_t kBias = 1'000'000'000'000;

struct MIDIRegion {
    std::string name;
    std::int64_t start = 0;
    std::int64_t length = 0;
    std::int64_t ordinal = -1;
    std::vector<std::byte> uuid;
};

std::int64_t unsignedValue(std::span<const std::byte> data, std::int64_t offset, int width) {
    if (width <= 0 || width > 8) return 0;  // wider fields take their bytes but read as 0
    std::uint64_t value = 0;
    const auto stored = bytes::take(data, offset, width, "MIDI region value");
    for (int k = 0; k < width; ++k) value |= std::to_integer<std::uint64_t>(stored[static_cast<std::size_t>(k)]) << (8 * k);
    return static_cast<std::int64_t>(value & 0x7FFF'FFFF'FFFF'FFFF);
}

// Start and length of a MIDI region record after its name (at E). The byte at
// E + 1 holds the widths of the first value (low nibble) and of the start (high
// nibble), the byte at E + 2 those of the third value and of the length; the
// values follow from E + 4. Regions written as loops carry 0x01 at E + 1 (no
// start) and a three-byte length; the widths read every form the sessions hold.
void readStartAndLength(std::span<const std::byte> data, std::int64_t E, std::int64_t regionEnd, MIDIRegion& region) {
    if (!bytes::spans(data, E, 4) || E + 4 > regionEnd) return;
    const int first = bytes::u8(data, E + 1, "MIDI region widths");
    const int second = bytes::u8(data, E + 2, "MIDI region widths");
    const int w1 = first & 0x0F, w2 = first >> 4, w3 = second & 0x0F, w4 = second >> 4;
    const auto startAt = E + 4 + w1;
    const auto lengthAt = startAt + w2 + w3;
    if (lengthAt + w4 > regionEnd || !bytes::spans(data, E, lengthAt + w4 - E)) return;
    if (w2 > 0) {
        const auto v = unsignedValue(data, startAt, w2);
        // A small stored start is kept only in the record form that says so
        // (0x40 0x88); the other forms give 0 for it.
        const bool keepsSmall = second == 0x40 && bytes::u8(data, E + 3, "MIDI region layout") == 0x88;
        region.start = v > kBias / 2 ? v - kBias : (keepsSmall ? v : 0);
    }
    region.length = unsignedValue(data, lengthAt, w4);
}

}  // namespace

PTXReader::MIDIReadGraph PTXMIDIReader::readMIDIGraph(const PTXReader& reader, const std::map<std::string, PTXTrack>& tracks) {
    // MIDI is read wherever its blocks are: no generation of the format starts
    // its counted registry with the row type this graph was once gated on.
    MIDIReadGraph graph;
    const auto& data = reader.sessionBytes();
    const auto count = static_cast<std::int64_t>(data.size());
    std::vector<MIDIRegion> regions;
    if (const auto pairs = PTXBlockLocator::readMIDIRegions(reader))
        for (const auto& [row, block] : *pairs) {
            MIDIRegion region;
            const auto P = block.payloadStart;
            if (auto name = PTXMIDITrackReader::readShortName(reader, P)) {
                region.name = std::move(*name);
                readStartAndLength(data, P + 4 + static_cast<std::int64_t>(bytes::u32(data, P, "name length")), block.end, region);
            }
            const auto R = row.end;
            region.ordinal = R >= 4 && bytes::spans(data, R - 4, 4) ? bytes::u32(data, R - 4, "MIDI chunk ordinal") : -1;
            if (R - 20 >= row.payloadStart && R - 4 <= count) {
                const auto uuid = bytes::take(data, R - 20, 16, "MIDI region identity");
                region.uuid.assign(uuid.begin(), uuid.end());
            }
            regions.push_back(std::move(region));
        }
    const auto clips = PTXMIDIEventReader::readMIDIClipData(reader);
    const auto hasClip = [&](const MIDIRegion& r) { return r.ordinal >= 0 && r.ordinal < static_cast<std::int64_t>(clips.size()); };

    std::set<std::size_t> placed;
    for (const auto& record : PTXMIDITrackReader::readMIDIPlaylistRows(reader, tracks))
        for (const auto& item : reader.childBlocks(PTXContentType::timelineItemRecord, std::pair{record.row.payloadStart, record.row.end})) {
            const auto P = item.payloadStart;
            if (item.end < P + 16 || P + 16 > count) continue;
            const int kind = bytes::u8(data, P + 15, "item kind");
            if (kind < 1 || kind > 3) continue;
            const auto index = static_cast<std::size_t>(bytes::u32(data, P + 2, "MIDI region index"));
            if (index >= regions.size() || !hasClip(regions[index])) continue;
            std::int64_t position = reader.readBiasedPosition40(P + 7);
            if ((bytes::u8(data, P + 14, "item flags") & 0x40) == 0) {
                try {
                    position = PTXTimeReader::ticksFromSamples(reader, position);
                } catch (const PTXPositionConversionError& fault) {
                    reader.noteDiagnostic({"MIDI item", item.offset, "PTX MIDI item at byte " + std::to_string(item.offset) +
                                                                   " of the de-scrambled session is skipped: " + fault.what()});
                    continue;
                }
            }
            placed.insert(index);
            const auto& region = regions[index];
            const auto& clip = clips[static_cast<std::size_t>(region.ordinal)];
            std::int64_t extent = 0;
            for (const auto& note : clip.notes) extent = std::max(extent, note.positionTick + note.lengthTick);
            for (const auto& lane : clip.controllerLanes)
                for (const auto& event : lane.events) extent = std::max(extent, event.first);
            graph.placements.push_back({record.trackName, region.name, position, region.length > 0 ? region.length : extent,
                                        bytes::u8(data, P, "item mute") != 0, region.start, clip.notes, clip.controllerLanes,
                                        static_cast<std::int64_t>(index), region.ordinal, region.uuid, clip.clipID,
                                        record.isActive ? std::nullopt : std::optional(record.playlistName)});
        }
    for (std::size_t index = 0; index < regions.size(); ++index) {
        const auto& region = regions[index];
        if (placed.contains(index) || !hasClip(region)) continue;
        const auto& clip = clips[static_cast<std::size_t>(region.ordinal)];
        graph.poolSources.push_back({region.name, region.length, region.start, clip.notes, clip.controllerLanes,
                                     static_cast<std::int64_t>(index), region.ordinal, region.uuid, clip.clipID});
    }
    return graph;
}
