#pragma once

#include "VantrelPTXWrite/Plugins/PTXInsertGeneric.h"
#include "VantrelPTXWrite/Plugins/PTXPluginTables.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Inserts built from the parameter tables: each table maps a plug-in's name (or
// class identifier) and channel count onto a variant, and its stored state and
// automation onto a slot through the generic slot builder. A plug-in the table
// does not list gives nothing; the caller drops and reports the insert.

using PTXAutomationMap = std::map<std::string, std::vector<PTXInsertGeneric::Point>>;

// A slot with the declaration record the session must hold for it.
struct PTXBuiltInsert {
    std::vector<std::byte> slot;
    std::vector<std::byte> makerRecord;
    std::vector<std::byte> settingsRecord;  // empty when the table has none
    friend bool operator==(const PTXBuiltInsert&, const PTXBuiltInsert&) = default;
};

// The vendor table: inserts keyed by plug-in name, state in the variant's chunk
// type, parameters named by AAX identifier when the AAX table lists the plug-in.
namespace PTXGenericVendorTable {
// The variant of the longest entry name contained in `pluginName` (case ignored;
// the earliest of equal length): the one for `channels`, else the 2-channel one,
// else the first.
std::optional<PTXGenericVendorTableData::Variant> variant(std::span<const PTXGenericVendorTableData::Entry> entries,
                                                          std::string_view pluginName, std::int64_t channels);
// The payload of the Efct chunk of a BXCk-wrapped state (cut at the state's end),
// else the state unchanged.
std::vector<std::byte> unwrapState(std::span<const std::byte> state);
// Nothing when the variant's record is not base64.
std::optional<PTXBuiltInsert> build(const PTXGenericVendorTableData::Variant& variant, std::span<const std::byte> state,
                                    std::string_view pluginName, const PTXAutomationMap& lanes,
                                    const PTXAAXParamsData::Table& aax);
}  // namespace PTXGenericVendorTable

// The Waves table: inserts keyed by the class-identifier prefix, state reduced to
// its preset tree.
namespace PTXWavesTable {
struct Found {
    PTXWavesTableData::Entry entry;
    PTXWavesTableData::Variant variant;
};
// The first variant (entries and variants in order) whose hex prefix occurs in
// `identifier` (case ignored); variants without a prefix are passed by.
std::optional<Found> find(std::span<const PTXWavesTableData::Entry> entries, std::string_view identifier);
// The rows of a rows text: name, number (unsigned 32-bit), 16 hex digits of kind;
// lines of another shape are skipped. Identifier = name, index = number.
std::vector<PTXInsertGeneric::ParameterEntry> rows(std::string_view rowsB64);
// Nothing for an undecodable record or trailer, a state without a preset tree, or no rows.
std::optional<PTXBuiltInsert> build(const Found& found, std::span<const std::byte> state,
                                    const PTXAutomationMap& automation);
// The "<PresetChunkXMLTree" ... "</PresetChunkXMLTree>" run of a state (with the
// line feed after it, when there is one), or nothing.
std::optional<std::vector<std::byte>> presetTree(std::span<const std::byte> state);
}  // namespace PTXWavesTable

// The equaliser tables: entries keyed by the words of their name, state from
// the family's marker on.
namespace PTXInsertTable {
// The first entry all of whose words occur in the lower-cased name.
std::optional<PTXPluginTableData::Entry> entry(std::span<const PTXPluginTableData::Entry> entries,
                                               std::string_view pluginName);
// The variant for `channels`, else the largest count below it (earliest of
// equals), else the 2-channel one, else the first; nothing for no variants.
std::optional<PTXPluginTableData::Variant> variant(const PTXPluginTableData::Entry& entry, std::int64_t channels);
// Lines of exactly three TAB-separated fields: identifier = the number's text,
// index = number + 2. Empty for text that is not base64 or not UTF-8.
std::vector<PTXInsertGeneric::ParameterEntry> rows(std::string_view rowsB64);
// The text's UTF-8 bytes zero-padded or cut to 32 bytes.
std::vector<std::byte> chunkName(std::string_view text);
// Nothing without a variant, an unknown family, a state without the family's
// marker, or undecodable records.
std::optional<PTXBuiltInsert> build(const PTXPluginTableData::Entry& entry, std::span<const std::byte> state,
                                    std::int64_t channels, const PTXAutomationMap& automation);
}  // namespace PTXInsertTable
