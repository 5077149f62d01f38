#include "VantrelQRBBoundary/detail/QRBPersistedDocument.h"

#include "VantrelQRBBoundary/QRBFileHop.h"

#include "VantrelCore/Platform/SHA256Digest.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>

namespace QRBFileHop::detail {

namespace {

constexpr std::size_t kReadPiece = std::size_t{4} << 20;

std::size_t pageSize() {
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

}  // namespace

PersistedDocument::PersistedDocument(const std::filesystem::path& file, std::int64_t expectedBytes)
    : path_(file.string()) {
    descriptor_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor_ < 0) {
        throw HopError::destinationNotReadable(path_, false);
    }
    struct stat facts {};
    if (::fstat(descriptor_, &facts) != 0 || !S_ISREG(facts.st_mode) || facts.st_size < 0) {
        ::close(descriptor_);
        throw HopError::destinationNotReadable(path_, true);
    }
    if (facts.st_size != expectedBytes) {
        ::close(descriptor_);
        throw HopError::persistedByteCountChanged(expectedBytes, static_cast<std::int64_t>(facts.st_size));
    }
    size_ = static_cast<std::size_t>(facts.st_size);
    if (size_ > 0) {
        // Memory of its own that can be handed back page by page (releaseBefore).
        void* memory = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                              -1, 0);
        if (memory == MAP_FAILED) {
            ::close(descriptor_);
            throw HopError::destinationNotReadable(path_, true);
        }
        data_ = static_cast<char*>(memory);
    }
    try {
        readWhole(true);
    } catch (...) {
        close();
        throw;
    }
}

PersistedDocument::~PersistedDocument() { close(); }

void PersistedDocument::close() noexcept {
    if (data_ != nullptr) {
        ::munmap(data_, size_);
        data_ = nullptr;
    }
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

std::size_t PersistedDocument::readAt(std::int64_t offset, char* into, std::size_t wanted) const {
    std::size_t done = 0;
    while (done < wanted) {
        const ssize_t got = ::pread(descriptor_, into + done, wanted - done, static_cast<off_t>(offset) +
                                                                                  static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw HopError::destinationNotReadable(path_, true);
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void PersistedDocument::readWhole(bool digest) {
    SHA256Digest::Stream sha;
    for (std::size_t at = 0; at < size_;) {
        const std::size_t wanted = std::min(kReadPiece, size_ - at);
        const std::size_t got = readAt(static_cast<std::int64_t>(at), data_ + at, wanted);
        if (got != wanted) {
            // Shortened while it was read.
            throw HopError::persistedByteCountChanged(static_cast<std::int64_t>(size_),
                                                      static_cast<std::int64_t>(at + got));
        }
        if (digest) {
            sha.update(std::as_bytes(std::span<const char>(data_ + at, got)));
        }
        at += got;
    }
    char after = 0;
    if (readAt(static_cast<std::int64_t>(size_), &after, 1) != 0) {
        // Lengthened while it was read.
        struct stat facts {};
        const std::int64_t now = ::fstat(descriptor_, &facts) == 0 ? static_cast<std::int64_t>(facts.st_size)
                                                                    : static_cast<std::int64_t>(size_) + 1;
        throw HopError::persistedByteCountChanged(static_cast<std::int64_t>(size_), now);
    }
    if (digest) {
        sha256_ = sha.finishHex();
    }
    released_ = 0;
}

void PersistedDocument::releaseBefore(std::size_t offset) noexcept {
    if (data_ == nullptr) {
        return;
    }
    const std::size_t end = std::min(offset, size_) / pageSize() * pageSize();
    if (end <= released_) {
        return;
    }
    // Private anonymous pages: handed back, they read as zeros.
    ::madvise(data_ + released_, end - released_, MADV_DONTNEED);
    released_ = end;
}

void PersistedDocument::readAgain() { readWhole(false); }

}  // namespace QRBFileHop::detail
