#include "VantrelPTXTarget/PTXDonorTemplates.h"

#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Templates/PTXSessionTemplate.h"
#include "VantrelPTXWrite/Templates/PTXTemplateCatalog.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;

// A track whose container the pack lacks is the most common reason a session
// cannot be written: the containers are named first after the empty session
// (here a stand-in the builder would refuse, named with the builder's reason),
// each once, in the tracks' order, before the view states and the pool's blocks.
TEST(PTXDonorTemplates, AMissingContainerIsNamedFirst) {
    PTXSessionSpec spec;
    spec.tracks = {PTXTrackSpec{.name = "Gtr", .type = "audio", .format = "stereo"},
                   PTXTrackSpec{.name = "Room", .type = "audio", .format = "5.1"},
                   PTXTrackSpec{.name = "Gtr 2", .type = "audio", .format = "stereo"},
                   PTXTrackSpec{.name = "Verb", .type = "aux", .format = "stereo"}};
    const std::vector<QRBPoolFile> pool = {QRBPoolFile{.path = "/Audio/Gtr.wav"}};
    const auto stereo = PTXTemplateCatalog::automationId("stereo");
    const auto surround = PTXTemplateCatalog::automationId("5.1");
    const auto aux = PTXTemplateCatalog::auxId("stereo");
    const auto entry = [](const std::string& id) { return TemplatePackEntry{.id = id, .bytes = {std::byte{1}}}; };
    struct Case {
        const char* name;
        std::vector<std::string> held;
        std::vector<std::string> firstMissing;
    };
    const Case cases[] = {
        {"only the empty session", {std::string(PTXTemplateCatalog::kSessionEmpty)}, {stereo, surround, aux, "ptx.view.audio"}},
        {"no 5.1 container", {std::string(PTXTemplateCatalog::kSessionEmpty), stereo, aux, "ptx.view.audio"}, {surround}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemplatePack pack{.target = "ptx", .name = "test pack"};
        for (const auto& id : c.held) pack.templates.push_back(entry(id));
        const auto missing =
            PTXDonorTemplates::missingTemplates(PTXDonorTemplates::requiredTemplateIDs(spec, pool), pack);
        ASSERT_GT(missing.size(), c.firstMissing.size() + 1);
        EXPECT_EQ(missing[0], (PTXDonorTemplates::Missing{std::string(PTXTemplateCatalog::kSessionEmpty),
                                                          "unusable: 0-track template not found"}));
        for (std::size_t i = 0; i < c.firstMissing.size(); ++i) EXPECT_EQ(missing[i + 1].id, c.firstMissing[i]);
        const auto finding = PTXDonorTemplates::check(spec, pool, pack);
        ASSERT_TRUE(finding);
        EXPECT_EQ(finding->id, "ptx.donor-templates");
        EXPECT_THAT(finding->message, HasSubstr("lacks or cannot use: 'ptx.session.empty' (unusable: 0-track template not found), '" +
                                                c.firstMissing.front() + "' (not in the pack)"));
    }
}

// Markers are written from a marker row of the pack's version: a session with
// markers, or marker rulers, needs it and a pack without it is named before
// anything is written; a session without markers does not.
TEST(PTXDonorTemplates, MarkersNeedTheMarkerRow) {
    const std::string row(PTXTemplateCatalog::kMarkerRow);
    PTXSessionSpec none;
    PTXSessionSpec points;
    points.markers = {PTXMarkerSpec{.name = "Verse", .position = 48000}};
    PTXSessionSpec rulers;
    rulers.markerLanes = {PTXMarkerLaneSpec{.name = "Scenes"}};
    for (const auto* spec : {&points, &rulers}) {
        const auto ids = PTXDonorTemplates::requiredTemplateIDs(*spec, {});
        EXPECT_EQ(std::count(ids.begin(), ids.end(), row), 1);
        const TemplatePack pack{.target = "ptx", .name = "test pack"};
        const auto missing = PTXDonorTemplates::missingTemplates(ids, pack);
        EXPECT_EQ(missing.back(), (PTXDonorTemplates::Missing{row, "not in the pack"}));
    }
    const auto ids = PTXDonorTemplates::requiredTemplateIDs(none, {});
    EXPECT_EQ(std::count(ids.begin(), ids.end(), row), 0);
}

}  // namespace

namespace {

// A pack whose empty session the builder cannot start from (Project one.bak.000 has
// no mix-view settings block), though its sites and shape pass: the preflight names
// it with the builder's reason, so nothing is written that would fail half-way.
TEST(PTXDonorTemplates, AnEmptySessionTheBuilderRefusesIsNamedByThePreflight) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const auto plain = PTXWriteFixtures::descrambled(PTXWriteFixtures::session("Musc156__Project one.bak.000.ptx"));
    const auto sites = PTXSessionTemplate::findSites(plain);
    TemplatePack pack{.target = "ptx", .shapeFacts = PTXSessionTemplate::shapeFacts(plain), .name = "test pack"};
    pack.templates.push_back({.id = std::string(PTXTemplateCatalog::kSessionEmpty),
                              .bytes = plain,
                              .sites = {{"anchorSites", sites.anchorSites}, {"ownerSites", sites.ownerSites},
                                        {"fadeSites", sites.fadeSites}},
                              .patterns = {{"fadeSignature", sites.fadeSignature}}});
    PTXTemplatePack::applyShapeChecks(pack);
    ASSERT_EQ(pack.templates.front().unavailableReason, std::nullopt) << "the shape check alone passes it";
    const auto finding = PTXDonorTemplates::check(PTXSessionSpec{}, {}, pack);
    ASSERT_TRUE(finding);
    EXPECT_THAT(finding->message, HasSubstr("'ptx.session.empty' (unusable: PTX session-settings template layout is "
                                            "unexpected (missing or duplicate mix-view settings owner).)"));
}

}  // namespace

namespace {

// A send to a surround bus whose panner moves more than its front and rear pan
// needs full pan owners: where the pack's carrier for it is compact, the pack's
// default panner is named when it lacks one, with the send; nothing is needed
// where the carrier's owners are full, the bus is not a surround one, the panner
// moves only its pans or the pack holds no carrier (the send is named apart).
TEST(PTXDonorTemplates, ASendThatNeedsAFullPannerNamesTheDefaultPanner) {
    const TemplatePack documented = PTXTemplatePack::documentedTemplates();
    TemplatePack withoutPanner = documented;
    std::erase_if(withoutPanner.templates, [](const auto& e) { return e.id == "ptx.surround.default"; });
    TemplatePack withoutCarrier = withoutPanner;
    std::erase_if(withoutCarrier.templates, [](const auto& e) { return e.id == "ptx.send.1_6"; });
    const PTXAutomationLane moved = std::vector<PTXAutomationPoint>{{.position = 0, .value = 40}};
    struct Case {
        const char* name;
        const char* trackFormat;
        const char* bus;
        bool divergence;
        const TemplatePack* pack;
        bool named;
    };
    const Case cases[] = {
        {"a compact carrier and no default panner", "mono", "Room", true, &withoutPanner, true},
        {"the pack holds the default panner", "mono", "Room", true, &documented, false},
        {"a carrier of full owners", "stereo", "Room", true, &withoutPanner, false},
        {"a stereo bus", "mono", "Verb", true, &withoutPanner, false},
        {"only the pans move", "mono", "Room", false, &withoutPanner, false},
        {"no carrier in the pack", "mono", "Room", true, &withoutCarrier, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PTXSessionSpec spec;
        spec.buses = {PTXBusSpec{.name = "Room", .format = "5.1"}, PTXBusSpec{.name = "Verb", .format = "stereo"}};
        PTXSurroundPanSpec panner{.frontPan = moved};
        if (c.divergence) panner.divergenceFront = moved;
        PTXTrackSpec track{.name = "Pad", .type = "audio", .format = c.trackFormat};
        track.sends["A"] = PTXSendSpec{.bus = c.bus, .surroundPan = panner};
        spec.tracks = {track};
        const auto finding = PTXDonorTemplates::check(spec, {}, *c.pack);
        const std::string message = finding ? finding->message : std::string();
        if (c.named)
            EXPECT_THAT(message, HasSubstr("'ptx.surround.default' (not in the pack: the send of track 'Pad' to 'Room' moves "
                                           "surround panner parameters that its carrier 'ptx.send.1_6' holds only in a full "
                                           "panner)"));
        else
            EXPECT_THAT(message, ::testing::Not(HasSubstr("ptx.surround.default")));
    }
}

}  // namespace
