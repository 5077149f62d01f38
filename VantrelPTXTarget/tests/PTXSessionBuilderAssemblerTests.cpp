// Sessions with tracks built by the target's assembler on a pack harvested at
// test time from sessions Pro Tools 2019.6 saved, read back by our reader.
#include "VantrelPTXTarget/PTXSessionBuilderAssembler.h"

#include "VantrelPTXTarget/PTXDonorTemplates.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelPTXRead/ContainerAReader.h"
#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXRead/PTXGenerationReader.h"
#include "VantrelPTXRead/PTXTimelineReader.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"
#include "VantrelTemplatePackTool/PTXTemplateHarvest.h"
#include "VantrelTemplatePackTool/PTXTrackHarvest.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"
#include "VantrelCore/Platform/PlatformFileIO.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// The empty session Pro Tools 2022.12 saved, with the mono and stereo audio
// containers and the audio view state that Pro Tools 2019.6 saved in a session
// of audio tracks. (The registry of a 2019.6 empty session does not take new
// tracks yet; its catalogues do.)
TemplatePack harvestedPack() {
    const std::vector<fs::path> empty{SharedFixtures::corpusFile("ptx", "escuela__Untitled.ptx")};
    auto pack = PTXTemplateHarvest::harvest(empty, "2026-12-17T00:00:00Z").pack;
    const auto donor = SharedFixtures::corpusFile("ptx", "Musc156__Vocal Comping Session.Edited.ptx");
    ContainerAReader reader(donor);
    reader.loadBytes(PlatformFileIO::readFile(donor));
    PTXTrackHarvest::Collected tracks;
    PTXTrackHarvest::collect(reader, donor.filename().string(), tracks);
    for (auto& t : tracks.templates) pack.templates.push_back(std::move(t));
    PTXTemplatePack::applyShapeChecks(pack);
    return pack;
}

struct ReadTrack {
    std::string name;
    std::string kind;
    std::int64_t channels = 0;
    friend bool operator==(const ReadTrack&, const ReadTrack&) = default;
    friend std::ostream& operator<<(std::ostream& os, const ReadTrack& t) {
        return os << t.name << " " << t.kind << " " << t.channels;
    }
};

std::vector<ReadTrack> readBack(const PTXAssembledSession& built) {
    ContainerAReader reader("built.ptx");
    reader.loadBytes(PTXCrypto::encrypt(built.bytes, built.key));
    const auto tracks = PTXGenerationReader::readCountedRegistryTracks(reader);
    const auto channels = PTXTimelineReader::readClipNames(reader, tracks);
    std::vector<ReadTrack> out(tracks.size());
    for (const auto& [name, t] : tracks) {
        const auto c = channels.find(name);
        out.at(static_cast<std::size_t>(t.index)) = {name, t.kind, c == channels.end() ? 0 : c->second};
    }
    return out;
}

PTXTrackSpec audio(std::string name, std::string format) {
    return PTXTrackSpec{.name = std::move(name), .type = "audio", .format = std::move(format)};
}

TEST(PTXSessionBuilderAssembler, MonoAndStereoAudioTracksFromHarvestedContainers) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = harvestedPack();
    PTXSessionSpec spec;
    spec.tracks = {audio("Lead Vox", "mono"), audio("Keys", "stereo"), audio("Bass", "mono")};
    EXPECT_FALSE(PTXDonorTemplates::check(spec, pack).has_value());
    const PTXSessionBuilderAssembler assembler(&pack);
    // The builder writes no file: the folder only names where the session would be.
    const fs::path folder = fs::temp_directory_path() / "Tracks";
    const auto built = assembler.build(spec, folder, folder / "Tracks.ptx", {});
    ASSERT_NO_THROW(PTXRegistryAudit::requireClean(built.bytes, "written session"));
    EXPECT_THAT(readBack(built), ::testing::ElementsAre(ReadTrack{"Lead Vox", "Audio", 1}, ReadTrack{"Keys", "Audio", 2},
                                                        ReadTrack{"Bass", "Audio", 1}));
}

}  // namespace

namespace {

// The whole pack from sessions Pro Tools 2019.6 saved on Windows: the empty
// session and a session of mono and stereo audio tracks.
TEST(PTXSessionBuilderAssembler, AudioTracksOnAPackOfPro_Tools_2019) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::vector<fs::path> donors{SharedFixtures::corpusFile("ptx", "Musc156__Untitled.ptx"),
                                       SharedFixtures::corpusFile("ptx", "Musc156__Vocal Comping Session.Edited.ptx")};
    const auto pack = PTXTemplateHarvest::harvest(donors, "2026-12-17T00:00:00Z").pack;
    PTXSessionSpec spec;
    spec.tracks = {audio("Lead Vox", "mono"), audio("Keys", "stereo"), audio("Bass", "mono"),
                   PTXTrackSpec{.name = "Verb", .type = "aux", .format = "stereo"}};
    EXPECT_FALSE(PTXDonorTemplates::check(spec, pack).has_value());
    const PTXSessionBuilderAssembler assembler(&pack);
    const fs::path folder = fs::temp_directory_path() / "Tracks";
    const auto built = assembler.build(spec, folder, folder / "Tracks.ptx", {});
    ASSERT_NO_THROW(PTXRegistryAudit::requireClean(built.bytes, "written session"));
    EXPECT_THAT(readBack(built), ::testing::ElementsAre(ReadTrack{"Lead Vox", "Audio", 1}, ReadTrack{"Keys", "Audio", 2},
                                                        ReadTrack{"Bass", "Audio", 1}, ReadTrack{"Verb", "Aux", 0}));
}

}  // namespace
