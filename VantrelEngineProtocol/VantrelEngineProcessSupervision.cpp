/*
 * Keeps one outstanding request ID and a one-shot loss flag behind one mutex, so each call sees
 * both in step. A matching result clears the ID before a loss is judged, and recordLoss names
 * whatever request is left.
 */
#include "VantrelEngineProtocol/VantrelEngineProcessSupervision.h"

namespace VantrelEngineProcessSupervision {

void Tracker::begin(std::string requestID) {
    std::lock_guard guard(lock);
    outstandingRequestID = std::move(requestID);
}

void Tracker::observe(const VantrelEngineProtocol::Envelope& event) {
    if (event.type != "result")
        return;
    std::lock_guard guard(lock);
    // An empty optional equals no string, so a result with nothing outstanding changes nothing.
    if (outstandingRequestID == event.requestID)
        outstandingRequestID.reset();
}

std::optional<Incident> Tracker::recordLoss(const Loss& loss) {
    std::lock_guard guard(lock);
    if (lossReported)
        return std::nullopt;
    // Taken before the loss is judged: of two losses seen together (the pipe
    // breaks and the process ends) only the first speaks.
    lossReported = true;
    std::string code;
    switch (loss.kind) {
    case Loss::Kind::transportLost: code = "engine-transport-lost"; break;
    case Loss::Kind::terminated: code = "engine-process-terminated"; break;
    case Loss::Kind::exited:
        // A quiet exit has already used up the one report, so a transportLost after it stays
        // silent until reset.
        if (loss.status == 0 && !outstandingRequestID)
            return std::nullopt;
        code = "engine-exited-before-result";
        break;
    }
    return Incident{.requestID = outstandingRequestID, .code = std::move(code)};
}

void Tracker::reset() {
    std::lock_guard guard(lock);
    outstandingRequestID.reset();
    lossReported = false;
}

}  // namespace VantrelEngineProcessSupervision
