/*
 * Tests the rule that appends the name of a clip's source in brackets, which tells apart takes
 * that share one name. One test checks the text rule alone against a small table of pool names;
 * the others run the labelling over the whole session that cubaseSession builds. They fix which
 * clips are labelled, that a second run adds nothing, and which source formats are left alone.
 */
#include "VantrelCore/Rules/QRBTakeClipLabels.h"

#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// Only "P" is known, so a clip with pool id "Q" has to fall back to its source file.
const std::map<std::string, std::string> kPoolNames = {{"P", "Gtr_03"}};

// An empty result means the name stays as it is. The pool name goes before the source file:
// "x.wav" is ignored when "P" resolves to Gtr_03. For the unknown "Q", "Audio/Gtr_03.wav" loses
// ".wav" but keeps its folder, giving "Take (Audio/Gtr_03)".
TEST(QRBTakeClipLabels, NameWithSourceLabel) {
    struct Case {
        const char* name;
        QRBNestedClip clip;
        std::optional<std::string> want;
    };
    const Case kCases[] = {
        {"pool name by id", {.name = "Take", .sourceFile = "x.wav", .sourcePoolID = "P"}, "Take (Gtr_03)"},
        {"already labelled", {.name = "Take (Gtr_03)", .sourcePoolID = "P"}, std::nullopt},
        {"source file without its extension, folder kept",
         {.name = "Take", .sourceFile = "Audio/Gtr_03.wav", .sourcePoolID = "Q"},
         "Take (Audio/Gtr_03)"},
        {"Windows source file, trailing separator", {.name = "Take", .sourceFile = "D:\\Audio\\Gtr.wav\\"},
         "Take (D:\\Audio\\Gtr)"},
        {"a leading dot is no extension", {.name = "Take", .sourceFile = ".hidden"}, "Take (.hidden)"},
        {"label equal to the name", {.name = "Gtr_03", .sourcePoolID = "P"}, std::nullopt},
        {"no name", {.sourcePoolID = "P"}, std::nullopt},
        {"empty name", {.name = "", .sourcePoolID = "P"}, std::nullopt},
        {"no label", {.name = "Take", .sourceFile = ""}, std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QRBTakeClipLabels::nameWithSourceLabel(c.clip, kPoolNames), c.want);
    }
}

// Puts clips in each place the labelling looks at: a clip with takes, a playlist clip, and a clip
// in a track alternative, next to a plain clip that must be passed over.
QRBSession cubaseSession() {
    QRBSession session;
    session.sourceFormat = "cpr";
    session.poolFiles = {QRBPoolFile{.id = "P", .path = "a.wav", .name = "Gtr_03"},
                         QRBPoolFile{.id = "R", .path = "b.wav", .name = "Gtr_04"}};
    QRBNestedClip withTakes{.name = "Gtr", .sourcePoolID = "P"};
    withTakes.alternatives = QRBClipAlternatives{
        .takes = {QRBTake{.id = "1", .clip = {.name = "Gtr", .sourcePoolID = "P"}},
                  QRBTake{.id = "2", .clip = {.name = "Gtr", .sourcePoolID = "R"}},
                  QRBTake{.id = "3", .clip = {.sourcePoolID = "R"}}}};
    QRBTrack track;
    track.name = "Gtr";
    // Plain has a pool id that resolves to Gtr_04, so only its lack of takes and of a source lane
    // keeps it unlabelled.
    track.clips = {withTakes, QRBNestedClip{.name = "Plain", .sourcePoolID = "R"}};
    const QRBNestedClip laneClip{.name = "Lane", .sourcePoolID = "R", .sourceLane = 1};
    track.playlists = {QRBPlaylist{.name = "Lane", .clips = {laneClip}}};
    // Lane 0 counts as a source lane: what matters is that the value is set, not that it is above
    // zero.
    track.alternatives = QRBTrackAlternatives{
        .audio = {{.identityID = "v", .clips = {QRBNestedClip{.name = "Alt", .sourcePoolID = "P", .sourceLane = 0}}}}};
    session.tracks = {track};
    return session;
}

TEST(QRBTakeClipLabels, LabelsTakeAndLaneClipsOfSteinbergSessionsOnce) {
    QRBSession session = cubaseSession();
    QRBTakeClipLabels::labelTakeClipsWithSources(session);
    QRBTakeClipLabels::labelTakeClipsWithSources(session);  // a second run changes nothing

    const auto& track = session.tracks[0];
    EXPECT_EQ(track.clips[0].name, "Gtr (Gtr_03)");
    // Every take is labelled from its own pool id, not from that of the clip around it: "P" gives
    // Gtr_03 and "R" gives Gtr_04.
    const auto& takes = track.clips[0].alternatives->takes;
    EXPECT_EQ(takes[0].clip.name, "Gtr (Gtr_03)");
    EXPECT_EQ(takes[1].clip.name, "Gtr (Gtr_04)");
    // The third take has a source but no name, and a label alone must not become one.
    EXPECT_EQ(takes[2].clip.name, std::nullopt);
    EXPECT_EQ(track.clips[1].name, "Plain") << "neither takes nor a source lane";
    EXPECT_EQ(track.playlists[0].clips[0].name, "Lane (Gtr_04)");
    EXPECT_EQ(track.alternatives->audio[0].clips[0].name, "Alt (Gtr_03)");
}

TEST(QRBTakeClipLabels, LeavesOtherSourcesAlone) {
    // The format is compared with its case, so "CPR" is left alone just like "ptx" or no format at
    // all.
    for (const std::optional<std::string>& format : {std::optional<std::string>{}, std::optional<std::string>{"ptx"},
                                                    std::optional<std::string>{"CPR"}}) {
        QRBSession session = cubaseSession();
        session.sourceFormat = format;
        QRBTakeClipLabels::labelTakeClipsWithSources(session);
        EXPECT_EQ(session.tracks[0].clips[0].name, "Gtr") << format.value_or("none");
    }
}

}  // namespace
