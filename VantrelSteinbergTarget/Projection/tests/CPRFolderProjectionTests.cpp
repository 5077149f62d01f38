/*
 * Checks how the folder tracks of a session become CPRFolderPlan trees with children, unique names
 * and a place among the other tracks. The first two tests call projectFolders directly, with a
 * hand-made map from track name to written track, a set of taken names and a colour registry. The
 * last two run the whole projectSteinbergSession, give it only a session and a target, and read
 * folders and track order from its spec. Folders name their children by track name, so duplicate
 * names and cycles can be set up directly.
 */
#include "VantrelSteinbergTarget/Projection/CPRFolderProjection.h"
#include "VantrelSteinbergTarget/Projection/CPRSessionProjection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Target = QRBToSteinbergFolderAdapter::ChildTarget;

QRBTrack trackOf(std::string name, QRBTrackKind::Case kind, std::vector<std::string> children = {}) {
    QRBTrack track;
    track.name = std::move(name);
    track.kind = QRBTrackKind{.value = kind};
    track.children = std::move(children);
    return track;
}

TEST(CPRFolderProjectionTest, OrderKeysPlaceTopLevelFoldersAmongTheAudioTracks) {
    struct Case {
        const char* label;
        std::vector<QRBTrack> tracks;
        std::vector<double> keys;  // of the top-level folders, in order
    };
    // The whole part of a key is the number of audio tracks before the folder, held ones included.
    // The fraction counts, in 4096ths, the folders and top-level MIDI tracks since the last audio
    // track, up to and including the folder itself. In the first case G follows two audio tracks
    // and gets 2 + 1/4096, and H gets 2 + 2/4096. In the second, M takes the first 4096th after
    // A2, so G gets the second.
    const std::vector<Case> cases = {
        {"A1 F A2 G H",
         {trackOf("A1", QRBTrackKind::audio), trackOf("F", QRBTrackKind::folder), trackOf("A2", QRBTrackKind::audio),
          trackOf("G", QRBTrackKind::folder), trackOf("H", QRBTrackKind::folder)},
         {1 + 1 / 4096.0, 2 + 1 / 4096.0, 2 + 2 / 4096.0}},
        {"a MIDI track before G counts",
         {trackOf("A1", QRBTrackKind::audio), trackOf("F", QRBTrackKind::folder), trackOf("A2", QRBTrackKind::audio),
          trackOf("M", QRBTrackKind::MIDI), trackOf("G", QRBTrackKind::folder)},
         {1 + 1 / 4096.0, 2 + 2 / 4096.0}},
        {"a MIDI child is passed over, an audio child counts",
         {trackOf("F", QRBTrackKind::folder, {"A1", "M"}), trackOf("A1", QRBTrackKind::audio),
          trackOf("M", QRBTrackKind::MIDI), trackOf("G", QRBTrackKind::folder)},
         {1 / 4096.0, 1 + 1 / 4096.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QRBSession session;
        session.tracks = c.tracks;
        const std::map<std::string, Target> targets = {{"A1", {Target::Kind::audio, 0}},
                                                       {"A2", {Target::Kind::audio, 1}},
                                                       {"M", {Target::Kind::midi, 0}}};
        std::set<std::string> used;
        ColourRegistry colours;
        const auto result = QRBToSteinbergFolderAdapter::projectFolders(session, targets, used, colours);
        std::vector<double> keys;
        // A folder without a key shows up as -1, which no case expects, so it fails the comparison
        // instead of being skipped.
        for (const CPRFolderPlan& folder : result.folders)
            keys.push_back(folder.orderKey.value_or(-1));
        // Exact comparison of doubles works here because small multiples of 1/4096 are binary
        // fractions, stored without rounding.
        EXPECT_EQ(keys, c.keys);
    }
}

TEST(CPRFolderProjectionTest, ChildrenCyclesAndNames) {
    QRBSession session;
    // M has a target but no track in this session, and V has a track but no target. M becomes a
    // child and V does not, so for children that are not folders the map decides.
    QRBTrack f = trackOf("F", QRBTrackKind::folder, {"A1", "M", "V", "G"});
    f.mute = std::vector<QRBSwitchPoint>{{.position = 0, .on = true}};
    QRBTrack g = trackOf("G", QRBTrackKind::folder, {"F"});  // a cycle: G holds F, F holds G
    g.folderOpen = false;
    QRBTrack unnamed = trackOf("", QRBTrackKind::folder);
    QRBTrack twin1 = trackOf("Drums", QRBTrackKind::folder);
    QRBTrack twin2 = trackOf("Drums", QRBTrackKind::folder);
    session.tracks = {f, g, trackOf("A1", QRBTrackKind::audio), trackOf("V", QRBTrackKind::video), unnamed, twin1, twin2};
    const std::map<std::string, Target> targets = {{"A1", {Target::Kind::audio, 0}}, {"M", {Target::Kind::midi, 3}}};
    // The default name is taken beforehand, so the unnamed folder has to become 'Folder (2)'.
    std::set<std::string> used = {"Folder"};
    ColourRegistry colours;
    const auto result = QRBToSteinbergFolderAdapter::projectFolders(session, targets, used, colours);

    // Five folder tracks give four top-level folders, because G ends up inside F. F comes last
    // although it is first in the session: G names it as a child, so it is not placed until the
    // other folders are.
    ASSERT_EQ(result.folders.size(), 4u);
    EXPECT_EQ(result.folders[0].name, "Folder (2)");
    EXPECT_EQ(result.folders[1].name, "Drums");
    EXPECT_EQ(result.folders[2].name, "Drums (2)") << "each folder keeps its own unique name";
    const CPRFolderPlan& outer = result.folders[3];  // placed by the cycle pass
    EXPECT_EQ(outer.name, "F");
    EXPECT_TRUE(outer.isOpen);
    EXPECT_TRUE(outer.muted);
    EXPECT_FALSE(outer.orderKey);
    ASSERT_EQ(outer.children.size(), 3u);
    EXPECT_EQ(outer.children[0], (CPRFolderChild{.kind = CPRFolderChild::Kind::audioTrack, .index = 0}));
    EXPECT_EQ(outer.children[1], (CPRFolderChild{.kind = CPRFolderChild::Kind::midiTrack, .index = 3}));
    ASSERT_EQ(outer.children[2].kind, CPRFolderChild::Kind::folder);
    EXPECT_EQ(outer.children[2].folder.at(0).name, "G");
    EXPECT_FALSE(outer.children[2].folder.at(0).isOpen);
    // V (video) and G's reference back to F; G, holding only F, is written empty.
    EXPECT_THAT(result.warnings,
                ElementsAre("Folder 'G': none of its 1 track(s) is written, so the folder is written empty and reads "
                            "back as no track",
                            "2 folder child track(s) are not writable inside a Cubase/Nuendo folder — "
                            "emitted at top level instead"));

    QRBSession none;
    none.tracks = {trackOf("A1", QRBTrackKind::audio)};
    std::set<std::string> untouched;
    // A session without folders leaves the set of used names as it was; the audio track's name is
    // not entered here.
    const auto empty = QRBToSteinbergFolderAdapter::projectFolders(none, targets, untouched, colours);
    EXPECT_THAT(empty.folders, IsEmpty());
    EXPECT_THAT(empty.warnings, IsEmpty());
    EXPECT_THAT(untouched, IsEmpty());
}

TEST(CPRFolderProjectionTest, TheProjectionPlacesWrittenAudioTracksInTheirFolder) {
    QRBSession session;
    QRBTrack a = trackOf("Gtr", QRBTrackKind::audio);
    QRBTrack b = trackOf("Gtr", QRBTrackKind::audio);  // the later track of a name is the folder's child
    session.tracks = {trackOf("Band", QRBTrackKind::folder, {"Gtr"}), a, b};
    const auto outcome = QRBToSteinbergAdapter::projectSteinbergSession(session, {.target = "cpr"});
    ASSERT_EQ(outcome.spec.folders.size(), 1u);
    // The child is index 1, the second audio track. The name Gtr leads to it although that track
    // is written as 'Gtr (2)', so the link rests on the index and not on the written name.
    EXPECT_THAT(outcome.spec.folders[0].children,
                ElementsAre(CPRFolderChild{.kind = CPRFolderChild::Kind::audioTrack, .index = 1}));
    EXPECT_EQ(outcome.spec.audioTracks[1].name, "Gtr (2)");
}

// The top level of the written project follows the document: tracks of every kind in
// their order, each top-level folder where its folder track stands, and nothing a folder
// holds (the earlier track of a shared name, which no folder holds, keeps its place).
TEST(CPRFolderProjectionTest, TheTrackOrderIsTheDocumentsTopLevel) {
    using Kind = CPRTrackPlace::Kind;
    struct Case {
        const char* label;
        std::vector<QRBTrack> tracks;
        std::vector<CPRTrackPlace> order;
    };
    // An index counts within its own kind over the written tracks, held ones too. In the second
    // case A sits in F and is left out of the order but still takes audio index 0, so B is
    // {audioTrack, 1}. In the third, the aux track gets no place and the Instrument track is
    // placed as a MIDI track.
    const std::vector<Case> cases = {
        {"MIDI before audio, a folder between",
         {trackOf("M", QRBTrackKind::MIDI), trackOf("A", QRBTrackKind::audio), trackOf("F", QRBTrackKind::folder),
          trackOf("B", QRBTrackKind::audio)},
         {{Kind::midiTrack, 0}, {Kind::audioTrack, 0}, {Kind::folder, 0}, {Kind::audioTrack, 1}}},
        {"held tracks and a nested folder are inside",
         {trackOf("F", QRBTrackKind::folder, {"A", "G"}), trackOf("A", QRBTrackKind::audio),
          trackOf("G", QRBTrackKind::folder, {"M"}), trackOf("M", QRBTrackKind::MIDI), trackOf("B", QRBTrackKind::audio)},
         {{Kind::folder, 0}, {Kind::audioTrack, 1}}},
        {"a folder after its children, skipped tracks left out",
         {trackOf("A", QRBTrackKind::audio), trackOf("X", QRBTrackKind::aux), trackOf("M", QRBTrackKind::Instrument),
          trackOf("F", QRBTrackKind::folder, {"A"})},
         {{Kind::midiTrack, 0}, {Kind::folder, 0}}},
        {"the earlier of two tracks of a name keeps its place",
         {trackOf("Gtr", QRBTrackKind::audio), trackOf("Band", QRBTrackKind::folder, {"Gtr"}), trackOf("Gtr", QRBTrackKind::audio)},
         {{Kind::audioTrack, 0}, {Kind::folder, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QRBSession session;
        session.tracks = c.tracks;
        const auto outcome = QRBToSteinbergAdapter::projectSteinbergSession(session, {.target = "cpr"});
        EXPECT_EQ(outcome.spec.trackOrder, c.order);
    }
}

}  // namespace
