#pragma once

#include "VantrelEngineProtocol/EngineProtocolEnvelope.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The event shapes shared by the entry, the session and the dispatcher's branches.
namespace EngineProtocolDispatcher {

using Events = std::vector<VantrelEngineProtocol::Envelope>;

// "diagnostic" {"severity": "error", "code", "details": {"message"}}, then
// "result" {"status": "failed", "code"}.
Events failureEvents(std::string_view requestID, std::string_view code, std::string_view message);

// "diagnostic" {"severity": "warning", "code", "details": {"message"}}.
VantrelEngineProtocol::Envelope warningEvent(std::string_view requestID, std::string_view code,
                                             std::string_view message);

// "result" {"status": "succeeded", "details"}, with "outputPath" and
// "receiptPath" when given.
VantrelEngineProtocol::Envelope successResult(std::string_view requestID, const std::optional<std::string>& outputPath,
                                              const std::optional<std::string>& receiptPath,
                                              VantrelEngineProtocol::Object details);

// "progress" {"phase", "completed", "total"}.
VantrelEngineProtocol::Envelope progressEvent(std::string_view requestID, std::string_view phase,
                                              std::int64_t completed, std::int64_t total);

// True when the event is a "result" whose "status" is "succeeded".
bool isSucceededResult(const VantrelEngineProtocol::Envelope& event);

}  // namespace EngineProtocolDispatcher
