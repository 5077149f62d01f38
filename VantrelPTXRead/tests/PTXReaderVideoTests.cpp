// Video files, regions, playlist layouts and clips.
#include "VantrelPTXRead/PTXReader.h"

#include "VantrelPTXRead/PTXSourceMedia.h"
#include "VantrelPTXRead/PTXVideoReader.h"
#include "VantrelPTXRead/testsupport/PTXSourceMediaBlocks.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <gtest/gtest.h>

namespace {

using namespace PTXTestSessions;
using namespace PTXSourceMediaBlocks;
using Lane = PTXVideoPlaylistLayout::Lane;

// Turns a block list into a loaded reader for the tests below. The blocks' positions in the list
// are their order in the session. loadBytes throws on a broken block chain, so a malformed builder
// ends the calling test here, before any expectation runs.
PTXReader loaded(const std::vector<Bytes>& blocks) {
    PTXReader reader("synthetic.ptx");
    reader.loadBytes(session(blocks));
    return reader;
}

// Each candidate is an eight-byte run ending in 0x38 0x40 followed by its frame count, so one
// record can offer several counts for the reader to choose from. An empty list gives a record with
// no count at all.
Bytes frameRecord(std::vector<std::uint32_t> candidates) {
    Bytes payload = bytes({0xAA, 0xBB});
    for (auto frames : candidates) {
        append(payload, bytes({0, 0, 0, 0, 0, 0, 0x38, 0x40}));
        appendU32(payload, frames);
    }
    return block(1, 0x1005, payload);
}

// Records carry no name or index: the reader pairs them with the video names by position, so their
// order must follow the name table.
Bytes videoFileOwner(const Bytes& nameTable, const std::vector<Bytes>& records) {
    Bytes payload;
    appendU32(payload, 0);
    append(payload, nameTable);
    for (const auto& r : records) append(payload, r);
    return block(1, 0x1006, payload);
}

TEST(PTXReaderVideo, VideoFilesWithFrameCountsAndPaths) {
    // Names are found by their extension: "b.MOV" in capitals counts, "x.wav" and a
    // four-byte ".mov" do not.
    Bytes names;
    appendU32(names, 3);
    appendText(names, ".mov");
    appendText(names, "x.wav");
    appendText(names, "b.MOV");
    appendZeros(names, 8);
    // The single record goes to "b.MOV" although that name is third in the table, so records count
    // along the accepted video names, not the table's slots. Of its two candidates 2,000,001 is
    // passed over and 250 is taken. This plain table holds no folders, hence no path.
    auto unnamed = loaded({videoFileOwner(block(1, 0x103A, names), {frameRecord({2'000'001, 250})})});
    EXPECT_EQ(PTXVideoReader::readVideoFiles(unnamed), (std::vector<PTXVideoFile>{{"b.MOV", 250, std::nullopt}}));

    const auto table = filesInFolder({"picture.mov", "other.mp4"}, "Studio", {"Film"});
    // The second record has no candidate: the file is still listed, with 0 frames, rather than
    // dropped.
    auto reader = loaded({videoFileOwner(table, {frameRecord({1440}), frameRecord({})})});
    EXPECT_EQ(PTXVideoReader::readVideoFiles(reader),
              (std::vector<PTXVideoFile>{{"picture.mov", 1440, "/Volumes/Studio/Film/Audio Files/picture.mov"},
                                         {"other.mp4", 0, "/Volumes/Studio/Film/Audio Files/other.mp4"}}));

    // Eight arbitrary bytes stand where a count and names belong. Both readers must answer with an
    // empty list and not throw.
    auto tooSmall = loaded({videoFileOwner(block(1, 0x103A, bytes({1, 2, 3, 4, 5, 6, 7, 8})), {})});
    EXPECT_TRUE(PTXVideoReader::readVideoFiles(tooSmall).empty());
    EXPECT_TRUE(PTXSourceMedia::readVideoFilePaths(tooSmall).empty());
}

// A video region: name, flag, width bytes (high nibbles), two bytes, source-in and duration.
Bytes videoRegion(std::string_view name, std::uint8_t flag, std::uint32_t sourceIn, std::uint32_t duration) {
    Bytes payload;
    appendText(payload, name);
    // The high nibble of each 0x40 is 4, the byte width of the two numbers appended next. Change a
    // number's size and its width byte has to change with it.
    append(payload, bytes({flag, 0x40, 0x40, 0, 0}));
    // Source-in is written before duration, while PTXVideoRegion lists duration first: arguments
    // 24, 48 are expected back as 48, 24.
    appendU32(payload, sourceIn);
    appendU32(payload, duration);
    return block(1, 0x2628, payload);
}

// A region's index is its position in this list, and that is what clipRecord refers to.
Bytes videoRegionOwner(const std::vector<std::pair<Bytes, std::uint16_t>>& rows) {
    Bytes payload;
    appendU32(payload, static_cast<std::uint32_t>(rows.size()));
    for (const auto& [region, fileIndex] : rows) {
        // The file index follows the nested region block but lies inside the enclosing row block,
        // so it is added to a copy of the region before the row is wrapped.
        Bytes row = region;
        appendU16(row, fileIndex);
        appendZeros(row, 3);
        append(payload, block(1, 0x262D, row));
    }
    return block(1, 0x262E, payload);
}

// The start is in frames on the timeline. The region index is not checked here, so a test can
// point a clip at a region that does not exist.
Bytes clipRecord(std::uint16_t regionIndex, std::uint32_t startFrame) {
    Bytes payload = bytes({0, 0});
    appendU16(payload, regionIndex);
    appendZeros(payload, 3);
    appendU32(payload, startFrame);
    appendZeros(payload, 2);
    return block(1, 0x104F, payload);
}

Bytes playlistRow(std::string_view name, const std::vector<Bytes>& clips) {
    Bytes payload;
    appendText(payload, name);
    for (const auto& clip : clips) append(payload, clip);
    appendZeros(payload, 8);
    return block(1, 0x1053, payload);
}

// A playlist row's number is its zero-based position here; track rows, lane bindings and Lane
// values all refer to it.
Bytes videoRegistry(const std::vector<Bytes>& rows) {
    Bytes payload;
    appendU32(payload, static_cast<std::uint32_t>(rows.size()));
    for (const auto& row : rows) append(payload, row);
    return block(1, 0x1055, payload);
}

// A video track row whose lane list gives `lanes` lanes, the lanes after the
// first (the further playlists) on the listed playlist rows.
Bytes videoTrackRow(std::uint8_t lanes, const std::vector<std::uint32_t>& furtherRows) {
    // `lanes` counts the first lane too, so a consistent row has one more lane than `furtherRows`
    // has entries, as in (2, {2}). The first lane's own row is not listed.
    Bytes payload = bytes({0xEE, 0xEE, 0xEE, 0xEE});
    appendU8(payload, lanes);
    for (auto row : furtherRows)
        for (int k = 3; k >= 0; --k) appendU8(payload, static_cast<std::uint8_t>(row >> (8 * k)));
    append(payload, bytes({1, 0}));
    append(payload, bytes({0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD}));  // past the size end
    return block(1, 0x2623, payload);
}

Bytes trackRegistry(const std::vector<Bytes>& rows) {
    Bytes payload;
    appendU32(payload, static_cast<std::uint32_t>(rows.size()));
    for (const auto& row : rows) append(payload, row);
    return block(1, 0x2624, payload);
}

// Position in this list is the lane order, and the value is the playlist row shown there: {0, 2,
// 1} puts row 2 before row 1.
Bytes laneBindings(const std::vector<std::uint32_t>& rows) {
    Bytes payload;
    appendU32(payload, static_cast<std::uint32_t>(rows.size()));
    for (auto row : rows) {
        Bytes binding;
        appendZeros(binding, 12);
        appendU32(binding, row);
        append(payload, block(1, 0x202C, binding));
    }
    return block(1, 0x242F, payload);
}

// One lane plus two lanes use up the three rows: track 1 takes row 0, track 2 takes row 1 and
// lists row 2 as its further playlist. Tests replace or copy element 1, so the track registry must
// stay second.
std::vector<Bytes> threeRowsTwoTracks() {
    return {videoRegistry({playlistRow("Picture", {}), playlistRow("Alt 1", {}), playlistRow("Alt 2", {})}),
            trackRegistry({videoTrackRow(1, {}), videoTrackRow(2, {2})})};
}

TEST(PTXReaderVideo, PlaylistRowsGoToTheTracksWhoseLaneListsTheyFit) {
    auto reader = loaded(threeRowsTwoTracks());
    const auto layout = PTXVideoReader::readVideoPlaylistLayouts(reader, {"Video 1", "Video 2"});
    EXPECT_EQ(layout.lanes, (std::vector<Lane>{{0, "Picture", "Video 1", true},
                                               {1, "Alt 1", "Video 2", true},
                                               {2, "Alt 2", "Video 2", false}}));
    // "Video 1" has a single lane and gets no entry. For "Video 2" the list includes the first
    // lane's name as well as the further one.
    EXPECT_EQ(layout.playlistsByTrack, (std::map<std::string, std::vector<std::string>>{{"Video 2", {"Alt 1", "Alt 2"}}}));

    // A lane binding list decides the row order.
    auto blocks = threeRowsTwoTracks();
    // With the order 0, 2, 1 the second track starts on row 2, so its further row must now be 1.
    // The same track registry without the binding fits no split, as the next test shows.
    blocks[1] = trackRegistry({videoTrackRow(1, {}), videoTrackRow(2, {1})});
    blocks.push_back(laneBindings({0, 2, 1}));
    auto bound = loaded(blocks);
    EXPECT_EQ(PTXVideoReader::readVideoPlaylistLayouts(bound, {"Video 1", "Video 2"}).lanes,
              (std::vector<Lane>{{0, "Picture", "Video 1", true}, {2, "Alt 2", "Video 2", true}, {1, "Alt 1", "Video 2", false}}));
}

TEST(PTXReaderVideo, AmbiguousOrMissingLayoutsAreEmpty) {
    // Both lists are identical and each fits the tracks, yet two fitting lists already count as
    // ambiguous.
    auto twoBindings = threeRowsTwoTracks();
    twoBindings.push_back(laneBindings({0, 1, 2}));
    twoBindings.push_back(laneBindings({0, 1, 2}));
    auto twoRegistries = threeRowsTwoTracks();
    twoRegistries.push_back(twoRegistries[1]);
    auto badBinding = threeRowsTwoTracks();
    badBinding.push_back(laneBindings({0, 1, 7}));  // row 7 does not exist: no candidate, registry order is used
    // The second track lists its own playlist row, not its further one: no split fits.
    auto ownRowListed = threeRowsTwoTracks();
    ownRowListed[1] = trackRegistry({videoTrackRow(1, {}), videoTrackRow(2, {1})});
    struct Case {
        const char* name;
        std::vector<Bytes> blocks;
        std::vector<std::string> tracks;
        bool empty;
    };
    const Case kCases[] = {
        {"no video tracks", threeRowsTwoTracks(), {}, true},
        {"two complete splits", twoBindings, {"Video 1", "Video 2"}, true},
        {"two registries with the video rows", twoRegistries, {"Video 1", "Video 2"}, true},
        {"track count differs", threeRowsTwoTracks(), {"Video 1"}, true},
        {"binding beyond the rows", badBinding, {"Video 1", "Video 2"}, false},
        {"a track row listing its own playlist row", ownRowListed, {"Video 1", "Video 2"}, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto reader = loaded(c.blocks);
        // Only emptiness is compared, so the "binding beyond the rows" case shows that some layout
        // was read, not which one.
        EXPECT_EQ(PTXVideoReader::readVideoPlaylistLayouts(reader, c.tracks) == PTXVideoPlaylistLayout::empty(), c.empty);
    }
}

TEST(PTXReaderVideo, ManyVideoTracksDoNotExhaustTheStack) {
    // One lane per track makes row i belong to track i. The count is high so that a split
    // recursing once per track would go 50,000 calls deep.
    constexpr int kTracks = 50'000;
    std::vector<Bytes> playlistRows;
    std::vector<Bytes> trackRows;
    std::vector<std::string> names;
    for (int i = 0; i < kTracks; ++i) {
        playlistRows.push_back(playlistRow("P", {}));
        trackRows.push_back(videoTrackRow(1, {}));
        names.push_back("Video " + std::to_string(i));
    }
    auto reader = loaded({videoRegistry(playlistRows), trackRegistry(trackRows)});
    const auto layout = PTXVideoReader::readVideoPlaylistLayouts(reader, names);
    // Must be an ASSERT: back() below needs a lane to exist. The last lane, row 49,999, shows that
    // the split reached the end.
    ASSERT_EQ(layout.lanes.size(), static_cast<std::size_t>(kTracks));
    EXPECT_EQ(layout.lanes.back(), (Lane{kTracks - 1, "P", names.back(), true}));
}

TEST(PTXReaderVideo, ClipsOfEveryPlaylistRow) {
    const auto table = filesInFolder({"picture.mov", "other.mov"}, "Studio", {"Film"});
    // Five clips go in and four come out. The start 10,368,000 (432,000 seconds at 24 frames per
    // second) is kept, and the one a single frame later is dropped. Region 5 does not exist, as
    // only regions 0 and 1 are defined.
    auto reader = loaded({
        videoFileOwner(table, {frameRecord({1440}), frameRecord({99})}),
        videoRegistry({playlistRow("Picture", {clipRecord(0, 100), clipRecord(5, 10)}),
                       playlistRow("Alt 1", {clipRecord(1, 10'368'000), clipRecord(1, 10'368'001)}),
                       playlistRow("Loose", {clipRecord(0, 50)})}),
        videoRegionOwner({{videoRegion("Shot A", 1, 24, 48), 0}, {videoRegion("Shot B", 0, 0, 12), 1}}),
    });
    const auto files = PTXVideoReader::readVideoFiles(reader);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(PTXVideoReader::readVideoRegionRecords(reader),
              (std::vector<PTXVideoRegion>{{"Shot A", true, 48, 24, 0}, {"Shot B", false, 12, 0, 1}}));

    // Row 2, "Loose", is left out on purpose to exercise the fallback for rows without a lane.
    const std::vector<Lane> lanes{{0, "Picture", "Video 1", true}, {1, "Alt 1", "Video 1", false}};
    const auto clips = PTXVideoReader::readVideoRegions(reader, files, lanes);
    ASSERT_EQ(clips.size(), 4u);
    // Sorted by start; no timecode rate gives 24 frames per second, 2000 samples per frame at 48 kHz.
    EXPECT_EQ(clips[0], (QRBVideoClip{.trackName = "Video 1",
                                      .sourceFile = "picture.mov",
                                      .timelineStartFrames = 10,
                                      .timelineStartSamples = 20000,
                                      .sourceInFrames = 0,
                                      .sourceInSamples = 0,
                                      .durationFrames = 1440,
                                      .durationSamples = 2'880'000,
                                      .absolutePath = "/Volumes/Studio/Film/Audio Files/picture.mov"}))
        << "an unknown region takes the first file whole";
    EXPECT_EQ(clips[1].trackName, "Picture") << "a row without a lane takes the first row's name";
    EXPECT_EQ(clips[1].timelineStartFrames, 50);
    EXPECT_EQ(clips[2].timelineStartFrames, 100);
    // Region 0 starts 24 frames into its file: 24 x 2000 = 48,000.
    EXPECT_EQ(clips[2].sourceInSamples, 48000);
    // A clip on a track's first lane carries no playlist name; only the further lane's clip below
    // does.
    EXPECT_EQ(clips[2].playlistName, std::nullopt);
    EXPECT_EQ(clips[3].timelineStartFrames, 10'368'000);
    EXPECT_EQ(clips[3].sourceFile, "other.mov");
    EXPECT_EQ(clips[3].playlistName, "Alt 1");

    // Without files there is nothing to fall back on, so no clip is returned even though regions
    // and lanes are present.
    EXPECT_TRUE(PTXVideoReader::readVideoRegions(reader, {}, lanes).empty());
}

}  // namespace
