/*
 * Checks how RPPToQRBMIDITrackProjection builds a MIDI track from an item list: clip positions in
 * ticks and samples, links to sources, the mute lane, and fixed lanes as playlists and
 * alternatives. The project helper supplies the surroundings, with a constant 120 bpm and 48 kHz,
 * so one second is 1920000 ticks or 48000 samples.
 */
#include "VantrelRPPReadAdapter/RPPToQRBMIDITrackProjection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;

const RPPTickConverter kTicks = RPPTickConverter::make({}, 120.0);

RPPToQRBMIDITrackProjection::Result project(const RPPTrack& track, std::int64_t defaultTimebase = 0,
                                            const RPPMIDISourceIDs* sourceIDs = nullptr) {
    std::vector<const RPPItem*> items;
    // Pointers into the caller's track, not copies: sourceIDs is keyed by the same addresses, and
    // a copied item would not be found in it.
    for (const auto& item : track.items) items.push_back(&item);
    return RPPToQRBMIDITrackProjection::project({.track = &track, .name = "Keys", .items = items, .notes = std::nullopt,
                                                 .ticks = &kTicks, .sampleRate = 48000,
                                                 .defaultTimebase = defaultTimebase, .lanesCarried = true,
                                                 .sourceIDs = sourceIDs});
}

TEST(RPPToQRBMIDITrackProjectionTests, ClipsReferToTheirSourcesInTicksAndSamples) {
    RPPTrack track;
    // Beat 1 differs from the default timebase 0 and counts as an override. Beat -1 follows the
    // track and does not, so the message below speaks of one item.
    track.items = {RPPItem{.position = 1.0, .length = 0.5, .beat = 1, .midiSoffsQN = 0.25}, RPPItem{.beat = -1}};
    const RPPMIDISourceIDs sourceIDs{{&track.items[0], "rpp-pool-X"}};
    const auto result = project(track, 0, &sourceIDs);
    EXPECT_EQ(result.track.kindRawValue(), "MIDI");
    EXPECT_FALSE(result.track.isTickBased);
    ASSERT_EQ(result.track.midiClips.size(), 2u);
    const auto& clip = result.track.midiClips[0];
    EXPECT_EQ(clip.sourceID, "rpp-pool-X");
    // An item that is missing from sourceIDs still becomes a clip, with an empty source
    // identifier.
    EXPECT_EQ(result.track.midiClips[1].sourceID, "");
    EXPECT_EQ(clip.name, "MIDI");
    EXPECT_EQ(clip.positionTick, 1920000);
    EXPECT_EQ(clip.lengthTick, 960000);
    EXPECT_EQ(clip.sourceOffsetTick, 240000);
    EXPECT_EQ(clip.positionSamples, 48000);
    EXPECT_EQ(clip.lengthSamples, 24000);
    ASSERT_EQ(result.diagnostics.size(), 1u);
    EXPECT_EQ(result.diagnostics[0].message,
              "1 MIDI item(s) override the track timebase. QRB/RPP retain the exact item mode; PTX/CPR/NPR normalize "
              "it to the effective track mode.");
    // The item's mode equals the track's own, so there is no override to report.
    EXPECT_TRUE(project(RPPTrack{.beat = 2, .items = {RPPItem{.beat = 2}}}).diagnostics.empty());
}

TEST(RPPToQRBMIDITrackProjectionTests, MuteAutomationCountsSamplesLikeEveryOtherMuteLane) {
    RPPTrack track;
    track.muteEnvelope = {{0.0, 1.0, 0}, {2.0, 0.0, 0}};
    // The envelope is inverted: 1.0 means audible and 0.0 means muted. Two seconds are 96000
    // samples; in ticks they would be 3840000.
    EXPECT_EQ(project(track).track.mute, (std::vector<QRBSwitchPoint>{{0, false}, {96000, true}}));
    track.muteEnvelope = {{0.0, 1.0, 0}};
    // An envelope that never mutes gives no lane at all.
    EXPECT_FALSE(project(track).track.mute);
}

TEST(RPPToQRBMIDITrackProjectionTests, FixedLanesBecomeMIDIPlaylistsAndAlternatives) {
    // laneSolo has bit 2 set, which makes the third lane the playing one. Item c has lane index 7,
    // beyond the three lanes, and must not add a fourth.
    RPPTrack track{.freeMode = 2, .laneNames = {"1", "Verse"}, .itemLanes = 3, .laneSolo = 0b100, .guid = "{K}"};
    track.items = {RPPItem{.name = "a", .laneIndex = 0}, RPPItem{.name = "b", .laneIndex = 2},
                   RPPItem{.name = "c", .laneIndex = 7}};
    const RPPMIDISourceIDs sourceIDs{{&track.items[0], "s1"}, {&track.items[1], "s2"}, {&track.items[2], "s3"}};
    const auto track2 = project(track, 0, &sourceIDs).track;
    // A lane named by a bare number or not named at all takes the track name and its number from
    // 1; a real name stays as it is.
    EXPECT_THAT(*track2.playlistOrder, ElementsAre("Keys.1", "Verse", "Keys.3"));
    EXPECT_EQ(track2.activePlaylistIndex, 2);
    ASSERT_EQ(track2.midiClips.size(), 1u);
    EXPECT_EQ(track2.midiClips[0].name, "b");
    EXPECT_EQ(track2.midiClips[0].sourceID, "s2");
    // Only lane 0 becomes a playlist: lane 2 is already the track's own clips and Verse has no
    // items.
    ASSERT_EQ(track2.midiPlaylists.size(), 1u);
    EXPECT_EQ(track2.midiPlaylists[0].name, "Keys.1");
    ASSERT_TRUE(track2.alternatives);
    // The alternatives keep the lane names as given, including the empty one, unlike the playlist
    // order.
    EXPECT_EQ(track2.alternatives->identities[0].name, "1");
    EXPECT_EQ(track2.alternatives->identities[2].name, "");
    EXPECT_EQ(track2.alternatives->midi.size(), 3u);
    // An empty lane keeps its entry, so indices still match the lanes.
    EXPECT_TRUE(track2.alternatives->midi[1].clips.empty());
}

}  // namespace
