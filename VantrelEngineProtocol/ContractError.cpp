/*
 * Builds each refusal of a protocol line as a ContractError whose code, message text and carried
 * detail are set together in one place. The constructor is private, so callers go through the
 * static makers, and operator== can compare code, version and carried without looking at the
 * message.
 */
#include "VantrelEngineProtocol/ContractError.h"

#include <utility>

namespace VantrelEngineProtocol {

// The message goes to the base class; carried is kept apart from it so that a handler can read the
// type or key without parsing text.
ContractError::ContractError(Code code, std::string message, std::int64_t version, std::string carried)
    : VantrelError(message), code(code), version(version), carried(std::move(carried)) {}

ContractError ContractError::unsupportedProtocolVersion(std::int64_t version) {
    return {Code::unsupportedProtocolVersion, "unsupported engine protocol version " + std::to_string(version),
            version, {}};
}

// The type is used twice, in the text and as carried: type "foo" gives "unknown engine protocol
// message foo" and carried "foo".
ContractError ContractError::unknownMessage(std::string type) {
    return {Code::unknownMessage, "unknown engine protocol message " + type, 0, type};
}

ContractError ContractError::invalidPayload(std::string type) {
    return {Code::invalidPayload, "invalid " + type + " payload", 0, type};
}

ContractError ContractError::sensitiveField(std::string key) {
    return {Code::sensitiveField, "sensitive field " + key + " is forbidden in engine output", 0, key};
}

ContractError ContractError::emptyLine() {
    return {Code::emptyLine, "engine protocol line is empty", 0, {}};
}

ContractError ContractError::lineTooLarge() {
    return {Code::lineTooLarge, "engine protocol line exceeds the size limit", 0, {}};
}

ContractError ContractError::malformedJSON() {
    return {Code::malformedJSON, "engine protocol line is malformed JSON", 0, {}};
}

ContractError ContractError::invalidRequestID() {
    return {Code::invalidRequestID, "invalid engine protocol request ID", 0, {}};
}

}  // namespace VantrelEngineProtocol
