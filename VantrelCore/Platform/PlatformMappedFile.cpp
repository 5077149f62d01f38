#include "VantrelCore/Platform/PlatformMappedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::size_t pageSize() noexcept {
    static const auto size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

}  // namespace

std::optional<PlatformMappedFile> PlatformMappedFile::map(const std::filesystem::path& path) noexcept {
    int fd;
    // O_NONBLOCK: opening a named pipe for reading would wait for a writer; its kind
    // is then seen by fstat and it is not mapped.
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::nullopt;
    struct stat status;
    void* address = MAP_FAILED;
    std::size_t size = 0;
    // Only a regular file has a fixed size to map: a device such as /dev/zero would map
    // without end.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
        static_cast<std::uint64_t>(status.st_size) <= std::numeric_limits<std::size_t>::max()) {
        size = static_cast<std::size_t>(status.st_size);
        address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    }
    ::close(fd);  // the mapping keeps the file open
    if (address == MAP_FAILED)
        return std::nullopt;
    return PlatformMappedFile(static_cast<const std::byte*>(address), size);
}

PlatformMappedFile::PlatformMappedFile(PlatformMappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

PlatformMappedFile& PlatformMappedFile::operator=(PlatformMappedFile&& other) noexcept {
    if (this != &other) {
        if (data_ != nullptr)
            ::munmap(const_cast<std::byte*>(data_), size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

PlatformMappedFile::~PlatformMappedFile() {
    if (data_ != nullptr)
        ::munmap(const_cast<std::byte*>(data_), size_);
}

void PlatformMappedFile::releaseResidentPages(std::size_t from, std::size_t to) const noexcept {
    to = std::min(to, size_);
    if (data_ == nullptr || from >= to)
        return;
    const std::size_t page = pageSize();
    // The mapping starts on a page; the last page may end past the file, and is whole
    // in the mapping, so a range reaching the end takes it too.
    const std::size_t first = (from + page - 1) / page * page;
    const std::size_t end = to == size_ ? (size_ + page - 1) / page * page : to / page * page;
    if (end > first)
        ::madvise(const_cast<std::byte*>(data_) + first, end - first, MADV_DONTNEED);
}
