#pragma once

#include "VantrelEngineProtocol/EngineProtocolEnvelope.h"

#include <string>
#include <string_view>

// The line form of the protocol: one JSON object per line, ended by a line feed.
// Lines are written compact, with the members of every object in byte order of
// their keys and slashes unescaped. None of these functions keeps state; any
// thread may call them.
namespace VantrelEngineProtocol {

// Deepest nesting of arrays and objects a payload may have; deeper lines are malformed.
inline constexpr std::size_t maximumNestingDepth = 128;

// Returns the envelope of one line (with or without its final line feed), without
// rule checks. Throws ContractError: emptyLine, lineTooLarge (more than
// maximumLineBytes as given) or malformedJSON.
Envelope decodeLine(std::string_view line);

// Returns the canonical bytes of the envelope, final line feed included, without
// rule checks. Ill-formed UTF-8 in keys and strings is written as U+FFFD. Throws
// ContractError lineTooLarge, or ProtocolEncodingError for a number that is not finite.
std::string encodeLine(const Envelope& envelope);

// Returns the length of the line encodeLine gives, final line feed included,
// also for a line over the limit. Throws ProtocolEncodingError as encodeLine.
std::size_t encodedLineBytes(const Envelope& envelope);

// Returns the compact bytes of one value as a line holds them. Throws
// ProtocolEncodingError for a number that is not finite.
std::string encodeValue(const Value& value);

// decodeLine, then the request rules. Throws ContractError.
Envelope decodeRequestLine(std::string_view line);

// The event rules, then the sensitive-key filter, then encodeLine. Throws
// ContractError or ProtocolEncodingError.
std::string encodeEventLine(const Envelope& envelope);

// decodeLine, then the event rules and the sensitive-key filter. Throws ContractError.
Envelope decodeEventLine(std::string_view line);

// The request rules, then encodeLine. Throws ContractError or ProtocolEncodingError.
std::string encodeRequestLine(const Envelope& envelope);

}  // namespace VantrelEngineProtocol
