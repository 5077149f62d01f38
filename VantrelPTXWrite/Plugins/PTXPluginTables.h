#pragma once

#include "VantrelTemplatePack/TemplatePack.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The parameter tables of the plug-in writer. They are data, not code: a template
// pack carries them (harvested from saved sessions or supplied), each table under
// its id prefix, and every table of a prefix is read in pack order and joined:
//
//   "ptx.generated.ffbs."    the equaliser tables: JSON array of entries
//                            {name, family, rowsB64, stateMapB64,
//                             variants: [{channels, tag12, makerRecordB64, settingsRecordB64}]}
//   "ptx.generated.vendor."  the vendor table: JSON array of entries
//                            {name, variants: [{channels, vendor, tag12, chunkType, makerRecordB64}]}
//   "ptx.generated.waves."   the Waves table: JSON array of entries
//                            {name, rowsB64, variants: [{channels, idPrefix, tag12, makerRecordB64, extraStreamB64}]}
//   "ptx.generated.aax."     the AAX parameter lists, binary "AAXP1" (below)
//
// Every key is required. A table that does not decode is a BuildFailure (plugin) naming
// the template and the JSON path or byte offset at fault. A pack without a table
// gives an empty table: an insert that needs it is dropped and reported.

// Equaliser entries (one per plug-in) with a variant per channel count.
namespace PTXPluginTableData {
struct Variant {
    std::int64_t channels = 0;
    std::string tag12;
    std::string makerRecordB64;
    std::string settingsRecordB64;
    friend bool operator==(const Variant&, const Variant&) = default;
};
struct Entry {
    std::string name;
    std::string family;
    std::string rowsB64;
    std::string stateMapB64;
    std::vector<Variant> variants;
    friend bool operator==(const Entry&, const Entry&) = default;
};
inline constexpr std::string_view kPrefix = "ptx.generated.ffbs.";
std::vector<Entry> decode(std::string_view json, std::string_view tableName);
std::string encode(std::span<const Entry> entries);
}  // namespace PTXPluginTableData

namespace PTXGenericVendorTableData {
struct Variant {
    std::int64_t channels = 0;
    std::string vendor;
    std::string tag12;
    std::string chunkType;
    std::string makerRecordB64;
    friend bool operator==(const Variant&, const Variant&) = default;
};
struct Entry {
    std::string name;
    std::vector<Variant> variants;
    friend bool operator==(const Entry&, const Entry&) = default;
};
inline constexpr std::string_view kPrefix = "ptx.generated.vendor.";
std::vector<Entry> decode(std::string_view json, std::string_view tableName);
std::string encode(std::span<const Entry> entries);
}  // namespace PTXGenericVendorTableData

namespace PTXWavesTableData {
struct Variant {
    std::int64_t channels = 0;
    std::string idPrefix;  // hex digits of the class-identifier prefix
    std::string tag12;
    std::string makerRecordB64;
    std::string extraStreamB64;
    friend bool operator==(const Variant&, const Variant&) = default;
};
struct Entry {
    std::string name;
    std::string rowsB64;
    std::vector<Variant> variants;
    friend bool operator==(const Entry&, const Entry&) = default;
};
inline constexpr std::string_view kPrefix = "ptx.generated.waves.";
std::vector<Entry> decode(std::string_view json, std::string_view tableName);
std::string encode(std::span<const Entry> entries);
}  // namespace PTXWavesTableData

// "AAXP1": the 5 magic bytes, u32 plug-in count (at most 16,384), then per
// plug-in its name, u32 parameter count (at most 1,000,000) and the parameters:
// i32 index, id, name, kind, i32 stepCount, i32 selectorCount, i32
// selectorOffset, u32 value count (at most 1,000,000) and that many i32. A string
// is a u32 byte length (at most 1 MiB) and UTF-8 bytes; integers little-endian.
// The data ends right after the last plug-in; names are unique.
namespace PTXAAXParamsData {
struct Param {
    std::int64_t index = 0;
    std::string id;
    std::string name;
    std::string kind;  // "discrete" or "continuous"
    std::int64_t stepCount = 0;
    std::int64_t selectorCount = 0;
    std::int64_t selectorOffset = 0;
    std::vector<std::int64_t> values;
    friend bool operator==(const Param&, const Param&) = default;
};
// The plug-ins in stored order.
using Table = std::vector<std::pair<std::string, std::vector<Param>>>;
inline constexpr std::string_view kPrefix = "ptx.generated.aax.";
Table decode(std::span<const std::byte> data, std::string_view tableName);
std::vector<std::byte> encode(const Table& table);
// The list of the longest plug-in name contained in `pluginName` (case ignored;
// of two equally long names the earlier in stored order), or nothing.
const std::vector<Param>* params(const Table& table, std::string_view pluginName);
// The parameter named `wanted` (case ignored), else the only one whose name
// contains it or is contained in it; nothing for none or several.
std::optional<Param> matchParam(std::string_view wanted, std::span<const Param> list);
}  // namespace PTXAAXParamsData

// How far the support of each built-in plug-in path is confirmed; informational.
namespace PTXPluginStatusData {
enum class Status { verified, ready, partial, blocked };
struct Entry {
    std::string name;
    Status status = Status::ready;
    std::string note;
    friend bool operator==(const Entry&, const Entry&) = default;
};
const std::vector<Entry>& entries();
// The first row whose name occurs in `pluginName` (case ignored), or nothing.
std::optional<Entry> status(std::string_view pluginName);
std::string_view text(Status status);
std::optional<Status> fromText(std::string_view text);
}  // namespace PTXPluginStatusData

// All tables of a pack.
struct PTXPluginTables {
    std::vector<PTXPluginTableData::Entry> equalisers;
    std::vector<PTXGenericVendorTableData::Entry> vendor;
    std::vector<PTXWavesTableData::Entry> waves;
    PTXAAXParamsData::Table aax;
    friend bool operator==(const PTXPluginTables&, const PTXPluginTables&) = default;
};

namespace PTXPluginTableLoad {
// The pack's tables, each joined from the templates of its prefix in pack order.
// Throws BuildFailure (plugin) for a table that does not decode (naming the template id).
PTXPluginTables load(const TemplatePack& pack);
}  // namespace PTXPluginTableLoad

// Lower-case ASCII, as every plug-in lookup compares names.
std::string ptxLowerCase(std::string_view text);
