#pragma once

#include "VantrelSteinbergRead/CPRAudioEvents.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/CPRProjectModel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class ConversionCancellationToken;

// The tracks of a project's arrangement, of every kind, in file order.
namespace CPRTrackList {

// The kind of a track class ("MAudioTrackEvent" -> "Audio"); a class the table lacks gets
// its name without the first "M", "TrackEvent" and "Track".
std::string trackKind(const std::string& className);

// Fills the model's tracks (written once, at the end). Throws CPRError from the strict
// timebase reader, the Track Version and video readers, or ConversionCancellationError.
// A MIDI part or a track's MIDI that cannot be read is skipped with a diagnostic. The
// audio event objects read are kept in `eventReads` when given.
void readTrackList(const CPRParsedFile& parsed, CPRProjectModel& model, const ConversionCancellationToken* token,
                   CPRAudioEventReads* eventReads = nullptr);

// The MIDI output channel (1..16) of a MIDI, Instrument or Sampler track's range, or none.
std::optional<std::int64_t> readMidiOutputChannel(const CPRParsedFile& parsed, std::int64_t from, std::int64_t to,
                                                  const std::string& kind);

}  // namespace CPRTrackList
