// Locators of the block families: the track registry, timeline owners, audio
// regions and pool, and the counted row families (fades, MIDI, older-generation
// node sets, clip groups, playlists, markers, video regions, named rows).
#include "VantrelPTXRead/PTXBlockLocator.h"

#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/detail/PTXBytes.h"
#include "VantrelPTXRead/Format/detail/PTXLocate.h"

#include <algorithm>
#include <functional>

namespace PTXBlockLocator {
using BlockHeader = PTXReader::BlockHeader;
using RegionRow = PTXReader::RegionRow;
using MIDITrackIdentity = PTXReader::MIDITrackIdentity;
using OldestNodeRow = PTXReader::OldestNodeRow;
using OldestNodeSet = PTXReader::OldestNodeSet;
using OldestReferenceRow = PTXReader::OldestReferenceRow;
}  // namespace PTXBlockLocator


namespace bytes = detail::PTXBytes;
using detail::PTXLocate::locate;
using detail::PTXLocate::mismatch;
using detail::PTXLocate::require;
using BlockHeader = PTXReader::BlockHeader;

namespace {

// Bounds name lengths and the member count of a clip group, numbers that do not go through
// countAt. The comparisons are strict: 999,999 passes and 1,000,000 is refused. Counts read with
// countAt are bounded by the bytes of their block instead.
constexpr std::uint32_t kCountLimit = 1'000'000;
// The smallest block: 0x5A, u16 block type, u32 size, u16 content type.
constexpr std::int64_t kMinimumBlockBytes = 9;

std::string hex(std::uint16_t contentType) { return bytes::contentTypeText(contentType); }

// The one top-level block of a family's owner: nothing when the session has
// none (the family is simply absent), a mismatch when it has several.
std::optional<BlockHeader> ownerBlock(const PTXReader& reader, std::uint16_t contentType,
                                      const std::function<bool(const PTXStructureIndex::Entry&)>& accepts = {}) {
    // A broken layout is thrown through mismatch, so calls belong inside a body run by locate,
    // which turns the throw into a diagnostic. An empty result means absence and leaves none. A
    // session without a structure index counts as having no owner.
    if (!reader.structureIndex()) return std::nullopt;
    std::optional<BlockHeader> owner;
    std::optional<PTXStructureIndex::Entry> unknownLayout;
    for (const auto& entry : reader.structureIndex()->entries) {
        if (entry.contentType != contentType) continue;
        if (accepts && !accepts(entry)) {
            // The first refused block is remembered but not reported yet, because an accepted
            // owner elsewhere in the index makes it irrelevant. Refused blocks do not count as a
            // second owner either, so a known and an unknown layout together give the known one.
            if (!unknownLayout) unknownLayout = entry;
            continue;
        }
        // Nothing here tells which of two accepted owners holds the family's rows, so neither is
        // used. The diagnostic points at the later one in index order.
        if (owner) mismatch(entry.offset, "a second top-level owner of content type " + hex(contentType));
        owner = BlockHeader{entry.offset, entry.blockType, static_cast<std::uint32_t>(entry.size), entry.contentType,
                            entry.payloadStart, entry.end};
    }
    // A block of the family in a layout this reader does not know is not absence.
    if (!owner && unknownLayout)
        mismatch(unknownLayout->offset, "a top-level " + hex(contentType) + " block of block type " +
                                            std::to_string(unknownLayout->blockType) + " is not a known layout");
    return owner;
}

// A child header at `offset` that must exist, carry `contentType`, have a size
// of at least 2 and end after its start and no later than `bound`.
BlockHeader childAt(const PTXReader& reader, std::int64_t offset, std::uint16_t contentType, std::int64_t bound) {
    const auto header = reader.blockHeader(offset);
    if (!header) mismatch(offset, "no block header where a " + hex(contentType) + " block belongs");
    if (header->contentType != contentType)
        mismatch(offset, "a block of content type " + hex(header->contentType) + " where a " + hex(contentType) +
                             " block belongs");
    // The end must lie past the start because callers walk from block to block by moving to this
    // end; a block ending at or before its own start would stall that walk or turn it back. The
    // upper bound keeps a nested block from reaching into what follows its owner.
    if (header->size < 2 || !(header->end > offset) || header->end > bound)
        mismatch(offset, "the " + hex(contentType) + " block ends outside its owner");
    return *header;
}

// A count of blocks that follow it inside its owner: each block takes at least
// kMinimumBlockBytes (marker, type, size, content type), so the owner's bytes
// bound the count; a session as large as its owner allows is read.
std::uint32_t countAt(std::span<const std::byte> data, std::int64_t offset, std::int64_t bound, const char* what) {
    // The four bytes of the count must lie inside the owner, not merely inside the session, or the
    // number would come from whatever follows the block.
    require(offset + 4 <= bound, offset, "the owner is too short to hold its row count");
    const auto count = bytes::u32(data, offset, what);
    // The division rounds down, so a partial block does not count: 100 bytes after the count have
    // room for 100 / 9 = 11 blocks, and a count of 12 is refused. With no bytes left, a count of 0
    // still passes.
    const std::int64_t room = (bound - offset - 4) / kMinimumBlockBytes;
    if (count > room)
        mismatch(offset, std::string(what) + " " + std::to_string(count) + " does not fit in the " +
                             std::to_string(bound - offset - 4) + " bytes after it");
    return count;
}

// The rows of a counted family: a u32 count at the owner's payload start, then
// that many row blocks back to back. Returns the rows and where the last ends.
template <class Row, class RowRule>
std::pair<std::vector<Row>, std::int64_t> countedRows(const PTXReader& reader, const BlockHeader& owner,
                                                      std::uint16_t rowContentType, RowRule rule) {
    const auto data = reader.sessionBytes();
    const auto count = countAt(data, owner.payloadStart, owner.end, "row count");
    std::vector<Row> rows;
    rows.reserve(count);  // countAt bounds it by the owner's bytes
    std::int64_t u = owner.payloadStart + 4;
    // Rows are walked, not looked up: a row begins where the one before it ended, so one wrong end
    // would misplace the rows after it. The rule may throw to refuse a row or return it in the
    // form the family needs. It also receives the row's index, which clip groups compare with a
    // stored position.
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto row = childAt(reader, u, rowContentType, owner.end);
        rows.push_back(rule(row, i));
        u = row.end;
    }
    // The end position is handed back unjudged, since families differ in what may follow their
    // rows. For a count of 0 it is the byte just after the count.
    return {std::move(rows), u};
}

// For families whose rows must fill the owner. The walk has already kept the rows from passing the
// owner's end, so a difference here means bytes left over.
void requireOwnerEnd(const BlockHeader& owner, std::int64_t position) {
    if (position != owner.end)
        mismatch(owner.offset, std::to_string(owner.end - position) + " bytes follow the last row");
}

// The row rule for families that need no more than childAt has checked: content type, size and
// bounds.
const auto kHeaderOnly = [](const BlockHeader& row, std::uint32_t) { return row; };

// A row that wraps one 0x2628 region and then `trailing` more bytes.
PTXReader::RegionRow regionRow(const PTXReader& reader, const BlockHeader& row, std::int64_t trailing) {
    const auto region = childAt(reader, row.payloadStart, PTXContentType::region, row.end);
    // The gap must be exact: with trailing 4, a region ending at byte 1200 needs a row ending at
    // 1204. What the trailing bytes hold is left to the caller.
    if (row.end != region.end + trailing)
        mismatch(row.offset, "the row ends " + std::to_string(row.end - region.end) + " bytes after its region, not " +
                                 std::to_string(trailing));
    return {row, region};
}

}  // namespace

// Track registry and timeline owners -------------------------------------------

std::optional<std::vector<BlockHeader>> PTXBlockLocator::readTrackRegistry(const PTXReader& reader) {
    return locate(reader, "track registry", [&]() -> std::optional<std::vector<BlockHeader>> {
        const auto registry = ownerBlock(reader, PTXContentType::trackRegistry);
        if (!registry) return std::nullopt;
        // The index may have read the registry's size from the block start.
        const auto E = reader.singleEntry(PTXContentType::trackRegistry)->end;
        const auto& data = reader.sessionBytes();
        // Bounded by E, as are the rows and the closing check below, so that the three agree on
        // one end of the registry.
        const auto count = countAt(data, registry->payloadStart, E, "track count");
        std::vector<BlockHeader> rows;
        std::int64_t u = registry->payloadStart + 4;
        static constexpr std::uint8_t kSeparator[] = {0, 0, 0, 0, 0, 0, 1};
        for (std::uint32_t i = 0; i < count; ++i) {
            // The separator is optional and stands between rows, so it is not looked for before
            // the first. It cannot be mistaken for a row, since a block starts with 0x5A and the
            // separator with 0. It has to be skipped before the header is read, and the length
            // test keeps the comparison inside the registry.
            if (i > 0 && E >= u + 7 && bytes::matches(data, u, kSeparator)) u += 7;
            const auto row = reader.blockHeader(u);
            require(row.has_value(), u, "no track row header");
            // No content type is demanded, because the registry mixes kinds of track rows;
            // readMIDITrackIdentities picks the MIDI and instrument rows out of the result by
            // type.
            require(row->size >= 2 && u < row->end && row->end <= E, u, "a track row ends outside the registry");
            rows.push_back(*row);
            u = row->end;
        }
        if (u != E) mismatch(registry->offset, std::to_string(E - u) + " bytes follow the last track row");
        return rows;
    });
}

// Collects the owners in index order, whether they stand alone or inside a wrapper, and returns
// the inner owner's header in both cases, so callers need not know about wrappers. Several owners
// are allowed here, unlike in the families read through ownerBlock.
std::optional<std::vector<BlockHeader>> PTXBlockLocator::readTimelineOwners(const PTXReader& reader) {
    return locate(reader, "timeline owner", [&]() -> std::optional<std::vector<BlockHeader>> {
        std::vector<BlockHeader> owners;
        for (const auto& entry : reader.entries()) {
            if (entry.contentType == PTXContentType::timelineOwner) {
                owners.push_back(*reader.blockHeader(entry.offset));
            } else if (entry.contentType == PTXContentType::timelineOwnerWrapper) {
                const auto child = PTXStructureIndex::Entry::parse(reader.sessionBytes(), entry.payloadStart, entry.end);
                // Equal ends show that the child reaches the end of the wrapper, so no second
                // owner can follow it. One bad wrapper gives up the whole result, including the
                // owners already collected.
                require(child && child->contentType == PTXContentType::timelineOwner && child->end == entry.end,
                        entry.offset, "the wrapper does not hold exactly one timeline owner (0x1054)");
                owners.push_back(*reader.blockHeader(child->offset));
            }
        }
        // Finding no owner is plain absence and leaves no diagnostic; a returned list therefore
        // holds at least one.
        if (owners.empty()) return std::nullopt;
        return owners;
    });
}

// Works outside the locate frame, so a record that does not fit gives nothing and leaves no
// diagnostic. No handler here would catch a read outside the session, which is why the bounds are
// tested ahead of the reads.
std::optional<std::string> PTXBlockLocator::readRoutingIdentity(const PTXReader& reader, const BlockHeader& record) {
    if (record.contentType != PTXContentType::trackDisplayTimebase) return std::nullopt;
    const auto first = reader.blockHeader(record.payloadStart);
    if (!first || first->end > record.end) return std::nullopt;
    const auto e = first->end;
    const auto& data = reader.sessionBytes();
    // Twelve fixed bytes follow the first nested block: six that are not examined, the u16 height
    // at e + 6 and the u32 text length at e + 8. The text starts at e + 12.
    if (record.end < e + 12 || !bytes::spans(data, e, 12)) return std::nullopt;
    // The u16 before the text is the track's height in the edit window (19, 36,
    // 92, 192 and 600 pixels in the sessions at hand); the text ends with a 00.
    const auto height = bytes::u16(data, e + 6, "track height");
    if (height == 0 || height > 4095) return std::nullopt;
    const auto length = bytes::u32(data, e + 8, "identity name length");
    // The extra byte is the closing zero. A text of 5 bytes takes e + 12 to e + 16, its zero
    // stands at e + 17, and the record must reach at least e + 18. The zero is read last, after
    // both bounds have been tested.
    if (length < 1 || length > 4095 || e + 13 + length > record.end || !bytes::spans(data, e + 12, length + 1) ||
        bytes::u8(data, e + 12 + length, "end of the text") != 0)
        return std::nullopt;
    auto name = bytes::utf8Text(bytes::take(data, e + 12, length, "identity name"));
    if (!name || name->empty()) return std::nullopt;
    return name;
}

// Audio regions and pool ----------------------------------------------------------

std::optional<std::vector<BlockHeader>> PTXBlockLocator::readAudioRegionRows(const PTXReader& reader) {
    return locate(reader, "audio region list", [&]() -> std::optional<std::vector<BlockHeader>> {
        const auto owner = ownerBlock(reader, PTXContentType::audioRegionOwner);
        if (!owner) return std::nullopt;
        auto [rows, u] = countedRows<BlockHeader>(reader, *owner, PTXContentType::audioRegionRow, kHeaderOnly);
        // Two closings are accepted, so requireOwnerEnd, which allows no tail, does not serve
        // here. The length is compared first, so the zero test looks at exactly the bytes left in
        // the owner.
        if (u != owner->end && !(owner->end - u == 7 && bytes::allZero(reader.sessionBytes(), u, 7)))
            mismatch(owner->offset, std::to_string(owner->end - u) +
                                        " bytes follow the last row, where nothing or seven zero bytes belong");
        return rows;
    });
}

std::optional<std::vector<PTXReader::RegionRow>> PTXBlockLocator::readAudioRegions(const PTXReader& reader) {
    const auto rows = PTXBlockLocator::readAudioRegionRows(reader);
    // A broken row list has already been noted under its own family, so no second diagnostic
    // follows here.
    if (!rows) return std::nullopt;
    return locate(reader, "audio region", [&]() -> std::optional<std::vector<RegionRow>> {
        std::vector<RegionRow> result;
        for (const auto& row : *rows) {
            const auto region = reader.blockHeader(row.payloadStart);
            // Bytes between the region's end and the row's end are accepted unexamined, in
            // contrast to regionRow, which demands an exact gap.
            require(region && region->contentType == PTXContentType::region && region->end <= row.end, row.offset,
                    "the row does not start with a region record (0x2628) inside it");
            result.push_back({row, *region});
        }
        return result;
    });
}

namespace {

// Neither layout contains the other. For a descriptor of block type 7, strict wants a closing
// record of block type 23 while general wants 30 or 31, so a pool with at least one file fits one
// of them at most. A second, empty name table at the end is accepted by general alone.
enum class PoolLayout { strict, general };

// Closing-record block types of a descriptor, by descriptor block type. Pro
// Tools 2019 closes descriptors of block type 7 with a record of block type 31.
bool acceptsDescriptor(PoolLayout layout, const BlockHeader& descriptor, const BlockHeader& format,
                       std::int64_t formatLength, const BlockHeader& link, const BlockHeader& closing) {
    // The format length counts the whole block with its header. A link of 9 bytes is as long as
    // the smallest possible block, so it has no payload; the general layout does not look at the
    // link's length.
    if (layout == PoolLayout::strict)
        return descriptor.blockType == 7 && format.blockType == 2 && formatLength == 40 && link.end - link.offset == 9 &&
               closing.blockType == 23;
    if (descriptor.blockType == 7)
        return format.blockType == 2 && formatLength == 40 && (closing.blockType == 30 || closing.blockType == 31);
    // Block type and length of the format record go together: 2 with 40 bytes, or 1 with 24. A
    // record of block type 1 with 40 bytes is refused even when the closing record fits.
    return descriptor.blockType == 9 &&
           ((format.blockType == 2 && formatLength == 40) || (format.blockType == 1 && formatLength == 24)) &&
           (closing.blockType == 32 || closing.blockType == 35 || closing.blockType == 37 || closing.blockType == 38);
}

std::optional<PTXReader::AudioPoolOwner> readAudioPool(const PTXReader& reader, PoolLayout layout) {
    const auto data = reader.sessionBytes();
    if (!reader.structureIndex()) return std::nullopt;
    std::optional<BlockHeader> owner;
    std::int64_t largest = -1;
    int atLargest = 0;
    for (const auto& entry : reader.structureIndex()->entries) {
        if (entry.contentType != PTXContentType::poolMetadataOwner) continue;
        // Several pool owners may be present and the largest is taken. A new maximum resets the
        // tally, so ties below it do no harm: sizes 500, 500, 900 leave atLargest at 1, while 500,
        // 900, 900 leave it at 2 and the choice would depend on their order.
        if (entry.size > largest) {
            largest = entry.size;
            atLargest = 1;
            owner = reader.blockHeader(entry.offset);
        } else if (entry.size == largest) {
            ++atLargest;
        }
    }
    if (!owner) return std::nullopt;
    if (atLargest != 1) mismatch(owner->offset, "two pool owners (0x1004) share the largest size");
    const auto E = owner->end;
    PTXReader::AudioPoolOwner pool{.owner = *owner};
    pool.fileCount = countAt(data, owner->payloadStart, E, "file count");
    // The payload has a fixed order: the u32 file count, the name table, then the descriptors. The
    // walk over the descriptors starts at the end of the name table, so that end must be checked
    // first.
    const auto names = reader.blockHeader(owner->payloadStart + 4);
    require(names && names->contentType == PTXContentType::poolMetadataNames && names->blockType == 1 && names->end <= E,
            owner->payloadStart + 4, "the pool does not start with its name table (0x103A, block type 1)");
    pool.nameTable = *names;
    std::int64_t u = names->end;
    for (std::int64_t i = 0; i < pool.fileCount; ++i) {
        const auto d = reader.blockHeader(u);
        // The last condition ensures that payloadStart + 4, where the format record is looked for
        // next, does not lie beyond the descriptor.
        require(d && d->contentType == PTXContentType::poolFileDescriptor && (d->blockType == 7 || d->blockType == 9) &&
                    d->end <= E && d->end >= d->payloadStart + 4,
                u, "no file descriptor (0x1003, block type 7 or 9) where one belongs");
        // Format, link and closing record stand back to back and each is found from the end of the
        // one before, so these lookups cannot change places. The four bytes ahead of the format
        // record are skipped unexamined.
        const auto format = reader.blockHeader(d->payloadStart + 4);
        require(format && format->contentType == 0x1001, d->payloadStart + 4, "the descriptor has no format record");
        const auto link = reader.blockHeader(format->end);
        require(link && link->contentType == 0x1033 && link->blockType == 2, format->end,
                "the descriptor has no link record (0x1033, block type 2)");
        const auto closing = reader.blockHeader(link->end);
        require(closing && closing->contentType == 0x2106, link->end, "the descriptor has no closing record (0x2106)");
        if (!acceptsDescriptor(layout, *d, *format, format->end - format->offset, *link, *closing))
            mismatch(d->offset, "a descriptor of block type " + std::to_string(d->blockType) +
                                    " with a format record of block type " + std::to_string(format->blockType) +
                                    " and a closing record of block type " + std::to_string(closing->blockType) +
                                    " is not a known shape");
        // This also places the closing record inside the descriptor, which was not tested when the
        // record was found.
        require(d->end == closing->end + 4 && bytes::allZero(data, closing->end, 4), closing->end,
                "the descriptor does not end with four zero bytes after its closing record");
        // The format and link records are not kept. The pool reader finds the format record again,
        // four bytes into the descriptor's payload, when it needs the length or format of a file.
        pool.descriptors.push_back({*d, *closing});
        u = d->end;
    }
    // A pool that ends with its last descriptor is complete in both layouts.
    if (u == E) return pool;
    require(layout == PoolLayout::general, u, "bytes follow the last descriptor");
    require(u + 4 < E && bytes::allZero(data, u, 4), u, "the pool does not close with four zero bytes and a name table");
    const auto closing = reader.blockHeader(u + 4);
    // An empty table has a payload of exactly four bytes, the count 0. Its end must also be the
    // pool's end, so nothing can follow it unnoticed.
    require(closing && closing->contentType == PTXContentType::poolMetadataNames && closing->blockType == 1 &&
                closing->end == E && closing->payloadStart + 4 == closing->end &&
                bytes::u32(data, closing->payloadStart, "closing name count") == 0,
            u + 4, "the closing name table is not an empty table ending the pool");
    pool.closingNameTable = closing;
    return pool;
}

}  // namespace

std::optional<PTXReader::AudioPoolOwner> PTXBlockLocator::readAudioPoolDescriptors(const PTXReader& reader) {
    return locate(reader, "audio pool", [&] { return readAudioPool(reader, PoolLayout::general); });
}

// Both pool readers use the same family name, so a diagnostic does not tell by its family which of
// the two layouts was tried.
std::optional<PTXReader::AudioPoolOwner> PTXBlockLocator::readAudioPoolSummary(const PTXReader& reader) {
    return locate(reader, "audio pool", [&] { return readAudioPool(reader, PoolLayout::strict); });
}

// Fades ------------------------------------------------------------------------------

std::optional<std::vector<BlockHeader>> PTXBlockLocator::readFadeRows(const PTXReader& reader) {
    return locate(reader, "fade list", [&]() -> std::optional<std::vector<BlockHeader>> {
        const auto owner = ownerBlock(reader, PTXContentType::fadeOwner);
        if (!owner) return std::nullopt;
        // The rows are checked as blocks but their contents are not; readLegacyFadeBlocks adds
        // that for the older layouts.
        auto [rows, u] = countedRows<BlockHeader>(reader, *owner, PTXContentType::fadeRow, kHeaderOnly);
        requireOwnerEnd(*owner, u);
        return rows;
    });
}

std::optional<std::vector<BlockHeader>> PTXBlockLocator::readLegacyFadeBlocks(const PTXReader& reader) {
    const auto rows = PTXBlockLocator::readFadeRows(reader);
    if (!rows) return std::nullopt;
    // The node sets supply the timeline's references to fades, against which the rows are compared
    // at the end. Without a set the rows cannot be confirmed, and nothing is returned.
    const auto sets = PTXBlockLocator::readOldestNodeSets(reader);
    if (!sets || sets->empty()) return std::nullopt;
    return locate(reader, "older fade row", [&]() -> std::optional<std::vector<BlockHeader>> {
        // Offsets count from the row's payload start. Where a layout allows a single check value,
        // that value is listed twice, so the test below needs no special case.
        struct Layout {
            int code;
            std::uint32_t size;
            std::int64_t checkOffset;
            std::uint8_t allowed[2];
        };
        static constexpr Layout kLayouts[] = {
            {16, 23, 9, {3, 3}}, {17, 27, 10, {2, 2}}, {32, 24, 10, {1, 3}}, {34, 29, 12, {1, 2}}, {48, 25, 11, {1, 3}}};
        const auto& data = reader.sessionBytes();
        for (const auto& row : *rows) {
            // Six payload bytes are needed before the layout code at position 5 can be read.
            require(row.blockType == 2 && row.end >= row.payloadStart + 6, row.offset,
                    "a fade row is not of block type 2 or too short");
            const int code = bytes::u8(data, row.payloadStart + 5, "fade layout code");
            const auto* layout = std::find_if(std::begin(kLayouts), std::end(kLayouts), [&](auto& l) { return l.code == code; });
            // The code selects the layout and the size must then agree with it. A row with code 17
            // needs size 27, the value 2 at payload byte 10 and a value below 4 at byte 11; with
            // size 24 it is refused, although that size belongs to code 32.
            if (layout == std::end(kLayouts) || layout->size != row.size)
                mismatch(row.offset, "fade layout " + std::to_string(code) + " of size " + std::to_string(row.size) +
                                         " is not a known older layout");
            require(row.end >= row.payloadStart + layout->checkOffset + 2, row.offset, "the fade row is too short");
            const auto check = bytes::u8(data, row.payloadStart + layout->checkOffset, "fade check byte");
            const auto after = bytes::u8(data, row.payloadStart + layout->checkOffset + 1, "fade check byte");
            require((check == layout->allowed[0] || check == layout->allowed[1]) && after < 4,
                    row.payloadStart + layout->checkOffset, "the fade row's check bytes are not allowed");
        }
        std::vector<std::uint32_t> indexes;
        // References are taken from the first node set; the other sets are not searched.
        for (const auto& nodeRow : sets->front().rows)
            for (const auto& item : nodeRow.items) {
                if (!item.isFade) continue;
                // The index is a u32 at byte 11 of the record, counted from the record's start and
                // not from its payload, so the record must reach byte 15.
                require(item.record.end >= item.record.offset + 15, item.record.offset, "the fade reference is too short");
                const auto index = bytes::u32(data, item.record.offset + 11, "fade index");
                require(index < 65536 && index < rows->size(), item.record.offset + 11, "the fade index is out of range");
                indexes.push_back(index);
            }
        // After sorting, the references must read 0, 1, 2 and so on. For three rows, 0, 1, 1 fails
        // at k = 2 and 0, 2 fails on its length, so both a fade used twice and one never used are
        // found.
        std::sort(indexes.begin(), indexes.end());
        bool each = indexes.size() == rows->size();
        for (std::size_t k = 0; each && k < indexes.size(); ++k) each = indexes[k] == k;
        if (!each && !rows->empty()) mismatch(rows->front().offset, "the timeline does not refer to every fade row once");
        if (!each) mismatch(sets->front().owner.offset, "the timeline refers to fades the session does not have");
        return rows;
    });
}

// MIDI -----------------------------------------------------------------------------------

std::optional<std::vector<PTXReader::RegionRow>> PTXBlockLocator::readMIDIRegions(const PTXReader& reader) {
    return locate(reader, "MIDI region list", [&]() -> std::optional<std::vector<RegionRow>> {
        const auto owner = ownerBlock(reader, PTXContentType::midiRegionOwner);
        if (!owner) return std::nullopt;
        // The four bytes after the region count toward the row's length, but their values are not
        // examined.
        auto [rows, u] = countedRows<RegionRow>(reader, *owner, PTXContentType::midiRegionRow,
                                                [&](const BlockHeader& row, std::uint32_t) { return regionRow(reader, row, 4); });
        requireOwnerEnd(*owner, u);
        return rows;
    });
}

std::optional<std::vector<BlockHeader>> PTXBlockLocator::readMIDITimelineRows(const PTXReader& reader) {
    return locate(reader, "MIDI timeline registry", [&]() -> std::optional<std::vector<BlockHeader>> {
        const auto owner = ownerBlock(reader, PTXContentType::midiTimelineRegistry);
        if (!owner) return std::nullopt;
        auto [rows, u] = countedRows<BlockHeader>(reader, *owner, PTXContentType::midiTimelineRow, kHeaderOnly);
        requireOwnerEnd(*owner, u);
        return rows;
    });
}

std::optional<std::vector<PTXReader::MIDITrackIdentity>> PTXBlockLocator::readMIDITrackIdentities(const PTXReader& reader) {
    // A registry that is absent or broken ends the search here, and a broken one has already left
    // its diagnostic under "track registry".
    const auto registry = PTXBlockLocator::readTrackRegistry(reader);
    if (!registry) return std::nullopt;
    return locate(reader, "MIDI track identity", [&]() -> std::optional<std::vector<MIDITrackIdentity>> {
        std::vector<MIDITrackIdentity> result;
        const auto& data = reader.sessionBytes();
        static constexpr std::uint8_t kTrailer[] = {0, 1, 0, 0, 0, 1, 0};
        for (const auto& row : *registry) {
            // Other kinds of tracks are passed over. A registry without MIDI or instrument rows
            // therefore gives an empty list, which differs from an absent one.
            if (row.contentType != PTXContentType::midiTrackRow && row.contentType != PTXContentType::instrumentTrackRow)
                continue;
            // Two blocks are nested at payload starts: the row opens with the 0x102D record, and
            // that opens with the 0x2619 block that holds the name.
            const auto owner = reader.blockHeader(row.payloadStart);
            require(owner && owner->contentType == PTXContentType::midiTrackIdentity && owner->end <= row.end, row.offset,
                    "the MIDI track row does not start with its identity record (0x102D)");
            const auto identity = reader.blockHeader(owner->payloadStart);
            require(identity && identity->contentType == PTXContentType::trackStateRecord, owner->offset,
                    "the identity record does not start with a 0x2619 block");
            // Pro Tools 2019 ends the record one byte earlier, after 00 01 00 00 00 01.
            const bool trailer = (owner->end == identity->end + 7 && bytes::matches(data, identity->end, kTrailer)) ||
                                 (owner->end == identity->end + 6 &&
                                  bytes::matches(data, identity->end, std::span(kTrailer).first(6)));
            require(trailer, identity->end, "the identity record does not end with 00 01 00 00 00 01 00");
            require(identity->end >= identity->payloadStart + 4, identity->offset, "the identity block is too short");
            const auto length = bytes::u32(data, identity->payloadStart, "identity name length");
            require(length >= 1 && length < kCountLimit, identity->payloadStart, "the identity name length is out of range");
            const std::int64_t nameEnd = identity->payloadStart + 4 + length;
            // The name varies in length but 139 bytes always follow it, so the end can be
            // predicted. With the payload at byte 100 and a name of 4 bytes, the name ends at 108,
            // the tag is read at 115, the block must end at 247 and the returned position is 119,
            // just past the tag.
            require(identity->end == nameEnd + 139, identity->offset, "the identity block does not end 139 bytes after the name");
            require(bytes::u32(data, nameEnd + 7, "identity tag") == 42, nameEnd + 7, "the identity tag is not 42");
            result.push_back({*identity, nameEnd + 11});
        }
        return result;
    });
}

// Older-generation families ----------------------------------------------------------

std::optional<std::vector<PTXReader::OldestNodeSet>> PTXBlockLocator::readOldestNodeSets(const PTXReader& reader) {
    // The sets follow the order of the timeline owners, one per owner; an owner with a row count
    // of 0 still gives a set, with no rows.
    const auto owners = PTXBlockLocator::readTimelineOwners(reader);
    if (!owners) return std::nullopt;
    return locate(reader, "timeline node set", [&]() -> std::optional<std::vector<OldestNodeSet>> {
        const auto& data = reader.sessionBytes();
        std::vector<OldestNodeSet> sets;
        for (const auto& owner : *owners) {
            OldestNodeSet set{.owner = owner};
            const auto count = countAt(data, owner.payloadStart, owner.end, "timeline row count");
            std::int64_t u = owner.payloadStart + 4;
            for (std::uint32_t r = 0; r < count; ++r) {
                const auto row = reader.blockHeader(u);
                require(row && row->contentType == PTXContentType::timelineRow && row->blockType == 2 && row->end <= owner.end,
                        u, "no timeline row (0x1052, block type 2) where one belongs");
                require(row->end >= row->payloadStart + 4, row->offset, "the timeline row is too short");
                const auto nameLength = bytes::u32(data, row->payloadStart, "timeline row name length");
                // The 5 stands for the u32 item count and the closing byte that a row without
                // items still has: a name of 6 bytes needs a payload of at least 4 + 6 + 5 = 15
                // bytes.
                require(nameLength < kCountLimit && row->end >= row->payloadStart + 4 + nameLength + 5, row->offset,
                        "the timeline row's name does not fit");
                const std::int64_t itemsAt = row->payloadStart + 4 + nameLength;
                // Bounded by the row, not by the owner, so that the items of one row cannot run
                // into the next.
                const auto items = countAt(data, itemsAt, row->end, "timeline item count");
                OldestNodeRow nodeRow{.row = *row};
                std::int64_t p = itemsAt + 4;
                for (std::uint32_t k = 0; k < items; ++k) {
                    const auto item = reader.blockHeader(p);
                    require(item && item->contentType == PTXContentType::timelineItem && item->blockType == 1 &&
                                item->end <= row->end,
                            p, "no timeline item (0x1050, block type 1) where one belongs");
                    const auto record = reader.blockHeader(item->payloadStart);
                    require(record && record->contentType == PTXContentType::timelineItemRecord && record->blockType == 8 &&
                                record->size == 34,
                            item->payloadStart, "the timeline item's record is not 0x104F of block type 8 and size 34");
                    // The one byte after the record is the fade flag, so this test has to come
                    // before the flag is read from the record's end.
                    require(item->end == record->end + 1, item->offset, "the timeline item does not end one byte after its record");
                    // The flag decides whether readLegacyFadeBlocks takes this item as a reference
                    // to a fade row. A value other than 0 or 1 is refused instead of being read as
                    // true.
                    const int flag = bytes::u8(data, record->end, "fade flag");
                    require(flag <= 1, record->end, "the timeline item's fade flag is not 0 or 1");
                    nodeRow.items.push_back({*item, *record, flag == 1});
                    p = item->end;
                }
                // The items must end one byte before the row does, and that byte must be 1.
                // Equality is tested first, so the byte is known to belong to this row when it is
                // read.
                require(row->end == p + 1 && bytes::u8(data, p, "timeline row closing byte") == 1, p,
                        "the timeline row does not close with the byte 1");
                set.rows.push_back(std::move(nodeRow));
                u = row->end;
            }
            requireOwnerEnd(owner, u);
            sets.push_back(std::move(set));
        }
        return sets;
    });
}

std::optional<std::vector<PTXReader::OldestReferenceRow>> PTXBlockLocator::readLegacyClipGroups(const PTXReader& reader) {
    return locate(reader, "clip group list", [&]() -> std::optional<std::vector<OldestReferenceRow>> {
        // With the block type filter, a lone 0x262C block of another type ends in a diagnostic
        // about an unknown layout and not in silent absence.
        const auto owner = ownerBlock(reader, 0x262C, [](const auto& e) { return e.blockType == 1; });
        if (!owner) return std::nullopt;
        const auto& data = reader.sessionBytes();
        auto [rows, u] = countedRows<OldestReferenceRow>(reader, *owner, 0x262B, [&](const BlockHeader& row, std::uint32_t index) {
            require(row.blockType == 1, row.offset, "a clip group row is not of block type 1");
            const auto region = reader.blockHeader(row.payloadStart);
            require(region && region->contentType == PTXContentType::region && region->blockType == 1, row.payloadStart,
                    "the clip group row does not start with a region (0x2628, block type 1)");
            require(region->end >= region->payloadStart + 4, region->offset, "the clip group region is too short");
            const auto nameLength = bytes::u32(data, region->payloadStart, "clip group name length");
            // The 45 bytes are the 41 fixed ones after the name and the u32 member count behind
            // them. With the payload at byte 200 and a name of 10 bytes, the count is at 255 and
            // the first member at 259.
            require(nameLength < kCountLimit && region->end >= region->payloadStart + 4 + nameLength + 45, region->offset,
                    "the clip group region is too short for its members");
            const std::int64_t countAtOffset = region->payloadStart + 4 + nameLength + 41;
            const auto members = bytes::u32(data, countAtOffset, "clip group member count");
            // A looser bound than countAt gives. Nothing is reserved from this number, and the
            // loop below stops at the first member that does not fit in the region.
            require(members < kCountLimit, countAtOffset, "the member count is 1,000,000 or more");
            OldestReferenceRow result{.row = row, .region = *region};
            std::int64_t p = countAtOffset + 4;
            for (std::uint32_t k = 0; k < members; ++k) {
                const auto member = reader.blockHeader(p);
                require(member && member->contentType == 0x2523 && member->blockType == 9 && member->size == 88 &&
                            member->end <= region->end,
                        p, "no clip group member (0x2523, block type 9, size 88) where one belongs");
                result.members.push_back(*member);
                p = member->end;
            }
            static constexpr std::uint8_t kRegionTail[21] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
            // The members must be followed by exactly 21 bytes, so a member count that is too
            // small or too large shows up here or in the loop above.
            require(region->end == p + 21 && bytes::matches(data, p, kRegionTail), p,
                    "the clip group region does not close with 17 zero bytes and FF FF FF FF");
            // The row ends with nine bytes: a zero, the row's own position as a u32 and four
            // zeros. The third row must carry the position 2, so rows out of order are refused.
            require(region->end <= row.end && row.end == region->end + 9 && bytes::u8(data, region->end, "row zero") == 0 &&
                        bytes::u32(data, region->end + 1, "clip group position") == index &&
                        bytes::allZero(data, region->end + 5, 4),
                    region->end, "the clip group row's tail does not carry its position");
            return result;
        });
        // This list closes with four zero bytes, so requireOwnerEnd would refuse it. The owner's
        // end is compared before the bytes are read.
        require(owner->end == u + 4 && bytes::allZero(data, u, 4), owner->offset,
                "the clip group list does not close with four zero bytes");
        return rows;
    });
}

std::optional<std::vector<BlockHeader>> PTXBlockLocator::readPlaylistCatalogue(const PTXReader& reader) {
    return locate(reader, "playlist catalogue", [&]() -> std::optional<std::vector<BlockHeader>> {
        const auto owner = ownerBlock(reader, PTXContentType::playlistCatalogue);
        if (!owner) return std::nullopt;
        const auto& data = reader.sessionBytes();
        auto [rows, u] = countedRows<BlockHeader>(reader, *owner, PTXContentType::playlistCatalogueRow,
                                                  [&](const BlockHeader& row, std::uint32_t) {
            require(row.blockType == 3 && row.end >= row.payloadStart + 4, row.offset,
                    "a playlist row is not of block type 3 or too short");
            const auto nameLength = bytes::u32(data, row.payloadStart, "playlist name length");
            require(nameLength < kCountLimit, row.payloadStart, "the playlist name length is 1,000,000 or more");
            const std::int64_t n = row.payloadStart + 4 + nameLength;
            // One unexamined byte follows the name, then the u16 entry count, so the row must
            // reach n + 3 before the count is read.
            require(row.end >= n + 3, row.offset, "the playlist row is too short for its entry count");
            const auto entryCount = bytes::u16(data, n + 1, "playlist entry count");
            // Between 1 and 64 entries of two bytes each, plus 22 fixed bytes after the name, must
            // end the row exactly: with 3 entries it ends at n + 28. The entries themselves are
            // not decoded; the caller gets the row's header.
            require(entryCount >= 1 && entryCount <= 64 && row.end == n + 22 + 2 * entryCount, row.offset,
                    "the playlist row's entries do not fill it");
            return row;
        });
        requireOwnerEnd(*owner, u);
        return rows;
    });
}

bool PTXBlockLocator::hasLegacyPlacementFamilies(const PTXReader& reader) {
    // Tests for presence, not content, so an empty list counts as found. The three readers run in
    // full and may leave diagnostics; after the first that gives nothing the later ones are not
    // run, so their diagnostics do not appear.
    return PTXBlockLocator::readOldestNodeSets(reader) && PTXBlockLocator::readPlaylistCatalogue(reader) && PTXBlockLocator::readLegacyClipGroups(reader);
}

// Markers, video regions, named rows ----------------------------------------------------

std::optional<std::vector<BlockHeader>> PTXBlockLocator::readMarkerRows(const PTXReader& reader) {
    return locate(reader, "marker list", [&]() -> std::optional<std::vector<BlockHeader>> {
        // Pro Tools 2022 writes the list with block type 5 and eight closing zero
        // bytes; Pro Tools 2019 with block type 4 and four. The rows are the same.
        const auto owner = ownerBlock(reader, PTXContentType::markerList,
                                      [](const auto& e) { return e.blockType == 5 || e.blockType == 4; });
        if (!owner) return std::nullopt;
        auto [rows, u] = countedRows<BlockHeader>(reader, *owner, PTXContentType::markerRow, kHeaderOnly);
        const std::int64_t closing = owner->blockType == 5 ? 8 : 4;
        // The closing length depends on the block type and is compared before the bytes are
        // tested: a list of block type 4 with eight closing zeros is refused, although the same
        // tail is right for block type 5.
        if (owner->end - u != closing || !bytes::allZero(reader.sessionBytes(), u, closing))
            mismatch(owner->offset, "a marker list of block type " + std::to_string(owner->blockType) + " must close with " +
                                        std::to_string(closing) + " zero bytes after its last row");
        return rows;
    });
}

std::optional<std::vector<PTXReader::RegionRow>> PTXBlockLocator::readVideoRegionRows(const PTXReader& reader) {
    return locate(reader, "video region list", [&]() -> std::optional<std::vector<RegionRow>> {
        const auto owner = ownerBlock(reader, PTXContentType::videoRegionOwner);
        if (!owner) return std::nullopt;
        auto [rows, u] = countedRows<RegionRow>(reader, *owner, PTXContentType::videoRegionRow,
                                                [&](const BlockHeader& row, std::uint32_t) {
            auto pair = regionRow(reader, row, 5);
            // Of the five bytes after the region, the first two may hold any value and the last
            // three must be zero. regionRow has already fixed the gap at five, so these bytes lie
            // inside the row.
            require(bytes::allZero(reader.sessionBytes(), pair.region.end + 2, 3), pair.region.end + 2,
                    "the video region row does not close with three zero bytes");
            return pair;
        });
        requireOwnerEnd(*owner, u);
        return rows;
    });
}

std::optional<std::vector<BlockHeader>> PTXBlockLocator::readNamedRows271A(const PTXReader& reader) {
    return locate(reader, "named rows", [&]() -> std::optional<std::vector<BlockHeader>> {
        // Pro Tools 2019 and 2022 write the block with block type 1: the two
        // blocks fill it and no named row follows.
        const auto owner = ownerBlock(reader, 0x271A, [](const auto& e) { return e.blockType == 3 || e.blockType == 1; });
        if (!owner) return std::nullopt;
        const auto& data = reader.sessionBytes();
        // The track state block and the marker list stand in this order at the start of the
        // payload, and the second is found from the end of the first. This marker list is nested,
        // and its rows are not read here.
        const auto state = childAt(reader, owner->payloadStart, PTXContentType::trackStateRecord, owner->end);
        const auto list = childAt(reader, state.end, PTXContentType::markerList, owner->end);
        const auto q = list.end;
        if (owner->blockType == 1) {
            requireOwnerEnd(*owner, q);
            // An empty list and not an absent one: the owner exists in a known layout that has no
            // named rows.
            return std::vector<BlockHeader>{};
        }
        // Five bytes follow the marker list before the rows, a zero and the u32 count. The room
        // for both is tested before either is read.
        require(owner->end >= q + 5 && bytes::u8(data, q, "named row zero") == 0, q, "no named-row count after the marker list");
        const auto count = bytes::u32(data, q + 1, "named row count");
        // The small limit takes the place of countAt here, so the count is not compared with the
        // bytes left; a row that does not fit is refused by childAt.
        require(count <= 5, q + 1, "more than five named rows");
        std::vector<BlockHeader> rows;
        std::int64_t u = q + 5;
        for (std::uint32_t i = 0; i < count; ++i) {
            rows.push_back(childAt(reader, u, 0x4833, owner->end));
            u = rows.back().end;
        }
        // The named rows must reach the owner's end, so a count that is too low is noticed as
        // leftover bytes.
        requireOwnerEnd(*owner, u);
        return rows;
    });
}
