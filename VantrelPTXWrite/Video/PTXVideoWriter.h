#pragma once

#include "VantrelPTXWrite/Registry/PTXRegistry.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// Video in a session: the movie duration probe and the registry fix-up after
// the video and MIDI writers insert their blocks.
namespace PTXVideoWriter {

// Returns the length of a QuickTime movie in whole frames at the session's frame
// rate (rounded, halves away from zero), from the time scale and duration of the
// movie header ("mvhd" in "moov", among the first 256 top-level atoms; only the
// first 16 MiB of "moov" are searched and the media data is never read).
// Returns nothing when the file does not give it: unreadable, no such atoms, a
// header cut short, a time scale of 0, or a count beyond 64 bits. Throws
// PTXVideoError (unknownFrameRate) for a frame rate the session cannot have.
std::optional<std::int64_t> probeMovieDuration(const std::filesystem::path& movie, std::string_view frameRate);

// Moves the registry's addresses past a batch of insertions (offsets in the
// session as it was before them, `before`). An address moves by every insertion
// before it; with `startInclusive` also by one exactly at it; otherwise, when it
// points at a block of `before`, also by one inside the block's first size bytes
// (up to and including its end for the fields of a track registry row other than
// its owner site). Throws PTXVideoError (registry) when the session has no single
// registry, the registry does not parse, or a moved address does not fit its
// field: a session is never left with addresses that were not moved.
void fixDerivedAddresses(std::vector<std::byte>& session, std::span<const std::byte> before,
                         std::span<const PTXRegistry::Insertion> insertions, bool startInclusive);

}  // namespace PTXVideoWriter
