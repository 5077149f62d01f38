#pragma once

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/RIFFChunkWalker.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

// The chunk walk written plainly, field by field through the cursor, for tests
// that hold RIFFChunkWalker's walk (which decodes each header straight from the
// bytes) against it: the same chunks, bodies and RF64 sizes at every step, and
// the same header reads and errors at every position.
namespace RIFFPlainWalk {

// One chunk as a walk gives it, with the ds64 sizes known after it.
struct Step {
    std::string id;
    std::uint64_t offset = 0;
    std::uint32_t storedSize = 0;
    std::uint64_t size = 0;
    std::uint64_t nextOffset = 0;
    std::uint64_t bodyOffset = 0;      // the body cursor's absolute offset
    const std::byte* bodyData = nullptr;  // where the body lies in the walked bytes
    std::size_t bodySize = 0;
    bool cutOff = false;
    std::optional<std::uint64_t> riffSize, dataSize, sampleCount;  // the walk's ds64 sizes, once known
    friend bool operator==(const Step&, const Step&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Step& step) {
        out << '"' << step.id << "\" at " << step.offset << " stored " << step.storedSize << " size " << step.size
            << " next " << step.nextOffset << " body at " << step.bodyOffset << " of " << step.bodySize
            << (step.cutOff ? " cut off" : "");
        if (step.dataSize) out << " ds64 data " << *step.dataSize;
        return out;
    }
};

// A chunk header or the error its read throws.
struct HeaderRead {
    std::optional<Step> header;  // only id, offset, storedSize, size and nextOffset are set
    std::string error;
    std::uint64_t errorOffset = 0;
    std::uint64_t cursorOffsetAfter = 0;
    friend bool operator==(const HeaderRead&, const HeaderRead&) = default;
};

inline Step stepOf(const RIFFChunkHeader& header, std::string id) {
    return Step{.id = std::move(id),
                .offset = header.offset,
                .storedSize = header.storedSize,
                .size = header.size,
                .nextOffset = header.nextOffset()};
}

inline void addSizes(Step& step, const std::optional<RIFFSixtyFourSizes>& sizes) {
    if (!sizes) return;
    step.riffSize = sizes->riffSize;
    step.dataSize = sizes->dataSize;
    step.sampleCount = sizes->sampleCount;
}

// The header at the cursor read field by field: the identifier as text, then
// the size in the container's byte order.
inline RIFFChunkHeader plainHeader(ByteCursor& cursor, RIFFContainer container, std::string& id) {
    ByteCursor header = cursor.child(8, "chunk header");
    RIFFChunkHeader result;
    result.offset = header.offset();
    id = header.text(4, "chunk identifier");
    result.storedSize = container == RIFFContainer::form ? header.u32be("chunk size") : header.u32le("chunk size");
    result.size = result.storedSize;
    return result;
}

// The header read at `at` of the bytes, plainly or by RIFFChunks::readHeader.
inline HeaderRead readAt(std::span<const std::byte> bytes, std::size_t at, std::uint64_t base, RIFFContainer container,
                         bool plain) {
    HeaderRead read;
    ByteCursor cursor(bytes.subspan(at), base + at);
    try {
        std::string id;
        const RIFFChunkHeader header = plain ? plainHeader(cursor, container, id) : RIFFChunks::readHeader(cursor, container);
        read.header = stepOf(header, plain ? id : header.id.text());
    } catch (const ByteCursorError& e) {
        read.error = e.what();
        read.errorOffset = e.offset;
    }
    read.cursorOffsetAfter = cursor.offset();
    return read;
}

// The walk step by step, each header read through the cursor and each body taken as its child.
inline std::vector<Step> plainWalk(std::span<const std::byte> bytes, RIFFContainer container, std::uint64_t base = 0,
                                   std::size_t start = 12) {
    std::vector<Step> steps;
    std::optional<RIFFSixtyFourSizes> sizes;
    std::uint64_t position = start;
    while (position <= bytes.size() && bytes.size() - position >= 8) {
        const auto at = static_cast<std::size_t>(position);
        ByteCursor cursor(bytes.subspan(at), base + at);
        std::string id;
        RIFFChunkHeader header = plainHeader(cursor, container, id);
        if (container == RIFFContainer::rf64 && sizes && header.storedSize == RIFFChunks::kSizeInDS64 && id == "data")
            header.size = sizes->dataSize;
        const std::size_t present = static_cast<std::size_t>(std::min<std::uint64_t>(header.size, cursor.remaining()));
        const ByteCursor body = cursor.child(present, "chunk body");
        if (container == RIFFContainer::rf64 && !sizes && id == "ds64" && body.size() >= 16) {
            ByteCursor fields = body;
            RIFFSixtyFourSizes read;
            read.riffSize = fields.u64le("ds64 RIFF size");
            read.dataSize = fields.u64le("ds64 data size");
            if (fields.remaining() >= 8) read.sampleCount = fields.u64le("ds64 sample count");
            sizes = read;
        }
        Step step = stepOf(header, id);
        step.bodyOffset = body.offset();
        step.bodyData = body.bytes().data();
        step.bodySize = body.size();
        step.cutOff = body.size() < header.size;
        addSizes(step, sizes);
        steps.push_back(step);
        position = header.nextOffset() - base;
    }
    return steps;
}

// The walk RIFFChunkWalker makes of the same bytes.
inline std::vector<Step> walkerWalk(std::span<const std::byte> bytes, RIFFContainer container, std::uint64_t base = 0,
                                    std::size_t start = 12) {
    std::vector<Step> steps;
    RIFFChunkWalker walker(bytes, container, base, start);
    while (const auto chunk = walker.next()) {
        Step step = stepOf(chunk->header, chunk->header.id.text());
        step.bodyOffset = chunk->body.offset();
        step.bodyData = chunk->body.bytes().data();
        step.bodySize = chunk->body.size();
        step.cutOff = chunk->isCutOff();
        addSizes(step, walker.sixtyFourSizes());
        steps.push_back(step);
    }
    return steps;
}

}  // namespace RIFFPlainWalk
