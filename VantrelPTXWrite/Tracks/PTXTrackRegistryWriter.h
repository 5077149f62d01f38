#pragma once

#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/Registry/PTXRegistry.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The track registry (0x2624) as the session registry's growth needs it, the
// small block operations the track writer shares, and the insertions each grown
// family reports to the session registry.
namespace PTXTrackRegistryWriter {

// One audio (0x261c), aux (0x261e) or instrument (0x2621) row of a grown track registry.
struct Family2624Detail {
    std::int64_t rowOffset = 0;  // in the finished session
    std::uint16_t rowContentType = 0;
    std::uint16_t rowBlockType = 0;
    std::int64_t mixerOwnerOffset = 0;  // first 0x261b of the row; 0 when none, always 0 for instrument rows
    std::int64_t insertAreaOffset = 0;  // first 0x2627; 0 when none
    std::int64_t ordinal = 0;           // 1-based among the non-video rows, in block order
    bool hasMixer = false;
    friend bool operator==(const Family2624Detail&, const Family2624Detail&) = default;
};

struct Family2624Layout {
    std::int64_t registryOffset = 0;
    std::vector<std::int64_t> videoRowOffsets;
    std::vector<std::int64_t> otherRowOffsets;
    std::vector<Family2624Detail> details;
    friend bool operator==(const Family2624Layout&, const Family2624Layout&) = default;
};

// The relative offsets of the child blocks of a content type in [start, start +
// length), found by a byte scan that does not trust a chain: a child needs a
// non-zero low block-type byte, a zero high one, a size of 9 or more that fits
// the range, and a non-zero content type; a found child is stepped over.
std::vector<std::int64_t> childOffsets(std::span<const std::byte> bytes, std::int64_t start, std::int64_t length,
                                       std::uint16_t contentType);

// The first block of a content type among the first `length` bytes (a forward
// walk that steps over other blocks), or nothing.
std::optional<PTXBlocks::Found> firstBlock(std::span<const std::byte> bytes, std::int64_t length, std::uint16_t contentType);

// The layout of a grown track registry block placed at `sessionOffset`; nothing
// for a block under 13 bytes.
std::optional<Family2624Layout> buildFamily2624Layout(std::span<const std::byte> block, std::int64_t sessionOffset);

// True when a session registry row is a track-registry family row for the address.
bool isFamily2624Row(std::span<const std::byte> row, std::uint32_t address);

// Writes the block's byte count - 7 into bytes 3-6.
void setBlockSize(std::vector<std::byte>& block);
// Adds n to the u32 row count at bytes 9-12.
void addToRowCount(std::vector<std::byte>& block, std::int64_t n);

// The insertions one grown family makes, for the session registry: where its
// writer put the new bytes (one byte before, so that the family block's own
// address stays), with the growth. `before` is the family as cut from the
// session at `offset`, `after` the grown block. Nothing when they are of equal length.
std::vector<PTXRegistry::Insertion> familyInsertions(std::uint16_t contentType, std::span<const std::byte> before,
                                                     std::span<const std::byte> after, std::int64_t offset,
                                                     std::int64_t trackCount);

}  // namespace PTXTrackRegistryWriter
