#pragma once

#include "VantrelPTXWrite/Layout/PTXLayoutPlan.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Bytes and small integers of one track container that keep its length: the
// output flags behind the first empty 0x2037 block, the display bytes of a
// hidden track, the static mixer values and the mute, solo, solo-safe and
// active states. The first two never fail (a container without the structure is
// left as it is); the others throw BuildFailure (layout) naming the track when
// the container lacks the owner they write.
namespace PTXRoutingWriter {

// Offsets from the 0x5A marker of the static mixer block (content type 0x1029,
// size value 281, the first block of the main mixer state), as Pro Tools 2018 to
// 2024 save it: each value twice.
struct StaticMixerOffsets {
    static constexpr std::int64_t volume[2] = {10, 96};       // i32, tenths of a decibel
    static constexpr std::int64_t mute[2] = {14, 100};        // one byte, 0 or 1
    static constexpr std::int64_t pan[2] = {22, 108};         // i32, left (or only) channel, -100 ... 100
    static constexpr std::int64_t rightPan[2] = {50, 136};    // i32, right channel of a stereo track, -100 ... 100
};

// Audio, aux and routing-folder tracks get their surround flag, Instrument tracks
// both flags set; other kinds are left alone.
void writeTrackRouting(std::vector<std::byte>& container, const PTXLayoutPlan::TrackRow& row);

// Clears the two bytes of the track-display record (0x2015 inside 0x200A inside
// 0x200B or 0x200D, each above 100 bytes) found in [start, end).
void clearHiddenTrackDisplay(std::vector<std::byte>& container, std::int64_t start, std::int64_t end);

// The static volume (clamped to 32 bits) and pans (clamped to -100 ... 100; the
// right pan only for a track that is not mono) of the row, in the static mixer
// block. A row without any of them is left alone without decoding anything.
void writeStaticMixerValues(std::vector<std::byte>& container, const PTXLayoutPlan::TrackRow& row);

// Hidden display bytes, solo-safe, solo and mute bytes, and the active state of
// the track's kind (MIDI tracks their two MIDI active bytes).
void writeSoloAndActiveOwners(std::vector<std::byte>& container, const PTXLayoutPlan::TrackRow& row);

}  // namespace PTXRoutingWriter
