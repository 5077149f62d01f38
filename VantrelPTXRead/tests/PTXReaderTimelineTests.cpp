/*
 * Checks how clip gain, regions, playlists and clip placements are read, partly on sessions built
 * in memory and partly on two real ones. The real sessions come from shared fixtures, so those
 * tests begin with a requirement check and call load before a reader runs. The registry's tracks
 * and the region list feed the clip placements, and a region's offset ties it to its row in the
 * gain table. Malformed gain tables come back empty, with the fault kept on the reader.
 */
#include "VantrelPTXRead/PTXReader.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelPTXRead/PTXClipGainReader.h"
#include "VantrelPTXRead/PTXGenerationReader.h"
#include "VantrelPTXRead/PTXPlaylistReader.h"
#include "VantrelPTXRead/PTXRegionReader.h"
#include "VantrelPTXRead/PTXTimelineReader.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"
#include "VantrelPTXRead/testsupport/PTXTimelineTestBlocks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace PTXTestSessions;
using namespace PTXTimelineTestBlocks;

PTXReader loaded(const std::vector<Bytes>& blocks) {
    PTXReader reader("memory.ptx");
    reader.loadBytes(session(blocks));
    return reader;
}

TEST(PTXReaderClipGain, TableRowsAndTheirFaults) {
    // The displayed gain is rounded to two decimals, -3.456 to -3.46 and 2.004 to 2.0. A row with
    // a single point has no envelope, so its points stay empty.
    auto reader = loaded({clipGainTable({clipGainRow({{0, -3.456f}}, -3.456f), clipGainRow({{0, 1}, {100, 2}, {200, 3}}, 2.004f)})});
    const auto rows = PTXClipGainReader::readClipGainTable(reader);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].gain, -3.46);
    EXPECT_FALSE(rows[0].hasEnvelope);
    EXPECT_TRUE(rows[0].points.empty());
    EXPECT_EQ(rows[1].gain, 2.0);
    ASSERT_EQ(rows[1].points.size(), 3u);
    // The first and last points are expected at the row's gain of 2.0, not at the 1 and 3 given to
    // the row builder.
    EXPECT_EQ(rows[1].points[0], (std::pair<std::int64_t, double>{0, 2.0}));
    EXPECT_EQ(rows[1].points[2], (std::pair<std::int64_t, double>{200, 2.0}));
    EXPECT_FALSE(reader.firstFault());

    struct Case {
        const char* name;
        std::vector<Bytes> blocks;
        std::string fault;
    };
    // In the third case the row claims one byte more than it has, and the table does hold an extra
    // byte behind it. The fault must still be the crossed row boundary, not the trailer.
    const Case cases[] = {
        {"two tables", {clipGainTable({}), clipGainTable({})}, "Invalid PTX clip-gain table: duplicate owner."},
        {"a byte after the rows", {clipGainTable({}, bytes({0}))}, "Invalid PTX clip-gain table: unexpected owner trailer."},
        {"body length one too long", {clipGainTable({clipGainRow({{0, 1}}, 1, 1)}, bytes({0}))},
         "Invalid PTX clip-gain table: row 0 crosses its declared boundary."},
        {"displayed gain not a number", {clipGainTable({clipGainRow({{0, 1}}, std::nanf(""))})},
         "Invalid PTX clip-gain table: row 0 has invalid displayed value."},
        {"no row marker", {clipGainTable({Bytes(22, std::byte{1})})}, "Invalid PTX clip-gain table: missing row marker at index 0."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto faulty = loaded(c.blocks);
        // A fault does not leave the reader as an exception. The table comes back empty, and only
        // firstFault tells this from a session without a table, which the check after the loop
        // covers.
        EXPECT_TRUE(PTXClipGainReader::readClipGainTable(faulty).empty());
        ASSERT_TRUE(faulty.firstFault());
        EXPECT_EQ(std::string(faulty.firstFault()->what()), c.fault);
    }
    auto none = loaded({block(1, 0x1000, {})});
    EXPECT_TRUE(PTXClipGainReader::readClipGainTable(none).empty());
    EXPECT_FALSE(none.firstFault());
}

TEST(PTXRealTimeline, RegionsClipGainAndPlaylists) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    PTXReader proTools3(realSession("Musc156__Pro Tools 3 (Student Version).ptx"));
    proTools3.load();
    const auto regions = PTXRegionReader::readPlaylistRegionLists(proTools3);
    ASSERT_EQ(regions.size(), 10u);
    // A missing name fails the test but does not stop it: an empty region is returned, so the end
    // iterator is not dereferenced and the remaining checks still run.
    const auto region = [&](const std::string& name) {
        const auto found = std::find_if(regions.begin(), regions.end(), [&](const auto& r) { return r.name == name; });
        EXPECT_NE(found, regions.end()) << name;
        return found == regions.end() ? PTXRegion{} : *found;
    };
    EXPECT_EQ(region("Drums_01.L").length, 864000);
    EXPECT_EQ(region("Drums_01.R").childIndex, 1);
    EXPECT_EQ(region("E Bass_01-02.L").length, 384000);
    EXPECT_EQ(region("E Bass_01-02.L").sourceOffset, 96000);

    // One region of the comping session has clip gain (-9.4 dB); Pro Tools 2019
    // names its row only in the region's last four bytes.
    PTXReader comping(realSession("Musc156__Vocal Comping Session.Edited.ptx"));
    comping.load();
    const auto table = PTXClipGainReader::readClipGainTable(comping);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].gain, -9.4);
    // The map leads from a region's offset to a row number in the gain table; 0 is the table's
    // only row.
    const auto bindings = PTXClipGainReader::readClipGainIndexByRegion(comping);
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_EQ(bindings.begin()->second, 0);
    const auto compingRegions = PTXRegionReader::readPlaylistRegionLists(comping);
    EXPECT_EQ(compingRegions.size(), 45u);
    // recordOffset is optional and has to be tested before it is dereferenced. One hit proves that
    // the map's key is the offset of a listed region.
    EXPECT_EQ(std::count_if(compingRegions.begin(), compingRegions.end(),
                            [&](const auto& r) { return r.recordOffset && bindings.contains(*r.recordOffset); }),
              1);

    // "Megan Solo" has eleven playlists; the active one carries the track's name.
    std::set<std::string> tracks;
    // The playlist readers take the track names as an argument, so the registry has to be read
    // first.
    for (const auto& [name, track] : PTXGenerationReader::readCountedRegistryTracks(comping)) tracks.insert(name);
    const auto playlists = PTXPlaylistReader::readTrackPlaylists(comping, PTXPlaylistReader::readPlaylistEntries(comping), tracks);
    ASSERT_TRUE(playlists.contains("Megan Solo"));
    const auto& megan = playlists.at("Megan Solo");
    ASSERT_EQ(megan.playlistNames.size(), 11u);
    EXPECT_EQ(megan.playlistNames[static_cast<std::size_t>(megan.activeIndex)], "Megan Solo");
    EXPECT_EQ(megan.playlistNames[0], "Meg Solo");
    // Both readers give eleven names but order them differently: here the active playlist comes
    // first, while the list above starts with another one and marks the active one by activeIndex.
    const auto alternates = PTXPlaylistReader::readAlternatePlaylistNames(comping, PTXPlaylistReader::readPlaylistEntries(comping), tracks).at("Megan Solo");
    EXPECT_EQ(alternates.front(), "Megan Solo");
    EXPECT_EQ(alternates.size(), 11u);
    const auto info = buildTrackPlaylistLayouts({{"Megan Solo", alternates}}, {}, {});
    EXPECT_EQ(info.trackByPlaylist.at("Meg Solo.05"), "Megan Solo");
}

struct Clip {
    std::string track;
    std::string region;
    std::int64_t channel;
    std::int64_t start;
    std::int64_t length;
    friend bool operator==(const Clip&, const Clip&) = default;
};

TEST(PTXRealTimeline, ClipPlacements) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    PTXReader reader(realSession("Musc156__Pro Tools 3 (Student Version).ptx"));
    reader.load();
    const auto tracks = PTXGenerationReader::readCountedRegistryTracks(reader);
    // Audio 1 counts 2 although no placement below lies on it, so these numbers do not come from
    // placed clips.
    EXPECT_EQ(PTXTimelineReader::readClipNames(reader, tracks), (std::map<std::string, std::int64_t>{{"Audio 1", 2}, {"Drums", 2}, {"E Bass", 2}}));
    std::vector<Clip> clips;
    for (const auto& c : PTXTimelineReader::readClipPlacements(reader, tracks, PTXRegionReader::readPlaylistRegionLists(reader)))
        clips.push_back({c.trackName, c.regionName, c.channelIndex, c.start, c.length});
    // The order is track, then channel, then start. On each channel the second clip begins at
    // 864000, exactly where the first ends, and .L and .R regions fall on channels 0 and 1.
    const std::vector<Clip> expected = {
        {"Drums", "Drums_01.L", 0, 0, 864000},          {"Drums", "Drums_01-02.L", 0, 864000, 384000},
        {"Drums", "Drums_01.R", 1, 0, 864000},          {"Drums", "Drums_01-02.R", 1, 864000, 384000},
        {"E Bass", "E Bass_01-01.L", 0, 0, 864000},     {"E Bass", "E Bass_01-02.L", 0, 864000, 384000},
        {"E Bass", "E Bass_01-01.R", 1, 0, 864000},     {"E Bass", "E Bass_01-02.R", 1, 864000, 384000},
    };
    EXPECT_EQ(clips, expected);

    // The comping session's one clip with clip gain.
    PTXReader comping(realSession("Musc156__Vocal Comping Session.Edited.ptx"));
    comping.load();
    const auto compingClips = PTXTimelineReader::readClipPlacements(comping, PTXGenerationReader::readCountedRegistryTracks(comping), PTXRegionReader::readPlaylistRegionLists(comping));
    EXPECT_EQ(compingClips.size(), 29u);
    std::vector<std::string> withGain;
    // std::to_string writes six decimals, which is why the expected text ends in -9.400000.
    for (const auto& c : compingClips)
        if (c.gain != 0) withGain.push_back(c.regionName + " " + std::to_string(c.gain));
    EXPECT_EQ(withGain, std::vector<std::string>{"Meg Solo Take 8-03 -9.400000"});
}

TEST(PTXReaderPlaylists, BuildTheSessionMap) {
    const auto info = buildTrackPlaylistLayouts({{"A", {"A", "A.1"}}, {"Solo", {"Solo"}}}, {{"Video 1", {"Video 1", "V.2"}}},
                                                {{"Inst", {"Inst", "Inst.1"}}});
    EXPECT_EQ(info.playlistsByTrack.size(), 3u);
    // Solo has only the one playlist, so it gets no entry; the three entries are A, Video 1 and
    // Inst.
    EXPECT_FALSE(info.playlistsByTrack.contains("Solo"));
    EXPECT_EQ(info.trackByPlaylist.at("A"), "A");
    EXPECT_EQ(info.trackByPlaylist.at("V.2"), "Video 1");
    EXPECT_FALSE(info.trackByPlaylist.contains("Inst.1")) << "MIDI playlist groups reach the track map only";
}

}  // namespace
