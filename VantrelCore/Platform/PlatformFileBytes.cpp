/*
 * Holds a file's bytes in one of two places, and a set mapping_ takes precedence over held_ for
 * every reader. Whatever puts new bytes into held_ must therefore also drop the mapping, or
 * readers would go on seeing the old ones.
 */
#include "VantrelCore/Platform/PlatformFileBytes.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Platform/PlatformFileIO.h"

#include <utility>

PlatformFileBytes::PlatformFileBytes(PlatformMappedFile mapping)
    : mapping_(std::make_shared<const PlatformMappedFile>(std::move(mapping))) {}

PlatformFileBytes& PlatformFileBytes::operator=(const std::vector<std::byte>& bytes) {
    held_ = bytes;
    // Dropped only after the copy: if that throws, the mapping still serves the old bytes.
    mapping_.reset();
    return *this;
}

PlatformFileBytes& PlatformFileBytes::operator=(std::vector<std::byte>&& bytes) noexcept {
    held_ = std::move(bytes);
    mapping_.reset();
    return *this;
}

PlatformFileBytes PlatformFileBytes::readJustWrittenFile(const std::filesystem::path& path,
                                                         const ConversionCancellationToken* cancellation) {
    // The mapping call takes no token, so a cancel is tested before it.
    if (cancellation != nullptr)
        cancellation->throwIfCancelled();
    if (auto mapping = PlatformMappedFile::map(path))
        return PlatformFileBytes(std::move(*mapping));
    // Whatever kept the file from being mapped, the plain read gives its bytes or the
    // failure a reader of it has always had.
    return PlatformFileIO::readFile(path, cancellation);
}

void PlatformFileBytes::releaseResidentPages(std::size_t from, std::size_t to) const noexcept {
    if (mapping_)
        mapping_->releaseResidentPages(from, to);
}

void PlatformFileBytes::releaseResidentPages() const noexcept {
    if (mapping_)
        mapping_->releaseResidentPages();
}

std::vector<std::byte>& PlatformFileBytes::editable() {
    if (mapping_) {
        const auto bytes = mapping_->bytes();
        // `bytes` is a view into the mapping, so the copy must come before the reset. Other copies
        // of this object keep the mapping alive and don't see the edits.
        held_.assign(bytes.begin(), bytes.end());
        mapping_.reset();
    }
    return held_;
}

PlatformFileBytes::operator std::vector<std::byte>() && {
    std::vector<std::byte> bytes = std::move(editable());
    held_.clear();
    return bytes;
}
