#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace QRBFileHop::detail {

// A persisted document mapped read-only, for reading it back without a copy
// of it on the heap. A reading that has passed a part of the text lets those
// pages go (releaseBefore): the memory of a process reading a large document
// then holds only the part being read, and a page read again comes back from
// the file. Nothing is ever written through the mapping.
class MappedDocument {
public:
    // Throws HopError::destinationNotReadable (opened = false when the file
    // cannot be opened, true when it cannot be measured or mapped).
    explicit MappedDocument(const std::filesystem::path& file);
    ~MappedDocument();
    MappedDocument(const MappedDocument&) = delete;
    MappedDocument& operator=(const MappedDocument&) = delete;

    std::string_view text() const { return {data_, size_}; }

    // Lets the pages wholly before `offset`, less a megabyte kept for a reader
    // that looks back a little, go. Only advice: the text stays readable whole.
    void releaseBefore(std::size_t offset) noexcept;

    // Starts a new reading from the front: what the last one let go may be
    // back in memory, and is let go again as this one passes it.
    void readFromStart() noexcept { released_ = 0; }

    // The SHA-256 of the whole text, read piece by piece, each piece let go once
    // digested (a reading from the start of its own).
    std::string sha256Hex();

private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t released_ = 0;  // bytes from the start already let go
};

}  // namespace QRBFileHop::detail
