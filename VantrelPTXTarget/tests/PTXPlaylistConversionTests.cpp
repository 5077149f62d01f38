// Tracks with several playlists, each holding its own clips, converted to a
// Pro Tools session by the target with the packs harvested at test time from
// the real 2019.6 sessions (the compact playlist catalogue) and from the
// 2022.12 empty session (the catalogue with its footer), read back through our
// Pro Tools reader: every playlist with its clips, the active one chosen.
#include "VantrelPTXTarget/PTXSessionBuilderAssembler.h"
#include "VantrelPTXTarget/PTXTargetService.h"

#include "VantrelMediaCore/testsupport/WaveTestFiles.h"
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"
#include "VantrelPTXWrite/Playlists/PTXPlaylistOwnerLayout.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"
#include "VantrelPTXTarget/tests/PTXHarvestedPacks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <tuple>

namespace {

namespace fs = std::filesystem;

// One clip as the test compares it: start, end, offset into the file.
using Placed = std::tuple<std::int64_t, std::int64_t, std::int64_t>;

QRBNestedClip clip(const std::string& name, const std::string& playlist, std::int64_t start, std::int64_t end,
                   std::int64_t sourceIn, const std::string& file, const std::string& id) {
    QRBNestedClip c{.name = name, .sourceFile = file, .sourcePoolID = id, .start = start, .end = end, .sourceIn = sourceIn};
    c.playlistName = playlist;
    return c;
}

struct Want {
    std::string track;
    std::string active;
    std::map<std::string, std::vector<Placed>> playlists;  // every playlist, by name
};

// What the read-back gives a track: its playlists with their clips (a stereo clip
// counts once per row, so rows are folded by placement) and the active one.
Want readBack(const QRBTrack& track) {
    Want out{.track = track.name};
    const auto order = track.playlistOrder.value_or(std::vector<std::string>{track.name});
    const auto active = static_cast<std::size_t>(track.activePlaylistIndex.value_or(0));
    out.active = active < order.size() ? order[active] : "?";
    for (const auto& name : order) out.playlists[name];
    for (const auto& c : track.clips) {
        auto& list = out.playlists[c.playlistName.value_or(out.active)];
        const Placed p{c.start, c.end, c.sourceIn};
        if (std::find(list.begin(), list.end(), p) == list.end()) list.push_back(p);
    }
    for (const auto& p : track.playlists) {
        auto& list = out.playlists[p.name];
        for (const auto& c : p.clips) {
            const Placed placed{c.start, c.end, c.sourceIn};
            if (std::find(list.begin(), list.end(), placed) == list.end()) list.push_back(placed);
        }
    }
    for (auto& [name, list] : out.playlists) std::sort(list.begin(), list.end());
    return out;
}

TEST(PTXPlaylistConversion, EveryPlaylistReadsBackWithItsClipsAndTheActiveOne) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    ::setenv("LX_FFMPEG", "/usr/bin/ffmpeg", 1);
    ::setenv("LX_FFPROBE", "/usr/bin/ffprobe", 1);
  for (const auto& [packName, pack] : std::vector<std::pair<std::string, TemplatePack>>{{"2019.6", PTXHarvestedPacks::proTools2019()},
                                                                                        {"2022.12 empty", PTXHarvestedPacks::proTools2022Empty()}}) {
    SCOPED_TRACE(packName);
    const PTXSessionBuilderAssembler assembler(&pack);
    WaveTestFiles::TemporaryFolder folder;
    fs::create_directories(folder / "Source");
    WaveTestFiles::writeFile(folder / "Source/Vox.wav", WaveTestFiles::pcmWave(1, 48'000, 16, std::vector<std::int32_t>(240'000, 7)));
    WaveTestFiles::writeFile(folder / "Source/Gtr.wav", WaveTestFiles::pcmWave(2, 48'000, 16, std::vector<std::int32_t>(480'000, 5)));
    const auto vox = (folder / "Source/Vox.wav").string();
    const auto gtr = (folder / "Source/Gtr.wav").string();
    QRBSession session;
    session.sampleRate = 48'000;
    session.poolFiles = {QRBPoolFile{.id = "vox", .path = vox, .name = "Vox.wav", .mediaKind = QRBMediaKind::audio},
                         QRBPoolFile{.id = "gtr", .path = gtr, .name = "Gtr.wav", .mediaKind = QRBMediaKind::audio}};
    // A mono track playing its second playlist, with a third; a stereo track
    // playing its own, with one further playlist; a track without further ones.
    QRBTrack voxTrack{.name = "Vox", .kind = QRBTrackKind{QRBTrackKind::audio}, .format = "mono", .playlistOrder = std::vector<std::string>{"Vox", "Vox take 2", "Vox take 3"}};
    voxTrack.activePlaylistIndex = 1;
    voxTrack.clips = {clip("V1", "Vox", 0, 24'000, 0, vox, "vox"), clip("V2", "Vox take 2", 48'000, 72'000, 1'000, vox, "vox"),
                      clip("V3", "Vox take 2", 96'000, 120'000, 30'000, vox, "vox"),
                      clip("V4", "Vox take 3", 24'000, 48'000, 500, vox, "vox")};
    QRBTrack gtrTrack{.name = "Gtr", .kind = QRBTrackKind{QRBTrackKind::audio}, .format = "stereo", .playlistOrder = std::vector<std::string>{"Gtr", "Gtr alt"}};
    gtrTrack.activePlaylistIndex = 0;
    gtrTrack.clips = {clip("G1", "Gtr", 0, 48'000, 0, gtr, "gtr"), clip("G2", "Gtr alt", 12'000, 60'000, 2'000, gtr, "gtr")};
    QRBTrack bass{.name = "Bass", .kind = QRBTrackKind{QRBTrackKind::audio}, .format = "mono"};
    bass.clips = {clip("B1", "", 0, 12'000, 0, vox, "vox")};
    bass.clips[0].playlistName.reset();
    session.tracks = {voxTrack, gtrTrack, bass};

    PTXTargetPreparationRequest preparation;
    preparation.session = session;
    preparation.templates = &pack;
    const auto prepared = PTXTargetPreparationService::prepare(preparation);
    for (const auto& f : prepared.findings) EXPECT_FALSE(f.id.starts_with("ptx.playlist-clips-not-written")) << f.message;
    const auto written = folder / "Target/Song.ptx";
    PTXTargetMaterializationRequest write;
    write.spec = prepared.spec;
    write.poolFiles = prepared.poolFiles;
    write.outputURL = written;
    write.copyMedia = true;
    write.findings = prepared.findings;
    write.assembler = &assembler;
    write.templates = &pack;
    PTXTargetService::materialize(write);
    const auto bytes = PTXWriteFixtures::descrambled(written);
    EXPECT_NO_THROW(PTXRegistryAudit::requireClean(bytes, "written session"));
    // The catalogue keeps the form of the pack's version: Pro Tools 2019 reads its rows in
    // block type 6 without a footer, 2022 in block type 9 with one.
    const auto index = PTXStructureIndex::build(bytes, PTXStructureIndex::rootOffset);
    const auto catalogue = PTXStructureIndex::uniqueEntry(index.entries, 0x1015);
    ASSERT_TRUE(catalogue);
    const auto rows = PTXPlaylistOwnerLayouts::parseCatalogue(bytes, catalogue->payloadStart, catalogue->end);
    EXPECT_EQ(rows.form, packName == "2019.6" ? PTXPlaylistOwnerLayout::CatalogueForm::compact
                                              : PTXPlaylistOwnerLayout::CatalogueForm::closed);
    EXPECT_EQ(rows.rows.size(), 6U) << "three tracks' own playlists and three further ones";

    const auto read = PTXToQRBAdapter::convert({.sessionURL = written});
    std::map<std::string, Want> tracks;
    for (const auto& t : read.session.tracks) tracks[t.name] = readBack(t);
    // A Pro Tools track shows the name of the playlist it plays; the track's own
    // name stays reserved, so its playlist of that name is renamed (and named in a finding).
    EXPECT_TRUE(std::any_of(prepared.findings.begin(), prepared.findings.end(),
                            [](const auto& f) { return f.message.find("'Vox' → 'Vox.1'") != std::string::npos; }));
    const std::vector<Want> want = {
        {"Vox take 2", "Vox take 2",
         {{"Vox.1", {{0, 24'000, 0}}}, {"Vox take 2", {{48'000, 72'000, 1'000}, {96'000, 120'000, 30'000}}}, {"Vox take 3", {{24'000, 48'000, 500}}}}},
        {"Gtr", "Gtr", {{"Gtr", {{0, 48'000, 0}}}, {"Gtr alt", {{12'000, 60'000, 2'000}}}}},
        {"Bass", "Bass", {{"Bass", {{0, 12'000, 0}}}}}};
    ASSERT_EQ(tracks.size(), want.size());
    for (const auto& w : want) {
        SCOPED_TRACE(w.track);
        ASSERT_TRUE(tracks.contains(w.track));
        const auto& got = tracks.at(w.track);
        EXPECT_EQ(got.active, w.active);
        EXPECT_EQ(got.playlists, w.playlists);
    }
  }
}

}  // namespace
