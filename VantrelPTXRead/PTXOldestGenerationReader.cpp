// The oldest generation ("oldest-0002"): its audio and clock settings, its track
// list, the channel count of each track, the clips (clip groups expanded) and the fades.
#include "VantrelPTXRead/PTXOldestGenerationReader.h"

#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/detail/PTXBytes.h"
#include "VantrelPTXRead/PTXBlockLocator.h"
#include "VantrelPTXRead/PTXFadeReader.h"
#include "VantrelPTXRead/PTXGenerationReader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace bytes = detail::PTXBytes;

namespace PTXOldestGenerationReader {
using GenerationLayout = PTXReader::GenerationLayout;
using OldestNodeSet = PTXReader::OldestNodeSet;
using ClipGroupPlacement = PTXReader::ClipGroupPlacement;
using TrackBlockMapping = PTXReader::TrackBlockMapping;
using ClipGroupMember = PTXReader::ClipGroupMember;
}  // namespace PTXOldestGenerationReader

namespace {

constexpr std::uint32_t kNameLimit = 999'999;

std::string at(std::int64_t offset) { return " at byte " + std::to_string(offset) + " of the de-scrambled session"; }

}  // namespace

// Track list ------------------------------------------------------------------------

const std::map<int, std::pair<std::string, std::string>>& PTXOldestGenerationReader::oldestTrackKinds() {
    // Maps the kind byte to the kind word and the format. Entry 0 must stay: readTracks falls back
    // to it with at(0) for a code not listed here, such as 3 or 7, so that track appears as mono
    // Audio. The map is static, so references into it remain valid after the call.
    static const std::map<int, std::pair<std::string, std::string>> kinds{
        {0, {"Audio", "mono"}},   {1, {"Audio", "stereo"}},  {2, {"Aux", "stereo"}}, {4, {"Master", "stereo"}},
        {5, {"Master", "stereo"}}, {6, {"Audio", "5.1"}}, {8, {"Video", "mono"}}, {9, {"VCA", "mono"}},
    };
    return kinds;
}

// All or nothing: one unreadable row empties the whole list. An empty map therefore also stands
// for another generation or a missing registry, and only the refusals made below leave a
// diagnostic here.
std::map<std::string, PTXTrack> PTXOldestGenerationReader::readTracks(const PTXReader& reader) {
    if (PTXGenerationReader::detectGenerationLayout(reader) != GenerationLayout::oldest0002) return {};
    const auto registry = PTXGenerationReader::readCountedTrackRegistry(reader);
    if (!registry) return {};
    const auto& data = reader.sessionBytes();
    const auto refuse = [&](std::int64_t offset, const std::string& reason) {
        reader.noteDiagnostic({"oldest track list", offset,
                        "PTX counted track registry row" + at(offset) + " " + reason + "; the session has no tracks."});
        return std::map<std::string, PTXTrack>{};
    };
    std::map<std::string, PTXTrack> tracks;
    // Advances only when a name is added, so the indexes run 0, 1, 2 without gaps in the order the
    // names first appear.
    std::int64_t ordinal = 0;
    for (const auto& row : registry->rows) {
        const auto P = row.payloadStart;
        // Six bytes cover the kind, the zero and the 32-bit name length, so this has to pass
        // before the three reads below.
        if (row.blockType != 2 || row.end < P + 6 || !bytes::spans(data, P, 6))
            return refuse(row.offset, "is not of block type 2 or too short");
        const int kind = bytes::u8(data, P, "track kind");
        const auto length = bytes::u32(data, P + 2, "track name length");
        // The length is tested against the row's end before the name is taken, so a damaged length
        // can't pull in bytes of the next row.
        if (bytes::u8(data, P + 1, "track row zero") != 0 || length < 1 || length > kNameLimit || P + 6 + length > row.end)
            return refuse(row.offset, "does not hold a name of 1 to 999,999 bytes after its kind byte and a zero");
        const auto name = bytes::utf8Text(bytes::take(data, P + 6, length, "track name"));
        if (!name) return refuse(row.offset, "holds a name that is not UTF-8");
        // The oldest sessions hold their rows twice. Rows A, B, A, B give A index 0 and B index 1,
        // and the second pair changes nothing.
        if (tracks.contains(*name)) continue;
        const auto kinds = PTXOldestGenerationReader::oldestTrackKinds().find(kind);
        const auto& [kindWord, format] = kinds != PTXOldestGenerationReader::oldestTrackKinds().end() ? kinds->second : PTXOldestGenerationReader::oldestTrackKinds().at(0);
        tracks[*name] = PTXTrack{.name = *name, .kind = kindWord, .format = format, .index = ordinal++};
    }
    // Cross-checks the names decoded here against the registry's own list; a different count means
    // the rows were read wrongly, and no list is returned.
    if (tracks.size() != registry->names.size())
        return refuse(registry->rows.empty() ? 0 : registry->rows.front().offset,
                      "begins rows naming " + std::to_string(tracks.size()) + " distinct track(s) where the registry lists " +
                          std::to_string(registry->names.size()) + " name(s)");
    return tracks;
}

// Channel counts --------------------------------------------------------------------

std::string PTXOldestGenerationReader::channelBaseName(std::string_view name) {
    // At most one channel suffix is removed, and the match is case-sensitive. No suffix in the
    // list ends with another one, so their order does not matter.
    for (const std::string_view suffix : {".L", ".R", ".C", ".Ls", ".Rs", ".LFE", ".Lfe"})
        if (name.ends_with(suffix)) {
            name.remove_suffix(suffix.size());
            break;
        }
    // A numbered take ("Gtr-02") belongs to the track "Gtr".
    std::size_t digits = 0;
    while (digits < name.size() && name[name.size() - 1 - digits] >= '0' && name[name.size() - 1 - digits] <= '9') ++digits;
    // Removes the digits and the hyphen together: "Gtr-02.L" loses ".L" above and then "-02",
    // leaving "Gtr". "Take7" stays, having no hyphen, and so does "808": there the digits fill the
    // whole name, and testing that first keeps the index from running below 0.
    if (digits > 0 && digits < name.size() && name[name.size() - 1 - digits] == '-') name.remove_suffix(digits + 1);
    return std::string(name);
}

std::map<std::string, std::int64_t> PTXOldestGenerationReader::readChannelFormats(const PTXReader& reader, const std::map<std::string, PTXTrack>& tracks,
                                                                         const std::vector<PTXRegion>& regions) {
    // Counts channels as timeline rows, so a track with two rows of its name gets 2. A track with
    // no row is absent from the map rather than present with 0, which callers have to allow for.
    std::map<std::string, std::int64_t> counts;
    const auto sets = PTXBlockLocator::readOldestNodeSets(reader);
    if (!sets || sets->empty()) return counts;
    const auto& data = reader.sessionBytes();
    // Only the first node set is the session's own timeline. The later ones are the inner
    // timelines of clip groups and would inflate the counts.
    for (const auto& nodeRow : sets->front().rows) {
        const auto name = reader.lengthPrefixedString(nodeRow.row.payloadStart);
        // The row's own name decides when it is a known track. Otherwise the region of the row's
        // first item stands in, cut down to its base name, so a row whose first region is
        // "Gtr-02.R" counts towards "Gtr".
        if (name && !name->empty() && tracks.contains(*name)) {
            ++counts[*name];
            continue;
        }
        if (nodeRow.items.empty()) continue;
        const auto index = bytes::u32(data, nodeRow.items.front().record.offset + 11, "region index");
        // An index past the region list leaves the row uncounted rather than failing the whole
        // call.
        if (index >= regions.size()) continue;
        const auto base = PTXOldestGenerationReader::channelBaseName(regions[index].name);
        if (tracks.contains(base)) ++counts[base];
    }
    return counts;
}

// Clip placements -------------------------------------------------------------------

std::map<std::int64_t, PTXReader::TrackBlockMapping> PTXOldestGenerationReader::readLegacyTrackBlockMap(const PTXReader& reader, 
    const std::map<std::string, PTXTrack>& tracks) {
    // Turns the catalogue around, from track to timeline rows into timeline row to track and
    // channel. If "Gtr" lists rows 4 and 5, entry 4 becomes Gtr channel 0 and entry 5 becomes Gtr
    // channel 1. Clips and fades both consult this before falling back to row names.
    std::map<std::int64_t, TrackBlockMapping> map;
    const auto rows = PTXBlockLocator::readPlaylistCatalogue(reader);
    if (!rows) return map;
    const auto& data = reader.sessionBytes();
    for (const auto& row : *rows) {
        const auto name = reader.lengthPrefixedString(row.payloadStart);
        if (!name) continue;
        // Skips the 4-byte length prefix and the name; the fields after it are found relative to
        // this point.
        const std::int64_t nameEnd = row.payloadStart + 4 + static_cast<std::int64_t>(bytes::u32(data, row.payloadStart, "name length"));
        // Seven bytes reach to the end of the first index: the count at +1 and the first 16-bit
        // index at +5. Rows for names outside the track list are passed over silently.
        if (row.end < nameEnd + 7 || !tracks.contains(*name)) continue;
        const auto count = bytes::u16(data, nameEnd + 1, "row index count");
        for (std::int64_t k = 0; k < count; ++k) {
            const auto entry = nameEnd + 5 + 2 * k;
            // A count larger than the row can hold is tolerated: the indexes that fit are used and
            // the rest ignored.
            if (entry + 2 > row.end) continue;
            const std::int64_t index = bytes::u16(data, entry, "row index");
            // One timeline row claimed twice makes the catalogue ambiguous, so the whole map is
            // dropped instead of letting either claim win. Callers then find no entry and match
            // rows by name.
            if (map.contains(index)) {
                reader.noteDiagnostic({"oldest playlist catalogue", row.offset,
                                "PTX playlist catalogue row" + at(row.offset) + " lists timeline row " +
                                    std::to_string(index) + " a second time; rows are matched to tracks by their names."});
                return {};
            }
            map[index] = {*name, k};
        }
    }
    return map;
}

std::map<std::int64_t, PTXReader::ClipGroupPlacement> PTXOldestGenerationReader::readLegacyClipGroupPlacements(const PTXReader& reader) {
    // Keyed by the position at which the group clip starts, because that is how
    // readLegacyClipPlacements looks it up. Track and row are not part of the key, so group clips
    // that start together share one span.
    std::map<std::int64_t, ClipGroupPlacement> placements;
    const auto groups = PTXBlockLocator::readLegacyClipGroups(reader);
    if (!groups) return placements;
    const auto& data = reader.sessionBytes();
    for (const auto& group : *groups)
        for (const auto& member : group.members) {
            const auto M = member.payloadStart;
            // The last field read is the 32-bit end at M + 65, so 69 bytes are needed.
            if (member.end < M + 69) continue;
            const std::int64_t start = bytes::u32(data, M + 21, "group clip position");
            const std::int64_t end = bytes::u32(data, M + 65, "group clip end");
            // Drops empty and reversed spans, so a stored length is above 0.
            if (start >= end) continue;
            // With the position as the only key, two spans at one position can't be told apart.
            // All spans are dropped, and each group clip then uses the open window.
            if (placements.contains(start)) {
                reader.noteDiagnostic({"oldest clip group", member.offset,
                                "PTX clip group span" + at(member.offset) + " repeats the group clip position " +
                                    std::to_string(start) + "; every group clip shows its whole inner timeline."});
                return {};
            }
            // A group clip from 1,000 to 5,000 gets length 4,000. The first value is where that
            // window begins on the inner timeline, a different scale from the key.
            placements[start] = {reader.readBiasedPosition40(M + 49), end - start, bytes::u32(data, M + 37, "member row index")};
        }
    return placements;
}

namespace {

// The fields of one clip record, decoded before they are checked: the kind must turn out to be 1
// to 3 and the index must lie inside the region list before the record is used.
struct OldestClipRecord {
    bool muted = false;
    std::int64_t regionIndex = 0;
    std::int64_t position = 0;
    int kind = 0;
    bool grouped = false;
};

}  // namespace

std::vector<PTXReader::ClipGroupMember> PTXOldestGenerationReader::readLegacyClipGroupMembers(const PTXReader& reader, 
    std::span<const OldestNodeSet> sets, const std::vector<PTXRegion>& regions,
    const std::map<std::int64_t, ClipGainEntry>& clipGains) {
    // Flattens the inner timelines into one list. A member does not remember which timeline it
    // came from; the window in readLegacyClipPlacements does the selecting. Positions stay on the
    // inner scale here.
    std::vector<ClipGroupMember> members;
    const auto& data = reader.sessionBytes();
    for (const auto& set : sets)
        for (const auto& row : set.rows)
            for (const auto& item : row.items) {
                const auto B = item.record.offset;
                // Byte B + 24, the kind, is the last one read, so 25 bytes are enough.
                if (item.record.end < B + 25) continue;
                const int kind = bytes::u8(data, B + 24, "record kind");
                const std::int64_t index = bytes::u32(data, B + 11, "region index");
                // Records that fail are skipped without a diagnostic. The index test matters
                // beyond this function: readLegacyClipPlacements uses a member's regionIndex to
                // fetch the label without testing it again.
                if (kind < 1 || kind > 3 || index >= static_cast<std::int64_t>(regions.size())) continue;
                const auto& region = regions[static_cast<std::size_t>(index)];
                // Clip gain is keyed by the region's record offset. A region without an offset
                // goes straight to end(), which counts as a gain of 0.
                const auto gain = region.recordOffset ? clipGains.find(*region.recordOffset) : clipGains.end();
                // lengthC takes precedence when it is above 0, otherwise length is used; ungrouped
                // clips follow the same rule, so the two paths must be changed together.
                members.push_back({
                    .regionName = region.name,
                    .regionIndex = index,
                    .positionSamples = reader.readBiasedPosition40(B + 16),
                    .lengthSamples = region.lengthC > 0 ? region.lengthC : region.length,
                    .gainDB = gain != clipGains.end() ? gain->second.gain : 0,
                    .isMuted = bytes::u8(data, B + 9, "mute") != 0,
                    .sourceFile = region.sourceFile,
                });
            }
    return members;
}

std::vector<PTXClipPlacement> PTXOldestGenerationReader::readLegacyClipPlacements(const PTXReader& reader, const std::map<std::string, PTXTrack>& tracks,
                                                                         const std::vector<PTXRegion>& regions,
                                                                         const std::map<std::int64_t, ClipGainEntry>& clipGains) {
    std::vector<PTXClipPlacement> clips;
    const auto sets = PTXBlockLocator::readOldestNodeSets(reader);
    // The test for an empty list must come first, since subspan(1) below needs at least one set.
    if (!sets || sets->empty() || sets->front().rows.empty()) return clips;
    const auto members = PTXOldestGenerationReader::readLegacyClipGroupMembers(reader, std::span(*sets).subspan(1), regions, clipGains);
    const auto groups = PTXOldestGenerationReader::readLegacyClipGroupPlacements(reader);
    const auto rowMap = PTXOldestGenerationReader::readLegacyTrackBlockMap(reader, tracks);
    const auto& data = reader.sessionBytes();
    // Counts only the rows matched by name: the first such "Gtr" row becomes channel 0, the next
    // channel 1. Rows matched through the catalogue bring their channel with them.
    std::map<std::string, std::int64_t> channelByName;
    // The next ordinal for each track. It is shared by all rows of the track, so clips on its
    // second row continue the numbering of the first.
    std::map<std::string, std::int64_t> placedOn;
    const auto& rows = sets->front().rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        std::optional<TrackBlockMapping> target;
        // The catalogue is asked first, the row's own name second. If neither gives a track the
        // target stays empty, and each clip on the row is reported and skipped below.
        if (const auto mapped = rowMap.find(static_cast<std::int64_t>(i)); mapped != rowMap.end()) {
            target = mapped->second;
        } else if (const auto name = reader.lengthPrefixedString(row.row.payloadStart); name && tracks.contains(*name)) {
            target = TrackBlockMapping{*name, channelByName[*name]++};
        }
        for (const auto& item : row.items) {
            // Fade records share the rows with clips; readLegacyFades picks them up in its own
            // pass.
            if (item.isFade) continue;
            const auto B = item.record.offset;
            if (!target) {
                reader.noteDiagnostic({"oldest clip", B, "PTX clip record" + at(B) + " lies on timeline row " + std::to_string(i) +
                                                      ", which names no track; it is skipped."});
                continue;
            }
            // Only the value 1 at B + 27 marks a group clip, while any nonzero byte at B + 9
            // counts as muted.
            const OldestClipRecord record{
                .muted = bytes::u8(data, B + 9, "mute") != 0,
                .regionIndex = bytes::u32(data, B + 11, "region index"),
                .position = reader.readBiasedPosition40(B + 16),
                .kind = bytes::u8(data, B + 24, "record kind"),
                .grouped = bytes::u8(data, B + 27, "group flag") == 1,
            };
            // The index is tested before it is used on the region list. One bad record costs only
            // itself, and the remaining clips are still read.
            if (record.kind < 1 || record.kind > 3 || record.regionIndex >= static_cast<std::int64_t>(regions.size())) {
                reader.noteDiagnostic({"oldest clip", B, "PTX clip record" + at(B) + " of kind " + std::to_string(record.kind) +
                                                      " names region " + std::to_string(record.regionIndex) + " of " +
                                                      std::to_string(regions.size()) + "; it is skipped."});
                continue;
            }
            const auto& region = regions[static_cast<std::size_t>(record.regionIndex)];
            const auto gainEntry = region.recordOffset ? clipGains.find(*region.recordOffset) : clipGains.end();
            const double gain = gainEntry != clipGains.end() ? gainEntry->second.gain : 0;
            // The only place where clips are added, so track, channel and ordinal are set the same
            // way for plain clips and group members. Each call uses up one ordinal.
            const auto place = [&](PTXClipPlacement clip) {
                clip.trackName = target->trackName;
                clip.channelIndex = target->channelIndex;
                clip.ordinal = placedOn[target->trackName]++;
                clips.push_back(std::move(clip));
            };
            // A group clip for which no members were read is placed like a plain clip with its own
            // region, so it still appears on the track.
            if (!record.grouped || members.empty()) {
                place({.regionName = region.name,
                       .regionIndex = record.regionIndex,
                       .start = record.position,
                       .length = region.lengthC > 0 ? region.lengthC : region.length,
                       .gain = gain,
                       .regionLabel = region.label,
                       .isMuted = record.muted,
                       .sourceFile = region.sourceFile});
                continue;
            }
            // Every member of every inner timeline is a candidate; the window
            // of the group clip's span selects.
            std::int64_t windowStart = 0;
            // Without a matching span the window stays open from 0 upwards, and the members are
            // laid out from the start of the inner timeline.
            std::int64_t windowEnd = std::numeric_limits<std::int64_t>::max();
            // A span with inner start 2,000 and length 4,000 selects members from 2,000 up to but
            // not including 6,000.
            if (const auto span = groups.find(record.position); span != groups.end()) {
                windowStart = span->second.innerStartSamples;
                windowEnd = span->second.innerStartSamples + span->second.lengthSamples;
            }
            for (const auto& member : members) {
                // Selection goes by the member's start alone. A member at 1,999 is left out of a
                // window starting at 2,000 however long it is, and a selected one keeps its full
                // length.
                if (member.positionSamples < windowStart || member.positionSamples >= windowEnd) continue;
                // Moves the member from the inner scale to the session's: a group clip at 100,000
                // with its window at 2,000 puts a member at 2,500 on 100,500. The group clip's
                // gain is added to the member's, so -3 and -2 make -5, and a mute on either one
                // mutes the result.
                place({.regionName = member.regionName,
                       .regionIndex = member.regionIndex,
                       .start = record.position + (member.positionSamples - windowStart),
                       .length = member.lengthSamples,
                       .gain = member.gainDB + gain,
                       .regionLabel = regions[static_cast<std::size_t>(member.regionIndex)].label,
                       .isMuted = record.muted || member.isMuted,
                       .sourceFile = member.sourceFile});
            }
        }
    }
    return clips;
}

// Fades -----------------------------------------------------------------------------

std::vector<PTXFade> PTXOldestGenerationReader::readLegacyFades(const PTXReader& reader, const std::map<std::string, PTXTrack>& tracks) {
    std::vector<PTXFade> fades;
    const auto blocks = PTXBlockLocator::readLegacyFadeBlocks(reader);
    if (!blocks) return fades;
    const auto settings = PTXFadeReader::readFadeSettings(reader);
    // Fade records refer to settings by index, so the settings must line up one to one with the
    // fade rows. With a different count an index could select the wrong settings, and no fades are
    // read at all.
    if (settings.size() != blocks->size()) {
        reader.noteDiagnostic({"oldest fade", blocks->empty() ? 0 : blocks->front().offset,
                        "PTX fade list holds " + std::to_string(blocks->size()) + " rows but " +
                            std::to_string(settings.size()) + " fade settings; the session's fades are not read."});
        return fades;
    }
    const auto sets = PTXBlockLocator::readOldestNodeSets(reader);
    if (!sets || sets->empty()) return fades;
    const auto rowMap = PTXOldestGenerationReader::readLegacyTrackBlockMap(reader, tracks);
    const auto& data = reader.sessionBytes();
    const auto& rows = sets->front().rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Matched in the same order as in readLegacyClipPlacements, so a clip and a fade on one
        // row land on the same track. The channel is not kept: a fade present on two rows of a
        // track yields two entries.
        std::optional<std::string> track;
        if (const auto mapped = rowMap.find(static_cast<std::int64_t>(i)); mapped != rowMap.end())
            track = mapped->second.trackName;
        else if (auto name = reader.lengthPrefixedString(rows[i].row.payloadStart); name && tracks.contains(*name))
            track = std::move(name);
        for (const auto& item : rows[i].items) {
            if (!item.isFade) continue;
            const auto B = item.record.offset;
            if (!track) {
                reader.noteDiagnostic({"oldest fade", B, "PTX fade record" + at(B) + " lies on timeline row " + std::to_string(i) +
                                                      ", which names no track; it is skipped."});
                continue;
            }
            // A fade record holds a 16-bit settings index at the place where a clip record holds
            // its 32-bit region index, so the isFade test above has to come first.
            const auto index = bytes::u16(data, B + 11, "fade settings index");
            if (index >= settings.size()) {
                reader.noteDiagnostic({"oldest fade", B, "PTX fade record" + at(B) + " names fade settings " +
                                                      std::to_string(index) + " of " + std::to_string(settings.size()) +
                                                      "; it is skipped."});
                continue;
            }
            const auto& entry = settings[index];
            if (entry.durationSamples <= 0) continue;  // a fade of no length changes nothing
            // The stored position is kept as it is, while the actual start is worked out from it
            // and the settings by PTXFadeReader::fadeStart.
            const auto position = reader.readBiasedPosition40(B + 16);
            fades.push_back({.trackName = *track,
                             .position = position,
                             .kind = entry.direction,
                             .curve = entry.curve,
                             .shape = entry.shape,
                             .settingsLength = entry.durationSamples,
                             .start = PTXFadeReader::fadeStart(entry, position),
                             .shapeParameter = entry.curveSlope});
        }
    }
    return fades;
}

// Session settings ------------------------------------------------------------

const std::map<int, std::string>& PTXOldestGenerationReader::oldestTimecodeRates() {
    // The names are more than labels: readSessionTimecode passes them to
    // PTXSessionHeader::framesPerSecond to get the frame rate. The codes follow no order by rate
    // (5 is 30 drop, 7 is 30), so entries can't be renumbered or derived. An unlisted code makes
    // readSessionTimecode return false.
    static const std::map<int, std::string> rates{
        {0, "23.976 fps"}, {1, "24 fps"},       {2, "25 fps"},        {3, "29.97 fps"},       {4, "29.97 fps drop"},
        {5, "30 fps drop"}, {6, "47.952 fps"},  {7, "30 fps"},        {8, "48 fps"},          {9, "50 fps"},
        {10, "59.94 fps"}, {11, "59.94 fps drop"}, {12, "60 fps"},    {13, "60 fps drop"},    {14, "100 fps"},
        {15, "119.88 fps"}, {16, "119.88 fps drop"}, {17, "120 fps"}, {18, "120 fps drop"},
    };
    return rates;
}

// Everything up to the rate code is checked before a setting is changed, so an early false leaves
// the reader's settings as they were.
bool PTXOldestGenerationReader::readSessionTimecode(PTXReader& reader) {
    if (PTXGenerationReader::detectGenerationLayout(reader) != GenerationLayout::oldest0002) return false;
    const auto& data = reader.sessionBytes();
    const auto audio = reader.singleEntry(PTXContentType::audioSettings);
    // Fields are read from both ends of this block, the code and rate from its start and the float
    // flag and depth from its end. Ten bytes keep all of them inside the payload.
    if (!audio || audio->end < audio->payloadStart + 10 || !bytes::spans(data, audio->payloadStart, audio->end - audio->payloadStart))
        return false;
    const int code = bytes::u8(data, audio->payloadStart + 1, "bit depth code");
    const auto rate = bytes::u32(data, audio->payloadStart + 2, "sample rate");
    const int isFloat = bytes::u8(data, audio->end - 7, "float flag");
    const int depth = bytes::u8(data, audio->end - 5, "bit depth");
    // The depth is stored twice and must agree: code 24 without the float flag needs depth 24, and
    // with the flag set the depth must be 32 whatever the code.
    if ((code != 16 && code != 24 && code != 32) || rate < 8000 || rate > 384000 || isFloat > 1 ||
        depth != (isFloat == 1 ? 32 : code))
        return false;

    const auto clock = reader.singleEntry(PTXContentType::clockSettings);
    if (!clock) return false;
    const auto P = clock->payloadStart;
    const auto length = clock->end - P;
    // Only these two sizes are accepted. The 40-byte form ends with the 11-character length text
    // at +29; the 25-byte form has none.
    if ((length != 40 && length != 25) || !bytes::spans(data, P, length)) return false;
    const auto name = PTXOldestGenerationReader::oldestTimecodeRates().find(bytes::u8(data, P, "timecode rate code"));
    if (name == PTXOldestGenerationReader::oldestTimecodeRates().end()) return false;

    // Works on a copy of the current settings, so values that are not assigned here survive the
    // write back.
    auto settings = reader.sessionSettings();
    settings.sampleRate = rate;
    settings.bitDepth = depth;
    settings.timecodeRateName = name->second;
    // Cleared first, so that a start of 0 or a missing length text does not leave an earlier value
    // standing.
    settings.sessionStartSeconds.reset();
    settings.sessionLengthSeconds.reset();
    // Timecode counts whole frames per second, so 29.97 becomes 30 and a start of 108,000 frames
    // gives 3,600 seconds.
    const double fps = std::round(PTXSessionHeader::framesPerSecond(settings.timecodeRateName));
    const auto frames = bytes::u32(data, P + 9, "session start frames");
    // A start of 0 frames is left unset rather than stored as 0, and the test on fps prevents a
    // division by zero.
    if (frames != 0 && fps > 0) settings.sessionStartSeconds = frames / fps;
    // Written before the length text is looked at, so rate, depth and start stand even if that
    // text makes the call return false below.
    reader.setSessionSettings(settings);
    if (length == 25) return true;
    // The text reads "24:00:00:00" in every later session whatever the start
    // (one of them starts at one hour by its frame count): it is the session's
    // length, not a second start.
    const auto text = bytes::take(data, P + 29, 11, "session length text");
    // Text with bytes above 0x7F is taken as no length at all, and the call still succeeds. ASCII
    // text that can't be parsed as timecode returns false instead.
    if (std::any_of(text.begin(), text.end(), [](std::byte b) { return std::to_integer<int>(b) > 0x7F; })) return true;
    const auto seconds = PTXSessionHeader::timecodeTextSeconds(text, fps);
    if (!seconds) return false;
    // A length of zero stays unset, and the settings written above remain as they are.
    if (*seconds > 0) {
        settings.sessionLengthSeconds = *seconds;
        reader.setSessionSettings(std::move(settings));
    }
    return true;
}
