// The playlist catalogue and the playlist lists of audio track rows, on hand-made
// blocks: which names each read gives, which timeline rows a playlist claims, and
// which list settles a track's playlists.
#include "VantrelPTXRead/PTXPlaylistInfo.h"
#include "VantrelPTXRead/PTXPlaylistReader.h"

#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace PTXTestSessions;

struct CatalogueRow {
    std::string name;
    std::vector<std::uint16_t> timelineRows{1};
};

Bytes catalogue(const std::vector<CatalogueRow>& rows) {
    Bytes payload;
    appendU32(payload, static_cast<std::uint32_t>(rows.size()));
    for (const auto& row : rows) {
        Bytes body;
        appendText(body, row.name);
        appendU8(body, 0);
        appendU32(body, static_cast<std::uint32_t>(row.timelineRows.size()));
        for (const auto ordinal : row.timelineRows) appendU16(body, ordinal);
        append(payload, block(1, 0x1014, body));
    }
    return block(1, 0x1015, payload);
}

// An audio track row whose playlists are listed after a 0x485E block (indexes into the
// distinct playlist names).
Bytes rowAfterList(const std::vector<std::uint32_t>& indexes) {
    Bytes payload = block(1, 0x485E, bytes({0, 0}));
    appendZeros(payload, 5);
    appendU16(payload, static_cast<std::uint16_t>(indexes.size()));
    for (const auto index : indexes) appendU32(payload, index);
    return block(1, 0x261C, payload);
}

// An audio track row whose playlists are listed after its mixer owner (0x261B): the
// active catalogue index, the count, the catalogue indexes and a 0xFFFF terminator.
Bytes rowAfterMixer(std::uint32_t active, const std::vector<std::uint32_t>& indexes, std::uint16_t terminator = 0xFFFF,
                    const Bytes& before = {}) {
    Bytes payload = before;
    append(payload, block(1, 0x261B, bytes({0, 0})));
    appendU32(payload, active);
    appendU16(payload, static_cast<std::uint16_t>(indexes.size()));
    for (const auto index : indexes) appendU32(payload, index);
    appendU16(payload, terminator);
    return block(1, 0x261C, payload);
}

Bytes registry(const std::vector<Bytes>& rows) {
    Bytes payload;
    for (const auto& row : rows) append(payload, row);
    return block(1, 0x2624, payload);
}

PTXReader loaded(const std::vector<Bytes>& blocks) {
    PTXReader reader("memory.ptx");
    reader.loadBytes(session(blocks));
    return reader;
}

TEST(PTXPlaylistCatalogue, TheThreeReadsOfTheCatalogue) {
    const std::string longName(300, 'L');
    const auto reader = loaded({catalogue({{"A", {1, 4}}, {"A", {2}}, {"B", {4, 5}}, {longName, {6}}})});
    EXPECT_EQ(PTXPlaylistReader::readPlaylistEntries(reader), (std::vector<std::string>{"A", "B", longName}));
    EXPECT_EQ(PTXPlaylistReader::readPlaylistCatalogueNames(reader), (std::vector<std::string>{"A", "A", "B", longName}));
    // Row 4 is claimed by the first row that lists it; the 300-byte name claims none.
    EXPECT_EQ(PTXPlaylistReader::readPlaylistNamesByTimelineRow(reader),
              (std::map<std::int64_t, std::string>{{1, "A"}, {2, "A"}, {4, "A"}, {5, "B"}}));

    const auto twice = loaded({catalogue({{"A"}}), catalogue({{"B"}})});
    EXPECT_TRUE(PTXPlaylistReader::readPlaylistEntries(twice).empty());
    EXPECT_TRUE(PTXPlaylistReader::readPlaylistCatalogueNames(twice).empty());
    EXPECT_TRUE(PTXPlaylistReader::readPlaylistNamesByTimelineRow(twice).empty());
}

TEST(PTXPlaylistCatalogue, TheListThatSettlesATracksPlaylists) {
    // Catalogue rows 0 to 3: T1, T, T2, U (distinct names in the same order).
    const auto names = catalogue({{"T1"}, {"T"}, {"T2"}, {"U"}});
    const std::set<std::string> tracks = {"T", "U"};
    struct Case {
        const char* name;
        Bytes row;
        std::map<std::string, std::vector<std::string>> want;  // track -> playlists
        std::map<std::string, std::int64_t> activeIndex;
    };
    const Case cases[] = {
        {"a list after 0x485E naming the track second", rowAfterList({0, 1, 2}), {{"T", {"T1", "T", "T2"}}}, {{"T", 1}}},
        {"a 0x485E list with an index past the names falls back to the mixer owner's list",
         rowAfterMixer(3, {3, 0}, 0xFFFF, [] {
             Bytes list = block(1, 0x485E, bytes({0, 0}));
             appendZeros(list, 5);
             appendU16(list, 2);
             appendU32(list, 1);
             appendU32(list, 9);
             return list;
         }()),
         {{"U", {"U", "T1"}}},
         {{"U", 0}}},
        {"a mixer owner's list", rowAfterMixer(1, {0, 1}), {{"T", {"T1", "T"}}}, {{"T", 1}}},
        {"a mixer owner's list without its terminator", rowAfterMixer(1, {0, 1}, 0x0000), {}, {}},
        {"a mixer owner's list whose active index is not listed", rowAfterMixer(1, {0, 2}), {}, {}},
        {"a list naming no track", rowAfterList({0, 2}), {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reader = loaded({names, registry({c.row})});
        const auto entries = PTXPlaylistReader::readPlaylistEntries(reader);
        const auto layouts = PTXPlaylistReader::readTrackPlaylists(reader, entries, tracks);
        std::map<std::string, std::vector<std::string>> got;
        std::map<std::string, std::int64_t> active;
        for (const auto& [track, layout] : layouts) {
            got[track] = layout.playlistNames;
            active[track] = layout.activeIndex;
        }
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(active, c.activeIndex);
    }

    // The alternate names: the track's own first, then the others in order.
    const auto reader = loaded({names, registry({rowAfterList({0, 1, 2})})});
    const auto alternates =
        PTXPlaylistReader::readAlternatePlaylistNames(reader, PTXPlaylistReader::readPlaylistEntries(reader), tracks);
    EXPECT_EQ(alternates, (std::map<std::string, std::vector<std::string>>{{"T", {"T", "T1", "T2"}}}));
}

TEST(PTXPlaylistCatalogue, TheSessionMapTakesTracksOfTwoPlaylistsOrMore) {
    const auto info = buildTrackPlaylistLayouts({{"T", {"T", "T.1"}}, {"Single", {"Single"}}}, {}, {{"Inst", {"Inst", "Inst.1"}}});
    EXPECT_EQ(info.playlistsByTrack,
              (std::map<std::string, std::vector<std::string>>{{"Inst", {"Inst", "Inst.1"}}, {"T", {"T", "T.1"}}}));
    EXPECT_EQ(info.trackByPlaylist, (std::map<std::string, std::string>{{"T", "T"}, {"T.1", "T"}}));
}

}  // namespace
