#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace QRBFileHop::detail {

// A persisted document read back into memory of its own, digested as it is
// read: what another process does to the file afterwards (shortening it
// included) cannot reach the text being decoded. A reading that is done with a
// part of the text lets those pages go (releaseBefore); readAgain brings the
// whole text back from the file. The file stays open for readAt.
class PersistedDocument {
public:
    // Reads the file whole. Throws HopError: destinationNotReadable (opened =
    // false when the file cannot be opened, true when it cannot be measured or
    // read), persistedByteCountChanged when it does not hold `expectedBytes`
    // bytes, or holds another count by the end of the reading.
    PersistedDocument(const std::filesystem::path& file, std::int64_t expectedBytes);
    ~PersistedDocument();
    PersistedDocument(const PersistedDocument&) = delete;
    PersistedDocument& operator=(const PersistedDocument&) = delete;

    std::string_view text() const { return {data_, size_}; }
    // The SHA-256 of the text as read.
    const std::string& sha256Hex() const { return sha256_; }

    // Lets the whole pages before `offset` go: they read as zeros until
    // readAgain. A caller's promise that it is done with them.
    void releaseBefore(std::size_t offset) noexcept;
    bool released() const { return released_ > 0; }
    // Reads the whole text from the file again, with the constructor's checks
    // (the digest is not taken again).
    void readAgain();

    // Reads up to `wanted` bytes of the file as it stands now, from `offset`;
    // fewer only at its end. Throws HopError::destinationNotReadable.
    std::size_t readAt(std::int64_t offset, char* into, std::size_t wanted) const;

private:
    void readWhole(bool digest);
    void close() noexcept;

    std::string path_;
    int descriptor_ = -1;
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t released_ = 0;  // bytes from the start let go
    std::string sha256_;
};

}  // namespace QRBFileHop::detail
