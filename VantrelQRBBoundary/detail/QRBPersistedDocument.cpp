/*
 * Reads a file in order into anonymous memory, checksumming the bytes as they come, while a
 * decoder works on that same memory. Two marks drive it: readAhead moves readIn_ up towards size_,
 * and releaseBefore follows with released_, never past readIn_. The decode helpers at the end tie
 * both to a progress callback, which releases behind the decoder and then reads ahead of it.
 * finishReading completes the checksum, and readAgain sets both marks back to zero and loads the
 * whole text.
 */
#include "VantrelQRBBoundary/detail/QRBPersistedDocument.h"

#include "VantrelQRBBoundary/QRBFileHop.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>

namespace QRBFileHop::detail {

namespace {

constexpr std::size_t kReadPiece = std::size_t{4} << 20;

// Memory is taken and handed back in large pages: a page fault every 4 KB costs
// more than the reading itself on virtualised hosts.
constexpr std::size_t kLargePage = std::size_t{2} << 20;

}  // namespace

PersistedDocument::PersistedDocument(const std::filesystem::path& file, std::int64_t expectedBytes,
                                     std::uint64_t checksumKey)
    : path_(file.string()), checksumKey_(checksumKey), checksum_(checksumKey) {
    descriptor_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor_ < 0) {
        throw HopError::destinationNotReadable(path_, false);
    }
    struct stat facts {};
    if (::fstat(descriptor_, &facts) != 0 || !S_ISREG(facts.st_mode) || facts.st_size < 0) {
        close();
        throw HopError::destinationNotReadable(path_, true);
    }
    // Compared before reserve(), so a file of another size costs no mapping.
    if (facts.st_size != expectedBytes) {
        close();
        throw HopError::persistedByteCountChanged(expectedBytes, static_cast<std::int64_t>(facts.st_size));
    }
    size_ = static_cast<std::size_t>(facts.st_size);
    reserve(size_);
}

PersistedDocument::PersistedDocument(int descriptor, std::string namedAs, std::size_t room,
                                     std::uint64_t checksumKey)
    : path_(std::move(namedAs)), descriptor_(descriptor), checksumKey_(checksumKey), checksum_(checksumKey) {
    // size_ is still 0, so readAhead reads nothing until writtenUpTo raises it. The flag keeps
    // readAhead from looking for bytes past an end that is still moving.
    sizeKnown_ = false;
    reserve(room);
}

void PersistedDocument::reserve(std::size_t bytes) {
    room_ = bytes;
    if (bytes == 0) {
        return;
    }
    // Memory of its own, taken only where read in, handed back page by page;
    // aligned to a large page, and asked to use them.
    mappedSize_ = bytes + kLargePage;
    void* memory =
        ::mmap(nullptr, mappedSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) {
        // No room for the text is running out of memory, for the caller to
        // name as such, not a file that cannot be read.
        const int error = errno;
        // errno was copied first, as the calls in close() may overwrite it.
        close();
        if (error == ENOMEM) throw std::bad_alloc();
        throw HopError::destinationNotReadable(path_, true);
    }
    mapped_ = static_cast<char*>(memory);
    const auto address = reinterpret_cast<std::uintptr_t>(mapped_);
    // The outer remainder makes the shift 0 for an address already aligned. One lying 4096 bytes
    // past a boundary moves up by 2 MiB - 4096, which the additional large page in mappedSize_
    // leaves room for.
    data_ = mapped_ + ((kLargePage - address % kLargePage) % kLargePage);
#ifdef MADV_HUGEPAGE
    ::madvise(data_, bytes / kLargePage * kLargePage, MADV_HUGEPAGE);
#endif
}

void PersistedDocument::writtenUpTo(std::size_t bytes, bool whole) {
    // Clamped, since readAhead fills data_ as far as size_ and the memory is reserved for room_
    // bytes.
    size_ = std::min(bytes, room_);
    sizeKnown_ = whole;
}

PersistedDocument::~PersistedDocument() { close(); }

// The failure paths of construction call this before they throw, as no destructor runs then. The
// fields are reset, so a second call does nothing.
void PersistedDocument::close() noexcept {
    if (mapped_ != nullptr) {
        ::munmap(mapped_, mappedSize_);
        mapped_ = nullptr;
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
        // pread takes its own offset and leaves the descriptor's position alone. It may return
        // fewer bytes than wanted, hence the loop; 0 means the end of the file.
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

void PersistedDocument::readAhead(std::size_t end) {
    // Callers may ask past the end: the decode progress adds 8 MiB to wherever it has reached.
    end = std::min(end, size_);
    while (readIn_ < end) {
        const std::size_t wanted = std::min(kReadPiece, end - readIn_);
        const std::size_t got = readAt(static_cast<std::int64_t>(readIn_), data_ + readIn_, wanted);
        if (got != wanted) {
            // Shortened since it was measured.
            throw HopError::persistedByteCountChanged(static_cast<std::int64_t>(size_),
                                                      static_cast<std::int64_t>(readIn_ + got));
        }
        // The checksum depends on byte order, and readIn_ moves on only after a full piece, so the
        // bytes are counted once and in sequence. From the start, an end of 10 MiB comes in as 4,
        // 4 and 2 MiB.
        checksum_.update(std::string_view(data_ + readIn_, got));
        readIn_ += got;
    }
    // Done once, when the final size is known and reached, also for an empty file. With 10 bytes
    // measured and 12 there now, the read at offset 10 returns a byte, and the error gets 10 and
    // 12.
    if (readIn_ == size_ && sizeKnown_ && !readWhole_) {
        char after = 0;
        if (readAt(static_cast<std::int64_t>(size_), &after, 1) != 0) {
            // Lengthened since it was measured.
            struct stat facts {};
            const std::int64_t now = ::fstat(descriptor_, &facts) == 0 ? static_cast<std::int64_t>(facts.st_size)
                                                                        : static_cast<std::int64_t>(size_) + 1;
            throw HopError::persistedByteCountChanged(static_cast<std::int64_t>(size_), now);
        }
        readWhole_ = true;
    }
}

std::uint64_t PersistedDocument::finishReading() {
    readAhead(size_);
    return checksum_.value();
}

void PersistedDocument::releaseBefore(std::size_t offset) noexcept {
    if (data_ == nullptr) {
        return;
    }
    // Capped at readIn_: if released_ ran ahead of the reading, pages filled later below it would
    // not be handed back. Offset 5 MiB with 12 MiB read in releases up to 4 MiB.
    const std::size_t end = std::min(offset, readIn_) / kLargePage * kLargePage;
    if (end <= released_) {
        return;
    }
    // Private anonymous pages: handed back, they read as zeros.
    ::madvise(data_ + released_, end - released_, MADV_DONTNEED);
    released_ = end;
}

void PersistedDocument::readAgain() {
    // Started afresh with the same key, as the bytes are counted from the first again; clearing
    // readWhole_ makes the look past the end run again too.
    checksum_ = TextChecksum(checksumKey_);
    readWhole_ = false;
    readIn_ = 0;
    released_ = 0;
    readAhead(size_);
}

namespace {

// Runs `decode` with the progress that reads the text in a step ahead of the
// decode and lets it go a megabyte behind; nothing when it fails for any reason
// but a HopError of the reading.
template <class Decode>
auto decodedAsRead(PersistedDocument& persisted, Decode&& decode) -> std::optional<decltype(decode(nullptr))> {
    constexpr std::size_t kReadAhead = std::size_t{8} << 20;
    constexpr std::size_t kKeptBehind = std::size_t{1} << 20;
    persisted.readAhead(kReadAhead);
    try {
        return decode([&](std::size_t doneWith, std::size_t reached) {
            // With the decoder at 20 MiB and done with 3 MiB, the bound is 19 MiB, which
            // releaseBefore rounds down to 18; the next line then reads up to 28 MiB. The test
            // against kKeptBehind keeps the unsigned subtraction from wrapping near the start.
            persisted.releaseBefore(std::max(doneWith, reached > kKeptBehind ? reached - kKeptBehind : 0));
            persisted.readAhead(reached + kReadAhead);
        });
    } catch (const HopError&) {
        throw;
    } catch (...) {
        // Running out of memory in the decode ends here as well, and looks the same to the caller
        // as malformed text.
        return std::nullopt;
    }
}

}  // namespace

// The view is taken once, before decoding, so size_ must already cover the whole document. A
// result says nothing about the checksum, whose value comes from finishReading.
std::optional<QRBSerialization::QRBDocument> decodeAsRead(PersistedDocument& persisted) {
    return decodedAsRead(persisted, [&](const QRBSerialization::DecodeProgress& progress) {
        return QRBSerialization::decode(persisted.text(), progress);
    });
}

// The session is given up to the decode, so a caller must not count on its contents afterwards,
// even when nothing is returned.
std::optional<QRBSerialization::ComparedDocument> decodeAsReadComparing(PersistedDocument& persisted,
                                                                        QRBSession&& session,
                                                                        const std::optional<std::string>& audioDir) {
    return decodedAsRead(persisted, [&](const QRBSerialization::DecodeProgress& progress) {
        return QRBSerialization::decodeComparing(persisted.text(), progress, std::move(session), audioDir);
    });
}

}  // namespace QRBFileHop::detail
