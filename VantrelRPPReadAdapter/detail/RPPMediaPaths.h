#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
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
// The same path written into `joined`, whose room is kept for the next one: the
// media facts resolve every file of a session and keep the path in a store of their own.
// Returns where the relative part begins in `joined`, or npos when the path stays as written.
std::size_t resolveMediaPathInto(std::string& joined, std::string_view sourceFile,
                                 const std::optional<std::string>& projectFolder);

// The normal form of a resolved path, as PortableFilePath::normalize(resolved, made)
// gives it. `relativeAt` is what resolveMediaPathInto returned for it and
// `folderIsPlainNormal` whether the project folder is its own plain normal form
// (PortableFilePath::isPlainNormal): a relative part that is plainly normal and
// has no root of its own then leaves the whole path normal, told without looking
// over the folder again for each of a session's files.
std::string_view normalizedMediaPath(std::string_view resolved, std::size_t relativeAt, bool folderIsPlainNormal,
                                     std::string& made);

// True when the item is flagged as video and its file does not carry an audio
// extension (REAPER plays .m4a and other audio files through its video source).
bool isVideoMedia(bool isVideoFlag, std::string_view path);

// The slot hash of a media path in the open-addressed tables of a session's
// files (its low bits mixed as well as its high ones): eight bytes at a time,
// as the paths of tens of thousands of items are hashed several times each.
inline std::uint64_t mediaPathHash(std::string_view path) {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15;
    const char* at = path.data();
    std::size_t left = path.size();
    std::uint64_t hash = left * kMultiplier;
    for (std::uint64_t word = 0; left >= 8; at += 8, left -= 8) {
        std::memcpy(&word, at, 8);
        hash = std::rotl((hash ^ word) * kMultiplier, 29);
    }
    if (left != 0) {
        std::uint64_t word = 0;
        std::memcpy(&word, at, left);
        hash = std::rotl((hash ^ word) * kMultiplier, 29);
    }
    hash ^= hash >> 32;
    hash *= 0xD6E8FEB86659FD93;
    return hash ^ (hash >> 32);
}

// The channel count the external media tool reports for an existing file, or nothing.
std::optional<std::int64_t> mediaToolChannelCount(const std::string& resolvedPath);

}  // namespace RPPAdapterDetail
