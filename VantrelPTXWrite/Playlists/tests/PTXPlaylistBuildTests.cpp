// Further playlists through the session build: the track phase writes the
// tracks and records the owner sites, the playlist step gives them their
// further playlists.
#include "VantrelPTXWrite/Playlists/PTXPlaylistWriter.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelPTXRead/PTXMixerReader.h"
#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXRead/PTXBlockLocator.h"
#include "VantrelPTXRead/PTXClipGainReader.h"
#include "VantrelPTXRead/PTXGenerationReader.h"
#include "VantrelPTXRead/PTXPlaylistReader.h"
#include "VantrelPTXRead/PTXRegionReader.h"
#include "VantrelPTXRead/PTXTimelineReader.h"
#include "VantrelPTXWrite/Pool/PTXClipSessionWriter.h"
#include "VantrelPTXWrite/Pool/PTXPoolSessionWriter.h"
#include "VantrelPTXWrite/Pool/testsupport/PTXPoolTestPack.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"
#include "VantrelPTXWrite/Session/PTXBuilderTables.h"
#include "VantrelPTXWrite/Session/PTXSessionBuilder.h"
#include "VantrelPTXWrite/Tracks/PTXTrackPhase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <tuple>

namespace {

// Sets no active playlist name, so the track's own playlist goes by the track's name, and that is
// the name the writer looks up in the catalogue.
PTXTrackSpec stereoTrack(const std::string& name, std::vector<std::string> playlists = {}) {
    PTXTrackSpec track;
    track.name = name;
    track.format = "stereo";
    for (auto& p : playlists) track.playlists.push_back({.name = std::move(p)});
    return track;
}

TEST(PTXPlaylistBuild, TracksGetTheirFurtherPlaylistsInTheBuild) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = PTXPoolTestPack::sessionPack();
    PTXSessionSpec spec;
    // The track without further playlists stands between two that have some, so ordinals assigned
    // by position in the filtered list instead of the catalogue would show up as playlists on the
    // wrong track.
    spec.tracks = {stereoTrack("Lead Vox", {"Lead Vox.1", "Lead Vox.2"}), stereoTrack("Gtr"), stereoTrack("Bass", {"Bass DI"})};
    PTXSessionWriters writers;
    writers.tracks = [&](const PTXTrackStep& s, PTXRandomSource& r) { PTXTrackPhase::write(s, r, pack); };
    writers.playlists = PTXPlaylistWriter::hook();
    // A fixed seed makes the identifiers, and with them the built bytes, the same on each run.
    auto random = PTXRandomSource::seeded(11);
    const auto built = PTXSessionBuilder::build(spec, pack, {.sessionFolder = "/Volumes/Media/Song"}, random, writers);
    // Checks the registry's addresses after all the insertions, which the name checks below would
    // not necessarily notice.
    EXPECT_NO_THROW(PTXRegistryAudit::requireClean(built.session, "built session"));

    PTXReader reader("built.ptx");
    reader.loadBytes(PTXCrypto::encrypt(built.session, built.key));
    const auto catalogue = PTXPlaylistReader::readPlaylistCatalogueNames(reader);
    // New catalogue rows are appended, so the three own playlists keep ordinals 0 to 2 and the
    // further ones take 3, 4 and 5 in track order.
    EXPECT_EQ(catalogue, (std::vector<std::string>{"Lead Vox", "Gtr", "Bass", "Lead Vox.1", "Lead Vox.2", "Bass DI"}));
    const auto tracks = PTXPlaylistReader::readTrackPlaylists(reader, catalogue, {"Lead Vox", "Gtr", "Bass"});
    // The reader lists the tracks that have more than their own playlist.
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_FALSE(tracks.contains("Gtr"));
    // The own playlist comes first because the new ordinals are added at the end of the attachment
    // list. That also keeps it at active index 0.
    EXPECT_EQ(tracks.at("Lead Vox").playlistNames, (std::vector<std::string>{"Lead Vox", "Lead Vox.1", "Lead Vox.2"}));
    EXPECT_EQ(tracks.at("Lead Vox").activeIndex, 0);
    EXPECT_EQ(tracks.at("Bass").playlistNames, (std::vector<std::string>{"Bass", "Bass DI"}));

    // Without the playlist step the build names what it leaves out.
    writers.playlists = nullptr;
    // The second build uses the same description and differs only in the missing step. Playlists
    // without clips cost no audio placement, so the build succeeds and reports them in notes
    // instead of throwing.
    const auto without = PTXSessionBuilder::build(spec, pack, {.sessionFolder = "/Volumes/Media/Song"}, random, writers);
    EXPECT_THAT(without.notes, testing::Contains("Track 'Lead Vox': its further playlists 'Lead Vox.1', 'Lead Vox.2' are not "
                                                 "written: this build has no playlist writer."));
    EXPECT_THAT(without.notes, testing::Contains(testing::HasSubstr("Track 'Bass': its further playlists 'Bass DI'")));
}

// The clips of further playlists lie on their playlists' own rows, rows of
// samples with their items at samples, a tick-based track's too; without the
// playlist step they are refused by name.
TEST(PTXPlaylistBuild, ClipsOfFurtherPlaylistsLieOnTheirOwnRows) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = PTXPoolTestPack::sessionPack();
    const std::string file = "/Volumes/Media/Song/Audio Files/Kick.wav";
    // The media callbacks answer for one path only and describe the file without any audio on
    // disk. Its 480,000 frames at 48,000 per second stand for ten seconds of stereo.
    PTXPoolPreparation::Media media{
        .exists = [&](const std::string& p) { return p == file; },
        .probe = [&](const std::string& p) -> std::optional<AudioFileInfo> {
            if (p != file) return std::nullopt;
            return AudioFileInfo{.fileName = "Kick.wav", .frameCount = 480'000, .sampleRate = 48'000, .channels = 2, .bitDepth = 24};
        },
        .isAudio = [&](const std::string& p) { return p == file; }};
    PTXSessionSpec spec;
    spec.poolFiles = {{.id = "kick", .path = file, .displayName = "Kick.wav"}};
    // Converts with the same functions as the session builder, so a clip's tick position agrees
    // with its sample start. It reads the description by reference, so the tempo map in force at
    // the time of the call counts.
    const auto ticks = [&](std::int64_t samples) {
        return PTXSessionBuilder::ticksForSamples(samples, spec, 0, PTXSessionBuilder::sortedTempoMap(spec.tempoMap));
    };
    const auto kick = [&](std::int64_t start, std::int64_t sourceIn) {
        // Each clip lasts 24,000 samples, half a second. The largest source start used here is
        // 300, so every clip stays well within the 480,000 frames of the file.
        return PTXClipSpec{.sourceFile = file, .sourcePoolID = "kick", .start = start, .end = start + 24'000, .sourceIn = sourceIn,
                           .name = "K", .tickPosition = ticks(start)};
    };
    auto loop = stereoTrack("Loop");
    loop.isTickBased = true;
    loop.clips = {kick(0, 0)};
    // The further playlist has different starts from the track's own clip at 0, so a clip that
    // landed on the wrong playlist's row would change the list of placements.
    loop.playlists = {{.name = "Loop alt", .clips = {kick(48'000, 100), kick(96'000, 200)}, .isTickBased = true}};
    auto plain = stereoTrack("Plain");
    plain.clips = {kick(0, 0)};
    plain.playlists = {{.name = "Plain alt", .clips = {kick(72'000, 300)}}};
    spec.tracks = {loop, plain};
    PTXSessionWriters writers;
    writers.tracks = [&](const PTXTrackStep& s, PTXRandomSource& r) { PTXTrackPhase::write(s, r, pack); };
    writers.playlists = PTXPlaylistWriter::hook();
    // The pool and clip writers get the same media callbacks, so both see the same single file.
    writers.pool = [&](const PTXPoolStep& s, PTXRandomSource& r) { PTXPoolSessionWriter::write(s, pack, {}, media, r); };
    writers.clips = [&](const PTXClipStep& s, PTXRandomSource& r) { PTXClipSessionWriter::write(s, r, pack, {}, media); };
    auto random = PTXRandomSource::seeded(11);
    const auto built = PTXSessionBuilder::build(spec, pack, {.sessionFolder = "/Volumes/Media/Song"}, random, writers);
    EXPECT_NO_THROW(PTXRegistryAudit::requireClean(built.session, "built session"));

    PTXReader reader("built.ptx");
    reader.loadBytes(PTXCrypto::encrypt(built.session, built.key));
    // Collects, for each row name, the second-to-last byte of each row with that name. A stereo
    // playlist has one row per channel and therefore contributes two values.
    std::map<std::string, std::vector<int>> closings;
    const auto owners = PTXBlockLocator::readTimelineOwners(reader);
    ASSERT_TRUE(owners);
    for (const auto& owner : *owners)
        for (const auto& row : reader.childBlocks(0x1052, std::pair{owner.payloadStart, owner.end}))
            closings[reader.lengthPrefixedString(row.payloadStart).value_or("?")].push_back(
                std::to_integer<int>(reader.sessionBytes()[static_cast<std::size_t>(row.end - 2)]));
    // Every row is a row of samples, as in every session Pro Tools saves; the
    // tick-based track says so in its display state.
    EXPECT_EQ(closings, (std::map<std::string, std::vector<int>>{
                            {"Loop", {1, 1}}, {"Loop alt", {1, 1}}, {"Plain", {1, 1}}, {"Plain alt", {1, 1}}}));
    // The further playlist is marked tick-based as well, but only the track's name is expected
    // here, since the flag is kept per track.
    EXPECT_EQ(PTXMixerReader::readFlaggedTrackNamesFromMetadata(reader), (std::set<std::string>{"Loop"}));
    // The reader finds a further playlist's rows as a track of the playlist's name, as its owner's.
    auto tracks = PTXGenerationReader::readCountedRegistryTracks(reader);
    for (const auto& [playlist, owner] : std::map<std::string, std::string>{{"Loop alt", "Loop"}, {"Plain alt", "Plain"}}) {
        ASSERT_TRUE(tracks.contains(owner));
        // Copied by value, so that renaming the entry leaves the owner's own entry in the map
        // untouched. The remaining properties are those of the owner.
        auto copy = tracks.at(owner);
        copy.name = playlist;
        tracks.emplace(playlist, std::move(copy));
    }
    auto regions = PTXRegionReader::readPlaylistRegionLists(reader);
    using Placed = std::tuple<std::string, std::int64_t, std::int64_t, std::optional<std::int64_t>>;
    // Name, channel, sample start and tick start together identify a placement. Comparing all four
    // catches a clip on the wrong row as well as one at the wrong time.
    std::vector<Placed> placed;
    for (const auto& p : PTXTimelineReader::readClipPlacements(reader, tracks, regions, PTXClipGainReader::readClipGainIndexByRegion(reader)))
        placed.emplace_back(p.trackName, p.channelIndex, p.start, p.startTicks);
    std::vector<Placed> want;
    // Five clips on two channels give ten placements. The tick start is expected to be absent even
    // for the tick-based track, although its clips were given tick positions, because the items
    // lie at samples.
    for (const std::int64_t c : {0, 1}) {
        want.push_back(Placed{"Loop", c, std::int64_t{0}, std::nullopt});
        want.push_back(Placed{"Loop alt", c, 48'000, std::nullopt});
        want.push_back(Placed{"Loop alt", c, 96'000, std::nullopt});
        want.push_back(Placed{"Plain", c, std::int64_t{0}, std::nullopt});
        want.push_back(Placed{"Plain alt", c, 72'000, std::nullopt});
    }
    // The order in which the reader visits the rows is not part of the expectation, but a missing,
    // extra or doubled placement fails.
    EXPECT_THAT(placed, testing::UnorderedElementsAreArray(want));

    writers.playlists = nullptr;
    // A plain try block is used because the message matters: the refusal has to name the track
    // whose clips would be lost. The recorded failure covers the case that the build goes through
    // without throwing.
    try {
        PTXSessionBuilder::build(spec, pack, {.sessionFolder = "/Volumes/Media/Song"}, random, writers);
        ADD_FAILURE() << "built without the playlist step";
    } catch (const std::exception& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr("clips of alternate playlists (track 'Loop')"));
    }
}

}  // namespace
