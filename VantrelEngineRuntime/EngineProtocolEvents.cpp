/*
 * Builds the envelopes that answer a request, each holding its own copy of the request ID so the
 * answer can be matched to it. A failure is a pair, diagnostic first and result second, while a
 * warning, a progress step or a success is a single event. The session's job path reads a finished
 * list back through the success test here to choose between the job's own events and a cancelled
 * answer.
 */
#include "VantrelEngineRuntime/EngineProtocolEvents.h"

namespace EngineProtocolDispatcher {

using VantrelEngineProtocol::Envelope;
using VantrelEngineProtocol::Object;

Events failureEvents(std::string_view requestID, std::string_view code, std::string_view message) {
    return {
        Envelope{.requestID = std::string(requestID),
                 .type = "diagnostic",
                 .payload = {{"severity", "error"}, {"code", code}, {"details", Object{{"message", message}}}}},
        Envelope{.requestID = std::string(requestID),
                 .type = "result",
                 .payload = {{"status", "failed"}, {"code", code}}},
    };
}

Envelope warningEvent(std::string_view requestID, std::string_view code, std::string_view message) {
    return Envelope{.requestID = std::string(requestID),
                    .type = "diagnostic",
                    .payload = {{"severity", "warning"}, {"code", code}, {"details", Object{{"message", message}}}}};
}

Envelope successResult(std::string_view requestID, const std::optional<std::string>& outputPath,
                       const std::optional<std::string>& receiptPath, Object details) {
    // Emplaced, not listed in braces: a brace list is copied, and the details of
    // a large session's answer hold tens of thousands of entries.
    Object payload{{"status", "succeeded"}};
    payload.emplace("details", std::move(details));
    // A path that was not given leaves its key out of the payload altogether, so a reader must
    // test for the key and not for an empty text.
    if (outputPath)
        payload.emplace("outputPath", *outputPath);
    if (receiptPath)
        payload.emplace("receiptPath", *receiptPath);
    return Envelope{.requestID = std::string(requestID), .type = "result", .payload = std::move(payload)};
}

Envelope progressEvent(std::string_view requestID, std::string_view phase, std::int64_t completed,
                       std::int64_t total) {
    return Envelope{.requestID = std::string(requestID),
                    .type = "progress",
                    .payload = {{"phase", phase}, {"completed", completed}, {"total", total}}};
}

bool isSucceededResult(const Envelope& event) {
    if (event.type != "result")
        return false;
    // A payload without a status gives null and a status that is not a string gives no text; both
    // count as not succeeded, and neither is dereferenced.
    const VantrelEngineProtocol::Value* status = VantrelEngineProtocol::member(event.payload, "status");
    return status && status->asString() && *status->asString() == "succeeded";
}

}  // namespace EngineProtocolDispatcher
