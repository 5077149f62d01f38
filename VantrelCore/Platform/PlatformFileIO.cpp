#include "VantrelCore/Platform/PlatformFileIO.h"

#include "VantrelCore/Platform/PlatformAtomicReplace.h"
#include "VantrelCore/Platform/PlatformFileSystem.h"
#include "VantrelCore/Platform/UUIDText.h"

#include <cerrno>
#include <new>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static_assert(sizeof(off_t) == 8, "file offsets must be 64-bit");

namespace PlatformFileIO {
namespace {

std::string failureMessage(Failure::Kind kind, const std::string& path) {
    return (kind == Failure::Kind::readFailed ? "Could not read file: " : "Could not write file: ") + path;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now and returns close's result; the destructor will not close again.
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

int openRetrying(const std::filesystem::path& path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Reads up to `size` bytes; returns the count read (short only at end of file) or -1 with errno set.
std::int64_t readFully(int fd, std::byte* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count = ::read(fd, data + done, size - done);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (count == 0)
            break;
        done += static_cast<std::size_t>(count);
    }
    return static_cast<std::int64_t>(done);
}

bool writeFully(int fd, const std::byte* data, std::size_t size) {
    while (size > 0) {
        const ssize_t count = ::write(fd, data, size);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

// Pipes and devices report no size; read them until they end.
std::vector<std::byte> readStream(int fd, const std::string& path) {
    std::vector<std::byte> bytes;
    std::size_t used = 0;
    for (;;) {
        bytes.resize(used + (std::size_t{1} << 16));
        const std::int64_t count = readFully(fd, bytes.data() + used, bytes.size() - used);
        if (count < 0)
            throw Failure(Failure::Kind::readFailed, path, errno);
        used += static_cast<std::size_t>(count);
        if (used < bytes.size()) {
            bytes.resize(used);
            return bytes;
        }
    }
}

std::vector<std::byte> readOpenFile(int fd, const std::string& path) {
    struct stat status;
    if (::fstat(fd, &status) != 0)
        throw Failure(Failure::Kind::readFailed, path, errno);
    if (S_ISDIR(status.st_mode))
        throw Failure(Failure::Kind::readFailed, path, EISDIR);
    if (!S_ISREG(status.st_mode))
        return readStream(fd, path);
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (size > std::vector<std::byte>().max_size())
        throw Failure(Failure::Kind::readFailed, path, EFBIG);
    std::vector<std::byte> bytes(static_cast<std::size_t>(size));
    const std::int64_t count = readFully(fd, bytes.data(), bytes.size());
    if (count < 0)
        throw Failure(Failure::Kind::readFailed, path, errno);
    // A file that shrank while being read would otherwise come back padded with zeros.
    if (static_cast<std::uint64_t>(count) != size)
        throw Failure(Failure::Kind::readFailed, path, EIO);
    return bytes;
}

// File names are limited to 255 bytes; the temporary name adds 46 bytes to the
// destination's. The kept part of the name is cut at a UTF-8 character boundary.
constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kTemporaryNameExtra = 1 + 1 + 36 + 8;  // ".", ".", UUID, ".partial"

std::string shortenedName(std::string name) {
    if (name.size() + kTemporaryNameExtra <= kMaxNameBytes)
        return name;
    std::size_t keep = kMaxNameBytes - kTemporaryNameExtra;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    name.resize(keep);
    return name;
}

struct TemporaryFileCleanup {
    std::filesystem::path path;
    ~TemporaryFileCleanup() { PlatformFileSystem::deleteFileIfPresent(path); }
};

}  // namespace

Failure::Failure(Kind kind, std::string path, int code)
    : VantrelError(failureMessage(kind, path)), kind(kind), path(std::move(path)), code(code) {}

std::vector<std::byte> readFile(const std::filesystem::path& path) {
    const std::string pathText = path.string();
    // Opening a FIFO for reading waits for a writer, possibly forever; O_NONBLOCK
    // opens it at once, and a FIFO without a writer then reads as empty.
    FileDescriptor fd(openRetrying(path, O_RDONLY | O_NONBLOCK));
    if (fd.get() < 0)
        throw Failure(Failure::Kind::readFailed, pathText, errno);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw Failure(Failure::Kind::readFailed, pathText, errno);
    try {
        return readOpenFile(fd.get(), pathText);
    } catch (const std::bad_alloc&) {
        throw Failure(Failure::Kind::readFailed, pathText, ENOMEM);
    } catch (const std::length_error&) {
        throw Failure(Failure::Kind::readFailed, pathText, ENOMEM);
    }
}

bool isReadable(const std::filesystem::path& path) noexcept {
    return PlatformFileSystem::isReadableAtPath(path.native());
}

std::FILE* openFile(const std::filesystem::path& path, std::string_view mode) {
    std::string closeOnExecMode(mode);
    if (closeOnExecMode.find('e') == std::string::npos)
        closeOnExecMode += 'e';
    std::FILE* stream = std::fopen(path.c_str(), closeOnExecMode.c_str());
    if (stream == nullptr)
        return nullptr;
    struct stat status;
    if (::fstat(::fileno(stream), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(stream);
        errno = EISDIR;
        return nullptr;
    }
    return stream;
}

std::filesystem::path temporarySiblingPath(const std::filesystem::path& destination) {
    std::string name(".");
    name += shortenedName(destination.filename().string());
    name += '.';
    name += UUIDText::generate();
    name += ".partial";
    return destination.parent_path() / name;
}

void writeDurably(std::span<const std::byte> bytes, const std::filesystem::path& destination) {
    PlatformFileSystem::createDirectories(destination.parent_path());

    const TemporaryFileCleanup temporary{temporarySiblingPath(destination)};
    const std::string temporaryText = temporary.path.string();
    auto fail = [&](int code) { throw Failure(Failure::Kind::writeFailed, temporaryText, code); };

    // O_EXCL: the fresh UUID name must not be anyone else's file, not even through a link.
    FileDescriptor fd(openRetrying(temporary.path, O_WRONLY | O_CREAT | O_EXCL, 0644));
    if (fd.get() < 0)
        fail(errno);
    if (!writeFully(fd.get(), bytes.data(), bytes.size())) {
        const int code = errno;
        fd.close();
        fail(code);
    }
    const int syncResult = ::fsync(fd.get());
    const int syncCode = errno;
    const int closeResult = fd.close();
    if (syncResult != 0)
        fail(syncCode);
    if (closeResult != 0)
        fail(errno);

    PlatformAtomicReplace::replaceItem(temporary.path, destination);
}

void writeDurably(std::string_view text, const std::filesystem::path& destination) {
    writeDurably(std::as_bytes(std::span<const char>(text.data(), text.size())), destination);
}

}  // namespace PlatformFileIO
