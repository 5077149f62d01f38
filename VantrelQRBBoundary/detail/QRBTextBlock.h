#pragma once

#include <cstddef>
#include <string_view>

namespace QRBFileHop::detail {

// A text appended to piece by piece in one block of memory of its own that
// grows in place: its pages are taken from the system as they are written, on
// large pages, and the block grows where it lies or by moving its pages to a
// larger range (mremap), so that no byte is copied again and no page is held
// twice as it grows. For the document text an audit renders in pieces and decodes whole
// (at 100,000 items some 80 MB): a string grown as it is appended to copies it
// at each doubling, and a text gathered from pieces into a block of its size
// holds a piece beside the block as it is copied.
class TextBlock {
public:
    // Room for `firstRoom` bytes (rounded up to a large page) before the first
    // growth; the block takes no memory until it is written.
    explicit TextBlock(std::size_t firstRoom = kFirstRoom);
    ~TextBlock();
    TextBlock(const TextBlock&) = delete;
    TextBlock& operator=(const TextBlock&) = delete;

    // Appends the piece. Throws std::bad_alloc when the system has no room.
    void append(std::string_view piece);

    // Appends the piece where the block lies: in its room, or grown where its
    // addresses go on free. False, nothing appended, where it would have to
    // move, for a block another thread reads as it is written (its bytes stay
    // where they are).
    bool appendInPlace(std::string_view piece);

    std::string_view text() const { return {data_, size_}; }
    // The bytes it has room for before it grows again.
    std::size_t room() const { return capacity_; }

    static constexpr std::size_t kLargePage = std::size_t{2} << 20;
    // The first room is small, as most documents are, and only the address space
    // of what the text may fill next is taken (a job may run under a limit of it).
    static constexpr std::size_t kFirstRoom = kLargePage;

private:
    void grow(std::size_t wanted);
    bool growInPlace(std::size_t wanted);

    char* mapped_ = nullptr;  // the mapping; the text starts at data_ within it
    std::size_t mappedSize_ = 0;
    char* data_ = nullptr;
    std::size_t capacity_ = 0;  // a whole number of large pages from data_
    std::size_t size_ = 0;
};

}  // namespace QRBFileHop::detail
