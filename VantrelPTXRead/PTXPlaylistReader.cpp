// The playlist catalogue, the playlist of every timeline row and the playlists
// of every audio track.
#include "VantrelPTXRead/PTXPlaylistReader.h"

#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/detail/PTXBytes.h"

#include <algorithm>

namespace bytes = detail::PTXBytes;

namespace {

// Finds the single playlist catalogue in the structure index and returns its child rows in the
// order childBlocks gives them. The result is empty without an index or a catalogue, so callers
// simply loop over nothing.
std::vector<PTXReader::BlockHeader> catalogueRows(const PTXReader& reader) {
    if (!reader.structureIndex()) return {};
    std::optional<PTXStructureIndex::Entry> catalogue;
    for (const auto& entry : reader.structureIndex()->entries) {
        if (entry.contentType != PTXContentType::playlistCatalogue) continue;
        // The scan goes on after the first match so that a second catalogue is noticed. Two would
        // make playlist indexes ambiguous, so neither is used.
        if (catalogue) {
            reader.noteDiagnostic({"playlist catalogue", entry.offset,
                                   "PTX playlist catalogue at byte " + std::to_string(entry.offset) +
                                       " of the de-scrambled session is the second one; no playlist is read."});
            return {};
        }
        catalogue = entry;
    }
    if (!catalogue) return {};
    return reader.childBlocks(PTXContentType::playlistCatalogueRow, std::pair{catalogue->payloadStart, catalogue->end});
}

}  // namespace

// Each row starts with a 4-byte length followed by the name. Rows with a length outside 1 to 499,
// a name running past the session bytes or text that does not convert are passed over.
std::vector<std::string> PTXPlaylistReader::readPlaylistEntries(const PTXReader& reader) {
    std::vector<std::string> names;
    for (const auto& row : catalogueRows(reader)) {
        const auto P = row.payloadStart;
        if (!bytes::spans(reader.sessionBytes(), P, 4)) continue;
        const auto m = bytes::u32(reader.sessionBytes(), P, "playlist name length");
        if (m < 1 || m > 499 || !bytes::spans(reader.sessionBytes(), P + 4, m)) continue;
        auto name = bytes::utf8Text(bytes::take(reader.sessionBytes(), P + 4, m, "playlist name"));
        // Only the first occurrence of a name is kept, so a position in this list can differ from
        // the row's position in the catalogue.
        if (name && std::find(names.begin(), names.end(), *name) == names.end()) names.push_back(std::move(*name));
    }
    return names;
}

// Adds one entry per catalogue row, even when the name cannot be read. Positions therefore equal
// catalogue row numbers, which readTrackPlaylists relies on when it resolves stored indexes.
std::vector<std::string> PTXPlaylistReader::readPlaylistCatalogueNames(const PTXReader& reader) {
    std::vector<std::string> names;
    for (const auto& row : catalogueRows(reader)) names.push_back(reader.lengthPrefixedString(row.payloadStart).value_or(""));
    return names;
}

// Maps timeline row ordinals to playlist names. A row holds a 4-byte name length m, the name, one
// byte, a 4-byte count and then 2-byte ordinals.
std::map<std::int64_t, std::string> PTXPlaylistReader::readPlaylistNamesByTimelineRow(const PTXReader& reader) {
    std::map<std::int64_t, std::string> byRow;
    for (const auto& row : catalogueRows(reader)) {
        const auto P = row.payloadStart;
        if (!bytes::spans(reader.sessionBytes(), P, 4)) continue;
        const auto m = bytes::u32(reader.sessionBytes(), P, "playlist name length");
        if (m < 1 || m > 255 || !bytes::spans(reader.sessionBytes(), P, 9 + m)) continue;
        const auto name = reader.lengthPrefixedString(P);
        if (!name) continue;
        // With a name of 5 bytes the count sits at P + 10 and the first ordinal at P + 14.
        const auto c = bytes::u32(reader.sessionBytes(), P + 5 + m, "timeline row count");
        if (c < 1 || c > 63) continue;
        for (std::uint32_t k = 0; k < c; ++k) {
            const std::int64_t at = P + 9 + m + 2 * k;
            // A list cut off by the end of the session keeps the ordinals read so far.
            if (!bytes::spans(reader.sessionBytes(), at, 2)) break;
            byRow.emplace(bytes::u16(reader.sessionBytes(), at, "timeline row ordinal"), *name);  // the first row keeps it
        }
    }
    return byRow;
}

// Tries two layouts on each audio track row: a list after a 0x485E child block, then one after a
// mixer owner block. A layout is accepted only if it has at least two playlists and its active one
// is named like a known track, and that name becomes the key.
std::map<std::string, TrackPlaylistLayout> PTXPlaylistReader::readTrackPlaylists(const PTXReader& reader, const std::vector<std::string>& playlistNames,
                                                                               const std::set<std::string>& trackNames) {
    std::map<std::string, TrackPlaylistLayout> result;
    const auto registry = reader.singleEntry(PTXContentType::trackRegistry);
    if (playlistNames.empty() || !registry) return result;
    const auto catalogueNames = PTXPlaylistReader::readPlaylistCatalogueNames(reader);
    const auto& data = reader.sessionBytes();
    for (const auto& row : reader.childBlocks(PTXContentType::audioTrackRow, std::pair{registry->payloadStart, registry->end})) {
        const auto RE = row.end;
        bool settled = false;
        for (const auto& list : reader.childBlocks(0x485E, std::pair{row.payloadStart, RE})) {
            const auto X = list.end;
            if (X + 7 > RE) continue;
            const auto n = bytes::u16(data, X + 5, "playlist count");
            // For n = 2 the indexes lie at X + 7 and X + 11, so the row must reach at least X +
            // 15. The 64-bit cast keeps the multiplication from being done in a narrower type.
            if (n < 2 || X + 7 + 4 * static_cast<std::int64_t>(n) > RE) continue;
            TrackPlaylistLayout layout;
            for (std::uint16_t k = 0; k < n; ++k) {
                const auto index = bytes::u32(data, X + 7 + 4 * k, "playlist index");
                if (index >= playlistNames.size()) break;
                layout.playlistNames.push_back(playlistNames[index]);
                layout.playlistIndexes.push_back(index);
            }
            // An index out of range ends the loop above early, and the short list is dropped here
            // instead of being returned in part.
            if (layout.playlistNames.size() != n) continue;
            const auto active = std::find_if(layout.playlistNames.begin(), layout.playlistNames.end(),
                                             [&](const auto& name) { return trackNames.contains(name); });
            if (active == layout.playlistNames.end()) continue;
            // Computed before the move below, because the iterator points into the vector that is
            // moved away.
            layout.activeIndex = active - layout.playlistNames.begin();
            result[*active] = std::move(layout);
            settled = true;
            break;
        }
        // The second layout is a fallback, read only when no list of the first kind was accepted
        // for this row.
        if (settled) continue;
        for (const auto& owner : reader.childBlocks(PTXContentType::mixerOwner, std::pair{row.payloadStart, RE})) {
            const auto X = owner.end;
            if (X + 6 > RE) continue;
            const auto active = bytes::u32(data, X, "active playlist");
            const auto n = bytes::u16(data, X + 4, "playlist count");
            // The list must be closed by 0xFFFF inside the row. For n = 3 the indexes fill X + 6
            // to X + 17, the marker is at X + 18 and the row must reach X + 20.
            if (n < 2 || n > 511 || X + 6 + 4 * static_cast<std::int64_t>(n) + 2 > RE ||
                bytes::u16(data, X + 6 + 4 * static_cast<std::int64_t>(n), "playlist list end") != 0xFFFF)
                continue;
            TrackPlaylistLayout layout;
            bool valid = true;
            for (std::uint16_t k = 0; k < n && valid; ++k) {
                const auto index = bytes::u32(data, X + 6 + 4 * k, "playlist index");
                // These indexes are catalogue row numbers, so they are checked against
                // catalogueNames and not against the playlistNames argument.
                valid = index < catalogueNames.size();
                if (valid) {
                    layout.playlistIndexes.push_back(index);
                    layout.playlistNames.push_back(catalogueNames[index]);
                }
            }
            if (!valid || active >= catalogueNames.size()) continue;
            // The active playlist is stored as a catalogue index and must also occur in the
            // track's own list, otherwise this block is passed over.
            const auto at = std::find(layout.playlistIndexes.begin(), layout.playlistIndexes.end(), active);
            if (at == layout.playlistIndexes.end()) continue;
            const auto& activeName = catalogueNames[active];
            if (!trackNames.contains(activeName)) continue;
            layout.activeIndex = std::find(layout.playlistNames.begin(), layout.playlistNames.end(), activeName) -
                                 layout.playlistNames.begin();
            result[activeName] = std::move(layout);
            break;
        }
    }
    return result;
}

// Reorders each layout so that the track's own name comes first and the other playlists follow in
// stored order. Stored names A.01, A, A.02 with activeIndex 1 become A, A.01, A.02.
std::map<std::string, std::vector<std::string>> PTXPlaylistReader::readAlternatePlaylistNames(const PTXReader& reader, 
    const std::vector<std::string>& playlistNames, const std::set<std::string>& trackNames) {
    std::map<std::string, std::vector<std::string>> result;
    for (const auto& [track, layout] : PTXPlaylistReader::readTrackPlaylists(reader, playlistNames, trackNames)) {
        std::vector<std::string> names{track};
        // The active entry is skipped by position because its name, equal to the map key, already
        // opens the list.
        for (std::size_t k = 0; k < layout.playlistNames.size(); ++k)
            if (static_cast<std::int64_t>(k) != layout.activeIndex) names.push_back(layout.playlistNames[k]);
        result[track] = std::move(names);
    }
    return result;
}
