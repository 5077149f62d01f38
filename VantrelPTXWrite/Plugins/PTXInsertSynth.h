#pragma once

#include "VantrelPTXWrite/Plugins/PTXInsertGeneric.h"
#include "VantrelTemplatePack/TemplatePack.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The insert slot of a FabFilter Pro-Q 3, made from the plug-in's saved state on
// a default slot Pro Tools saved (the pack's "ptx.insert.proq3.slot"): the
// slot's state record is replaced by the source's, and every parameter record's
// value list is written from the source's automation or else from the value the
// state record holds.
namespace PTXInsertSynth {

using Bytes = std::vector<std::byte>;
using Automation = std::map<std::string, std::vector<PTXInsertGeneric::Point>>;

inline constexpr std::size_t kStateOffset = 113;   // where the default slot holds its state record
inline constexpr std::size_t kStateLength = 1456;  // "FFBS", then 24 bands of 13 floats from byte 12 on

// The 1456 bytes from the first "FFBS" of the state on, or nothing when fewer follow.
std::optional<Bytes> stateRecord(std::span<const std::byte> state);

// The slot for the state's record, or nothing (see slot).
std::optional<Bytes> slotFromState(const TemplatePack& pack, std::span<const std::byte> state, const Automation& automation);

// The default slot with the record in place and its value lists written. Nothing
// when the pack has no default slot, the record is not 1456 bytes long, or the
// default slot is not one whole block holding a state record at byte 113.
std::optional<Bytes> slot(const TemplatePack& pack, std::span<const std::byte> record, const Automation& automation);

// The slot with each parameter record's value list rewritten: two points or more
// of its identifier's automation, else the record's value as one point, else the
// default list. Lists that do not change are left alone; the records, the
// parameter list and the slot grow by what their lists grow.
Bytes patchLanes(std::span<const std::byte> slot, const Automation& automation, std::span<const std::byte> record);

// The value a parameter (identifier = band * 13 + field) takes from the record,
// as a slot stores it; nothing for an identifier that is not a number in 0...311,
// field 12, or a value that is not a finite number.
std::optional<std::int32_t> recordValue(std::string_view identifier, std::span<const std::byte> record);

// A value in 0...1 as a slot stores it, rounded half away from zero (not a
// number counts as 0).
std::int32_t normalized(double u);

// The identifier text of a parameter record, read from `start` (the first byte
// after its value list): name, index, kind, identifier, each within `end`.
std::optional<std::string> parameterIdentifier(std::span<const std::byte> slot, std::int64_t start, std::int64_t end);

}  // namespace PTXInsertSynth
