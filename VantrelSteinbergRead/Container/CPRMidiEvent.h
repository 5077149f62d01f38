#pragma once

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

// One MIDI event as the reader decodes it and the writer encodes it; positions are in
// the unit of the part's track (ticks at 480 per quarter note, or seconds).
struct CPRMidiNote {
    std::int64_t pitch = 0;
    std::int64_t velocity = 0;
    double length = 0.0;
    friend bool operator==(const CPRMidiNote&, const CPRMidiNote&) = default;
};
struct CPRMidiControlChange {
    std::int64_t controller = 0;
    std::int64_t value = 0;
    friend bool operator==(const CPRMidiControlChange&, const CPRMidiControlChange&) = default;
};
struct CPRMidiPitchBend {
    std::int64_t value = 0;  // data 1 | data 2 << 7
    friend bool operator==(const CPRMidiPitchBend&, const CPRMidiPitchBend&) = default;
};
struct CPRMidiChannelPressure {
    std::int64_t value = 0;
    friend bool operator==(const CPRMidiChannelPressure&, const CPRMidiChannelPressure&) = default;
};
struct CPRMidiProgramChange {
    std::int64_t program = 0;
    friend bool operator==(const CPRMidiProgramChange&, const CPRMidiProgramChange&) = default;
};
struct CPRMidiPolyPressure {
    std::int64_t pitch = 0;
    std::int64_t pressure = 0;
    friend bool operator==(const CPRMidiPolyPressure&, const CPRMidiPolyPressure&) = default;
};
struct CPRMidiSysex {
    std::vector<std::byte> bytes;
    friend bool operator==(const CPRMidiSysex&, const CPRMidiSysex&) = default;
};

using CPRMidiEventKind = std::variant<CPRMidiNote, CPRMidiControlChange, CPRMidiPitchBend, CPRMidiChannelPressure,
                                      CPRMidiProgramChange, CPRMidiPolyPressure, CPRMidiSysex>;

struct CPRMidiEventModel {
    double position = 0.0;  // in the part's unit (ticks at 480 per quarter note, or seconds)
    std::int64_t channel = 0;
    CPRMidiEventKind kind;
    friend bool operator==(const CPRMidiEventModel&, const CPRMidiEventModel&) = default;
};
