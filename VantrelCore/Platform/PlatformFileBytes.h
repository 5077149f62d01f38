#pragma once

#include "VantrelCore/Platform/PlatformMappedFile.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

class ConversionCancellationToken;

// The bytes of a whole file for a reader: held in memory, or mapped from the file
// (PlatformMappedFile) for a file the job wrote itself. Readers see the same bytes
// either way; a copy shares the mapping.
class PlatformFileBytes {
public:
    PlatformFileBytes() = default;
    // Keeps the buffer itself, without a copy.
    PlatformFileBytes(std::vector<std::byte>&& bytes) noexcept : held_(std::move(bytes)) {}
    explicit PlatformFileBytes(PlatformMappedFile mapping);
    PlatformFileBytes& operator=(const std::vector<std::byte>& bytes);
    PlatformFileBytes& operator=(std::vector<std::byte>&& bytes) noexcept;

    // Maps the file at `path` when it can (PlatformMappedFile::map), else reads it as
    // PlatformFileIO::readFile does, with its bytes and its failures. Only for a file
    // this job wrote and still owns: see PlatformMappedFile. Throws what readFile
    // throws, and ConversionCancellationError when the token is set.
    static PlatformFileBytes readJustWrittenFile(const std::filesystem::path& path,
                                                 const ConversionCancellationToken* cancellation = nullptr);

    std::size_t size() const noexcept { return mapping_ ? mapping_->bytes().size() : held_.size(); }
    bool empty() const noexcept { return size() == 0; }
    const std::byte* data() const noexcept { return mapping_ ? mapping_->bytes().data() : held_.data(); }
    const std::byte* begin() const noexcept { return data(); }
    const std::byte* end() const noexcept { return data() + size(); }
    const std::byte& operator[](std::size_t i) const noexcept { return data()[i]; }
    // True when the bytes are the file's mapping.
    bool mapped() const noexcept { return mapping_ != nullptr; }

    // Lets go of the resident pages of a mapping that lie wholly inside [from, to), or of
    // all of them; they come back from the file when read again. Bytes held in memory
    // stay as they are. Never fails.
    void releaseResidentPages(std::size_t from, std::size_t to) const noexcept;
    void releaseResidentPages() const noexcept;

    // The bytes as a buffer to edit in place: a mapping is first copied into memory and
    // let go of.
    std::vector<std::byte>& editable();
    // The bytes as a buffer of their own (the held one itself, or a copy of a mapping),
    // leaving these empty.
    operator std::vector<std::byte>() &&;

private:
    std::vector<std::byte> held_;
    std::shared_ptr<const PlatformMappedFile> mapping_;
};
