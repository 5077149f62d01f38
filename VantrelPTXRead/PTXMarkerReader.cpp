// The meter map, the markers (memory locations) and the names of the 0x271A rows.
#include "VantrelPTXRead/PTXMarkerReader.h"

#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/detail/PTXBytes.h"
#include "VantrelPTXRead/Format/detail/PTXLocate.h"
#include "VantrelPTXRead/PTXBlockLocator.h"
#include "VantrelPTXRead/PTXTimeReader.h"

#include <algorithm>
#include <unordered_set>

namespace bytes = detail::PTXBytes;

namespace PTXMarkerReader {
using PTXMeterEntry = PTXReader::PTXMeterEntry;
using PTXMarker = PTXReader::PTXMarker;
}  // namespace PTXMarkerReader

namespace {

// Doubles as the switch between the two units of a marker position: a stored value below it is a
// sample position, anything from it upwards is a tick position with the bias added. A stored
// 1,000,000,960,000 therefore means tick 960,000.
constexpr std::int64_t kTickBias = 1'000'000'000'000;
constexpr std::int64_t kMeterEntryLength = 36;

// The fifth byte supplies bits 32 to 39, so the largest value is 2^40 - 1 = 1,099,511,627,775. The
// 10^12 bias fits into that; 32 bits could not hold it.
std::int64_t u40(std::span<const std::byte> data, std::int64_t offset) {
    return static_cast<std::int64_t>(bytes::u32(data, offset, "marker position")) +
           (static_cast<std::int64_t>(bytes::u8(data, offset + 4, "marker position")) << 32);
}

// The span test comes first, so a run reaching outside the data answers false instead of being
// read.
bool allBytes(std::span<const std::byte> data, std::int64_t offset, std::int64_t count, std::uint8_t value) {
    if (!bytes::spans(data, offset, count)) return false;
    for (std::int64_t i = 0; i < count; ++i)
        if (bytes::u8(data, offset + i, "marker row") != value) return false;
    return true;
}

// The ruler a marker row sits on. Rows saved by Pro Tools 2018 to 2021 hold
// no ruler: they close with FF FF and the marker's 16-byte identifier, from
// 2019 on followed by eight FF bytes, and their markers sit on the main ruler
// (0). Reading the byte four before the end there would take an FF of the
// closing run or an identifier byte for a ruler. Other rows hold the ruler
// index in that byte.
std::int64_t rulerIndex(std::span<const std::byte> data, std::int64_t payloadStart, std::int64_t end) {
    constexpr std::int64_t kIdentifierLength = 16;
    constexpr std::int64_t kClosingRun = 8;
    const auto closesWithIdentifier = [&](std::int64_t identifierEnd) {
        // Two FF bytes plus the identifier take 18 bytes. For a row ending at 200 the pair is
        // looked for at 182; with the closing run the identifier ends at 192 and the pair is at
        // 174.
        const auto markerAt = identifierEnd - kIdentifierLength - 2;
        return markerAt >= payloadStart && allBytes(data, markerAt, 2, 0xFF);
    };
    if (end - kClosingRun >= payloadStart && allBytes(data, end - kClosingRun, kClosingRun, 0xFF) &&
        closesWithIdentifier(end - kClosingRun))
        return 0;
    if (closesWithIdentifier(end)) return 0;
    // A row too short to hold the byte falls back to the main ruler as well.
    return end - 4 >= payloadStart && bytes::spans(data, end - 4, 1) ? bytes::u8(data, end - 4, "ruler index") : 0;
}

}  // namespace

std::vector<PTXReader::PTXMeterEntry> PTXMarkerReader::readMeterMap(const PTXReader& reader) {
    std::vector<PTXMeterEntry> result;
    const auto block = reader.singleEntry(PTXContentType::meterMap);
    // An absent or cut-off block gives an empty map, which a caller can tell apart from the single
    // default entry returned for a count of 0.
    if (!block || !bytes::spans(reader.sessionBytes(), block->payloadStart, 15)) return result;
    const auto count = bytes::u32(reader.sessionBytes(), block->payloadStart + 11, "meter entry count");
    if (count > 9999) return result;
    // A block that is present but counts no entries stands for 4/4 from bar 1 at tick 0.
    if (count == 0) return {PTXMeterEntry{0, 1, 4, 4}};
    for (std::uint32_t k = 0; k < count; ++k) {
        // Entries are 36 bytes apart, though only the first 20 bytes of each are read (8 + 4 + 4 +
        // 4). Entry 2 starts at payloadStart + 15 + 72 = payloadStart + 87.
        const std::int64_t p = block->payloadStart + 15 + kMeterEntryLength * k;
        // A count larger than the data ends the loop here and keeps the entries already read.
        if (!bytes::spans(reader.sessionBytes(), p, 20)) break;
        auto cursor = bytes::cursorAt(reader.sessionBytes(), p, "meter entry");
        const auto tick = cursor.i64le("meter tick");
        const auto bar = cursor.i32le("meter bar");
        const auto numerator = cursor.u32le("meter numerator");
        const auto denominator = cursor.u32le("meter denominator");
        // An implausible meter costs only its own entry; the following ones sit at fixed distances
        // and can still be read.
        if (numerator < 1 || numerator > 64 || denominator < 1 || denominator > 64) continue;
        // The stored tick is biased by 10^12; a stored value below the bias is
        // read as it stands rather than wrapped.
        result.push_back(PTXMeterEntry{tick - kTickBias, bar, numerator, denominator});
    }
    return result;
}

// Works in three passes: decode each row or skip it, drop repeated markers, then sort by sample
// position. The reader is not const because a failed position conversion is recorded on it as a
// fault.
std::vector<PTXReader::PTXMarker> PTXMarkerReader::readMarkers(PTXReader& reader) {
    std::vector<PTXMarker> markers;
    const auto rows = PTXBlockLocator::readMarkerRows(reader);
    if (!rows) return markers;
    const auto& data = reader.sessionBytes();
    const auto dataSize = static_cast<std::int64_t>(data.size());
    for (const auto& row : *rows) {
        const auto P = row.payloadStart;
        const auto E = row.end;
        if (!bytes::spans(data, P, 14)) continue;
        PTXMarker marker;
        marker.number = bytes::u16(data, P, "marker number");
        const auto length = bytes::u32(data, P + 6, "marker name length");
        // The name's length moves the fields after it, so a row with an unusable length is skipped
        // before any of them is read.
        if (length < 1 || length > 499 || !bytes::spans(data, P + 10, length)) continue;
        const auto name = bytes::utf8Text(bytes::take(data, P + 10, length, "marker name"));
        if (!name) continue;
        marker.name = *name;
        if (E >= P + 89 + length + 4)
            if (auto comment = reader.lengthPrefixedString(P + 89 + length); comment && !comment->empty()) marker.comment = comment;
        // Offset just past the name. With a name of 8 bytes j is 18: the start position takes P +
        // 18 to P + 22 and the end position of a kind 10 row P + 26 to P + 30.
        const std::int64_t j = 10 + length;
        if (!bytes::spans(data, P + j, 5)) continue;
        const int kind = bytes::u8(data, P + 3, "marker kind");
        // Both kinds have a start position; kind 10 also has an end. Rows of other kinds give no
        // marker.
        if (kind != 9 && kind != 10) continue;
        try {
            const auto start = u40(data, P + j);
            // The tick field is filled only for tick positions, while startSamples is set in both
            // cases, so the sort below can rely on it.
            if (start < kTickBias) {
                marker.startSamples = start;
            } else {
                marker.startTicks = start - kTickBias;
                marker.startSamples = PTXTimeReader::samplesFromTicks(reader, *marker.startTicks);
            }
            if (kind == 10) {
                if (!bytes::spans(data, P + j + 8, 5)) continue;
                const auto end = u40(data, P + j + 8);
                if (end < kTickBias) {
                    marker.endSamples = end;
                } else {
                    marker.endTicks = end - kTickBias;
                    marker.endSamples = PTXTimeReader::samplesFromTicks(reader, *marker.endTicks);
                }
            }
        } catch (const PTXPositionConversionError& fault) {
            // A position that cannot be converted drops this marker alone, and the fault names its
            // row.
            reader.recordFault("Invalid PTX marker row at byte " + std::to_string(row.offset) + ": " + fault.what());
            continue;
        }
        if (P + j + 20 < E) {
            static constexpr std::uint8_t kColourBlock[] = {0x5A, 0x01, 0x00, 0x09, 0x00, 0x00, 0x00, 0x26, 0x48};
            // The colour block has no fixed place, so it is searched for byte by byte and the
            // first match ends the search. The bound m + 16 < E keeps the last colour byte, m +
            // 15, inside the row.
            for (std::int64_t m = P + j + 4; m + 16 < E && m + 16 < dataSize; ++m)
                if (bytes::matches(data, m, kColourBlock)) {
                    const std::array<std::uint8_t, 3> colour{bytes::u8(data, m + 11, "marker colour"),
                                                             bytes::u8(data, m + 13, "marker colour"),
                                                             bytes::u8(data, m + 15, "marker colour")};
                    // Three zero bytes leave the marker without a colour rather than making it
                    // black.
                    if (colour != std::array<std::uint8_t, 3>{0, 0, 0}) marker.color = colour;
                    break;
                }
        }
        marker.rulerIndex = rulerIndex(data, P, E);
        markers.push_back(std::move(marker));
    }

    std::unordered_set<std::string> seen;
    std::vector<PTXMarker> unique;
    for (auto& marker : markers) {
        // Two markers are the same when name, start, end and ruler agree; number, comment and
        // colour do not count, and the first one read is kept. Tick values are preferred to the
        // converted samples, and -1 stands for a missing end.
        const std::string key = marker.name + '\x01' + std::to_string(marker.startTicks.value_or(marker.startSamples)) + '\x01' +
                                std::to_string(marker.endTicks ? *marker.endTicks : marker.endSamples.value_or(-1)) + '\x01' +
                                std::to_string(marker.rulerIndex);
        if (seen.insert(key).second) unique.push_back(std::move(marker));
    }
    // The stable sort leaves markers that start at the same sample in row order.
    std::stable_sort(unique.begin(), unique.end(),
                     [](const auto& a, const auto& b) { return a.startSamples < b.startSamples; });
    return unique;
}

// Rows without a readable name are left out, so an index into the result need not be the row's
// index.
std::vector<std::string> PTXMarkerReader::readRowNames271A(const PTXReader& reader) {
    std::vector<std::string> names;
    const auto rows = PTXBlockLocator::readNamedRows271A(reader);
    if (!rows) return names;
    for (const auto& row : *rows)
        if (auto name = reader.lengthPrefixedString(row.payloadStart)) names.push_back(std::move(*name));
    return names;
}
