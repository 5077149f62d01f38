#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The routing injection table (0x4856) of a track's mixer owner repeats every
// route field (0x260E) of the owner's mixer states (0x260D: the main one, then
// one per send slot), each paired with a small 0x485E block. Route fields change
// while a track is written, so the table is rebuilt from the mixer states as
// they finally are. Works on one track container; never fails: a container
// without the structures is left as it is.
namespace PTXRoutingWriter {

struct ChildBlock {
    std::uint16_t contentType = 0;
    std::int64_t offset = 0;
    std::int64_t payloadStart = 0;
    std::int64_t end = 0;
    friend bool operator==(const ChildBlock&, const ChildBlock&) = default;
};

// The blocks lying one after another in [start, end), in buffer order; bytes that
// start no block are stepped over one at a time.
std::vector<ChildBlock> childBlocks(std::span<const std::byte> buffer, std::int64_t start, std::int64_t end);

// Rewrites every routing injection table of the container (down to four owner
// levels) from the route fields of its mixer states, growing the enclosing blocks.
void rebuildRoutingInjectionTables(std::vector<std::byte>& container);

}  // namespace PTXRoutingWriter
