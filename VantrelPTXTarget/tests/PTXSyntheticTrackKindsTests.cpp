// Track kinds and formats no real session at hand holds a container for (basic
// and routing folders, MIDI tracks, audio beyond stereo), written through
// SYNTHETIC containers (PTXSyntheticTrackContainers: each composed from the
// documented layout of its kind with the shared blocks of the real containers of
// the same pack, harvested at test time from sessions Pro Tools saved). What these tests show is that the writer writes through containers of
// those layouts and that our reader reads the result back; Pro Tools itself has
// not opened such a session.
#include "VantrelPTXTarget/PTXSessionBuilderAssembler.h"

#include "VantrelPTXTarget/PTXDonorTemplates.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"
#include "VantrelPTXWrite/Tracks/testsupport/PTXSyntheticTrackContainers.h"
#include "VantrelPTXRead/ContainerAReader.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"
#include "VantrelTemplatePackTool/PTXTemplateHarvest.h"
#include "VantrelTemplatePackTool/PTXTrackHarvest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The empty session Pro Tools 2022.12 saved (folders came with Pro Tools
// 2020.3: a 2019 session has no place for them), the audio, aux and Instrument
// containers and the view state Pro Tools 2019.6 saved, and the synthetic
// containers composed from them.
TemplatePack packWithSyntheticContainers() {
    const std::vector<fs::path> empty{SharedFixtures::corpusFile("ptx", "escuela__Untitled.ptx")};
    auto pack = PTXTemplateHarvest::harvest(empty, "2026-12-17T00:00:00Z").pack;
    PTXTrackHarvest::Collected tracks;
    for (const auto* donor : {"Musc156__Vocal Comping Session.Edited.ptx", "Musc156__Project one.ptx"}) {
        const auto path = SharedFixtures::corpusFile("ptx", donor);
        ContainerAReader reader(path);
        reader.loadBytes(PlatformFileIO::readFile(path));
        PTXTrackHarvest::collect(reader, donor, tracks);
    }
    for (auto& t : tracks.templates)
        if (!TemplatePacks::find(pack, t.id)) pack.templates.push_back(std::move(t));
    for (const auto& [fact, value] : tracks.shapeFacts) pack.shapeFacts.try_emplace(fact, value);
    PTXTemplatePack::applyShapeChecks(pack);
    PTXSyntheticTrackContainers::addTo(pack);
    return pack;
}

PTXTrackSpec track(std::string name, std::string type, std::string format, std::vector<std::string> children = {}) {
    return PTXTrackSpec{.name = std::move(name), .type = std::move(type), .format = std::move(format), .children = std::move(children)};
}

struct Written {
    PTXAssembledSession built;
    QRBSession reread;
    PTXImportReport report;
};

Written writeAndRead(const TemplatePack& pack, const PTXSessionSpec& spec, const std::string& name) {
    const fs::path folder = fs::temp_directory_path() / ("VantrelSyntheticKinds-" + name + "-" + std::to_string(::getpid()));
    const auto file = folder / (name + ".ptx");
    auto built = PTXSessionBuilderAssembler(&pack).build(spec, folder, file, {});
    fs::create_directories(folder);
    PlatformFileIO::writeDurably(PTXCrypto::encrypt(built.bytes, built.key), file);
    auto conversion = PTXToQRBAdapter::convert({.sessionURL = file});
    fs::remove_all(folder);
    return {std::move(built), std::move(conversion.session), std::move(conversion.report)};
}

const QRBTrack* find(const QRBSession& session, const std::string& name) {
    for (const auto& t : session.tracks)
        if (t.name == name) return &t;
    return nullptr;
}

// Every synthetic container passes the pack's shape checks: the writer takes it.
TEST(PTXSyntheticTrackKinds, TheSyntheticContainersPassThePacksShapeChecks) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = packWithSyntheticContainers();
    for (const auto* id : {"ptx.track.folder.container", "ptx.midi.container", "ptx.routing_folder.mono",
                           "ptx.routing_folder.stereo", "ptx.automation.4_0", "ptx.automation.5_1", "ptx.automation.7_1"}) {
        SCOPED_TRACE(id);
        const auto* entry = TemplatePacks::find(pack, id);
        ASSERT_NE(entry, nullptr);
        EXPECT_FALSE(entry->unavailableReason.has_value()) << *entry->unavailableReason;
        EXPECT_NE(entry->origin.note.find("synthetic"), std::string::npos);
    }
    // The folder container has the documented carrier's length and blocks.
    const auto& folder = TemplatePacks::find(pack, "ptx.track.folder.container")->bytes;
    EXPECT_EQ(folder.size(), 408u);
}

// One session of every kind the synthetic containers add, beside real ones,
// with folders inside folders: it builds, passes the registry audit, and reads
// back with the same names, order, kinds, formats, folder nesting, colours,
// comments, hidden, timebase and solo states.
TEST(PTXSyntheticTrackKinds, NestedFoldersMIDIAndSurroundTracksReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto pack = packWithSyntheticContainers();
    const struct Case {
        const char* name;
        const char* type;
        const char* format;
        std::vector<std::string> children;
        const char* kind;  // as the import names it; a routing folder reads as an aux that holds tracks
        bool coloured, hidden, open, ticks, solo;
        const char* notes;
    } cases[] = {
        {"Band", "folder", "mono", {"Drums", "Keys Bus", "Lead"}, "folder", true, false, true, false, false, "the whole band"},
        {"Drums", "folder", "mono", {"Kick", "Room"}, "folder", false, false, false, false, true, ""},
        {"Kick", "audio", "mono", {}, "audio", false, false, true, false, false, ""},
        {"Room", "audio", "5.1", {}, "audio", true, false, true, false, false, "surround room"},
        {"Keys Bus", "routing_folder", "stereo", {"Synth", "Pad"}, "aux", true, false, true, false, false, "keys"},
        {"Synth", "MIDI", "mono", {}, "MIDI", true, false, true, true, false, "arp"},
        {"Pad", "Instrument", "stereo", {}, "Instrument", false, false, true, false, false, ""},
        {"Lead", "audio", "stereo", {}, "audio", false, false, true, false, false, ""},
        {"Atmos", "audio", "7.1", {}, "audio", false, true, true, false, false, ""},
        {"Click", "MIDI", "mono", {}, "MIDI", false, true, true, false, false, ""},
    };
    PTXSessionSpec spec;
    for (const auto& c : cases) {
        auto t = track(c.name, c.type, c.format, c.children);
        if (c.coloured) t.color = std::pair<std::uint8_t, std::uint8_t>{20, 0};
        t.hidden = c.hidden;
        t.folderOpen = c.open;
        t.isTickBased = c.ticks;
        t.solo = c.solo;
        t.notes = c.notes;
        spec.tracks.push_back(std::move(t));
    }
    EXPECT_FALSE(PTXDonorTemplates::check(spec, pack).has_value());
    const auto written = writeAndRead(pack, spec, "NestedKinds");
    const auto& built = written.built;
    const auto& reread = written.reread;
    ASSERT_NO_THROW(PTXRegistryAudit::requireClean(built.bytes, "written session"));
    for (const auto& note : built.notes) EXPECT_EQ(note.find("not written"), std::string::npos) << note;

    std::vector<std::string> names;
    for (const auto& t : reread.tracks)
        if (t.kind != QRBTrackKind::master) names.push_back(t.name);
    EXPECT_THAT(names, ::testing::ElementsAre("Band", "Drums", "Kick", "Room", "Keys Bus", "Synth", "Pad", "Lead", "Atmos", "Click"));
    const auto* coloured = find(reread, "Band");
    ASSERT_NE(coloured, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* t = find(reread, c.name);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->kindRawValue(), c.kind);
        if (std::string(c.type) != "folder" && std::string(c.type) != "MIDI") {
            EXPECT_EQ(t->format, c.format);
        }
        EXPECT_EQ(t->children, c.children);
        EXPECT_EQ(t->isRoutingFolder, std::string(c.type) == "routing_folder");
        EXPECT_EQ(t->color == coloured->color, c.coloured);
        EXPECT_EQ(t->hidden, c.hidden);
        EXPECT_EQ(t->isTickBased, c.ticks);
        EXPECT_EQ(t->solo, c.solo);
        EXPECT_EQ(t->notes, c.notes);
        // (Whether a folder is open is written in its view state; our reader
        // does not read the mix-view settings of Pro Tools 2022.12, whose view
        // container holds a 0x2552 block where it expects the layout blocks.)
    }
}

}  // namespace
