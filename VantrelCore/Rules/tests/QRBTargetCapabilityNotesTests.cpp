/*
 * Tests the notes that tell a user what a target format cannot carry over from a session, and the
 * timecode text helper. The note functions take a session, most of them with the target's file
 * extension, and return an empty list when there is nothing to report. Full texts are compared, so
 * a change of wording has to be made here too. The timebase notes differ in that each is tied to a
 * track name.
 */
#include "VantrelCore/Rules/QRBTargetCapabilityNotes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// Built step by step: designated initialisers of a track upset GCC's uninitialised-use analysis.
QRBTrack namedTrack(std::string name) {
    QRBTrack track;
    track.name = std::move(name);
    return track;
}

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Note = QRBConversionNotes::QRBTrackNote;
namespace Notes = QRBTargetCapabilityNotes;

TEST(QRBTargetCapabilityNotes, OfflineMediaAndMissingLengths) {
    QRBSession session;
    // The entries mix the two properties under test: Snare is offline with a length, Bass online
    // without one, Intro.mov offline without one, and Amb states neither.
    session.poolFiles = {
        {.path = "/a/Snare.wav", .durationSamples = 10, .availability = QRBMediaAvailability::offline},
        {.path = "/a/Bass.wav", .availability = QRBMediaAvailability::online},
        {.path = "/a/Intro.mov", .availability = QRBMediaAvailability::offline},
        {.path = "/a/Amb.wav", .name = "Amb"},
    };
    // Snare and Intro.mov make the 2; Amb, with no stated availability, does not count as offline.
    const auto want = "2 media source(s) are explicitly declared offline. PTX has no implemented explicit "
                      "offline-state carrier; all media references are retained and availability will be resolved by "
                      "the target DAW.";
    EXPECT_THAT(Notes::offlineMediaNotes(session, "ptx"), ElementsAre(want));
    EXPECT_TRUE(Notes::offlineMediaNotes(session, "rpp").empty());
    // Amb comes before Bass although the pool lists Bass first, so the notes do not follow pool
    // order. A file without a name is called by the last part of its path. Intro.mov gets no note
    // although its length is missing too.
    EXPECT_THAT(Notes::missingMediaLengthNotes(session),
                ElementsAre("Pool file 'Amb' arrived without the source-declared media length (reader gap). If the "
                            "file is offline, Pro Tools may reject its clips as out of bounds.",
                            "Pool file 'Bass.wav' arrived without the source-declared media length (reader gap). If "
                            "the file is offline, Pro Tools may reject its clips as out of bounds."));
}

TEST(QRBTargetCapabilityNotes, SamplerTracks) {
    QRBSession session;
    session.tracks = {namedTrack("Keys"), namedTrack("Synth")};
    session.tracks[0].kind = QRBTrackKind{QRBTrackKind::Sampler};
    // An instrument track next to the sampler shows that only the sampler kind is reported.
    session.tracks[1].kind = QRBTrackKind{QRBTrackKind::Instrument};
    EXPECT_THAT(Notes::samplerTrackNotes(session, "rpp"),
                ElementsAre("Sampler track 'Keys' is written as MIDI for RPP; MIDI clips and Track Versions are "
                            "preserved, but Sampler device state is not representable"));
    // The kind of track written depends on the target: MIDI for rpp, Instrument for cpr. A target
    // such as wav gets no note.
    EXPECT_THAT(Notes::samplerTrackNotes(session, "cpr"),
                ElementsAre("Sampler track 'Keys' is written as Instrument for CPR; MIDI clips and Track Versions are "
                            "preserved, but Sampler device state is not representable"));
    EXPECT_TRUE(Notes::samplerTrackNotes(session, "wav").empty());
}

TEST(QRBTargetCapabilityNotes, UnknownFrameRateAndTempoRamps) {
    QRBSession session;
    EXPECT_TRUE(Notes::unknownFrameRateNotes(session, "PTX").empty());
    session.unknownFrameRateCode = 9;
    // The extension goes into this text as it was passed, in lower case, whereas the sampler and
    // offline notes print it in capitals.
    EXPECT_THAT(Notes::unknownFrameRateNotes(session, "ptx"),
                ElementsAre("The source project uses an unknown frame-rate code 9 that is not mapped yet, so the "
                            "session frame rate could not be carried over. Timecode-dependent values are written with "
                            "the ptx default frame rate — verify the frame rate in the target application."));

    session.tempoMap = {{.tick = 0, .bpm = 120, .linear = false},
                        {.tick = 960'000, .bpm = 100, .linear = true},
                        {.tick = 1'920'000, .bpm = 90, .linear = false},
                        {.tick = 2'880'000, .bpm = 80, .linear = true}};
    // A ramp runs from a linear point to the next point. Two points are linear, but the one at
    // 2'880'000 is the last and has nothing to run to, which leaves 1 segment.
    EXPECT_THAT(Notes::tempoRampNotes(session, "ptx"),
                ElementsAre("1 tempo ramp segment(s) cannot be represented by the current Pro Tools writer; point "
                            "positions and BPM values are preserved, but the transitions are written as steps."));
    EXPECT_TRUE(Notes::tempoRampNotes(session, "cpr").empty());
    // A single linear point has no successor, so there is no ramp to report.
    session.tempoMap = {{.tick = 0, .bpm = 120, .linear = true}};
    EXPECT_TRUE(Notes::tempoRampNotes(session, "ptx").empty());
}

TEST(QRBTargetCapabilityNotes, TimebaseNotes) {
    using Mode = QRBTimebaseMode;
    const auto clip = [](std::optional<Mode> mode) {
        QRBNestedClip c;
        c.timebaseMode = mode;
        return c;
    };
    QRBSession session;
    session.tracks = {namedTrack("Stretch"), namedTrack("Time"), namedTrack("Quiet")};
    // A track whose own mode also ties length and rate to tempo gets a note without needing any
    // clips.
    session.tracks[0].timebaseMode = Mode{Mode::beatsPositionLengthRate};
    auto& time = session.tracks[1];
    // The track sets no mode and is not tick-based, so it counts as time. Only the first of these
    // three clips diverges: inherit follows the track, and time equals it.
    time.clips = {clip(Mode{Mode::beatsPositionOnly}), clip(Mode{Mode::inherit}), clip(Mode{Mode::time})};
    QRBNestedClip withTakes = clip(std::nullopt);
    withTakes.alternatives = QRBClipAlternatives{
        .takes = {QRBTake{.id = "1", .clip = clip(Mode{Mode::beatsPositionOnly})},  // the active take: not counted
                  QRBTake{.id = "2", .clip = clip(Mode{Mode::beatsPositionOnly})}},
        .activeTakeIndex = 0};
    time.clips.push_back(withTakes);
    // MIDI clips are compared too, but this one agrees with the track.
    time.midiClips = {QRBMIDIClip{.timebaseMode = Mode{Mode::time}}};
    // With no explicit mode the tick flag decides the track's timebase. The clip below then
    // matches it, and Quiet gets no note.
    session.tracks[2].isTickBased = true;
    session.tracks[2].clips = {clip(Mode{Mode::beatsPositionOnly})};

    // The 2 for Time are its first clip and the inactive take "2". Notes come in track order, with
    // one total per track instead of one note per clip.
    EXPECT_THAT(
        Notes::timebaseNotes(session, "npr"),
        ElementsAre(Note{"Stretch", "The source track timebase 'beatsPositionLengthRate' keeps its tick position in "
                                    "NPR, but the length/rate-follows-tempo behaviour is not reproduced. QRB retains "
                                    "the exact modes for a future capable target."},
                    Note{"Time", "2 item-level override(s) diverge from the track timebase and are normalized to the "
                                 "track mode. QRB retains the exact modes for a future capable target."}));
    EXPECT_TRUE(Notes::timebaseNotes(session, "rpp").empty());
}

TEST(QRBTargetCapabilityNotes, TimecodeString) {
    struct Case {
        std::optional<double> seconds;
        double rate;
        const char* want;
    };
    // 3723.5 s at 24 is 89364 frames, that is 3723 full seconds and 12 frames. Hours do not wrap
    // at 24, and a missing time gives 24:00:00:00. The rate counts as a whole number of at least
    // 1: 29.97 acts as 30, and 0.2 as 1, since 0.2 × 1.0 would otherwise round to no frame at all.
    const Case kCases[] = {
        {3723.5, 24, "01:02:03:12"},
        {90000, 30, "25:00:00:00"},
        {1.0, 29.97, "00:00:01:00"},
        {1.0, 0.2, "00:00:01:00"},
        {std::nullopt, 25, "24:00:00:00"},
        {2.5, 1, "00:00:03:00"},  // half a frame rounds away from zero
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(Notes::timecodeString(c.seconds, c.rate), c.want);
    }
    // These must be caught before the conversion to an integer, because converting a double that
    // does not fit is undefined behaviour in C++.
    for (const double bad : {std::numeric_limits<double>::infinity(), std::nan(""), 1e300}) {
        try {
            Notes::timecodeString(bad, 25);
            // Reached only if nothing was thrown. The catch is written out so that the message can
            // be checked along with the type.
            ADD_FAILURE() << bad;
        } catch (const Notes::QRBTimecodeError& error) {
            EXPECT_THAT(error.what(), HasSubstr("does not fit a 64-bit frame count"));
        }
    }
}

}  // namespace
