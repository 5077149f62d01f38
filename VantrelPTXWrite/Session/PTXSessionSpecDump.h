#pragma once

#include "VantrelPTXWrite/Spec/PTXSessionSpec.h"

#include <string>
#include <string_view>

// A session description as plain text for diagnosis: the settings and counts, one block
// per bus and track, the first five pool files, then one compact JSON line per
// audio playlist ("SPECJSON ...") and per MIDI playlist ("MIDIJSON ...").
namespace PTXSessionSpecDump {

// Returns the dump's lines joined by line feeds, without a final line feed.
std::string dump(const PTXSessionSpec& spec, std::string_view label);

}  // namespace PTXSessionSpecDump
