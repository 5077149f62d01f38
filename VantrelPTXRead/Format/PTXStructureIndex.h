#pragma once

#include "VantrelCore/Platform/VantrelError.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The flat index of the top-level blocks of a Pro Tools session: a 31-byte file
// header, then a chain of blocks that runs without gap to the last byte. Every
// block starts with the 9-byte header 5A, block type (u16), size (u32, counted
// from header byte 7), content type (u16). Offsets are offsets into the whole
// de-scrambled session (or the writer's session buffer, which has the same layout).
struct PTXStructureIndex {
    // Offset of the first top-level block of a session file.
    static constexpr std::int64_t rootOffset = 31;
    // The byte every block header starts with, and the header's length.
    static constexpr std::uint8_t blockMarker = 0x5A;
    static constexpr std::int64_t headerLength = 9;
    // The header byte a block's size counts from (its content type).
    static constexpr std::int64_t sizeCountedFrom = 7;

    // One parsed block header.
    struct Entry {
        std::int64_t offset = 0;
        std::uint16_t blockType = 0;
        std::int64_t size = 0;
        std::uint16_t contentType = 0;
        std::int64_t payloadStart = 0;
        std::int64_t end = 0;  // one past the last byte of the block
        friend bool operator==(const Entry&, const Entry&) = default;

        // Returns the header at `offset` when its nine bytes lie in the buffer and
        // it has the marker and a size of at least 2; its end is where the size puts
        // it, even past the buffer (for a check that reports a block overrunning
        // its container). Never throws.
        static std::optional<Entry> header(std::span<const std::byte> bytes, std::int64_t offset);
        // Returns the header at `offset` when it has the marker, a size of at least
        // 2 and an end within `bound` (the buffer length when none); never throws.
        static std::optional<Entry> parse(std::span<const std::byte> bytes, std::int64_t offset,
                                          std::optional<std::int64_t> bound = std::nullopt);
        // The writer's name for parse.
        static std::optional<Entry> read(std::span<const std::byte> bytes, std::int64_t offset,
                                         std::optional<std::int64_t> bound = std::nullopt) {
            return parse(bytes, offset, bound);
        }

        // The end of a block whose size counts from its first byte instead of
        // from header byte 7, as audio region rows and some track registries keep it.
        std::int64_t endFromStart() const { return offset + size; }
    };

    // The failed build: "Invalid PTX root structure at byte <offset>."
    struct Fault : VantrelError {
        explicit Fault(std::int64_t offset);
        std::int64_t offset;
    };

    std::vector<Entry> entries;
    friend bool operator==(const PTXStructureIndex&, const PTXStructureIndex&) = default;

    // Returns the one chain of top-level blocks from `start` to the end of the
    // buffer. Throws Fault at the start when it lies beyond the buffer, and at the
    // furthest block offset examined when there is no complete chain, more than
    // one, or only an empty one. A top-level track registry (0x2624) of size 9 or
    // more may count its size from the block start; both readings are tried.
    static PTXStructureIndex build(std::span<const std::byte> bytes, std::int64_t start);

    // Returns the only entry of that content type (and block type, when given);
    // nothing when none or several match.
    static std::optional<Entry> uniqueEntry(std::span<const Entry> entries, std::uint16_t contentType,
                                            std::optional<std::uint16_t> blockType = std::nullopt);
};

// Defined here, so that the searches of the readers and writers, which ask for a
// header at every marker byte of the blocks they walk (millions in a large
// session), read its nine bytes in place instead of calling out for each.
inline std::optional<PTXStructureIndex::Entry> PTXStructureIndex::Entry::header(std::span<const std::byte> bytes,
                                                                              std::int64_t offset) {
    if (offset < 0 || static_cast<std::uint64_t>(offset) > bytes.size() ||
        bytes.size() - static_cast<std::uint64_t>(offset) < static_cast<std::uint64_t>(headerLength))
        return std::nullopt;
    const std::byte* at = bytes.data() + offset;
    // Most offsets a search asks about hold no marker.
    if (at[0] != std::byte{blockMarker}) return std::nullopt;
    const auto byte = [at](int i) { return std::to_integer<std::uint32_t>(at[i]); };
    const std::uint32_t size = byte(3) | byte(4) << 8 | byte(5) << 16 | byte(6) << 24;
    if (size < 2) return std::nullopt;
    return Entry{.offset = offset,
                 .blockType = static_cast<std::uint16_t>(byte(1) | byte(2) << 8),
                 .size = static_cast<std::int64_t>(size),
                 .contentType = static_cast<std::uint16_t>(byte(7) | byte(8) << 8),
                 .payloadStart = offset + headerLength,
                 .end = offset + sizeCountedFrom + static_cast<std::int64_t>(size)};
}

inline std::optional<PTXStructureIndex::Entry> PTXStructureIndex::Entry::parse(std::span<const std::byte> bytes,
                                                                             std::int64_t offset,
                                                                             std::optional<std::int64_t> bound) {
    const auto length = static_cast<std::int64_t>(bytes.size());
    const std::int64_t limit = bound.value_or(length);
    if (offset < 0 || limit > length || offset > limit - headerLength) return std::nullopt;
    auto entry = header(bytes, offset);
    if (!entry || entry->end > limit) return std::nullopt;
    return entry;
}
