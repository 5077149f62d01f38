/*
 * Serves byte ranges of one media file from the cheapest source that holds them: the kept head,
 * then a range kept behind it, then the file itself. The snapshot is taken once at construction,
 * and its size bounds each request. `view` lends out the head directly and falls back on `read`
 * for everything else.
 */
#include "VantrelMediaCore/MediaHeaderReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

MediaHeaderReader::MediaHeaderReader(const std::filesystem::path& file) : MediaHeaderReader(file.native()) {}

MediaHeaderReader::MediaHeaderReader(std::string file)
    : file_(std::move(file)), snapshot_(MediaHeaderMemo::snapshotOf(file_)) {}

MediaHeaderReader::~MediaHeaderReader() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

std::span<const std::byte> MediaHeaderReader::view(std::uint64_t offset, std::size_t count,
                                                   std::vector<std::byte>& spill) {
    // Without a snapshot the size is 0, so the next line returns before `snapshot_` is
    // dereferenced.
    const std::uint64_t end = size();
    if (offset >= end || count == 0) return {};
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, end - offset));
    const std::vector<std::byte>& head = snapshot_->head;
    if (offset <= head.size() && head.size() - offset >= wanted)
        return std::span<const std::byte>(head).subspan(static_cast<std::size_t>(offset), wanted);
    spill = read(offset, count);
    return spill;
}

std::vector<std::byte> MediaHeaderReader::read(std::uint64_t offset, std::size_t count) {
    std::vector<std::byte> bytes;
    const std::uint64_t end = size();
    if (offset >= end || count == 0) return bytes;
    // Cannot wrap, as offset < end here: 64 bytes asked at 4990 of a 5000-byte file become 10.
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, end - offset));
    const std::vector<std::byte>& head = snapshot_->head;
    if (offset <= head.size() && head.size() - offset >= wanted) {
        const auto start = head.begin() + static_cast<std::ptrdiff_t>(offset);
        return {start, start + static_cast<std::ptrdiff_t>(wanted)};
    }
    if (auto kept = MediaHeaderMemo::keptRange(*snapshot_, offset, wanted)) return std::move(*kept);
    // A failed open is remembered, so later reads do not try again.
    if (descriptor_ < 0 && !openFailed_) {
        descriptor_ = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        openFailed_ = descriptor_ < 0;
        if (!openFailed_) MediaHeaderMemo::noteFileOpened();
    }
    if (descriptor_ < 0) return bytes;
    bytes.resize(wanted);
    std::size_t done = 0;
    while (done < wanted) {
        const ssize_t got = ::pread(descriptor_, bytes.data() + done, wanted - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    // A range cut short by an error or a shrunken file is returned but not kept for later walks.
    if (done == wanted) MediaHeaderMemo::keepRange(*snapshot_, offset, bytes);
    return bytes;
}
