/*
 * Cuts the two pool blocks of a session down to what a pool with one audio file would hold. The
 * metadata owner is handled first, because it yields the file name by which the region rows are
 * then chosen. Both cuts work alike: a cursor checks the layout and marks the byte ranges to keep,
 * then a sink writes new headers and counts around those ranges, copied unchanged. Sizes are
 * patched in once a block's content is written. Layout errors reach the caller as PTXHarvestError.
 */
#include "VantrelTemplatePackTool/PTXPoolHarvest.h"
#include "VantrelTemplatePackTool/PTXTemplateHarvest.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace PTXPoolHarvest {

namespace {

using Bytes = std::vector<std::byte>;

constexpr std::uint8_t kBlockMarker = 0x5A;
constexpr std::uint16_t kMetadataOwner = 0x1004;
constexpr std::uint16_t kNameTable = 0x103A;
constexpr std::uint16_t kFileDescriptor = 0x1003;
constexpr std::uint16_t kRegionOwner = 0x262A;
constexpr std::uint16_t kRegionRow = 0x2629;
constexpr std::uint16_t kRegion = 0x2628;
constexpr std::string_view kFileRecordType = "EVAW";  // a file's record in the name table
constexpr std::size_t kHeaderSize = 9;                // marker, block type, size, content type
constexpr std::size_t kSizeCountsFrom = 7;            // a block's size counts from its header byte 7

// One block header as a cursor reads it; `end` is relative to the cursor's bytes.
struct Header {
    std::uint16_t blockType = 0;
    std::uint16_t contentType = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
};

// Reads one header and leaves the cursor on the first payload byte. `base` is where the bytes lie
// in the session: the cursor counts from there, so messages name session offsets, and subtracting
// it gives an index into `bytes`.
Header header(ByteCursor& c, std::span<const std::byte> bytes, std::uint64_t base, std::uint16_t want, std::string_view what) {
    const auto begin = static_cast<std::size_t>(c.offset() - base);
    const auto at = c.offset();
    if (c.u8(what) != kBlockMarker)
        throw PTXHarvestError("Pool block " + std::string(what) + " at byte " + std::to_string(at) + " has no block marker");
    const auto blockType = c.u16le(what);
    const auto size = c.u32le(what);
    const auto contentType = c.u16le(what);
    // The size includes the 2 bytes of the content type, hence the minimum of 2. The nine header
    // bytes have been read by now, so the subtraction cannot wrap. A block at 0 with size 20 ends
    // at 27 and has 18 payload bytes.
    if (contentType != want || size < 2 || size > bytes.size() - begin - kSizeCountsFrom)
        throw PTXHarvestError("Pool block " + std::string(what) + " at byte " + std::to_string(at) +
                              " is not a whole block of its content type");
    return {blockType, contentType, begin, begin + kSizeCountsFrom + size};
}

// The sink reports its own failures as PTXHarvestError, so only the cursor's errors need
// converting in firstFileOfPool.
ByteSink sinkOf() { return ByteSink(ByteSink::Options{.thrower = ByteSink::throwAs<PTXHarvestError>}); }

// Opens a block like `h` in the sink; returns the size slot to patch when the block ends.
std::pair<ByteSink::Slot, std::size_t> openBlock(ByteSink& sink, const Header& h, std::string_view what) {
    const auto start = sink.position();
    sink.u8(kBlockMarker, what);
    sink.u16le(h.blockType, what);
    // The size is not known yet, so its four bytes are held open for closeBlock.
    const auto size = sink.reserve(ByteSink::Int::u32le, what);
    sink.u16le(h.contentType, what);
    return {size, start};
}

// Measures up to the sink's present position, so it must run right after the block's last byte and
// before anything that follows the block. A block opened at 0 and closed at 27 gets size 20.
void closeBlock(ByteSink& sink, std::pair<ByteSink::Slot, std::size_t> open) {
    sink.patch(open.first, sink.position() - open.second - kSizeCountsFrom);
}

// The bytes are a view of the whole record in the owner block, kept so that it can be written back
// unchanged.
struct NameRecord {
    std::span<const std::byte> bytes;
    std::string name;
    bool file = false;
};

// Cuts at the last dot only: "Kick.01.wav" gives "Kick.01", and a name without a dot stays whole.
std::string stemOf(const std::string& fileName) {
    const auto dot = fileName.rfind('.');
    return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

// A whole-file row carries the file's stem, alone or with a channel suffix.
bool isWholeFileRow(const std::string& rowName, const std::string& stem) {
    if (rowName == stem) return true;
    // At least one character must follow the dot, and the length test also keeps the index into
    // the row name in range. For the stem "Kick", "Kick.L" goes on to the suffix test, while
    // "Kick-01" and "Kick." are refused.
    if (rowName.size() <= stem.size() + 1 || rowName.compare(0, stem.size(), stem) != 0 || rowName[stem.size()] != '.')
        return false;
    // Up to four letters or digits count as a channel suffix, so "Kick.Left" passes and
    // "Kick.Right" does not.
    const auto suffix = std::string_view(rowName).substr(stem.size() + 1);
    return suffix.size() <= 4 && std::all_of(suffix.begin(), suffix.end(), [](char ch) {
               return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
           });
}

Bytes oneFileMetadata(std::span<const std::byte> owner, std::int64_t base, std::string& fileName) {
    const auto origin = static_cast<std::uint64_t>(base);
    ByteCursor c(owner, origin);
    const auto ownerHeader = header(c, owner, origin, kMetadataOwner, "metadata owner (0x1004)");
    const auto descriptors = c.u32le("metadata owner's descriptor count");
    const auto names = header(c, owner, origin, kNameTable, "name table (0x103A)");
    const auto recordCount = c.u32le("name table's record count");
    // 13 bytes is the smallest record: 5 for kind and number, 4 for the text length, 4 for the
    // type, with an empty text. An impossible count is thus refused before the loop.
    c.requireCount(recordCount, 13, "name table's records");
    std::vector<NameRecord> records;
    for (std::uint32_t i = 0; i < recordCount; ++i) {
        const auto begin = static_cast<std::size_t>(c.offset() - origin);
        c.skip(5, "name record's kind and number");
        const auto length = c.u32le("name record's text length");
        auto name = c.text(length, "name record's text");
        const auto type = c.text(4, "name record's type");
        records.push_back({owner.subspan(begin, static_cast<std::size_t>(c.offset() - origin) - begin), std::move(name),
                           type == kFileRecordType});
    }
    // The records must fill the table exactly; otherwise the descriptors would be looked for at a
    // wrong place.
    if (static_cast<std::size_t>(c.offset() - origin) != names.end)
        throw PTXHarvestError("Pool name table at byte " + std::to_string(base + static_cast<std::int64_t>(names.begin)) +
                              " does not end after its " + std::to_string(recordCount) + " records");
    const auto first = std::find_if(records.begin(), records.end(), [](const NameRecord& r) { return r.file; });
    if (descriptors < 1 || first == records.end())
        throw PTXHarvestError("Pool metadata owner at byte " + std::to_string(base) + " holds no audio file");
    fileName = first->name;
    // The first descriptor's bounds are kept for the copy below. The cursor then goes back, so
    // that the loop passes over all descriptors, this one included, and stops where the trailer
    // begins.
    const auto descriptorBegin = static_cast<std::size_t>(c.offset() - origin);
    const auto descriptor = header(c, owner, origin, kFileDescriptor, "file descriptor (0x1003)");
    // What follows the descriptors (nothing, or the later versions' empty second
    // name table) stays as it is.
    c.seek(descriptorBegin, "file descriptors");
    for (std::uint32_t i = 0; i < descriptors; ++i) {
        const auto d = header(c, owner, origin, kFileDescriptor, "file descriptor (0x1003)");
        c.seek(d.end, "file descriptor (0x1003)");
    }
    const auto trailer = owner.subspan(static_cast<std::size_t>(c.offset() - origin), ownerHeader.end - static_cast<std::size_t>(c.offset() - origin));

    auto sink = sinkOf();
    const auto ownerBlock = openBlock(sink, ownerHeader, "metadata owner");
    sink.u32le(1, "descriptor count");
    const auto namesBlock = openBlock(sink, names, "name table");
    // The count uses the same test as the loop below, and the two must stay alike. Comparing
    // addresses rather than names drops a second file record even if its name is equal. With two
    // other records and three files, 3 is written.
    sink.u32le(static_cast<std::uint32_t>(std::count_if(records.begin(), records.end(),
                                                        [&](const NameRecord& r) { return !r.file || &r == &*first; })),
               "record count");
    for (const auto& r : records)
        if (!r.file || &r == &*first) sink.bytes(r.bytes, "name record");
    // The name table is closed before the descriptor is written, or its size would take in the
    // descriptor.
    closeBlock(sink, namesBlock);
    // The first descriptor is taken as that of the first file record; the two are matched by
    // position alone.
    sink.bytes(owner.subspan(descriptor.begin, descriptor.end - descriptor.begin), "file descriptor");
    sink.bytes(trailer, "owner trailer");
    closeBlock(sink, ownerBlock);
    return sink.take();
}

Bytes oneFileRegions(std::span<const std::byte> owner, std::int64_t base, const std::string& fileName) {
    const auto origin = static_cast<std::uint64_t>(base);
    ByteCursor c(owner, origin);
    const auto ownerHeader = header(c, owner, origin, kRegionOwner, "audio-region owner (0x262A)");
    const auto rowCount = c.u32le("audio-region row count");
    c.requireCount(rowCount, kHeaderSize, "audio-region rows");
    const auto stem = stemOf(fileName);
    std::vector<std::span<const std::byte>> kept;
    for (std::uint32_t i = 0; i < rowCount; ++i) {
        const auto row = header(c, owner, origin, kRegionRow, "audio-region row (0x2629)");
        (void)header(c, owner, origin, kRegion, "audio region (0x2628)");
        // The name comes first in the region block nested in the row. Nothing after it is read:
        // the seek to the row's end skips the rest.
        const auto name = c.text(c.u32le("audio region's name length"), "audio region's name");
        // Kept rows stay whole and in their order. For "Kick.wav" the rows "Kick.L", "Kick.R" and
        // "Kick-01" leave two.
        if (isWholeFileRow(name, stem)) kept.push_back(owner.subspan(row.begin, row.end - row.begin));
        c.seek(row.end, "audio-region row");
    }
    if (kept.empty())
        throw PTXHarvestError("Pool audio-region owner at byte " + std::to_string(base) + " holds no whole-file row of " +
                              fileName);
    const auto trailer = owner.subspan(static_cast<std::size_t>(c.offset() - origin), ownerHeader.end - static_cast<std::size_t>(c.offset() - origin));
    auto sink = sinkOf();
    const auto block = openBlock(sink, ownerHeader, "audio-region owner");
    sink.u32le(static_cast<std::uint32_t>(kept.size()), "row count");
    for (const auto row : kept) sink.bytes(row, "audio-region row");
    sink.bytes(trailer, "owner trailer");
    closeBlock(sink, block);
    return sink.take();
}

}  // namespace

FirstFile firstFileOfPool(std::span<const std::byte> metadataOwner, std::int64_t baseOffset,
                          std::span<const std::byte> regionOwner, std::int64_t regionBaseOffset) {
    FirstFile out;
    try {
        // This call fills in `out.fileName`, which the next one reads, so the order matters.
        out.metadata = oneFileMetadata(metadataOwner, baseOffset, out.fileName);
        out.regions = oneFileRegions(regionOwner, regionBaseOffset, out.fileName);
    } catch (const ByteCursorError& e) {
        throw PTXHarvestError(std::string("Pool blocks: ") + e.what());
    }
    return out;
}

}  // namespace PTXPoolHarvest
