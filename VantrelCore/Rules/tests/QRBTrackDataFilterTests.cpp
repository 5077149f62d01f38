/*
 * Tests the filter that removes from a session, in place, whatever a TrackDataOptions value
 * excludes. Default options must change nothing; the skip switches drop whole tracks together with
 * their entries in a folder's children; the remaining options, when switched off, clear fields or
 * lists. Since the filter alters its argument, the tests work on copies wherever the unfiltered
 * session is needed again. The last tests cover cases where options or kinds of data meet:
 * playlists against takes, and hardware buses against main routing.
 */
#include "VantrelCore/Rules/QRBTrackDataFilter.h"

#include "VantrelCore/Codec/QRBSerialization.h"
#include "VantrelCore/Codec/testsupport/QRBSessionComparison.h"
#include "VantrelCore/Model/testsupport/QRBTestSessions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using ::testing::ElementsAre;

// Keeps session order and repeated names, so that the two Drums tracks can be counted.
std::vector<std::string> trackNames(const QRBSession& session) {
    std::vector<std::string> names;
    for (const auto& track : session.tracks) names.push_back(track.name);
    return names;
}

QRBTrack track(std::string name, const std::function<void(QRBTrack&)>& change = {}) {
    QRBTrack result;
    result.name = std::move(name);
    // An empty std::function throws when called, so the default argument has to be tested first.
    if (change) change(result);
    return result;
}

// Positions rise by 100 per state, so {true, true} gives points at 100 and 200. The number of
// points matters to the filter: one point is a fixed state, several are automation.
std::vector<QRBSwitchPoint> muteLane(std::initializer_list<bool> states) {
    std::vector<QRBSwitchPoint> lane;
    std::int64_t position = 0;
    for (const bool on : states) lane.push_back({.position = position += 100, .on = on});
    return lane;
}

TEST(QRBTrackDataFilter, DefaultOptionsLeaveTheDocumentUnchanged) {
    const QRBSession original = QRBTestSessions::everyField();
    // The filter works in place, so the original has to be kept for the comparison.
    QRBSession filtered = original;
    QRBTrackDataFilter::applyTrackDataOptions(filtered, TrackDataOptions{});
    EXPECT_EQ(QRBSessionComparison::firstDifference(original, filtered), std::nullopt);
    // Compares the encoded form as well, so the result does not rest on the field comparison
    // alone.
    EXPECT_EQ(QRBSerialization::encode(filtered, "Audio Files"), QRBSerialization::encode(original, "Audio Files"));
}

TEST(QRBTrackDataFilter, SkipSwitchesRemoveOnlyTheTracksTheyName) {
    QRBSession session;
    // Children refer to tracks by name only. When the hidden Drums goes, the entry "Drums" has to
    // stay because the visible namesake still answers to it; "Pad" goes, as its only track is
    // gone.
    session.tracks = {
        track("Folder", [](auto& t) { t.children = {"Drums", "Pad", "Bass", "Lead"}; }),
        track("Drums", [](auto& t) { t.hidden = true; }),
        track("Drums"),  // shares the name of the hidden track and is kept
        track("Pad", [](auto& t) { t.hidden = true; }),
        track("Bass", [](auto& t) { t.active = false; }),
        track("Lead", [](auto& t) { t.mute = muteLane({true}); }),
        track("Automated", [](auto& t) { t.mute = muteLane({true, true}); }),
        track("Unmuted", [](auto& t) { t.mute = muteLane({false}); }),
    };
    struct Case {
        const char* name;
        TrackDataOptions options;
        std::vector<std::string> wantTracks;
        std::vector<std::string> wantChildren;
    };
    const Case kCases[] = {
        {"nothing skipped", {},
         {"Folder", "Drums", "Drums", "Pad", "Bass", "Lead", "Automated", "Unmuted"},
         {"Drums", "Pad", "Bass", "Lead"}},
        {"hidden: the visible namesake and its child entry stay", {.skipHiddenTracks = true},
         {"Folder", "Drums", "Bass", "Lead", "Automated", "Unmuted"},
         {"Drums", "Bass", "Lead"}},
        {"inactive", {.skipInactiveTracks = true},
         {"Folder", "Drums", "Drums", "Pad", "Lead", "Automated", "Unmuted"},
         {"Drums", "Pad", "Lead"}},
        {"muted: one point that is on; automation never counts", {.skipMutedTracks = true},
         {"Folder", "Drums", "Drums", "Pad", "Bass", "Automated", "Unmuted"},
         {"Drums", "Pad", "Bass"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, or tracks dropped by one case would be missing in the next.
        QRBSession filtered = session;
        QRBTrackDataFilter::applyTrackDataOptions(filtered, c.options);
        EXPECT_EQ(trackNames(filtered), c.wantTracks);
        // Folder is neither hidden, inactive nor muted, so it stays at the front in every case.
        EXPECT_EQ(filtered.tracks.front().children, c.wantChildren);
    }

    QRBSession filtered = session;
    QRBTrackDataFilter::applyTrackDataOptions(filtered, {.skipHiddenTracks = true});
    // The list of names is the same whichever Drums was removed, so the flag has to show which one
    // stayed.
    EXPECT_FALSE(filtered.tracks[1].hidden) << "the kept Drums is the visible one";
}

TEST(QRBTrackDataFilter, SwitchedOffOptionsClearWhatTheyCover) {
    const QRBSession original = QRBTestSessions::everyField();
    // Each case pairs the options to switch off with a check of what must then be gone.
    struct Case {
        const char* name;
        std::function<void(TrackDataOptions&)> switchOff;
        std::function<void(const QRBSession&)> check;
    };
    const auto everyTrack = [](const QRBSession& s, const std::function<void(const QRBTrack&)>& check) {
        // Without this, a session with no tracks would pass every check unseen. ASSERT leaves only
        // this lambda, not the whole test.
        ASSERT_FALSE(s.tracks.empty());
        for (const auto& t : s.tracks) {
            SCOPED_TRACE(t.name);
            check(t);
        }
    };
    // Visits the clips of the main timeline and those on playlists; takes inside a clip's
    // alternatives are not visited.
    const auto everyClip = [&](const QRBSession& s, const std::function<void(const QRBNestedClip&)>& check) {
        everyTrack(s, [&](const QRBTrack& t) {
            for (const auto& clip : t.clips) check(clip);
            for (const auto& playlist : t.playlists) {
                for (const auto& clip : playlist.clips) check(clip);
            }
        });
    };
    // The checks hold everyTrack and everyClip by reference, so those must be declared first and
    // live as long as this table.
    const Case kCases[] = {
        {"clips and media", [](auto& o) { o.clipsAndMedia = false; },
         [&](const QRBSession& s) {
             everyTrack(s, [](const QRBTrack& t) {
                 EXPECT_TRUE(t.clips.empty());
                 EXPECT_TRUE(t.midiClips.empty());
                 // Switching off media empties the playlists but does not remove them; removing
                 // them is the task of the playlists option.
                 for (const auto& p : t.playlists) EXPECT_TRUE(p.clips.empty()) << "the playlist itself stays";
                 for (const auto& p : t.midiPlaylists) EXPECT_TRUE(p.clips.empty());
             });
             EXPECT_TRUE(s.poolFiles.empty() && s.midiSources.empty() && s.videoClips.empty());
             EXPECT_TRUE(s.audioAbsPaths.empty() && s.pathOverrides.empty() && s.mediaPathOverrides.empty());
         }},
        {"clip gain", [](auto& o) { o.clipGain = false; },
         [&](const QRBSession& s) {
             everyClip(s, [](const QRBNestedClip& c) { EXPECT_TRUE(!c.gainDB && !c.gainBreakpoints); });
         }},
        {"clip mute", [](auto& o) { o.clipMute = false; },
         [&](const QRBSession& s) {
             everyClip(s, [](const QRBNestedClip& c) { EXPECT_FALSE(c.muted); });
             everyTrack(s, [](const QRBTrack& t) {
                 for (const auto& c : t.midiClips) EXPECT_FALSE(c.muted);
             });
         }},
        {"fades", [](auto& o) { o.fadeSettings = false; },
         [&](const QRBSession& s) { everyClip(s, [](const QRBNestedClip& c) { EXPECT_TRUE(c.fades.empty()); }); }},
        {"clip colours", [](auto& o) { o.clipColors = false; },
         [&](const QRBSession& s) {
             everyClip(s, [](const QRBNestedClip& c) { EXPECT_TRUE(!c.color && !c.colorIntent); });
         }},
        {"main automation",
         [](auto& o) { o.mainVolumeAutomation = o.mainPanAutomation = o.mainMuteAutomation = false; },
         [&](const QRBSession& s) {
             everyTrack(s, [](const QRBTrack& t) {
                 // The mute lane must be unset, not just empty: an optional that holds an empty
                 // vector still counts as set.
                 EXPECT_TRUE(!t.volume && !t.pan && !t.panR && !t.mute && t.surroundPan.empty());
             });
         }},
        {"main routing", [](auto& o) { o.mainRoutingAssignments = false; },
         [&](const QRBSession& s) {
             everyTrack(s, [](const QRBTrack& t) {
                 EXPECT_TRUE(!t.output && !t.input && !t.mainOutputDisconnected);
                 EXPECT_TRUE(t.extraOutputs.empty() && t.outputEdges.empty());
             });
             // The session's bus lists and its routing flag go along with the assignments on the
             // tracks.
             EXPECT_TRUE(s.buses.empty() && s.hardwareBuses.empty() && !s.hasRoutingData);
         }},
        {"send automation",
         [](auto& o) { o.sendVolumeAutomation = o.sendPanAutomation = o.sendMuteAutomation = false; },
         [&](const QRBSession& s) {
             everyTrack(s, [](const QRBTrack& t) {
                 for (const auto& send : t.sends) {
                     // Only the values of a send are cleared here. The send itself goes when send
                     // routing is off, even with send automation left on.
                     EXPECT_TRUE(!send.volume && !send.pan && !send.panR && !send.mute && !send.surround);
                 }
             });
         }},
        {"send routing wins over send automation", [](auto& o) { o.sendRoutingAssignments = false; },
         [&](const QRBSession& s) { everyTrack(s, [](const QRBTrack& t) { EXPECT_TRUE(t.sends.empty()); }); }},
        {"track colour, notes, solo", [](auto& o) { o.trackColors = o.trackNotes = o.soloState = o.soloSafe = false; },
         [&](const QRBSession& s) {
             everyTrack(s, [](const QRBTrack& t) {
                 EXPECT_TRUE(!t.color && t.notes.empty() && !t.solo && !t.soloSafe);
             });
         }},
        {"playlists", [](auto& o) { o.playlists = false; },
         [&](const QRBSession& s) {
             everyTrack(s, [](const QRBTrack& t) {
                 EXPECT_TRUE(t.playlists.empty() && t.midiPlaylists.empty());
                 EXPECT_TRUE(!t.playlistOrder && !t.activePlaylistIndex);
                 // No clip left on the main timeline may still name a playlist, since the
                 // playlists are gone.
                 for (const auto& c : t.clips) EXPECT_FALSE(c.playlistName);
             });
         }},
        {"markers, tempo, folders",
         [](auto& o) { o.trackMarkers = o.tempoMapAndTimeSignature = o.routingFolderNesting = false; },
         [&](const QRBSession& s) {
             EXPECT_TRUE(s.markers.empty() && s.markerLanes.empty());
             EXPECT_TRUE(s.tempoMap.empty() && s.meterMap.empty() && !s.tempo);
             everyTrack(s, [](const QRBTrack& t) { EXPECT_TRUE(t.children.empty()); });
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Starts again from the defaults, so each case shows the effect of its own switches only.
        TrackDataOptions options;
        c.switchOff(options);
        QRBSession filtered = original;
        // Sets a tempo in any case, so that the check for a cleared tempo has something to lose.
        filtered.tempo = 100.0;
        QRBTrackDataFilter::applyTrackDataOptions(filtered, options);
        c.check(filtered);
    }
}

TEST(QRBTrackDataFilter, PlaylistsOffKeepsTheMainTimelineWithItsTakes) {
    QRBSession session;
    QRBNestedClip main{.name = "Main", .alternatives = QRBClipAlternatives{.takes = {{.id = "t1"}, {.id = "t2"}}}};
    QRBNestedClip onPlaylist{.name = "Alt", .playlistName = "Alt"};
    session.tracks = {track("Gtr", [&](auto& t) {
        // The Alt clip is in the track's clip list as well as on its playlist. Its playlistName
        // marks it as not belonging to the main timeline, so it has to leave both places.
        t.clips = {main, onPlaylist};
        t.playlists = {QRBPlaylist{.name = "Alt", .clips = {onPlaylist}}};
        t.playlistOrder = std::vector<std::string>{"Main", "Alt"};
        t.activePlaylistIndex = 0;
    })};
    QRBTrackDataFilter::applyTrackDataOptions(session, {.playlists = false});
    const auto& gtr = session.tracks.front();
    ASSERT_EQ(gtr.clips.size(), 1u);
    EXPECT_EQ(gtr.clips.front().name, "Main");
    ASSERT_TRUE(gtr.clips.front().alternatives);
    // Takes belong to the clip and are not playlists, so both must survive.
    EXPECT_EQ(gtr.clips.front().alternatives->takes.size(), 2u);
}

TEST(QRBTrackDataFilter, HardwareBusesOffBecomePlainBuses) {
    QRBSession session;
    session.buses = {QRBBus{.name = "Main", .format = "stereo", .channels = 2}};
    // Only "Main" matches an existing plain bus in name and format. The two Phones differ in
    // format, so each becomes a bus of its own.
    session.hardwareBuses = {
        {.name = "Main", .format = "stereo", .channels = {1, 2}},
        {.name = "Phones", .format = "stereo", .channels = {3, 4}},
        {.name = "Phones", .format = "mono", .channels = {5}},
    };
    session.hasRoutingData = true;

    QRBSession converted = session;
    QRBTrackDataFilter::applyTrackDataOptions(converted, {.hardwareOutputBuses = false});
    // One plain and three hardware buses end as three: Main is not added again and keeps its 2
    // channels, while the converted ones do not take over their channel lists.
    EXPECT_THAT(converted.buses, ElementsAre(session.buses[0], QRBBus{.name = "Phones", .format = "stereo"},
                                             QRBBus{.name = "Phones", .format = "mono"}));
    EXPECT_TRUE(converted.hardwareBuses.empty());
    // Converted buses are still routing data, so the flag stays, unlike when main routing is
    // switched off.
    EXPECT_TRUE(converted.hasRoutingData);

    QRBSession dropped = session;
    // With main routing off too, the hardware buses must not come back as plain ones. Converting
    // them after the bus lists were cleared would leave Main and both Phones behind.
    QRBTrackDataFilter::applyTrackDataOptions(dropped, {.mainRoutingAssignments = false, .hardwareOutputBuses = false});
    EXPECT_TRUE(dropped.buses.empty());
    EXPECT_TRUE(dropped.hardwareBuses.empty());
}

}  // namespace
