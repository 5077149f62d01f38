/*
 * Owns a C stream through one unique_ptr, which open fills and close or the destructor empties.
 * Once it is null, reads give 0 bytes, while seeks, size queries and non-empty writes report
 * failure. Reads and writes move one shared position.
 */
#include "VantrelMediaCore/MediaFileStream.h"

#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/PlatformSeek.h"

#include <unistd.h>

void MediaFileStream::Closer::operator()(std::FILE* stream) const noexcept {
    // The result is dropped here: a last flush that fails on destruction is seen only by callers
    // of close().
    std::fclose(stream);
}

std::optional<MediaFileStream> MediaFileStream::open(const std::filesystem::path& file, const char* mode) {
    std::FILE* stream = PlatformFileIO::openFile(file, mode);
    if (stream == nullptr) {
        return std::nullopt;
    }
    return MediaFileStream(stream);
}

std::size_t MediaFileStream::read(std::span<std::byte> bytes) {
    if (bytes.empty() || !stream_) {
        return 0;
    }
    return std::fread(bytes.data(), 1, bytes.size(), stream_.get());
}

std::size_t MediaFileStream::readAppend(std::vector<std::byte>& into, std::size_t count) {
    const auto start = into.size();
    into.resize(start + count);
    const auto got = read(std::span(into).subspan(start));
    // Cuts the unread tail: 10 bytes held, 8 asked and 3 read grow to 18, then end at 13.
    into.resize(start + got);
    return got;
}

bool MediaFileStream::write(std::span<const std::byte> bytes) {
    if (bytes.empty()) {
        return true;
    }
    return stream_ && std::fwrite(bytes.data(), 1, bytes.size(), stream_.get()) == bytes.size();
}

bool MediaFileStream::seek(std::uint64_t offset) {
    // A larger offset would turn negative in the signed cast.
    if (!stream_ || offset > static_cast<std::uint64_t>(INT64_MAX)) {
        return false;
    }
    return PlatformSeek::seekToOffset(stream_.get(), static_cast<std::int64_t>(offset)) == 0;
}

std::optional<std::uint64_t> MediaFileStream::size() {
    if (!stream_) {
        return std::nullopt;
    }
    const off_t here = ::ftello(stream_.get());
    if (here < 0 || ::fseeko(stream_.get(), 0, SEEK_END) != 0) {
        return std::nullopt;
    }
    const off_t end = ::ftello(stream_.get());
    // Seeks back before testing `end`, so the position is restored even when ftello failed.
    if (::fseeko(stream_.get(), here, SEEK_SET) != 0 || end < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(end);
}

bool MediaFileStream::hasError() const {
    return stream_ && std::ferror(stream_.get()) != 0;
}

bool MediaFileStream::flushToDisk() {
    // fflush comes first: fsync does not see bytes still in the stream's own buffer.
    return stream_ && std::fflush(stream_.get()) == 0 && ::fsync(::fileno(stream_.get())) == 0;
}

bool MediaFileStream::close() {
    if (!stream_) {
        return true;
    }
    // Released first, as fclose ends the stream even when it fails; the destructor must not close
    // it again.
    return std::fclose(stream_.release()) == 0;
}
