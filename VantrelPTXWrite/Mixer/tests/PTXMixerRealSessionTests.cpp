/*
 * Builds sessions from saved ones and checks that what the writers put in comes out again through
 * the reader. Each test fills a layout plan, resolves its bus names against a session, has the
 * tracks written through a list of per-track writers, then audits and fixes up the result before
 * reading it. The order matters: new buses have to be in the session before the catalogue is
 * resolved, and the catalogue has to be filled before tracks are written. The writers of a test
 * share one notes list, which tells what they left out.
 */
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXRead/Format/PTXTrackMixerLayout.h"
#include "VantrelPTXRead/PTXGenerationReader.h"
#include "VantrelPTXRead/PTXMixerReader.h"
#include "VantrelPTXRead/PTXRoutingReader.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Layout/PTXFinalFixup.h"
#include "VantrelPTXWrite/Layout/PTXRoutingCatalog.h"
#include "VantrelPTXWrite/Mixer/PTXChannelFormatCodes.h"
#include "VantrelPTXWrite/Mixer/PTXIOCatalogWriter.h"
#include "VantrelPTXWrite/Mixer/PTXSendWriter.h"
#include "VantrelPTXWrite/Mixer/PTXTrackAutomation.h"
#include "VantrelPTXWrite/Mixer/PTXTrackRoutingWriter.h"
#include "VantrelPTXWrite/Mixer/testsupport/PTXControlRoomTemplate.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"
#include "VantrelPTXWrite/Templates/PTXTemplates.h"
#include "VantrelPTXWrite/Tracks/PTXTrackContainerWriter.h"
#include "VantrelPTXWrite/Tracks/PTXTrackWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using Bytes = std::vector<std::byte>;

// Reads four bytes stored low byte first. The loop starts at the highest byte, so each shift makes
// room for the next lower one: 01 02 00 00 gives 0x0201 = 513. The caller keeps at + 4 within the
// span.
std::uint32_t u32At(std::span<const std::byte> b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | std::to_integer<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// A pack of Pro Tools 2019.6: the embedded templates and, as the stereo audio
// container, the audio track row of a saved one-track session.
TemplatePack pack2019() {
    auto pack = PTXTemplatePack::documentedTemplates();
    const auto donor = PTXWriteFixtures::descrambled(PTXWriteFixtures::session("reip-project-Microphone-Array__Reip Test.bak.000.ptx"));
    const auto index = PTXStructureIndex::build(donor, PTXStructureIndex::rootOffset);
    const auto registry = PTXStructureIndex::uniqueEntry(index.entries, 0x2624);
    Bytes row;
    // Tries one byte position after another, from behind the registry's 9-byte header and four
    // more bytes, until an entry of type 0x261c can be read within the registry. The row takes
    // that entry with its header, so offsets in the row count from the header's first byte.
    for (auto p = registry->offset + 13; p + 9 < registry->end && row.empty(); ++p)
        if (const auto e = PTXStructureIndex::Entry::read(donor, p, registry->end); e && e->contentType == 0x261c)
            row.assign(donor.begin() + p, donor.begin() + e->end);
    const auto normalised = *PTXTemplates::normalizeTrackTemplate(row);
    std::vector<std::int64_t> anchors;
    // Collects the places of a 12-byte pattern: four zero bytes, 01 00, four zero bytes, FF FF.
    // The search starts behind the row's own header, and the bound keeps q + 11, the last byte
    // tested, inside the row.
    for (std::size_t q = 9; q + 12 <= normalised.size(); ++q)
        if (std::to_integer<int>(normalised[q + 4]) == 1 && std::to_integer<int>(normalised[q + 5]) == 0 &&
            std::to_integer<int>(normalised[q + 10]) == 0xFF && std::to_integer<int>(normalised[q + 11]) == 0xFF &&
            u32At(normalised, q) == 0 && u32At(normalised, q + 6) == 0)
            anchors.push_back(static_cast<std::int64_t>(q));
    // The name length is at 36 and the name at 40, so what lies behind the name moves with its
    // length. The identity sites are given for a name of 7 characters: with 10 characters the
    // shift is 3 and they become 61, 77 and 179.
    const auto shift = static_cast<std::int64_t>(u32At(normalised, 36)) - 7;
    pack.templates.push_back({.id = "ptx.automation.stereo",
                              .bytes = row,
                              .sites = {{"anchorSites", anchors}, {"identitySites", {58 + shift, 74 + shift, 176 + shift}}},
                              .origin = {.session = "Reip Test.bak.000.ptx", .note = "its audio track row"}});
    return pack;
}

// Gives a stereo audio row whose main playlist has the track's name. The track index and the video
// positions count from 0 and the visible ordinal from 1, so index 1 is shown as track 2.
PTXLayoutPlan::TrackRow trackRow(std::int64_t i, const std::string& name) {
    PTXLayoutPlan::TrackRow row;
    row.trackIndex = i;
    row.name = row.mainPlaylistName = name;
    row.kind = "audio";
    row.format = "stereo";
    row.visibleOrdinal = i + 1;
    row.videoFirstPosition = row.videoLastPosition = i;
    return row;
}

// Returns a pointer into the given vector, or null when nothing matches. It lasts as long as the
// vector is neither changed nor destroyed, so the tests keep the routing result in a local and
// assert on the pointer before using it.
template <class T, class P>
const T* find(const std::vector<T>& items, P predicate) {
    const auto it = std::find_if(items.begin(), items.end(), predicate);
    return it == items.end() ? nullptr : &*it;
}

// Tracks with outputs, inputs, sends and states written into containers Pro
// Tools 2019.6 saved, on an empty session of Pro Tools 2022.12 with its buses:
// the session passes the registry audit, and our reader reads the same routing.
TEST(PTXMixerRealSession, RoutingAndSendsReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto empty = PTXWriteFixtures::descrambled(PTXWriteFixtures::emptySessions2022().front());
    const auto pack = pack2019();
    PTXLayoutPlan plan;
    auto lead = trackRow(0, "Lead Vox");
    lead.output = "Bus 1-2";
    lead.input = "Bus 3-4";
    lead.solo = true;
    lead.initialVolume = -35;
    lead.staticPan = -20;
    lead.staticRightPan = 30;
    // The lane opens at position 0 with the value of initialVolume, so the two agree on where the
    // track starts.
    lead.volumeLane = {{.position = 0, .value = -35}, {.position = 48000, .value = -100}};
    lead.panLane = {{.position = 0, .value = -20}};
    lead.rightPanLane = {{.position = 0, .value = 30}, {.position = 24000, .value = 0}};
    // Slots count from 1 in the plan and from 0 in the reader, so slots 1 and 3 read back as 0 and
    // 2. The read-back shows what the lane keys stand for: 0 is the level, 2 the pan and 3 the
    // right pan.
    lead.sends = {{.slot = 1, .destination = "Bus 5-6", .preFader = true, .initialVolume = -120,
                   .lanes = {{0, {{.position = 0, .value = -120}, {.position = 48000, .value = -60}}},
                             {2, {{.position = 0, .value = -40}}},
                             {3, {{.position = 0, .value = 40}}}}},
                  {.slot = 3, .destination = "Bus 7-8", .active = false, .initiallyMuted = true}};
    auto gtr = trackRow(1, "Gtr");
    gtr.soloSafe = true;
    gtr.initiallyMuted = true;
    // In a mute lane 1 is muted and 0 is unmuted. The lane starts at 1 to agree with
    // initiallyMuted.
    gtr.muteLane = {{.position = 0, .value = 1}, {.position = 96000, .value = 0}};
    gtr.input = "In 1";
    plan.trackRows = {lead, gtr};
    // Fills the plan's catalogue from the session's buses. The writers look up outputs, inputs and
    // send destinations by name, so this has to come before the tracks are written.
    PTXLayoutPlans::resolveRoutingCatalog(plan, empty);
    ASSERT_TRUE(plan.routingCatalog.contains("Bus 5-6"));

    // A fixed seed gives the same random values on each run, so a failure can be repeated.
    auto random = PTXRandomSource::seeded(11);
    // The writers add to this list while addTracks runs. It has to outlive them, and its content
    // counts only after that call.
    std::vector<std::string> notes;
    const std::vector<PTXTrackContainerWriter::PerTrackWriter> writers{
        PTXTrackRoutingWriter::writer(notes), PTXSendWriter::writer(pack, notes), PTXAutomationWriter::writer(notes)};
    // addTracks calls this back with the container block to fill and the identities to use in it.
    // The lambda captures by reference, so pack, random and writers have to live until addTracks
    // returns.
    const auto containers = [&](const Bytes& block, const PTXLayoutPlan& p, const std::map<std::int64_t, Bytes>& ids) {
        return PTXTrackContainerWriter::write(
            {.block = block, .plan = &p, .pack = &pack, .random = &random, .videoIdentities = ids, .perTrackWriters = writers});
    };
    auto built = PTXTrackWriter::addTracks(empty, plan, pack, containers);
    // GoogleTest evaluates the streamed message only when the check fails, so front() is not
    // reached with an empty list.
    EXPECT_TRUE(notes.empty()) << notes.front();
    // The audit sees the session as the track writer left it. The fixup comes after it, and the
    // reader gets what the fixup leaves.
    ASSERT_NO_THROW(PTXRegistryAudit::requireClean(built.session, "tracks"));
    ASSERT_NO_THROW(PTXFinalFixup::apply(built.session));

    // The final fixup refuses a track type catalogue whose rows do not follow its
    // count to its last byte.
    {
        const auto catalogue = PTXStructureIndex::uniqueEntry(
            PTXStructureIndex::build(built.session, PTXStructureIndex::rootOffset).entries, PTXContentType::trackCatalogueFamily2107);
        ASSERT_TRUE(catalogue);
        // The row count takes four bytes at payload byte 9, and the first row follows right behind
        // it at 13. Two tracks give a count of 2, so setting the low byte is enough to make it 3.
        const auto countAt = static_cast<std::size_t>(catalogue->payloadStart + 9);
        const auto firstRow = PTXStructureIndex::Entry::parse(built.session, catalogue->payloadStart + 13);
        ASSERT_TRUE(firstRow);
        const auto lastRow = PTXStructureIndex::Entry::parse(built.session, firstRow->end);  // of the two tracks
        ASSERT_TRUE(lastRow);
        struct Case {
            const char* name;
            std::size_t at;
            std::byte value;
            const char* wantInMessage;
        };
        // The second case lowers the low byte of the last row's size by 7, so the row ends 7 bytes
        // before the catalogue does. The higher size bytes stay as they are, which works as long
        // as the low byte is 7 or more.
        const Case kCases[] = {
            {"one row more counted", countAt, std::byte{3}, "holds no row 3 of 3"},
            {"the last row ends 7 bytes early", static_cast<std::size_t>(lastRow->offset + 3),
             static_cast<std::byte>(std::to_integer<int>(built.session[static_cast<std::size_t>(lastRow->offset + 3)]) - 7),
             "holds 7 bytes after its last row"},
        };
        for (const auto& c : kCases) {
            SCOPED_TRACE(c.name);
            // Each case breaks its own copy, because the intact session is read back further down.
            auto broken = built.session;
            broken[c.at] = c.value;
            try {
                PTXFinalFixup::apply(broken);
                ADD_FAILURE() << "no error";
            } catch (const BuildFailure& e) {
                // A failure with another code is thrown on, so that an unrelated error does not
                // pass for the refusal tested here.
                if (e.code != BuildFailure::Code::build) throw;
                EXPECT_NE(std::string(e.what()).find(c.wantInMessage), std::string::npos) << e.what();
            }
        }
    }

    PTXReader reader("built.ptx");
    // The writers work on descrambled bytes, while the reader is given a session in its stored
    // form. The bytes are therefore encrypted again, with the value the session itself holds at
    // byte 19.
    reader.loadBytes(PTXCrypto::encrypt(built.session, std::to_integer<std::uint8_t>(built.session[19])));
    auto tracks = PTXGenerationReader::readCountedRegistryTracks(reader);
    ASSERT_EQ(tracks.size(), 2u);
    // The track table gives the source widths; the registry rows of the written
    // session read as mono (the track writer's roster), so they are set here.
    for (auto& [name, track] : tracks) track.format = "stereo";
    const auto routing = PTXRoutingReader::readRouting(reader, tracks);

    // Extra outputs stand in the same list as the main one, so the name alone would not be enough
    // to pick the main output.
    const auto* out = find(routing.outputRoutes, [](const auto& r) { return r.trackName == "Lead Vox" && !r.isAdditional; });
    ASSERT_TRUE(out);
    EXPECT_EQ(out->destinationName, "Bus 1-2");
    // The track without an output keeps no route of the container's donor: its output is disconnected.
    EXPECT_FALSE(find(routing.outputRoutes, [](const auto& r) { return r.trackName == "Gtr"; }));
    EXPECT_EQ(routing.disconnectedMainOutputs, std::set<std::string>{"Gtr"});

    const auto* leadIn = find(routing.inputRoutes, [](const auto& r) { return r.trackName == "Lead Vox"; });
    ASSERT_TRUE(leadIn);
    EXPECT_EQ(leadIn->inputName, "Bus 3-4");
    const auto* gtrIn = find(routing.inputRoutes, [](const auto& r) { return r.trackName == "Gtr"; });
    ASSERT_TRUE(gtrIn);
    EXPECT_EQ(gtrIn->inputName, "In 1");

    // The count is asserted because the two sends are taken by index below.
    ASSERT_EQ(routing.sends.size(), 2u);
    const auto& a = routing.sends[0];
    EXPECT_EQ(a.sourceName, "Lead Vox");
    EXPECT_EQ(a.slot, 0);
    EXPECT_EQ(a.destinationName, "Bus 5-6");
    EXPECT_TRUE(a.isPreFader);
    EXPECT_FALSE(a.isMuted);
    EXPECT_TRUE(a.isActive);
    // The initial level and the first lane point are both -120 at the start, and they read back as
    // one point: two points in total, not three.
    ASSERT_EQ(a.volumePoints.size(), 2u);
    EXPECT_EQ(a.volumePoints[0].rawLevel, -120);
    EXPECT_EQ(a.volumePoints[1].position, 48000);
    EXPECT_EQ(a.volumePoints[1].rawLevel, -60);
    ASSERT_EQ(a.panPoints.size(), 1u);
    EXPECT_EQ(a.panPoints[0].value, -40);
    ASSERT_EQ(a.panRightPoints.size(), 1u);
    EXPECT_EQ(a.panRightPoints[0].value, 40);
    const auto& c = routing.sends[1];
    EXPECT_EQ(c.slot, 2);
    EXPECT_EQ(c.destinationName, "Bus 7-8");
    // The second send does not set preFader, which reads back as post fader.
    EXPECT_FALSE(c.isPreFader);
    EXPECT_TRUE(c.isMuted);
    EXPECT_FALSE(c.isActive) << "an inactive send reads back inactive";

    // The maps hold just the tracks whose state is set. Gtr is therefore absent from the solo map,
    // not listed as false, and the same goes for Lead Vox in the solo safe map.
    EXPECT_EQ(routing.soloByTrack, (std::map<std::string, bool>{{"Lead Vox", true}}));
    EXPECT_EQ(routing.soloSafeByTrack, (std::map<std::string, bool>{{"Gtr", true}}));
    const auto mutes = PTXMixerReader::readMuteAutomation(reader, tracks);
    // Checked first, because at() throws for a track that is missing.
    ASSERT_TRUE(mutes.contains("Gtr") && mutes.contains("Lead Vox"));
    EXPECT_EQ(mutes.at("Gtr"), (std::vector<QRBReadMutePoint>{{0, true}, {96000, false}}));
    // Lead Vox was given no mute state, and still reads back with one unmuted point at 0.
    EXPECT_EQ(mutes.at("Lead Vox"), (std::vector<QRBReadMutePoint>{{0, false}}));

    // Volume and pan: the automation, and a track without any rests at its neutral values.
    const auto volumes = PTXMixerReader::readVolumeAutomation(reader, tracks);
    ASSERT_EQ(volumes.at("Lead Vox").size(), 2u);
    EXPECT_EQ(volumes.at("Lead Vox")[0].rawLevel, -35);
    EXPECT_EQ(volumes.at("Lead Vox")[1].position, 48000);
    EXPECT_EQ(volumes.at("Lead Vox")[1].rawLevel, -100);
    ASSERT_EQ(volumes.at("Gtr").size(), 1u);
    EXPECT_EQ(volumes.at("Gtr")[0].rawLevel, 0);
    const auto pans = PTXMixerReader::readPanAutomation(reader, tracks);
    EXPECT_EQ(pans.first.at("Lead Vox"), (std::vector<QRBReadPanPoint>{{0, -20}}));
    EXPECT_EQ(pans.second.at("Lead Vox"), (std::vector<QRBReadPanPoint>{{0, 30}, {24000, 0}}));
    // For a stereo track the neutral pan is hard left for one side and hard right for the other,
    // so the values are -100 and 100, not 0.
    EXPECT_EQ(pans.first.at("Gtr"), (std::vector<QRBReadPanPoint>{{0, -100}}));
    EXPECT_EQ(pans.second.at("Gtr"), (std::vector<QRBReadPanPoint>{{0, 100}}));
}

// Tracks playing to the Control Room and to one of its routed sub-paths, on a
// 2022.12 empty session whose I/O part has a Control Room (built in test
// support), made 5.1 with two routed sub-paths: the routes name the Control
// Room's rows, and our reader reads them back.
TEST(PTXMixerRealSession, TracksPlayToTheControlRoomAndItsSubPaths) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto session = PTXControlRoomTemplate::withIO(PTXWriteFixtures::descrambled(PTXWriteFixtures::emptySessions2022().front()),
                                                  PTXControlRoomTemplate::controlRoomIO());
    auto random = PTXRandomSource::seeded(13);
    // Each path lists as many channels as its format has, one for mono and two for stereo. Channel
    // 0 is used by both, so the paths overlap.
    const std::vector<PTXSubPathSpec> subPaths{{.name = "CR.L", .format = "mono", .channels = {0}, .isRouted = true},
                                           {.name = "CR.Front", .format = "stereo", .channels = {0, 2}, .isRouted = true}};
    PTXIOCatalogWriter::emitControlRoom(session, std::string("5.1"), subPaths, random);
    const auto pack = pack2019();
    PTXLayoutPlan plan;
    auto front = trackRow(0, "Front");
    front.output = "CR";
    auto pair = trackRow(1, "Pair");
    pair.output = "CR.Front";
    plan.trackRows = {front, pair};
    // This has to follow emitControlRoom, because CR.Front is looked up in the session as it now
    // stands.
    PTXLayoutPlans::resolveRoutingCatalog(plan, session);
    ASSERT_TRUE(plan.routingCatalog.contains("CR") && plan.routingCatalog.contains("CR.Front"));
    EXPECT_EQ(plan.routingCatalog.at("CR").rowKind, 6);

    std::vector<std::string> notes;
    // The rows have no sends, so the list goes without a send writer.
    const std::vector<PTXTrackContainerWriter::PerTrackWriter> writers{PTXTrackRoutingWriter::writer(notes),
                                                                        PTXAutomationWriter::writer(notes)};
    const auto containers = [&](const Bytes& block, const PTXLayoutPlan& p, const std::map<std::int64_t, Bytes>& ids) {
        return PTXTrackContainerWriter::write(
            {.block = block, .plan = &p, .pack = &pack, .random = &random, .videoIdentities = ids, .perTrackWriters = writers});
    };
    auto built = PTXTrackWriter::addTracks(session, plan, pack, containers);
    EXPECT_TRUE(notes.empty()) << notes.front();
    ASSERT_NO_THROW(PTXRegistryAudit::requireClean(built.session, "tracks"));
    ASSERT_NO_THROW(PTXFinalFixup::apply(built.session));

    PTXReader reader("built.ptx");
    reader.loadBytes(PTXCrypto::encrypt(built.session, std::to_integer<std::uint8_t>(built.session[19])));
    auto tracks = PTXGenerationReader::readCountedRegistryTracks(reader);
    ASSERT_EQ(tracks.size(), 2u);
    for (auto& [name, track] : tracks) track.format = "stereo";
    const auto routing = PTXRoutingReader::readRouting(reader, tracks);
    for (const auto& [track, destination] : {std::pair{"Front", "CR"}, std::pair{"Pair", "CR.Front"}}) {
        SCOPED_TRACE(track);
        // The init-capture gives the lambda a plain reference to the structured binding, which
        // some compilers cannot capture directly.
        const auto* out = find(routing.outputRoutes, [&, &track = track](const auto& r) { return r.trackName == track && !r.isAdditional; });
        ASSERT_TRUE(out);
        EXPECT_EQ(out->destinationName, destination);
    }
    const auto* cr = find(routing.buses, [](const auto& b) { return b.name == "CR"; });
    ASSERT_TRUE(cr);
    EXPECT_EQ(cr->format, "5.1");
    for (const auto* name : {"CR.L", "CR.Front"}) {
        const auto* path = find(routing.buses, [&](const auto& b) { return b.name == name; });
        ASSERT_TRUE(path) << name;
        // A sub-path points to its parent by index, not by name. A wrong link would show here even
        // when each name reads back correctly.
        EXPECT_EQ(path->parentIndex, cr->index);
    }
}

// Surround panners written into containers Pro Tools 2019.6 saved (their pan
// owners compact: the pan lane alone) for tracks playing to a 5.1 bus added to
// the 2022.12 empty session: the owners become full panners, the LFE lane is
// inserted, and our reader reads every lane back: the lanes given, the front
// and rear pan from the track's pan where the panner gives none, the other
// parameters at the default panner's values. A track without a surround panner
// keeps its plain pan.
TEST(PTXMixerRealSession, SurroundPannersReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto session = PTXWriteFixtures::descrambled(PTXWriteFixtures::emptySessions2022().front());
    auto random = PTXRandomSource::seeded(5);
    PTXIOCatalogWriter::emitBusPaths(session, {PTXBusSpec{.name = "Surround Bus", .format = "5.1"}}, random);
    const auto pack = pack2019();
    using Points = std::vector<PTXLayoutPlan::Point>;
    PTXLayoutPlan plan;
    auto pad = trackRow(0, "Pad");
    pad.output = "Surround Bus";
    pad.hasSurroundPan = pad.hasLFEAutomation = true;
    // Pad gives front lanes and no rear ones, so that the rear has to follow the front. Its center
    // lane starts at 24000, which leaves the value before that point to be filled in.
    pad.surroundPanLanes = {{"front_pan", Points{{.position = 0, .value = -50}, {.position = 48000, .value = 20}}},
                            {"front_pan_r", Points{{.position = 0, .value = 60}}},
                            {"divergence_front", Points{{.position = 0, .value = 80}}},
                            {"center_percent", Points{{.position = 24000, .value = 40}}},
                            {"lfe", Points{{.position = 0, .value = -60}}}};
    auto vox = trackRow(1, "Vox");
    vox.output = "Surround Bus";
    vox.staticPan = 10;
    vox.staticRightPan = 70;
    vox.hasSurroundPan = true;
    // Vox gives a lane for the left rear alone. The left front then has to come from the static
    // pan of 10, and both right lanes from the static right pan of 70.
    vox.surroundPanLanes = {{"rear_pan", Points{{.position = 0, .value = 30}}}};
    auto keys = trackRow(2, "Keys");
    keys.output = "Surround Bus";
    // Keys plays to the same 5.1 bus as the others but does not set hasSurroundPan: the flag asks
    // for the full panner, not the destination's format.
    keys.staticPan = -40;
    plan.trackRows = {pad, vox, keys};
    PTXLayoutPlans::resolveRoutingCatalog(plan, session);
    ASSERT_TRUE(plan.routingCatalog.contains("Surround Bus"));
    // 5.1 counts as six channels, the LFE included. Checking this first keeps a wrongly resolved
    // bus from turning up later as a puzzling panner failure.
    ASSERT_EQ(PTXChannelFormatCodes::codeChannelCount(plan.routingCatalog.at("Surround Bus").rowKind), 6);

    std::vector<std::string> notes;
    const std::vector<PTXTrackContainerWriter::PerTrackWriter> writers{PTXTrackRoutingWriter::writer(notes),
                                                                       PTXAutomationWriter::writer(pack, notes)};
    const auto containers = [&](const Bytes& block, const PTXLayoutPlan& p, const std::map<std::int64_t, Bytes>& ids) {
        return PTXTrackContainerWriter::write(
            {.block = block, .plan = &p, .pack = &pack, .random = &random, .videoIdentities = ids, .perTrackWriters = writers});
    };
    auto built = PTXTrackWriter::addTracks(session, plan, pack, containers);
    EXPECT_TRUE(notes.empty()) << notes.front();
    ASSERT_NO_THROW(PTXRegistryAudit::requireClean(built.session, "tracks"));
    ASSERT_NO_THROW(PTXFinalFixup::apply(built.session));

    PTXReader reader("built.ptx");
    reader.loadBytes(PTXCrypto::encrypt(built.session, std::to_integer<std::uint8_t>(built.session[19])));
    auto tracks = PTXGenerationReader::readCountedRegistryTracks(reader);
    ASSERT_EQ(tracks.size(), 3u);
    for (auto& [name, track] : tracks) track.format = "stereo";
    const auto routing = PTXRoutingReader::readRouting(reader, tracks);
    using Lane = std::vector<QRBReadPanPoint>;
    const auto* padPan = find(routing.surroundPans, [](const auto& p) { return p.trackName == "Pad"; });
    ASSERT_TRUE(padPan);
    EXPECT_EQ(padPan->destinationFormat, "5.1");
    EXPECT_TRUE(padPan->isStereo);
    EXPECT_EQ(padPan->frontPan, (Lane{{0, -50}, {48000, 20}}));
    EXPECT_EQ(padPan->rearPan, padPan->frontPan) << "the rear follows the front";
    EXPECT_EQ(padPan->frontPanR, (Lane{{0, 60}}));
    EXPECT_EQ(padPan->rearPanR, (Lane{{0, 60}}));
    EXPECT_EQ(padPan->divergenceFront, (Lane{{0, 80}}));
    // The lane given has its first point at 24000. It reads back with a point at 0 in front that
    // takes the same value, 40.
    EXPECT_EQ(padPan->centerPercent, (Lane{{0, 40}, {24000, 40}}));
    EXPECT_EQ(padPan->divergenceRear, (Lane{{0, 100}})) << "the default panner's value";
    EXPECT_EQ(padPan->divergenceFrontR, (Lane{{0, 100}}));
    // The LFE lane holds levels, so its point is compared by rawLevel where the pan lanes compare
    // values.
    ASSERT_EQ(padPan->lfe.size(), 1u);
    EXPECT_EQ(padPan->lfe.front().rawLevel, -60);

    const auto* voxPan = find(routing.surroundPans, [](const auto& p) { return p.trackName == "Vox"; });
    ASSERT_TRUE(voxPan);
    EXPECT_EQ(voxPan->frontPan, (Lane{{0, 10}})) << "the track's pan";
    EXPECT_EQ(voxPan->rearPan, (Lane{{0, 30}}));
    EXPECT_EQ(voxPan->frontPanR, (Lane{{0, 70}}));
    EXPECT_EQ(voxPan->rearPanR, (Lane{{0, 70}}));
    EXPECT_TRUE(voxPan->lfe.empty()) << "no LFE lane was asked for";
    // Keys keeps its compact owners: the pan lane alone.
    const auto* keysPan = find(routing.surroundPans, [](const auto& p) { return p.trackName == "Keys"; });
    // Keys is listed among the surround pans as well, but with its front pan alone; the lanes its
    // container does not hold read back empty.
    ASSERT_TRUE(keysPan);
    EXPECT_EQ(keysPan->frontPan, (Lane{{0, -40}}));
    EXPECT_TRUE(keysPan->rearPan.empty());
    EXPECT_TRUE(keysPan->divergenceFront.empty());
    const auto pans = PTXMixerReader::readPanAutomation(reader, tracks);
    EXPECT_EQ(pans.first.at("Keys"), (std::vector<QRBReadPanPoint>{{0, -40}}));
}

// The track row of a written session with the given name.
Bytes writtenRow(const Bytes& session, const std::string& name) {
    const auto index = PTXStructureIndex::build(session, PTXStructureIndex::rootOffset);
    const auto registry = PTXStructureIndex::uniqueEntry(index.entries, 0x2624);
    // The walk starts behind the registry's header and four more bytes, as in pack2019, and moves
    // one byte on wherever no track row can be read.
    for (auto p = registry->offset + 13; registry && p + 9 < registry->end; ++p) {
        const auto entry = PTXStructureIndex::Entry::read(session, p, registry->end);
        if (!entry || entry->contentType != 0x261c) continue;
        Bytes row(session.begin() + p, session.begin() + entry->end);
        // The name length is at 36 and the name at 40, counted from the first byte of the row's
        // header.
        const auto length = u32At(row, 36);
        if (std::string(reinterpret_cast<const char*>(row.data() + 40), length) == name) return row;
        // Goes to the row's last byte, and ++p then steps to the byte behind it. Without this
        // jump, the bytes inside a row of another name would be tried as rows too.
        p = entry->end - 1;
    }
    // An empty result means that no row has the name, so the caller has to check for it before
    // reading offsets.
    return {};
}

// Sends from a stereo track (a container Pro Tools 2019.6 saved) to buses of every
// format a send carrier is documented for, added to the 2022.12 empty session:
// pre and post fader, muted, inactive, with a level, level automation and pans.
// Our reader reads every send back (it does not read the active state: that and
// the LFE and surround lanes are read from the written send states). A send to a bus without LFE drops its LFE automation, and a bus of a
// format without a carrier drops the send, each with a note.
TEST(PTXMixerRealSession, SendsToBusesOfEveryCarriedFormatReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    auto session = PTXWriteFixtures::descrambled(PTXWriteFixtures::emptySessions2022().front());
    auto random = PTXRandomSource::seeded(9);
    // Each bus is the destination of one send below. The last one, in 7.0, is the format without a
    // carrier.
    const std::vector<std::pair<std::string, std::string>> buses{
        {"Mono Bus", "mono"}, {"Stereo Bus", "stereo"}, {"LCR", "3.0"},  {"Quad", "4.0"},        {"Five", "5.0"},
        {"Six", "5.1"},       {"Eight", "7.1"},         {"Ten", "7.1.2"}, {"Seven Zero", "7.0"}};
    std::vector<PTXBusSpec> specs;
    for (const auto& [name, format] : buses) specs.push_back({.name = name, .format = format});
    PTXIOCatalogWriter::emitBusPaths(session, specs, random);
    const auto pack = pack2019();
    using Points = std::vector<PTXLayoutPlan::Point>;
    PTXLayoutPlan plan;
    auto pad = trackRow(0, "Pad");
    // Lane key 0 is the level, 7 the front divergence and 11 the LFE. Send 5 has an LFE lane for a
    // bus without an LFE channel, and send 9 goes to the format without a carrier: these two give
    // the notes checked below. Send 6 has the same LFE lane for a 5.1 bus, where it is kept.
    pad.sends = {
        {.slot = 1, .destination = "Mono Bus", .preFader = true, .initialVolume = -60},
        {.slot = 2, .destination = "Stereo Bus", .initialPan = -30, .initialRightPan = 30, .initiallyMuted = true},
        {.slot = 3, .destination = "LCR", .active = false},
        {.slot = 4, .destination = "Quad", .initialVolume = -100,
         .lanes = {{0, Points{{.position = 0, .value = -100}, {.position = 48000, .value = -20}}}}},
        {.slot = 5, .destination = "Five", .hasLFEAutomation = true, .lanes = {{11, Points{{.position = 0, .value = -50}}}}},
        {.slot = 6, .destination = "Six", .preFader = true, .hasLFEAutomation = true, .needsFullPanner = true,
         .lanes = {{11, Points{{.position = 0, .value = -50}}}, {7, Points{{.position = 0, .value = 60}}}}},
        {.slot = 7, .destination = "Eight"},
        {.slot = 8, .destination = "Ten", .initialVolume = -30},
        {.slot = 9, .destination = "Seven Zero"}};
    plan.trackRows = {pad};
    PTXLayoutPlans::resolveRoutingCatalog(plan, session);
    for (const auto& [name, format] : buses) ASSERT_TRUE(plan.routingCatalog.contains(name)) << name;

    std::vector<std::string> notes;
    const std::vector<PTXTrackContainerWriter::PerTrackWriter> writers{
        PTXTrackRoutingWriter::writer(notes), PTXSendWriter::writer(pack, notes), PTXAutomationWriter::writer(pack, notes)};
    const auto containers = [&](const Bytes& block, const PTXLayoutPlan& p, const std::map<std::int64_t, Bytes>& ids) {
        return PTXTrackContainerWriter::write(
            {.block = block, .plan = &p, .pack = &pack, .random = &random, .videoIdentities = ids, .perTrackWriters = writers});
    };
    auto built = PTXTrackWriter::addTracks(session, plan, pack, containers);
    // The message tests for an empty list before it takes the front, since a wrong count can also
    // be 0. The checks that follow go by position, so the dropped send has to be noted before the
    // dropped lane.
    ASSERT_EQ(notes.size(), 2u) << (notes.empty() ? std::string() : notes.front());
    EXPECT_NE(notes[0].find("its send 9 to 'Seven Zero' is not written: unsupported destination format 0xD"), std::string::npos)
        << notes[0];
    EXPECT_NE(notes[1].find("the lfe automation of its send 5 to 'Five' is not written: the destination has no LFE channel"),
              std::string::npos)
        << notes[1];
    ASSERT_NO_THROW(PTXRegistryAudit::requireClean(built.session, "tracks"));
    ASSERT_NO_THROW(PTXFinalFixup::apply(built.session));

    PTXReader reader("built.ptx");
    reader.loadBytes(PTXCrypto::encrypt(built.session, std::to_integer<std::uint8_t>(built.session[19])));
    auto tracks = PTXGenerationReader::readCountedRegistryTracks(reader);
    for (auto& [name, track] : tracks) track.format = "stereo";
    const auto routing = PTXRoutingReader::readRouting(reader, tracks);
    struct Want {
        std::int64_t slot;
        const char* destination;
        bool pre, muted, active;  // active: read from the send state
        std::vector<std::int64_t> levels;
    };
    // Slots count from 0 here, so the send in slot 6 has 5. A send without a level reads back at
    // -1440, and 'Seven Zero' is left out because its send is not written: eight rows for nine
    // planned sends.
    const Want want[] = {{0, "Mono Bus", true, false, true, {-60}},       {1, "Stereo Bus", false, true, true, {-1440}},
                         {2, "LCR", false, false, false, {-1440}},        {3, "Quad", false, false, true, {-100, -20}},
                         {4, "Five", false, false, true, {-1440}},        {5, "Six", true, false, true, {-1440}},
                         {6, "Eight", false, false, true, {-1440}},       {7, "Ten", false, false, true, {-30}}};
    ASSERT_EQ(routing.sends.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        const auto& send = routing.sends[i];
        SCOPED_TRACE(want[i].destination);
        EXPECT_EQ(send.sourceName, "Pad");
        EXPECT_EQ(send.slot, want[i].slot);
        EXPECT_EQ(send.destinationName, want[i].destination);
        EXPECT_EQ(send.isPreFader, want[i].pre);
        EXPECT_EQ(send.isMuted, want[i].muted);
        // Comparing whole lists also catches a point too many or too few: Quad has to give -100
        // and -20 and nothing else.
        std::vector<std::int64_t> levels;
        for (const auto& p : send.volumePoints) levels.push_back(p.rawLevel);
        EXPECT_EQ(levels, want[i].levels);
    }
    // The send to 'Stereo Bus' sets its pans as initial values without lanes, and each reads back
    // as a single point at 0.
    EXPECT_EQ(routing.sends[1].panPoints, (std::vector<QRBReadPanPoint>{{0, -30}}));
    EXPECT_EQ(routing.sends[1].panRightPoints, (std::vector<QRBReadPanPoint>{{0, 30}}));

    // From here on the row's own bytes are examined. Positions count from the row's start, not the
    // session's, so the entries below have to be used with this copy.
    const auto row = writtenRow(built.session, "Pad");
    ASSERT_FALSE(row.empty());
    const auto owner = PTXTrackMixerLayout::mixerOwner(row);
    ASSERT_TRUE(owner && owner->mixerOwnerBlock);
    // The states are matched to want by index, so their numbers have to be equal before the loop.
    ASSERT_EQ(owner->sendStates.size(), std::size(want));
    std::optional<PTXTrackMixerLayout::MixerState> six;
    for (std::size_t i = 0; i < owner->sendStates.size(); ++i) {
        const auto& state = owner->sendStates[i];
        // The last argument names the blocks from the row down to the state itself, outermost
        // first.
        const auto decoded = PTXTrackMixerLayout::decodeMixerState(row, state, {owner->row, *owner->mixerOwnerBlock, state});
        ASSERT_TRUE(decoded && !decoded->routeFields.empty()) << want[i].destination;
        // Byte 3 of the first route's payload is 1 for an active send. The send to 'LCR' is the
        // one expected to differ.
        const auto active = std::to_integer<int>(row[static_cast<std::size_t>(decoded->routeFields.front().payloadStart + 3)]);
        EXPECT_EQ(active == 1, want[i].active) << want[i].destination;
        // Ordinals count from 0, so 5 is the send in slot 6, whose LFE and divergence lanes are
        // checked below.
        if (owner->sendOrdinals[i] == 5) six = decoded;
    }
    // The third lane is the LFE lane. It can be absent, so it is tested before it is dereferenced.
    ASSERT_TRUE(six && six->lanes.size() == 3 && six->lanes[2]);
    // Reads the value a lane rests at. The point count n is at payload byte 10 and each point
    // takes 6 bytes, so the value lies at 20 + 6n: at 26 for one point. It is a signed 16-bit
    // number stored low byte first: CE FF gives 0xFFCE, which the cast turns into -50.
    const auto restingOf = [&](const PTXTrackMixerLayout::Entry& lane) {
        const auto n = u32At(row, static_cast<std::size_t>(lane.payloadStart + 10));
        const auto at = static_cast<std::size_t>(lane.payloadStart + 20 + 6 * n);
        return static_cast<std::int16_t>(std::to_integer<int>(row[at]) | std::to_integer<int>(row[at + 1]) << 8);
    };
    EXPECT_EQ(restingOf(*six->lanes[2]), -50) << "the LFE level";
    // The plan gives the front divergence once, under key 7, and it has to reach each pan owner of
    // the stereo source. In an owner's lanes it stands at index 3.
    for (const auto& owner : six->panOwners) {
        const auto lanes = PTXTrackMixerLayout::surroundPanLanes(row, owner);
        ASSERT_TRUE(lanes);
        EXPECT_EQ(restingOf((*lanes)[3]), 60) << "the front divergence";
    }
}

}  // namespace
