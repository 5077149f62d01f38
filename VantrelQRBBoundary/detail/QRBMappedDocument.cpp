/*
 * Maps a regular file read-only and moves a release mark through it, so that pages already read
 * can leave memory. The constructor ends with a mapping, with none for an empty file, or with an
 * exception and the descriptor closed. Hashing goes through the same mark, released_, which only
 * moves forward until readFromStart sets it back to zero.
 */
#include "VantrelQRBBoundary/detail/QRBMappedDocument.h"

#include "VantrelQRBBoundary/QRBFileHop.h"

#include "VantrelCore/Platform/SHA256Digest.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <span>

namespace QRBFileHop::detail {

namespace {

constexpr std::size_t kKeptBehind = std::size_t{1} << 20;
constexpr std::size_t kDigestPiece = std::size_t{4} << 20;

std::size_t pageSize() {
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

}  // namespace

MappedDocument::MappedDocument(const std::filesystem::path& file) {
    const std::string pathText = file.string();
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        throw HopError::destinationNotReadable(pathText, false);
    }
    struct stat facts {};
    // A directory also opens read-only, so the type is checked here. No destructor runs for a
    // constructor that throws, so each failure closes the descriptor itself.
    if (::fstat(descriptor, &facts) != 0 || !S_ISREG(facts.st_mode) || facts.st_size < 0) {
        ::close(descriptor);
        throw HopError::destinationNotReadable(pathText, true);
    }
    size_ = static_cast<std::size_t>(facts.st_size);
    // mmap refuses a length of zero, so an empty file keeps data_ null and text() is an empty
    // view.
    if (size_ > 0) {
        void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, descriptor, 0);
        if (mapped == MAP_FAILED) {
            ::close(descriptor);
            throw HopError::destinationNotReadable(pathText, true);
        }
        data_ = static_cast<const char*>(mapped);
        // Read front to back: ask for read-ahead, not for keeping what was read.
        ::madvise(mapped, size_, MADV_SEQUENTIAL);
    }
    // The mapping stays valid without the descriptor.
    ::close(descriptor);
}

MappedDocument::~MappedDocument() {
    if (data_ != nullptr) {
        ::munmap(const_cast<char*>(data_), size_);
    }
}

void MappedDocument::releaseBefore(std::size_t offset) noexcept {
    if (data_ == nullptr || offset <= kKeptBehind) {
        return;
    }
    // Rounded down, so that a page still partly in use stays: with 4096-byte pages, an offset of 1
    // MiB + 5000 gives 4096.
    const std::size_t end = std::min(offset - kKeptBehind, size_) / pageSize() * pageSize();
    if (end <= released_) {
        return;
    }
    // A private mapping that was only read: its pages come back from the file.
    ::madvise(const_cast<char*>(data_) + released_, end - released_, MADV_DONTNEED);
    released_ = end;
}

std::string MappedDocument::sha256Hex() {
    readFromStart();
    SHA256Digest::Stream digest;
    for (std::size_t at = 0; at < size_; at += kDigestPiece) {
        const std::size_t length = std::min(kDigestPiece, size_ - at);
        digest.update(std::as_bytes(std::span<const char>(data_ + at, length)));
        // Adding kKeptBehind cancels what releaseBefore subtracts, so the digested piece goes at
        // once.
        releaseBefore(at + length + kKeptBehind);
    }
    return digest.finishHex();
}

}  // namespace QRBFileHop::detail
