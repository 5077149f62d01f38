/*
 * Builds the byte block of one plug-in insert, the slot, and reads or replaces a few fields in a
 * finished one. buildSlot nests the blocks from the inside out: the state chunk goes into the
 * state block, that into the descriptor, and the descriptor and the parameter list into the slot.
 * It leaves placeholders for the declaration and settings indices, which setSlotField2626 and
 * setSlotField2613 fill in later on a copy. The readers find their fields by walking the same
 * nesting with findChild, so a change to the layout in buildSlot must be followed in the lookup
 * helpers.
 */
#include "VantrelPTXWrite/Plugins/PTXInsertGeneric.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace PTXInsertGeneric {
namespace {

void append(Bytes& out, std::span<const std::byte> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
void appendByte(Bytes& out, unsigned value) { out.push_back(static_cast<std::byte>(value & 0xFF)); }
void appendRun(Bytes& out, std::size_t count, unsigned value) { out.insert(out.end(), count, static_cast<std::byte>(value)); }
// Text is a u32 length and the characters without a terminator: "Gain" becomes 04 00 00 00 and
// four bytes.
void appendText(Bytes& out, std::string_view text) {
    ByteSink::appendU32le(out, static_cast<std::uint32_t>(text.size()));
    for (char c : text) out.push_back(static_cast<std::byte>(c));
}


// A constant block with a 59-byte payload, built on first use and then handed out by reference.
const Bytes& templateA() {
    static const Bytes bytes = [] {
        Bytes payload;
        appendRun(payload, 2, 0xFF);
        appendRun(payload, 2, 0x01);
        appendRun(payload, 38, 0x00);
        appendRun(payload, 8, 0xFF);
        appendByte(payload, 0x00);
        appendRun(payload, 4, 0xFF);
        appendByte(payload, 0x00);
        appendByte(payload, 0x0C);
        appendRun(payload, 2, 0x00);
        return block(9, PTXContentType::routeField, payload);
    }();
    return bytes;
}

// 326 constant bytes written as (count, value) runs. Unlike templateA it has no block header;
// buildSlot puts it directly behind that block.
const Bytes& templateB() {
    static const Bytes bytes = [] {
        Bytes b;
        const std::pair<std::size_t, unsigned> runs[] = {{1, 0x01},  {6, 0x00},  {1, 0x0F},  {57, 0x00}, {1, 0x01},
                                                          {1, 0x00},  {1, 0x0F},  {31, 0x00}, {1, 0x06},  {13, 0x00},
                                                          {1, 0x06},  {13, 0x00}, {1, 0x01},  {2, 0x00},  {64, 0x01},
                                                          {64, 0x00}, {1, 0x10},  {33, 0x00}, {1, 0x10},  {33, 0x00}};
        for (const auto& [count, value] : runs) appendRun(b, count, value);
        return b;
    }();
    return bytes;
}

// The slot head and, inside it, the child of `type`; nothing when either is missing.
std::optional<Child> headChild(std::span<const std::byte> slot, std::uint16_t type) {
    const auto size = static_cast<std::int64_t>(slot.size());
    // The search starts behind the slot's own header. From 0, findChild would meet the slot block
    // itself and step over it with all its children.
    const auto head = findChild(PTXContentType::pluginDescriptor, PTXStructureIndex::headerLength, size, slot);
    if (!head) return std::nullopt;
    return findChild(type, head->payloadStart, head->end, slot);
}

// The declaration index is not in a block of its own: it is the u16 directly behind the reference
// block in the descriptor. Both of its bytes must lie inside the descriptor, otherwise nothing is
// returned.
std::optional<std::int64_t> declarationIndexAt(std::span<const std::byte> slot) {
    const auto size = static_cast<std::int64_t>(slot.size());
    const auto head = findChild(PTXContentType::pluginDescriptor, PTXStructureIndex::headerLength, size, slot);
    if (!head) return std::nullopt;
    const auto anchor = findChild(PTXContentType::declarationReference, head->payloadStart, head->end, slot);
    if (!anchor) return std::nullopt;
    const auto at = anchor->end;
    if (at + 2 > head->end) return std::nullopt;
    return at;
}

std::optional<std::int64_t> settingsIndexAt(std::span<const std::byte> slot) {
    const auto content = headChild(slot, PTXContentType::pluginState);
    // The block size includes the two-byte content type, so 4 is the least that leaves room for a
    // u16 in the payload.
    if (!content || content->size < 4) return std::nullopt;
    return content->payloadStart;
}

// Passes a missing position on as nothing, so the setters can hand over a lookup result unchecked.
// The slot given is not touched; the value goes into a copy, low byte first.
std::optional<Bytes> writeU16(std::span<const std::byte> slot, std::optional<std::int64_t> at, std::uint16_t value) {
    if (!at) return std::nullopt;
    Bytes out(slot.begin(), slot.end());
    out[static_cast<std::size_t>(*at)] = static_cast<std::byte>(value & 0xFF);
    out[static_cast<std::size_t>(*at + 1)] = static_cast<std::byte>(value >> 8);
    return out;
}

// The eight kind bytes: bypass flag, continuous flag, a constant 1, the step count as a
// little-endian u16 and three zeros. The count is clamped to 0..65535 first, so 300 steps give 2C
// 01 and 70000 give FF FF.
Bytes steppedKindWith(unsigned bypass, unsigned continuous, std::int64_t steps) {
    const auto s = static_cast<unsigned>(std::clamp<std::int64_t>(steps, 0, 65535));
    return {static_cast<std::byte>(bypass), static_cast<std::byte>(continuous), std::byte{0x01},
            static_cast<std::byte>(s & 0xFF), static_cast<std::byte>(s >> 8), std::byte{0}, std::byte{0}, std::byte{0}};
}

// Halves go away from zero, 2.5 to 3 and -2.5 to -3, whatever rounding mode is set.
std::int64_t roundHalfAway(double x) { return static_cast<std::int64_t>(std::llround(x)); }

}  // namespace

Bytes continuousKind() { return steppedKindWith(0x00, 0x01, 0); }

Bytes steppedKind(std::int64_t steps) { return steppedKindWith(0x00, 0x00, steps); }

Bytes masterBypassKind() { return steppedKindWith(0x01, 0x00, 2); }

// The entry that buildSlot puts in front of the caller's parameters, in every slot.
ParameterEntry masterBypass() {
    return {.name = "Master Bypass", .identifier = "MasterBypassID", .index = 1, .kind = masterBypassKind()};
}

Bytes block(std::uint8_t blockType, std::uint16_t contentType, std::span<const std::byte> payload) {
    return PTXBlocks::block(contentType, blockType, payload);
}

Bytes bigEndianUInt32(std::uint32_t value) {
    return {static_cast<std::byte>(value >> 24), static_cast<std::byte>(value >> 16), static_cast<std::byte>(value >> 8),
            static_cast<std::byte>(value)};
}

Bytes littleEndianUInt32(std::uint32_t value) {
    return {static_cast<std::byte>(value), static_cast<std::byte>(value >> 8), static_cast<std::byte>(value >> 16),
            static_cast<std::byte>(value >> 24)};
}

// Looks at one nesting level only: a block of another type is stepped over as a whole, so a match
// inside it is not found. Where no block parses, the search moves on by one byte, which lets it
// pass loose bytes between the children, such as the index behind the declaration reference. The
// range is cut to the buffer.
std::optional<Child> findChild(std::uint16_t contentType, std::int64_t from, std::int64_t to,
                               std::span<const std::byte> buffer) {
    const auto length = static_cast<std::int64_t>(buffer.size());
    to = std::min(to, length);
    for (std::int64_t i = std::max<std::int64_t>(from, 0); i < to - PTXStructureIndex::headerLength;) {
        const auto block = PTXStructureIndex::Entry::read(buffer, i);
        // A block type above 0xFF is taken as a chance match in loose bytes, not as a block to
        // step over.
        if (!block || block->blockType > 0xFF) {
            ++i;
            continue;
        }
        if (block->contentType == contentType) return block;
        i = block->end;
    }
    return std::nullopt;
}

std::optional<Bytes> setSlotField2626(std::span<const std::byte> slot, std::uint16_t value) {
    return writeU16(slot, declarationIndexAt(slot), value);
}

std::optional<Bytes> setSlotField2613(std::span<const std::byte> slot, std::uint16_t value) {
    return writeU16(slot, settingsIndexAt(slot), value);
}

std::optional<std::uint16_t> declarationIndex(std::span<const std::byte> slot) {
    const auto at = declarationIndexAt(slot);
    if (!at) return std::nullopt;
    return ByteCursor::at(slot, static_cast<std::uint64_t>(*at)).u16le("slot index");
}

std::optional<std::uint16_t> settingsIndex(std::span<const std::byte> slot) {
    const auto at = settingsIndexAt(slot);
    if (!at) return std::nullopt;
    return ByteCursor::at(slot, static_cast<std::uint64_t>(*at)).u16le("slot index");
}

namespace {
// Where the state chunk's codes begin: 16 bytes into the chunk block's payload.
std::optional<std::size_t> codesAt(std::span<const std::byte> slot) {
    const auto content = headChild(slot, PTXContentType::pluginState);
    if (!content) return std::nullopt;
    // The state block's payload opens with two bytes before its child blocks.
    const auto chunk = findChild(PTXContentType::pluginIdentity, content->payloadStart + 2, content->end, slot);
    // 2 for the content type and 32 of payload: 16 in front of the codes, 12 of codes and 4 of
    // type. With this check chunkCodes and chunkType can cut their ranges without testing again.
    if (!chunk || chunk->size < 2 + 32) return std::nullopt;
    return static_cast<std::size_t>(chunk->payloadStart + 16);
}
}  // namespace

std::optional<Bytes> chunkCodes(std::span<const std::byte> slot) {
    const auto at = codesAt(slot);
    if (!at) return std::nullopt;
    return Bytes(slot.begin() + static_cast<std::ptrdiff_t>(*at), slot.begin() + static_cast<std::ptrdiff_t>(*at + 12));
}

std::optional<Bytes> chunkType(std::span<const std::byte> slot) {
    const auto at = codesAt(slot);
    if (!at) return std::nullopt;
    return Bytes(slot.begin() + static_cast<std::ptrdiff_t>(*at + 12), slot.begin() + static_cast<std::ptrdiff_t>(*at + 16));
}

// Makes a text key of the codes: the characters themselves if all are printable and none is a
// space, otherwise hex for all of them. One space is enough to switch, so "AB C" becomes
// "41422043".
std::string codesKey(std::span<const std::byte> codes) {
    const bool printable = std::all_of(codes.begin(), codes.end(), [](std::byte c) {
        const auto v = std::to_integer<unsigned>(c);
        return v > 0x20 && v < 0x7F;
    });
    std::string key;
    for (auto c : codes) {
        if (printable) {
            key.push_back(static_cast<char>(c));
            continue;
        }
        constexpr char kHex[] = "0123456789abcdef";
        key += kHex[std::to_integer<unsigned>(c) >> 4];
        key += kHex[std::to_integer<unsigned>(c) & 15];
    }
    return key;
}

// Writes the points of one parameter in order of position. The stable sort keeps points at the
// same position in the order given, and negative positions are written as 0.
Bytes valueListBlock(std::vector<std::pair<std::int64_t, std::uint32_t>> points) {
    // An empty list must leave here, because n - 1 below would wrap around.
    if (points.empty()) return defaultValueList();
    std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto n = static_cast<std::uint32_t>(points.size());
    Bytes payload{std::byte{0x01}, std::byte{0x46}, std::byte{0x01}, std::byte{0x00}};
    // The length covers the 14 bytes of fields that follow it and 8 bytes per point, but not the
    // closing u16: three points give 8 * 3 + 14 = 38.
    ByteSink::appendU32le(payload, 8 * n + 14);
    ByteSink::appendU16le(payload, 0);
    ByteSink::appendU16le(payload, n);
    ByteSink::appendU16le(payload, 0);
    ByteSink::appendU16le(payload, 4);
    ByteSink::appendU32le(payload, n - 1);
    ByteSink::appendU16le(payload, 0);
    for (const auto& [position, value] : points) {
        ByteSink::appendU32le(payload, static_cast<std::uint32_t>(std::max<std::int64_t>(position, 0)));
        ByteSink::appendU32le(payload, value);
    }
    ByteSink::appendU16le(payload, 0);
    return block(1, PTXContentType::parameterLane, payload);
}

const Bytes& defaultValueList() {
    static const Bytes bytes =
        *hexBytes("5a0100220000000b260146010016000000000001000000040000000000000000000000000000000000");
    return bytes;
}

// Finds the largest step count, not above the hint, for which all values lie on an even grid from
// 0 to 1. For 0, 0.5 and 1 with hint 4, n = 4 fails because 0.5 * 3 = 1.5, and n = 3 fits with 0,
// 1 and 2. If nothing fits, the hint itself is returned, or 2 for a hint below 3.
std::int64_t inferStepCount(std::span<const double> values, std::int64_t hint) {
    std::set<double> distinct;
    // NaN is replaced before it gets into the set, whose ordering it would break.
    for (double v : values) distinct.insert(std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0));
    const std::int64_t fallback = hint < 3 ? 2 : hint;
    // The search starts at 4096 at most, which bounds the work for a very large hint.
    const std::int64_t start = std::min<std::int64_t>(fallback, 4096);
    for (std::int64_t n = start; n >= 3; --n) {
        const auto scale = static_cast<double>(n - 1);
        if (std::all_of(distinct.begin(), distinct.end(),
                        [&](double v) { return std::abs(v * scale - std::round(v * scale)) < 0.001; }))
            return n;
    }
    return fallback;
}

// Maps 0..1 to -1073741824..1073741823: 0 and NaN give the lower end, 0.5 gives 0, and 1 or more
// returns the upper end directly. Values below 0 count as 0.
std::int32_t normalizedValue(double x) {
    if (std::isnan(x)) x = 0;
    if (x >= 1) return 1073741823;
    const double v = std::rint(std::max(x, 0.0) * 2147483647.0 - 1073741824.0);
    return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// Turns hex text into bytes. White space is skipped even between the two digits of a byte; any
// other character or an odd number of digits gives nothing. Empty text is valid and gives no
// bytes.
std::optional<Bytes> hexBytes(std::string_view text) {
    Bytes out;
    int pending = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return std::nullopt;
        if (pending < 0) {
            pending = digit;
        } else {
            out.push_back(static_cast<std::byte>(pending << 4 | digit));
            pending = -1;
        }
    }
    if (pending >= 0) return std::nullopt;
    return out;
}

Bytes buildSlot(const Chunk& chunk, std::span<const ParameterEntry> parameters, const Values& values) {
    // The state chunk: its big-endian length, the header word, the codes, type and name, the state.
    Bytes stateChunk = bigEndianUInt32(static_cast<std::uint32_t>(chunk.state.size() + 56));
    append(stateChunk, chunk.headerWord);
    append(stateChunk, chunk.codes);
    append(stateChunk, chunk.type);
    append(stateChunk, chunk.name);
    append(stateChunk, chunk.state);
    Bytes chunkPayload;
    ByteSink::appendU32le(chunkPayload, 1);
    // Counts the chunk and the trailer without the chunk's own four length bytes.
    ByteSink::appendU32le(chunkPayload, static_cast<std::uint32_t>(stateChunk.size() + chunk.trailer.size() - 4));
    append(chunkPayload, stateChunk);
    append(chunkPayload, chunk.trailer);

    Bytes contentPayload;
    // The placeholder of the settings index. It has to be the first u16 of this payload, where
    // settingsIndexAt looks for it.
    ByteSink::appendU16le(contentPayload, 0xFFFF);
    append(contentPayload, block(2, PTXContentType::pluginIdentity, chunkPayload));
    append(contentPayload, Bytes{std::byte{0x01}, std::byte{0x00}, std::byte{0xFF}, std::byte{0xFF}});
    append(contentPayload, templateA());
    append(contentPayload, templateB());

    // The empty reference block marks the place of the declaration index, which follows it as 0
    // until setSlotField2626 replaces it.
    Bytes headPayload = block(1, PTXContentType::declarationReference, {});
    ByteSink::appendU16le(headPayload, 0);
    append(headPayload, block(10, PTXContentType::pluginState, contentPayload));

    // Automation counts only from two points on; a parameter with one point is treated as not
    // automated and falls back to its single or default value. The pointer refers into `values`.
    const auto pointsOf = [&](const std::string& id) -> const std::vector<Point>* {
        const auto found = values.automation.find(id);
        return found != values.automation.end() && found->second.size() >= 2 ? &found->second : nullptr;
    };
    // Master Bypass comes first and is kept even when only automated parameters are wanted.
    std::vector<ParameterEntry> kept{masterBypass()};
    for (const auto& p : parameters)
        if (!values.onlyAutomated || pointsOf(p.identifier)) kept.push_back(p);

    Bytes records;
    // A copy, because the stepped branch changes the entry's kind and must not alter the caller's
    // parameter.
    for (auto entry : kept) {
        Bytes valueList;
        if (const auto* points = pointsOf(entry.identifier)) {
            std::vector<std::pair<std::int64_t, std::uint32_t>> written;
            const auto table = values.valueTables.find(entry.identifier);
            const auto hint = values.stepHints.find(entry.identifier);
            // A value table of two or more entries takes precedence over a step hint. The value
            // picks the nearest entry: with five entries, 0.5 gives index 4 * 0.5 = 2, and the
            // clamp keeps the index inside the table.
            if (table != values.valueTables.end() && table->second.size() >= 2) {
                const auto c = static_cast<std::int64_t>(table->second.size());
                for (const auto& p : *points) {
                    const auto k = std::clamp<std::int64_t>(roundHalfAway(static_cast<double>(c - 1) * p.value), 0, c - 1);
                    written.emplace_back(p.position, static_cast<std::uint32_t>(static_cast<std::int32_t>(
                                                         table->second[static_cast<std::size_t>(k)])));
                }
            } else if (hint != values.stepHints.end()) {
                std::vector<double> normalised;
                for (const auto& p : *points) normalised.push_back(p.value);
                // The count is inferred from all points of the parameter together, so that every
                // point is scaled by the same s.
                const auto s = inferStepCount(normalised, hint->second);
                const auto offset = values.stepOffsets.contains(entry.identifier) ? values.stepOffsets.at(entry.identifier) : 0;
                for (const auto& p : *points) {
                    const auto v = std::isnan(p.value) ? 0.0 : p.value;
                    // The offset turns the steps in a circle. The second modulo brings negative
                    // results back into range: with s = 4 and offset -1, step 0 becomes (-1 + 4) %
                    // 4 = 3.
                    const auto step = ((roundHalfAway(v * static_cast<double>(s - 1)) + offset) % s + s) % s;
                    written.emplace_back(p.position, static_cast<std::uint32_t>(step));
                }
                // The kind must state the same count the steps were computed with, not the hint.
                entry.kind = steppedKind(s);
            } else {
                for (const auto& p : *points)
                    written.emplace_back(p.position, static_cast<std::uint32_t>(normalizedValue(p.value)));
            }
            valueList = valueListBlock(std::move(written));
        } else if (const auto single = values.single.find(entry.identifier); single != values.single.end()) {
            // A single value is written as a list of one point at position 0, with its bits
            // unchanged.
            valueList = valueListBlock({{0, static_cast<std::uint32_t>(single->second)}});
        } else {
            valueList = defaultValueList();
        }
        Bytes record{std::byte{0x01}};
        append(record, valueList);
        appendText(record, entry.name);
        ByteSink::appendU32le(record, static_cast<std::uint32_t>(entry.index));
        append(record, entry.kind);
        appendText(record, entry.identifier);
        append(records, block(1, PTXContentType::insertParameter, record));
    }
    Bytes listPayload;
    // Counts the kept entries, Master Bypass included, so it matches the records that follow.
    ByteSink::appendU32le(listPayload, static_cast<std::uint32_t>(kept.size()));
    append(listPayload, records);

    Bytes slotPayload = block(1, PTXContentType::pluginDescriptor, headPayload);
    appendByte(slotPayload, 0x00);
    append(slotPayload, block(1, PTXContentType::insertParameterList, listPayload));
    return block(1, PTXContentType::pluginInsert, slotPayload);
}

}  // namespace PTXInsertGeneric
