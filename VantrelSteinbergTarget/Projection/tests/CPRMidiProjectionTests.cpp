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
    QRBToSteinbergMIDIAdapter::TrackProjection result;
    std::vector<CPREventColor> colours;
};

Projected project(const QRBSession& session, const QRBTrack& track) {
    std::set<std::string> names;
    ColourRegistry colours;
    const auto timeline = QRBToSteinbergTimelineAdapter::projectTimeline(session, "cpr", 48000.0, colours);
    auto result = QRBToSteinbergMIDIAdapter::projectMidiTrack(track, QRBSessionLookups::indexMIDISources(session), 48000.0,
                                                              timeline, "cpr", colours, names);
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
    EXPECT_THAT(result.notes, IsEmpty());
    const auto& track = result.spec;
    EXPECT_EQ(track.name, "Keys");
    EXPECT_EQ(track.timebase, "musical");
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
    EXPECT_EQ(result.spec.timebase, "linear");
    ASSERT_EQ(result.spec.clips.size(), 1u);
    const auto& part = result.spec.clips[0];
    EXPECT_DOUBLE_EQ(part.start, 2.0);
    EXPECT_DOUBLE_EQ(part.length, 1.0);
    EXPECT_DOUBLE_EQ(part.sourceOffset, 0.5);
    EXPECT_EQ(part.sourceID, "s1\x1flinear");
    ASSERT_EQ(part.events.size(), 1u);
    EXPECT_DOUBLE_EQ(part.events[0].position, 2.5);
    EXPECT_DOUBLE_EQ(std::get<CPRMidiNote>(part.events[0].kind).length, 0.5);
}

// Values a part cannot hold: brought into range, or the one event dropped; each counted
// in the clip's note.
TEST(CPRMidiProjectionTest, ValuesAPartCannotHoldAreBroughtIntoRangeOrDroppedAndCounted) {
    struct Case {
        const char* name;
        QRBMIDISource source;
        std::vector<CPRMidiEventModel> events;
        std::string note;  // empty: none
    };
    const std::vector<Case> cases = {
        // A velocity of 0 would be a note-off, one above 127 cannot be written.
        {"velocity 0 and 200",
         {.notes = {QRBMIDINote{.tick = 0, .pitch = 60, .lengthTick = 0, .velocity = 0},
                    QRBMIDINote{.tick = 0, .pitch = 61, .lengthTick = 0, .velocity = 200}}},
         {{0.0, 0, CPRMidiNote{60, 1, 0.0}}, {0.0, 0, CPRMidiNote{61, 127, 0.0}}},
         "2 velocity(ies) outside 1...127 brought into range"},
        {"pitch 128 and -1",
         {.notes = {QRBMIDINote{.pitch = 128}, QRBMIDINote{.pitch = -1}}},
         {},
         "2 note(s) with a pitch outside 0...127 not written"},
        // A record keeps the channel's low four bits: channel 16 would play on channel 0.
        {"channel 16 and -1",
         {.notes = {QRBMIDINote{.pitch = 60, .channel = 16}},
          .controllers = {QRBMIDIController{.ctrlType = 2, .ctrlNum = 1, .channel = -1, .breakpoints = {{0, 1}}}}},
         {},
         "2 event(s) on a channel outside 1...16 not written"},
        {"negative note length",
         {.notes = {QRBMIDINote{.pitch = 60, .lengthTick = -5}}},
         {{0.0, 0, CPRMidiNote{60, 100, 0.0}}},
         "1 negative note length(s) written as 0"},
        {"values out of range",
         {.controllers = {QRBMIDIController{.ctrlType = 1, .breakpoints = {{0, -8192}, {0, 9000}}},
                          QRBMIDIController{.ctrlType = 2, .ctrlNum = 10, .breakpoints = {{0, 128}}},
                          QRBMIDIController{.ctrlType = 3, .breakpoints = {{0, 200}}},
                          QRBMIDIController{.ctrlType = 4, .breakpoints = {{0, -3}}},
                          QRBMIDIController{.ctrlType = 5, .ctrlNum = 130, .breakpoints = {{0, 300}}}}},
         {{0.0, 0, CPRMidiPitchBend{0}},
          {0.0, 0, CPRMidiPitchBend{16383}},
          {0.0, 0, CPRMidiControlChange{10, 127}},
          {0.0, 0, CPRMidiProgramChange{127}},
          {0.0, 0, CPRMidiChannelPressure{0}},
          {0.0, 0, CPRMidiPolyPressure{127, 127}}},
         "6 controller, program, pressure or pitch-bend value(s) outside their range brought into it"},
        // A controller number outside 0...127 cannot be written: the whole build would fail.
        {"controller number 128",
         {.controllers = {QRBMIDIController{.ctrlType = 2, .ctrlNum = 128, .breakpoints = {{0, 1}, {5, 2}}}}},
         {},
         "2 controller point(s) of a controller number outside 0...127 not written"},
        {"unknown lane kind",
         {.controllers = {QRBMIDIController{.ctrlType = 9, .breakpoints = {{0, 1}, {5, 2}}}}},
         {},
         "2 point(s) of a controller lane of kind 9 not written (the project has no event for it)"},
        {"SysEx framing removed, a lone F0 left empty",
         {.sysex = {QRBMIDISysEx{.tick = 0, .data = {0xF0, 0x43, 0x10, 0xF7}}, QRBMIDISysEx{.tick = 0, .data = {0xF0}},
                    QRBMIDISysEx{.tick = 0, .data = {0x43, 0x10}}}},
         {{0.0, 0, CPRMidiSysex{{std::byte{0x43}, std::byte{0x10}}}},
          {0.0, 0, CPRMidiSysex{}},
          {0.0, 0, CPRMidiSysex{{std::byte{0x43}, std::byte{0x10}}}}},
         ""},
    };
    for (const Case& c : cases) {
        QRBSession session;
        auto source = c.source;
        source.id = "s";
        session.midiSources = {source};
        const auto [result, colours] = project(session, midiTrack("T", {clip("s", 0, kBeat)}));
        ASSERT_EQ(result.spec.clips.size(), 1u) << c.name;
        EXPECT_EQ(result.spec.clips[0].events, c.events) << c.name;
        if (c.note.empty())
            EXPECT_THAT(result.notes, IsEmpty()) << c.name;
        else
            EXPECT_THAT(result.notes, ElementsAre("MIDI clip 'Part' on 'T': " + c.note)) << c.name;
    }
}

// Clips of one source keep its id (the writer makes shared copies of it); a clip whose
// source the document lacks is written empty, never shared, and named.
TEST(CPRMidiProjectionTest, SourcesAreSharedAndMissingOnesNamed) {
    QRBSession session;
    session.midiSources = {QRBMIDISource{.id = "riff", .lengthTick = 2 * kBeat,
                                         .notes = {QRBMIDINote{.tick = 0, .pitch = 36, .lengthTick = kBeat}}}};
    auto lost = clip("gone", 20 * kBeat, kBeat);
    lost.name = "Lost";
    const auto [result, colours] =
        project(session, midiTrack("Drums", {clip("riff", 0, 2 * kBeat), clip("riff", 4 * kBeat, kBeat), lost}));
    EXPECT_THAT(result.notes, ElementsAre("MIDI clip 'Lost' references missing QRB source 'gone' — emitted empty"));
    const auto& parts = result.spec.clips;
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].sourceID, "riff");
    EXPECT_EQ(parts[1].sourceID, "riff");
    EXPECT_EQ(parts[1].events.size(), parts[0].events.size());
    EXPECT_EQ(parts[2].sourceID, "");
    EXPECT_THAT(parts[2].events, IsEmpty());
}

// A looping clip becomes one part per cycle of its source (the first from the clip's
// offset, the later ones from the source's start), each a copy of the one source.
TEST(CPRMidiProjectionTest, LoopsBecomeOnePartPerCycle) {
    struct Case {
        const char* name;
        std::int64_t offset;
        std::int64_t length;
        std::vector<std::tuple<double, double, double>> parts;  // start, length, source offset (project ticks)
        std::int64_t extra;
    };
    // The source lasts two beats (960 project ticks); the clip starts on beat 8 (3840).
    const std::vector<Case> cases = {
        {"three cycles", 0, 5 * kBeat, {{3840, 960, 0}, {4800, 960, 0}, {5760, 480, 0}}, 2},
        {"from within the source", kBeat, 4 * kBeat, {{3840, 480, 480}, {4320, 960, 0}, {5280, 480, 0}}, 2},
        // The loop plays the source from the same place whatever cycle the offset names.
        {"an offset past the source's end", 5 * kBeat, 2 * kBeat, {{3840, 480, 480}, {4320, 480, 0}}, 1},
        {"an offset before the source", -kBeat / 2, kBeat, {{3840, 240, 720}, {4080, 240, 0}}, 1},
        {"a window inside the source", 0, 2 * kBeat, {{3840, 960, 0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QRBSession session;
        session.midiSources = {QRBMIDISource{.id = "riff", .lengthTick = 2 * kBeat,
                                             .notes = {QRBMIDINote{.tick = kBeat, .pitch = 38, .lengthTick = kBeat / 2}}}};
        auto looped = clip("riff", 8 * kBeat, c.length, c.offset);
        looped.loop = true;
        const auto [result, colours] = project(session, midiTrack("Drums", {looped}));
        std::vector<std::tuple<double, double, double>> parts;
        for (const auto& part : result.spec.clips) {
            parts.emplace_back(part.start, part.length, part.sourceOffset);
            EXPECT_EQ(part.sourceID, "riff");
            ASSERT_EQ(part.events.size(), 1u);
            EXPECT_DOUBLE_EQ(part.events[0].position, part.start - part.sourceOffset + 480.0);
        }
        EXPECT_EQ(parts, c.parts);
        EXPECT_EQ(result.extraLoopParts, c.extra);
    }
}

// A loop on a linear track whose document gives every position in samples repeats its
// source's length in samples, wherever the tempo changes: the tempo halves on beat 4 (two
// seconds in), and a cut in ticks would make the third cycle two seconds long. A source
// or clip without its sample values is cut in ticks.
TEST(CPRMidiProjectionTest, ALinearLoopWithSampleValuesIsCutInSamples) {
    struct Case {
        const char* name;
        bool samples;          // the clip and source carry their sample values
        std::int64_t offset;   // the clip's source offset in samples (and its ticks at 120 BPM)
        std::vector<std::pair<double, double>> parts;  // start, length (seconds)
        std::int64_t extra;
    };
    const std::vector<Case> cases = {
        {"in samples", true, 0, {{0.0, 1.0}, {1.0, 1.0}, {2.0, 1.0}, {3.0, 1.0}}, 3},
        {"from within the source", true, 24000, {{0.0, 0.5}, {0.5, 1.0}, {1.5, 1.0}, {2.5, 1.0}, {3.5, 0.5}}, 4},
        {"without sample values", false, 0, {{0.0, 1.0}, {1.0, 1.0}, {2.0, 2.0}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QRBSession session;
        session.tempoMap = {QRBTempoPoint{.tick = 0, .bpm = 120.0}, QRBTempoPoint{.tick = 4 * kBeat, .bpm = 60.0}};
        QRBMIDISource source{.id = "riff", .lengthTick = 2 * kBeat,
                             .notes = {QRBMIDINote{.tick = 0, .pitch = 38, .lengthTick = kBeat / 2}}};
        // Four seconds: beats 0 to 4 at 120 BPM, then beats 4 to 6 at 60.
        auto looped = clip("riff", 0, 6 * kBeat, c.offset * 2 * kBeat / 48000);
        looped.loop = true;
        if (c.samples) {
            source.lengthSamples = 48000;
            source.notes[0].positionSamples = 0;
            source.notes[0].lengthSamples = 12000;
            looped.positionSamples = 0;
            looped.lengthSamples = 192000;
            looped.sourceOffsetSamples = c.offset;
        }
        session.midiSources = {source};
        const auto [result, colours] = project(session, midiTrack("Pad", {looped}, false));
        std::vector<std::pair<double, double>> parts;
        for (const auto& part : result.spec.clips) parts.emplace_back(part.start, part.length);
        ASSERT_EQ(parts.size(), c.parts.size());
        for (std::size_t k = 0; k < parts.size(); ++k) {
            EXPECT_NEAR(parts[k].first, c.parts[k].first, 1e-9) << k;
            EXPECT_NEAR(parts[k].second, c.parts[k].second, 1e-9) << k;
        }
        EXPECT_EQ(result.extraLoopParts, c.extra);
    }
}

// The cycles cut in samples take their ticks from the tempo map: a cycle starting three
// seconds in starts on beat 5.
TEST(CPRMidiProjectionTest, ALoopCutInSamplesTakesItsTicksFromTheTempoMap) {
    QRBSession session;
    session.tempoMap = {QRBTempoPoint{.tick = 0, .bpm = 120.0}, QRBTempoPoint{.tick = 4 * kBeat, .bpm = 60.0}};
    session.midiSources = {QRBMIDISource{.id = "riff", .lengthTick = 2 * kBeat, .lengthSamples = 48000}};
    auto looped = clip("riff", 0, 6 * kBeat);
    looped.loop = true;
    looped.positionSamples = 0;
    looped.lengthSamples = 192000;
    looped.sourceOffsetSamples = 0;
    QRBToSteinbergMIDIAdapter::LoopExpansion added;
    ColourRegistry colours;
    const auto timeline = QRBToSteinbergTimelineAdapter::projectTimeline(session, "cpr", 48000.0, colours);
    const auto clips = QRBToSteinbergMIDIAdapter::expandLoopedMidiClips(
        {looped}, midiTrack("Pad", {}, false), QRBSessionLookups::indexMIDISources(session), "Pad", 48000.0, timeline, added);
    std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>> got;
    for (const auto& part : clips) {
        EXPECT_FALSE(part.loop);
        got.emplace_back(*part.positionSamples, *part.lengthSamples, part.positionTick, part.lengthTick);
    }
    EXPECT_THAT(got, ElementsAre(std::tuple{0, 48000, 0, 2 * kBeat}, std::tuple{48000, 48000, 2 * kBeat, 2 * kBeat},
                                 std::tuple{96000, 48000, 4 * kBeat, kBeat}, std::tuple{144000, 48000, 5 * kBeat, kBeat}));
    EXPECT_EQ(added.parts, 3);
}

// A loop's cycles are counted from the lengths before any is unrolled: one that would
// add more parts, or more copies of its source's events, than a project may hold is
// refused by name at once, however many cycles it asks for; one at the bound is written.
TEST(CPRMidiProjectionTest, ALoopPastTheProjectsBoundIsRefusedByNameBeforeItIsUnrolled) {
    using QRBToSteinbergMIDIAdapter::kMaxLoopEvents;
    using QRBToSteinbergMIDIAdapter::kMaxLoopParts;
    using Code = QRBToSteinbergMIDIAdapter::QrbToCprMIDIError::Code;
    const auto source = [](std::int64_t notes) {
        QRBMIDISource riff{.id = "riff", .lengthTick = kBeat};
        for (std::int64_t n = 0; n < notes; ++n)
            riff.notes.push_back(QRBMIDINote{.tick = n, .pitch = 60, .lengthTick = 1});
        return riff;
    };
    struct Case {
        const char* name;
        std::int64_t notes;       // of the one-beat source
        std::int64_t clipBeats;   // the looped clip's length
        std::int64_t beatLength;  // ticks of the clip per source beat (a fast tempo shrinks the source)
        std::optional<Code> code;
        std::string message;
    };
    const std::string front = "MIDI clip 'Riff' on track 'Keys' cannot be written to Cubase/Nuendo: with its loop, loops add ";
    const std::vector<Case> cases = {
        {"at the part bound", 1, kMaxLoopParts + 1, kBeat, std::nullopt, ""},
        {"one part more", 1, kMaxLoopParts + 2, kBeat, Code::loopParts,
         front + std::to_string(kMaxLoopParts + 1) + " parts to the project; at most 65536 are allowed."},
        // A clip spanning the whole 64-bit tick range: billions of billions of cycles.
        {"cycles past any count", 1, 1, std::numeric_limits<std::int64_t>::max() - kBeat, Code::loopParts,
         front + std::to_string((std::numeric_limits<std::int64_t>::max() - kBeat - 1) / kBeat) +
             " parts to the project; at most 65536 are allowed."},
        {"events past the bound", 1000, 4200, kBeat, Code::loopEvents,
         front + "4199000 events to the project; at most 4194304 are allowed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QRBSession session;
        session.midiSources = {source(c.notes)};
        auto looped = clip("riff", 0, c.clipBeats * c.beatLength);
        looped.name = "Riff";
        looped.loop = true;
        try {
            const auto [result, colours] = project(session, midiTrack("Keys", {looped}));
            EXPECT_FALSE(c.code) << "no error";
            EXPECT_EQ(result.extraLoopParts, kMaxLoopParts);
            EXPECT_EQ(result.spec.clips.size(), static_cast<std::size_t>(kMaxLoopParts + 1));
        } catch (const QRBToSteinbergMIDIAdapter::QrbToCprMIDIError& error) {
            ASSERT_TRUE(c.code) << error.what();
            EXPECT_EQ(error.code, *c.code);
            EXPECT_EQ(error.what(), c.message);
        }
    }
    EXPECT_LT(kMaxLoopParts, kMaxLoopEvents);
}

// The bound holds for the project: tracks each within it that add up past it stop the
// projection at the track that passes it.
TEST(CPRMidiProjectionTest, TheLoopBoundCountsTheLoopsOfEveryTrack) {
    QRBSession session;
    session.midiSources = {QRBMIDISource{.id = "riff", .lengthTick = kBeat, .notes = {QRBMIDINote{.pitch = 60}}}};
    auto looped = clip("riff", 0, (QRBToSteinbergMIDIAdapter::kMaxLoopParts / 2 + 2) * kBeat);
    looped.name = "Riff";
    looped.loop = true;
    session.tracks = {midiTrack("Keys", {looped}), midiTrack("Bass", {looped})};
    try {
        (void)QRBToSteinbergAdapter::projectSteinbergSession(session, {.target = "cpr"});
        ADD_FAILURE() << "no error";
    } catch (const QRBToSteinbergMIDIAdapter::QrbToCprMIDIError& error) {
        EXPECT_EQ(error.trackName, "Bass");
        EXPECT_THAT(error.what(), HasSubstr("loops add 65538 parts to the project; at most 65536"));
    }
}

// Playlists become Track Versions; names lose the track's name in front, or fall back to
// "v<n>"; the playing one is inserted at its index (clamped to the list) and active. A
// track whose playing playlist is empty has its first populated one promoted, named.
TEST(CPRMidiProjectionTest, PlaylistsBecomeTrackVersions) {
    QRBSession session;
    session.midiSources = {QRBMIDISource{.id = "a", .notes = {QRBMIDINote{.pitch = 60}}},
                           QRBMIDISource{.id = "b", .notes = {QRBMIDINote{.pitch = 62}}}};
    auto track = midiTrack("Lead", {clip("b", 0, kBeat)});
    track.midiPlaylists = {QRBMIDIPlaylist{.name = "Lead Take 1", .clips = {clip("a", 0, kBeat)}},
                           QRBMIDIPlaylist{.name = "Lead", .clips = {}}};
    track.playlistOrder = std::vector<std::string>{"Lead Take 1", "Lead Take 2", "Lead"};
    track.activePlaylistIndex = 1;
    const auto [result, colours] = project(session, track);
    EXPECT_THAT(result.notes, IsEmpty());
    EXPECT_THAT(result.spec.clips, IsEmpty());
    std::vector<std::tuple<std::string, bool, std::size_t>> versions;
    for (const auto& version : result.spec.versions)
        versions.emplace_back(version.name, version.isActive, version.clips.size());
    EXPECT_THAT(versions, ElementsAre(std::tuple("Take 1", false, 1u), std::tuple("Take 2", true, 1u),
                                      std::tuple("v2", false, 0u)));

    auto late = track;
    late.activePlaylistIndex = 7;
    late.playlistOrder.reset();
    const auto [last, unused1] = project(session, late);
    ASSERT_EQ(last.spec.versions.size(), 3u);
    EXPECT_EQ(last.spec.versions[2].name, "v3");
    EXPECT_TRUE(last.spec.versions[2].isActive);

    auto silent = track;
    silent.midiClips.clear();
    const auto [promoted, unused2] = project(session, silent);
    versions.clear();
    for (const auto& version : promoted.spec.versions)
        versions.emplace_back(version.name, version.isActive, version.clips.size());
    EXPECT_THAT(versions, ElementsAre(std::tuple("Take 1", true, 1u), std::tuple("v2", false, 0u)));
    EXPECT_THAT(promoted.notes,
                ElementsAre("Track Versions: active MIDI playlist of 'Lead' is empty; CPR requires the active version "
                            "to declare content — promoted populated version 'Take 1' to active (the empty active "
                            "playlist is dropped)"));

    silent.midiPlaylists.pop_back();
    const auto [alone, unused3] = project(session, silent);
    EXPECT_THAT(alone.spec.versions, IsEmpty()) << "one version left: its parts are the track's";
    ASSERT_EQ(alone.spec.clips.size(), 1u);
    EXPECT_EQ(alone.spec.clips[0].sourceID, "a");
}

// The track's own state: colour, hidden flag and channel are carried; a disabled track,
// the mixer state and clip colours are named as not written (an instrument track's
// output and sends are its channel's, which the session projection routes; the instrument an
// instrument track plays is named by the builder, which knows what it writes instead; the
// volume, pan and mute of its channel are lanes the session projection gives). A MIDI
// track's volume, pan and mute are named, and so are its sends and audio outputs, which a
// MIDI track has no audio channel for.
TEST(CPRMidiProjectionTest, TrackStateIsCarriedAndWhatIsNotIsNamed) {
    QRBSession session;
    auto track = midiTrack("Bass", {clip("", 0, kBeat)});
    track.midiClips[0].color = QRBColor{1, 2, 3};
    track.kind = QRBTrackKind{.value = QRBTrackKind::Instrument};
    track.color = QRBColor{10, 20, 30};
    track.hidden = true;
    track.active = false;
    track.midiChannel = 3;
    track.volume = std::vector<QRBBreakpoint>{{.position = 0, .value = -6.0}};
    track.sends = {QRBSend{.bus = "Verb"}, QRBSend{.bus = "Delay"}};
    track.output = "Keys Bus";
    track.inserts = {QRBInsert{}};
    track.solo = true;
    const auto [result, colours] = project(session, track);
    EXPECT_EQ(result.spec.kind, "instr");
    EXPECT_EQ(result.spec.colour, 16);
    EXPECT_THAT(colours, ElementsAre(CPREventColor{10, 20, 30}));
    EXPECT_TRUE(result.spec.hidden);
    EXPECT_EQ(result.spec.channel, 3);
    EXPECT_THAT(result.notes,
                ElementsAre("MIDI track 'Bass' is disabled — the disabled flag is not written to Cubase yet (the track "
                            "converts, just not greyed out)",
                            "Track 'Bass': solo state not written to CPR MIDI tracks yet — dropped",
                            "Track 'Bass': 1 insert(s) not written to CPR MIDI tracks yet — dropped",
                            HasSubstr("references missing QRB source ''"),
                            "Track 'Bass': the colours of 1 MIDI clip(s) not written to CPR yet"));

    auto plain = midiTrack("Keys", {});
    plain.volume = std::vector<QRBBreakpoint>{{.position = 0, .value = -6.0}};
    plain.pan = std::vector<QRBIntegerPoint>{{.position = 0, .value = 20}};
    plain.mute = std::vector<QRBSwitchPoint>{{.position = 0, .on = true}};
    plain.sends = {QRBSend{.bus = "Verb"}, QRBSend{.bus = "Delay"}};
    plain.output = "Keys Bus";
    plain.extraOutputs = {"Print"};
    const auto [midi, unused] = project(session, plain);
    EXPECT_EQ(midi.spec.kind, "midi");
    EXPECT_TRUE(midi.spec.muted);  // a mute that does not move is the channel's switch
    EXPECT_THAT(midi.notes, ElementsAre("Track 'Keys': volume not written to CPR MIDI tracks yet — dropped",
                                        "Track 'Keys': pan not written to CPR MIDI tracks yet — dropped",
                                        "Track 'Keys': 2 send(s) (to 'Verb', 'Delay') not written — a CPR MIDI track has "
                                        "no audio channel (its output is a MIDI port); dropped",
                                        "Track 'Keys': its audio output to 'Keys Bus' and 1 further output(s) not "
                                        "written — a CPR MIDI track has no audio channel (its output is a MIDI port); "
                                        "dropped"));
    EXPECT_THAT(midi.spec.sends, IsEmpty());
    EXPECT_FALSE(midi.spec.output);

    // A mute lane: one that moves is named and switches nothing; one that stays on or off
    // is the switch; an instrument track's is its channel's lane (the session projection's).
    struct MuteCase {
        const char* name;
        std::vector<QRBSwitchPoint> lane;
        QRBTrackKind::Case kind;
        bool muted;
        bool named;
    };
    const MuteCase kMutes[] = {
        {"moves", {{.position = 0, .on = true}, {.position = 48000, .on = false}}, QRBTrackKind::MIDI, false, true},
        {"stays on", {{.position = 0, .on = true}, {.position = 48000, .on = true}}, QRBTrackKind::MIDI, true, false},
        {"stays off", {{.position = 0, .on = false}}, QRBTrackKind::MIDI, false, false},
        {"on an instrument track", {{.position = 0, .on = true}}, QRBTrackKind::Instrument, false, false},
    };
    for (const auto& c : kMutes) {
        SCOPED_TRACE(c.name);
        auto track = midiTrack("Pad", {});
        track.kind = QRBTrackKind{.value = c.kind};
        track.mute = c.lane;
        const auto [projected, colourList] = project(session, track);
        EXPECT_EQ(projected.spec.muted, c.muted);
        EXPECT_EQ(std::count(projected.notes.begin(), projected.notes.end(),
                             "Track 'Pad': mute automation not written to CPR MIDI tracks yet — dropped"),
                  c.named ? 1 : 0);
    }
}

// A position that leaves the integer range stops the projection with a named error.
TEST(CPRMidiProjectionTest, APositionOutOfRangeIsRefusedByName) {
    QRBSession session;
    session.midiSources = {QRBMIDISource{.id = "s", .notes = {QRBMIDINote{.tick = -9'000'000'000'000'000'000, .pitch = 60}}}};
    auto far = clip("s", 0, kBeat, 1'000'000'000'000'000'000);
    far.name = "Far";
    try {
        (void)project(session, midiTrack("Keys", {far}));
        ADD_FAILURE() << "no error";
    } catch (const QRBToSteinbergMIDIAdapter::QrbToCprMIDIError& error) {
        EXPECT_STREQ(error.what(), "MIDI clip 'Far' on track 'Keys' cannot be written to Cubase/Nuendo: note relative "
                                   "position exceeds the supported integer range.");
    }
}

TEST(CPRMidiProjectionTest, TempoRegionsAndSharedLinearSources) {
    const std::vector<QRBTempoPoint> map = {{.tick = 0, .bpm = 120.0}, {.tick = 4 * kBeat, .bpm = 90.0, .linear = true},
                                            {.tick = 8 * kBeat, .bpm = 100.0}};
    EXPECT_EQ(QRBToSteinbergMIDIAdapter::tempoRegionLabel(kBeat, map), "step-0");
    EXPECT_EQ(QRBToSteinbergMIDIAdapter::tempoRegionLabel(5 * kBeat, map), "ramp-1-4800000");
    EXPECT_EQ(QRBToSteinbergMIDIAdapter::tempoRegionLabel(9 * kBeat, map), "step-2");

    QRBSession session;
    session.tempoMap = map;
    session.midiSources = {QRBMIDISource{.id = "s", .notes = {QRBMIDINote{.pitch = 60}}}};
    session.tracks = {midiTrack("B", {clip("s", 0, kBeat)}, false), midiTrack("A", {clip("s", 9 * kBeat, kBeat)}, false),
                      midiTrack("M", {clip("s", 5 * kBeat, kBeat)}, true)};
    ColourRegistry colours;
    const auto timeline = QRBToSteinbergTimelineAdapter::projectTimeline(session, "cpr", 48000.0, colours);
    EXPECT_THAT(QRBToSteinbergMIDIAdapter::sharedLinearSourceNotes(session, timeline),
                ElementsAre("Shared linear MIDI source 's' is placed across different tempo regions on A, B. Vantrel "
                            "preserves one shared owner using a full-tempo-map seconds conversion, but this QRB source "
                            "has no complete sample-domain event payload, so exact original wall-time identity cannot "
                            "be guaranteed."));
    session.tempoMap.resize(1);
    const auto steady = QRBToSteinbergTimelineAdapter::projectTimeline(session, "cpr", 48000.0, colours);
    EXPECT_THAT(QRBToSteinbergMIDIAdapter::sharedLinearSourceNotes(session, steady), IsEmpty());
}

// A track that plays an instrument is written as an instrument track: Instrument and
// Sampler tracks, and MIDI tracks whose inserts hold an instrument plug-in (not an effect).
TEST(CPRMidiProjectionTest, TracksThatPlayAnInstrumentAreInstrumentTracks) {
    struct Case {
        QRBTrackKind::Case kind;
        std::vector<std::string> insertFormats;
        const char* written;
    };
    for (const auto& c : std::vector<Case>{{QRBTrackKind::MIDI, {}, "midi"},
                                           {QRBTrackKind::MIDI, {"VST", "JS"}, "midi"},
                                           {QRBTrackKind::MIDI, {"VST", "VSTi"}, "instr"},
                                           {QRBTrackKind::MIDI, {"VST3i"}, "instr"},
                                           {QRBTrackKind::MIDI, {"AUi"}, "instr"},
                                           {QRBTrackKind::MIDI, {"CLAPi"}, "instr"},
                                           {QRBTrackKind::Instrument, {}, "instr"},
                                           {QRBTrackKind::Sampler, {}, "instr"}}) {
        auto track = midiTrack("T", {});
        track.kind = QRBTrackKind{.value = c.kind};
        for (const auto& format : c.insertFormats) track.inserts.push_back(QRBInsert{.name = "P", .format = format});
        const auto [result, colours] = project(QRBSession{}, track);
        EXPECT_EQ(result.spec.kind, c.written) << track.kindRawValue() << " with " << c.insertFormats.size() << " insert(s)";
    }
}

// Through the whole projection: MIDI, Instrument and Sampler tracks join the session's
// MIDI tracks, with names unique beside the audio tracks', and loop cycles are counted.
TEST(CPRMidiProjectionTest, TheSessionProjectionCarriesMidiTracksBesideAudioTracks) {
    QRBSession session;
    session.midiSources = {QRBMIDISource{.id = "s", .lengthTick = kBeat, .notes = {QRBMIDINote{.pitch = 60}}}};
    QRBTrack audio;
    audio.name = "Keys";
    audio.kind = QRBTrackKind{.value = QRBTrackKind::audio};
    audio.format = "stereo";
    auto sampler = midiTrack("Hits", {});
    sampler.kind = QRBTrackKind{.value = QRBTrackKind::Sampler};
    auto looped = clip("s", 0, 3 * kBeat);
    looped.loop = true;
    session.tracks = {audio, midiTrack("Keys", {looped}), sampler};
    const auto outcome = QRBToSteinbergAdapter::projectSteinbergSession(session, {.target = "cpr"});
    ASSERT_EQ(outcome.spec.midiTracks.size(), 2u);
    EXPECT_EQ(outcome.spec.midiTracks[0].name, "Keys (2)");
    EXPECT_EQ(outcome.spec.midiTracks[1].name, "Hits");
    EXPECT_EQ(outcome.spec.audioTracks.size(), 1u);
    EXPECT_EQ(outcome.spec.midiTracks[0].kind, "midi");
    EXPECT_EQ(outcome.spec.midiTracks[1].kind, "instr");
    EXPECT_THAT(outcome.warnings, IsEmpty());
    EXPECT_THAT(outcome.infos, ::testing::Contains("Expanded 2 MIDI loop repetition(s) into linked Cubase/Nuendo parts so "
                                                   "playback is preserved."));
    EXPECT_EQ(QRBToSteinbergAdapter::countTracksAndClips(outcome.spec),
              (QRBToSteinbergAdapter::Counts{.trackCount = 3, .clipCount = 3}));
}

}  // namespace
