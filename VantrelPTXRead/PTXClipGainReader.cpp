// The clip-gain table and the binding of regions to its rows.
#include "VantrelPTXRead/PTXClipGainReader.h"

#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/detail/PTXBytes.h"
#include "VantrelPTXRead/PTXBlockLocator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <set>

namespace bytes = detail::PTXBytes;

namespace PTXClipGainReader {
using BlockHeader = PTXReader::BlockHeader;
using RegionClipGains = PTXReader::RegionClipGains;
}  // namespace PTXClipGainReader

namespace {

// All bits set stands for "no row" wherever a region stores a row index, so it must be tested
// before any comparison with the table's size.
constexpr std::uint32_t kNoRow = 0xFFFFFFFF;
constexpr std::uint8_t kRowMarker[4] = {0x01, 0x46, 0x01, 0x00};  // PTXContentType::clipGainRowMarker

// Rounds to two decimals after widening to double, so a stored 0.8949 becomes 0.89.
double roundedGain(float stored) { return std::round(static_cast<double>(stored) * 100.0) / 100.0; }

// Reinterprets the four bytes as a float and does no numeric conversion, so the result may be NaN
// or infinite; callers that care test it with isfinite.
float f32(std::span<const std::byte> data, std::int64_t offset, std::string_view what) {
    return std::bit_cast<float>(bytes::u32(data, offset, what));
}

// Either fault is empty and rows holds the whole table, or fault carries the message and rows is
// empty. A partly read table never leaves readTable.
struct TableRead {
    std::vector<ClipGainEntry> rows;
    std::optional<std::string> fault;
};

// Reads the table under its grammar; `strict` adds the checks of the oldest
// generation (finite inner gains, strictly increasing positions).
TableRead readTable(std::span<const std::byte> data, const PTXReader::BlockHeader& table, bool strict) {
    const auto fault = [](std::string text) { return TableRead{{}, "Invalid PTX clip-gain table: " + text + "."}; };
    const auto P = table.payloadStart;
    const auto E = table.end;
    if (E < P + 4 || !bytes::spans(data, P, 4)) return fault("truncated count");
    const auto N = bytes::u32(data, P, "clip-gain row count");
    if (N > 999'999) return fault("invalid row count");
    TableRead result;
    std::int64_t r = P + 4;
    for (std::uint32_t i = 0; i < N; ++i) {
        if (r + 18 > E || !bytes::matches(data, r, kRowMarker)) return fault("missing row marker at index " + std::to_string(i));
        const auto L = static_cast<std::int64_t>(bytes::u32(data, r + 4, "clip-gain body length"));
        const auto B = static_cast<std::int64_t>(bytes::u32(data, r + 10, "breakpoint count"));
        // The tests run left to right, and the room for B breakpoints is checked before the bytes
        // after it are read. A row spans 8 + L bytes with L = 8 * B + 14: B = 1 gives L = 22 and a
        // 30-byte row, B = 3 gives L = 38 and 46 bytes. As B - 1 must also equal a 16-bit field,
        // no row can hold more than 65536 breakpoints.
        const bool accepted = B >= 1 && B <= 999'999 && E - r - 22 >= 8 * B && L == 8 * B + 14 && r + 8 + L <= E &&
                              bytes::u8(data, r + 8, "row byte") == 0 && bytes::u8(data, r + 9, "row byte") == 0 &&
                              bytes::u8(data, r + 14, "row byte") == 4 && bytes::u8(data, r + 15, "row byte") == 0 &&
                              bytes::u16(data, r + 16, "breakpoint count less one") == B - 1;
        if (!accepted) return fault("row " + std::to_string(i) + " crosses its declared boundary");
        // These are the row's last four bytes and coincide with the gain of its last breakpoint:
        // for B = 3 both r + 4 + L and r + 26 + 8 * 2 give r + 42.
        const float displayed = f32(data, r + 4 + L, "displayed gain");
        if (!std::isfinite(displayed)) return fault("row " + std::to_string(i) + " has invalid displayed value");
        ClipGainEntry entry{.rowIndex = i, .gain = roundedGain(displayed), .hasEnvelope = B != 1};
        std::optional<std::uint32_t> previous;
        for (std::int64_t k = 0; k < B; ++k) {
            const auto position = bytes::u32(data, r + 22 + 8 * k, "breakpoint position");
            const float gain = f32(data, r + 26 + 8 * k, "breakpoint gain");
            // Equal positions fail as well as falling ones, so 480 followed by 480 is refused
            // under strict. The first breakpoint has no predecessor and may start anywhere.
            if (strict && (!std::isfinite(gain) || (previous && position <= *previous)))
                return fault("row " + std::to_string(i) + " has an invalid breakpoint");
            previous = position;
            // A single-breakpoint row keeps points empty and is described by gain alone, in step
            // with hasEnvelope.
            if (B != 1) entry.points.emplace_back(position, roundedGain(gain));
        }
        result.rows.push_back(std::move(entry));
        r += 8 + L;
    }
    // The rows must fill the block exactly. With a count of zero, only a block that ends right
    // after the count passes.
    if (r != E) return fault("unexpected owner trailer");
    return result;
}

}  // namespace

// An empty result has several causes: no table, a table without rows, a second table or a
// malformed one. Only the last two record a fault on the reader.
std::vector<ClipGainEntry> PTXClipGainReader::readClipGainTable(PTXReader& reader) {
    std::optional<BlockHeader> table;
    for (const auto& entry : reader.entries()) {
        if (entry.contentType != PTXContentType::clipGainTable) continue;
        // The loop runs on after the first match so that a second table is noticed; neither is
        // then used.
        if (table) {
            reader.recordFault("Invalid PTX clip-gain table: duplicate owner.");
            return {};
        }
        table = reader.blockHeader(entry.offset);
    }
    if (!table) return {};
    auto read = readTable(reader.sessionBytes(), *table, false);
    if (read.fault) {
        reader.recordFault(*read.fault);
        return {};
    }
    return std::move(read.rows);
}

namespace {

// The row a region's record names directly, with the bytes that follow the row field
// to the region's end, where its record has that form.
struct DirectRow {
    std::uint32_t row = 0;
    // Counted from the start of the row field, so its own four bytes are included: 6 means the row
    // and two more bytes.
    std::int64_t tail = 0;
};

// The body start of a region block whose name reads (length 1 to 199) and that leaves
// at least 23 bytes after it; none otherwise.
std::optional<std::int64_t> regionBodyStart(std::span<const std::byte> data, const PTXReader::BlockHeader& region) {
    const auto P = region.payloadStart;
    const auto E = region.end;
    if (!(P < E) || E > static_cast<std::int64_t>(data.size()) || P + 4 > E) return std::nullopt;
    const auto n = bytes::u32(data, P, "region name length");
    if (n < 1 || n > 199) return std::nullopt;
    // With the payload at 100 and a name of 5 bytes, the body starts at 109 and the region must
    // end at 132 or later. Those 23 bytes cover the fixed reads at the body's start and the
    // trailer reads up to six bytes before the end.
    const std::int64_t b = P + 4 + n;
    if (E - b < 23) return std::nullopt;
    return b;
}

std::optional<DirectRow> directRow(std::span<const std::byte> data, std::int64_t b, std::int64_t E) {
    if (bytes::u8(data, b, "region record form") != 1) return std::nullopt;
    const int form = bytes::u8(data, b + 3, "region record form");
    if (form != 0x33 && form != 0x44) return std::nullopt;
    // The high halves of the two width bytes shift the row field. Widths 0x30 and 0x20 put it at b
    // + 52 + 3 + 2 = b + 57, and form 0x44 moves it on to b + 59.
    const std::int64_t x = b + 52 + (bytes::u8(data, b + 1, "widths") >> 4) + (bytes::u8(data, b + 2, "widths") >> 4) +
                           (form == 0x44 ? 2 : 0);
    const auto tail = E - x;
    // The tail test must come first: x can lie beyond the region's end, which makes tail negative,
    // and an accepted tail of at least 6 keeps the reads up to x + 5 inside the region. The row
    // returned may still be kNoRow.
    if ((tail != 6 && tail != 22 && tail != 23 && tail != 24) || bytes::u8(data, x + 4, "index pad") != 0 ||
        bytes::u8(data, x + 5, "index pad") != 0)
        return std::nullopt;
    return DirectRow{bytes::u32(data, x, "clip-gain index"), tail};
}

}  // namespace

// The row is not compared with the table's size, so the caller must do that. The flag describes
// the whole session and cannot be worked out from one region.
std::optional<std::uint32_t> PTXClipGainReader::regionClipGainRow(const PTXReader& reader, const BlockHeader& region,
                                                                  bool rowThenTwoZeros) {
    const auto& data = reader.sessionBytes();
    const auto b = regionBodyStart(data, region);
    if (!b) return std::nullopt;
    const auto E = region.end;
    const auto direct = directRow(data, *b, E);
    // The row the region's trailer names, or FFFFFFFF for none. Pro Tools 2019 to 2021
    // end the region with it; Pro Tools 2024 follows it with two zero bytes (the six
    // bytes its direct form leaves), so the last four bytes there read FFFF or 0 for a
    // row. Pro Tools 2019 regions hold the binding only in the trailer; a guess at a
    // fixed distance from the end bound every region of a session to row 0.
    std::uint32_t last = kNoRow;
    // A wrong flag does harm: a record ending in 05 00 00 00 00 00 names row 5, but its last four
    // bytes read 0, which would then clash with the direct row. In the padded form, a region whose
    // last two bytes are not zero keeps kNoRow here and can be bound by its record only.
    if (!rowThenTwoZeros)
        last = bytes::u32(data, E - 4, "clip-gain index");
    else if (bytes::u8(data, E - 2, "trailer pad") == 0 && bytes::u8(data, E - 1, "trailer pad") == 0)
        last = bytes::u32(data, E - 6, "clip-gain index");
    // Only two real rows that differ are a conflict. If one side holds kNoRow, the other decides.
    if (direct && direct->row != kNoRow && last != kNoRow && direct->row != last) {
        reader.noteDiagnostic({"clip-gain binding", region.offset,
                               "PTX region at byte " + std::to_string(region.offset) +
                                   " of the de-scrambled session names clip-gain row " + std::to_string(direct->row) +
                                   " in its record and row " + std::to_string(last) +
                                   " at its end; the region is left without clip gain."});
        return std::nullopt;
    }
    const auto row = direct && direct->row != kNoRow ? direct->row : last;
    if (row == kNoRow) return std::nullopt;
    return row;
}

// Works in two passes, because the trailer form has to be settled over all regions before any can
// be bound. A bad region is skipped with a diagnostic and the others keep their rows; several
// regions may share a row.
std::map<std::int64_t, std::int64_t> PTXClipGainReader::readClipGainIndexByRegion(PTXReader& reader) {
    std::map<std::int64_t, std::int64_t> bindings;
    const auto N = static_cast<std::int64_t>(PTXClipGainReader::readClipGainTable(reader).size());
    const auto pairs = PTXBlockLocator::readAudioRegions(reader);
    if (!pairs || N == 0) return bindings;
    // The trailer form of the session's regions: the tail its directly formed regions
    // leave most often (6 in Pro Tools 2024: the row, then two zero bytes).
    std::map<std::int64_t, std::int64_t> tails;
    for (const auto& pair : *pairs) {
        if (pair.region.size < 11 || pair.region.size > 4999) continue;
        if (const auto b = regionBodyStart(reader.sessionBytes(), pair.region))
            if (const auto direct = directRow(reader.sessionBytes(), *b, pair.region.end)) ++tails[direct->tail];
    }
    // The map is ordered by tail and max_element keeps the first of equals, so a tie goes to the
    // shorter tail: three regions each for 6 and 22 choose 6. Without any direct region the result
    // is end(), hence the test before it is dereferenced.
    const auto common =
        std::max_element(tails.begin(), tails.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    const bool rowThenTwoZeros = common != tails.end() && common->first == 6;
    for (const auto& pair : *pairs) {
        const auto& region = pair.region;
        if (region.size < 11 || region.size > 4999) continue;
        const auto row = PTXClipGainReader::regionClipGainRow(reader, region, rowThenTwoZeros);
        if (!row) continue;
        if (static_cast<std::int64_t>(*row) < N)
            bindings[region.offset] = *row;
        else
            reader.noteDiagnostic({"clip-gain binding", region.offset,
                            "PTX region at byte " + std::to_string(region.offset) +
                                " of the de-scrambled session names clip-gain row " + std::to_string(*row) + " of " +
                                std::to_string(N) + "; the region is left without clip gain."});
    }
    return bindings;
}

// All or nothing, unlike readClipGainIndexByRegion: one region that breaks the rules discards the
// whole result. The row is taken from the region's last four bytes alone, and a table fault is not
// recorded on the reader.
std::optional<PTXReader::RegionClipGains> PTXClipGainReader::readRegionClipGains(const PTXReader& reader) {
    const auto entry = reader.singleEntry(PTXContentType::clipGainTable, 1);
    if (!entry) return std::nullopt;
    const auto table = reader.blockHeader(entry->offset);
    auto read = readTable(reader.sessionBytes(), *table, true);
    if (read.fault) return std::nullopt;
    const auto pairs = PTXBlockLocator::readAudioRegions(reader);
    if (!pairs) return std::nullopt;
    // Taken before the rows are moved into result, since read.rows can't be relied on for its size
    // afterwards.
    const auto N = read.rows.size();
    RegionClipGains result{.rows = std::move(read.rows)};
    std::set<std::uint32_t> used;
    for (const auto& pair : *pairs) {
        const auto& region = pair.region;
        if (region.end - 4 < region.payloadStart) return std::nullopt;
        const auto index = bytes::u32(reader.sessionBytes(), region.end - 4, "clip-gain index");
        if (index == kNoRow) continue;
        if (index >= N || result.bindings.contains(region.offset)) return std::nullopt;
        result.bindings[region.offset] = index;
        used.insert(index);
    }
    // Each row must be named by at least one region. Three rows with regions naming 0, 1 and 1
    // leave two distinct indices, so nothing is returned; an empty table passes when no region
    // names a row.
    if (used.size() != N) return std::nullopt;
    return result;
}
