#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The session registry (top-level block, content type 0x0002): rows that hold
// the absolute offsets ("addresses") of other blocks of the session. After the
// writer inserts or removes bytes, every address at or after the change moves
// by its length. Payload: u32 row count (>= 1), u32 1, bytes 3 and 0, then the
// rows back to back up to the payload end. A row starts FF FF FF FF, kind (0 or
// 1), u16 track number, 00 00, u16 content type, and is recognised as exactly
// one of five layouts, which fixes its length and its address fields:
//
//   list row          kind 1: u32 n at 9, n reference items from 13
//   single reference  kind 0: 01 00 00 00 at 9, one reference item at 13;
//                     28, 34 (with a non-zero trailer) or 35 bytes (zero tail)
//   roster row        0x251a: u16 c at 27, c u32 addresses from 29, closing
//                     02 00 00 00 19 25
//   0x1041 row        paired reference items
//   owner row         a chain of child records (u16 content type, u32 address,
//                     flag, four zeros) from 20, u32 m, m reference items, and a
//                     trailer (u32 kind, u16 content type) from the owner table
//
// A reference item is 01 04 00 01 00, a u32 address and six zero bytes.
//
// Owner rows also hold, at bytes 11-14, the address of the top-level block that
// contains the chain (the "owner site"). It is an address like the others: the
// real sessions show it pointing at a top-level block in every owner row, and it
// is shifted with them (a row whose owner site goes stale after a splice points
// into the middle of some other block).
namespace PTXRegistry {

enum class AddressWidth : std::uint8_t { u16 = 2, u24 = 3, u32 = 4 };
enum class RowKind : std::uint8_t { list, singleReference, roster, row1041, owner };

// The layout of one recognised row. Address fields are in layout order; each has
// the content type of the block it must point at when the layout says so.
struct RowLayout {
    RowKind kind = RowKind::list;
    std::int64_t length = 0;
    std::vector<std::int64_t> addressOffsets;
    std::vector<AddressWidth> addressWidths;
    std::vector<std::optional<std::uint16_t>> expectedContentTypes;
    std::optional<std::int64_t> ownerSiteOffset;  // 11 for owner rows
    friend bool operator==(const RowLayout&, const RowLayout&) = default;
};

// One parsed row. `offset` is where the row starts: from the payload start for
// parseEntries, from the block's marker for blockEntries.
struct Entry0002 {
    std::int64_t index = 0;
    std::int64_t length = 0;
    std::vector<std::byte> bytes;
    std::vector<std::int64_t> addressOffsets;
    std::vector<AddressWidth> addressWidths;
    std::int64_t offset = 0;
    RowKind kind = RowKind::list;
    std::vector<std::optional<std::uint16_t>> expectedContentTypes;
    std::optional<std::int64_t> ownerSiteOffset;
    friend bool operator==(const Entry0002&, const Entry0002&) = default;
};

// One change of the buffer's length: `length` bytes inserted at `offset`
// (negative when bytes were removed), in the coordinates before the change.
struct Insertion {
    std::int64_t offset = 0;
    std::int64_t length = 0;
    friend bool operator==(const Insertion&, const Insertion&) = default;
};

// Where a registry payload stops parsing: the row, its offset in the payload and why.
struct ParseFault {
    std::int64_t rowIndex = 0;
    std::int64_t rowOffset = 0;
    std::string reason;
};

// Returns the layout of the row at `rowStart`, or nothing when no layout or more
// than one fits (the next row's marker, or the payload end for the last row,
// must follow it).
std::optional<RowLayout> parseRow(std::span<const std::byte> payload, std::int64_t rowStart, bool last);

// Returns the rows of a registry payload, or nothing when it is not well formed.
std::optional<std::vector<Entry0002>> parseEntries(std::span<const std::byte> payload);
// The same, saying where it stops when it is not.
std::optional<std::vector<Entry0002>> parseEntries(std::span<const std::byte> payload, ParseFault& fault);

// Returns the rows of the bytes of exactly one registry block (marker included);
// empty when they are not one.
std::vector<Entry0002> blockEntries(std::span<const std::byte> block);

// Returns the address in field `fieldIndex` of the one row that equals `pattern`
// with that field zeroed, in the first registry block of the buffer; nothing
// when no row or several match.
std::optional<std::int64_t> ownerAddress(std::span<const std::byte> buffer, std::span<const std::byte> pattern,
                                         std::int64_t fieldIndex);

// Shifts the addresses (owner sites included) for one insertion; with
// `strictlyAfter`, only addresses greater than `offset` move. A buffer without a
// single parsable registry is left as it is. Throws BuildFailure (expand) when a
// shifted address does not fit its field.
void shiftAddresses(std::vector<std::byte>& buffer, std::int64_t offset, std::int64_t length, bool strictlyAfter);

// Shifts the addresses for a batch of insertions made in one set of coordinates;
// each address moves by the lengths of all insertions at or before it.
void applyInsertions(std::vector<std::byte>& buffer, std::span<const Insertion> insertions);

// The same for the registry block at a known offset; throws BuildFailure (expand)
// ("address owner") when no parsable registry block starts there.
void applyInsertionsAt(std::vector<std::byte>& buffer, std::int64_t blockOffset, std::span<const Insertion> insertions);

// The shared step: shifts the address fields of `entries` (parsed from the
// payload at `payloadStart` of the buffer) for the insertions, sorted by offset.
void shiftRowAddresses(std::vector<std::byte>& buffer, std::int64_t payloadStart,
                       std::span<const Entry0002> entries, std::span<const Insertion> sortedInsertions);

// Returns the shift of an address: the sum of the lengths of the insertions at
// or before it (insertions sorted by offset).
std::int64_t shiftFor(std::int64_t address, std::span<const Insertion> sortedInsertions);

}  // namespace PTXRegistry

// The places where a playlist owner is attached, kept by the track and playlist
// writers while they go on inserting blocks.
struct PTXPlaylistAttachmentSite {
    std::int64_t offset = 0;
    std::uint16_t value = 0;
    friend bool operator==(const PTXPlaylistAttachmentSite&, const PTXPlaylistAttachmentSite&) = default;
};

struct PTXPlaylistOwnerSites {
    std::int64_t timelineOwner = 0;
    std::int64_t playlistCatalogue = 0;
    std::int64_t playlistSingletonOwner = 0;
    std::int64_t trackRegistry = 0;
    std::int64_t sessionRegistry = 0;
    std::vector<PTXPlaylistAttachmentSite> attachments;
    friend bool operator==(const PTXPlaylistOwnerSites&, const PTXPlaylistOwnerSites&) = default;
};

namespace PTXRegistry {
// Returns the sites moved for the insertions: each offset grows by the lengths
// of all insertions at or before it (compared with its value before the call).
PTXPlaylistOwnerSites shiftedRange(const PTXPlaylistOwnerSites& sites, std::span<const Insertion> insertions);
}  // namespace PTXRegistry
