#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

// The file operations of the REAPER writer. The writer touches the file system
// only through them, so a render can run against another file system in tests.
struct MediaFileServices {
    // Creates the folder with its missing parents; throws on failure.
    std::function<void(const std::filesystem::path&)> createDirectory;
    // True when any item exists at the path.
    std::function<bool(const std::filesystem::path&)> fileExists;
    // The size in bytes; 0 when it cannot be read.
    std::function<std::int64_t(const std::filesystem::path&)> fileSize;
    // The channel count of a WAV, RF64, AIFF or AIFC file; none when the header cannot be read.
    std::function<std::optional<std::int64_t>(const std::filesystem::path&)> channelCount;
    // Copies the file durably (temporary sibling, atomic replace); throws on failure.
    std::function<void(const std::filesystem::path& source, const std::filesystem::path& destination)> copyFile;
    // True when both files exist with the same size and the same bytes: only
    // then may a file already at a destination stand for the copy.
    std::function<bool(const std::filesystem::path&, const std::filesystem::path&)> sameContent;

    // The operations on the platform file system.
    static MediaFileServices platform();
};
