/*
 * Checks normalizeMIDISourceOrigins, which moves a source whose events start below zero so that
 * its earliest event lands on zero. Ticks and samples are shifted separately, each by its own
 * amount. Clips that play the source get the same amount added to their offset into it, so they
 * keep playing the same events while their place on the timeline stays put. The tests build
 * sources and tracks with the helpers, run the call in place and compare the result with literal
 * values or with copies taken beforehand.
 */
#include "VantrelCore/Rules/QRBMIDISourceOrigin.h"

#include "VantrelCore/Model/QRBSession.h"
#include "VantrelCore/Model/QRBTrack.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr auto kInt64Max = std::numeric_limits<std::int64_t>::max();
// Negating this value does not fit in 64 bits, as the largest positive value is one smaller in
// size. The overflow cases rely on that.
constexpr auto kInt64Min = std::numeric_limits<std::int64_t>::min();

// Position and length are fixed and non-zero, so a shift that touched them by mistake would show.
// An unset `offsetSamples` means the clip has no sample offset, which is not the same as an offset
// of 0.
QRBMIDIClip clipOf(std::string sourceID, std::int64_t offsetTick, std::optional<std::int64_t> offsetSamples) {
    return QRBMIDIClip{.sourceID = std::move(sourceID),
                       .positionTick = 960'000,
                       .lengthTick = 480'000,
                       .sourceOffsetTick = offsetTick,
                       .sourceOffsetSamples = offsetSamples,
                       .positionSamples = 24'000};
}

// One track that plays `sourceID` from every place a MIDI clip can sit.
QRBTrack trackPlaying(const std::string& sourceID) {
    QRBTrack track{.name = "Keys"};
    // The four tick offsets 0, 5, 7 and 9 all differ, so a wrong entry in a result list shows
    // which place was missed.
    track.midiClips = {clipOf(sourceID, 0, 10), clipOf(sourceID, 5, std::nullopt)};
    track.midiPlaylists = {QRBMIDIPlaylist{.name = "Alt", .clips = {clipOf(sourceID, 7, 70)}}};
    track.alternatives = QRBTrackAlternatives{};
    track.alternatives->midi = {QRBAlternativePayload<QRBMIDIClip>{.identityID = "take-1", .clips = {clipOf(sourceID, 9, 90)}}};
    return track;
}

// Flattens the clips in a fixed order: the track's own, then playlists, then alternatives. The
// expected offset lists below depend on that order. `alternatives` is read without a check, so the
// track must have it set, as trackPlaying does.
std::vector<QRBMIDIClip> allClips(const QRBTrack& track) {
    std::vector<QRBMIDIClip> clips = track.midiClips;
    for (const auto& playlist : track.midiPlaylists) {
        clips.insert(clips.end(), playlist.clips.begin(), playlist.clips.end());
    }
    for (const auto& payload : track.alternatives->midi) {
        clips.insert(clips.end(), payload.clips.begin(), payload.clips.end());
    }
    return clips;
}

// Only event positions decide whether a source moves. The negative number in the provenance text
// does not count, and an event at exactly 0 needs no shift.
TEST(QRBMIDISourceOrigin, SourcesWithoutNegativeCoordinatesAreLeftAlone) {
    std::vector<QRBMIDISource> sources{QRBMIDISource{
        .id = "m1",
        .lengthTick = 1000,
        .notes = {QRBMIDINote{.tick = 0, .pitch = 60, .lengthTick = 10, .velocity = 90, .positionSamples = 0}},
        .sysex = {QRBMIDISysEx{.tick = 3, .data = {0xF0, 0xF7}, .positionSamples = 1}},
        .provenance = {{"ptx.sourceOffsetTick", "-500"}},
    }};
    std::vector<QRBTrack> tracks{trackPlaying("m1")};
    // The call edits both vectors in place, so the comparison needs copies.
    const auto sourcesBefore = sources;
    const auto clipsBefore = allClips(tracks[0]);
    normalizeMIDISourceOrigins(sources, tracks);
    EXPECT_EQ(sources, sourcesBefore);
    EXPECT_EQ(allClips(tracks[0]), clipsBefore);
}

// The lowest tick over notes, breakpoints and sysex is -100, so tick positions move up by 100: the
// breakpoint at -20 becomes 80, the sysex at -5 becomes 95 and the source length 1000 becomes
// 1100. Note durations and sample values stay. The second source has no negative tick, so the
// clips that play it must not move.
TEST(QRBMIDISourceOrigin, ATickShiftMovesEventsLengthProvenanceAndEveryClipOfTheSource) {
    std::vector<QRBMIDISource> sources{
        QRBMIDISource{
            .id = "m1",
            .lengthTick = 1000,
            .lengthSamples = 500,
            .notes = {QRBMIDINote{.tick = -100, .pitch = 60, .lengthTick = 50, .velocity = 90},
                      QRBMIDINote{.tick = 0, .pitch = 62, .lengthTick = 50, .velocity = 90}},
            .controllers = {QRBMIDIController{.breakpoints = {{-20, 1}, {40, 2}}}},
            .sysex = {QRBMIDISysEx{.tick = -5}},
            .provenance = {{"ptx.sourceOffsetTick", "1200"}, {"rppPoolGUID", "{X}"}},
        },
        QRBMIDISource{.id = "other", .notes = {QRBMIDINote{.tick = 10, .pitch = 1, .lengthTick = 1, .velocity = 1}}},
    };
    std::vector<QRBTrack> tracks{trackPlaying("m1"), trackPlaying("other")};
    const auto otherClipsBefore = allClips(tracks[1]);

    normalizeMIDISourceOrigins(sources, tracks);

    const QRBMIDISource& shifted = sources[0];
    EXPECT_EQ(shifted.notes[0].tick, 0);
    EXPECT_EQ(shifted.notes[1].tick, 100);
    EXPECT_EQ(shifted.notes[0].lengthTick, 50);
    EXPECT_EQ(shifted.lengthTick, 1100);
    EXPECT_EQ(shifted.lengthSamples, 500);
    EXPECT_EQ(shifted.controllers[0].breakpoints, (std::vector<QRBMIDIController::Breakpoint>{{80, 1}, {140, 2}}));
    EXPECT_EQ(shifted.sysex[0].tick, 95);
    // The offset is held as text, so it has to be read as a number, shifted and written back: 1200
    // + 100.
    EXPECT_EQ(shifted.provenance.at("ptx.sourceOffsetTick"), "1300");
    EXPECT_EQ(shifted.provenance.at("rppPoolGUID"), "{X}");

    std::vector<std::int64_t> offsets;
    std::vector<std::optional<std::int64_t>> sampleOffsets;
    for (const auto& clip : allClips(tracks[0])) {
        offsets.push_back(clip.sourceOffsetTick);
        sampleOffsets.push_back(clip.sourceOffsetSamples);
        EXPECT_EQ(clip.positionTick, 960'000);
        EXPECT_EQ(clip.lengthTick, 480'000);
    }
    EXPECT_EQ(offsets, (std::vector<std::int64_t>{100, 105, 107, 109}));
    EXPECT_EQ(sampleOffsets, (std::vector<std::optional<std::int64_t>>{10, std::nullopt, 70, 90}));
    EXPECT_EQ(allClips(tracks[1]), otherClipsBefore);
}

// Here only the sample side is negative. The sysex at sample -100 sets the shift to 100, so the
// breakpoint sample 3 becomes 103 and the length 400 becomes 500. The provenance text is not a
// number and must come through as it was.
TEST(QRBMIDISourceOrigin, ASampleShiftLeavesTicksAndAbsentSampleOffsetsAlone) {
    std::vector<QRBMIDISource> sources{QRBMIDISource{
        .id = "m1",
        .lengthTick = 1000,
        .lengthSamples = 400,
        .notes = {QRBMIDINote{.tick = 0, .pitch = 60, .lengthTick = 50, .velocity = 90, .positionSamples = 0,
                              .lengthSamples = -7}},
        .controllers = {QRBMIDIController{.breakpoints = {{0, 1}}, .breakpointSamples = std::vector<std::int64_t>{3}}},
        .sysex = {QRBMIDISysEx{.tick = 0, .positionSamples = -100}},
        .provenance = {{"ptx.sourceOffsetTick", "12 bars"}},
    }};
    std::vector<QRBTrack> tracks{trackPlaying("m1")};

    normalizeMIDISourceOrigins(sources, tracks);

    const QRBMIDISource& shifted = sources[0];
    EXPECT_EQ(shifted.lengthSamples, 500);
    EXPECT_EQ(shifted.notes[0].positionSamples, 100);
    EXPECT_EQ(shifted.notes[0].lengthSamples, -7);  // a duration, not a position
    EXPECT_EQ(shifted.controllers[0].breakpointSamples, std::vector<std::int64_t>{103});
    EXPECT_EQ(shifted.sysex[0].positionSamples, 0);
    EXPECT_EQ(shifted.lengthTick, 1000);
    EXPECT_EQ(shifted.provenance.at("ptx.sourceOffsetTick"), "12 bars");

    std::vector<std::int64_t> tickOffsets;
    std::vector<std::optional<std::int64_t>> sampleOffsets;
    for (const auto& clip : allClips(tracks[0])) {
        tickOffsets.push_back(clip.sourceOffsetTick);
        sampleOffsets.push_back(clip.sourceOffsetSamples);
    }
    EXPECT_EQ(tickOffsets, (std::vector<std::int64_t>{0, 5, 7, 9}));
    // The clip without a sample offset stays without one instead of gaining 100.
    EXPECT_EQ(sampleOffsets, (std::vector<std::optional<std::int64_t>>{110, std::nullopt, 170, 190}));
}

// Each case pushes one step past the 64-bit range. The first two fail while the shift is worked
// out, as -kInt64Min does not fit. The other three have a valid shift of 1 and fail when it is
// added to a value already at kInt64Max. `wantUnchanged` is set where the source must still equal
// its input after the throw; for the rest that state is not checked.
TEST(QRBMIDISourceOrigin, OverflowNamesTheCoordinateAndTheSource) {
    struct Case {
        const char* name;
        QRBMIDISource source;
        std::int64_t clipOffsetTick;
        const char* wantCoordinate;
        bool wantUnchanged;
    };
    const auto note = [](std::int64_t tick) {
        return QRBMIDINote{.tick = tick, .pitch = 60, .lengthTick = 1, .velocity = 1};
    };
    const Case cases[] = {
        {"most negative tick", QRBMIDISource{.id = "m1", .notes = {note(kInt64Min)}}, 0, "tick origin", true},
        {"most negative sample", QRBMIDISource{.id = "m1", .sysex = {QRBMIDISysEx{.positionSamples = kInt64Min}}}, 0,
         "sample origin", true},
        {"length at the top", QRBMIDISource{.id = "m1", .lengthTick = kInt64Max, .notes = {note(-1)}}, 0, "tick length",
         false},
        {"pool-only offset at the top",
         QRBMIDISource{.id = "m1", .notes = {note(-1)}, .provenance = {{"ptx.sourceOffsetTick", "9223372036854775807"}}}, 0,
         "pool-only tick offset", false},
        {"clip offset at the top", QRBMIDISource{.id = "m1", .notes = {note(-1)}}, kInt64Max, "placement tick offset",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QRBMIDISource> sources{c.source};
        std::vector<QRBTrack> tracks(1);
        tracks[0].midiClips = {clipOf("m1", c.clipOffsetTick, std::nullopt)};
        try {
            normalizeMIDISourceOrigins(sources, tracks);
            // FAIL returns from the test body, so a case that does not throw also ends the run of
            // those after it.
            FAIL() << "no error";
        } catch (const QRBMIDISourceOriginError& error) {
            EXPECT_EQ(error.coordinate, c.wantCoordinate);
            EXPECT_EQ(error.sourceID, "m1");
            // Matches just a part of the message, so the text around it may change freely.
            EXPECT_NE(std::string(error.what()).find(std::string("cannot normalize ") + c.wantCoordinate), std::string::npos);
        }
        if (c.wantUnchanged) {
            EXPECT_EQ(sources[0], c.source);
        }
    }
}

// The session overload follows the same rule: the note at -480 gives a shift of 480, which is
// added to the first clip's offset of 0.
TEST(QRBMIDISourceOrigin, ASessionShiftsItsOwnSourcesAndTracks) {
    QRBSession session;
    session.midiSources = {QRBMIDISource{.id = "m1", .notes = {QRBMIDINote{.tick = -480, .pitch = 60, .lengthTick = 1, .velocity = 1}}}};
    session.tracks = {trackPlaying("m1")};
    normalizeMIDISourceOrigins(session);
    EXPECT_EQ(session.midiSources[0].notes[0].tick, 0);
    EXPECT_EQ(session.tracks[0].midiClips[0].sourceOffsetTick, 480);
}

}  // namespace
