// The mixer of a real session converted to a Pro Tools session and read back.
#include "VantrelPTXTarget/PTXSessionBuilderAssembler.h"
#include "VantrelPTXTarget/tests/PTXWrittenSessions.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"
#include "VantrelPTXTarget/PTXDonorTemplates.h"
#include "VantrelPTXTargetProjection/PTXSessionProjection.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"
#include "VantrelTemplatePackTool/PTXTemplateHarvest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The vocal comping session Pro Tools 2019.6 saved (buses, aux tracks, eight
// sends with their levels and pans, inputs, volume, pan and mute) projected to
// a session description, built on a pack harvested from the empty session and
// this one (its saved sends give the send carriers), written and read back: every track has the
// same routing and mixer as read from the original. The description is kept to
// the mixer: its clips, playlists and pool (the audio is not in the fixtures),
// its markers and comments, the master fader and the time scale are left out.
TEST(PTXMixerRoundTrip, TheVocalCompingSessionKeepsItsMixer) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto source = SharedFixtures::corpusFile("ptx", "Musc156__Vocal Comping Session.Edited.ptx");
    const std::vector<fs::path> donors{SharedFixtures::corpusFile("ptx", "Musc156__Untitled.ptx"), source};
    const auto pack = PTXTemplateHarvest::harvest(donors, "2026-12-17T00:00:00Z").pack;
    const auto original = PTXToQRBAdapter::convert({.sessionURL = source}).session;

    auto spec = projectPTXSessionSpec(original);
    std::erase_if(spec.tracks, [](const PTXTrackSpec& t) { return t.type == "master"; });
    for (auto& t : spec.tracks) {
        t.clips.clear();
        t.playlists.clear();
        t.notes.clear();
    }
    spec.poolFiles.clear();
    spec.markers.clear();
    spec.mainTimeScale.reset();

    const auto [built, reread, report] = PTXWrittenSessions::writeAndRead(pack, spec, "Vocal Comping");
    ASSERT_NO_THROW(PTXRegistryAudit::requireClean(built.bytes, "written session"));
    for (const auto& note : built.notes) EXPECT_EQ(note.find("not written"), std::string::npos) << note;

    // Every bus comes back with its format and, for a bus's own paths (its left and
    // right), under the same parent: the paths are the parent's channels, not buses of
    // their own. Names repeat in the original ("Mix Bus" and "Mix Bus (1)" both have a
    // "Mix Bus.L"), so the n-th bus of a name is compared with the n-th.
    const auto shape = [](const std::vector<QRBBus>& buses) {
        std::map<std::string, std::vector<std::pair<std::string, std::string>>> byName;
        for (const auto& bus : buses) {
            std::string parent;
            for (const auto& p : buses)
                if (bus.parentBusId && p.id == bus.parentBusId) parent = p.name;
            byName[bus.name].emplace_back(bus.format, parent);
        }
        return byName;
    };
    const auto before = shape(original.buses);
    const auto after = shape(reread.buses);
    std::size_t paths = 0;
    for (const auto& [name, list] : before) {
        SCOPED_TRACE(name);
        const auto found = after.find(name);
        ASSERT_NE(found, after.end());
        EXPECT_EQ(found->second, list);
        for (const auto& entry : list) paths += entry.second.empty() ? 0 : 1;
    }
    EXPECT_GT(paths, 40u) << "the session's stereo buses have their left and right paths";

    std::map<std::string, const QRBTrack*> back;
    for (const auto& t : reread.tracks) back[t.name] = &t;
    std::size_t tracks = 0, sends = 0;
    for (const auto& t : original.tracks) {
        if (t.kind == QRBTrackKind::master) continue;
        SCOPED_TRACE(t.name);
        const auto it = back.find(t.name);
        ASSERT_NE(it, back.end());
        const auto& r = *it->second;
        EXPECT_EQ(r.output, t.output);
        EXPECT_EQ(r.extraOutputs, t.extraOutputs);
        EXPECT_EQ(r.input, t.input);
        EXPECT_EQ(r.solo, t.solo);
        EXPECT_EQ(r.soloSafe, t.soloSafe);
        EXPECT_EQ(r.active, t.active);
        EXPECT_EQ(r.volume, t.volume);
        EXPECT_EQ(r.mute, t.mute);
        EXPECT_EQ(r.pan, t.pan);
        EXPECT_EQ(r.panR, t.panR);
        EXPECT_EQ(r.panStaticL, t.panStaticL);
        EXPECT_EQ(r.panStaticR, t.panStaticR);
        EXPECT_EQ(r.sends, t.sends);
        ++tracks;
        sends += t.sends.size();
    }
    EXPECT_EQ(tracks, 24u);
    EXPECT_EQ(sends, 8u);
}

// Surround panners on a pack harvested from the real sessions of Pro Tools 2019.6:
// none of them holds a send to a surround bus, nor a default panner, so a send
// whose 5.1 panner moves its divergence and centre and a track playing to the
// 5.1 bus through its own panner are not written with what they need. The
// preflight refuses nothing for them; the build names each, the template it
// lacks by its id, and the session reads back with the track, its stereo send
// and its output, and without the send the pack cannot hold.
TEST(PTXMixerRoundTrip, SurroundPannersARealPackCannotHoldAreNamedByTemplate) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const std::vector<fs::path> donors{SharedFixtures::corpusFile("ptx", "Musc156__Untitled.ptx"),
                                       SharedFixtures::corpusFile("ptx", "Musc156__Vocal Comping Session.Edited.ptx")};
    const auto pack = PTXTemplateHarvest::harvest(donors, "2026-12-17T00:00:00Z").pack;
    ASSERT_EQ(pack.profile.version, "2019.6.0");
    ASSERT_FALSE(TemplatePacks::find(pack, "ptx.send.2_6")) << "the pack holds a 5.1 send carrier: the case is not shown";
    ASSERT_FALSE(TemplatePacks::find(pack, "ptx.surround.default"));

    const PTXAutomationLane held = std::vector<PTXAutomationPoint>{{.position = 0, .value = 40}};
    const PTXSurroundPanSpec panner{.frontPan = held, .divergenceFront = held, .centerPercent = held};
    PTXSessionSpec spec;
    spec.buses = {PTXBusSpec{.name = "Room", .format = "5.1"}, PTXBusSpec{.name = "Verb", .format = "stereo"}};
    PTXTrackSpec pad{.name = "Pad", .type = "audio", .format = "stereo", .output = std::string("Room")};
    pad.surroundPan = panner;
    pad.sends["A"] = PTXSendSpec{.bus = "Room", .surroundPan = panner};
    pad.sends["B"] = PTXSendSpec{.bus = "Verb"};
    spec.tracks = {pad};
    EXPECT_FALSE(PTXDonorTemplates::check(spec, {}, pack)) << PTXDonorTemplates::check(spec, {}, pack)->message;

    const auto written = PTXWrittenSessions::writeAndRead(pack, spec, "Surround");
    const auto& reread = written.reread;
    ASSERT_NO_THROW(PTXRegistryAudit::requireClean(written.built.bytes, "written session"));
    const auto& notes = written.built.notes;
    const auto named = [&](const std::string& text) {
        return std::any_of(notes.begin(), notes.end(), [&](const std::string& n) { return n.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(named("Track 'Pad': its send 1 to 'Room' is not written: the template pack holds no send carrier ptx.send.2_6."));
    EXPECT_TRUE(named("Track 'Pad': its surround panner is not written: the template pack holds no default surround panner "
                      "('ptx.surround.default')."));
    ASSERT_EQ(reread.tracks.size(), 1u);
    const auto& track = reread.tracks.front();
    EXPECT_EQ(track.output, "Room");
    ASSERT_EQ(track.sends.size(), 1u);
    EXPECT_EQ(track.sends.front().bus, "Verb");
    EXPECT_EQ(track.sends.front().slot, 1);
}

}  // namespace
