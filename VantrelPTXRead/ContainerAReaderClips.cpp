// The audio clips placed on the timeline rows of the first timeline owner.
#include "VantrelPTXRead/ContainerAReader.h"

#include "VantrelCore/Rules/QRBColorMap.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/detail/PTXBytes.h"

namespace bytes = detail::PTXBytes;

namespace {

// Both limits feed the layout test in decodePlacementRecord, and they differ at the boundary: a
// record size of exactly 1,000,001 meets the first, while a position of exactly 17,280,000,000
// does not exceed the second.
constexpr std::int64_t kAlternativeSizeLimit = 1'000'001;
constexpr std::int64_t kAlternativePositionLimit = 17'280'000'000;

struct RowTrack {
    ContainerAReader::BlockHeader row;
    std::string track;
};

}  // namespace

// Direct items come first and grouped items are appended after them, so the result need not follow
// byte order when a group precedes a direct item. Clip ordinals inherit this order.
std::vector<ContainerAReader::BlockHeader> ContainerAReader::timelineRowItems(const BlockHeader& row) const {
    auto items = childBlocks(PTXContentType::timelineItem, std::pair{row.payloadStart, row.end});
    for (const auto& group : childBlocks(PTXContentType::timelineItemGroup, std::pair{row.payloadStart, row.end}))
        appendMatchingBlocks(group.payloadStart, group.end, PTXContentType::timelineItem, items);
    return items;
}

// The row's own label wins if it names a known track. An absent, empty or unknown label falls back
// to the playlist name stored for the row's ordinal, which must also be a known track. With
// neither, the caller drops the row.
std::optional<std::string> ContainerAReader::timelineRowTrack(const BlockHeader& row, std::int64_t ordinal,
                                                              const std::map<std::string, PTXTrack>& tracks,
                                                              const std::map<std::int64_t, std::string>& playlistRows) const {
    auto label = lengthPrefixedString(row.payloadStart);
    if (label && !label->empty() && tracks.contains(*label)) return label;
    const auto playlist = playlistRows.find(ordinal);
    if (playlist != playlistRows.end() && tracks.contains(playlist->second)) return playlist->second;
    return std::nullopt;
}

bool ContainerAReader::isTickBasedRow(const BlockHeader& row) const {
    // The timebase is the second-to-last byte of the row: a row ending at 100 is read at 98. A row
    // whose byte cannot be read counts as not tick-based.
    return row.end >= 2 && bytes::spans(sessionBytes_, row.end - 2, 1) && bytes::u8(sessionBytes_, row.end - 2, "row timebase") == 2;
}

// Counts rows by label alone, without the playlist fallback of timelineRowTrack, so a track found
// only through that fallback is absent from the map.
std::map<std::string, std::int64_t> ContainerAReader::readClipNames(const std::map<std::string, PTXTrack>& tracks) const {
    std::map<std::string, std::int64_t> counts;
    const auto owners = readTimelineOwners();
    if (!owners) return counts;
    const auto& owner = owners->front();
    for (const auto& row : childBlocks(PTXContentType::timelineRow, std::pair{owner.payloadStart, owner.end})) {
        const auto label = lengthPrefixedString(row.payloadStart);
        if (label && tracks.contains(*label)) ++counts[*label];
    }
    return counts;
}

std::optional<PTXClipPlacement> ContainerAReader::decodePlacementRecord(const BlockHeader& record, std::int64_t itemEnd,
                                                                        const std::string& trackName, std::int64_t channelIndex,
                                                                        const std::vector<PTXRegion>& regions,
                                                                        const std::map<std::int64_t, ClipGainEntry>& clipGains) const {
    const auto P = record.offset;
    const auto& data = sessionBytes_;
    // The furthest byte read below is P + 44, so a record at 100 needs an item end of at least
    // 145. The bound is the enclosing item's end, not the record's own.
    if (itemEnd > static_cast<std::int64_t>(data.size()) || P + 45 > itemEnd) return std::nullopt;
    PTXClipPlacement clip{.trackName = trackName, .channelIndex = channelIndex};
    const std::int64_t position = readBiasedPosition40(P + 16);
    const auto at9 = bytes::u32(data, P + 9, "record field");
    // A large size or position is not enough: the field at P + 9 must also be nonzero, because
    // this layout takes its start from there. In the regular layout the first of those bytes is
    // the mute flag.
    const bool alternative =
        (static_cast<std::int64_t>(record.size) >= kAlternativeSizeLimit || position > kAlternativePositionLimit) && at9 != 0;
    if (alternative) {
        // Records that refer to their region by a 16-bit index in the size field.
        clip.regionIndex = bytes::u16(data, P + 4, "alternative region index");
        clip.start = at9;
    } else {
        const int kind = bytes::u8(data, P + 24, "record kind");
        // Records with a fade marker or a kind outside 1 to 3 yield no clip, and the caller passes
        // over them without a diagnostic.
        if (bytes::u8(data, P + 44, "fade marker") != 0 || kind < 1 || kind > 3) return std::nullopt;
        clip.regionIndex = bytes::u32(data, P + 11, "region index");
        clip.start = position;
        clip.isMuted = bytes::u8(data, P + 9, "mute") != 0;
        const auto low = bytes::u8(data, P + 25, "colour");
        const auto high = bytes::u8(data, P + 26, "colour");
        // The pair FE FF means no colour bytes. The palette lookup still runs for it, so this flag
        // is what tells the two cases apart.
        clip.hasColourBytes = !(low == 0xFE && high == 0xFF);
        clip.colour = QRBColorMap::rgbForPTXPaletteIndex(low, high);
        clip.rowFlag = true;
    }
    // An index outside the region list does not discard the clip. With 10 regions, index 10 gives
    // a clip named "region_10" whose length and source fields keep their defaults.
    if (clip.regionIndex >= 0 && clip.regionIndex < static_cast<std::int64_t>(regions.size())) {
        const auto& region = regions[static_cast<std::size_t>(clip.regionIndex)];
        clip.regionName = region.name;
        clip.length = region.lengthC > 0 ? region.lengthC : region.length;
        clip.sourceFile = region.sourceFile;
        clip.regionStartOffset = region.startOffset;
        clip.regionLabel = region.label;
    } else {
        clip.regionName = "region_" + std::to_string(clip.regionIndex);
    }
    // Gain is keyed by region index, so placements of the same region get the same gain.
    if (const auto gain = clipGains.find(clip.regionIndex); gain != clipGains.end()) clip.gain = gain->second.gain;
    return clip;
}

// Builds the gain lookup and group data first, then resolves rows to tracks, and finally decodes
// records row by row. Flagged group records are expanded into members; the others become one clip
// each.
std::vector<PTXClipPlacement> ContainerAReader::readClipPlacements(const std::map<std::string, PTXTrack>& tracks,
                                                                   const std::vector<PTXRegion>& regions,
                                                                   std::optional<std::map<std::int64_t, std::int64_t>> clipGainIndex) {
    std::vector<PTXClipPlacement> clips;
    const auto owners = readTimelineOwners();
    if (!owners) return clips;

    // Region index -> clip-gain row.
    const auto table = readClipGainTable();
    // An index passed by the caller replaces the one read from the session, even if it is empty.
    const auto index = clipGainIndex ? *clipGainIndex : readClipGainIndexByRegion();
    std::map<std::int64_t, ClipGainEntry> clipGains;
    // Joins region to gain through the record offset: if region 3 has offset 500 and the index
    // maps 500 to row 2, clipGains[3] becomes table[2]. Regions missing a link get no entry.
    for (std::size_t i = 0; i < regions.size(); ++i) {
        if (!regions[i].recordOffset) continue;
        const auto row = index.find(*regions[i].recordOffset);
        if (row != index.end() && row->second < static_cast<std::int64_t>(table.size()))
            clipGains[static_cast<std::int64_t>(i)] = table[static_cast<std::size_t>(row->second)];
    }
    const auto memberRows = readClipGroupMemberRows(std::span(*owners).subspan(1), regions, clipGains);
    const auto groups = readClipGroups();

    const auto& owner = owners->front();
    const auto playlistRows = readPlaylistNamesByTimelineRow();
    std::vector<RowTrack> rows;
    const auto found = childBlocks(PTXContentType::timelineRow, std::pair{owner.payloadStart, owner.end});
    // The ordinal counts every row found, including those dropped here, because the playlist names
    // are keyed by it.
    for (std::size_t i = 0; i < found.size(); ++i)
        if (auto track = timelineRowTrack(found[i], static_cast<std::int64_t>(i), tracks, playlistRows))
            rows.push_back({found[i], std::move(*track)});

    std::map<std::string, std::int64_t> rowCounts;
    // Totals must be complete before decoding starts, since group expansion works with them.
    for (const auto& [row, track] : rows) ++rowCounts[track];
    std::map<std::string, std::int64_t> groupCounters;
    GroupExpansion expansion{memberRows, groups, rowCounts, groupCounters, regions, clipGains};

    std::map<std::string, std::int64_t> channelOf;
    std::map<std::string, std::int64_t> placedOn;
    const auto& data = sessionBytes_;
    for (const auto& [row, track] : rows) {
        const bool tickBased = isTickBasedRow(row);
        // Channels follow row order within a track: its first row is 0, its second 1, even if a
        // row holds no clips.
        const auto channel = channelOf[track]++;
        for (const auto& item : timelineRowItems(row))
            for (const auto& record : childBlocks(PTXContentType::timelineItemRecord, std::pair{item.payloadStart, item.end})) {
                const auto P = record.offset;
                // Without member rows there is nothing to expand, so a flagged record is decoded
                // as a regular clip.
                if (P + 28 <= item.end && bytes::u8(data, P + 27, "group flag") == 1 && !memberRows.empty()) {
                    std::vector<PTXClipPlacement> members;
                    expandGroupedPlacement({record, item.end, track, channel, tickBased}, expansion, members);
                    for (auto& member : members) {
                        // Members and single clips share one counter per track, which runs on
                        // across its rows. Skipped records use no number.
                        member.ordinal = placedOn[track]++;
                        clips.push_back(std::move(member));
                    }
                    continue;
                }
                auto clip = decodePlacementRecord(record, item.end, track, channel, regions, clipGains);
                if (!clip) continue;
                try {
                    const auto offset = clip->regionStartOffset.value_or(0);
                    if (tickBased) {
                        // The region offset is in samples, so ticks are converted before
                        // subtracting: a start converting to 48,000 with offset 1,000 gives
                        // 47,000, and startTicks is then derived from that.
                        const auto samples = samplesFromTicks(clip->start) - offset;
                        clip->start = samples;
                        clip->startTicks = ticksFromSamples(samples);
                    } else {
                        clip->start -= offset;
                    }
                } catch (const PTXPositionConversionError& fault) {
                    // A failed conversion costs only this clip; decoding goes on with the next
                    // record.
                    noteDiagnostic({"clip", P, "PTX clip record at byte " + std::to_string(P) +
                                                   " of the de-scrambled session is skipped: " + fault.what()});
                    continue;
                }
                clip->ordinal = placedOn[track]++;
                clips.push_back(std::move(*clip));
            }
    }
    return clips;
}
