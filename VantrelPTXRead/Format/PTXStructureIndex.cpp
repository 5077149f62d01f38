#include "VantrelPTXRead/Format/PTXStructureIndex.h"

#include "VantrelPTXRead/Format/PTXContentType.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace {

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
    const auto header = PTXStructureIndex::Entry::header(data, offset);
    if (!header) return result;
    const std::int64_t regularEnd = header->end;
    if (regularEnd <= length) result.ends[result.count++] = regularEnd;
    if (header->contentType == PTXContentType::trackRegistry && header->size >= 9) {
        const std::int64_t fromStart = offset + header->size;
        if (fromStart <= length && fromStart != regularEnd) result.ends[result.count++] = fromStart;
    }
    return result;
}

// The chain scan as an explicit depth-first walk: each frame is one offset and
// the candidate it continues with next. The walk visits offsets in the order a
// recursive scan would, so the furthest offset reached is the same, but a chain
// of millions of blocks cannot exhaust the call stack.
//
// Memoising every offset would cost a map entry per block. An offset can only be
// reached a second time through the other reading of a track registry before
// it, so results are memoised only while such a reading is still to be tried,
// and at the branch points themselves (which the final walk needs). Elsewhere a
// finished frame hands its result straight to its parent.
class ChainScan {
public:
    explicit ChainScan(std::span<const std::byte> data) : data_(data), length_(static_cast<std::int64_t>(data.size())) {}

    Readings scan(std::int64_t start) {
        furthest_ = start;
        if (start == length_) return Readings{.count = 1};
        push(start);
        while (!stack_.empty()) step();
        return finished_->second;
    }

    std::int64_t furthest() const { return furthest_; }

    // The link of reading `reading` at an offset of the chain that was found.
    ParseLink linkAt(std::int64_t offset, std::uint8_t reading) const {
        if (const auto found = memo_.find(offset); found != memo_.end()) return found->second.links[reading];
        return ParseLink{candidatesAt(data_, offset).ends[0], reading};  // one candidate: the reading passes through
    }

private:
    struct Frame {
        std::int64_t offset;
        std::int64_t runStart;  // the first block of the run this frame ends
        Candidates candidates;
        std::uint8_t next = 0;
        bool pending = false;  // its second candidate is still to be tried
        Readings result;
    };

    // Pushes the frame for `offset`. While no other reading is pending, a run of
    // blocks with a single reading each is walked at once: every block of the
    // run has as many readings as the last one, so only the last gets a frame.
    void push(std::int64_t offset) {
        const std::int64_t runStart = offset;
        Candidates candidates = liveCandidatesAt(offset);
        furthest_ = std::max(furthest_, offset);
        while (pendingFrames_ == 0 && candidates.count == 1 && candidates.ends[0] != length_ &&
               !memo_.contains(candidates.ends[0])) {
            offset = candidates.ends[0];
            furthest_ = std::max(furthest_, offset);
            candidates = liveCandidatesAt(offset);
        }
        Frame frame{.offset = offset, .runStart = runStart, .candidates = candidates};
        frame.pending = frame.candidates.count == 2;
        if (frame.pending) ++pendingFrames_;
        stack_.push_back(frame);
    }

    // The candidates at `offset` without a second (track registry) end where no
    // block starts. Such an end has no reading, and trying it later would only
    // note its offset as reached; noting it at once is the same, because a second
    // end lies before the first, which the walk reaches whenever it continues.
    // Without this, a registry keeps its alternative pending while the whole
    // rest of the chain is walked block by block and memoised.
    Candidates liveCandidatesAt(std::int64_t offset) {
        Candidates candidates = candidatesAt(data_, offset);
        if (candidates.count == 2 && candidates.ends[1] != length_ && candidatesAt(data_, candidates.ends[1]).count == 0) {
            furthest_ = std::max(furthest_, candidates.ends[1]);
            candidates.count = 1;
        }
        return candidates;
    }

    std::optional<Readings> known(std::int64_t offset) const {
        if (offset == length_) return Readings{.count = 1};  // the empty reading
        if (finished_ && finished_->first == offset) return finished_->second;
        if (const auto found = memo_.find(offset); found != memo_.end()) return found->second;
        return std::nullopt;
    }

    void step() {
        Frame& frame = stack_.back();
        while (frame.next < frame.candidates.count && frame.result.count < 2) {
            const auto end = frame.candidates.ends[frame.next];
            const auto rest = known(end);
            if (!rest) {
                push(end);  // `frame` may dangle now; the next step starts afresh
                return;
            }
            for (std::uint8_t r = 0; r < rest->count && frame.result.count < 2; ++r)
                frame.result.links[frame.result.count++] = ParseLink{end, r};
            ++frame.next;
            if (frame.pending && frame.next + 1 >= frame.candidates.count) {
                frame.pending = false;
                --pendingFrames_;
            }
        }
        if (frame.pending) {
            frame.pending = false;
            --pendingFrames_;
        }
        if (pendingFrames_ > 0 || frame.candidates.count == 2) memo_.emplace(frame.offset, frame.result);
        if (frame.runStart == frame.offset) {
            finished_.emplace(frame.offset, frame.result);
        } else {
            Readings run{.count = frame.result.count};
            const auto firstEnd = candidatesAt(data_, frame.runStart).ends[0];
            for (std::uint8_t r = 0; r < run.count; ++r) run.links[r] = ParseLink{firstEnd, r};
            finished_.emplace(frame.runStart, run);
        }
        stack_.pop_back();
    }

    std::span<const std::byte> data_;
    std::int64_t length_;
    std::int64_t furthest_ = 0;
    std::size_t pendingFrames_ = 0;
    std::vector<Frame> stack_;
    std::optional<std::pair<std::int64_t, Readings>> finished_;
    std::unordered_map<std::int64_t, Readings> memo_;
};

}  // namespace

PTXStructureIndex::Fault::Fault(std::int64_t offset)
    : VantrelError("Invalid PTX root structure at byte " + std::to_string(offset) + "."), offset(offset) {}

PTXStructureIndex PTXStructureIndex::build(std::span<const std::byte> data, std::int64_t start) {
    const auto length = static_cast<std::int64_t>(data.size());
    if (start < 0 || start > length) throw Fault(start);
    ChainScan scan(data);
    const Readings readings = scan.scan(start);
    if (readings.count != 1 || start == length) throw Fault(scan.furthest());

    // Counted first, so that the entries of a large session are allocated once.
    std::size_t blocks = 0;
    for (std::int64_t offset = start, reading = 0; offset != length; ++blocks) {
        const ParseLink link = scan.linkAt(offset, static_cast<std::uint8_t>(reading));
        offset = link.end;
        reading = link.rest;
    }
    PTXStructureIndex index;
    index.entries.reserve(blocks);
    std::int64_t offset = start;
    std::uint8_t reading = 0;
    while (offset != length) {
        const ParseLink link = scan.linkAt(offset, reading);
        // Every offset of the chain found holds a header; its end is the reading's.
        auto entry = Entry::header(data, offset);
        if (!entry) throw Fault(offset);
        entry->end = link.end;
        index.entries.push_back(*entry);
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
