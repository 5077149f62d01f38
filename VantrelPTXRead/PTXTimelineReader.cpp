// The audio clips placed on the timeline rows of the first timeline owner.
#include "VantrelPTXRead/PTXTimelineReader.h"

#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/detail/PTXBytes.h"
#include "VantrelPTXRead/PTXBlockLocator.h"
#include "VantrelPTXRead/PTXClipGainReader.h"
#include "VantrelPTXRead/PTXClipGroupReader.h"
#include "VantrelPTXRead/PTXPlaylistReader.h"
#include "VantrelPTXRead/PTXTimeReader.h"
#include "VantrelPTXRead/PTXTimelineRowReader.h"

namespace bytes = detail::PTXBytes;

namespace PTXTimelineReader {
using GroupExpansion = PTXReader::GroupExpansion;
}  // namespace PTXTimelineReader

namespace {

// A timeline row with the track it was resolved to. Rows without a track never get one, so the
// counting and the placing in readClipPlacements go over the same rows.
struct RowTrack {
    PTXReader::BlockHeader row;
    std::string track;
};

}  // namespace

// Counts timeline rows by label and reads no clips: two rows labelled with the same known track
// give that track 2. Rows whose label is not a known track are left out, including those that
// readClipPlacements can still assign through their playlist.
std::map<std::string, std::int64_t> PTXTimelineReader::readClipNames(const PTXReader& reader, const std::map<std::string, PTXTrack>& tracks) {
    std::map<std::string, std::int64_t> counts;
    const auto owners = PTXBlockLocator::readTimelineOwners(reader);
    if (!owners) return counts;
    const auto& owner = owners->front();
    for (const auto& row : reader.childBlocks(PTXContentType::timelineRow, std::pair{owner.payloadStart, owner.end})) {
        const auto label = reader.lengthPrefixedString(row.payloadStart);
        if (label && tracks.contains(*label)) ++counts[*label];
    }
    return counts;
}

// Gathers the gains by region, the group members and the track of each row first, then decodes
// every item record row by row. The clips come out in that reading order and are not sorted by
// position.
std::vector<PTXClipPlacement> PTXTimelineReader::readClipPlacements(PTXReader& reader, const std::map<std::string, PTXTrack>& tracks,
                                                                   const std::vector<PTXRegion>& regions,
                                                                   std::optional<std::map<std::int64_t, std::int64_t>> clipGainIndex) {
    std::vector<PTXClipPlacement> clips;
    const auto owners = PTXBlockLocator::readTimelineOwners(reader);
    if (!owners) return clips;

    // Region index -> clip-gain row.
    const auto table = PTXClipGainReader::readClipGainTable(reader);
    const auto index = clipGainIndex ? *clipGainIndex : PTXClipGainReader::readClipGainIndexByRegion(reader);
    std::map<std::int64_t, ClipGainEntry> clipGains;
    // Links a region to its gain in two steps: a region with record offset 5,000, which the index
    // maps to row 7, gets table[7] under its own index. A region without an offset, or whose row
    // lies past the table, has no entry and so no gain.
    for (std::size_t i = 0; i < regions.size(); ++i) {
        if (!regions[i].recordOffset) continue;
        const auto row = index.find(*regions[i].recordOffset);
        if (row != index.end() && row->second < static_cast<std::int64_t>(table.size()))
            clipGains[static_cast<std::int64_t>(i)] = table[static_cast<std::size_t>(row->second)];
    }
    // The first owner holds the timeline itself; the owners after it are searched for group
    // members. The subspan needs at least one owner in the list.
    const auto memberRows = PTXClipGroupReader::readClipGroupMemberRows(reader, std::span(*owners).subspan(1), regions, clipGains);
    const auto groups = PTXClipGroupReader::readClipGroups(reader);

    const auto& owner = owners->front();
    const auto playlistRows = PTXPlaylistReader::readPlaylistNamesByTimelineRow(reader);
    std::vector<RowTrack> rows;
    const auto found = reader.childBlocks(PTXContentType::timelineRow, std::pair{owner.payloadStart, owner.end});
    // The index counts every row found, including those dropped for lack of a track, because
    // playlistRows is keyed by that number. Counting the kept rows instead would shift the
    // playlist names.
    for (std::size_t i = 0; i < found.size(); ++i)
        if (auto track = PTXTimelineRowReader::timelineRowTrack(reader, found[i], static_cast<std::int64_t>(i), tracks, playlistRows))
            rows.push_back({found[i], std::move(*track)});

    // The counts have to be complete before the expansion is built from them, so this is a pass of
    // its own.
    std::map<std::string, std::int64_t> rowCounts;
    for (const auto& [row, track] : rows) ++rowCounts[track];
    std::map<std::string, std::int64_t> groupCounters;
    GroupExpansion expansion{memberRows, groups, rowCounts, groupCounters, regions, clipGains};

    // Both counters run per track across all its rows. The first row of a track is channel 0 and
    // the second is channel 1, while the clip ordinals continue from one row to the next.
    std::map<std::string, std::int64_t> channelOf;
    std::map<std::string, std::int64_t> placedOn;
    const auto& data = reader.sessionBytes();
    for (const auto& [row, track] : rows) {
        const bool tickBased = PTXTimelineRowReader::isTickBasedRow(reader, row);
        const auto channel = channelOf[track]++;
        for (const auto& item : PTXTimelineRowReader::timelineRowItems(reader, row))
            for (const auto& record : reader.childBlocks(PTXContentType::timelineItemRecord, std::pair{item.payloadStart, item.end})) {
                const auto P = record.offset;
                // The length test comes first so that byte 27 is read only inside the item. A
                // flagged record without any member rows to expand is decoded below like a plain
                // clip.
                if (P + 28 <= item.end && bytes::u8(data, P + 27, "group flag") == 1 && !memberRows.empty()) {
                    std::vector<PTXClipPlacement> members;
                    PTXClipGroupReader::expandGroupedPlacement(reader, {record, item.end, track, channel, tickBased}, expansion, members);
                    // Members draw their ordinals from the same counter as plain clips. The
                    // group's own record does not become a clip.
                    for (auto& member : members) {
                        member.ordinal = placedOn[track]++;
                        clips.push_back(std::move(member));
                    }
                    continue;
                }
                auto clip = PTXTimelineRowReader::decodePlacementRecord(reader, record, item.end, track, channel, regions, clipGains);
                if (!clip) continue;
                // A position that does not convert costs only this clip: it is reported as a
                // diagnostic and the loop goes on.
                try {
                    const auto offset = clip->regionStartOffset.value_or(0);
                    if (tickBased) {
                        // The region's start offset is in samples, so the tick position is
                        // converted before it is subtracted, and the ticks are then derived from
                        // the shifted start. At 120 BPM and 48 kHz, tick 1,920,000 is sample
                        // 48,000; an offset of 12,000 leaves 36,000, which is tick 1,440,000.
                        const auto samples = PTXTimeReader::samplesFromTicks(reader, clip->start) - offset;
                        clip->start = samples;
                        clip->startTicks = PTXTimeReader::ticksFromSamples(reader, samples);
                    } else {
                        clip->start -= offset;
                    }
                } catch (const PTXPositionConversionError& fault) {
                    reader.noteDiagnostic({"clip", P, "PTX clip record at byte " + std::to_string(P) +
                                                   " of the de-scrambled session is skipped: " + fault.what()});
                    continue;
                }
                // Taken only once the clip is certain, so skipped records leave no gap in the
                // numbering.
                clip->ordinal = placedOn[track]++;
                clips.push_back(std::move(*clip));
            }
    }
    return clips;
}
