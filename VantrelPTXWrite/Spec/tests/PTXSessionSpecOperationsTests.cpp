/*
 * Exercises the rewrites made before a session is written: name normalisation, collision renames,
 * the references that follow a renamed track, tempo conversion and the bar display offset. Most
 * tests build a small session, run one rewrite on it in place and compare both the changed session
 * and the returned value. The rename tests rely on order, because a name taken earlier decides the
 * suffix of a later one.
 */
#include "VantrelPTXWrite/Spec/PTXSessionSpecOperations.h"
#include "VantrelPTXWrite/Spec/PTXSpecTime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// With `active` set, that playlist name is the one shown in place of the track name.
PTXTrackSpec named(std::string name, std::optional<std::string> active = std::nullopt) {
    return PTXTrackSpec{.name = std::move(name), .activePlaylistName = std::move(active)};
}

// Mirrors the rule for which name is visible, so one list covers renames of either field.
std::vector<std::string> visibleNames(const PTXSessionSpec& spec) {
    std::vector<std::string> names;
    for (const auto& t : spec.tracks) names.push_back(t.activePlaylistName ? *t.activePlaylistName : t.name);
    return names;
}

TEST(PTXSessionSpecOperations, NormalisedNamesIgnoreCaseAndSpacing) {
    EXPECT_EQ(normalisedName("  Lead \t  VOX  "), "lead vox");
    EXPECT_EQ(normalisedName(""), "");
    EXPECT_EQ(normalisedName(" \n "), "");
}

TEST(PTXSessionSpecOperations, NameCollisions) {
    struct Case {
        const char* name;
        std::vector<PTXTrackSpec> tracks;
        std::vector<std::string> visible;
        std::vector<std::string> entries;
    };
    // Suffixes are tested in normalised form too: after "bass.1" is taken, "BASS" moves on to
    // "BASS.2". In the second case "Gtr" stays reserved by the first track although its playlist
    // "Gtr.1" is shown, so the next "Gtr" finds both taken and becomes "Gtr.2", and "gtr.1"
    // becomes "gtr.1.1". Spaces in the original text survive a rename.
    const Case cases[] = {
        {"case variants",
         {named("Bass"), named("bass"), named("BASS")},
         {"Bass", "bass.1", "BASS.2"},
         {"'bass' \u2192 'bass.1'", "'BASS' \u2192 'BASS.2'"}},
        {"active playlist reserves the track name too",
         {named("Gtr", "Gtr.1"), named("Gtr"), named("gtr.1")},
         {"Gtr.1", "Gtr.2", "gtr.1.1"},
         {"'Gtr' \u2192 'Gtr.2'", "'gtr.1' \u2192 'gtr.1.1'"}},
        {"spacing variants", {named("Lead Vox"), named(" lead  vox ")}, {"Lead Vox", " lead  vox .1"},
         {"' lead  vox ' \u2192 ' lead  vox .1'"}},
        {"a colliding active playlist name is renamed, not the track",
         {named("Pad"), named("Keys", "Pad")},
         {"Pad", "Pad.1"},
         {"'Pad' \u2192 'Pad.1'"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PTXSessionSpec spec;
        spec.tracks = c.tracks;
        EXPECT_EQ(resolveNameCollisions(spec), c.entries);
        EXPECT_EQ(visibleNames(spec), c.visible);
    }
}

// The track takes "vox" first, so its own playlist of that name becomes "Vox.1". The MIDI playlist
// "Vox" takes over the new name of the audio playlist spelled the same and adds no entry. "take"
// differs from "Take" in case, so it is no twin but a collision.
TEST(PTXSessionSpecOperations, PlaylistsFollowTracksAndMIDIPlaylistsFollowTheirAudioTwin) {
    PTXSessionSpec spec;
    auto vox = named("Vox");
    vox.playlists = {PTXPlaylistSpec{.name = "Vox"}, PTXPlaylistSpec{.name = "Take"}};
    vox.midiPlaylists = {PTXMIDIPlaylist{.name = "Vox"}, PTXMIDIPlaylist{.name = "take"}};
    spec.tracks = {vox};
    const auto entries = resolveNameCollisions(spec);
    EXPECT_EQ(spec.tracks[0].playlists[0].name, "Vox.1");
    EXPECT_EQ(spec.tracks[0].midiPlaylists[0].name, "Vox.1");
    EXPECT_EQ(spec.tracks[0].midiPlaylists[1].name, "take.1");
    EXPECT_EQ(entries, (std::vector<std::string>{"'Vox' \u2192 'Vox.1'", "'take' \u2192 'take.1'"}));
}

TEST(PTXSessionSpecOperations, RenamingATrackRenamesFolderChildrenAndInsertsUnlessTheOldNameRemains) {
    PTXSessionSpec spec;
    auto folder = named("Folder");
    folder.children = {"Drums"};
    // "Drums" and "drums" collide when normalised, but references are matched by exact spelling.
    spec.tracks = {folder, named("Drums"), named("drums")};
    spec.insertsByTrack["drums"] = {PTXInsertSlotBody{.slot = 2}};
    resolveNameCollisions(spec);
    EXPECT_EQ(spec.tracks[2].name, "drums.1");
    // The child "Drums" still means the first track, which kept its name.
    EXPECT_EQ(spec.tracks[0].children, std::vector<std::string>{"Drums"});
    EXPECT_TRUE(spec.insertsByTrack.contains("drums.1"));
    EXPECT_FALSE(spec.insertsByTrack.contains("drums"));

    // With two tracks of the same spelling, a reference cannot tell them apart, so it stays while
    // one of them keeps the old name.
    PTXSessionSpec twins;
    twins.tracks = {folder, named("Drums"), named("Drums")};
    twins.tracks[0].children = {"Drums"};
    renameTrack(twins, 2, "Drums.1");
    EXPECT_EQ(twins.tracks[0].children, std::vector<std::string>{"Drums"});
    // Now no track is called "Drums" any more, so the child follows to "Kit".
    renameTrack(twins, 1, "Kit");
    EXPECT_EQ(twins.tracks[0].children, std::vector<std::string>{"Kit"});
}

TEST(PTXSessionSpecOperations, TempoConversionsOfTheSessionsMap) {
    const std::vector<PTXTempoPointSpec> empty;
    // Two quarter notes at 120 BPM take 1 s and the third at 60 BPM another 1 s, so tick 3 *
    // 960,000 lies at 2 s.
    const std::vector<PTXTempoPointSpec> slower = {{.tick = 0, .bpm = 120}, {.tick = 2 * 960000, .bpm = 60}};
    const std::vector<PTXTempoPointSpec> stopped = {{.tick = 0, .bpm = 0}};
    EXPECT_EQ(convertSecondsToTicks(1.0, empty), 2 * 960000);
    EXPECT_DOUBLE_EQ(convertTicksToSeconds(960000, empty), 0.5);
    EXPECT_EQ(convertSecondsToTicks(2.0, slower), 3 * 960000);
    EXPECT_DOUBLE_EQ(convertTicksToSeconds(3 * 960000, slower), 2.0);
    // A tempo of 0 counts as 0.000001 BPM: finite, very long.
    EXPECT_DOUBLE_EQ(convertTicksToSeconds(960000, stopped), 60.0 / 0.000001);
    EXPECT_EQ(convertSecondsToTicks(60.0, stopped), 1);  // 0.96 ticks
}

TEST(PTXSessionSpecOperations, BarDisplayOffset) {
    PTXSessionSpec untouched;
    // Without an offset nothing changes and the shift is 0.
    EXPECT_EQ(PTXBarOffsetPrep::apply(untouched), 0.0);
    EXPECT_EQ(untouched, PTXSessionSpec{});

    PTXSessionSpec noMeter;
    noMeter.barDisplayOffset = -2;
    // With no meter there is no bar length to shift by, so even a negative offset leaves the
    // session as it was.
    noMeter.meterMap.clear();
    const auto before = noMeter;
    EXPECT_EQ(PTXBarOffsetPrep::apply(noMeter), 0.0);
    EXPECT_EQ(noMeter, before);

    PTXSessionSpec later;
    later.barDisplayOffset = 4;
    EXPECT_EQ(PTXBarOffsetPrep::apply(later), 0.0);
    // A positive offset changes the number alone: 1 + 4 = 5, still at tick 0.
    EXPECT_EQ(later.meterMap[0].bar, 5);
    EXPECT_EQ(later.meterMap[0].tick, 0);

    // Fills each kind of tick position checked below: markers, clips and MIDI clips, both on the
    // track and in its playlists.
    PTXSessionSpec earlier;
    earlier.barDisplayOffset = -2;
    earlier.markers = {PTXMarkerSpec{.name = "m", .tickPosition = 3840000, .endTickPosition = 7680000}};
    auto track = named("Keys");
    track.clips = {PTXClipSpec{.start = 0, .end = 10, .tickPosition = 960000}};
    track.playlists = {PTXPlaylistSpec{.name = "alt", .clips = {PTXClipSpec{.tickPosition = 0}}}};
    track.midiClips = {PTXMIDIClipSpec{.positionTick = 100}};
    track.midiPlaylists = {PTXMIDIPlaylist{.name = "m", .clips = {PTXMIDIClipSpec{.positionTick = 200}}}};
    earlier.tracks = {track};
    // Two 4/4 bars are 8 quarter notes, which take 4 s at 120 BPM.
    EXPECT_DOUBLE_EQ(PTXBarOffsetPrep::apply(earlier), 4.0);
    const std::int64_t shift = 2 * 3840000;
    // The first meter point goes to tick -7,680,000 as bar 1 - 2 = -1, which puts bar 1 at tick 0.
    EXPECT_EQ(earlier.meterMap[0], (PTXMeterPointSpec{.tick = -shift, .bar = -1, .num = 4, .denom = 4}));
    EXPECT_EQ(earlier.tempoMap[0].tick, -shift);
    EXPECT_EQ(earlier.markers[0].tickPosition, 3840000 - shift);
    EXPECT_EQ(earlier.markers[0].endTickPosition, 7680000 - shift);
    const auto& t = earlier.tracks[0];
    EXPECT_EQ(t.clips[0].tickPosition, 960000 - shift);
    EXPECT_EQ(t.clips[0].start, 0);  // sample positions never move
    EXPECT_EQ(t.playlists[0].clips[0].tickPosition, -shift);
    EXPECT_EQ(t.midiClips[0].positionTick, 100 - shift);
    EXPECT_EQ(t.midiPlaylists[0].clips[0].positionTick, 200 - shift);

    PTXSessionSpec extreme;
    // 4 * 10^15 bars of 3,840,000 ticks come to about 1.5 * 10^22, far beyond 64 bits.
    extreme.barDisplayOffset = -4'000'000'000'000'000;
    EXPECT_THAT([&] { PTXBarOffsetPrep::apply(extreme); },
                testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::time)));
}

}  // namespace
