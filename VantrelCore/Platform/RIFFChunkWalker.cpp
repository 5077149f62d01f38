/*
 * Decodes chunk headers in either byte order and steps through the chunks of a byte span. For each
 * chunk the walker decodes the header, lets resolveSize swap in a size kept in ds64, clips the
 * body to the bytes present and moves on by the header's full size. Sizes read from a ds64 chunk
 * stay in the walker, so they reach only the chunks behind it.
 */
#include "VantrelCore/Platform/RIFFChunkWalker.h"

#include <algorithm>
#include <cstring>
#include <limits>

std::uint64_t RIFFChunkHeader::nextOffset() const {
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
    // Offset 12 and size 5 give 12 + 8 + 6 = 26. The largest 64-bit size is odd, so its pad byte
    // wraps the sum to 0, which the first test below catches.
    const std::uint64_t padded = size + (size & 1U);
    if (padded < size || bodyOffset() > kMost - padded) return kMost;
    return bodyOffset() + padded;
}

namespace RIFFChunks {

std::optional<RIFFContainer> containerOf(std::span<const std::byte> head) {
    if (head.size() < 4) return std::nullopt;
    RIFFChunkId magic;
    std::memcpy(magic.bytes.data(), head.data(), 4);
    if (magic == "RIFF") return RIFFContainer::riff;
    if (magic == "RF64" || magic == "BW64") return RIFFContainer::rf64;  // BW64 is RF64 under another name
    if (magic == "FORM") return RIFFContainer::form;
    return std::nullopt;
}

RIFFChunkHeader readHeader(ByteCursor& cursor, RIFFContainer container) {
    // One check for the whole header, so that a cut header fails before its identifier is taken.
    const std::uint64_t offset = cursor.offset();
    const std::span<const std::byte> header = cursor.take(8, "chunk header");
    return headerOf(header.first<8>(), offset, container);
}

RIFFChunkHeader headerOf(std::span<const std::byte, 8> bytes, std::uint64_t offset, RIFFContainer container) {
    RIFFChunkHeader result;
    result.offset = offset;
    std::memcpy(result.id.bytes.data(), bytes.data(), 4);
    const auto byte = [&](std::size_t at) { return std::to_integer<std::uint32_t>(bytes[at]); };
    // Size bytes 00 00 01 00 give 256 in a FORM file and 65536 in the others.
    result.storedSize = container == RIFFContainer::form
                            ? byte(4) << 24 | byte(5) << 16 | byte(6) << 8 | byte(7)
                            : byte(7) << 24 | byte(6) << 16 | byte(5) << 8 | byte(4);
    result.size = result.storedSize;
    return result;
}

RIFFSixtyFourSizes readSixtyFourSizes(ByteCursor body) {
    RIFFSixtyFourSizes sizes;
    body.requireCount(2, 8, "ds64 sizes");
    sizes.riffSize = body.u64le("ds64 RIFF size");
    sizes.dataSize = body.u64le("ds64 data size");
    if (body.remaining() >= 8) sizes.sampleCount = body.u64le("ds64 sample count");
    return sizes;
}

void resolveSize(RIFFChunkHeader& header, RIFFContainer container, const std::optional<RIFFSixtyFourSizes>& sizes) {
    if (container == RIFFContainer::rf64 && sizes && header.storedSize == kSizeInDS64 && header.id == "data")
        header.size = sizes->dataSize;
}

}  // namespace RIFFChunks

RIFFChunkWalker::RIFFChunkWalker(std::span<const std::byte> bytes, RIFFContainer container, std::uint64_t baseOffset,
                                 std::size_t start)
    : bytes_(bytes), container_(container), base_(baseOffset), position_(start) {}

std::optional<RIFFChunk> RIFFChunkWalker::next() {
    // The first test keeps the unsigned subtraction from wrapping once a stated size has carried
    // the position past the end.
    if (position_ > bytes_.size() || bytes_.size() - position_ < 8) return std::nullopt;
    const auto at = static_cast<std::size_t>(position_);
    // The eight header bytes lie in the bytes (checked above), and the body is
    // what of it follows them there.
    std::optional<RIFFChunk> chunk(std::in_place);
    RIFFChunkHeader& header = chunk->header;
    header = RIFFChunks::headerOf(bytes_.subspan(at).first<8>(), base_ + at, container_);
    RIFFChunks::resolveSize(header, container_, sizes_);
    const std::size_t left = bytes_.size() - at - 8;
    // Compared in 64 bits before the cast, so a huge size is not narrowed. With 20 bytes left and
    // a size of 100 the cursor covers 20, while header.size stays 100 for isCutOff to compare.
    const std::size_t present = header.size < left ? static_cast<std::size_t>(header.size) : left;
    chunk->body = ByteCursor(bytes_.subspan(at + 8, present), header.bodyOffset());
    // readSixtyFourSizes throws below 16 bytes, so a shorter ds64 is passed over like any other
    // chunk.
    if (container_ == RIFFContainer::rf64 && !sizes_ && header.id == "ds64" && present >= 16)
        sizes_ = RIFFChunks::readSixtyFourSizes(chunk->body);
    // Uses the stated size, not the clipped one, so a cut-off chunk ends the walk.
    position_ = header.nextOffset() - base_;
    return chunk;
}
