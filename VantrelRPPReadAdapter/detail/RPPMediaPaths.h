#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace RPPAdapterDetail {

// The media path of an item or take resolved against the project folder: an
// absolute path, or any path without a folder, stays as written; a relative path
// is appended to the folder. Projects saved on Windows write relative paths
// with "\", which this host would read as part of a file name, so the
// separators of the relative part become "/".
std::string resolveMediaPath(std::string_view sourceFile, const std::optional<std::string>& projectFolder);

// True when the item is flagged as video and its file does not carry an audio
// extension (REAPER plays .m4a and other audio files through its video source).
bool isVideoMedia(bool isVideoFlag, std::string_view path);

// The channel count the external media tool reports for an existing file, or nothing.
std::optional<std::int64_t> mediaToolChannelCount(const std::string& resolvedPath);

}  // namespace RPPAdapterDetail
