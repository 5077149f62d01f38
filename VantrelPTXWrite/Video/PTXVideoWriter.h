#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

// Video in a session.
namespace PTXVideoWriter {

// Returns the length of a QuickTime movie in whole frames at the session's frame
// rate (rounded, halves away from zero), from the time scale and duration of the
// movie header ("mvhd" in "moov", among the first 256 top-level atoms; only the
// first 16 MiB of "moov" are searched and the media data is never read).
// Returns nothing when the file does not give it: unreadable, no such atoms, a
// header cut short, a time scale of 0, or a count beyond 64 bits. Throws
// PTXVideoError (unknownFrameRate) for a frame rate the session cannot have.
std::optional<std::int64_t> probeMovieDuration(const std::filesystem::path& movie, std::string_view frameRate);

}  // namespace PTXVideoWriter
