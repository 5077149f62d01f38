// The audio region lists of every file generation.
#include "VantrelPTXRead/PTXRegionReader.h"

#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/detail/PTXBytes.h"
#include "VantrelPTXRead/PTXBlockLocator.h"

namespace bytes = detail::PTXBytes;

namespace PTXRegionReader {
using BlockHeader = PTXReader::BlockHeader;
using RegionRecordValues = PTXReader::RegionRecordValues;
}  // namespace PTXRegionReader

namespace {

// Strips NULs from both ends and keeps those inside the text; a string of nothing but NULs becomes
// empty.
std::string trimmedNUL(std::string text) {
    const auto first = text.find_first_not_of('\0');
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of('\0');
    return text.substr(first, last - first + 1);
}

// The widths of the four coded values, from the two bytes after b.
struct Widths {
    // Byte counts, each from one nibble and so 0 to 15. readLittleEndian decodes widths 1 to 4 and
    // gives 0 for larger ones.
    int w1, w2, w3, w4;
};

// The low nibble comes first in each byte: 0x21 0x43 gives widths 1, 2, 3 and 4. The values are
// packed from b + 5, so value 2 starts at b + 6, value 3 at b + 8 and value 4 at b + 11, ending at
// b + 15. The caller must have checked that three bytes exist at b.
Widths widthsAt(std::span<const std::byte> data, std::int64_t b) {
    const int first = bytes::u8(data, b + 1, "region value widths");
    const int second = bytes::u8(data, b + 2, "region value widths");
    return {first & 0x0F, first >> 4, second & 0x0F, second >> 4};
}

}  // namespace

// Returns value 2 (source start) and value 4 (length), bounded by the region's own end. A missing
// or out-of-bounds value is 0, and each is judged separately, so a readable start survives an
// unreadable length.
std::pair<std::int64_t, std::int64_t> PTXRegionReader::decodeRegionRecordValues(const PTXReader& reader, const BlockHeader& region) {
    const auto P = region.payloadStart;
    const auto RE = region.end;
    if (!bytes::spans(reader.sessionBytes(), P, 4)) return {0, 0};
    // b is the first byte after the name. The sum is 64-bit, so even a huge stored length cannot
    // wrap round and passes on to the bounds check below.
    const std::int64_t b = P + 4 + bytes::u32(reader.sessionBytes(), P, "region name length");
    if (RE < b + 3 || !bytes::spans(reader.sessionBytes(), b, 3)) return {0, 0};
    const auto w = widthsAt(reader.sessionBytes(), b);
    std::int64_t value2 = 0;
    std::int64_t value4 = 0;
    // The first value is not decoded, but its width is needed to step over it.
    if (w.w2 > 0 && b + 5 + w.w1 + w.w2 <= RE) value2 = reader.readLittleEndian(b + 5 + w.w1, w.w2);
    if (w.w4 > 0 && b + 5 + w.w1 + w.w2 + w.w3 + w.w4 <= RE) value4 = reader.readLittleEndian(b + 5 + w.w1 + w.w2 + w.w3, w.w4);
    return {value2, value4};
}

// The region block must be the first thing in the row's payload and end within the row. Unlike the
// list readers below that refuse or skip on it, nothing here rejects a name that trims to nothing:
// the result is then an empty string, not nullopt.
std::optional<std::string> PTXRegionReader::readRegionRecordName(const PTXReader& reader, const BlockHeader& row) {
    const auto region = reader.blockHeader(row.payloadStart);
    if (!region || region->contentType != PTXContentType::region || region->end > row.end) return std::nullopt;
    const auto P = region->payloadStart;
    if (!bytes::spans(reader.sessionBytes(), P, 4)) return std::nullopt;
    const auto n = bytes::u32(reader.sessionBytes(), P, "region name length");
    if (n < 1 || n > 499 || !bytes::spans(reader.sessionBytes(), P + 4, n)) return std::nullopt;
    auto name = bytes::utf8Text(bytes::take(reader.sessionBytes(), P + 4, n, "region name"));
    if (!name) return std::nullopt;
    return trimmedNUL(std::move(*name));
}

// Decodes the same layout as decodeRegionRecordValues but starts from the row, adds value 3, and
// bounds the values by the row's end instead of the region's.
PTXReader::RegionRecordValues PTXRegionReader::readRegionRecordValues(const PTXReader& reader, const BlockHeader& row) {
    const auto region = reader.blockHeader(row.payloadStart);
    if (!region || region->contentType != PTXContentType::region || region->end > row.end) return {};
    const auto P = region->payloadStart;
    const auto E = row.end;
    if (P + 4 > E || !bytes::spans(reader.sessionBytes(), P, 4)) return {};
    const std::int64_t b = P + 4 + bytes::u32(reader.sessionBytes(), P, "region name length");
    if (E < b + 3 || !bytes::spans(reader.sessionBytes(), b, 3)) return {};
    const auto w = widthsAt(reader.sessionBytes(), b);
    RegionRecordValues values;
    const auto v2 = b + 5 + w.w1;
    const auto v3 = v2 + w.w2;
    const auto v4 = v3 + w.w3;
    if (w.w2 > 0 && v2 + w.w2 <= E) values.value2 = reader.readLittleEndian(v2, w.w2);
    // value3 stays unset when its width is 0 or it does not fit, so absence can be told from a
    // stored zero.
    if (w.w3 > 0 && v3 + w.w3 <= E) values.value3 = reader.readLittleEndian(v3, w.w3);
    if (w.w4 > 0 && v4 + w.w4 <= E) values.value4 = reader.readLittleEndian(v4, w.w4);
    return values;
}

// All or nothing: the first row that breaks a rule leaves a diagnostic and discards the rows
// already read. nullopt therefore means refused or not located, while an empty vector means a list
// with no rows.
std::optional<std::vector<PTXRegion>> PTXRegionReader::readRegionLists(const PTXReader& reader, std::int64_t poolEntryCount) {
    if (poolEntryCount < 0) return std::nullopt;
    const auto pairs = PTXBlockLocator::readAudioRegions(reader);
    if (!pairs) return std::nullopt;
    std::vector<PTXRegion> regions;
    regions.reserve(pairs->size());
    const auto& data = reader.sessionBytes();
    for (std::size_t i = 0; i < pairs->size(); ++i) {
        const auto& row = (*pairs)[i].row;
        const auto& region = (*pairs)[i].region;
        const auto P = region.payloadStart;
        const auto RE = region.end;
        const auto E = row.end;
        // Returns nullopt so that each check can report its reason and leave the function in one
        // statement.
        const auto fail = [&](const std::string& reason) {
            reader.noteDiagnostic({"audio region", region.offset,
                            "PTX audio region at byte " + std::to_string(region.offset) + " of the de-scrambled session: " +
                                reason + "; the oldest generation's region list is refused whole."});
            return std::nullopt;
        };
        if (RE < P + 4) return fail("the region is too short for its name");
        const auto n = bytes::u32(data, P, "region name length");
        if (n < 1 || n > 499 || P + 4 + n > RE) return fail("the name length is out of range");
        auto name = bytes::utf8Text(bytes::take(data, P + 4, n, "region name"));
        if (!name || trimmedNUL(*name).empty()) return fail("the name is not UTF-8 or empty");
        // Two 32-bit fields follow the region inside the row: the file index at RE and the source
        // channel at RE + 4. With the region ending at 200, they lie at 200 and 204 and the row
        // must reach 208.
        if (E < RE + 8) return fail("the row is too short for its file index");
        const auto fileIndex = bytes::u32(data, RE, "audio file index");
        // Valid indexes run from 0 to poolEntryCount - 1, so an empty pool refuses any list that
        // has a row.
        if (fileIndex >= poolEntryCount) return fail("the audio file index " + std::to_string(fileIndex) + " is beyond the pool");
        const auto channel = bytes::u32(data, RE + 4, "source channel");
        if (channel > 63) return fail("the source channel is above 63");
        const std::int64_t b = P + 4 + n;
        if (b + 3 > RE) return fail("the value widths lie outside the region");
        const auto w = widthsAt(data, b);
        // Checked up front because readLittleEndian knows the buffer's end but not the region's,
        // and would read on into the bytes behind it.
        if (b + 5 + w.w1 + w.w2 > RE || b + 5 + w.w1 + w.w2 + w.w3 + w.w4 > RE) return fail("the values lie outside the region");
        PTXRegion r{.name = trimmedNUL(std::move(*name)), .index = static_cast<std::int64_t>(i), .sampleRate = reader.sampleRate()};
        // Width 0 means the value is not stored and counts as 0.
        r.sourceOffset = w.w2 > 0 ? reader.readLittleEndian(b + 5 + w.w1, w.w2) : 0;
        r.length = w.w4 > 0 ? reader.readLittleEndian(b + 5 + w.w1 + w.w2 + w.w3, w.w4) : 0;
        r.lengthB = r.lengthC = r.length;
        r.fileIndex = fileIndex;
        r.recordOffset = region.offset;
        r.childIndex = channel;
        regions.push_back(std::move(r));
    }
    return regions;
}

// The lenient counterpart of readRegionLists over the same located pairs: a row that cannot be
// read is skipped without a diagnostic, and the file index is not compared with a pool size.
std::vector<PTXRegion> PTXRegionReader::readPlaylistRegionRows(const PTXReader& reader) {
    std::vector<PTXRegion> regions;
    const auto pairs = PTXBlockLocator::readAudioRegions(reader);
    if (!pairs) return regions;
    const auto& data = reader.sessionBytes();
    for (std::size_t i = 0; i < pairs->size(); ++i) {
        const auto& [row, region] = (*pairs)[i];
        const auto P = region.payloadStart;
        const auto RE = region.end;
        if (RE < P + 4) continue;
        const auto n = bytes::u32(data, P, "region name length");
        if (n < 1 || n > 499 || P + 4 + n > RE) continue;
        auto name = bytes::utf8Text(bytes::take(data, P + 4, n, "region name"));
        // Four bytes after the region are enough here, since the source channel is not read.
        if (!name || row.end < RE + 4) continue;
        // The index is the row's place in the located list, not in the result. If the second of
        // three rows is skipped, the results carry 0 and 2, so references by index still match.
        PTXRegion r{.name = trimmedNUL(std::move(*name)), .index = static_cast<std::int64_t>(i), .sampleRate = reader.sampleRate()};
        r.fileIndex = bytes::u32(data, RE, "audio file index");
        const auto [value2, value4] = PTXRegionReader::decodeRegionRecordValues(reader, region);
        r.sourceOffset = value2;
        r.length = r.lengthB = r.lengthC = value4;
        regions.push_back(std::move(r));
    }
    return regions;
}

// Works from rows alone, so each region block is found again through the row's payload. Rows
// without a readable name are skipped and the others keep their list position as index.
std::vector<PTXRegion> PTXRegionReader::readPlaylistRegionLists(const PTXReader& reader) {
    std::vector<PTXRegion> regions;
    const auto rows = PTXBlockLocator::readAudioRegionRows(reader);
    if (!rows) return regions;
    const auto& data = reader.sessionBytes();
    for (std::size_t i = 0; i < rows->size(); ++i) {
        const auto& row = (*rows)[i];
        auto name = PTXRegionReader::readRegionRecordName(reader, row);
        if (!name) continue;
        const auto E = row.end;
        PTXRegion r{.name = std::move(*name), .index = static_cast<std::int64_t>(i), .sampleRate = reader.sampleRate()};
        // The file index is located from the row's end, not the region's, and is 16 bits wide. A
        // row with fewer than eight payload bytes gets 0.
        r.fileIndex = E - 8 >= row.payloadStart ? bytes::u16(data, E - 8, "audio file index") : 0;
        const auto values = PTXRegionReader::readRegionRecordValues(reader, row);
        r.sourceOffset = values.value2;
        r.length = r.lengthB = r.lengthC = values.value4;
        r.startOffset = values.value3;
        // Dereferenced unchecked because readRegionRecordName has already parsed this same header
        // to return a name; moving this above that check would lose the guarantee.
        const auto region = *reader.blockHeader(row.payloadStart);
        r.recordOffset = region.offset;
        if (region.end + 8 <= E) {
            const auto channel = bytes::u32(data, region.end + 4, "source channel");
            // A channel of 64 or more leaves childIndex at its default and keeps the region, where
            // readRegionLists would refuse the list.
            if (channel < 64) r.childIndex = channel;
        }
        regions.push_back(std::move(r));
    }
    return regions;
}
