#pragma once

#include "VantrelMediaCore/MediaHeaderMemo.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

// Reads a media file at absolute offsets, for the header parsers: from the head
// MediaHeaderMemo holds where it covers the range, else from the file itself,
// opened when first needed and closed when the reader goes.
class MediaHeaderReader {
public:
    explicit MediaHeaderReader(const std::filesystem::path& file);
    // The same for a path given as text: no std::filesystem::path is made for it.
    explicit MediaHeaderReader(std::string file);
    ~MediaHeaderReader();
    MediaHeaderReader(const MediaHeaderReader&) = delete;
    MediaHeaderReader& operator=(const MediaHeaderReader&) = delete;

    // Whether the file opened (a folder or a pipe opens, but is not regular).
    bool opened() const { return snapshot_ != nullptr; }
    bool regular() const { return snapshot_ && snapshot_->regular; }
    // The file's size when it was opened; 0 for what is not a regular file.
    std::uint64_t size() const { return regular() ? snapshot_->stamp.size : 0; }

    // Up to `count` bytes at `offset`: fewer at the end of the file (as its size
    // above says), or where the file cannot be read; none past its end.
    std::vector<std::byte> read(std::uint64_t offset, std::size_t count);
    // The same bytes without a copy where the kept head holds them: a view into
    // the head, else into `spill`, which they are then read into. A header walk
    // reads a few bytes at a time, and a copy of each costs more than the parse.
    // The view holds while the reader lives and `spill` is left as it is.
    std::span<const std::byte> view(std::uint64_t offset, std::size_t count, std::vector<std::byte>& spill);

private:
    std::string file_;
    std::shared_ptr<const MediaHeaderMemo::Snapshot> snapshot_;
    int descriptor_ = -1;
    bool openFailed_ = false;
};
