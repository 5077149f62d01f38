#pragma once

#include "VantrelPTXRead/Format/PTXStructureIndex.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The insert slot of a Pro Tools track (content type 0x2616) as this writer lays
// it out: the slot head (0x2615) with the declaration anchor (0x2626) and its u16
// declaration index, the plug-in content (0x2613) with its u16 settings index and
// the state chunk (0x1038), a separator byte, and the parameter list (0x2614) of
// parameter records (0x260F), each with its value list (0x260B). Blocks are 5A,
// u16 block type, u32 size (counted from byte 7), u16 content type, payload;
// integers little-endian unless named big-endian.
namespace PTXInsertGeneric {

using Bytes = std::vector<std::byte>;

// One automation point: a sample position and a normalised value in 0...1.
struct Point {
    std::int64_t position = 0;
    double value = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// One parameter the slot lists; `identifier` keys every value lookup.
struct ParameterEntry {
    std::string name;
    std::string identifier;
    std::int32_t index = 0;
    Bytes kind;  // the 8-byte kind record
    friend bool operator==(const ParameterEntry&, const ParameterEntry&) = default;
};

// The state chunk's fields and the trailer that follows it.
struct Chunk {
    Bytes codes;       // 12 bytes: manufacturer, product and plug-in codes in reading order
    Bytes headerWord;  // 4 bytes
    Bytes type;        // 4 bytes
    Bytes name;        // 32 bytes
    Bytes state;       // the plug-in's own state
    Bytes trailer;
};

// The values of the parameters, by identifier.
struct Values {
    std::map<std::string, std::int32_t> single;
    std::map<std::string, std::vector<Point>> automation;
    std::map<std::string, std::int64_t> stepHints;
    std::map<std::string, std::int64_t> stepOffsets;
    std::map<std::string, std::vector<std::int64_t>> valueTables;
    bool onlyAutomated = false;  // keep only parameters with at least two points
};

// A block found by findChild, read by the structure index's header rule.
using Child = PTXStructureIndex::Entry;

// The kind records in use.
Bytes continuousKind();
Bytes steppedKind(std::int64_t steps);  // steps clamped to 0...65535
Bytes masterBypassKind();
// The entry every slot lists first: "Master Bypass", "MasterBypassID", index 1.
ParameterEntry masterBypass();

// One block: 5A, block type, 00, u32 payload length + 2, u16 content type, payload.
Bytes block(std::uint8_t blockType, std::uint16_t contentType, std::span<const std::byte> payload);
Bytes bigEndianUInt32(std::uint32_t value);
Bytes littleEndianUInt32(std::uint32_t value);

// The first sibling block of `contentType` in [from, to): stray bytes are passed
// one at a time, blocks of other types are skipped whole (never entered).
std::optional<Child> findChild(std::uint16_t contentType, std::int64_t from, std::int64_t to,
                               std::span<const std::byte> buffer);

// The slot with its declaration index (the u16 after the 0x2626 anchor inside
// 0x2615) or its settings index (the u16 at the 0x2613 payload start) set; nothing
// when the slot lacks that path, so a caller never keeps a source's stale index.
std::optional<Bytes> setSlotField2626(std::span<const std::byte> slot, std::uint16_t value);
std::optional<Bytes> setSlotField2613(std::span<const std::byte> slot, std::uint16_t value);
// The two indices as a slot holds them; nothing when the path is missing.
std::optional<std::uint16_t> declarationIndex(std::span<const std::byte> slot);
std::optional<std::uint16_t> settingsIndex(std::span<const std::byte> slot);

// The 12 code bytes and the 4-byte chunk type of the slot's state chunk
// (0x2615 > 0x2613 > 0x1038); nothing when the slot lacks them.
std::optional<Bytes> chunkCodes(std::span<const std::byte> slot);
std::optional<Bytes> chunkType(std::span<const std::byte> slot);
// The codes as a template key: their characters when all are printable, else lower-case hex.
std::string codesKey(std::span<const std::byte> codes);

// The complete slot block for the chunk, the parameters (the master bypass is put
// in front) and their values.
Bytes buildSlot(const Chunk& chunk, std::span<const ParameterEntry> parameters, const Values& values);

// The 0x260B value list of the points (position, 32-bit value), sorted by
// position, a negative position written as 0; no points give the default list.
Bytes valueListBlock(std::vector<std::pair<std::int64_t, std::uint32_t>> points);
// The default value list: one point (0, 0).
const Bytes& defaultValueList();

// The largest step count N (from the hint, or 2 below 3, down to 3; at most 4096)
// whose grid holds every value within 0.001; else the hint (or 2).
std::int64_t inferStepCount(std::span<const double> values, std::int64_t hint);

// A normalised value as a slot stores it: 0 -> -1073741824, 0.5 -> 0, 1 and
// above -> 1073741823; below 0 (and not a number) count as 0.
std::int32_t normalizedValue(double x);

// Bytes from hex text, two digits a byte, whitespace skipped; nothing for any
// other character or an odd digit count.
std::optional<Bytes> hexBytes(std::string_view text);

}  // namespace PTXInsertGeneric
