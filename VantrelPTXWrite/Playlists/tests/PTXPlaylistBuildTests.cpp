// Further playlists through the session build: the track phase writes the
// tracks and records the owner sites, the playlist step gives them their
// further playlists.
#include "VantrelPTXWrite/Playlists/PTXPlaylistWriter.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelPTXRead/ContainerAReader.h"
#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXRead/PTXPlaylistReader.h"
#include "VantrelPTXWrite/Pool/testsupport/PTXPoolTestPack.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"
#include "VantrelPTXWrite/Session/PTXSessionBuilder.h"
#include "VantrelPTXWrite/Tracks/PTXTrackPhase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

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
    spec.tracks = {stereoTrack("Lead Vox", {"Lead Vox.1", "Lead Vox.2"}), stereoTrack("Gtr"), stereoTrack("Bass", {"Bass DI"})};
    PTXSessionWriters writers;
    writers.tracks = [&](PTXSessionBuildState& s, PTXRandomSource& r) { PTXTrackPhase::write(s, r, pack); };
    writers.playlists = PTXPlaylistWriter::hook();
    auto random = PTXRandomSource::seeded(11);
    const auto built = PTXSessionBuilder::build(spec, pack, {.sessionFolder = "/Volumes/Media/Song"}, random, writers);
    EXPECT_NO_THROW(PTXRegistryAudit::requireClean(built.session, "built session"));

    ContainerAReader reader("built.ptx");
    reader.loadBytes(PTXCrypto::encrypt(built.session, built.key));
    const auto catalogue = PTXPlaylistReader::readPlaylistCatalogueNames(reader);
    EXPECT_EQ(catalogue, (std::vector<std::string>{"Lead Vox", "Gtr", "Bass", "Lead Vox.1", "Lead Vox.2", "Bass DI"}));
    const auto tracks = PTXPlaylistReader::readTrackPlaylists(reader, catalogue, {"Lead Vox", "Gtr", "Bass"});
    // The reader lists the tracks that have more than their own playlist.
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_FALSE(tracks.contains("Gtr"));
    EXPECT_EQ(tracks.at("Lead Vox").playlistNames, (std::vector<std::string>{"Lead Vox", "Lead Vox.1", "Lead Vox.2"}));
    EXPECT_EQ(tracks.at("Lead Vox").activeIndex, 0);
    EXPECT_EQ(tracks.at("Bass").playlistNames, (std::vector<std::string>{"Bass", "Bass DI"}));

    // Without the playlist step the build names what it leaves out.
    writers.playlists = nullptr;
    const auto without = PTXSessionBuilder::build(spec, pack, {.sessionFolder = "/Volumes/Media/Song"}, random, writers);
    EXPECT_THAT(without.notes, testing::Contains("Track 'Lead Vox': its further playlists 'Lead Vox.1', 'Lead Vox.2' are not "
                                                 "written: this build has no playlist writer."));
    EXPECT_THAT(without.notes, testing::Contains(testing::HasSubstr("Track 'Bass': its further playlists 'Bass DI'")));
}

}  // namespace
