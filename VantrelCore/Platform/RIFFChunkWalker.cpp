#include "VantrelCore/Platform/RIFFChunkWalker.h"

#include <algorithm>
#include <limits>

std::uint64_t RIFFChunkHeader::nextOffset() const {
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t padded = size + (size & 1U);
    if (padded < size || bodyOffset() > kMost - padded) return kMost;
    return bodyOffset() + padded;
}

namespace RIFFChunks {

std::optional<RIFFContainer> containerOf(std::span<const std::byte> head) {
    if (head.size() < 4) return std::nullopt;
    const std::string magic(reinterpret_cast<const char*>(head.data()), 4);
    if (magic == "RIFF") return RIFFContainer::riff;
    if (magic == "RF64" || magic == "BW64") return RIFFContainer::rf64;  // BW64 is RF64 under another name
    if (magic == "FORM") return RIFFContainer::form;
    return std::nullopt;
}

RIFFChunkHeader readHeader(ByteCursor& cursor, RIFFContainer container) {
    // One check for the whole header, so that a cut header fails before its identifier is taken.
    ByteCursor header = cursor.child(8, "chunk header");
    RIFFChunkHeader result;
    result.offset = header.offset();
    result.id = header.text(4, "chunk identifier");
    result.storedSize = container == RIFFContainer::form ? header.u32be("chunk size") : header.u32le("chunk size");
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
    if (position_ > bytes_.size() || bytes_.size() - position_ < 8) return std::nullopt;
    const auto at = static_cast<std::size_t>(position_);
    ByteCursor cursor(bytes_.subspan(at), base_ + at);
    RIFFChunkHeader header = RIFFChunks::readHeader(cursor, container_);
    RIFFChunks::resolveSize(header, container_, sizes_);
    const std::size_t present = static_cast<std::size_t>(std::min<std::uint64_t>(header.size, cursor.remaining()));
    RIFFChunk chunk{.header = header, .body = cursor.child(present, "chunk body")};
    if (container_ == RIFFContainer::rf64 && !sizes_ && header.id == "ds64" && chunk.body.size() >= 16)
        sizes_ = RIFFChunks::readSixtyFourSizes(chunk.body);
    const std::uint64_t next = header.nextOffset() - base_;
    position_ = next;
    return chunk;
}
