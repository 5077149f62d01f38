#include "VantrelQRBBoundary/detail/QRBTextBlock.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace QRBFileHop::detail {

namespace {

std::size_t inLargePages(std::size_t bytes) {
    return (bytes + TextBlock::kLargePage - 1) / TextBlock::kLargePage * TextBlock::kLargePage;
}

// A range of `capacity` bytes (whole large pages) at a large page's boundary,
// within a mapping one large page longer: taken from the system only where it
// is written, and asked to come on large pages.
struct Range {
    char* mapped = nullptr;
    std::size_t mappedSize = 0;
    char* data = nullptr;
};

Range reserved(std::size_t capacity) {
    const std::size_t mappedSize = capacity + TextBlock::kLargePage;
    void* memory =
        ::mmap(nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) {
        throw std::bad_alloc();
    }
    char* const mapped = static_cast<char*>(memory);
    const auto address = reinterpret_cast<std::uintptr_t>(mapped);
    char* const data = mapped + (TextBlock::kLargePage - address % TextBlock::kLargePage) % TextBlock::kLargePage;
#ifdef MADV_HUGEPAGE
    ::madvise(data, capacity, MADV_HUGEPAGE);
#endif
    return {.mapped = mapped, .mappedSize = mappedSize, .data = data};
}

}  // namespace

TextBlock::TextBlock(std::size_t firstRoom) : capacity_(inLargePages(std::max<std::size_t>(firstRoom, 1))) {
    const Range range = reserved(capacity_);
    mapped_ = range.mapped;
    mappedSize_ = range.mappedSize;
    data_ = range.data;
}

TextBlock::~TextBlock() { ::munmap(mapped_, mappedSize_); }

void TextBlock::append(std::string_view piece) {
    if (piece.size() > capacity_ - size_) {
        grow(size_ + piece.size());
    }
    std::memcpy(data_ + size_, piece.data(), piece.size());
    size_ += piece.size();
}

bool TextBlock::appendInPlace(std::string_view piece) {
    if (piece.size() > capacity_ - size_ && !growInPlace(size_ + piece.size())) {
        return false;
    }
    std::memcpy(data_ + size_, piece.data(), piece.size());
    size_ += piece.size();
    return true;
}

bool TextBlock::growInPlace(std::size_t wanted) {
    const std::size_t capacity = std::max(2 * capacity_, inLargePages(wanted));
    const std::size_t offset = static_cast<std::size_t>(data_ - mapped_);
    // Without MREMAP_MAYMOVE the mapping grows where it lies or not at all.
    if (::mremap(mapped_, mappedSize_, offset + capacity, 0) == MAP_FAILED) {
        return false;
    }
    mappedSize_ = offset + capacity;
    capacity_ = capacity;
#ifdef MADV_HUGEPAGE
    ::madvise(data_, capacity_, MADV_HUGEPAGE);
#endif
    return true;
}

void TextBlock::grow(std::size_t wanted) {
    const std::size_t capacity = std::max(2 * capacity_, inLargePages(wanted));
    const std::size_t offset = static_cast<std::size_t>(data_ - mapped_);
#ifdef MREMAP_MAYMOVE
    // The mapping grows where it lies when the addresses after it are free, else its
    // pages move to a range of the new size (the system aligns one of this size to a
    // large page, so that they stay large pages); no byte is copied, and the old and
    // the new range are never both held.
    void* const grown = ::mremap(mapped_, mappedSize_, offset + capacity, MREMAP_MAYMOVE);
    if (grown != MAP_FAILED) {
        mapped_ = static_cast<char*>(grown);
        mappedSize_ = offset + capacity;
        data_ = mapped_ + offset;
        capacity_ = capacity;
#ifdef MADV_HUGEPAGE
        ::madvise(data_, capacity_, MADV_HUGEPAGE);
#endif
        return;
    }
#endif
    // Where the mapping cannot grow by itself (some hosts refuse to choose a new
    // range for it, a profiler's own keeper of addresses among them), its pages
    // are moved onto a range of the new size reserved for them, and only where
    // they cannot move either, copied there.
    const Range range = reserved(capacity);
    bool moved = false;
#ifdef MREMAP_FIXED
    moved = ::mremap(data_, capacity_, capacity_, MREMAP_MAYMOVE | MREMAP_FIXED, range.data) != MAP_FAILED;
#endif
    if (moved) {
        // Only what is left of the old mapping around the moved pages: their old
        // addresses are free once they move, and another thread may have mapped
        // something there since.
        if (data_ != mapped_) ::munmap(mapped_, static_cast<std::size_t>(data_ - mapped_));
        char* const end = data_ + capacity_;
        char* const mappedEnd = mapped_ + mappedSize_;
        if (mappedEnd != end) ::munmap(end, static_cast<std::size_t>(mappedEnd - end));
    } else {
        std::memcpy(range.data, data_, size_);
        ::munmap(mapped_, mappedSize_);
    }
    mapped_ = range.mapped;
    mappedSize_ = range.mappedSize;
    data_ = range.data;
    capacity_ = capacity;
}

}  // namespace QRBFileHop::detail
