// Sessions with tracks built by the target's assembler on a pack harvested at
// test time from sessions Pro Tools 2019.6 saved, read back by our reader.
#include "VantrelPTXTarget/PTXSessionBuilderAssembler.h"

#include "VantrelPTXTarget/PTXDonorTemplates.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelPTXRead/ContainerAReader.h"
#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXRead/PTXGenerationReader.h"
#include "VantrelPTXRead/PTXMixerReader.h"
#include "VantrelPTXRead/PTXRoutingReader.h"
#include "VantrelPTXRead/PTXTimelineReader.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"
#include "VantrelTemplatePackTool/PTXTemplateHarvest.h"
#include "VantrelTemplatePackTool/PTXTrackHarvest.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"
#include "VantrelCore/Platform/PlatformFileIO.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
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

// The mixer of the tracks goes in with them: outputs and inputs to the
// session's buses, a send, solo and mute and the automation, read back by our
// reader; the build reports nothing of them as not written.
TEST(PTXSessionBuilderAssembler, TheMixerOfTheTracksIsWritten) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = harvestedPack();
    PTXSessionSpec spec;
    auto lead = audio("Lead Vox", "mono");
    lead.output = "Bus 1-2";
    lead.input = "Bus 3-4";
    lead.solo = true;
    lead.volumeAutomation = std::vector<PTXAutomationPoint>{{.position = 0, .value = -40}, {.position = 44100, .value = -80}};
    lead.panStaticL = -25;
    lead.sends["A"] = PTXSendSpec{.bus = "Bus 5-6", .preFader = true,
                                  .volumeAutomation = std::vector<PTXAutomationPoint>{{.position = 0, .value = -100}}};
    auto keys = audio("Keys", "stereo");
    keys.muteAutomation = std::vector<PTXAutomationPoint>{{.position = 0, .value = 1}};
    keys.soloSafe = true;
    spec.tracks = {lead, keys};
    const fs::path folder = fs::temp_directory_path() / "Mixer";
    {
        // A pack harvested from sessions holds no send carriers: the send is reported, the rest written.
        const auto withoutCarriers = PTXSessionBuilderAssembler(&pack).build(spec, folder, folder / "Mixer.ptx", {});
        const auto& notes = withoutCarriers.notes;
        EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [](const std::string& n) {
            return n.find("send 1 to 'Bus 5-6' is not written: the template pack holds no send carrier ptx.send.1_1") !=
                   std::string::npos;
        }));
    }
    auto withCarriers = pack;
    for (const auto& t : PTXTemplatePack::embeddedDefault().templates)
        if (t.id.starts_with("ptx.send.")) withCarriers.templates.push_back(t);
    const PTXSessionBuilderAssembler assembler(&withCarriers);
    const auto built = assembler.build(spec, folder, folder / "Mixer.ptx", {});
    ASSERT_NO_THROW(PTXRegistryAudit::requireClean(built.bytes, "written session"));
    for (const auto& note : built.notes) EXPECT_EQ(note.find("not written"), std::string::npos) << note;

    ContainerAReader reader("built.ptx");
    reader.loadBytes(PTXCrypto::encrypt(built.bytes, built.key));
    const auto tracks = PTXGenerationReader::readCountedRegistryTracks(reader);
    const auto routing = PTXRoutingReader::readRouting(reader, tracks);
    std::map<std::string, std::string> outputs, inputs;
    for (const auto& r : routing.outputRoutes) outputs[r.trackName] = r.destinationName;
    for (const auto& r : routing.inputRoutes) inputs[r.trackName] = r.inputName;
    EXPECT_EQ(outputs, (std::map<std::string, std::string>{{"Lead Vox", "Bus 1-2"}}));
    EXPECT_EQ(inputs["Lead Vox"], "Bus 3-4");
    EXPECT_EQ(inputs["Keys"], "");
    ASSERT_EQ(routing.sends.size(), 1u);
    EXPECT_EQ(routing.sends[0].destinationName, "Bus 5-6");
    EXPECT_TRUE(routing.sends[0].isPreFader);
    ASSERT_EQ(routing.sends[0].volumePoints.size(), 1u);
    EXPECT_EQ(routing.sends[0].volumePoints[0].rawLevel, -100);
    EXPECT_EQ(routing.soloByTrack, (std::map<std::string, bool>{{"Lead Vox", true}}));
    EXPECT_EQ(routing.soloSafeByTrack, (std::map<std::string, bool>{{"Keys", true}}));
    const auto volume = PTXMixerReader::readVolumeAutomation(reader, tracks);
    ASSERT_TRUE(volume.contains("Lead Vox"));
    ASSERT_EQ(volume.at("Lead Vox").size(), 2u);
    EXPECT_EQ(volume.at("Lead Vox")[1].rawLevel, -80);
    const auto mutes = PTXMixerReader::readMuteAutomation(reader, tracks);
    ASSERT_TRUE(mutes.contains("Keys"));
    EXPECT_TRUE(mutes.at("Keys").front().muted);
    const auto pans = PTXMixerReader::readPanAutomation(reader, tracks);
    ASSERT_TRUE(pans.first.contains("Lead Vox"));
    EXPECT_EQ(pans.first.at("Lead Vox"), (std::vector<QRBReadPanPoint>{{0, -25}}));
}

}  // namespace
