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

// The insert slot of a Waves Q10 equaliser, made from the plug-in's saved state:
// its preset tree (an XML text) is the slot's state, and the band settings of
// the tree's "RealWorld" parameter text become the parameter values.
namespace PTXInsertQ10 {

using Bytes = std::vector<std::byte>;
using Automation = std::map<std::string, std::vector<PTXInsertGeneric::Point>>;

// The "<PresetChunkXMLTree" ... "</PresetChunkXMLTree>" run of the state (with the
// line feed after it, when there is one), or nothing.
std::optional<Bytes> presetTree(std::span<const std::byte> state);

// The values the tree's "RealWorld" parameter text gives, by parameter
// identifier; empty when the tree has no such text. Band lines hold two bands of
// five tokens each (on/off, type, gain in dB, frequency in Hz, Q); a token that
// is not a finite number is passed by with its parameter.
std::map<std::string, std::int32_t> parameterValues(std::span<const std::byte> tree);

// The 57 parameters of the slot, bands 1 to 10 first.
const std::vector<PTXInsertGeneric::ParameterEntry>& parameters();

// The 64 bytes that follow the state chunk in the slot.
const Bytes& trailer();

// The stereo declaration record of the Q10: the pack's "ptx.insert.q10.identity"
// when it holds one, else the record built from the plug-in's codes and bundle
// identifier (79 bytes).
Bytes declaration(const TemplatePack& pack);

// The slot block, or nothing when the state holds no preset tree. Every
// parameter gets a record: automated ones (two points or more) their points,
// the others the value the tree gives, else the default value list.
std::optional<Bytes> slot(std::span<const std::byte> state, const Automation& automation);

}  // namespace PTXInsertQ10
