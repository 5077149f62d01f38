#pragma once

#include "VantrelCore/Model/QRBMIDI.h"
#include "VantrelCore/Platform/VantrelError.h"
#include "VantrelRPPWrite/RPPElement.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What writing a MIDI source changes so that a REAPER project holds it as REAPER reads it.
// REAPER sounds one note per key (pitch and channel) at a time, a second note-on of a
// sounding key replacing its note, and a note lasts at least one of its ticks: a note
// starting with another of its key on the same tick is written as one with it (the longer,
// the louder), and a note still sounding when the next of its key starts ends there. A
// controller lane whose controller number (or pressure key) lies outside 0...127, or
// whose kind is none of pitch bend, control change, program change, channel and poly
// pressure, or whose channel lies outside 0...15, has no MIDI message: its points are not
// written; nor is a note whose pitch lies outside 0...127 or channel outside 0...15.
struct RPPMIDIFit {
    std::int64_t stacked = 0;        // notes written as one with another of their key
    std::int64_t shortened = 0;      // notes that end where the next of their key starts
    std::int64_t pointsDropped = 0;  // controller points without a MIDI message
    std::int64_t notesDropped = 0;   // notes whose pitch or channel MIDI cannot hold
    bool changed() const { return stacked > 0 || shortened > 0 || pointsDropped > 0 || notesDropped > 0; }
    friend bool operator==(const RPPMIDIFit&, const RPPMIDIFit&) = default;
};

// A source fitted for writing: its notes as written (in the source's order, in
// REAPER ticks) and what fitting them changed, so that a source's notes are
// fitted once for its notes of changes and its events.
struct RPPMIDIFittedSource {
    struct Note {
        std::int64_t on = 0;   // REAPER ticks of the note-on and note-off
        std::int64_t off = 0;
        int pitch = 0;
        int velocity = 0;
        int channel = 0;
        std::size_t order = 0;  // its place among the source's notes that MIDI can hold
    };
    RPPMIDIFit fit;
    std::vector<Note> notes;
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

// What writing the source changes (see RPPMIDIFit). Throws RPPMIDIWindowError when a
// note's end overflows.
RPPMIDIFit sourceFit(const QRBMIDISource& source);
// The source's notes as written with what writing it changes. Throws as sourceFit.
RPPMIDIFittedSource fitSource(const QRBMIDISource& source);

// Writes the "SOURCE" chunk of one MIDI item into `chunk`. Without
// `includeEvents` only the header and pool reference are written.
// `windowEndTick` (document ticks) is the furthest end any clip plays of the
// source. Throws RPPMIDIWindowError when a note's end overflows.
void writeMIDISource(RPPChunkText& chunk, const QRBMIDISource& source, const std::optional<std::string>& poolGUID,
                     bool includeEvents, std::int64_t windowEndTick);
// The same with the source already fitted (fitSource of `source`): its events
// are written when `fitted` is given, only the header and pool reference without.
void writeMIDISource(RPPChunkText& chunk, const QRBMIDISource& source, const std::optional<std::string>& poolGUID,
                     const RPPMIDIFittedSource* fitted, std::int64_t windowEndTick);

}  // namespace RPPMIDISource
