// The audio pool and region lists of the older file generations, and the
// binding of regions to clip-gain rows. Nothing here throws or records a
// fault: a layout that does not match gives an absent result (or a skipped row).
#include "VantrelPTXRead/PTXOlderPoolReader.h"

#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/detail/PTXBytes.h"
#include "VantrelPTXRead/PTXBlockLocator.h"
#include "VantrelPTXRead/PTXClipGainReader.h"
#include "VantrelPTXRead/PTXSourceMedia.h"

#include <algorithm>

namespace PTXOlderPoolReader {
using BlockHeader = PTXReader::BlockHeader;
using AudioPoolOwner = PTXReader::AudioPoolOwner;
}  // namespace PTXOlderPoolReader


namespace bytes = detail::PTXBytes;
using BlockHeader = PTXReader::BlockHeader;

namespace {

// The smallest file descriptor: a block header and the four bytes before its records.
constexpr std::int64_t kMinimumDescriptorBytes = 13;
// Bounds the stored length in readRegionName, where 1 to 499 bytes pass. readRegionExtent and
// readRegionSyncOffset read the same length field but check it only against the end of the block.
constexpr std::uint32_t kMaxRegionName = 499;
// The sum of the parts legacy04TrailerMatches looks at: 4 index bytes, 4 zero bytes, two 4-byte
// floats, 6 zero bytes and one closing byte.
constexpr std::int64_t kLegacy04TrailerLength = 23;
// Stored in place of a clip-gain row number when the region is bound to no row.
constexpr std::uint32_t kNoClipGain = 0xFFFF'FFFF;
constexpr std::uint8_t kUnityGain[] = {0x00, 0x00, 0x80, 0x3F};  // 1.0f

// An absent header counts as a mismatch, so a caller may dereference the optional once this
// returns true.
bool isBlock(const std::optional<BlockHeader>& header, std::uint16_t contentType, std::uint16_t blockType) {
    return header && header->contentType == contentType && header->blockType == blockType;
}

// The payload end clipped to the session bytes, so reads inside it stay in bounds.
std::int64_t boundedEnd(const PTXReader& reader, const BlockHeader& block) {
    return std::min<std::int64_t>(block.end, static_cast<std::int64_t>(reader.sessionBytes().size()));
}

// Accepts one file descriptor by walking its whole content: four bytes, then blocks 0x1001, 0x1033
// and 0x2106 back to back, then four zero bytes. Each block is looked up where the one before it
// ends, so a wrong size anywhere breaks the chain and gives nothing. Only the descriptor and its
// closing 0x2106 block are handed on.
std::optional<PTXReader::AudioPoolDescriptorOwner> legacy04Descriptor(const PTXReader& reader,
                                                                              std::int64_t at, std::int64_t ownerEnd) {
    const auto data = reader.sessionBytes();
    const auto descriptor = reader.blockHeader(at);
    if (!isBlock(descriptor, PTXContentType::poolFileDescriptor, 7) || descriptor->end > ownerEnd ||
        descriptor->end < descriptor->payloadStart + 4)
        return std::nullopt;
    const auto facts = reader.blockHeader(descriptor->payloadStart + 4);
    // Sizes here are measured from the block's offset, not its payload start, so the 40 bytes
    // include the block header.
    if (!isBlock(facts, 0x1001, 2) || facts->end - facts->offset != 40) return std::nullopt;
    const auto link = reader.blockHeader(facts->end);
    if (!isBlock(link, 0x1033, 2) || link->end - link->offset != 9) return std::nullopt;
    const auto closing = reader.blockHeader(link->end);
    // The end must match exactly: spare bytes after the four zeros reject the descriptor just as
    // missing ones do.
    if (!isBlock(closing, 0x2106, 28) || closing->end + 4 != descriptor->end || !bytes::allZero(data, closing->end, 4))
        return std::nullopt;
    return PTXReader::AudioPoolDescriptorOwner{*descriptor, *closing};
}

}  // namespace

// Finds the pool by size, then requires the owner to be filled without a gap by a file count, a
// name table and that many descriptors. One descriptor that does not match rejects the whole pool,
// so a returned pool always has fileCount entries in descriptors.
std::optional<PTXReader::AudioPoolOwner> PTXOlderPoolReader::readAudioPoolDescriptor(const PTXReader& reader) {
    if (!reader.structureIndex()) return std::nullopt;
    std::optional<std::int64_t> ownerOffset;
    std::int64_t largest = -1;
    int atLargest = 0;
    for (const auto& entry : reader.structureIndex()->entries) {
        if (entry.contentType != PTXContentType::poolMetadataOwner) continue;
        if (entry.size > largest) {
            // A new maximum restarts the tie count. Sizes 90, 90, 120 end with a count of 1 and
            // the 120-byte owner; sizes 40, 90, 90 end with a count of 2 and no result.
            largest = entry.size;
            atLargest = 1;
            ownerOffset = entry.offset;
        } else if (entry.size == largest) {
            ++atLargest;
        }
    }
    // Two owners sharing the largest size leave no way to choose between them, so neither is used.
    if (!ownerOffset || atLargest != 1) return std::nullopt;
    const auto owner = reader.blockHeader(*ownerOffset);
    if (!owner || owner->end > static_cast<std::int64_t>(reader.sessionBytes().size()) || owner->end - owner->payloadStart < 4)
        return std::nullopt;
    // The count is checked before the descriptor loop runs on it. An owner payload of 56 bytes
    // allows at most (56 - 4) / 13 = 4 files.
    const auto count = bytes::u32(reader.sessionBytes(), owner->payloadStart, "pool file count");
    // Each file has a descriptor of kMinimumDescriptorBytes or more:
    // the owner's bytes bound the count.
    if (count > (owner->end - owner->payloadStart - 4) / kMinimumDescriptorBytes) return std::nullopt;
    const auto names = reader.blockHeader(owner->payloadStart + 4);
    if (!isBlock(names, PTXContentType::poolMetadataNames, 1) || names->end > owner->end) return std::nullopt;
    AudioPoolOwner pool{.owner = *owner, .fileCount = count, .nameTable = *names};
    std::int64_t cursor = names->end;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto descriptor = legacy04Descriptor(reader, cursor, owner->end);
        if (!descriptor) return std::nullopt;
        pool.descriptors.push_back(*descriptor);
        // The next descriptor has to start where this one ends; the index plays no part in finding
        // it.
        cursor = descriptor->descriptor.end;
    }
    // Bytes left over after the last descriptor mean the count and the content disagree. With a
    // count of 0, the name table itself must end the owner.
    if (cursor != owner->end) return std::nullopt;
    return pool;
}

std::optional<std::vector<PTXAudioPoolEntry>> PTXOlderPoolReader::readAudioPoolEntries(const PTXReader& reader) {
    const auto owner = PTXOlderPoolReader::readAudioPoolDescriptor(reader);
    if (!owner) return std::nullopt;
    return PTXSourceMedia::makeAudioPoolEntries(*owner, reader);
}

// The name is a 4-byte length followed by that many bytes of text. NULs are trimmed from both ends
// but kept inside the name.
std::optional<std::string> PTXOlderPoolReader::readRegionName(const PTXReader& reader, const BlockHeader& region) {
    const auto start = region.payloadStart;
    const auto end = boundedEnd(reader, region);
    if (end - start < 4) return std::nullopt;
    const auto length = bytes::u32(reader.sessionBytes(), start, "region name length");
    if (length < 1 || length > kMaxRegionName || 4 + static_cast<std::int64_t>(length) > end - start) return std::nullopt;
    auto name = bytes::utf8Text(bytes::take(reader.sessionBytes(), start + 4, length, "region name"));
    if (!name) return std::nullopt;
    const auto first = name->find_first_not_of('\0');
    // A name made only of NULs is a valid empty name, not a failure, so the callers keep its row.
    if (first == std::string::npos) return std::string{};
    // For two NULs, "Kick" and one NUL, first is 2 and the last kept position is 5, giving 5 - 2 +
    // 1 = 4 characters.
    return name->substr(first, name->find_last_not_of('\0') - first + 1);
}

// Returns the source offset and the length, in that order. After the name come one byte, a 16-bit
// word of field widths, two more bytes, and then four packed fields whose byte sizes are the
// word's nibbles, lowest first. The second and fourth fields are the ones returned.
std::pair<std::uint32_t, std::uint32_t> PTXOlderPoolReader::readRegionExtent(const PTXReader& reader, const BlockHeader& region) {
    const auto start = region.payloadStart;
    const auto end = boundedEnd(reader, region);
    if (end - start < 4) return {0, 0};
    const std::int64_t length = bytes::u32(reader.sessionBytes(), start, "region name length");
    // Keeps the widths word, which ends 7 + length bytes after the payload start, inside the block
    // before it is read.
    if (start + 7 + length > end) return {0, 0};
    const auto widths = bytes::u16(reader.sessionBytes(), start + 5 + length, "region value widths");
    // A word of 0x4230 gives widths 0, 3, 2 and 4: the source offset takes the first 3 bytes, 2
    // bytes are passed over, and the length takes the next 4.
    const int w0 = widths & 0xF, w1 = (widths >> 4) & 0xF, w2 = (widths >> 8) & 0xF, w3 = (widths >> 12) & 0xF;
    std::int64_t field = start + 9 + length + w0;
    std::uint32_t value1 = 0, value3 = 0;
    if (w1 != 0 && field + w1 <= end) value1 = reader.readLittleEndian(field, w1);
    field += w1 + w2;
    // A field of width 0, or one running past the end, stays 0 without affecting the other value.
    if (w3 != 0 && field + w3 <= end) value3 = reader.readLittleEndian(field, w3);
    return {value1, value3};
}

// Reads the third packed field, the one readRegionExtent steps over, so a change to the layout
// must be made in both. Absence is reported as nothing rather than 0, which keeps a stored offset
// of 0 distinct.
std::optional<std::int64_t> PTXOlderPoolReader::readRegionSyncOffset(const PTXReader& reader, const BlockHeader& region) {
    const auto start = region.payloadStart;
    const auto end = boundedEnd(reader, region);
    if (end - start < 4) return std::nullopt;
    const std::int64_t length = bytes::u32(reader.sessionBytes(), start, "region name length");
    if (start + 7 + length > end) return std::nullopt;
    const auto widths = bytes::u16(reader.sessionBytes(), start + 5 + length, "region value widths");
    const int w0 = widths & 0xF, w1 = (widths >> 4) & 0xF, w2 = (widths >> 8) & 0xF;
    // With a 4-byte name and widths 0 and 3 before it, the field lies at start + 9 + 4 + 0 + 3 =
    // start + 16.
    const std::int64_t field = start + 9 + length + w0 + w1;
    if (w2 == 0 || field + w2 > end) return std::nullopt;
    return reader.readLittleEndian(field, w2);
}

namespace {

PTXRegion regionRecord(const PTXReader& reader, std::string name, std::size_t position,
                       const BlockHeader& region, std::int64_t poolIndex) {
    const auto [sourceOffset, length] = PTXOlderPoolReader::readRegionExtent(reader, region);
    return PTXRegion{.name = std::move(name),
                     .index = static_cast<std::int64_t>(position),
                     .sampleRate = reader.sampleRate(),
                     .length = length,
                     .sourceOffset = sourceOffset,
                     .startOffset = PTXOlderPoolReader::readRegionSyncOffset(reader, region),
                     .lengthB = length,
                     .lengthC = length,
                     .fileIndex = poolIndex};
}

// The 23 bytes that close a generation-4 region row: the pool index, then fixed content.
bool legacy04TrailerMatches(std::span<const std::byte> data, std::int64_t trailer) {
    // The pool index at offset 0 is left to the caller. The span check has to come before the
    // closing byte is read, since the && chain stops there when the data is too short.
    return bytes::allZero(data, trailer + 4, 4) && bytes::matches(data, trailer + 8, kUnityGain) &&
           bytes::matches(data, trailer + 12, kUnityGain) && bytes::allZero(data, trailer + 16, 6) &&
           bytes::spans(data, trailer + 22, 1) && bytes::u8(data, trailer + 22, "row closing byte") == 0xFF;
}

}  // namespace

// All or nothing: one row with an unexpected trailer, an unreadable name or a pool index outside
// the pool discards the whole list. readRegionRows is the tolerant counterpart.
std::optional<std::vector<PTXRegion>> PTXOlderPoolReader::readRegions(const PTXReader& reader, std::int64_t poolCount) {
    const auto pairs = PTXBlockLocator::readAudioRegions(reader);
    if (!pairs) return std::nullopt;
    std::vector<PTXRegion> regions;
    regions.reserve(pairs->size());
    for (std::size_t i = 0; i < pairs->size(); ++i) {
        const auto& [row, region] = (*pairs)[i];
        const auto trailer = region.end;
        // The row must end exactly 23 bytes after its region block, so the trailer belongs to this
        // row and its index can be read next.
        if (row.end != trailer + kLegacy04TrailerLength || !legacy04TrailerMatches(reader.sessionBytes(), trailer))
            return std::nullopt;
        const std::int64_t poolIndex = bytes::u32(reader.sessionBytes(), trailer, "pool index");
        auto name = PTXOlderPoolReader::readRegionName(reader, region);
        // Valid indexes run from 0 to poolCount - 1; with a poolCount of 0, any row at all fails
        // here.
        if (poolIndex >= poolCount || !name) return std::nullopt;
        regions.push_back(regionRecord(reader, std::move(*name), i, region, poolIndex));
    }
    return regions;
}

// Skips rows it cannot read and keeps the rest. It checks neither the trailer's fixed content nor
// the pool index against a pool size, so fileIndex needs a range check before it is used to look
// up a file.
std::vector<PTXRegion> PTXOlderPoolReader::readRegionRows(const PTXReader& reader) {
    const auto pairs = PTXBlockLocator::readAudioRegions(reader);
    if (!pairs) return {};
    std::vector<PTXRegion> regions;
    regions.reserve(pairs->size());
    for (std::size_t i = 0; i < pairs->size(); ++i) {
        const auto& [row, region] = (*pairs)[i];
        auto name = PTXOlderPoolReader::readRegionName(reader, region);
        // The four index bytes must lie inside both the row and the session bytes. A skipped row
        // still uses up its position: if the second of three rows is dropped, the records carry
        // indexes 0 and 2.
        if (!name || row.end < region.end + 4 || !bytes::spans(reader.sessionBytes(), region.end, 4)) continue;
        auto record = regionRecord(reader, std::move(*name), i, region, bytes::u32(reader.sessionBytes(), region.end, "pool index"));
        // The same offset is the key in readRegionClipGain's map, so a record can be matched to
        // its binding.
        record.recordOffset = region.offset;
        regions.push_back(std::move(record));
    }
    return regions;
}

// Maps a region block's offset to its clip-gain row number, taken from the last four bytes of the
// region's payload. The table is read first because its size decides which numbers are valid;
// regions without a usable binding have no entry.
std::map<std::int64_t, std::int64_t> PTXOlderPoolReader::readRegionClipGain(PTXReader& reader) {
    const auto rowCount = static_cast<std::int64_t>(PTXClipGainReader::readClipGainTable(reader).size());
    std::map<std::int64_t, std::int64_t> bindings;
    const auto pairs = PTXBlockLocator::readAudioRegions(reader);
    if (!pairs) return bindings;
    for (const auto& [row, region] : *pairs) {
        if (region.end - region.payloadStart < 4 || !bytes::spans(reader.sessionBytes(), region.end - 4, 4)) continue;
        const auto value = bytes::u32(reader.sessionBytes(), region.end - 4, "clip-gain binding");
        // With 3 table rows, values 0 to 2 are kept, while 3 or the no-gain marker adds nothing.
        if (value != kNoClipGain && value < rowCount) bindings[region.offset] = value;
    }
    return bindings;
}
