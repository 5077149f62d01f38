#pragma once

#include "VantrelCore/Model/QRBColor.h"
#include "VantrelCore/Model/QRBTimebaseMode.h"
#include "VantrelCore/Platform/VantrelError.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

// MIDI content of the document. Ticks count 960,000 per quarter note; samples are
// at the session rate. Event positions are relative to the start of their source
// and may be negative while an importer builds a source (origin normalisation
// moves them to 0). MIDI ranges are not enforced: writers bring values into range.

struct QRBMIDINote {
    std::int64_t tick = 0;
    std::int64_t pitch = 60;        // 0...127
    std::int64_t lengthTick = 0;
    std::int64_t velocity = 100;    // 1...127
    std::int64_t channel = 0;       // zero-based, 0...15
    std::optional<std::int64_t> positionSamples{};
    std::optional<std::int64_t> lengthSamples{};
    friend bool operator==(const QRBMIDINote&, const QRBMIDINote&) = default;
};

// One controller lane. `ctrlType`: 1 pitch bend (-8192...8191), 2 control change
// (`ctrlNum` = controller), 3 program change, 4 channel pressure, 5 polyphonic key
// pressure (`ctrlNum` = key); other codes are carried unchanged.
struct QRBMIDIController {
    struct Breakpoint {
        std::int64_t tick = 0;
        std::int64_t value = 0;
        friend bool operator==(const Breakpoint&, const Breakpoint&) = default;
    };

    std::int64_t ctrlType = 2;
    std::int64_t ctrlNum = 0;
    std::int64_t channel = 0;
    std::vector<Breakpoint> breakpoints{};  // in source order
    std::optional<std::vector<std::int64_t>> breakpointSamples{};  // index for index with `breakpoints`
    friend bool operator==(const QRBMIDIController&, const QRBMIDIController&) = default;
};

// A system-exclusive event; `data` is the whole message, F0 ... F7 (build it with
// normalizeSysExBytes).
struct QRBMIDISysEx {
    std::int64_t tick = 0;
    std::vector<std::uint8_t> data{0xF0, 0xF7};
    std::optional<std::int64_t> positionSamples{};
    friend bool operator==(const QRBMIDISysEx&, const QRBMIDISysEx&) = default;
};

// MIDI data held once; clips refer to it by `id`.
struct QRBMIDISource {
    std::string id{};
    std::optional<std::string> name{};
    std::optional<std::int64_t> lengthTick{};
    std::optional<std::int64_t> lengthSamples{};
    std::vector<QRBMIDINote> notes{};
    std::vector<QRBMIDIController> controllers{};
    std::vector<QRBMIDISysEx> sysex{};
    // Facts importers record for later stages; "ptx.sourceOffsetTick" holds a
    // decimal tick offset that origin normalisation shifts with the source.
    std::map<std::string, std::string> provenance{};
    friend bool operator==(const QRBMIDISource&, const QRBMIDISource&) = default;
};

// A window of a source placed on the timeline: `lengthTick` ticks from `sourceOffsetTick`.
struct QRBMIDIClip {
    std::string sourceID{};
    std::string name{};
    std::int64_t positionTick = 0;
    std::int64_t lengthTick = 0;
    std::int64_t sourceOffsetTick = 0;
    std::optional<std::int64_t> sourceOffsetSamples{};
    std::optional<std::int64_t> positionSamples{};
    std::optional<std::int64_t> lengthSamples{};
    std::optional<QRBTimebaseMode> timebaseMode{};  // none: follows the track
    bool muted = false;
    std::optional<QRBColor> color{};
    bool loop = false;
    friend bool operator==(const QRBMIDIClip&, const QRBMIDIClip&) = default;
};

// A Pro Tools target finding about one MIDI source window.
struct QRBMIDIPTXWindowDiagnostic {
    enum class Severity { info, error };
    Severity severity = Severity::info;
    std::string message{};
    friend bool operator==(const QRBMIDIPTXWindowDiagnostic&, const QRBMIDIPTXWindowDiagnostic&) = default;
};

// Moving a source's origin to 0 would push a coordinate outside 64-bit range.
struct QRBMIDISourceOriginError : VantrelError {
    enum class Code { coordinateOverflow };
    QRBMIDISourceOriginError(std::string sourceID, std::string coordinate);
    Code code = Code::coordinateOverflow;
    std::string sourceID{};
    std::string coordinate{};  // which value would overflow, e.g. "note tick"
};

// A SysEx event whose data is a complete message: F0 is put in front unless the
// data starts with it, F7 appended unless it ends with it. Nothing is removed.
QRBMIDISysEx normalizeSysExBytes(std::int64_t tick, std::span<const std::uint8_t> data,
                                 std::optional<std::int64_t> positionSamples = std::nullopt);
