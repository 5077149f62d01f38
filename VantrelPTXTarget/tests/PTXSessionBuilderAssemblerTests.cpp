// Sessions with tracks built by the target's assembler on a pack harvested at
// test time from sessions Pro Tools 2019.6 saved, read back by our reader.
#include "VantrelPTXTarget/PTXSessionBuilderAssembler.h"
#include "VantrelPTXTarget/tests/PTXWrittenSessions.h"

#include "VantrelPTXTarget/PTXDonorTemplates.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/Format/PTXBusCatalogLayout.h"
#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXRead/Format/PTXTrackMixerLayout.h"
#include "VantrelPTXRead/PTXGenerationReader.h"
#include "VantrelPTXRead/PTXMixerReader.h"
#include "VantrelPTXRead/PTXRoutingReader.h"
#include "VantrelPTXRead/PTXTimelineReader.h"
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"
#include "VantrelTemplatePackTool/PTXTemplateHarvest.h"
#include "VantrelTemplatePackTool/PTXTrackHarvest.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"
#include "VantrelCore/Platform/PlatformFileIO.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::byte>;

// The empty session Pro Tools 2022.12 saved, with the mono and stereo audio
// containers and the audio view state that Pro Tools 2019.6 saved in a session
// of audio tracks. (The registry of a 2019.6 empty session does not take new
// tracks yet; its catalogues do.)
TemplatePack harvestedPack() {
    const std::vector<fs::path> empty{SharedFixtures::corpusFile("ptx", "escuela__Untitled.ptx")};
    auto pack = PTXTemplateHarvest::harvest(empty, "2026-12-17T00:00:00Z").pack;
    const auto donor = SharedFixtures::corpusFile("ptx", "Musc156__Vocal Comping Session.Edited.ptx");
    PTXReader reader(donor);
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
    PTXReader reader("built.ptx");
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

// Each track's format as the roster (counted track registry) says it.
std::map<std::string, std::string> rosterFormats(const PTXAssembledSession& built) {
    PTXReader reader("built.ptx");
    reader.loadBytes(PTXCrypto::encrypt(built.bytes, built.key));
    std::map<std::string, std::string> formats;
    for (const auto& [name, t] : PTXGenerationReader::readCountedRegistryTracks(reader)) formats[name] = t.format;
    return formats;
}

PTXTrackSpec audio(std::string name, std::string format) {
    return PTXTrackSpec{.name = std::move(name), .type = "audio", .format = std::move(format)};
}

TEST(PTXSessionBuilderAssembler, MonoAndStereoAudioTracksFromHarvestedContainers) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = harvestedPack();
    PTXSessionSpec spec;
    spec.tracks = {audio("Lead Vox", "mono"), audio("Keys", "stereo"), audio("Bass", "mono")};
    EXPECT_FALSE(PTXDonorTemplates::check(spec, {}, pack).has_value());
    const PTXSessionBuilderAssembler assembler(&pack);
    // The builder writes no file: the folder only names where the session would be.
    const fs::path folder = fs::temp_directory_path() / "Tracks";
    const auto built = assembler.build(spec, folder, folder / "Tracks.ptx", {});
    ASSERT_NO_THROW(PTXRegistryAudit::requireClean(built.bytes, "written session"));
    EXPECT_THAT(readBack(built), ::testing::ElementsAre(ReadTrack{"Lead Vox", "Audio", 1}, ReadTrack{"Keys", "Audio", 2},
                                                        ReadTrack{"Bass", "Audio", 1}));
    // The roster says each track's format too: a track without clips, whose
    // timeline rows say nothing, reads back in its own width (the send and
    // panner readers take a source's width from it).
    EXPECT_EQ(rosterFormats(built), (std::map<std::string, std::string>{{"Lead Vox", "mono"}, {"Keys", "stereo"}, {"Bass", "mono"}}));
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
    EXPECT_FALSE(PTXDonorTemplates::check(spec, {}, pack).has_value());
    const PTXSessionBuilderAssembler assembler(&pack);
    const fs::path folder = fs::temp_directory_path() / "Tracks";
    const auto built = assembler.build(spec, folder, folder / "Tracks.ptx", {});
    ASSERT_NO_THROW(PTXRegistryAudit::requireClean(built.bytes, "written session"));
    EXPECT_THAT(readBack(built), ::testing::ElementsAre(ReadTrack{"Lead Vox", "Audio", 1}, ReadTrack{"Keys", "Audio", 2},
                                                        ReadTrack{"Bass", "Audio", 1}, ReadTrack{"Verb", "Aux", 0}));
    EXPECT_EQ(rosterFormats(built), (std::map<std::string, std::string>{
                                        {"Lead Vox", "mono"}, {"Keys", "stereo"}, {"Bass", "mono"}, {"Verb", "stereo"}}));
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
    for (const auto& t : PTXTemplatePack::documentedTemplates().templates)
        if (t.id.starts_with("ptx.send.")) withCarriers.templates.push_back(t);
    const PTXSessionBuilderAssembler assembler(&withCarriers);
    const auto built = assembler.build(spec, folder, folder / "Mixer.ptx", {});
    ASSERT_NO_THROW(PTXRegistryAudit::requireClean(built.bytes, "written session"));
    for (const auto& note : built.notes) EXPECT_EQ(note.find("not written"), std::string::npos) << note;

    PTXReader reader("built.ptx");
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

namespace {

// Tracks that play to the main output name the Control Room path "CR"; a Pro
// Tools 2019.6 session has none, its I/O settings play the session through
// "SPDIF 1-2". The tracks play there (also a further output to the main output),
// one note names them, and none is left without an output.
TEST(PTXSessionBuilderAssembler, TracksPlayingToTheMainOutputPlayThroughTheDefaultOutput) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::vector<fs::path> donors{SharedFixtures::corpusFile("ptx", "Musc156__Untitled.ptx"),
                                       SharedFixtures::corpusFile("ptx", "Musc156__Project one.ptx"),
                                       SharedFixtures::corpusFile("ptx", "Musc156__Vocal Comping Session.Edited.ptx")};
    const auto pack = PTXTemplateHarvest::harvest(donors, "2026-12-17T00:00:00Z").pack;
    PTXSessionSpec spec;
    auto keys = PTXTrackSpec{.name = "Keys", .type = "Instrument", .format = "stereo", .output = "CR"};
    keys.solo = true;
    auto vox = audio("Vox", "mono");
    vox.output = "CR";
    auto gtr = audio("Gtr", "stereo");
    gtr.output = "Bus 1-2";
    gtr.extraOutputs = {"CR"};
    auto bass = audio("Bass", "mono");
    bass.output = "Bus 3-4";
    spec.tracks = {keys, vox, gtr, bass};
    const fs::path folder = fs::temp_directory_path() / "Main";
    const auto built = PTXSessionBuilderAssembler(&pack).build(spec, folder, folder / "Main.ptx", {});
    ASSERT_NO_THROW(PTXRegistryAudit::requireClean(built.bytes, "written session"));
    const auto& notes = built.notes;
    EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [](const std::string& n) {
        return n == "3 tracks playing to the main output play to 'SPDIF 1-2', the output the template session plays through "
                    "(it has no Control Room path 'CR'): 'Keys', 'Vox', 'Gtr'.";
    })) << ::testing::PrintToString(notes);
    for (const auto& note : notes) EXPECT_EQ(note.find("left unassigned"), std::string::npos) << note;

    PTXReader reader("built.ptx");
    reader.loadBytes(PTXCrypto::encrypt(built.bytes, built.key));
    const auto tracks = PTXGenerationReader::readCountedRegistryTracks(reader);
    const auto routing = PTXRoutingReader::readRouting(reader, tracks);
    std::map<std::string, std::vector<std::string>> outputs;
    for (const auto& r : routing.outputRoutes) outputs[r.trackName].push_back(r.destinationName);
    EXPECT_EQ(outputs, (std::map<std::string, std::vector<std::string>>{
                           {"Keys", {"SPDIF 1-2"}}, {"Vox", {"SPDIF 1-2"}}, {"Gtr", {"Bus 1-2", "SPDIF 1-2"}}, {"Bass", {"Bus 3-4"}}}));
    // The Instrument track's solo reads back too.
    EXPECT_EQ(routing.soloByTrack, (std::map<std::string, bool>{{"Keys", true}}));
}

// The pack of Pro Tools 2019.6 (Windows) with the Instrument container of
// "Project one": Instrument tracks are written with their lane slot lists (lane
// container id and lanes = their MIDI ordinal) and their playlist's name, and read
// back by name and kind in order among audio tracks.
TEST(PTXSessionBuilderAssembler, InstrumentTracksOnAPackOfPro_Tools_2019) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::vector<fs::path> donors{SharedFixtures::corpusFile("ptx", "Musc156__Untitled.ptx"),
                                       SharedFixtures::corpusFile("ptx", "Musc156__Project one.ptx"),
                                       SharedFixtures::corpusFile("ptx", "Musc156__Vocal Comping Session.Edited.ptx")};
    const auto pack = PTXTemplateHarvest::harvest(donors, "2026-12-17T00:00:00Z").pack;
    ASSERT_NE(TemplatePacks::findAvailable(pack, "ptx.instrument.container"), nullptr);
    PTXSessionSpec spec;
    spec.tracks = {PTXTrackSpec{.name = "Piano", .type = "Instrument", .format = "stereo"}, audio("Lead Vox", "mono"),
                   PTXTrackSpec{.name = "Strings Section", .type = "Instrument", .format = "stereo"}};
    EXPECT_FALSE(PTXDonorTemplates::check(spec, {}, pack).has_value());
    const PTXSessionBuilderAssembler assembler(&pack);
    const fs::path folder = fs::temp_directory_path() / "Instruments";
    const auto built = assembler.build(spec, folder, folder / "Instruments.ptx", {});
    ASSERT_NO_THROW(PTXRegistryAudit::requireClean(built.bytes, "written session"));
    const auto read = readBack(built);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].name, "Piano");
    EXPECT_EQ(read[0].kind, "Instrument");
    EXPECT_EQ(read[1], (ReadTrack{"Lead Vox", "Audio", 1}));
    EXPECT_EQ(read[2].name, "Strings Section");
    EXPECT_EQ(read[2].kind, "Instrument");

    // Each Instrument container: its lane container id and its one lane are its
    // MIDI ordinal (0, 1). Its name is in its name field alone: no Instrument
    // container Pro Tools saved keeps it a second time (the one later copy in the
    // donor is the name of its input's bus, which a written track does not take).
    const auto index = PTXStructureIndex::build(built.bytes, PTXStructureIndex::rootOffset);
    const auto registry = PTXStructureIndex::uniqueEntry(index.entries, 0x2624);
    ASSERT_TRUE(registry);
    std::vector<std::tuple<std::uint32_t, std::uint16_t, std::uint32_t, bool>> lanes;
    const std::vector<std::string> names{"Piano", "Strings Section"};
    for (auto p = registry->offset + 13; p + 9 <= registry->end;) {
        const auto row = PTXStructureIndex::Entry::read(built.bytes, p, registry->end);
        if (!row) {
            ++p;
            continue;
        }
        if (row->contentType == 0x2621) {
            const std::span<const std::byte> c(built.bytes.data() + row->offset, static_cast<std::size_t>(row->end - row->offset));
            const auto count = PTXTrackHarvest::laneSlotSite(c);
            ASSERT_TRUE(count);
            const auto u32 = [&](std::int64_t at) {
                std::uint32_t v = 0;
                for (int i = 3; i >= 0; --i) v = v << 8 | std::to_integer<std::uint8_t>(c[static_cast<std::size_t>(at + i)]);
                return v;
            };
            const auto& name = names.at(lanes.size());
            Bytes lane;
            for (int i = 0; i < 4; ++i) lane.push_back(static_cast<std::byte>(name.size() >> (8 * i)));
            for (const char ch : name) lane.push_back(static_cast<std::byte>(ch));
            const bool laneNamed = std::search(c.begin() + 31 + static_cast<std::ptrdiff_t>(name.size()), c.end(), lane.begin(),
                                               lane.end()) != c.end();
            lanes.emplace_back(u32(*count - 4), static_cast<std::uint16_t>(u32(*count) & 0xFFFF), u32(*count + 2), laneNamed);
            // The instrument plug-in of the donor's track is not carried over:
            // it would name a declaration of the session it came from.
            for (std::size_t q = 9; q + 9 <= c.size(); ++q)
                EXPECT_FALSE(c[q] == std::byte{0x5A} && c[q + 2] == std::byte{0} && c[q + 7] == std::byte{0x16} &&
                             c[q + 8] == std::byte{0x26})
                    << "a filled insert slot at container byte " << q;
        }
        p = row->end;
    }
    using Lane = std::tuple<std::uint32_t, std::uint16_t, std::uint32_t, bool>;
    EXPECT_EQ(lanes, (std::vector<Lane>{{0, 1, 0, false}, {1, 1, 1, false}}));

    // The pack's Instrument container is a stereo track's: a mono Instrument
    // track has none, rather than a stereo mixer under a mono roster entry.
    spec.tracks[2].format = "mono";
    try {
        assembler.build(spec, folder, folder / "Instruments.ptx", {});
        FAIL() << "a mono Instrument track was written from a stereo container";
    } catch (const std::exception& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("Missing template: Instrument mono"));
    }
}

// The Instrument container of "Project one" names its track's input, the bus
// "Inst 1" of that session. Two Instrument tracks written from it: one takes a
// bus of the written session as its input (that bus's catalogue identity), the
// other none; the donor's bus identity is nowhere in the written session, and our
// reader reads each track's input back.
TEST(PTXSessionBuilderAssembler, InstrumentTracksTakeTheirOwnInputsNotTheDonors) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto donor = SharedFixtures::corpusFile("ptx", "Musc156__Project one.ptx");
    const std::vector<fs::path> donors{SharedFixtures::corpusFile("ptx", "Musc156__Untitled.ptx"), donor,
                                       SharedFixtures::corpusFile("ptx", "Musc156__Vocal Comping Session.Edited.ptx")};
    const auto pack = PTXTemplateHarvest::harvest(donors, "2026-12-17T00:00:00Z").pack;
    ASSERT_NE(TemplatePacks::findAvailable(pack, "ptx.instrument.container"), nullptr);

    // The donor's input identity, as its own bus catalogue holds it.
    PTXReader donorReader(donor);
    donorReader.load();
    const auto donorIndex = PTXStructureIndex::build(donorReader.sessionBytes(), PTXStructureIndex::rootOffset);
    const auto donorBuses = PTXBusCatalogLayout::init(donorReader.sessionBytes(),
                                                      *PTXStructureIndex::uniqueEntry(donorIndex.entries, 0x2603));
    ASSERT_TRUE(donorBuses);
    const auto donorBus = std::find_if(donorBuses->begin(), donorBuses->end(), [](const auto& r) { return r.name == "Inst 1"; });
    ASSERT_NE(donorBus, donorBuses->end());

    PTXSessionSpec spec;
    spec.tracks = {PTXTrackSpec{.name = "Piano", .type = "Instrument", .format = "stereo", .input = "Bus 3-4"},
                   PTXTrackSpec{.name = "Strings Section", .type = "Instrument", .format = "stereo"}};
    const PTXSessionBuilderAssembler assembler(&pack);
    const fs::path folder = fs::temp_directory_path() / "InstrumentInputs";
    const auto built = assembler.build(spec, folder, folder / "InstrumentInputs.ptx", {});
    ASSERT_NO_THROW(PTXRegistryAudit::requireClean(built.bytes, "written session"));
    EXPECT_EQ(std::search(built.bytes.begin(), built.bytes.end(), donorBus->identity.begin(), donorBus->identity.end()),
              built.bytes.end())
        << "the donor's bus identity is in the written session";

    // Each container's input field: the bus's identity for Piano, none for Strings Section.
    const auto index = PTXStructureIndex::build(built.bytes, PTXStructureIndex::rootOffset);
    const auto buses = PTXBusCatalogLayout::init(built.bytes, *PTXStructureIndex::uniqueEntry(index.entries, 0x2603));
    ASSERT_TRUE(buses);
    const auto bus = std::find_if(buses->begin(), buses->end(), [](const auto& r) { return r.name == "Bus 3-4"; });
    ASSERT_NE(bus, buses->end());
    const auto registry = PTXStructureIndex::uniqueEntry(index.entries, 0x2624);
    ASSERT_TRUE(registry);
    std::vector<std::pair<std::string, Bytes>> fields;
    for (auto p = registry->offset + 13; p + 9 <= registry->end;) {
        const auto row = PTXStructureIndex::Entry::read(built.bytes, p, registry->end);
        if (!row) {
            ++p;
            continue;
        }
        if (row->contentType == 0x2621) {
            const std::span<const std::byte> c(built.bytes.data() + row->offset, static_cast<std::size_t>(row->end - row->offset));
            const auto field = PTXTrackMixerLayout::decodeInputField(c);
            ASSERT_TRUE(field);
            const auto at = static_cast<std::size_t>(field->nameLengthOffset + 4) + field->name.size() + 8;
            fields.emplace_back(field->name, Bytes(c.begin() + static_cast<std::ptrdiff_t>(at), c.begin() + static_cast<std::ptrdiff_t>(at) + 8));
        }
        p = row->end;
    }
    const Bytes busIdentity(bus->identity.begin(), bus->identity.end());
    EXPECT_EQ(fields, (std::vector<std::pair<std::string, Bytes>>{{"Bus 3-4", busIdentity}, {"", Bytes(8)}}));

    PTXReader reader("built.ptx");
    reader.loadBytes(PTXCrypto::encrypt(built.bytes, built.key));
    const auto routing = PTXRoutingReader::readRouting(reader, PTXGenerationReader::readCountedRegistryTracks(reader));
    std::map<std::string, std::string> inputs;
    for (const auto& r : routing.inputRoutes) inputs[r.trackName] = r.inputName;
    EXPECT_EQ(inputs, (std::map<std::string, std::string>{{"Piano", "Bus 3-4"}}));
}

// Each track's display timebase (the state byte of its display record: 1
// samples, 2 ticks) is the session description's, not its container's donor's
// (the Instrument track of Project one is tick-based, its audio containers are
// not): written on the packs of Pro Tools 2019.6 and 2022.12 and read back.
TEST(PTXSessionBuilderAssembler, EachTrackGetsItsOwnTimebase) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto tickBased = [](PTXTrackSpec t) {
        t.isTickBased = true;
        return t;
    };
    const auto flagged = [](const PTXAssembledSession& built) {
        PTXReader reader("built.ptx");
        reader.loadBytes(PTXCrypto::encrypt(built.bytes, built.key));
        return PTXMixerReader::readFlaggedTrackNames(reader);
    };
    {
        SCOPED_TRACE("Pro Tools 2019.6");
        const std::vector<fs::path> donors{SharedFixtures::corpusFile("ptx", "Musc156__Untitled.ptx"),
                                           SharedFixtures::corpusFile("ptx", "Musc156__Project one.ptx"),
                                           SharedFixtures::corpusFile("ptx", "Musc156__Vocal Comping Session.Edited.ptx")};
        const auto pack = PTXTemplateHarvest::harvest(donors, "2026-12-17T00:00:00Z").pack;
        PTXSessionSpec spec;
        spec.tracks = {tickBased(audio("Loop", "stereo")), audio("Vox", "mono"),
                       PTXTrackSpec{.name = "Piano", .type = "Instrument", .format = "stereo"},
                       tickBased(PTXTrackSpec{.name = "Pad", .type = "Instrument", .format = "stereo"}),
                       tickBased(PTXTrackSpec{.name = "Verb", .type = "aux", .format = "stereo"})};
        const fs::path folder = fs::temp_directory_path() / "Timebase2019";
        const auto built = PTXSessionBuilderAssembler(&pack).build(spec, folder, folder / "Timebase.ptx", {});
        ASSERT_NO_THROW(PTXRegistryAudit::requireClean(built.bytes, "written session"));
        EXPECT_EQ(flagged(built), (std::set<std::string>{"Loop", "Pad", "Verb"}));
    }
    {
        SCOPED_TRACE("Pro Tools 2022.12");
        const auto pack = harvestedPack();
        PTXSessionSpec spec;
        spec.tracks = {audio("Vox", "mono"), tickBased(audio("Loop", "stereo"))};
        const fs::path folder = fs::temp_directory_path() / "Timebase2022";
        const auto built = PTXSessionBuilderAssembler(&pack).build(spec, folder, folder / "Timebase.ptx", {});
        ASSERT_NO_THROW(PTXRegistryAudit::requireClean(built.bytes, "written session"));
        EXPECT_EQ(flagged(built), (std::set<std::string>{"Loop"}));
    }
}

// The stereo aux container of Vocal Comping keeps that track's comments ("Solo
// FX") in its display record: an aux track written from it without comments has
// none, one with comments has its own.
TEST(PTXSessionBuilderAssembler, TracksDoNotKeepTheDonorsComments) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::vector<fs::path> donors{SharedFixtures::corpusFile("ptx", "Musc156__Untitled.ptx"),
                                       SharedFixtures::corpusFile("ptx", "Musc156__Vocal Comping Session.Edited.ptx")};
    const auto pack = PTXTemplateHarvest::harvest(donors, "2026-12-17T00:00:00Z").pack;
    PTXSessionSpec spec;
    auto delay = PTXTrackSpec{.name = "Delay", .type = "aux", .format = "stereo"};
    delay.notes = "Long delay";
    spec.tracks = {PTXTrackSpec{.name = "Verb", .type = "aux", .format = "stereo"}, delay};
    const fs::path folder = fs::temp_directory_path() / "Comments2019";
    const auto built = PTXSessionBuilderAssembler(&pack).build(spec, folder, folder / "Comments.ptx", {});
    ASSERT_NO_THROW(PTXRegistryAudit::requireClean(built.bytes, "written session"));
    const std::string donorText = "Solo FX";
    EXPECT_EQ(std::search(built.bytes.begin(), built.bytes.end(), donorText.begin(), donorText.end(),
                          [](std::byte b, char c) { return b == static_cast<std::byte>(c); }),
              built.bytes.end())
        << "the donor's comments are in the written session";
    PTXReader reader("built.ptx");
    reader.loadBytes(PTXCrypto::encrypt(built.bytes, built.key));
    const auto routing = PTXRoutingReader::readRouting(reader, PTXGenerationReader::readCountedRegistryTracks(reader));
    std::map<std::string, std::string> notes;
    for (const auto& [name, text] : routing.trackNotes)
        if (!text.empty()) notes[name] = text;
    EXPECT_EQ(notes, (std::map<std::string, std::string>{{"Delay", "Long delay"}}));
}

// Comments and colours of audio, aux and Instrument tracks on the pack of Pro
// Tools 2019.6. The audio container keeps its comments slot with that version's
// track height and closing value (not the documented 0x24 and 0.5), the
// Instrument container inside its view state; before, comments on either became
// a report entry and an Instrument track kept the colour of Project one's
// "Inst 1" whatever the session said.
TEST(PTXSessionBuilderAssembler, CommentsAndColoursOfAudioAuxAndInstrumentTracksReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::vector<fs::path> donors{SharedFixtures::corpusFile("ptx", "Musc156__Untitled.ptx"),
                                       SharedFixtures::corpusFile("ptx", "Musc156__Project one.ptx"),
                                       SharedFixtures::corpusFile("ptx", "Musc156__Vocal Comping Session.Edited.ptx")};
    const auto pack = PTXTemplateHarvest::harvest(donors, "2026-12-17T00:00:00Z").pack;
    const auto track = [](const char* name, const char* type, const char* format, std::string notes,
                          std::optional<std::uint8_t> colour) {
        PTXTrackSpec t{.name = name, .type = type, .format = format};
        t.notes = std::move(notes);
        if (colour) t.color = std::pair<std::uint8_t, std::uint8_t>{*colour, 0};
        return t;
    };
    PTXSessionSpec spec;
    spec.tracks = {track("Gtr", "audio", "stereo", "DI and amp, take 3", 20), track("Vox", "audio", "mono", "", std::nullopt),
                   track("Delay", "aux", "stereo", "Long delay", 20), track("Keys", "Instrument", "stereo", "Rhodes, soft", 20),
                   track("Pad", "Instrument", "stereo", "", std::nullopt)};
    const fs::path folder = fs::temp_directory_path() / "CommentsAndColours2019";
    const auto built = PTXSessionBuilderAssembler(&pack).build(spec, folder, folder / "Comments.ptx", {});
    ASSERT_NO_THROW(PTXRegistryAudit::requireClean(built.bytes, "written session"));
    for (const auto& note : built.notes) EXPECT_THAT(note, ::testing::Not(::testing::HasSubstr("comments are not written")));
    PTXReader reader("built.ptx");
    reader.loadBytes(PTXCrypto::encrypt(built.bytes, built.key));
    const auto routing = PTXRoutingReader::readRouting(reader, PTXGenerationReader::readCountedRegistryTracks(reader));
    std::map<std::string, std::string> notes;
    for (const auto& [name, text] : routing.trackNotes)
        if (!text.empty()) notes[name] = text;
    EXPECT_EQ(notes, (std::map<std::string, std::string>{
                         {"Gtr", "DI and amp, take 3"}, {"Delay", "Long delay"}, {"Keys", "Rhodes, soft"}}));
    EXPECT_EQ(routing.uncoloredTracks, (std::set<std::string>{"Vox", "Pad"}));
    ASSERT_TRUE(routing.trackColors.contains("Gtr"));
    EXPECT_EQ(routing.trackColors.at("Keys"), routing.trackColors.at("Gtr"));
    EXPECT_EQ(routing.trackColors.at("Delay"), routing.trackColors.at("Gtr"));
}

// The roster (0x2519) of a session written on the pack of Pro Tools 2019.6 with
// the tracks of "Project one" (the stereo Instrument track "Inst 1", the mono aux
// "Click 1", interleaved as that session is) is that session's roster byte for
// byte, but for the tracks' identities: rows of block type 7 and what follows the
// lists as the empty session keeps it.
TEST(PTXSessionBuilderAssembler, TheRosterOfAPro_Tools_2019SessionIsThatVersionsRoster) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto real = SharedFixtures::corpusFile("ptx", "Musc156__Project one.ptx");
    const std::vector<fs::path> donors{SharedFixtures::corpusFile("ptx", "Musc156__Untitled.ptx"), real,
                                       SharedFixtures::corpusFile("ptx", "Musc156__Vocal Comping Session.Edited.ptx")};
    const auto pack = PTXTemplateHarvest::harvest(donors, "2026-12-17T00:00:00Z").pack;
    PTXSessionSpec spec;
    spec.interleaved = true;
    spec.tracks = {PTXTrackSpec{.name = "Inst 1", .type = "Instrument", .format = "stereo"},
                   PTXTrackSpec{.name = "Click 1", .type = "aux", .format = "mono"}};
    const PTXSessionBuilderAssembler assembler(&pack);
    const fs::path folder = fs::temp_directory_path() / "Roster2019";
    const auto built = assembler.build(spec, folder, folder / "Roster2019.ptx", {});
    ASSERT_NO_THROW(PTXRegistryAudit::requireClean(built.bytes, "written session"));

    // The roster block, with each track's 8-byte identity (after 2A 00 00 00 in its
    // entry) zeroed wherever it occurs.
    const auto maskedRoster = [](std::span<const std::byte> session) {
        const auto index = PTXStructureIndex::build(session, PTXStructureIndex::rootOffset);
        const auto roster = PTXStructureIndex::uniqueEntry(index.entries, 0x2519);
        if (!roster) return Bytes{};
        Bytes r(session.begin() + roster->offset, session.begin() + roster->end);
        const Bytes tag{std::byte{0x2A}, std::byte{0}, std::byte{0}, std::byte{0}};
        std::vector<Bytes> identities;
        for (auto it = r.begin(); (it = std::search(it, r.end(), tag.begin(), tag.end())) != r.end() && it + 12 <= r.end(); it += 4)
            identities.emplace_back(it + 4, it + 12);
        for (const auto& id : identities)
            for (auto it = r.begin(); (it = std::search(it, r.end(), id.begin(), id.end())) != r.end(); it += 8)
                std::fill(it, it + 8, std::byte{0});
        return r;
    };
    PTXReader reader(real);
    reader.load();
    const auto expected = maskedRoster(reader.sessionBytes());
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(maskedRoster(built.bytes), expected);
    EXPECT_EQ(rosterFormats(built), (std::map<std::string, std::string>{{"Inst 1", "stereo"}, {"Click 1", "mono"}}));
}

}  // namespace

namespace {

// Hidden and inactive tracks, written on the pack of Pro Tools 2019.6 and read
// back through the whole Pro Tools import: each keeps its own states.
TEST(PTXSessionBuilderAssembler, HiddenAndInactiveTracksReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::vector<fs::path> donors{SharedFixtures::corpusFile("ptx", "Musc156__Untitled.ptx"),
                                       SharedFixtures::corpusFile("ptx", "Musc156__Vocal Comping Session.Edited.ptx")};
    const auto pack = PTXTemplateHarvest::harvest(donors, "2026-12-17T00:00:00Z").pack;
    const struct {
        const char* name;
        bool hidden;
        bool active;
    } cases[] = {{"Kick", true, true}, {"Snare", false, false}, {"Room", true, false}, {"Bass", false, true}};
    PTXSessionSpec spec;
    for (const auto& c : cases) {
        auto t = audio(c.name, "mono");
        t.hidden = c.hidden;
        t.active = c.active;
        spec.tracks.push_back(t);
    }
    const auto [built, reread, report] = PTXWrittenSessions::writeAndRead(pack, spec, "Hidden");
    ASSERT_NO_THROW(PTXRegistryAudit::requireClean(built.bytes, "written session"));
    for (const auto& note : built.notes) EXPECT_EQ(note.find("not written"), std::string::npos) << note;
    ASSERT_EQ(reread.tracks.size(), std::size(cases));
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].name);
        EXPECT_EQ(reread.tracks[k].name, cases[k].name);
        EXPECT_EQ(reread.tracks[k].hidden, cases[k].hidden);
        EXPECT_EQ(reread.tracks[k].active, cases[k].active);
    }
}

// Every kind of track the pack of Pro Tools 2019.6 holds a container for (mono
// and stereo audio and aux tracks, Instrument tracks), each with its own
// colour, comments, hidden, active and timebase states, in one session written
// to a file: the import reads the same names in the same order, kinds, formats
// and states back.
TEST(PTXSessionBuilderAssembler, EveryKindThe2019PackHoldsReadsBackThroughTheImport) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::vector<fs::path> donors{SharedFixtures::corpusFile("ptx", "Musc156__Untitled.ptx"),
                                       SharedFixtures::corpusFile("ptx", "Musc156__Project one.ptx"),
                                       SharedFixtures::corpusFile("ptx", "Musc156__Vocal Comping Session.Edited.ptx")};
    const auto pack = PTXTemplateHarvest::harvest(donors, "2026-12-17T00:00:00Z").pack;
    struct Case {
        const char* name;
        const char* type;
        const char* format;
        const char* kind;  // as the import names it
        bool coloured, hidden, active, ticks;
        const char* notes;
    };
    const Case cases[] = {
        {"Kick", "audio", "mono", "audio", true, false, true, false, "close mic"},
        {"Overheads", "audio", "stereo", "audio", false, true, true, false, ""},
        {"Click", "aux", "mono", "aux", false, false, false, false, ""},
        {"Verb", "aux", "stereo", "aux", false, false, true, false, "plate, 2.4 s"},
        {"Keys", "Instrument", "stereo", "Instrument", true, false, true, true, "Rhodes"},
        {"Pad", "Instrument", "stereo", "Instrument", false, true, true, false, ""},
    };
    PTXSessionSpec spec;
    for (const auto& c : cases) {
        PTXTrackSpec t{.name = c.name, .type = c.type, .format = c.format};
        if (c.coloured) t.color = std::pair<std::uint8_t, std::uint8_t>{20, 0};
        t.hidden = c.hidden;
        t.active = c.active;
        t.isTickBased = c.ticks;
        t.notes = c.notes;
        spec.tracks.push_back(t);
    }
    const auto [built, reread, report] = PTXWrittenSessions::writeAndRead(pack, spec, "EveryKind");
    ASSERT_NO_THROW(PTXRegistryAudit::requireClean(built.bytes, "written session"));
    for (const auto& note : built.notes) EXPECT_EQ(note.find("not written"), std::string::npos) << note;
    std::vector<const QRBTrack*> tracks;
    for (const auto& t : reread.tracks)
        if (t.kind != QRBTrackKind::master) tracks.push_back(&t);
    ASSERT_EQ(tracks.size(), std::size(cases));
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        const auto& t = *tracks[k];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(t.name, c.name);
        EXPECT_EQ(t.kindRawValue(), c.kind);
        EXPECT_EQ(t.format, c.format);
        // The coloured tracks read as their palette entry, the others as Pro
        // Tools' default colour of their kind.
        EXPECT_EQ(t.color == tracks[0]->color, c.coloured);
        EXPECT_EQ(t.hidden, c.hidden);
        EXPECT_EQ(t.active, c.active);
        EXPECT_EQ(t.isTickBased, c.ticks);
        EXPECT_EQ(t.notes, c.notes);
    }
}

}  // namespace
