#pragma once

#include "VantrelCore/Rules/QRBConversionNotes.h"
#include "VantrelCore/Model/QRBSession.h"
#include "VantrelCore/Platform/VantrelError.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Notes on what a target will not carry: offline media, pool files without a
// length, Sampler tracks, an unmapped frame rate, tempo ramps and track
// timebases. Each producer answers only for the format words in its own list
// ("PTX", "CPR", "NPR", "RPP", compared upper-cased) and gives nothing for others.
// They only read the session and never fail.
namespace QRBTargetCapabilityNotes {

// A time that timecodeString cannot express: not finite, or too many frames.
struct QRBTimecodeError : VantrelError {
    using VantrelError::VantrelError;
};

// For PTX, CPR and NPR: one note counting the pool files declared offline, if any.
std::vector<std::string> offlineMediaNotes(const QRBSession& session, std::string_view target);

// One note per audio pool file without a sample length, by display-name order.
std::vector<std::string> missingMediaLengthNotes(const QRBSession& session);

// For RPP, PTX, CPR and NPR: one note per Sampler track, which is written as a
// MIDI track (RPP) or an instrument track (the others).
std::vector<std::string> samplerTrackNotes(const QRBSession& session, std::string_view target);

// For every target: one note when the import could not map the source's frame-rate
// code; `target` is quoted as given.
std::vector<std::string> unknownFrameRateNotes(const QRBSession& session, std::string_view target);

// For PTX: one note counting the tempo-map points that start a ramp to a following point.
std::vector<std::string> tempoRampNotes(const QRBSession& session, std::string_view target);

// For PTX, CPR and NPR: per track, a note when its timebase follows tempo for
// length and rate, and when clips of the track use a timebase other than the track's.
std::vector<QRBConversionNotes::QRBTrackNote> timebaseNotes(const QRBSession& session, std::string_view target);

// "hh:mm:ss:ff" of a time in seconds at a frame rate rounded to whole frames per
// second (at least 1); hours are not wrapped; an absent time gives "24:00:00:00".
// Throws QRBTimecodeError for a time that is not finite or whose frame count
// does not fit a signed 64-bit integer.
std::string timecodeString(std::optional<double> seconds, double frameRate);

}  // namespace QRBTargetCapabilityNotes
