#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

// Read-only views of the session buffer that the pool writers take before each
// change: where the top-level pool owners lie, the audio-region owner (0x262A)
// with its rows, and the pool metadata owner (0x1004) with its name table and
// file descriptors. Blocks nested in an owner end with it (at offset + 7 + size),
// as in the sessions Pro Tools saves. A view holds offsets only and is stale after any change of
// the buffer; the parsers re-check the owner they are pointed at, so a stale
// slot fails ("... owner moved") instead of being misread. Every fault is a
// BuildFailure (expand) naming the site.

// One top-level block: its marker, stored size and end (offset + 7 + size).
struct PTXPoolSlot {
    std::int64_t offset = 0;
    std::int64_t size = 0;
    std::int64_t end = 0;
    friend bool operator==(const PTXPoolSlot&, const PTXPoolSlot&) = default;
};

struct PTXPoolRootLayout {
    std::map<std::uint16_t, PTXPoolSlot> slots;

    // Returns the slot of every listed content type; each must be exactly one
    // top-level block ("pool root owner 0xT count N").
    static PTXPoolRootLayout parse(std::span<const std::byte> buffer, std::span<const std::uint16_t> contentTypes);
    // Returns the slot of a parsed content type ("Required block 0xT not found").
    PTXPoolSlot requireSlot(std::uint16_t contentType) const;
};

// The session's top-level blocks as the base-template expansion splices them:
// the 31 header bytes, then for each kept block (stored size 6 or more) the
// bytes before it (the previous kept block's seven tail bytes and any smaller
// blocks between) and its span (its first `size` bytes), then a trailer of seven
// zero bytes. Parsing checks that shape: blocks in order, each ending seven bytes
// past its size, the trailer, and at most one kept block of each content type
// that has a base template. Faults: BuildFailure (expand) "audio-pool root structure:
// ...", "audio-pool root boundary", "audio-pool owner span 0xT", "audio-pool
// root trailer", "audio-pool donor owner 0xT count N".
struct PTXPoolTemplateLayout {
    struct Block {
        std::int64_t offset = 0;
        std::int64_t size = 0;  // the stored size: the span is [offset, offset + size)
        std::uint16_t contentType = 0;
        std::vector<std::byte> prefix;  // the bytes between the previous span and this block
        friend bool operator==(const Block&, const Block&) = default;
    };
    std::vector<Block> blocks;

    static PTXPoolTemplateLayout parse(std::span<const std::byte> buffer);
};

struct PTXPoolRegionLayout {
    struct Row {
        std::int64_t offset = 0, size = 0, end = 0;
        std::int64_t regionOffset = 0, regionSize = 0, regionEnd = 0;
        friend bool operator==(const Row&, const Row&) = default;
    };
    PTXPoolSlot owner;
    std::vector<Row> rows;
    std::int64_t rowsEnd = 0;  // behind the last row (owner offset + 13 without rows)

    static PTXPoolRegionLayout parse(std::span<const std::byte> buffer, const PTXPoolSlot& owner);
};

struct PTXPoolMetadataLayout {
    PTXPoolSlot owner;
    std::int64_t descriptorCount = 0;
    PTXPoolSlot names;
    std::vector<PTXPoolSlot> rows;  // the file descriptors (0x1003)
    std::int64_t trailerBegin = 0, trailerEnd = 0;

    static PTXPoolMetadataLayout parse(std::span<const std::byte> buffer, const PTXPoolSlot& owner);
};

namespace PTXPoolBytes {
std::string hex4(std::uint16_t contentType);  // upper case, no leading zeros
}  // namespace PTXPoolBytes
