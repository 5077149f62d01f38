#include "VantrelPTXTargetProjection/PTXRoutingFolderProjection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

// A known false positive of GCC 12: a std::string member of an aggregate, destroyed on the exception path of the
// aggregate's initialisation, "may be used uninitialized" (-O3 inlining of the string's destructor).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Carriers = PTXRoutingFolderProjection::Carriers;

PTXTrackSpec audio(const std::string& name, const std::string& output) {
    return PTXTrackSpec{.name = name, .type = "audio", .format = "stereo", .output = output};
}

PTXTrackSpec routingFolder(const std::string& name, const std::string& format, std::optional<std::string> output,
                           std::vector<std::string> children) {
    PTXTrackSpec folder{.name = name, .type = "routing_folder", .format = format, .output = std::move(output)};
    if (!children.empty())
        folder.input = name + " Bus";
    folder.children = std::move(children);
    return folder;
}

// A REAPER project as the description holds it: the folder "Band" holds the folder
// "Drums" (Kick, Snare) and "Bass"; each folder is fed by its own bus; "Band" plays to
// the main output. "Drums" carries a mixer: a volume, a pan, a mute, a send, inserts.
PTXSessionSpec band() {
    PTXSessionSpec spec;
    spec.buses = {{.name = "Band Bus", .format = "stereo"}, {.name = "Drums Bus", .format = "stereo"}, {.name = "Verb", .format = "stereo"}};
    PTXTrackSpec drums = routingFolder("Drums", "stereo", "Band Bus", {"Kick", "Snare"});
    drums.volumeAutomation = std::vector<PTXAutomationPoint>{{.position = 0, .value = -60}};
    drums.panStaticL = -30;
    drums.panStaticR = 30;
    drums.muteAutomation = std::vector<PTXAutomationPoint>{{.position = 0, .value = 1}};
    drums.sends["A"] = PTXSendSpec{.bus = "Verb"};
    drums.color = std::pair<std::uint8_t, std::uint8_t>{12, 0};
    drums.folderOpen = false;
    spec.tracks = {routingFolder("Band", "stereo", "CR", {"Drums", "Bass"}), drums, audio("Kick", "Drums Bus"),
                   audio("Snare", "Drums Bus"), audio("Bass", "Band Bus")};
    spec.insertsByTrack["Drums"] = {PTXInsertSlotBody{.slot = 0, .body = {std::byte{1}}}};
    return spec;
}

std::vector<std::string> names(const PTXSessionSpec& spec) {
    std::vector<std::string> out;
    for (const PTXTrackSpec& t : spec.tracks) out.push_back(t.name + ":" + t.type);
    return out;
}

const PTXTrackSpec& named(const PTXSessionSpec& spec, const std::string& name) {
    for (const PTXTrackSpec& t : spec.tracks)
        if (t.name == name) return t;
    throw std::runtime_error("no track " + name);
}

// The aux a routing folder becomes carries the folder's routing and mixer; where the
// tracks play is unchanged, so the folder's bus still gathers them for the aux.
void expectCarriedMixer(const PTXTrackSpec& aux, const PTXTrackSpec& folder) {
    EXPECT_EQ(aux.type, "aux");
    EXPECT_EQ(aux.format, folder.format);
    EXPECT_EQ(aux.input, folder.input);
    EXPECT_EQ(aux.output, folder.output);
    EXPECT_EQ(aux.volumeAutomation, folder.volumeAutomation);
    EXPECT_EQ(aux.muteAutomation, folder.muteAutomation);
    EXPECT_EQ(aux.panStaticL, folder.panStaticL);
    EXPECT_EQ(aux.panStaticR, folder.panStaticR);
    EXPECT_EQ(aux.sends, folder.sends);
    EXPECT_EQ(aux.color, folder.color);
    EXPECT_THAT(aux.children, IsEmpty());
}

// A pack of a Pro Tools without folder tracks (2019): every folder is an aux of its own
// name in its place, the tracks keep their outputs and no longer sit under a folder; one
// finding per folder names its tracks. A pack with basic folders keeps the hierarchy: a
// basic folder of the folder's name holds the aux (first) and the folder's tracks.
TEST(PTXRoutingFolderProjectionTest, FoldersAPackCannotHoldBecomeAuxTracksFedByTheirBus) {
    struct Case {
        const char* name;
        bool basicFolders;
        std::vector<std::string> tracks;
        std::string drumsAux;  // the aux track carrying the Drums folder's mixer
        DiagnosticSeverity severity;
        std::vector<std::string> said;  // in the finding of the Drums folder
    };
    const Case kCases[] = {
        {"no folder tracks",
         false,
         {"Band:aux", "Drums:aux", "Kick:audio", "Snare:audio", "Bass:audio"},
         "Drums",
         DiagnosticSeverity::warning,
         {"Folder 'Drums' is written as an aux track of the same name", "fed by the bus 'Drums Bus'",
          "its tracks 'Kick', 'Snare' are not grouped under it"}},
        {"basic folders",
         true,
         {"Band:folder", "Band Aux:aux", "Drums:folder", "Drums Aux:aux", "Kick:audio", "Snare:audio", "Bass:audio"},
         "Drums Aux",
         DiagnosticSeverity::info,
         {"Routing folder 'Drums' is written as a basic folder", "the aux track 'Drums Aux'", "fed by the bus 'Drums Bus'",
          "no stereo routing folder"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const PTXSessionSpec before = band();
        PTXSessionSpec spec = before;
        const auto findings = PTXRoutingFolderProjection::project(spec, {.basicFolders = c.basicFolders});
        EXPECT_EQ(names(spec), c.tracks);
        expectCarriedMixer(named(spec, c.drumsAux), before.tracks[1]);
        expectCarriedMixer(named(spec, c.basicFolders ? "Band Aux" : "Band"), before.tracks[0]);
        EXPECT_EQ(named(spec, "Kick").output, "Drums Bus");
        EXPECT_EQ(named(spec, "Bass").output, "Band Bus");
        EXPECT_THAT(spec.insertsByTrack, ElementsAre(::testing::Key(c.drumsAux))) << "the inserts go with the mixer";
        EXPECT_EQ(spec.buses, before.buses);
        if (c.basicFolders) {
            const PTXTrackSpec& drums = named(spec, "Drums");
            EXPECT_THAT(drums.children, ElementsAre("Drums Aux", "Kick", "Snare"));
            EXPECT_THAT(named(spec, "Band").children, ElementsAre("Band Aux", "Drums", "Bass"));
            EXPECT_FALSE(drums.folderOpen);
            EXPECT_EQ(drums.color, before.tracks[1].color);
            EXPECT_FALSE(drums.output) << "a basic folder plays nowhere";
            EXPECT_FALSE(drums.input);
            EXPECT_FALSE(drums.volumeAutomation);
            EXPECT_THAT(drums.sends, IsEmpty());
        }
        ASSERT_EQ(findings.size(), 2u);
        for (const auto& f : findings) EXPECT_EQ(f.severity, c.severity) << f.message;
        EXPECT_EQ(findings[1].trackName, "Drums");
        EXPECT_EQ(findings[1].category, "Folders");
        for (const std::string& part : c.said) EXPECT_THAT(findings[1].message, HasSubstr(part));

        // Nothing is left to project the second time.
        const PTXSessionSpec once = spec;
        EXPECT_THAT(PTXRoutingFolderProjection::project(spec, {.basicFolders = c.basicFolders}), IsEmpty());
        EXPECT_EQ(spec, once);
    }
}

// Only the routing folders of a format the pack lacks are rewritten; the aux takes a name
// no track or playlist holds (Pro Tools compares names ignoring case and spacing); a
// folder no track plays to is an aux fed by nothing, and says so.
TEST(PTXRoutingFolderProjectionTest, OnlyFormatsThePackLacksAndNamesNoTrackHolds) {
    PTXSessionSpec spec;
    spec.tracks = {routingFolder("Stems", "stereo", "CR", {"Gtr"}), audio("Gtr", "Stems Bus"),
                   routingFolder("Surround", "5.1", "CR", {"Amb"}), audio("Amb", "Surround Bus"),
                   audio("surround  aux", "CR"), routingFolder("Empty", "5.1", "CR", {})};
    spec.tracks[1].playlists = {PTXPlaylistSpec{.name = "Surround Aux.1"}};
    const Carriers carriers{.routingFolder = [](const std::string& format) { return format == "stereo"; },
                            .basicFolders = true};
    const auto findings = PTXRoutingFolderProjection::project(spec, carriers);
    EXPECT_EQ(names(spec), (std::vector<std::string>{"Stems:routing_folder", "Gtr:audio", "Surround:folder",
                                                     "Surround Aux.2:aux", "Amb:audio", "surround  aux:audio",
                                                     "Empty:folder", "Empty Aux:aux"}));
    EXPECT_THAT(named(spec, "Surround").children, ElementsAre("Surround Aux.2", "Amb"));
    EXPECT_THAT(named(spec, "Stems").children, ElementsAre("Gtr"));
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_THAT(findings[0].message, HasSubstr("no 5.1 routing folder"));
    EXPECT_THAT(findings[1].message, HasSubstr("fed by no bus"));
    EXPECT_FALSE(named(spec, "Empty Aux").input);
}

// A basic folder on a pack without folder tracks gives way to its tracks: they take its
// place in the folder that held it (a routing folder the pack holds), nested ones too;
// the finding names its tracks and what of it is lost.
TEST(PTXRoutingFolderProjectionTest, BasicFoldersGiveWayToTheirTracks) {
    PTXSessionSpec spec;
    PTXTrackSpec outer{.name = "Outer", .type = "folder", .notes = "lead", .children = {"Inner", "Vox"}};
    PTXTrackSpec inner{.name = "Inner", .type = "folder", .children = {"Gtr"}};
    spec.tracks = {routingFolder("Mix", "stereo", "CR", {"Outer", "Keys"}), outer, inner, audio("Gtr", "Mix Bus"),
                   audio("Vox", "Mix Bus"), audio("Keys", "Mix Bus")};
    spec.insertsByTrack["Outer"] = {PTXInsertSlotBody{.slot = 2}};
    const auto findings = PTXRoutingFolderProjection::project(
        spec, {.routingFolder = [](const std::string&) { return true; }, .basicFolders = false});
    EXPECT_EQ(names(spec), (std::vector<std::string>{"Mix:routing_folder", "Gtr:audio", "Vox:audio", "Keys:audio"}));
    EXPECT_THAT(spec.tracks[0].children, ElementsAre("Gtr", "Vox", "Keys"));
    EXPECT_THAT(spec.insertsByTrack, IsEmpty());
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_THAT(findings[0].message, HasSubstr("Folder 'Outer' is not written"));
    EXPECT_THAT(findings[0].message, HasSubstr("its tracks 'Inner', 'Vox' stand where it stood"));
    EXPECT_THAT(findings[0].message, HasSubstr("Its comments are not written."));
    EXPECT_THAT(findings[0].message, HasSubstr("Its inserts are not written."));
    EXPECT_EQ(findings[1].trackName, "Inner");
}

}  // namespace
