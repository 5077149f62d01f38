// A real session's inserts through the target's assembler: read from a session
// Pro Tools 2019.6 saved, written on a pack harvested at test time, read back.
#include "VantrelPTXTarget/PTXSessionBuilderAssembler.h"

#include "VantrelPTXWrite/Plugins/PTXInsertGeneric.h"

#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"
#include "VantrelPTXTargetProjection/PTXSessionProjection.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"
#include "VantrelTemplatePackTool/PTXTemplateHarvest.h"
#include "VantrelTemplatePackTool/PTXTrackHarvest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::byte>;

// The empty session Pro Tools 2022.12 saved, with the track containers of a
// session Pro Tools 2019.6 saved.
TemplatePack harvestedPack(const fs::path& donor) {
    const std::vector<fs::path> empty{PTXWriteFixtures::session("escuela__Untitled.ptx")};
    auto pack = PTXTemplateHarvest::harvest(empty, "2026-12-17T00:00:00Z").pack;
    PTXReader reader(donor);
    reader.loadBytes(PlatformFileIO::readFile(donor));
    PTXTrackHarvest::Collected tracks;
    PTXTrackHarvest::collect(reader, donor.filename().string(), tracks);
    for (auto& t : tracks.templates) pack.templates.push_back(std::move(t));
    PTXTemplatePack::applyShapeChecks(pack);
    return pack;
}

// The session read back through our reader, from a file as any source is.
QRBSession readBack(const PTXAssembledSession& built) {
    const auto path = fs::temp_directory_path() / ("ptplug-" + std::to_string(::getpid()) + "-inserts.ptx");
    const auto stored = PTXCrypto::encrypt(built.bytes, built.key);
    PlatformFileIO::writeDurably(stored, path);
    auto session = PTXToQRBAdapter::convert({.sessionURL = path}).session;
    fs::remove(path);
    return session;
}

Bytes withoutIndices(const Bytes& slot) {
    auto out = PTXInsertGeneric::setSlotField2626(slot, 0).value_or(Bytes{});
    if (const auto s = PTXInsertGeneric::settingsIndex(out); s && *s != 0xFFFF)
        out = PTXInsertGeneric::setSlotField2613(out, 0).value_or(Bytes{});
    return out;
}

const QRBTrack* named(const QRBSession& session, const std::string& name) {
    const auto t = std::find_if(session.tracks.begin(), session.tracks.end(), [&](const auto& x) { return x.name == name; });
    return t == session.tracks.end() ? nullptr : &*t;
}

// The plug-ins of the mono vocal track and of two aux tracks are written with
// their declarations and settings records and read back as they were saved;
// the tracks beside them hold none (not even one a harvested container kept);
// the master fader's insert, whose track is not written, becomes a build note.
TEST(PTXInsertRoundTrip, ARealSessionsInsertsThroughTheAssembler) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const auto donor = PTXWriteFixtures::session("Musc156__Student copy of SinkDown.Midi Assn 1.ptx");
    const auto pack = harvestedPack(donor);
    const auto source = PTXToQRBAdapter::convert({.sessionURL = donor}).session;
    const auto projected = projectPTXSession(source, true).spec;
    ASSERT_TRUE(projected.insertsByTrack.contains("LVox"));
    ASSERT_TRUE(projected.insertsByTrack.contains("Master 1"));

    PTXSessionSpec spec;
    for (const auto* name : {"El Bass", "LVox", "Meg"})
        spec.tracks.push_back({.name = name, .type = "audio", .format = "mono"});
    spec.tracks.push_back({.name = "Kick Loop", .type = "audio", .format = "stereo"});
    // Aux containers are taken from the session's first aux of each format,
    // which hold plug-ins of their own (Click, Verb): none may reach "Bus".
    spec.tracks.push_back({.name = "Echo", .type = "aux", .format = "stereo"});
    spec.tracks.push_back({.name = "Click", .type = "aux", .format = "mono"});
    spec.tracks.push_back({.name = "Bus", .type = "aux", .format = "stereo"});
    spec.pluginMakerRecords = projected.pluginMakerRecords;
    spec.pluginSettingsEntries = projected.pluginSettingsEntries;
    spec.insertsByTrack = {{"LVox", projected.insertsByTrack.at("LVox")},
                           {"Echo", projected.insertsByTrack.at("Echo")},
                           {"Click", projected.insertsByTrack.at("Click")},
                           {"Master 1", projected.insertsByTrack.at("Master 1")}};

    const PTXSessionBuilderAssembler assembler(&pack);
    const fs::path folder = fs::temp_directory_path() / "Inserts";
    const auto built = assembler.build(spec, folder, folder / "Inserts.ptx", {});
    ASSERT_NO_THROW(PTXRegistryAudit::requireClean(built.bytes, "written session"));
    std::vector<std::string> insertNotes;
    std::copy_if(built.notes.begin(), built.notes.end(), std::back_inserter(insertNotes),
                 [](const std::string& n) { return n.find("insert") != std::string::npos; });
    EXPECT_EQ(insertNotes, (std::vector<std::string>{"The insert in slot 1 of track 'Master 1' was not written: the written "
                                                     "session has no track of that name."}));

    const auto read = readBack(built);
    for (const auto* track : {"LVox", "Echo", "Click"}) {
        SCOPED_TRACE(track);
        const auto* want = named(source, track);
        const auto* got = named(read, track);
        ASSERT_TRUE(want && got);
        ASSERT_EQ(got->inserts.size(), want->inserts.size());
        for (std::size_t i = 0; i < want->inserts.size(); ++i) {
            const auto& w = want->inserts[i];
            const auto& g = got->inserts[i];
            SCOPED_TRACE(w.name);
            EXPECT_EQ(g.slot, w.slot);
            EXPECT_EQ(g.name, w.name);
            EXPECT_EQ(std::tie(g.makerCode, g.productCode, g.typeCode), std::tie(w.makerCode, w.productCode, w.typeCode));
            EXPECT_EQ(g.params, w.params);
            EXPECT_EQ(g.ptMakerRecord, w.ptMakerRecord);
            EXPECT_EQ(g.ptSettingsEntry, w.ptSettingsEntry);
            ASSERT_TRUE(g.ptSlotBody && w.ptSlotBody);
            EXPECT_EQ(withoutIndices(*g.ptSlotBody), withoutIndices(*w.ptSlotBody));
        }
    }
    for (const auto* name : {"El Bass", "Meg", "Kick Loop", "Bus"}) {
        const auto* t = named(read, name);
        ASSERT_NE(t, nullptr) << name;
        EXPECT_TRUE(t->inserts.empty()) << name;
    }
}

}  // namespace
