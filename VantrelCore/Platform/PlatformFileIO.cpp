#include "VantrelCore/Platform/PlatformFileIO.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Platform/PlatformAtomicReplace.h"
#include "VantrelCore/Platform/PlatformErrorText.h"
#include "VantrelCore/Platform/PlatformFileSystem.h"
#include "VantrelCore/Platform/PlatformMemory.h"
#include "VantrelCore/Platform/PlatformScratchFiles.h"
#include "VantrelCore/Platform/UUIDText.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <limits>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static_assert(sizeof(off_t) == 8, "file offsets must be 64-bit");

namespace PlatformFileIO {
namespace {

std::string failureMessage(Failure::Kind kind, const std::string& path, const std::string& reason) {
    std::string message = (kind == Failure::Kind::readFailed ? "Could not read file: " : "Could not write file: ") + path;
    if (!reason.empty())
        message += ": " + reason;
    return message;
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
    // Gives the descriptor up: the destructor will not close it.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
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

// What a file that is no regular file is, for the message that refuses it.
const char* kindOfNonRegularFile(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "no ordinary file";
}

// Reads in pieces so that a cancel is seen within one piece of a large file.
constexpr std::size_t kReadPieceBytes = std::size_t{4} << 20;

// Reads exactly the size the file had when it was opened. A device or a pipe
// would have no such size and could be read, or waited on, without end: only
// regular files are read. `Bytes` is a vector of bytes, zeroed as it grows or not.
template <class Bytes>
Bytes readOpenFile(int fd, const std::string& path, const ConversionCancellationToken* cancellation) {
    struct stat status;
    if (::fstat(fd, &status) != 0)
        throw Failure(Failure::Kind::readFailed, path, errno);
    if (!S_ISREG(status.st_mode)) {
        throw Failure(Failure::Kind::readFailed, path, S_ISDIR(status.st_mode) ? EISDIR : EINVAL,
                      std::string("it is ") + kindOfNonRegularFile(status.st_mode) + ", not a regular file");
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);
    const std::string tooLarge = "not enough memory for its " + std::to_string(size) + " bytes";
    if (size > Bytes().max_size())
        throw Failure(Failure::Kind::readFailed, path, EFBIG, tooLarge);
    // Reserved whole but filled piece by piece: zeroing 50 MB at once is itself
    // a step longer than a cancel may wait.
    Bytes bytes;
    try {
        bytes.reserve(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        throw Failure(Failure::Kind::readFailed, path, ENOMEM, tooLarge);
    } catch (const std::length_error&) {
        throw Failure(Failure::Kind::readFailed, path, ENOMEM, tooLarge);
    }
    const auto total = static_cast<std::size_t>(size);
    PlatformMemory::adviseLargePages(bytes.data(), total);
    for (std::size_t done = 0; done < total;) {
        if (cancellation != nullptr)
            cancellation->throwIfCancelled();
        const std::size_t piece = std::min(kReadPieceBytes, total - done);
        bytes.resize(done + piece);  // within the reserved capacity: no allocation
        const std::int64_t count = readFully(fd, bytes.data() + done, piece);
        if (count < 0)
            throw Failure(Failure::Kind::readFailed, path, errno);
        // A file that shrank while being read would otherwise come back padded with zeros.
        if (static_cast<std::size_t>(count) != piece)
            throw Failure(Failure::Kind::readFailed, path, EIO,
                          "it shrank to " + std::to_string(done + static_cast<std::size_t>(count)) +
                              " bytes while being read (it had " + std::to_string(size) + ")");
        done += piece;
    }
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
    explicit TemporaryFileCleanup(std::filesystem::path temporary) : path(std::move(temporary)) {}
    TemporaryFileCleanup(const TemporaryFileCleanup&) = delete;
    TemporaryFileCleanup& operator=(const TemporaryFileCleanup&) = delete;
    std::filesystem::path path;
    // Registered before the file is created, for the exits that skip this destructor.
    PlatformScratchFiles::Registration scratch{path};
    ~TemporaryFileCleanup() { PlatformFileSystem::deleteFileIfPresent(path); }
};

}  // namespace

Failure::Failure(Kind kind, std::string path, int code, std::string reason)
    : VantrelError(failureMessage(kind, path, reason)), kind(kind), path(std::move(path)), code(code) {}

namespace {

template <class Bytes>
Bytes readRegularFile(const std::filesystem::path& path, const ConversionCancellationToken* cancellation) {
    const std::string pathText = path.string();
    // Opening a FIFO for reading waits for a writer, possibly forever; O_NONBLOCK
    // opens it at once, and the file's kind is then checked before any read.
    FileDescriptor fd(openRetrying(path, O_RDONLY | O_NONBLOCK));
    if (fd.get() < 0)
        throw Failure(Failure::Kind::readFailed, pathText, errno);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw Failure(Failure::Kind::readFailed, pathText, errno);
    return readOpenFile<Bytes>(fd.get(), pathText, cancellation);
}

}  // namespace

std::vector<std::byte> readFile(const std::filesystem::path& path, const ConversionCancellationToken* cancellation) {
    return readRegularFile<std::vector<std::byte>>(path, cancellation);
}

PlatformMemory::UninitialisedBytes readFileUninitialised(const std::filesystem::path& path,
                                                         const ConversionCancellationToken* cancellation) {
    return readRegularFile<PlatformMemory::UninitialisedBytes>(path, cancellation);
}

bool isReadable(const std::filesystem::path& path) noexcept {
    return PlatformFileSystem::isReadableAtPath(path.native());
}

// A stream for reading only: a regular file or nothing. Opening a named pipe
// would wait for a writer, and a device would never end.
std::FILE* openRegularFileForReading(const std::filesystem::path& path, const std::string& mode) {
    FileDescriptor fd(openRetrying(path, O_RDONLY | O_NONBLOCK));
    if (fd.get() < 0)
        return nullptr;
    struct stat status;
    if (::fstat(fd.get(), &status) != 0)
        return nullptr;
    if (!S_ISREG(status.st_mode)) {
        errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        return nullptr;
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return nullptr;
    std::FILE* stream = ::fdopen(fd.get(), mode.c_str());
    if (stream != nullptr)
        fd.release();
    return stream;
}

std::FILE* openFile(const std::filesystem::path& path, std::string_view mode) {
    std::string closeOnExecMode(mode);
    if (closeOnExecMode.find('e') == std::string::npos)
        closeOnExecMode += 'e';
    if (mode.starts_with('r') && mode.find('+') == std::string_view::npos)
        return openRegularFileForReading(path, closeOnExecMode);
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

std::optional<std::string> specialFileAt(const std::filesystem::path& path) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode) || S_ISDIR(status.st_mode))
        return std::nullopt;
    return std::string(kindOfNonRegularFile(status.st_mode));
}

void startWriteback(int fd, std::uint64_t offset, std::uint64_t count) noexcept {
    if (fd < 0 || count == 0 || offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ||
        count > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - offset)
        return;
    // Only a start: a file system that cannot do it (or a descriptor of no file)
    // refuses, and the sync does all the work as it did.
    (void)::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(count), SYNC_FILE_RANGE_WRITE);
}

namespace {

// Writes the pieces of a durable write to its temporary, and starts the
// writeback of each kWritebackPieceBytes written while the rest is still being
// written: a project of a few hundred MiB written as a whole and synced after
// left its sync waiting on all of it.
class DurableWriter {
public:
    explicit DurableWriter(int fd) : fd_(fd) {}

    // False with errno set when a write fails.
    bool write(const std::byte* data, std::size_t size) {
        while (size > 0) {
            const std::size_t piece = std::min<std::size_t>(size, kWritebackPieceBytes - (written_ - started_));
            if (!writeFully(fd_, data, piece))
                return false;
            data += piece;
            size -= piece;
            written_ += piece;
            if (written_ - started_ >= kWritebackPieceBytes) {
                startWriteback(fd_, started_, written_ - started_);
                started_ = written_;
            }
        }
        return true;
    }

private:
    int fd_;
    std::uint64_t written_ = 0;
    std::uint64_t started_ = 0;  // the writeback was started for the bytes before it
};

}  // namespace

namespace {

// The steps of a durable write before its rename: the refusal of a special file
// at the destination, the folder, and the temporary (registered in `temporary`,
// which removes it when it goes) written, synced and closed.
void writeTemporary(const TextProducer& produce, const std::filesystem::path& destination,
                    std::optional<TemporaryFileCleanup>& temporary) {
    if (const auto kind = specialFileAt(destination))
        throw Failure(Failure::Kind::writeFailed, destination.string(), EEXIST, "it is " + *kind + ", not a regular file");
    PlatformFileSystem::createDirectories(destination.parent_path());

    temporary.emplace(temporarySiblingPath(destination));
    // The temporary's name is ours, not the user's: the message names the destination.
    auto fail = [&](int code) {
        throw Failure(Failure::Kind::writeFailed, destination.string(), code, PlatformErrorText::reasonInWords(code));
    };

    // O_EXCL: the fresh UUID name must not be anyone else's file, not even through a link.
    FileDescriptor fd(openRetrying(temporary->path, O_WRONLY | O_CREAT | O_EXCL, 0644));
    if (fd.get() < 0)
        fail(errno);
    DurableWriter writer(fd.get());
    produce([&](std::string_view piece) {
        if (!writer.write(reinterpret_cast<const std::byte*>(piece.data()), piece.size())) {
            const int code = errno;
            fd.close();
            fail(code);
        }
    });
    const int syncResult = ::fsync(fd.get());
    const int syncCode = errno;
    const int closeResult = fd.close();
    if (syncResult != 0)
        fail(syncCode);
    if (closeResult != 0)
        fail(errno);
}

TextProducer wholeBytes(std::span<const std::byte> bytes) {
    return [bytes](const PieceWriter& write) {
        write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    };
}

}  // namespace

void writeDurablyInPieces(const TextProducer& produce, const std::filesystem::path& destination) {
    std::optional<TemporaryFileCleanup> temporary;
    writeTemporary(produce, destination, temporary);
    PlatformAtomicReplace::replaceItem(temporary->path, destination);
}

void writeDurably(std::span<const std::byte> bytes, const std::filesystem::path& destination) {
    writeDurablyInPieces(wholeBytes(bytes), destination);
}

void writeDurably(std::string_view text, const std::filesystem::path& destination) {
    writeDurably(std::as_bytes(std::span<const char>(text.data(), text.size())), destination);
}

struct DurableWriteBeside::State {
    std::span<const std::byte> bytes;
    std::filesystem::path destination;
    // The temporary and what the write on its thread met are read only once the
    // thread is joined.
    std::optional<TemporaryFileCleanup> temporary;
    std::exception_ptr failure;
    std::thread thread;
    bool onItsOwnThread = false;
    bool done = false;  // finished or abandoned

    // The write up to the rename; a failure removes the temporary (as writeDurably's
    // leaves none) and is kept for `finish`.
    void writeTemporaryKeepingFailure() noexcept {
        try {
            writeTemporary(wholeBytes(bytes), destination, temporary);
        } catch (...) {
            temporary.reset();
            failure = std::current_exception();
        }
    }
    void join() noexcept {
        if (thread.joinable())
            thread.join();
    }
};

DurableWriteBeside::DurableWriteBeside(std::span<const std::byte> bytes, std::filesystem::path destination,
                                       bool onItsOwnThread)
    : state_(std::make_unique<State>()) {
    state_->bytes = bytes;
    state_->destination = std::move(destination);
    // A write that would make the folder makes it only once it is finished: one
    // abandoned leaves no folder behind.
    std::error_code ignored;
    if (!onItsOwnThread || !std::filesystem::is_directory(state_->destination.parent_path(), ignored))
        return;
    try {
        state_->thread = std::thread([state = state_.get()] { state->writeTemporaryKeepingFailure(); });
        state_->onItsOwnThread = true;
    } catch (const std::system_error&) {
        // No thread to be had: the write is made by `finish`, on the caller's.
    }
}

DurableWriteBeside::DurableWriteBeside(DurableWriteBeside&&) noexcept = default;

DurableWriteBeside& DurableWriteBeside::operator=(DurableWriteBeside&& other) noexcept {
    if (this != &other) {
        abandon();
        state_ = std::move(other.state_);
    }
    return *this;
}

DurableWriteBeside::~DurableWriteBeside() {
    abandon();
}

void DurableWriteBeside::finish() {
    assert(state_ && !state_->done);
    State& state = *state_;
    state.done = true;
    if (!state.onItsOwnThread) {
        writeDurably(state.bytes, state.destination);
        return;
    }
    state.join();
    if (state.failure)
        std::rethrow_exception(state.failure);
    // Published or not, no temporary stays once the rename returns or throws.
    struct RemoveTemporary {
        std::optional<TemporaryFileCleanup>& temporary;
        ~RemoveTemporary() { temporary.reset(); }
    } removeTemporary{state.temporary};
    PlatformAtomicReplace::replaceItem(state.temporary->path, state.destination);
}

void DurableWriteBeside::abandon() noexcept {
    if (!state_ || state_->done)
        return;
    state_->done = true;
    state_->join();
    state_->temporary.reset();
}

}  // namespace PlatformFileIO
