#include "VantrelCore/Platform/ByteCursor.h"

#include <bit>
#include <cassert>
#include <cstring>

namespace {

std::string describeShortRead(std::string_view what, std::size_t n, std::uint64_t offset, std::size_t left) {
    return std::string(what) + ": need " + std::to_string(n) + (n == 1 ? " byte" : " bytes") + " at byte " +
           std::to_string(offset) + ", " + std::to_string(left) + " left";
}

}  // namespace

void ByteCursor::fail(std::string message) {
    if (!firstError_) {
        firstError_.emplace(std::move(message), offset());
    }
    throw *firstError_;
}

const std::byte* ByteCursor::need(std::size_t n, std::string_view what) {
    if (firstError_) {
        throw *firstError_;
    }
    if (n > remaining()) {
        fail(describeShortRead(what, n, offset(), remaining()));
    }
    return bytes_.data() + pos_;
}

namespace {

// The word at `p` as its big-endian bytes give it, in one load: every binary reader reads
// its sizes, references and lengths as big-endian words of two, four or eight bytes, and
// a loop over the bytes was most of the cost of each read.
template <class Word>
Word loadBE(const std::byte* p) {
    Word word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::little) {
        if constexpr (sizeof word == 2) word = static_cast<Word>(__builtin_bswap16(word));
        else if constexpr (sizeof word == 4) word = __builtin_bswap32(word);
        else word = __builtin_bswap64(word);
    }
    return word;
}

}  // namespace

std::uint64_t ByteCursor::readBE(std::size_t n, std::string_view what) {
    const std::byte* p = need(n, what);
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < n; ++i) {
        value = (value << 8) | std::to_integer<std::uint64_t>(p[i]);
    }
    pos_ += n;
    return value;
}

std::uint64_t ByteCursor::readLE(std::size_t n, std::string_view what) {
    const std::byte* p = need(n, what);
    std::uint64_t value = 0;
    for (std::size_t i = n; i-- > 0;) {
        value = (value << 8) | std::to_integer<std::uint64_t>(p[i]);
    }
    pos_ += n;
    return value;
}

std::uint64_t ByteCursor::uintLE(std::size_t width, std::string_view what) {
    assert(width <= 8);
    return readLE(width, what);
}

std::uint8_t ByteCursor::u8(std::string_view what) { return static_cast<std::uint8_t>(readLE(1, what)); }
std::uint16_t ByteCursor::u16le(std::string_view what) { return static_cast<std::uint16_t>(readLE(2, what)); }
std::uint16_t ByteCursor::u16be(std::string_view what) {
    const auto word = loadBE<std::uint16_t>(need(2, what));
    pos_ += 2;
    return word;
}
std::uint32_t ByteCursor::u24le(std::string_view what) { return static_cast<std::uint32_t>(readLE(3, what)); }
std::uint32_t ByteCursor::u24be(std::string_view what) { return static_cast<std::uint32_t>(readBE(3, what)); }
std::uint32_t ByteCursor::u32le(std::string_view what) { return static_cast<std::uint32_t>(readLE(4, what)); }
std::uint32_t ByteCursor::u32be(std::string_view what) {
    const auto word = loadBE<std::uint32_t>(need(4, what));
    pos_ += 4;
    return word;
}
std::uint64_t ByteCursor::u64le(std::string_view what) { return readLE(8, what); }
std::uint64_t ByteCursor::u64be(std::string_view what) {
    const auto word = loadBE<std::uint64_t>(need(8, what));
    pos_ += 8;
    return word;
}

float ByteCursor::f32le(std::string_view what) { return std::bit_cast<float>(u32le(what)); }
float ByteCursor::f32be(std::string_view what) { return std::bit_cast<float>(u32be(what)); }
double ByteCursor::f64le(std::string_view what) { return std::bit_cast<double>(u64le(what)); }
double ByteCursor::f64be(std::string_view what) { return std::bit_cast<double>(u64be(what)); }

std::span<const std::byte> ByteCursor::take(std::size_t n, std::string_view what) {
    const std::byte* p = need(n, what);
    pos_ += n;
    return {p, n};
}

std::string ByteCursor::text(std::size_t n, std::string_view what) {
    auto span = take(n, what);
    std::string out(n, '\0');
    if (n != 0) {
        std::memcpy(out.data(), span.data(), n);
    }
    return out;
}

ByteCursor ByteCursor::child(std::size_t n, std::string_view what) {
    const std::uint64_t start = offset();
    return ByteCursor(take(n, what), start);
}

void ByteCursor::skip(std::size_t n, std::string_view what) {
    need(n, what);
    pos_ += n;
}

void ByteCursor::seek(std::size_t position, std::string_view what) {
    if (firstError_) {
        throw *firstError_;
    }
    if (position > bytes_.size()) {
        fail(std::string(what) + ": position " + std::to_string(position) + " is past the end at byte " +
             std::to_string(base_ + bytes_.size()) + " (seek from byte " + std::to_string(offset()) + ")");
    }
    pos_ = position;
}

void ByteCursor::requireCount(std::uint64_t count, std::size_t entrySize, std::string_view what) {
    if (firstError_) {
        throw *firstError_;
    }
    const std::size_t left = remaining();
    const bool fits = entrySize == 0 ? true : count <= left / entrySize;
    if (!fits) {
        fail(std::string(what) + ": count " + std::to_string(count) + " of " + std::to_string(entrySize) +
             "-byte entries at byte " + std::to_string(offset()) + " exceeds the " + std::to_string(left) +
             " bytes left");
    }
}
