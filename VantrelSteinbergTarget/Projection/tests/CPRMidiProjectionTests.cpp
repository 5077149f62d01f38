#include "VantrelSteinbergTarget/Projection/CPRMidiProjection.h"
#include "VantrelSteinbergTarget/Projection/CPRSessionProjection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr std::int64_t kBeat = 960'000;  // document ticks per quarter note

QRBTrack midiTrack(std::string name, std::vector<QRBMIDIClip> clips, bool musical = true) {
    QRBTrack track;
    track.name = std::move(name);
    track.kind = QRBTrackKind{.value = QRBTrackKind::MIDI};
    track.isTickBased = musical;
    track.midiClips = std::move(clips);
    return track;
}

QRBMIDIClip clip(std::string source, std::int64_t position, std::int64_t length, std::int64_t offset = 0) {
    return {.sourceID = std::move(source), .name = "Part", .positionTick = position, .lengthTick = length,
            .sourceOffsetTick = offset};
}

struct Projected {
    QRBToSteinbergMidiAdapter::Result result;
    std::vector<CPREventColor> colours;
};

Projected project(const QRBSession& session, const QRBTrack& track) {
    std::set<std::string> names;
    ColourRegistry colours;
    const auto timeline = QRBToSteinbergTimelineAdapter::projectTimeline(session, "cpr", 48000.0, colours);
    auto result = QRBToSteinbergMidiAdapter::projectMidiTrack(track, "cpr", {.session = &session, .timeline = &timeline},
                                                              names, colours);
    return {std::move(result), colours.extraColours()};
}

// Every kind of event of a source, at its place in a musical part that starts on the
// second bar and shows the source from half a beat in.
TEST(CPRMidiProjectionTest, EveryEventKindReachesItsPartAtItsTimelinePosition) {
    QRBSession session;
    session.midiSources = {QRBMIDISource{
        .id = "s1",
        .lengthTick = 8 * kBeat,
        .notes = {QRBMIDINote{.tick = kBeat / 2, .pitch = 60, .lengthTick = kBeat, .velocity = 90, .channel = 2},
                  QRBMIDINote{.tick = 2000, .pitch = 0, .lengthTick = 2000, .velocity = 127, .channel = 15}},
        .controllers = {QRBMIDIController{.ctrlType = 1, .channel = 0, .breakpoints = {{kBeat, -8192}, {2 * kBeat, 8191}}},
                        QRBMIDIController{.ctrlType = 2, .ctrlNum = 7, .channel = 1, .breakpoints = {{kBeat, 100}}},
                        QRBMIDIController{.ctrlType = 3, .channel = 1, .breakpoints = {{0, 12}}},
                        QRBMIDIController{.ctrlType = 4, .channel = 1, .breakpoints = {{kBeat, 64}}},
                        QRBMIDIController{.ctrlType = 5, .ctrlNum = 61, .channel = 1, .breakpoints = {{kBeat, 33}}}},
        .sysex = {QRBMIDISysEx{.tick = 0, .data = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}}}}};
    auto c = clip("s1", 4 * kBeat, 4 * kBeat, kBeat / 2);
    c.muted = true;
    c.name = "Verse";
    const auto [result, colours] = project(session, midiTrack("Keys", {c}));
    EXPECT_THAT(result.warnings, IsEmpty());
    const auto& track = result.track;
    EXPECT_EQ(track.name, "Keys");
    EXPECT_EQ(track.timebase, std::nullopt) << "musical";
    ASSERT_EQ(track.clips.size(), 1u);
    const auto& part = track.clips[0];
    EXPECT_EQ(part.sourceID, "s1");
    EXPECT_EQ(part.name, "Verse");
    EXPECT_TRUE(part.muted);
    EXPECT_DOUBLE_EQ(part.start, 1920.0);
    EXPECT_DOUBLE_EQ(part.length, 1920.0);
    EXPECT_DOUBLE_EQ(part.sourceOffset, 240.0);
    // The source starts 240 ticks before the part: a source tick t lies at 1680 + t / 2000.
    EXPECT_THAT(part.events,
                ElementsAre(CPRMidiEventModel{1920.0, 2, CPRMidiNote{60, 90, 480.0}},
                            CPRMidiEventModel{1681.0, 15, CPRMidiNote{0, 127, 1.0}},
                            CPRMidiEventModel{2160.0, 0, CPRMidiPitchBend{0}},
                            CPRMidiEventModel{2640.0, 0, CPRMidiPitchBend{16383}},
                            CPRMidiEventModel{2160.0, 1, CPRMidiControlChange{7, 100}},
                            CPRMidiEventModel{1680.0, 1, CPRMidiProgramChange{12}},
                            CPRMidiEventModel{2160.0, 1, CPRMidiChannelPressure{64}},
                            CPRMidiEventModel{2160.0, 1, CPRMidiPolyPressure{61, 33}},
                            CPRMidiEventModel{1680.0, 0,
                                              CPRMidiSysex{{std::byte{0x7E}, std::byte{0x7F}, std::byte{0x09}, std::byte{0x01}}}}));
}

// A linear track's part and events are in seconds from the same document ticks (120 BPM
// here: a beat is half a second), its source shared only with other linear parts.
TEST(CPRMidiProjectionTest, ALinearTrackPlacesItsPartsInSeconds) {
    QRBSession session;
    session.tempoMap = {QRBTempoPoint{.tick = 0, .bpm = 120.0}};
    session.midiSources = {QRBMIDISource{.id = "s1", .lengthTick = 4 * kBeat,
                                         .notes = {QRBMIDINote{.tick = 2 * kBeat, .pitch = 64, .lengthTick = kBeat}}}};
    const auto [result, colours] = project(session, midiTrack("Pad", {clip("s1", 4 * kBeat, 2 * kBeat, kBeat)}, false));
    EXPECT_EQ(result.track.timebase, "linear");
    ASSERT_EQ(result.track.clips.size(), 1u);
    const auto& part = result.track.clips[0];
    EXPECT_DOUBLE_EQ(part.start, 2.0);
    EXPECT_DOUBLE_EQ(part.length, 1.0);
    EXPECT_DOUBLE_EQ(part.sourceOffset, 0.5);
    EXPECT_EQ(part.sourceID, "s1\x1flinear");
    ASSERT_EQ(part.events.size(), 1u);
    EXPECT_DOUBLE_EQ(part.events[0].position, 2.5);
    EXPECT_DOUBLE_EQ(std::get<CPRMidiNote>(part.events[0].kind).length, 0.5);
}

// Values a part cannot hold: brought into range, or the one event dropped; each counted
// in the clip's warning.
TEST(CPRMidiProjectionTest, ValuesAPartCannotHoldAreBroughtIntoRangeOrDroppedAndCounted) {
    struct Case {
        const char* name;
        QRBMIDISource source;
        std::vector<CPRMidiEventModel> events;
        std::string warning;  // empty: none
    };
    const std::vector<Case> cases = {
        {"velocity 0 and 200",
         {.notes = {QRBMIDINote{.tick = 0, .pitch = 60, .lengthTick = 0, .velocity = 0},
                    QRBMIDINote{.tick = 0, .pitch = 61, .lengthTick = 0, .velocity = 200}}},
         {{0.0, 0, CPRMidiNote{60, 1, 0.0}}, {0.0, 0, CPRMidiNote{61, 127, 0.0}}},
         "2 velocity(ies) outside 1...127 brought into range"},
        {"pitch 128",
         {.notes = {QRBMIDINote{.pitch = 128}, QRBMIDINote{.pitch = -1}}},
         {},
         "2 note(s) with a pitch outside 0...127 not written"},
        {"channel 16",
         {.notes = {QRBMIDINote{.pitch = 60, .channel = 16}},
          .controllers = {QRBMIDIController{.ctrlType = 2, .ctrlNum = 1, .channel = -1, .breakpoints = {{0, 1}}}}},
         {},
         "2 event(s) on a channel outside 1...16 not written"},
        {"negative note length",
         {.notes = {QRBMIDINote{.pitch = 60, .lengthTick = -5}}},
         {{0.0, 0, CPRMidiNote{60, 100, 0.0}}},
         "1 negative note length(s) written as 0"},
        {"bend, controller and pressures out of range",
         {.controllers = {QRBMIDIController{.ctrlType = 1, .breakpoints = {{0, 9000}}},
                          QRBMIDIController{.ctrlType = 2, .ctrlNum = 10, .breakpoints = {{0, 128}}},
                          QRBMIDIController{.ctrlType = 4, .breakpoints = {{0, -3}}},
                          QRBMIDIController{.ctrlType = 5, .ctrlNum = 60, .breakpoints = {{0, 300}}}}},
         {{0.0, 0, CPRMidiPitchBend{16383}},
          {0.0, 0, CPRMidiControlChange{10, 127}},
          {0.0, 0, CPRMidiChannelPressure{0}},
          {0.0, 0, CPRMidiPolyPressure{60, 127}}},
         "4 controller, pressure or pitch-bend value(s) outside their range brought into it"},
        {"identities out of range",
         {.controllers = {QRBMIDIController{.ctrlType = 2, .ctrlNum = 128, .breakpoints = {{0, 1}}},
                          QRBMIDIController{.ctrlType = 3, .breakpoints = {{0, 128}}},
                          QRBMIDIController{.ctrlType = 5, .ctrlNum = -2, .breakpoints = {{0, 1}}}}},
         {},
         "1 program change(s) outside 0...127 not written; 1 controller point(s) of a controller number outside "
         "0...127 not written; 1 poly-pressure point(s) of a key outside 0...127 not written"},
        {"unknown lane kind",
         {.controllers = {QRBMIDIController{.ctrlType = 9, .breakpoints = {{0, 1}, {5, 2}}}}},
         {},
         "2 point(s) of a controller lane of kind 9 not written (the project has no event for it)"},
        {"unframed SysEx kept as it is",
         {.sysex = {QRBMIDISysEx{.tick = 0, .data = {0x43, 0x10}}}},
         {{0.0, 0, CPRMidiSysex{{std::byte{0x43}, std::byte{0x10}}}}},
         ""},
    };
    for (const Case& c : cases) {
        QRBSession session;
        auto source = c.source;
        source.id = "s";
        session.midiSources = {source};
        const auto [result, colours] = project(session, midiTrack("T", {clip("s", 0, kBeat)}));
        ASSERT_EQ(result.track.clips.size(), 1u) << c.name;
        EXPECT_EQ(result.track.clips[0].events, c.events) << c.name;
        if (c.warning.empty())
            EXPECT_THAT(result.warnings, IsEmpty()) << c.name;
        else
            EXPECT_THAT(result.warnings, ElementsAre("MIDI clip 'Part' on 'T': " + c.warning)) << c.name;
    }
}

// Clips of one source share it; a clip whose source the document lacks is written empty
// and never shared; a looping clip whose window passes its source's end carries the
// repetitions and shares nothing.
TEST(CPRMidiProjectionTest, SourcesAreSharedMissingOnesNamedAndLoopsRepeatedInThePart) {
    QRBSession session;
    session.midiSources = {QRBMIDISource{.id = "riff", .lengthTick = 2 * kBeat,
                                         .notes = {QRBMIDINote{.tick = 0, .pitch = 36, .lengthTick = kBeat},
                                                   QRBMIDINote{.tick = kBeat, .pitch = 38, .lengthTick = kBeat}}}};
    auto looped = clip("riff", 8 * kBeat, 5 * kBeat);
    looped.loop = true;
    looped.name = "Loop";
    auto inside = clip("riff", 16 * kBeat, 2 * kBeat);
    inside.loop = true;  // its window does not pass the source's end: nothing to repeat
    auto lost = clip("gone", 20 * kBeat, kBeat);
    lost.name = "Lost";
    const auto [result, colours] =
        project(session, midiTrack("Drums", {clip("riff", 0, 2 * kBeat), clip("riff", 4 * kBeat, kBeat), looped, inside, lost}));
    EXPECT_THAT(result.warnings,
                ElementsAre("MIDI clip 'Loop' on 'Drums': its loop is written as 2 repetition(s) of the source's "
                            "events in the part",
                            "MIDI clip 'Lost' on 'Drums': its source 'gone' is not in the document — written without "
                            "events"));
    const auto& parts = result.track.clips;
    ASSERT_EQ(parts.size(), 5u);
    EXPECT_EQ(parts[0].sourceID, "riff");
    EXPECT_EQ(parts[1].sourceID, "riff");
    EXPECT_EQ(parts[3].sourceID, "riff");
    EXPECT_EQ(parts[2].sourceID, "") << "the repeated events belong to this part alone";
    EXPECT_EQ(parts[4].sourceID, "");
    EXPECT_THAT(parts[4].events, IsEmpty());
    std::vector<std::pair<double, std::int64_t>> loop;
    for (const auto& event : parts[2].events)
        loop.emplace_back(event.position, std::get<CPRMidiNote>(event.kind).pitch);
    EXPECT_THAT(loop, ElementsAre(std::pair(3840.0, 36), std::pair(4320.0, 38), std::pair(4800.0, 36),
                                  std::pair(5280.0, 38), std::pair(5760.0, 36)));
}

// Playlists become Track Versions in the document's order, the playing one active; a
// track whose playing playlist is empty keeps only it, and the others are named.
TEST(CPRMidiProjectionTest, PlaylistsBecomeTrackVersions) {
    QRBSession session;
    session.midiSources = {QRBMIDISource{.id = "a", .notes = {QRBMIDINote{.pitch = 60}}},
                           QRBMIDISource{.id = "b", .notes = {QRBMIDINote{.pitch = 62}}}};
    auto track = midiTrack("Lead", {clip("b", 0, kBeat)});
    track.midiPlaylists = {QRBMIDIPlaylist{.name = "Take 1", .clips = {clip("a", 0, kBeat)}},
                           QRBMIDIPlaylist{.name = "Take 3", .clips = {}}};
    track.playlistOrder = std::vector<std::string>{"Take 1", "Take 2", "Take 3"};
    track.activePlaylistIndex = 1;
    const auto [result, colours] = project(session, track);
    EXPECT_THAT(result.warnings, IsEmpty());
    EXPECT_THAT(result.track.clips, IsEmpty());
    ASSERT_EQ(result.track.versions.size(), 3u);
    EXPECT_EQ(result.track.versions[0].name, "Take 1");
    EXPECT_FALSE(result.track.versions[0].isActive);
    EXPECT_EQ(result.track.versions[0].clips.at(0).sourceID, "a");
    EXPECT_EQ(result.track.versions[1].name, "Take 2");
    EXPECT_TRUE(result.track.versions[1].isActive);
    EXPECT_EQ(result.track.versions[1].clips.at(0).sourceID, "b");
    EXPECT_EQ(result.track.versions[2].name, "Take 3");
    EXPECT_THAT(result.track.versions[2].clips, IsEmpty());

    auto silent = track;
    silent.midiClips.clear();
    const auto [empty, unused] = project(session, silent);
    EXPECT_THAT(empty.track.versions, IsEmpty());
    EXPECT_THAT(empty.track.clips, IsEmpty());
    EXPECT_THAT(empty.warnings, ElementsAre("Track 'Lead': 2 playlist(s) that do not play (1 clip(s)) not written to "
                                            "CPR: a Track Version that plays must hold a part"));
}

// The track's own state: colour, hidden flag and channel are carried; an instrument, the
// mixer state and clip colours are named as not written.
TEST(CPRMidiProjectionTest, TrackStateIsCarriedAndWhatIsNotIsNamed) {
    QRBSession session;
    auto track = midiTrack("Bass", {clip("none", 0, kBeat)});
    track.midiClips[0].color = QRBColor{1, 2, 3};
    track.midiClips[0].sourceID.clear();
    track.kind = QRBTrackKind{.value = QRBTrackKind::Instrument};
    track.color = QRBColor{10, 20, 30};
    track.hidden = true;
    track.midiChannel = 3;
    track.volume = std::vector<QRBBreakpoint>{{.position = 0, .value = -6.0}};
    track.sends = {QRBSend{.bus = "Verb"}};
    track.inserts = {QRBInsert{}};
    track.solo = true;
    const auto [result, colours] = project(session, track);
    EXPECT_EQ(result.track.kind, "midi");
    EXPECT_EQ(result.track.colour, 16);
    EXPECT_THAT(colours, ElementsAre(CPREventColor{10, 20, 30}));
    EXPECT_TRUE(result.track.hidden);
    EXPECT_EQ(result.track.channel, 3);
    EXPECT_THAT(result.warnings,
                ElementsAre("Track 'Bass' (Instrument): written as a MIDI track — its instrument is not written to CPR yet",
                            "Track 'Bass': volume not written to CPR MIDI tracks yet — dropped",
                            "Track 'Bass': solo state not written to CPR MIDI tracks yet — dropped",
                            "Track 'Bass': 1 send(s) not written to CPR MIDI tracks yet — dropped",
                            "Track 'Bass': 1 insert(s) not written to CPR MIDI tracks yet — dropped",
                            HasSubstr("its source '' is not in the document"),
                            "Track 'Bass': the colours of 1 MIDI clip(s) not written to CPR yet"));
}

// Through the whole projection: MIDI, Instrument and Sampler tracks join the session's
// MIDI tracks, with names unique beside the audio tracks'.
TEST(CPRMidiProjectionTest, TheSessionProjectionCarriesMidiTracksBesideAudioTracks) {
    QRBSession session;
    session.midiSources = {QRBMIDISource{.id = "s", .notes = {QRBMIDINote{.pitch = 60}}}};
    QRBTrack audio;
    audio.name = "Keys";
    audio.kind = QRBTrackKind{.value = QRBTrackKind::audio};
    audio.format = "stereo";
    auto sampler = midiTrack("Hits", {});
    sampler.kind = QRBTrackKind{.value = QRBTrackKind::Sampler};
    session.tracks = {audio, midiTrack("Keys", {clip("s", 0, kBeat)}), sampler};
    const auto outcome = QRBToSteinbergAdapter::projectSteinbergSession(session, {.target = "cpr"});
    ASSERT_EQ(outcome.spec.midiTracks.size(), 2u);
    EXPECT_EQ(outcome.spec.midiTracks[0].name, "Keys (2)");
    EXPECT_EQ(outcome.spec.midiTracks[1].name, "Hits");
    EXPECT_EQ(outcome.spec.audioTracks.size(), 1u);
    EXPECT_THAT(outcome.warnings, ElementsAre(HasSubstr("'Hits' (Sampler): written as a MIDI track")));
    EXPECT_EQ(QRBToSteinbergAdapter::countTracksAndClips(outcome.spec),
              (QRBToSteinbergAdapter::Counts{.trackCount = 3, .clipCount = 1}));
}

}  // namespace
