// The rows of the timeline owners: their items, the track a row belongs to, its
// timebase, and the clip record of an item.
#include "VantrelPTXRead/PTXTimelineRowReader.h"

#include "VantrelCore/Rules/QRBColorMap.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/detail/PTXBytes.h"

namespace bytes = detail::PTXBytes;

namespace PTXTimelineRowReader {
using BlockHeader = PTXReader::BlockHeader;
}  // namespace PTXTimelineRowReader

namespace {

// A record of at least this size, or with a position above the next limit, can be in the
// alternative layout that decodePlacementRecord handles.
constexpr std::int64_t kAlternativeSizeLimit = 1'000'001;
constexpr std::int64_t kAlternativePositionLimit = 17'280'000'000;

}  // namespace

// Grouped items are appended after the row's own, so the result follows nesting and not
// necessarily the order in the file.
std::vector<PTXReader::BlockHeader> PTXTimelineRowReader::timelineRowItems(const PTXReader& reader, const BlockHeader& row) {
    auto items = reader.childBlocks(PTXContentType::timelineItem, std::pair{row.payloadStart, row.end});
    for (const auto& group : reader.childBlocks(PTXContentType::timelineItemGroup, std::pair{row.payloadStart, row.end}))
        reader.scanChildBlocks(PTXContentType::timelineItem, group.payloadStart, group.end, items);
    return items;
}

// The label wins over the playlist. `ordinal` must be the row's number among all rows of the
// owner, since that is the key of playlistRows. With no result, readClipPlacements leaves the row
// out.
std::optional<std::string> PTXTimelineRowReader::timelineRowTrack(const PTXReader& reader, const BlockHeader& row, std::int64_t ordinal,
                                                              const std::map<std::string, PTXTrack>& tracks,
                                                              const std::map<std::int64_t, std::string>& playlistRows) {
    auto label = reader.lengthPrefixedString(row.payloadStart);
    if (label && !label->empty() && tracks.contains(*label)) return label;
    const auto playlist = playlistRows.find(ordinal);
    if (playlist != playlistRows.end() && tracks.contains(playlist->second)) return playlist->second;
    return std::nullopt;
}

bool PTXTimelineRowReader::isTickBasedRow(const PTXReader& reader, const BlockHeader& row) {
    // The two range tests must precede the read: a row ending at byte 500 has its timebase at byte
    // 498, which has to lie inside the session.
    return row.end >= 2 && bytes::spans(reader.sessionBytes(), row.end - 2, 1) && bytes::u8(reader.sessionBytes(), row.end - 2, "row timebase") == 2;
}

// Decodes one of two record layouts, then fills in the region's data and gain by region index. The
// start is returned as stored, in ticks or samples, and without the region's start offset removed;
// readClipPlacements does both.
std::optional<PTXClipPlacement> PTXTimelineRowReader::decodePlacementRecord(const PTXReader& reader, const BlockHeader& record, std::int64_t itemEnd,
                                                                        const std::string& trackName, std::int64_t channelIndex,
                                                                        const std::vector<PTXRegion>& regions,
                                                                        const std::map<std::int64_t, ClipGainEntry>& clipGains) {
    const auto P = record.offset;
    const auto& data = reader.sessionBytes();
    // The furthest byte read below is P + 44, so 45 bytes have to fit in the item, and the item in
    // the session. That covers the unchecked reads of both layouts.
    if (itemEnd > static_cast<std::int64_t>(data.size()) || P + 45 > itemEnd) return std::nullopt;
    PTXClipPlacement clip{.trackName = trackName, .channelIndex = channelIndex};
    const std::int64_t position = reader.readBiasedPosition40(P + 16);
    const auto at9 = bytes::u32(data, P + 9, "record field");
    // The bytes at P + 9 have two meanings: a 32-bit start in the alternative layout, and a mute
    // byte in the normal one. A zero there always selects the normal layout, however large the
    // size or position.
    const bool alternative =
        (static_cast<std::int64_t>(record.size) >= kAlternativeSizeLimit || position > kAlternativePositionLimit) && at9 != 0;
    if (alternative) {
        // Records that refer to their region by a 16-bit index in the size field.
        clip.regionIndex = bytes::u16(data, P + 4, "alternative region index");
        // Mute, colour and row flag are not read in this layout and keep their defaults.
        clip.start = at9;
    } else {
        const int kind = bytes::u8(data, P + 24, "record kind");
        // A set fade marker or a kind outside 1 to 3 means that the record places no clip.
        if (bytes::u8(data, P + 44, "fade marker") != 0 || kind < 1 || kind > 3) return std::nullopt;
        clip.regionIndex = bytes::u32(data, P + 11, "region index");
        clip.start = position;
        clip.isMuted = bytes::u8(data, P + 9, "mute") != 0;
        const auto low = bytes::u8(data, P + 25, "colour");
        const auto high = bytes::u8(data, P + 26, "colour");
        // Only the exact pair FE FF counts as having no colour; FE with any other second byte is a
        // colour. The palette lookup runs in both cases, so the flag is what tells them apart.
        clip.hasColourBytes = !(low == 0xFE && high == 0xFF);
        clip.colour = QRBColorMap::rgbForPTXPaletteIndex(low, high);
        clip.rowFlag = true;
    }
    if (clip.regionIndex >= 0 && clip.regionIndex < static_cast<std::int64_t>(regions.size())) {
        const auto& region = regions[static_cast<std::size_t>(clip.regionIndex)];
        clip.regionName = region.name;
        // A positive lengthC takes precedence over the plain length.
        clip.length = region.lengthC > 0 ? region.lengthC : region.length;
        clip.sourceFile = region.sourceFile;
        clip.regionStartOffset = region.startOffset;
        clip.regionLabel = region.label;
    } else {
        // An index outside the region list still gives a clip, named for example region_12, but
        // without length, source or offset from a region.
        clip.regionName = "region_" + std::to_string(clip.regionIndex);
    }
    // The gain belongs to the region, so every placement of one region gets the same value.
    if (const auto gain = clipGains.find(clip.regionIndex); gain != clipGains.end()) clip.gain = gain->second.gain;
    return clip;
}
