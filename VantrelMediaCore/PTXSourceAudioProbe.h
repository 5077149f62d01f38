#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// Looks into the audio files a Pro Tools session refers to, independently of the
// session file: the media key that ties a file on disk to its audio pool entry,
// and the channel numbering a recorder left in iXML. Only headers and the few
// chunks needed are read; nothing is cached, so files may be probed from several
// threads at once. Never fails: whatever cannot be read gives no result.
namespace PTXSourceAudioProbe {

// Returns the media key of a WAV, RF64 or AIFF file: 16 lower-case hexadecimal
// digits of the 8-byte material number its pool entry also carries, or nothing.
// An all-zero material number is no key: many files share it.
std::optional<std::string> readMediaKey(const std::filesystem::path& file);

// Returns how the recorder numbered the channels of a WAV or RF64 file
// (iXML CHANNEL_INDEX -> INTERLEAVE_INDEX), from an iXML chunk before the audio
// data; nothing when there is none.
std::optional<std::map<std::int64_t, std::int64_t>> probeRIFFChannelIndex(const std::filesystem::path& file);

// Returns the CHANNEL_INDEX -> INTERLEAVE_INDEX pairs of iXML text (a later
// track with the same channel index replaces an earlier one); nothing when none.
std::optional<std::map<std::int64_t, std::int64_t>> parseIXMLChannelIndices(std::string_view text);

}  // namespace PTXSourceAudioProbe
