#pragma once

#include "VantrelCore/Platform/VantrelError.h"

#include <cstdint>
#include <string>

namespace VantrelEngineProtocol {

// A refused protocol line or envelope. The message is the fixed text of the case,
// with the carried version, type or key where the case has one.
struct ContractError : VantrelError {
    enum class Code {
        unsupportedProtocolVersion,
        unknownMessage,
        invalidPayload,
        sensitiveField,
        emptyLine,
        lineTooLarge,
        malformedJSON,
        invalidRequestID,
    };

    static ContractError unsupportedProtocolVersion(std::int64_t version);
    static ContractError unknownMessage(std::string type);
    static ContractError invalidPayload(std::string type);
    static ContractError sensitiveField(std::string key);
    static ContractError emptyLine();
    static ContractError lineTooLarge();
    static ContractError malformedJSON();
    static ContractError invalidRequestID();

    Code code;
    std::int64_t version = 0;  // unsupportedProtocolVersion
    std::string carried;       // the type (unknownMessage, invalidPayload) or the key (sensitiveField)

    friend bool operator==(const ContractError& a, const ContractError& b) {
        return a.code == b.code && a.version == b.version && a.carried == b.carried;
    }

private:
    ContractError(Code code, std::string message, std::int64_t version, std::string carried);
};

// An envelope that cannot be written as JSON text: a number that is not finite.
struct ProtocolEncodingError : VantrelError {
    using VantrelError::VantrelError;
};

}  // namespace VantrelEngineProtocol
