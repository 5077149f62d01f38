#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// An owned C stream over a media file, for the readers and writers of this area
// that seek and stream through files too large to hold in memory.
class MediaFileStream {
public:
    // Opens the file with a C stream mode ("rb", "wb"); nothing when it does not open.
    static std::optional<MediaFileStream> open(const std::filesystem::path& file, const char* mode);

    // Reads up to `bytes.size()` bytes, fewer only at the end of the file or on a
    // read error (see hasError). Returns the count read.
    std::size_t read(std::span<std::byte> bytes);

    // Appends up to `count` bytes read from the current position to `into`; returns the count read.
    std::size_t readAppend(std::vector<std::byte>& into, std::size_t count);

    // Writes all bytes; false on a short write.
    bool write(std::span<const std::byte> bytes);

    // Moves to an absolute offset; false when the stream refuses.
    bool seek(std::uint64_t offset);

    // Returns the length of the file (the position is kept), or nothing.
    std::optional<std::uint64_t> size();

    // True after a failed read or write (the stream's error indicator).
    bool hasError() const;

    // Flushes buffered output and the file's data to the storage device; false on failure.
    bool flushToDisk();

    // Closes the stream; false when closing reports a failure. Later calls do nothing.
    bool close();

    std::FILE* handle() const { return stream_.get(); }

private:
    struct Closer {
        void operator()(std::FILE* stream) const noexcept;
    };
    explicit MediaFileStream(std::FILE* stream) : stream_(stream) {}
    std::unique_ptr<std::FILE, Closer> stream_;
};
