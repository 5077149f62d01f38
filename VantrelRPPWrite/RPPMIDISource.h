#pragma once

#include "VantrelCore/Model/QRBMIDI.h"
#include "VantrelCore/Platform/VantrelError.h"
#include "VantrelRPPWrite/RPPElement.h"

#include <cstdint>
#include <optional>
#include <string>

// What a MIDI source's notes needed to be read back from a REAPER project: REAPER sounds
// one note per key (pitch and channel) at a time, a second note-on of a sounding key
// replacing its note, and a note lasts at least one of its ticks. A note starting with
// another of its key on the same tick is written as one with it (the longer, the louder);
// a note still sounding when the next of its key starts ends there.
struct RPPMIDINoteFit {
    std::int64_t stacked = 0;    // notes written as one with another of their key
    std::int64_t shortened = 0;  // notes that end where the next of their key starts
    bool changed() const { return stacked > 0 || shortened > 0; }
    friend bool operator==(const RPPMIDINoteFit&, const RPPMIDINoteFit&) = default;
};

// A MIDI value that does not fit REAPER's integer range.
struct RPPMIDIWindowError : VantrelError {
    // `value` names what overflowed ("note end", "source window end", "timeline tick end").
    RPPMIDIWindowError(std::string sourceID, std::string value);
    std::string sourceID;
    std::string value;
};

// The MIDI "SOURCE" chunks of a REAPER project: events at 960 ticks per
// quarter note, pooled sources written in full once and referenced after.
namespace RPPMIDISource {

// The pool identity of a source: the REAPER pool identity it brought along
// ("rppPoolGUID" provenance), else a GUID derived from the SHA-256 of its id,
// the same in every render.
std::string midiPoolGUID(const QRBMIDISource& source);

// What writing the source's notes changes (see RPPMIDINoteFit). Throws RPPMIDIWindowError
// when a note's end overflows.
RPPMIDINoteFit noteFit(const QRBMIDISource& source);

// The "SOURCE" chunk of one MIDI item. Without `includeEvents` only the
// header and pool reference are written. `windowEndTick` (document ticks) is
// the furthest end any clip plays of the source. Throws RPPMIDIWindowError
// when a note's end overflows.
RPPElementRef midiSourceElement(const QRBMIDISource& source, const std::optional<std::string>& poolGUID,
                                bool includeEvents, std::int64_t windowEndTick);

}  // namespace RPPMIDISource
