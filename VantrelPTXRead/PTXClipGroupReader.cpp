// Clip groups: the group table of the clip-group owners, the member clips on the
// rows of the later timeline owners, and the expansion of a group clip into the
// members it shows.
#include "VantrelPTXRead/PTXClipGroupReader.h"

#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/detail/PTXBytes.h"
#include "VantrelPTXRead/PTXClipGainReader.h"
#include "VantrelPTXRead/PTXTimeReader.h"
#include "VantrelPTXRead/PTXTimelineRowReader.h"

#include <algorithm>
#include <limits>
#include <set>

namespace bytes = detail::PTXBytes;

namespace PTXClipGroupReader {
using BlockHeader = PTXReader::BlockHeader;
using ClipGroupPlacement = PTXReader::ClipGroupPlacement;
using ClipGroupRegionInfo = PTXReader::ClipGroupRegionInfo;
using ClipGroupMemberModern = PTXReader::ClipGroupMemberModern;
using ClipGroupMemberRows = PTXReader::ClipGroupMemberRows;
using GroupExpansion = PTXReader::GroupExpansion;
using GroupedRecord = PTXReader::GroupedRecord;
}  // namespace PTXClipGroupReader

namespace {

using Breakpoints = std::vector<std::pair<std::int64_t, double>>;

// The furthest field read is the four-byte end at 65, so 65 + 4 = 69; one check against this bound
// covers the reads at 21, 37, 49 and 65.
constexpr std::int64_t kSpanFieldsEnd = 69;  // the span's fields end 69 bytes after its payload start

// The value of a clip-gain envelope at x: held before the first and after the
// last point, straight between two points.
double valueAt(const Breakpoints& points, double x) {
    // An empty list has no front or back to read, so it must be caught before the two clamps
    // below.
    if (points.empty()) return 0;
    // The clamps also settle a single-point envelope: any x lies at or before it, or at or after
    // it, and the loop is not needed. Points must be in ascending position.
    if (x <= static_cast<double>(points.front().first)) return points.front().second;
    if (x >= static_cast<double>(points.back().first)) return points.back().second;
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        const auto& [ap, ag] = points[k];
        const auto& [bp, bg] = points[k + 1];
        if (static_cast<double>(ap) <= x && x <= static_cast<double>(bp)) {
            // Keeps the division below from dividing by a zero-width segment.
            if (ap == bp) return bg;
            // With points (100, -6) and (200, 0), x = 150 gives -6 + 50 / 100 * 6 = -3. At an
            // inner point the segment ending there answers, as the first match returns.
            return ag + (x - static_cast<double>(ap)) / static_cast<double>(bp - ap) * (bg - ag);
        }
    }
    // Ordered points do not get here, since the clamps and the segments together cover every x.
    return points.back().second;
}

// Signed overflow is undefined in C++, so the builtin does the addition and reports it. The
// callers differ in what they make of nothing: the window's end stays open, while a member's start
// causes that member to be skipped.
std::optional<std::int64_t> checkedSum(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
    return sum;
}

// Gain of a member under its group: one level when neither carries an
// envelope, else one envelope in the member's source coordinates holding the
// points of both.
void applyMemberGain(const PTXReader::ClipGroupMemberModern& member, const std::optional<ClipGainEntry>& group,
                     PTXClipPlacement& placement) {
    // No group counts as a gain of 0, which leaves the member's own gain unchanged in the sums
    // below.
    const double groupGain = group ? group->gain : 0;
    // With two plain levels the sum is enough: group -3 and member -2 give -5, and extraPoints
    // stays unset.
    if (!member.gainBreakpoints && !(group && group->hasEnvelope)) {
        placement.gain = groupGain + member.gainDB;
        return;
    }
    const auto sourceStart = member.sourceStartSamples;
    const auto position = member.positionSamples;
    // The set sorts the positions and merges equal ones, so the envelope comes out ascending, as
    // valueAt expects of its input. Both edges of the member are put in first, so the envelope has
    // a value there even if no point of either curve falls on them.
    std::set<std::int64_t> at{sourceStart, sourceStart + member.lengthSamples};
    // Group points are positions on the group's inner timeline and are moved into the member's
    // source. With position 5000 and source start 1000, a point at 5200 becomes 5200 - 5000 + 1000
    // = 1200. The comparisons are strict because the edges are already in the set.
    if (group)
        for (const auto& [p, gain] : group->points)
            if (p > position && p < position + member.lengthSamples) at.insert(p - position + sourceStart);
    // These points are already in source coordinates and go in as they are, including those
    // outside the member's stretch.
    if (member.gainBreakpoints)
        for (const auto& [p, gain] : *member.gainBreakpoints) at.insert(p);
    Breakpoints envelope;
    // The sum of two straight-line curves bends only where one of them bends, so sampling both at
    // the collected positions is enough between the member's edges. For the group, t is mapped
    // back: 1200 - 1000 + 5000 = 5200.
    for (const auto t : at) {
        const double groupPart = group && !group->points.empty()
                                     ? valueAt(group->points, static_cast<double>(t - sourceStart + position))
                                     : groupGain;
        const double memberPart = member.gainBreakpoints && !member.gainBreakpoints->empty()
                                      ? valueAt(*member.gainBreakpoints, static_cast<double>(t))
                                      : member.gainDB;
        envelope.emplace_back(t, groupPart + memberPart);
    }
    // The single level is the envelope's last value. It has to be read before the next line moves
    // the envelope away.
    placement.gain = envelope.empty() ? 0 : envelope.back().second;
    placement.extraPoints = std::make_shared<const Breakpoints>(std::move(envelope));
}

}  // namespace

// Walks owner, group row, then spans and region blocks. The position of a group in the result is
// its number: expandGroupedPlacement looks groups up by the region index of the grouped record, so
// the order must stay as read.
std::vector<PTXReader::ClipGroupRegionInfo> PTXClipGroupReader::readClipGroups(PTXReader& reader) {
    std::vector<ClipGroupRegionInfo> groups;
    const auto table = PTXClipGainReader::readClipGainTable(reader);
    const auto& data = reader.sessionBytes();
    for (const auto& entry : reader.entries()) {
        if (entry.contentType != PTXContentType::clipGroupOwner) continue;
        for (const auto& group : reader.childBlocks(PTXContentType::clipGroupRow, std::pair{entry.payloadStart, entry.end})) {
            ClipGroupRegionInfo info;
            for (const auto& span : reader.childBlocks(PTXContentType::clipGroupSpan, std::pair{group.payloadStart, group.end})) {
                const auto S = span.payloadStart;
                // A span too short for its fields is passed over, and the other spans of the group
                // still count.
                if (!bytes::spans(data, S, kSpanFieldsEnd)) continue;
                const std::int64_t position = bytes::u32(data, S + 21, "span position");
                const std::int64_t end = bytes::u32(data, S + 65, "span end");
                // Empty and reversed spans are dropped, so a stored length is always positive:
                // position 48000 and end 144000 give 96000. try_emplace keeps the first span at a
                // position and ignores later ones.
                if (position < end)
                    info.members.try_emplace(position, ClipGroupPlacement{
                                                           .innerStartSamples = reader.readBiasedPosition40(S + 49),
                                                           .lengthSamples = end - position,
                                                           .memberRowIndex = bytes::u32(data, S + 37, "member row index"),
                                                       });
            }
            // The first region block with a usable name decides the group's clip gain.
            for (const auto& region : reader.childBlocks(PTXContentType::region, std::pair{group.payloadStart, group.end})) {
                const auto R = region.payloadStart;
                // The length prefix must lie inside both the region block and the session before
                // it is read.
                if (R + 4 > region.end || !bytes::spans(data, R, 4)) continue;
                const auto n = bytes::u32(data, R, "group region name length");
                // A usable name has 1 to 199 bytes and ends before the block does, with at least
                // one byte after it. A region that fails this is passed over and the next one is
                // tried.
                if (n < 1 || n > 199 || R + 4 + n >= region.end) continue;
                if (const auto row = PTXClipGainReader::regionClipGainRow(reader, region)) {
                    // Rows count from 0, so a row equal to the table's size is already out of
                    // range.
                    if (*row < table.size())
                        info.clipGain = table[*row];
                    else
                        reader.noteDiagnostic({"clip group", region.offset,
                                        "PTX clip group region at byte " + std::to_string(region.offset) +
                                            " of the de-scrambled session names clip-gain row " + std::to_string(*row) +
                                            " of " + std::to_string(table.size()) + "; the group is left without clip gain."});
                }
                // Stands outside the row check on purpose of the rule above: a named region
                // without a usable row ends the search too, and later regions are not asked.
                break;
            }
            // Pushed even without spans or gain, because leaving a group out would shift the
            // numbers of all groups after it.
            groups.push_back(std::move(info));
        }
    }
    return groups;
}

// The index of an entry in the result is the member row that spans name and that
// expandGroupedPlacement looks up, counted through all given owners without a restart.
PTXReader::ClipGroupMemberRows PTXClipGroupReader::readClipGroupMemberRows(const PTXReader& reader, 
    std::span<const BlockHeader> owners, const std::vector<PTXRegion>& regions,
    const std::map<std::int64_t, ClipGainEntry>& clipGains) {
    ClipGroupMemberRows memberRows;
    const auto& data = reader.sessionBytes();
    const auto size = static_cast<std::int64_t>(data.size());
    for (const auto& owner : owners)
        for (const auto& row : reader.childBlocks(PTXContentType::timelineRow, std::pair{owner.payloadStart, owner.end})) {
            // The entry is made before any record is read, so a row without member clips still
            // takes its place in the numbering.
            auto& members = memberRows.emplace_back();
            for (const auto& item : PTXTimelineRowReader::timelineRowItems(reader, row))
                for (const auto& record : reader.childBlocks(PTXContentType::timelineItemRecord, std::pair{item.payloadStart, item.end})) {
                    const auto P = record.offset;
                    // The furthest byte read directly is P + 44, so the item must reach to P + 45,
                    // and the item itself must end within the session.
                    if (P < 0 || item.end > size || P + 45 > item.end) continue;
                    const int kind = bytes::u8(data, P + 24, "record kind");
                    const std::int64_t regionIndex = bytes::u32(data, P + 11, "region index");
                    // A non-zero fade marker means the record is not a member clip. The bound on
                    // the region index must hold here, since expandGroupedPlacement uses the
                    // stored index to fetch the region's label.
                    if (bytes::u8(data, P + 44, "fade marker") != 0 || kind < 1 || kind > 3 ||
                        regionIndex >= static_cast<std::int64_t>(regions.size()))
                        continue;
                    const auto& region = regions[static_cast<std::size_t>(regionIndex)];
                    ClipGroupMemberModern member{
                        .regionName = region.name,
                        .regionIndex = regionIndex,
                        .positionSamples = reader.readBiasedPosition40(P + 16),
                        .lengthSamples = region.lengthC > 0 ? region.lengthC : region.length,
                        .sourceStartSamples = region.sourceOffset,
                        .isMuted = bytes::u8(data, P + 9, "mute") != 0,
                        .sourceFile = region.sourceFile,
                    };
                    // gainBreakpoints is set only for a real envelope, as its presence alone makes
                    // applyMemberGain build one. A region without an entry keeps the member's
                    // default gain.
                    if (const auto gain = clipGains.find(regionIndex); gain != clipGains.end()) {
                        member.gainDB = gain->second.gain;
                        if (gain->second.hasEnvelope) member.gainBreakpoints = gain->second.points;
                    }
                    members.push_back(std::move(member));
                }
        }
    return memberRows;
}

// Decodes the group clip, finds the window of the inner timeline it shows, picks the member row,
// and places each member that starts in the window. The expansion is changed through its counters,
// so records must be passed in their order on the track.
void PTXClipGroupReader::expandGroupedPlacement(const PTXReader& reader, const GroupedRecord& grouped, GroupExpansion& expansion,
                                              std::vector<PTXClipPlacement>& placements) {
    const auto P = grouped.record.offset;
    const auto where = "PTX clip group record at byte " + std::to_string(P) + " of the de-scrambled session on track \"" +
                       grouped.trackName + "\"";
    auto group = PTXTimelineRowReader::decodePlacementRecord(reader, grouped.record, grouped.itemEnd, grouped.trackName, grouped.channelIndex,
                                       expansion.regions, expansion.clipGains);
    if (!group) return;
    // Kept because group->start is overwritten below for tick-based rows, while the spans are
    // looked up by the stored position first.
    const auto decodedStart = group->start;
    try {
        if (grouped.tickBased) {
            // The offset is taken off after the conversion, in samples: a start of 96000 with
            // offset 4800 becomes 91200. The ticks are then derived again from the result so that
            // both describe the same place.
            const auto s = PTXTimeReader::samplesFromTicks(reader, decodedStart) - group->regionStartOffset.value_or(0);
            group->start = s;
            group->startTicks = PTXTimeReader::ticksFromSamples(reader, s);
        }
    } catch (const PTXPositionConversionError& fault) {
        reader.noteDiagnostic({"clip group", P, where + " is skipped: " + fault.what()});
        return;
    }

    // The span the group clip shows, found by its position as stored, then as placed.
    std::int64_t windowStart = 0;
    // Without a group entry the window runs from 0 to the largest value, so no upper limit cuts
    // off members.
    std::int64_t windowEnd = std::numeric_limits<std::int64_t>::max();
    std::optional<ClipGainEntry> groupGain;
    std::optional<std::int64_t> memberRow;
    const bool hasGroup = group->regionIndex < static_cast<std::int64_t>(expansion.groups.size());
    if (hasGroup) {
        const auto& info = expansion.groups[static_cast<std::size_t>(group->regionIndex)];
        auto span = info.members.find(decodedStart);
        if (span == info.members.end()) span = info.members.find(group->start);
        if (span == info.members.end()) {
            reader.noteDiagnostic({"clip group", P, where + " shows clip group " + std::to_string(group->regionIndex) +
                                                 ", which has no span at position " + std::to_string(decodedStart) +
                                                 "; its member clips are not placed."});
            // Returns before the counter is raised, as do the earlier exits.
            return;
        }
        windowStart = span->second.innerStartSamples;
        // Inner start 10000 and length 48000 give the window 10000 to 58000. If the sum overflows,
        // the end stays at the largest value.
        windowEnd = checkedSum(windowStart, span->second.lengthSamples).value_or(windowEnd);
        groupGain = info.clipGain;
        memberRow = span->second.memberRowIndex;
    }

    // Without a group entry the member row follows from how many grouped
    // records this track channel has shown so far.
    const auto key = grouped.trackName + "_ch" + std::to_string(grouped.channelIndex);
    // n is the count before this record, 0 for the first. It is raised for records with a group
    // entry as well, which keeps the count right for a later one without.
    const auto n = expansion.counters[key]++;
    if (!memberRow) {
        const auto rows = expansion.rowCounts.find(grouped.trackName);
        // For a track with 2 rows, the third record (n = 2) on channel 1 uses row 2 * 2 + 1 = 5. A
        // track without a row count is taken to have one.
        memberRow = n * (rows != expansion.rowCounts.end() ? rows->second : 1) + grouped.channelIndex;
    }
    if (*memberRow < 0 || *memberRow >= static_cast<std::int64_t>(expansion.memberRows.size())) {
        // With neither a group nor a member row there is nothing to expand, so the record is
        // placed as an ordinary clip.
        if (!hasGroup) {
            placements.push_back(std::move(*group));
            return;
        }
        reader.noteDiagnostic({"clip group", P, where + " names member row " + std::to_string(*memberRow) + " of " +
                                             std::to_string(expansion.memberRows.size()) +
                                             "; its member clips are not placed."});
        return;
    }

    for (const auto& member : expansion.memberRows[static_cast<std::size_t>(*memberRow)]) {
        // Only the member's start is tested, and the end is exclusive: the window 10000 to 58000
        // takes starts 10000 and 57999 but not 58000. Lengths are left as they are.
        if (member.positionSamples < windowStart || member.positionSamples >= windowEnd) continue;
        // Moves the member from the inner timeline to the track: 15000 - 10000 + 91200 = 96200.
        const auto start = checkedSum(member.positionSamples - windowStart, group->start);
        // The 0 for an overflowed start only fills the field; the check below skips such a member
        // before it is added. A member is muted if either it or the group clip is.
        PTXClipPlacement placement{
            .trackName = group->trackName,
            .regionName = member.regionName,
            .regionIndex = member.regionIndex,
            .start = start.value_or(0),
            .length = member.lengthSamples,
            .rowFlag = group->rowFlag,
            .regionLabel = expansion.regions[static_cast<std::size_t>(member.regionIndex)].label,
            .colour = group->colour,
            .hasColourBytes = group->hasColourBytes,
            .isMuted = member.isMuted || group->isMuted,
            .channelIndex = group->channelIndex,
            .sourceFile = member.sourceFile,
        };
        try {
            // Thrown here so that an overflow takes the same path as a failed tick conversion: one
            // diagnostic, and the loop goes on with the next member.
            if (!start) throw PTXPositionConversionError("the member's start does not fit 64 bits");
            if (grouped.tickBased) placement.startTicks = PTXTimeReader::ticksFromSamples(reader, *start);
        } catch (const PTXPositionConversionError& fault) {
            reader.noteDiagnostic({"clip group", P, where + ": member \"" + member.regionName + "\" is skipped: " + fault.what()});
            continue;
        }
        applyMemberGain(member, groupGain, placement);
        placements.push_back(std::move(placement));
    }
}
