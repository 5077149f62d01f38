#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The MIDI records of the Pro Tools writer's input model. Ticks count 960,000
// per quarter note; samples are at the session rate. Event positions are
// relative to the start of their source and may lie before it (the writer moves
// such a source's window to start at tick 0). Values out of a field's range are
// the writer's to bring into range or report.

struct PTXMIDINoteSpec {
    std::int64_t tick = 0;
    std::int64_t pitch = 60;  // 0...127
    std::int64_t lengthTick = 0;
    std::int64_t velocity = 100;  // 1...127
    std::int64_t channel = 0;     // zero-based; the session's events hold none, so only reported
    friend bool operator==(const PTXMIDINoteSpec&, const PTXMIDINoteSpec&) = default;
};

// One controller lane: `ctrlType` 1 pitch bend, 2 control change (`ctrlNum` =
// controller), 3 program change, 4 channel pressure, 5 polyphonic key pressure.
struct PTXMIDIControllerSpec {
    struct Breakpoint {
        std::int64_t tick = 0;
        std::int64_t value = 0;
        friend bool operator==(const Breakpoint&, const Breakpoint&) = default;
    };

    std::int64_t ctrlType = 2;
    std::int64_t ctrlNum = 0;
    std::int64_t channel = 0;  // zero-based, only reported
    std::vector<Breakpoint> breakpoints{};
    friend bool operator==(const PTXMIDIControllerSpec&, const PTXMIDIControllerSpec&) = default;
};

// A system-exclusive event: the session has no place for one, so only its
// position (it extends the source) and its existence (it is reported) count.
struct PTXMIDISysExSpec {
    std::int64_t tick = 0;
    friend bool operator==(const PTXMIDISysExSpec&, const PTXMIDISysExSpec&) = default;
};

// MIDI data held once; clips refer to it by `id`.
struct PTXMIDISourceSpec {
    std::string id{};
    std::optional<std::string> name{};
    std::optional<std::int64_t> lengthTick{};  // none: the end of its last event
    std::optional<std::int64_t> lengthSamples{};
    std::vector<PTXMIDINoteSpec> notes{};
    std::vector<PTXMIDIControllerSpec> controllers{};
    std::vector<PTXMIDISysExSpec> sysex{};
    // The decimal tick offset of the window a source that no clip places shows
    // (a Pro Tools source read back keeps it); text that is not a whole number is ignored.
    std::optional<std::string> unplacedOffsetTick{};
    friend bool operator==(const PTXMIDISourceSpec&, const PTXMIDISourceSpec&) = default;
};

// A window of a source placed on the timeline: `lengthTick` ticks from `sourceOffsetTick`.
struct PTXMIDIClipSpec {
    std::string sourceID{};
    std::string name{};
    std::int64_t positionTick = 0;
    std::int64_t lengthTick = 0;
    std::int64_t sourceOffsetTick = 0;
    std::optional<std::int64_t> sourceOffsetSamples{};
    std::optional<std::int64_t> positionSamples{};
    std::optional<std::int64_t> lengthSamples{};
    bool muted = false;
    bool loop = false;  // repeats its source to its end
    friend bool operator==(const PTXMIDIClipSpec&, const PTXMIDIClipSpec&) = default;
};
