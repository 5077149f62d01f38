#pragma once

#include "VantrelEngineProtocol/EngineProtocolEnvelope.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// The contract of every protocol message: which payload keys a message type has
// and what their values must be. Code that handles a request relies on these
// rules and reads payload keys without checking their kind again.
namespace VantrelEngineProtocol {

// The contract of one message type. A payload may hold no key outside the two sets.
struct Rule {
    std::set<std::string, std::less<>> requiredKeys;
    std::set<std::string, std::less<>> optionalKeys;
    std::function<bool(const Object&)> validator;
};

// Longest text a bounded string may have, in UTF-8 bytes.
inline constexpr std::size_t maximumBoundedStringBytes = 16'384;

// Longest request ID, in bytes.
inline constexpr std::size_t maximumRequestIDBytes = 128;

// The seven request types and the five event types, built once and then only read.
const std::map<std::string, Rule, std::less<>>& requestRules();
const std::map<std::string, Rule, std::less<>>& eventRules();

// Lower-case key names that no event payload may carry at any depth.
const std::set<std::string, std::less<>>& sensitiveFieldNames();

// True for a string of 1 to 16,384 UTF-8 bytes.
bool isBoundedString(const Value& value);

// True for an array (possibly empty) of bounded strings.
bool isBoundedStringList(const Value& value);

// True for 1 to 128 bytes, each an ASCII letter, a digit, "-", "." or "_".
bool isRequestID(std::string_view text);

// True when "sourcePath" and "targetPath" are bounded strings, "optionsVersion" is
// an integer from 1 to 5 and "options" is an object.
bool isOptionsPayload(const Object& payload);

// Checks the envelope against the rule of its type in the direction's table: the
// version, then the request ID, then the type, then the payload. Throws the
// ContractError of the first failing check.
void validate(const Envelope& envelope, Direction direction);

// Returns the first key, as written, whose lower-cased form is a sensitive name,
// searching depth-first in key order through objects and arrays; nothing when none.
std::optional<std::string> firstSensitiveField(const Object& payload);

}  // namespace VantrelEngineProtocol
