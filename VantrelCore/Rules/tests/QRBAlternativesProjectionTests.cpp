/*
 * Drives projectAlternatives over small sessions built in memory and checks what becomes of clips
 * with takes and tracks with versions. The call edits the session in place and returns
 * diagnostics, so tests that expect no change copy the track or session beforehand. Builders nest:
 * clip feeds withTakes, versions fills a track's alternatives, and track applies a lambda to a
 * fresh QRBTrack; other helpers turn results into strings that compare easily. The setting and the
 * two switches for lanes and takes decide together whether a track is flattened, split into one
 * track per version, given take playlists or left alone. The closing tests cover the two queries,
 * versionList and hasVersionsTakesConflict.
 */
#include "VantrelCore/Rules/QRBAlternativesProjection.h"

#include "VantrelCore/Codec/QRBSerialization.h"
#include "VantrelCore/Codec/testsupport/QRBSessionComparison.h"
#include "VantrelCore/Model/testsupport/QRBTestSessions.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using ::testing::ElementsAre;
using Severity = QRBTargetDiagnostic::Severity;

// Each clip is 100 long and has no source file, so its name is what identifies it in the checks.
// Without a playlist name the clip counts as main content of its track; with one it belongs to
// that alternate playlist and is dropped or moved along with it.
QRBNestedClip clip(std::string name, std::int64_t start = 0, std::optional<std::string> playlist = std::nullopt) {
    return {.name = std::move(name), .sourceFile = std::nullopt, .start = start, .end = start + 100,
            .playlistName = std::move(playlist)};
}

// Take ids follow the position (t0, t1, ...) and the take clips start where the outer clip starts.
// The active index is stored without a range check, which lets tests pass values such as 9 or -4.
// The outer clip keeps its own name, so a test that wants it to match the active take has to name
// it so.
QRBNestedClip withTakes(QRBNestedClip base, std::vector<std::string> takeNames, std::int64_t active) {
    QRBClipAlternatives alternatives{.activeTakeIndex = active};
    for (std::size_t i = 0; i < takeNames.size(); ++i) {
        alternatives.takes.push_back(QRBTake{.id = "t" + std::to_string(i), .clip = clip(takeNames[i], base.start)});
    }
    base.alternatives = std::move(alternatives);
    return base;
}

// Identity ids follow the position too: versions({"A", "B"}, 0) gives v0 and v1. Lane sets and
// payloads in later tests refer to these ids, so changing the scheme here breaks them. The active
// position is stored as given, even when it lies outside the list.
QRBTrackAlternatives versions(std::vector<std::string> names, std::int64_t active) {
    QRBTrackAlternatives alternatives{.playback = QRBAlternativePlayback::single(active)};
    for (std::size_t i = 0; i < names.size(); ++i) {
        alternatives.identities.push_back({.id = "v" + std::to_string(i), .name = names[i]});
    }
    return alternatives;
}

// The lambda runs after the name is set, so it could still replace it. Without a lambda the result
// is an empty track that has nothing but a name.
QRBTrack track(std::string name, const std::function<void(QRBTrack&)>& change = {}) {
    QRBTrack result;
    result.name = std::move(name);
    if (change) change(result);
    return result;
}

std::vector<std::string> names(const std::vector<QRBTrack>& tracks) {
    std::vector<std::string> result;
    for (const auto& t : tracks) result.push_back(t.name);
    return result;
}

std::vector<std::string> clipNames(const std::vector<QRBNestedClip>& clips) {
    std::vector<std::string> result;
    for (const auto& c : clips) result.push_back(c.name.value_or("<none>"));
    return result;
}

// Gives one string per playlist: the name, a colon, then a space and the name of each clip. A
// playlist Alt with the clip On Alt reads "Alt: On Alt", and an empty playlist Existing reads
// "Existing:". The colon is added here and is not part of the playlist's name.
std::vector<std::string> playlistSummary(const QRBTrack& t) {
    std::vector<std::string> result;
    for (const auto& p : t.playlists) {
        std::string line = p.name;
        line += ':';
        for (const auto& c : p.clips) {
            line += ' ';
            line += c.name.value_or("<none>");
        }
        result.push_back(line);
    }
    return result;
}

// Both switches default to on, so a call that passes just the setting asks for lane and take
// playlists alike.
TrackDataOptions withSetting(AlternativesProjection setting, bool fromLanes = true, bool fromTakes = true) {
    TrackDataOptions options;
    options.alternativesProjection = setting;
    options.playlistsFromLanes = fromLanes;
    options.playlistsFromTakes = fromTakes;
    return options;
}

// A track with every kind of alternative: versions, a playlist order, a playlist
// clip, a MIDI playlist and a clip with takes.
QRBTrack trackWithEverything() {
    return track("Gtr", [](QRBTrack& t) {
        // On Alt is present twice, as a clip tagged with the playlist's name and as an entry of
        // the playlist itself, so flattening has to clear both places. Main has two takes on a
        // track that also has two versions, which is the combination hasVersionsTakesConflict
        // reports.
        t.clips = {withTakes(clip("Main"), {"A", "B"}, 0), clip("On Alt", 0, "Alt")};
        t.playlists = {QRBPlaylist{.name = "Alt", .clips = {clip("On Alt")}}};
        t.playlistOrder = std::vector<std::string>{"Main", "Alt"};
        t.midiPlaylists = {QRBMIDIPlaylist{.name = "Alt", .clips = {QRBMIDIClip{.sourceID = "m"}}}};
        t.midiClips = {QRBMIDIClip{.sourceID = "n"}};
        t.alternatives = versions({"Main", "Alt"}, 0);
    });
}

// Three settings times two switch states make six runs. Flattening is expected in four of them:
// both runs with the setting off, and the other two settings when lanes and takes are both
// switched off.
TEST(QRBAlternativesProjection, OffFlattensEveryTrackButVideo) {
    const AlternativesProjection kSettings[] = {AlternativesProjection::off, AlternativesProjection::takesToPlaylists,
                                                AlternativesProjection::versionsToPlaylists};
    for (const auto setting : kSettings) {
        for (const bool switchesOff : {false, true}) {
            const bool flattens = setting == AlternativesProjection::off || switchesOff;
            SCOPED_TRACE(std::string(rawValue(setting)) + (switchesOff ? ", lanes and takes off" : ""));
            QRBSession session;
            session.tracks = {trackWithEverything(), trackWithEverything()};
            session.tracks[1].kind = QRBTrackKind{QRBTrackKind::video};
            // Copied before the call because the session is edited in place; the video track must
            // come out equal to this copy.
            const QRBTrack video = session.tracks[1];

            const auto diagnostics =
                QRBAlternativesProjection::projectAlternatives(session, withSetting(setting, !switchesOff,
                                                                                    !switchesOff));
            // The two runs that keep some projection active end here; the tests below check what
            // such settings produce.
            if (!flattens) continue;
            EXPECT_TRUE(diagnostics.empty());
            ASSERT_EQ(session.tracks.size(), 2u);
            const auto& flat = session.tracks[0];
            // The clip tagged Alt goes, while the main clip stays and loses just its list of
            // takes.
            EXPECT_EQ(clipNames(flat.clips), std::vector<std::string>{"Main"});
            EXPECT_FALSE(flat.clips[0].alternatives);
            EXPECT_TRUE(flat.playlists.empty() && flat.midiPlaylists.empty());
            EXPECT_TRUE(!flat.playlistOrder && !flat.activePlaylistIndex && !flat.alternatives);
            // Main MIDI clips are not an alternative, so the one with source n survives although
            // the MIDI playlist is removed.
            EXPECT_EQ(flat.midiClips.size(), 1u);
            EXPECT_EQ(QRBSessionComparison::firstDifference(video, session.tracks[1]), std::nullopt);
        }
    }
}

// The active take stays on the track as the clip itself, and the others move to playlists named
// after the track and the take's position counted from 1. With takes A, B, C and A active, B goes
// to "Vox.Take 2" and C to "Vox.Take 3"; the text after the colon in the wanted strings comes from
// playlistSummary.
TEST(QRBAlternativesProjection, TakesBecomeTakePlaylists) {
    struct Case {
        const char* name;
        std::vector<QRBNestedClip> clips;
        bool fromTakes;
        std::vector<std::string> wantPlaylists;
    };
    QRBNestedClip unnamedTake = withTakes(clip("Y", 500), {"P", "Q"}, 0);
    unnamedTake.alternatives->takes[1].clip.name.reset();  // neither a name nor a source file
    QRBNestedClip sourcedTake = withTakes(clip("Z", 900), {"R", "S"}, 1);
    sourcedTake.alternatives->takes[0].clip.name.reset();
    sourcedTake.alternatives->takes[0].clip.sourceFile = "R.wav";
    // Playlists are ordered by take position, not by the clip met first. In the shared case clip A
    // supplies takes 2 and 3 and clip E supplies take 1, yet D comes out first. An active index is
    // held to the list: 9 with three takes means index 2, so A and B are the inactive ones, and -4
    // means index 0.
    const Case kCases[] = {
        {"three takes, the first active", {withTakes(clip("A"), {"A", "B", "C"}, 0)}, true,
         {"Vox.Take 2: B", "Vox.Take 3: C"}},
        {"positions are shared across clips",
         {withTakes(clip("A"), {"A", "B", "C"}, 0), withTakes(clip("E", 200), {"D", "E"}, 1)}, true,
         {"Vox.Take 1: D", "Vox.Take 2: B", "Vox.Take 3: C"}},
        {"an active index past the end is the last take", {withTakes(clip("C"), {"A", "B", "C"}, 9)}, true,
         {"Vox.Take 1: A", "Vox.Take 2: B"}},
        {"a negative active index is the first take", {withTakes(clip("A"), {"A", "B"}, -4)}, true, {"Vox.Take 2: B"}},
        {"take clips need a name or a source file", {unnamedTake, sourcedTake}, true, {"Vox.Take 1: <none>"}},
        {"one take is no alternative", {withTakes(clip("A"), {"A"}, 0)}, true, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        QRBSession session;
        session.tracks = {track("Vox", [&](auto& t) {
            t.clips = c.clips;
            t.playlists = {QRBPlaylist{.name = "Existing"}};
        })};
        // The setting here is versionsToPlaylists, yet takes still become playlists, because this
        // track has no versions that would compete for them.
        const auto diagnostics = QRBAlternativesProjection::projectAlternatives(
            session, withSetting(AlternativesProjection::versionsToPlaylists, true, c.fromTakes));
        EXPECT_TRUE(diagnostics.empty());
        const auto& vox = session.tracks.at(0);
        auto want = c.wantPlaylists;
        // A playlist the track already had must stay in front, with the take playlists appended
        // after it. It has no clips, hence nothing follows the colon.
        want.insert(want.begin(), "Existing:");
        EXPECT_EQ(playlistSummary(vox), want);
        for (const auto& kept : vox.clips) {
            if (kept.alternatives) {
                EXPECT_EQ(kept.alternatives->takes.size(), 1u) << "only single takes stay";
            }
        }
    }
}

// With lanes on and takes off, the track is neither flattened nor projected: the clip keeps both
// takes. Compare the first test, where switching both off removes them.
TEST(QRBAlternativesProjection, TakesStayWhenTakePlaylistsAreSwitchedOff) {
    QRBSession session;
    session.tracks = {track("Vox", [](auto& t) { t.clips = {withTakes(clip("A"), {"A", "B"}, 0)}; })};
    const QRBTrack before = session.tracks[0];
    const auto diagnostics = QRBAlternativesProjection::projectAlternatives(
        session, withSetting(AlternativesProjection::takesToPlaylists, true, false));
    EXPECT_TRUE(diagnostics.empty());
    EXPECT_EQ(QRBSessionComparison::firstDifference(before, session.tracks[0]), std::nullopt);
}

// Lanes are off and takes are on, so versions cannot become playlists and the active one alone
// survives. Kick has no alternatives and sits in front so that the position in the diagnostic id
// is not zero.
TEST(QRBAlternativesProjection, VersionsWithoutLanesAreFlattenedWithANote) {
    QRBSession session;
    session.tracks = {
        track("Kick"),
        track("Gtr", [](auto& t) {
            t.clips = {clip("Main"), clip("Alt 1", 0, "Alt"), clip("Alt 2", 200, "Alt")};
            t.playlistOrder = std::vector<std::string>{"Main", "Alt"};
            t.midiPlaylists = {QRBMIDIPlaylist{.name = "Alt", .clips = {QRBMIDIClip{.sourceID = "m"}}}};
        }),
        track("Bass", [](auto& t) {
            t.clips = {clip("Only")};
            t.alternatives = versions({"A", "B"}, 0);  // versions without clips of their own
        }),
    };
    const auto diagnostics = QRBAlternativesProjection::projectAlternatives(
        session, withSetting(AlternativesProjection::versionsToPlaylists, false, true));
    ASSERT_EQ(diagnostics.size(), 1u) << "no note for a track that lost no clip";
    // The count of 3 is the two audio clips tagged Alt plus the one clip in the MIDI playlist Alt.
    // The id ends in 1 because Gtr is the second track, counted from zero.
    EXPECT_EQ(diagnostics[0], (QRBTargetDiagnostic{
                                  .id = "alt.versions-off.1",
                                  .severity = Severity::info,
                                  .category = "Playlists off",
                                  .message = "Track 'Gtr': 3 clip(s) on alternate versions dropped (versions → "
                                             "playlists disabled in the filter — only the active version converts)",
                              }));
    EXPECT_EQ(clipNames(session.tracks[1].clips), std::vector<std::string>{"Main"});
    // Bass loses its version list as well, but since no clip went with it there is no diagnostic.
    EXPECT_FALSE(session.tracks[2].alternatives);
}

// Gtr has versions and a clip with several takes, so under takesToPlaylists its versions become
// tracks and its takes become playlists. Bass has versions but no takes, so it is not split; with
// lanes off it drops the clip on its second playlist and reports that.
TEST(QRBAlternativesProjection, VersionsSplitIntoTracksWhenTakesBecomePlaylists) {
    QRBSession session;
    session.tracks = {
        track("Folder", [](auto& t) { t.children = {"Kick", "Gtr", "Bass"}; }),
        track("Gtr (A)"),
        track("Gtr", [](auto& t) {
            // The playlist order and the identities use different names on purpose. Clips are
            // found by the playlist name at a version's position, while the new track takes its
            // label from the identity at the same position. So On v2, tagged Second at position 1,
            // lands on the track labelled from identity 1, whose empty name turns into v2.
            t.clips = {withTakes(clip("Main"), {"Main", "Main B"}, 0), clip("On v2", 0, "Second"),
                       clip("On v3", 0, "Third")};
            t.playlistOrder = std::vector<std::string>{"First", "Second", "Third"};
            t.midiPlaylists = {QRBMIDIPlaylist{.name = "Second", .clips = {QRBMIDIClip{.sourceID = "m2"}}}};
            t.midiClips = {QRBMIDIClip{.sourceID = "main"}};
            t.children = {"Inner"};
            t.alternatives = versions({"A", "", "C"}, 0);
        }),
        track("Bass", [](auto& t) {
            t.clips = {clip("Only"), clip("On Two", 0, "Two")};
            t.playlistOrder = std::vector<std::string>{"One", "Two"};
        }),
    };
    const auto diagnostics = QRBAlternativesProjection::projectAlternatives(
        session, withSetting(AlternativesProjection::takesToPlaylists, false, true));

    // A track called "Gtr (A)" already exists, so the first version gets the suffix 2 to keep
    // names distinct. The new tracks stand where Gtr stood, in version order.
    EXPECT_THAT(names(session.tracks),
                ElementsAre("Folder", "Gtr (A)", "Gtr (A) 2", "Gtr (v2)", "Gtr (C)", "Bass"));
    // Folders refer to their children by name, so the entry Gtr has to be replaced in place by the
    // three new names; otherwise the folder would point to a track that is gone.
    EXPECT_THAT(session.tracks[0].children, ElementsAre("Kick", "Gtr (A) 2", "Gtr (v2)", "Gtr (C)", "Bass"));
    ASSERT_EQ(diagnostics.size(), 2u);
    EXPECT_EQ(diagnostics[0], (QRBTargetDiagnostic{
                                  .id = "alt.versions-to-tracks.2",
                                  .severity = Severity::info,
                                  .category = "Versions to tracks",
                                  .message = "Track 'Gtr': 3 versions expanded to separate tracks ('Gtr (A) 2', "
                                             "'Gtr (v2)', 'Gtr (C)'); each version's takes become playlists",
                              }));
    // Bass was at index 3 in the input, but Gtr grew from one track to three, which puts Bass at
    // index 5 in the output.
    EXPECT_EQ(diagnostics[1].id, "alt.versions-off.5") << "positions count the tracks placed before";

    // The active version, position 0, inherits what belongs to the track itself: main clips, main
    // MIDI and folder children. Its take playlist is named after the new track, not after Gtr.
    const auto& active = session.tracks[2];
    EXPECT_EQ(clipNames(active.clips), std::vector<std::string>{"Main"});
    EXPECT_THAT(playlistSummary(active), ElementsAre("Gtr (A) 2.Take 2: Main B"));
    EXPECT_THAT(active.children, ElementsAre("Inner"));
    ASSERT_EQ(active.midiClips.size(), 1u);
    EXPECT_EQ(active.midiClips[0].sourceID, "main");

    const auto& second = session.tracks[3];
    EXPECT_EQ(clipNames(second.clips), std::vector<std::string>{"On v2"});
    // The clip is now main content of its own track, so the tag Second must be cleared; left in
    // place it would name a playlist the track does not have.
    EXPECT_FALSE(second.clips[0].playlistName);
    ASSERT_EQ(second.midiClips.size(), 1u);
    EXPECT_EQ(second.midiClips[0].sourceID, "m2");
    // Children go to the active version alone, so Inner does not end up under several parents.
    EXPECT_TRUE(second.children.empty());
    for (const auto& t : {second, session.tracks[4]}) {
        EXPECT_TRUE(t.playlists.empty() && t.midiPlaylists.empty() && !t.playlistOrder && !t.alternatives);
    }
    // No MIDI playlist is named Third, so this version must come out without MIDI instead of
    // borrowing the main clips.
    EXPECT_TRUE(session.tracks[4].midiClips.empty());
}

// Without a playlist order, the clips of a version come from the audio and MIDI payloads whose
// identityID matches. Both payloads name v1, so they go to the second track, Piano, while Keys
// keeps the main clip. The two takes on Main are needed here, since they make the track split at
// all.
TEST(QRBAlternativesProjection, VersionClipsComeFromPayloadsWithoutAPlaylistOrder) {
    QRBSession session;
    session.tracks = {track("Keys", [](auto& t) {
        t.clips = {withTakes(clip("Main"), {"Main", "Other"}, 0)};
        t.alternatives = versions({"Keys", "Piano"}, 0);
        t.alternatives->playback = QRBAlternativePlayback::laneSet({"unknown"});  // falls back to the track's name
        t.alternatives->audio = {{.identityID = "v1", .clips = {clip("Payload", 0, "v1")}}};
        t.alternatives->midi = {{.identityID = "v1", .clips = {QRBMIDIClip{.sourceID = "p"}}}};
    })};
    QRBAlternativesProjection::projectAlternatives(session, withSetting(AlternativesProjection::takesToPlaylists));
    ASSERT_EQ(session.tracks.size(), 2u);
    EXPECT_EQ(clipNames(session.tracks[0].clips), std::vector<std::string>{"Main"});
    EXPECT_EQ(clipNames(session.tracks[1].clips), std::vector<std::string>{"Payload"});
    // The payload clip was tagged v1; as on the playlist order path, the tag is cleared once the
    // clip is main content.
    EXPECT_FALSE(session.tracks[1].clips[0].playlistName);
    ASSERT_EQ(session.tracks[1].midiClips.size(), 1u);
    EXPECT_EQ(session.tracks[1].midiClips[0].sourceID, "p");
}

// A version position the source gives outside its versions must not lose the
// main clips and folder children: the nearest version takes them, with a warning.
TEST(QRBAlternativesProjection, AnActiveVersionOutsideTheListIsHeldToIt) {
    struct Case {
        std::int64_t active;
        std::size_t wantActiveTrack;
    };
    // Two versions leave 0 and 1 as positions inside the list, so 5 is held to 1 and -2 to 0.
    for (const Case c : {Case{5, 1}, Case{-2, 0}}) {
        SCOPED_TRACE(c.active);
        QRBSession session;
        session.tracks = {track("Gtr", [&](auto& t) {
            t.clips = {withTakes(clip("Main"), {"Main", "B"}, 0)};
            t.children = {"Inner"};
            t.alternatives = versions({"A", "B"}, c.active);
        })};
        const auto diagnostics =
            QRBAlternativesProjection::projectAlternatives(session,
                                                           withSetting(AlternativesProjection::takesToPlaylists));
        ASSERT_EQ(session.tracks.size(), 2u);
        const auto& active = session.tracks[c.wantActiveTrack];
        EXPECT_EQ(clipNames(active.clips), std::vector<std::string>{"Main"});
        EXPECT_THAT(active.children, ElementsAre("Inner"));
        // The note about the split comes first and the warning second, so the index used below
        // depends on that order. The warning quotes the position as the source gave it, not the
        // one it was held to.
        ASSERT_EQ(diagnostics.size(), 2u);
        EXPECT_EQ(diagnostics[1].severity, Severity::warning);
        EXPECT_EQ(diagnostics[1].id, "alt.versions-active-held.0");
        EXPECT_EQ(diagnostics[1].message, "Track 'Gtr': active version position " + std::to_string(c.active) +
                                              " lies outside its 2 versions — '" + active.name +
                                              "' is taken as the active version and keeps the main clips and folder "
                                              "children");
    }
}

// Take playlists are switched on here, yet the takes stay where they are: under this setting the
// versions win on a track that has both, and even the list of takes on the clip remains. A track
// without versions is treated differently, as the Vox cases above show.
TEST(QRBAlternativesProjection, VersionsToPlaylistsKeepsATrackWithVersionsAndTakes) {
    QRBSession session;
    session.tracks = {trackWithEverything()};
    const QRBTrack before = session.tracks[0];
    EXPECT_TRUE(QRBAlternativesProjection::projectAlternatives(
                    session, withSetting(AlternativesProjection::versionsToPlaylists))
                    .empty());
    ASSERT_EQ(session.tracks.size(), 1u);
    EXPECT_EQ(QRBSessionComparison::firstDifference(before, session.tracks[0]), std::nullopt);
}

// The default setting keeps versions as playlists: a document whose takes sit on
// tracks with versions passes through unchanged.
TEST(QRBAlternativesProjection, DefaultOptionsLeaveTheEncodedDocumentUnchanged) {
    const QRBSession original = QRBTestSessions::everyField();
    // Asserted before the projection because an unchanged document proves something about versions
    // with takes only when the session really has both on one track.
    ASSERT_TRUE(QRBAlternativesProjection::hasVersionsTakesConflict(original));
    QRBSession projected = original;
    EXPECT_TRUE(QRBAlternativesProjection::projectAlternatives(projected, TrackDataOptions{}).empty());
    // Comparing the encoded forms covers every field the encoder writes, without listing them
    // here.
    EXPECT_EQ(QRBSerialization::encode(projected, std::nullopt), QRBSerialization::encode(original, std::nullopt));
}

TEST(QRBAlternativesProjection, VersionList) {
    struct Case {
        const char* name;
        QRBTrack track;
        std::optional<QRBAlternativesProjection::QRBVersionList> want;
    };
    // The two sources treat a bad index differently: with identities, position 7 of two is
    // returned as 7 and the caller has to hold it, while a playlist index of 7 with three names
    // comes back as 2. The lane set lists v2 before v1 but the answer is 1, so the search follows
    // the order of the identities, not that of the set.
    const Case kCases[] = {
        {"no versions", track("T"), std::nullopt},
        {"one identity is no version list", track("T", [](auto& t) { t.alternatives = versions({"A"}, 0); }),
         std::nullopt},
        {"identities, single position kept as given",
         track("T", [](auto& t) { t.alternatives = versions({"A", "B"}, 7); }),
         QRBAlternativesProjection::QRBVersionList{{"A", "B"}, 7}},
        {"lane set: the first identity it names",
         track("T", [](auto& t) {
             t.alternatives = versions({"A", "B", "C"}, 0);
             t.alternatives->playback = QRBAlternativePlayback::laneSet({"v2", "v1"});
         }),
         QRBAlternativesProjection::QRBVersionList{{"A", "B", "C"}, 1}},
        {"playlist order, index past the end held",
         track("T", [](auto& t) {
             t.playlistOrder = std::vector<std::string>{"a", "b", "c"};
             t.activePlaylistIndex = 7;
         }),
         QRBAlternativesProjection::QRBVersionList{{"a", "b", "c"}, 2}},
        {"playlist order without an index",
         track("T", [](auto& t) { t.playlistOrder = std::vector<std::string>{"a", "b"}; }),
         QRBAlternativesProjection::QRBVersionList{{"a", "b"}, 0}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QRBAlternativesProjection::versionList(c.track), c.want);
    }
}

// A conflict needs versions and a clip with several takes on the same track. A playlist order of
// two names counts as versions, and takes on clips inside a playlist do not count.
TEST(QRBAlternativesProjection, VersionsTakesConflict) {
    struct Case {
        const char* name;
        std::vector<QRBTrack> tracks;
        bool want;
    };
    const auto multiTake = [] { return withTakes(clip("A"), {"A", "B"}, 0); };
    const Case kCases[] = {
        {"no tracks", {}, false},
        {"versions and takes", {track("T", [&](auto& t) {
             t.alternatives = versions({"A", "B"}, 0);
             t.clips = {multiTake()};
         })}, true},
        {"playlist order and takes", {track("T", [&](auto& t) {
             t.playlistOrder = std::vector<std::string>{"a", "b"};
             t.clips = {multiTake()};
         })}, true},
        {"on different tracks", {track("T", [](auto& t) { t.alternatives = versions({"A", "B"}, 0); }),
                                 track("U", [&](auto& t) { t.clips = {multiTake()}; })}, false},
        {"takes only inside a playlist", {track("T", [&](auto& t) {
             t.alternatives = versions({"A", "B"}, 0);
             t.playlists = {QRBPlaylist{.name = "p", .clips = {multiTake()}}};
         })}, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        QRBSession session;
        session.tracks = c.tracks;
        EXPECT_EQ(QRBAlternativesProjection::hasVersionsTakesConflict(session), c.want);
    }
}

}  // namespace
