#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

// The identity, size and modification time of a file. Caches of facts read from
// a file keep the stamp they read it under, so that a changed file is read again.
// The file's identity (device and inode) is part of it because the clock behind
// modification times is coarse (a few milliseconds): a file replaced by a durable
// write, which always makes a new inode, must not look unchanged when the new
// file has the old size and lands within the same tick.
struct MediaFileStamp {
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const MediaFileStamp&, const MediaFileStamp&) = default;
};

// Returns the stamp of the file, or nothing when it cannot be read (a missing file).
std::optional<MediaFileStamp> mediaFileStamp(const std::filesystem::path& file);

struct stat;
// The stamp of the file whose status is given (as fstat fills it for an open file).
MediaFileStamp mediaFileStampOf(const struct stat& status);
