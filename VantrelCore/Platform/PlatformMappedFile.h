#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>

// A whole regular file mapped read-only into memory, for a reader that goes over
// bytes it has no need to hold: its pages come from the system's file cache as they
// are touched, and releaseResidentPages gives them back while the mapping stays.
//
// A mapped file that another process truncates while it is read raises SIGBUS, which
// no reader can turn into an error: map only a file this process wrote itself and
// still owns (a job's just-written target), never a user's file.
class PlatformMappedFile {
public:
    // Maps the whole file, or returns nothing when it cannot: missing or unreadable,
    // no regular file (a folder, a named pipe, a device), empty, or refused by the
    // system (no room for the mapping, a file system that does not map). Opens a
    // named pipe without waiting. Never fails.
    static std::optional<PlatformMappedFile> map(const std::filesystem::path& path) noexcept;

    PlatformMappedFile(PlatformMappedFile&& other) noexcept;
    PlatformMappedFile& operator=(PlatformMappedFile&& other) noexcept;
    PlatformMappedFile(const PlatformMappedFile&) = delete;
    PlatformMappedFile& operator=(const PlatformMappedFile&) = delete;
    ~PlatformMappedFile();

    // The file's bytes. A file replaced by a rename keeps them; one written over in
    // place, as the engine never writes its own, would show the new bytes.
    std::span<const std::byte> bytes() const noexcept { return {data_, size_}; }

    // Lets the system take back the resident pages that lie wholly inside [from, to)
    // of the bytes (clamped to them); a later read of them brings them back from the
    // file, unchanged. Only advice: never fails.
    void releaseResidentPages(std::size_t from, std::size_t to) const noexcept;
    // The same for every page of the mapping.
    void releaseResidentPages() const noexcept { releaseResidentPages(0, size_); }

private:
    PlatformMappedFile(const std::byte* data, std::size_t size) noexcept : data_(data), size_(size) {}

    const std::byte* data_ = nullptr;
    std::size_t size_ = 0;
};
