// MIDI playlist records (which timeline row belongs to which MIDI or Instrument
// track) and the views the import derives from them.
#include "VantrelPTXRead/PTXMIDITrackReader.h"

#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/detail/PTXBytes.h"
#include "VantrelPTXRead/PTXBlockLocator.h"
#include "VantrelPTXRead/PTXGenerationReader.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace PTXMIDITrackReader {
using BlockHeader = PTXReader::BlockHeader;
using MIDIPlaylistGroup = PTXReader::MIDIPlaylistGroup;
}  // namespace PTXMIDITrackReader


namespace bytes = detail::PTXBytes;
using Identity = std::array<std::byte, 8>;

namespace {

// UTF-8 with every ill-formed sequence replaced by U+FFFD, so a name is never
// dropped for its encoding.
std::string utf8Replacing(std::span<const std::byte> text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        // The lead byte alone picks the length. Stray continuation bytes and 0xC0, 0xC1 and 0xF5
        // upwards keep length 1, which sends them to the replacement branch.
        std::size_t length = 1;
        const auto b0 = std::to_integer<std::uint8_t>(text[i]);
        if (b0 >= 0xC2 && b0 <= 0xDF) length = 2;
        else if (b0 >= 0xE0 && b0 <= 0xEF) length = 3;
        else if (b0 >= 0xF0 && b0 <= 0xF4) length = 4;
        if (b0 < 0x80) {
            out.push_back(static_cast<char>(b0));
            ++i;
            continue;
        }
        // The size test comes first, so a sequence cut off by the end of the text is not sliced
        // past it.
        if (length > 1 && i + length <= text.size() && bytes::isValidUTF8(text.subspan(i, length))) {
            for (std::size_t k = 0; k < length; ++k) out.push_back(static_cast<char>(text[i + k]));
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            // Only the lead byte is passed over, and the next byte is judged afresh: E2 82 41
            // gives two U+FFFD and then "A".
            ++i;
        }
    }
    return out;
}

// A name that is absent from the track map counts as not MIDI.
bool isMIDIKind(const std::map<std::string, PTXTrack>& tracks, const std::string& name) {
    const auto found = tracks.find(name);
    return found != tracks.end() && (found->second.kind == "MIDI" || found->second.kind == "Instrument");
}

// Gives the identity a timeline row ends with for a track identity from the counted registry:
// bytes 4 to 7, read as a little-endian number, go up by one. FF 00 00 00 becomes 00 01 00 00.
// Bytes 0 to 3 stay as they are, even when the number wraps.
Identity timelineIdentityOf(const Identity& identity) {
    Identity out = identity;
    std::uint32_t low = 0;
    for (int k = 0; k < 4; ++k) low |= std::to_integer<std::uint32_t>(identity[4 + k]) << (8 * k);
    ++low;  // wraps from the largest value to 0
    for (int k = 0; k < 4; ++k) out[4 + k] = static_cast<std::byte>(low >> (8 * k));
    return out;
}

// Removes trailing "-12", ".3", "-dup4" style suffixes, repeatedly.
std::string stripDuplicateSuffixes(std::string text) {
    // Each pass takes off one suffix: "Bass-dup2-01" becomes "Bass-dup2", then "Bass". "Take2"
    // stays whole because no separator stands before its digit, and "-12" ends up empty, which
    // dominantRegionName skips.
    for (;;) {
        std::size_t digits = text.size();
        while (digits > 0 && text[digits - 1] >= '0' && text[digits - 1] <= '9') --digits;
        if (digits == text.size()) return text;
        const auto isSeparator = [&](std::size_t at) { return text[at] == '-' || text[at] == '.'; };
        // The index is unsigned, so the size tests here and below must come before the
        // subtractions.
        if (digits >= 4 && text.compare(digits - 3, 3, "dup") == 0 && isSeparator(digits - 4))
            text.resize(digits - 4);
        else if (digits >= 1 && isSeparator(digits - 1))
            text.resize(digits - 1);
        else
            return text;
    }
}

// Counts code points by leaving out UTF-8 continuation bytes (10xxxxxx), so an accented letter
// stored in two bytes counts once.
std::size_t characterCount(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace

// Gives two lower-case digits per byte, with leading zeros. readMIDITrackIdentityMap joins them
// into lookup keys, so both sides of that lookup must be built here.
std::vector<std::string> PTXMIDITrackReader::hexBytes(std::span<const std::byte> data) {
    std::vector<std::string> out;
    for (const auto b : data) {
        char text[3];
        std::snprintf(text, sizeof text, "%02x", std::to_integer<unsigned>(b));
        out.emplace_back(text);
    }
    return out;
}

// Maps track names to their eight identity bytes. A session without a counted registry gives an
// empty map, and a row that does not fit the expected form is skipped without ending the read.
std::map<std::string, Identity> PTXMIDITrackReader::readCountedMIDIIdentities(const PTXReader& reader) {
    std::map<std::string, Identity> identities;
    const auto registry = PTXGenerationReader::readCountedTrackRegistry(reader);
    if (!registry) return identities;
    const auto& data = reader.sessionBytes();
    for (const auto& row : registry->rows) {
        const auto P = row.payloadStart;
        // These six bytes hold the kind at P and the name length at P + 2; the name itself follows
        // at P + 6.
        if (!bytes::spans(data, P, 6)) continue;
        const int kind = bytes::u8(data, P, "track kind");
        if (kind != 1 && kind != 7) continue;
        const auto L = bytes::u32(data, P + 2, "track name length");
        if (L < 1 || L > 255 || !bytes::spans(data, P + 6, L)) continue;
        const auto raw = bytes::take(data, P + 6, L, "track name");
        auto name = bytes::utf8Text(raw).value_or(utf8Replacing(raw));
        // The identity starts ten bytes after the end of the name: with L = 5 the name fills P + 6
        // to P + 10 and the identity P + 21 to P + 28. Of rows with the same name the first one is
        // kept.
        if (!bytes::spans(data, P + 16 + L, 8) || identities.contains(name)) continue;
        Identity identity{};
        const auto stored = bytes::take(data, P + 16 + L, 8, "MIDI identity");
        std::copy(stored.begin(), stored.end(), identity.begin());
        identities.emplace(std::move(name), identity);
    }
    return identities;
}

// Reads the length-prefixed name at T, which must end by X. Unlike readShortName it accepts long
// names and replaces ill-formed UTF-8, so a bad encoding does not lose the row in the strict
// reading.
std::optional<std::string> PTXMIDITrackReader::readTimelineRowName(const PTXReader& reader, std::int64_t T, std::int64_t X) {
    if (T + 4 > X || !bytes::spans(reader.sessionBytes(), T, 4)) return std::nullopt;
    const auto L = bytes::u32(reader.sessionBytes(), T, "playlist name length");
    if (L < 1 || L > 999'999 || T + 4 + L > X || !bytes::spans(reader.sessionBytes(), T + 4, L)) return std::nullopt;
    return utf8Replacing(bytes::take(reader.sessionBytes(), T + 4, L, "playlist name"));
}

// Takes 1 to 255 bytes of valid UTF-8 and gives nothing otherwise. The length is checked against
// the session's bytes only, as no block end is passed in.
std::optional<std::string> PTXMIDITrackReader::readShortName(const PTXReader& reader, std::int64_t O) {
    if (!bytes::spans(reader.sessionBytes(), O, 4)) return std::nullopt;
    const auto L = bytes::u32(reader.sessionBytes(), O, "name length");
    if (L < 1 || L > 255 || !bytes::spans(reader.sessionBytes(), O + 4, L)) return std::nullopt;
    return bytes::utf8Text(bytes::take(reader.sessionBytes(), O + 4, L, "name"));
}

// Holds one entry per region, with an empty string where the name cannot be read. Leaving such a
// region out would shift the later ones, and timeline items refer to regions by index.
std::vector<std::string> PTXMIDITrackReader::readMIDIRegionNames(const PTXReader& reader) {
    std::vector<std::string> names;
    if (const auto regions = PTXBlockLocator::readMIDIRegions(reader))
        for (const auto& pair : *regions) names.push_back(PTXMIDITrackReader::readShortName(reader, pair.region.payloadStart).value_or(""));
    return names;
}

// Looks up the last eight bytes of the row in the table. The table has to be keyed by
// timelineIdentityOf values, not by the identities as the counted registry stores them.
std::optional<std::string> PTXMIDITrackReader::trackForTimelineIdentity(const PTXReader& reader, std::int64_t T, std::int64_t X,
                                                                     const std::map<Identity, std::string>& table) {
    if (X - 8 < T || !bytes::spans(reader.sessionBytes(), X - 8, 8)) return std::nullopt;
    Identity identity{};
    const auto stored = bytes::take(reader.sessionBytes(), X - 8, 8, "timeline identity");
    std::copy(stored.begin(), stored.end(), identity.begin());
    const auto found = table.find(identity);
    if (found == table.end()) return std::nullopt;
    return found->second;
}

// Finds the region name that the items of a row use most, with duplicate suffixes removed. Items
// on "Bass-01", "Bass-02" and "Lead" count as Bass 2 and Lead 1, so the result is "Bass".
std::optional<std::string> PTXMIDITrackReader::dominantRegionName(const PTXReader& reader, std::int64_t T, std::int64_t X,
                                                               const std::vector<std::string>& regionNames) {
    std::map<std::string, int> counts;
    for (const auto& record : reader.childBlocks(PTXContentType::timelineItemRecord, std::pair{T, X})) {
        const auto Q = record.payloadStart;
        // The last byte read below is the kind at Q + 15, hence the sixteen bytes.
        if (record.end < Q + 16 || !bytes::spans(reader.sessionBytes(), Q, 16)) continue;
        const int kind = bytes::u8(reader.sessionBytes(), Q + 15, "item kind");
        const auto region = bytes::u32(reader.sessionBytes(), Q + 2, "MIDI region index");
        // readMIDIGraph places items of the same kinds, 1 to 3, so other items have no say in the
        // count.
        if (kind < 1 || kind > 3 || region >= regionNames.size()) continue;
        const auto key = stripDuplicateSuffixes(regionNames[region]);
        if (!key.empty()) ++counts[key];
    }
    // Of equal counts the first name in text order wins.
    const auto best = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    // Reached when the row has no usable item or when its regions have no readable name.
    if (best == counts.end()) return std::nullopt;
    return best->first;
}

// Assigns timeline rows to tracks through the ordinal lists in the track registry. It is all or
// nothing: one row in an unexpected form gives nullopt, and readMIDIPlaylistRows then falls back
// to matching by names. Results come in registry order and, within a track, in list order, not in
// timeline order.
std::optional<std::vector<PTXReader::MIDIPlaylistGroup>> PTXMIDITrackReader::readMIDIPlaylistsByOrdinals(const PTXReader& reader, 
    const std::map<std::string, PTXTrack>& tracks) {
    const auto registry = PTXBlockLocator::readTrackRegistry(reader);
    const auto timeline = PTXBlockLocator::readMIDITimelineRows(reader);
    if (!registry || !timeline || timeline->empty()) return std::nullopt;
    const auto n = static_cast<std::int64_t>(timeline->size());
    std::map<Identity, std::string> identityNames;
    // Turns the map round to look up names by identity. If two names share an identity, the first
    // in text order stays.
    for (const auto& [name, identity] : PTXMIDITrackReader::readCountedMIDIIdentities(reader)) identityNames.emplace(identity, name);
    const auto& data = reader.sessionBytes();
    std::vector<MIDIPlaylistGroup> result;
    std::set<std::int64_t> claimed;
    for (const auto& row : *registry) {
        if (row.contentType != PTXContentType::midiTrackRow && row.contentType != PTXContentType::instrumentTrackRow) continue;
        const auto E = row.end;
        // The blocks are nested, each at the payload start of the one around it: the row holds the
        // identity block, which holds the name block.
        const auto owner = reader.blockHeader(row.payloadStart);
        if (!owner || owner->contentType != PTXContentType::midiTrackIdentity || owner->end > E) return std::nullopt;
        const auto nameBlock = reader.blockHeader(owner->payloadStart);
        if (!nameBlock || nameBlock->contentType != PTXContentType::trackStateRecord) return std::nullopt;
        const auto N = nameBlock->payloadStart;
        const auto F = nameBlock->end;
        if (N + 4 > F || !bytes::spans(data, N, 4)) return std::nullopt;
        const auto L = bytes::u32(data, N, "track name length");
        // The eight identity bytes begin eleven bytes after the name, so with L = 5 they fill N +
        // 20 to N + 27. The name in this block serves only to find them; the track name used below
        // comes from the counted registry.
        if (L < 1 || L > 999'999 || N + 23 + L > F || !bytes::spans(data, N + 15 + L, 8)) return std::nullopt;
        Identity identity{};
        const auto stored = bytes::take(data, N + 15 + L, 8, "MIDI identity");
        std::copy(stored.begin(), stored.end(), identity.begin());
        const auto named = identityNames.find(identity);
        // An identity without a counted name, or with a name that is no MIDI or Instrument track,
        // makes the whole reading fail.
        if (named == identityNames.end() || !isMIDIKind(tracks, named->second)) return std::nullopt;

        // The playlist ordinal list, in the form of the row's content type.
        const auto D = owner->end;
        std::int64_t active = 0;
        std::int64_t listAt = 0;
        std::int64_t count = 0;
        if (row.contentType == PTXContentType::midiTrackRow) {
            // In this form the active ordinal and the count are four bytes each, and the list
            // follows directly.
            if (D + 8 > E || !bytes::spans(data, D, 8)) return std::nullopt;
            active = bytes::u32(data, D, "active ordinal");
            count = bytes::u32(data, D + 4, "ordinal count");
            listAt = D + 8;
        } else {
            if (D + 4 > E || !bytes::spans(data, D, 4) || bytes::u8(data, D, "list marker") != 1 ||
                bytes::u8(data, D + 1, "list marker") != 1)
                return std::nullopt;
            // K entries of four bytes are stepped over, then eight zero bytes. With K = 2, S is D
            // + 12, the active ordinal is at D + 20, the two-byte count at D + 24 and the list at
            // D + 26.
            const std::int64_t K = bytes::u16(data, D + 2, "skip count");
            if (K > 4095) return std::nullopt;
            const auto S = D + 4 + 4 * K;
            if (S + 14 > E || !bytes::allZero(data, S, 8)) return std::nullopt;
            active = bytes::u32(data, S + 8, "active ordinal");
            count = bytes::u16(data, S + 12, "ordinal count");
            listAt = S + 14;
        }
        if (count < 1 || count > 4095) return std::nullopt;
        const auto terminator = listAt + 4 * count;
        // The byte after the last ordinal must be 1 and lie inside the row. For three ordinals
        // that is listAt + 12. Passing this test also shows that the list read below lies within
        // the session.
        if (!(terminator < E) || !bytes::spans(data, terminator, 1) || bytes::u8(data, terminator, "list terminator") != 1)
            return std::nullopt;
        std::vector<std::int64_t> ordinals;
        for (std::int64_t k = 0; k < count; ++k) ordinals.push_back(bytes::u32(data, listAt + 4 * k, "playlist ordinal"));
        // Together with the duplicate test below, this makes exactly one playlist of the track
        // active.
        if (std::find(ordinals.begin(), ordinals.end(), active) == ordinals.end()) return std::nullopt;
        if (std::set<std::int64_t>(ordinals.begin(), ordinals.end()).size() != ordinals.size()) return std::nullopt;
        for (const auto ordinal : ordinals) {
            // The claimed set is shared by all tracks, so an ordinal that a second track lists
            // fails here, as does one past the last timeline row.
            if (ordinal >= n || !claimed.insert(ordinal).second) return std::nullopt;
            const auto& timelineRow = (*timeline)[static_cast<std::size_t>(ordinal)];
            auto playlist = PTXMIDITrackReader::readTimelineRowName(reader, timelineRow.payloadStart, timelineRow.end);
            if (!playlist) return std::nullopt;
            result.push_back({named->second, std::move(*playlist), ordinal == active, timelineRow});
        }
    }
    // The claimed ordinals are distinct and below n, so equal counts mean that each timeline row
    // has found its track.
    if (static_cast<std::int64_t>(claimed.size()) != n) return std::nullopt;
    return result;
}

// Prefers the strict reading by ordinals. Without it, tracks are matched in two passes over the
// timeline: the first learns which region names belong to which track, the second assigns each row
// by the strongest evidence it offers. Rows that match nothing are left out.
std::vector<PTXReader::MIDIPlaylistGroup> PTXMIDITrackReader::readMIDIPlaylistRows(const PTXReader& reader, 
    const std::map<std::string, PTXTrack>& tracks) {
    if (auto strict = PTXMIDITrackReader::readMIDIPlaylistsByOrdinals(reader, tracks)) return std::move(*strict);

    std::vector<std::string> midiTracks;
    for (const auto& [name, track] : tracks)
        if (track.kind == "MIDI" || track.kind == "Instrument") midiTracks.push_back(name);
    // Longer names go first so that the prefix test below finds the closest track: "Bass Lead-01"
    // must reach "Bass Lead" before "Bass", which would also match because a space follows it.
    std::stable_sort(midiTracks.begin(), midiTracks.end(),
                     [](const auto& a, const auto& b) { return characterCount(a) > characterCount(b); });
    const auto regionNames = PTXMIDITrackReader::readMIDIRegionNames(reader);
    const auto timeline = PTXBlockLocator::readMIDITimelineRows(reader).value_or(std::vector<BlockHeader>{});
    std::map<Identity, std::string> timelineIdentities;
    // The keys are shifted by timelineIdentityOf to equal the bytes that end the timeline rows.
    for (const auto& [name, identity] : PTXMIDITrackReader::readCountedMIDIIdentities(reader))
        if (isMIDIKind(tracks, name)) timelineIdentities[timelineIdentityOf(identity)] = name;

    // Rows whose track is known directly name the regions that identify it.
    std::map<std::string, std::string> regionKeys;
    // This pass must finish before rows are assigned, since a row late in the timeline can supply
    // the region name that identifies an earlier one.
    for (const auto& row : timeline) {
        auto track = PTXMIDITrackReader::trackForTimelineIdentity(reader, row.payloadStart, row.end, timelineIdentities);
        if (!track) {
            const auto name = PTXMIDITrackReader::readShortName(reader, row.payloadStart);
            if (name && isMIDIKind(tracks, *name)) track = name;
        }
        if (!track) continue;
        // If two tracks share a region name, the one whose row comes first keeps it.
        if (const auto key = PTXMIDITrackReader::dominantRegionName(reader, row.payloadStart, row.end, regionNames)) regionKeys.emplace(*key, *track);
    }

    std::vector<MIDIPlaylistGroup> records;
    // current is the last track found by identity or exact name; previous is the track given to
    // the row just before, or empty if that row got none.
    std::string current;
    std::string previous;
    const auto& data = reader.sessionBytes();
    for (const auto& row : timeline) {
        const auto T = row.payloadStart;
        std::optional<MIDIPlaylistGroup> record;
        if (bytes::spans(data, T, 4)) {
            const auto L = bytes::u32(data, T, "playlist name length");
            const auto name = L >= 1 && L < 256 && bytes::spans(data, T + 4, L)
                                  ? bytes::utf8Text(bytes::take(data, T + 4, L, "playlist name"))
                                  : std::nullopt;
            if (name) {
                // The tests run from strongest to weakest: identity, exact track name, track name
                // as prefix, dominant region, preceding row. Only the first two mark the playlist
                // as active and update current.
                if (const auto track = PTXMIDITrackReader::trackForTimelineIdentity(reader, T, row.end, timelineIdentities)) {
                    record = MIDIPlaylistGroup{*track, *name, true, row};
                    current = *track;
                } else if (isMIDIKind(tracks, *name)) {
                    record = MIDIPlaylistGroup{*name, *name, true, row};
                    current = *name;
                } else {
                    for (const auto& t : midiTracks) {
                        const auto characters = characterCount(t);
                        // A separator must follow the prefix, so "Bass.02" belongs to "Bass" but
                        // "Bassoon" does not. The name has to be longer than the track name, which
                        // gives the index t.size() a character to read.
                        if (name->starts_with(t) && characterCount(*name) > characters &&
                            ((*name)[t.size()] == '-' || (*name)[t.size()] == '.' || (*name)[t.size()] == ' ')) {
                            record = MIDIPlaylistGroup{t, *name, false, row};
                            break;
                        }
                    }
                    if (!record) {
                        const auto key = PTXMIDITrackReader::dominantRegionName(reader, T, row.end, regionNames);
                        if (key && regionKeys.contains(*key)) record = MIDIPlaylistGroup{regionKeys.at(*key), *name, false, row};
                    }
                    // A row inherits a track only within an unbroken run. After a row "Bass" that
                    // names its track, an otherwise unknown row "alt" goes to Bass; if a row in
                    // between matched nothing or went to another track, "alt" is left out.
                    if (!record && !current.empty() && previous == current)
                        record = MIDIPlaylistGroup{current, *name, false, row};
                }
            }
        }
        // Has to run before the record is moved from below. A row with an unreadable name also
        // clears previous and so ends the run.
        previous = record ? record->trackName : std::string{};
        if (record) records.push_back(std::move(*record));
    }
    return records;
}

std::map<std::string, std::vector<std::string>> PTXMIDITrackReader::readMIDIPlaylistGroupNames(const PTXReader& reader, 
    const std::map<std::string, PTXTrack>& tracks) {
    // Read wherever MIDI playlist rows are present: no generation of the format
    // starts its counted registry with the row type once demanded here.
    std::map<std::string, std::vector<std::string>> groups;
    for (const auto& record : PTXMIDITrackReader::readMIDIPlaylistRows(reader, tracks)) groups[record.trackName].push_back(record.playlistName);
    // A track with a single playlist has no alternatives and is dropped from the result.
    std::erase_if(groups, [](const auto& entry) { return entry.second.size() < 2; });
    return groups;
}

// Gives each track's playlist names in the order of the rows, together with the index of its
// active one. Tracks with fewer than two playlists are left out, as in readMIDIPlaylistGroupNames.
std::map<std::string, std::pair<std::vector<std::string>, std::int64_t>> PTXMIDITrackReader::readMIDIPlaylistGroups(const PTXReader& reader, 
    const std::map<std::string, PTXTrack>& tracks) {
    std::map<std::string, std::pair<std::vector<std::string>, std::int64_t>> groups;
    std::map<std::string, std::optional<std::int64_t>> firstActive;
    for (const auto& record : PTXMIDITrackReader::readMIDIPlaylistRows(reader, tracks)) {
        auto& [names, active] = groups[record.trackName];
        // The size is read before the name is added, so it is the index that name will get: an
        // inactive "Bass.01" followed by the active "Bass" gives 1. Later active rows of the track
        // do not change it.
        if (record.isActive && !firstActive[record.trackName]) firstActive[record.trackName] = static_cast<std::int64_t>(names.size());
        names.push_back(record.playlistName);
    }
    std::erase_if(groups, [](const auto& entry) { return entry.second.first.size() < 2; });
    // A group without an active row points to its first playlist.
    for (auto& [track, group] : groups) group.second = firstActive[track].value_or(0);
    return groups;
}

// Covers inactive playlists only and is keyed by playlist name, so of two with the same name the
// later row decides. A byte other than 1 or 2 adds no entry, which callers must tell apart from
// false.
std::map<std::string, bool> PTXMIDITrackReader::readMIDITrackFlags(const PTXReader& reader, const std::map<std::string, PTXTrack>& tracks) {
    std::map<std::string, bool> flags;
    for (const auto& record : PTXMIDITrackReader::readMIDIPlaylistRows(reader, tracks)) {
        if (record.isActive) continue;
        // The byte is found from the end of the row because the name at its start varies in
        // length.
        const auto k = record.row.end - 17;
        if (!bytes::spans(reader.sessionBytes(), k, 1)) continue;
        const int value = bytes::u8(reader.sessionBytes(), k, "playlist timebase");
        if (value == 1) flags[record.playlistName] = false;
        if (value == 2) flags[record.playlistName] = true;
    }
    return flags;
}

// Maps a track's name in the counted registry to the one in its name block, joining the two by the
// hex text of the identity. Tracks whose names agree have no entry, so an absent name means no
// change.
std::map<std::string, std::string> PTXMIDITrackReader::readMIDITrackIdentityMap(const PTXReader& reader) {
    // The name the user sees: the track registry's name block, or, where the
    // session holds none of those in a form read here, the track's own
    // timeline rows (the active playlist carries the track's name).
    std::map<std::string, std::string> byIdentity;
    const auto& data = reader.sessionBytes();
    if (const auto identities = PTXBlockLocator::readMIDITrackIdentities(reader))
        for (const auto& entry : *identities) {
            const auto N = entry.identityBlock.payloadStart;
            const auto F = entry.identityBlock.end;
            if (!bytes::spans(data, N, 4)) continue;
            const auto L = bytes::u32(data, N, "track name length");
            // Both the name and the identity must end inside the name block; an entry that breaks
            // this is skipped and the others are still read.
            if (L < 1 || L > 999'999 || N + 4 + L > F || entry.identityOffset + 8 > F) continue;
            std::string key;
            for (const auto& text : PTXMIDITrackReader::hexBytes(bytes::take(data, entry.identityOffset, 8, "MIDI identity"))) key += text;
            // Of several entries with the same identity the first one keeps its name.
            byIdentity.emplace(std::move(key), utf8Replacing(bytes::take(data, N + 4, L, "track name")));
        }
    // A counted-registry name that a MIDI timeline row (a playlist) bears is the
    // name shown in the session; the registry's name block can hold a stale one.
    std::set<std::string> playlistNames;
    if (const auto rows = PTXBlockLocator::readMIDITimelineRows(reader))
        for (const auto& row : *rows)
            if (auto name = PTXMIDITrackReader::readTimelineRowName(reader, row.payloadStart, row.end)) playlistNames.insert(std::move(*name));
    std::map<std::string, std::string> renames;
    for (const auto& [name, identity] : PTXMIDITrackReader::readCountedMIDIIdentities(reader)) {
        if (playlistNames.contains(name)) continue;
        std::string key;
        for (const auto& text : PTXMIDITrackReader::hexBytes(identity)) key += text;
        const auto found = byIdentity.find(key);
        // For a counted name "Inst 1" whose identity leads to a name block with "Strings", and
        // with no playlist called "Inst 1", the entry is "Inst 1" to "Strings".
        if (found != byIdentity.end() && found->second != name) renames[name] = found->second;
    }
    return renames;
}
