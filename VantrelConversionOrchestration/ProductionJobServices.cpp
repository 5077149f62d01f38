/*
 * Builds the closures that carry a protocol request to the code that answers it. The dispatch
 * function owns one set of job closures and passes it to the dispatcher with every request; each
 * closure then calls its answer with the shared registry and the request's token.
 */
#include "VantrelConversionOrchestration/ProductionJobServices.h"

#include "VantrelConversionOrchestration/EnginePreflightAnswers.h"
#include "VantrelConversionOrchestration/EngineReadAnalysisService.h"

namespace ProductionJobServices {

using EngineProtocolDispatcher::Token;

EngineProtocolDispatcher::JobServices make(std::shared_ptr<const ConversionServices> services,
                                           EngineProtocolDispatcher::ReceiptPublisher publishReceipt) {
    EngineProtocolDispatcher::JobServices jobs;
    // Each closure copies the shared pointer, so the registry lives as long as any of them. It
    // must not be null, as it is dereferenced when a job runs. The token goes on as a raw pointer,
    // still owned by the caller.
    jobs.summarize = [services](const std::filesystem::path& source, const Token& token) {
        return EngineReadAnalysisService::summarize(source, token.get(), *services);
    };
    jobs.relinkCandidates = [services](const std::filesystem::path& source,
                                       const std::vector<std::filesystem::path>& folders, RelinkMatchKey key,
                                       bool matchFormat, bool matchDuration, const Token& token) {
        return EngineReadAnalysisService::relinkCandidates(source, folders, key, matchFormat, matchDuration,
                                                           token.get(), *services);
    };
    jobs.preflight = [services](const std::string& requestID, const VantrelEngineProtocol::Object& payload,
                                const Token& token) {
        return EngineProtocolDispatcher::preflight(requestID, payload, token.get(), *services);
    };
    // The publisher moves into this closure, the only one that uses it.
    jobs.convert = [services, publishReceipt = std::move(publishReceipt)](
                       const std::string& requestID, const VantrelEngineProtocol::Object& payload, const Token& token) {
        return EngineProtocolDispatcher::convert(requestID, payload, token.get(), *services, publishReceipt);
    };
    return jobs;
}

EngineProtocolSession::Dispatch dispatch(std::shared_ptr<const ConversionServices> services) {
    // make runs once, when the closure is created, and with the default receipt publisher; later
    // requests reuse the same jobs.
    return [jobs = make(std::move(services))](const VantrelEngineProtocol::Envelope& request, const Token& token) {
        return EngineProtocolDispatcher::dispatch(request, token, jobs);
    };
}

}  // namespace ProductionJobServices
