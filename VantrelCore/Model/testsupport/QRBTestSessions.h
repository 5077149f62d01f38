#pragma once

#include "VantrelCore/Model/QRBSession.h"

#include <cstdint>

// Sessions built in code for tests and benchmarks. Every session built here is
// valid: identifiers are unique, references resolve, values lie in their ranges.
namespace QRBTestSessions {

// A session in which every field of the session and of every record nested in
// it is set to a value other than its default, including every optional field,
// lane and list. Fields that exclude each other in a valid document (a clip's
// colour and colour intent, a track's output and disconnected main output) are
// set on different records. The pan law is a depth (-4.5 dB); the equal-power
// form is the one field case this session cannot show beside it.
QRBSession everyField();

// `session` without the fields that the document never carries (the unknown
// frame-rate code, the session tempo, probed audio facts of pool files): what a
// write followed by a read gives back at best.
QRBSession withoutUnwrittenFields(QRBSession session);

// The size and content of a large synthetic session. Counts are spread evenly:
// clips over the audio tracks, MIDI clips over the MIDI tracks.
struct LargeSessionParameters {
    std::int64_t trackCount = 1'000;        // every tenth is a MIDI track
    std::int64_t clipCount = 100'000;       // audio clips, each with a fade-in and a fade-out
    std::int64_t gainPointsPerClip = 4;     // clip gain envelope points
    std::int64_t automationPointsPerTrack = 16;  // volume and pan lane points
    std::int64_t poolFileCount = 2'000;
    std::int64_t markerCount = 1'000;
    std::int64_t tempoPointCount = 200;
    std::int64_t midiSourceCount = 500;
    std::int64_t notesPerMIDISource = 64;
    std::int64_t midiClipCount = 5'000;
    std::uint64_t seed = 1;                 // the same parameters always give the same session
};

// A large valid session for throughput and memory measurements.
QRBSession largeSession(const LargeSessionParameters& parameters = {});

}  // namespace QRBTestSessions
