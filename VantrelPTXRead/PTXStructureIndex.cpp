#include "VantrelPTXRead/PTXStructureIndex.h"

#include "VantrelPTXRead/PTXContentType.h"
#include "VantrelPTXRead/detail/PTXBytes.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace bytes = detail::PTXBytes;

namespace {

constexpr std::int64_t kHeaderLength = 9;

// Header fields at an offset whose nine bytes lie inside the buffer.
struct RawHeader {
    std::uint8_t marker;
    std::uint16_t blockType;
    std::uint32_t size;
    std::uint16_t contentType;
};

RawHeader rawHeader(std::span<const std::byte> data, std::int64_t offset) {
    auto cursor = bytes::cursorAt(data, offset, "block header");
    RawHeader header{};
    header.marker = cursor.u8("block marker");
    header.blockType = cursor.u16le("block type");
    header.size = cursor.u32le("block size");
    header.contentType = cursor.u16le("content type");
    return header;
}

// One complete reading of the chain from an offset: the block there ends at
// `end`, and the rest is reading `rest` of the memo entry at `end`.
struct ParseLink {
    std::int64_t end = 0;
    std::uint8_t rest = 0;
};

// The readings from one offset; at most two are ever kept, which is enough to
// tell "exactly one" from "ambiguous".
struct Readings {
    std::uint8_t count = 0;
    std::array<ParseLink, 2> links{};
};

struct Candidates {
    std::uint8_t count = 0;
    std::array<std::int64_t, 2> ends{};
};

// The block ends that the chain may continue from at `offset`: the regular end
// and, for a track registry, the end counted from the block start.
Candidates candidatesAt(std::span<const std::byte> data, std::int64_t offset) {
    Candidates result;
    const auto length = static_cast<std::int64_t>(data.size());
    if (offset < 0 || !bytes::spans(data, offset, kHeaderLength)) return result;
    const auto header = rawHeader(data, offset);
    if (header.marker != 0x5A || header.size < 2) return result;
    const std::int64_t regularEnd = offset + 7 + static_cast<std::int64_t>(header.size);
    if (regularEnd <= length) result.ends[result.count++] = regularEnd;
    if (header.contentType == PTXContentType::trackRegistry && header.size >= 9) {
        const std::int64_t fromStart = offset + static_cast<std::int64_t>(header.size);
        if (fromStart <= length && fromStart != regularEnd) result.ends[result.count++] = fromStart;
    }
    return result;
}

// The chain scan as an explicit depth-first walk: each frame is one offset and
// the candidate it continues with next. The walk visits offsets in the order a
// recursive scan would, so the furthest offset reached is the same, but a chain
// of millions of blocks cannot exhaust the call stack.
class ChainScan {
public:
    explicit ChainScan(std::span<const std::byte> data) : data_(data), length_(static_cast<std::int64_t>(data.size())) {}

    const Readings& scan(std::int64_t start) {
        furthest_ = start;
        push(start);
        while (!stack_.empty()) step();
        return memo_.at(start);
    }

    std::int64_t furthest() const { return furthest_; }
    const Readings& readingsAt(std::int64_t offset) const { return memo_.at(offset); }

private:
    struct Frame {
        std::int64_t offset;
        Candidates candidates;
        std::uint8_t next = 0;
        Readings result;
    };

    void push(std::int64_t offset) {
        if (memo_.contains(offset)) return;
        if (offset == length_) {
            memo_.emplace(offset, Readings{.count = 1});  // the empty reading
            return;
        }
        furthest_ = std::max(furthest_, offset);
        Frame frame{.offset = offset, .candidates = candidatesAt(data_, offset)};
        stack_.push_back(frame);
    }

    void step() {
        Frame& frame = stack_.back();
        while (frame.next < frame.candidates.count && frame.result.count < 2) {
            const auto end = frame.candidates.ends[frame.next];
            auto found = memo_.find(end);
            if (found == memo_.end()) {
                push(end);  // may add a frame; `frame` is re-fetched on the next step
                if (!memo_.contains(end)) return;
                found = memo_.find(end);
            }
            const Readings& rest = found->second;
            for (std::uint8_t r = 0; r < rest.count && frame.result.count < 2; ++r)
                frame.result.links[frame.result.count++] = ParseLink{end, r};
            ++frame.next;
        }
        memo_.emplace(frame.offset, frame.result);
        stack_.pop_back();
    }

    std::span<const std::byte> data_;
    std::int64_t length_;
    std::int64_t furthest_ = 0;
    std::vector<Frame> stack_;
    std::unordered_map<std::int64_t, Readings> memo_;
};

}  // namespace

PTXStructureIndex::Fault::Fault(std::int64_t offset)
    : VantrelError("Invalid PTX root structure at byte " + std::to_string(offset) + "."), offset(offset) {}

std::optional<PTXStructureIndex::Entry> PTXStructureIndex::Entry::parse(std::span<const std::byte> data,
                                                                        std::int64_t offset,
                                                                        std::optional<std::int64_t> bound) {
    const auto length = static_cast<std::int64_t>(data.size());
    const std::int64_t limit = bound.value_or(length);
    if (offset < 0 || limit > length || offset > limit - kHeaderLength) return std::nullopt;
    const auto header = rawHeader(data, offset);
    if (header.marker != 0x5A || header.size < 2) return std::nullopt;
    const std::int64_t end = offset + 7 + static_cast<std::int64_t>(header.size);
    if (end > limit) return std::nullopt;
    return Entry{offset, header.blockType, static_cast<std::int64_t>(header.size), header.contentType, offset + 9, end};
}

PTXStructureIndex PTXStructureIndex::build(std::span<const std::byte> data, std::int64_t start) {
    const auto length = static_cast<std::int64_t>(data.size());
    if (start < 0 || start > length) throw Fault(start);
    ChainScan scan(data);
    const Readings& readings = scan.scan(start);
    if (readings.count != 1 || start == length) throw Fault(scan.furthest());

    PTXStructureIndex index;
    std::int64_t offset = start;
    std::uint8_t reading = 0;
    while (offset != length) {
        const ParseLink link = scan.readingsAt(offset).links[reading];
        const auto header = rawHeader(data, offset);
        index.entries.push_back(Entry{offset, header.blockType, static_cast<std::int64_t>(header.size),
                                      header.contentType, offset + 9, link.end});
        offset = link.end;
        reading = link.rest;
    }
    return index;
}

std::optional<PTXStructureIndex::Entry> PTXStructureIndex::uniqueEntry(std::span<const Entry> entries,
                                                                       std::uint16_t contentType,
                                                                       std::optional<std::uint16_t> blockType) {
    std::optional<Entry> found;
    for (const auto& entry : entries) {
        if (entry.contentType != contentType || (blockType && entry.blockType != *blockType)) continue;
        if (found) return std::nullopt;
        found = entry;
    }
    return found;
}
