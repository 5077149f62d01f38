#pragma once

#include "VantrelPTXWrite/Blocks/BuildFailure.h"

#include <cstdint>
#include <string>
#include <utility>

// The video writer's refusals (code `video`); the message is the whole
// user-facing text.
namespace PTXVideoFailure {

// "The registry's addresses cannot be moved past the inserted bytes: <detail>."
BuildFailure registry(const std::string& detail);
// "The session has no <what> (block 0x<type>) to write <purpose> into."
BuildFailure missingBlock(const std::string& what, std::uint16_t contentType, const std::string& purpose);
// "The template pack has no "<id>" template (<what>); video cannot be written without it."
BuildFailure missingTemplate(const std::string& id, const std::string& what);
// "The template "<id>" is not a <what>: <detail>."
BuildFailure badTemplate(const std::string& id, const std::string& what, const std::string& detail);
// "<what> <value> does not fit the session's field (<range>)."
BuildFailure valueOutOfRange(const std::string& what, std::int64_t value, const std::string& range);
// "Two video playlist jobs carry the key <key>."
BuildFailure repeatedKey(std::int64_t key);

}  // namespace PTXVideoFailure
