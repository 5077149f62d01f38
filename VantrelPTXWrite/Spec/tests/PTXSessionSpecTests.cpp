/*
 * Pins the values a session and a track have when nothing, or just a name, is given. Code that
 * leaves a field out depends on these defaults, so changing one changes the sessions built that
 * way.
 */
#include "VantrelPTXWrite/Spec/PTXSessionSpec.h"

#include <gtest/gtest.h>

namespace {

TEST(PTXSessionSpec, ASpecWithoutArgumentsIsTheProjectionsStartingPoint) {
    const PTXSessionSpec spec;
    EXPECT_EQ(spec.sampleRate, 48000);
    EXPECT_EQ(spec.bitDepth, 24);
    EXPECT_EQ(spec.frameRate, "24");
    EXPECT_EQ(spec.panDepth, -3.0);
    EXPECT_FALSE(spec.interleaved);
    EXPECT_EQ(spec.sessionLength, "24:00:00:00");
    // The maps are not empty by default: each starts with one point at tick 0, so a bare session
    // has a tempo and a bar length.
    EXPECT_EQ(spec.tempoMap, (std::vector<PTXTempoPointSpec>{{.tick = 0, .bpm = 120.0, .linear = false}}));
    EXPECT_EQ(spec.meterMap, (std::vector<PTXMeterPointSpec>{{.tick = 0, .bar = 1, .num = 4, .denom = 4}}));
    EXPECT_TRUE(spec.showComments);
    EXPECT_FALSE(spec.mainTimeScale);
    EXPECT_TRUE(spec.buses.empty() && spec.tracks.empty() && spec.markers.empty() && spec.markerLanes.empty() &&
                spec.poolFiles.empty() && spec.insertsByTrack.empty() && spec.conversionNotes.empty() &&
                spec.crSubPaths.empty() && spec.hardwareBuses.empty());
}

TEST(PTXSessionSpec, ATrackWithOnlyANameIsAnActiveMonoAudioTrack) {
    const PTXTrackSpec track{.name = "Kick"};
    EXPECT_EQ(track.type, "audio");
    EXPECT_EQ(track.format, "mono");
    EXPECT_TRUE(track.active);
    EXPECT_FALSE(track.hidden || track.solo || track.soloSafe || track.isTickBased);
    // The one flag besides `active` that starts out true.
    EXPECT_TRUE(track.folderOpen);
    EXPECT_FALSE(track.color || track.output || track.input || track.volumeAutomation || track.surroundPan);
    EXPECT_TRUE(track.sends.empty() && track.playlists.empty() && track.clips.empty() && track.notes.empty());
}

// emplace() creates a lane without points. It must compare unequal to no lane, so the difference
// survives a comparison of tracks.
TEST(PTXSessionSpec, AnAbsentLaneDiffersFromAnEmptyOne) {
    PTXTrackSpec automated{.name = "A"};
    automated.volumeAutomation.emplace();
    EXPECT_NE(automated, PTXTrackSpec{.name = "A"});
}

}  // namespace
