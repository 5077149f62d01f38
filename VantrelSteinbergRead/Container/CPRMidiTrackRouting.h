#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The MIDI routing a MIDI track's channel object ("MMidiTrack") opens with, shared by
// the reader and the writer. Cubase 12, 13 and 15 projects save it as: a u16 (3); the
// output, as the text of the device it plays (a driver, "Windows MIDI", or an
// instrument's id, "E0CE...E6-0"), a u32 and the text of the device's port ("Steinberg
// UR22-1", "Input 1"), or, for a track whose output is not connected, a u16 (2) and eight
// zero bytes; a u16 (3); the input, as the text of its driver, a u16 (0) and
// the text of its device ("TD-1", "All MIDI Inputs"); then the output channel as a
// big-endian i32: 0...15 for channels 1 to 16, -1 for "Any" (each event keeps its own
// channel), and a u32 of switches, which holds the mute switch (kMutedFlag) as the
// channel's state does. A text is a u32 length counting its NUL, then the bytes.
struct CPRMidiTrackRouting {
    std::string outputDevice;
    std::string outputPort;
    std::string inputDriver;
    std::string inputDevice;
    std::int64_t channelPosition = 0;  // of the i32, in the bytes read
    std::int32_t channel = 0;
    std::uint32_t switches = 0;  // the u32 after the channel
    friend bool operator==(const CPRMidiTrackRouting&, const CPRMidiTrackRouting&) = default;
};

namespace CPRMidiTrackRoutings {

inline constexpr std::int32_t kAnyChannel = -1;

// The routing that opens the object content [contentStart, contentEnd) of `bytes`; none
// when it does not read as above (a text or the channel past the content, a text
// without its NUL, a form word other than the saved ones).
std::optional<CPRMidiTrackRouting> read(std::span<const std::byte> bytes, std::int64_t contentStart,
                                        std::int64_t contentEnd);

// The 1-based channel a stored channel value stands for: none for "Any" and for any
// value outside 0...15.
std::optional<std::int64_t> oneBasedChannel(std::int32_t stored);

// A MIDI track's channel names itself ("MidiChannel", "MidiChannel 2", ...: a u16 of the
// text's length with its NUL, the text, NUL) followed by eight bytes of its state, whose
// last byte holds the mute switch (kMutedFlag). The muted tracks of a Cubase 12 project
// hold it there and in the routing's switches.
inline constexpr std::uint8_t kMutedFlag = 0x04;
// The position of that last byte in a MIDI track's bytes; none unless exactly one such
// name stands there.
std::optional<std::int64_t> findChannelStateFlags(std::span<const std::byte> track);

}  // namespace CPRMidiTrackRoutings
