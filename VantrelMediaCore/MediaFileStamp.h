#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

// The size and modification time of a file. Caches of facts read from a file
// keep the stamp they read it under, so that a changed file is read again.
struct MediaFileStamp {
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    friend bool operator==(const MediaFileStamp&, const MediaFileStamp&) = default;
};

// Returns the stamp of the file, or nothing when it cannot be read (a missing file).
std::optional<MediaFileStamp> mediaFileStamp(const std::filesystem::path& file);
