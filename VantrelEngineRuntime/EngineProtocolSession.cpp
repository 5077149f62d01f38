/*
 * Admits requests on the calling thread, runs jobs one after another on the queue's thread and
 * answers everything else before returning. A job takes the single active slot, is counted in the
 * wait group, is queued, and later frees the slot and writes its final batch. The state lock
 * guards the slot and the used IDs; it is released before the sink is called, so slow output does
 * not block a change of state.
 */
#include "VantrelEngineRuntime/EngineProtocolSession.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelEngineRuntime/EngineProtocolEvents.h"

#include <algorithm>
#include <exception>

using VantrelEngineProtocol::Envelope;
using VantrelEngineProtocol::Object;
using namespace EngineProtocolDispatcher;

namespace {

// These four types take the job slot; any other type except "cancel" goes straight to the
// dispatcher, unknown ones included.
bool isJobType(const std::string& type) {
    return type == "inspect" || type == "preflight" || type == "relinkPreview" || type == "convert";
}

Envelope cancelledResult(const std::string& requestID) {
    return Envelope{.requestID = requestID,
                    .type = "result",
                    .payload = {{"status", "cancelled"}, {"code", "cancelled-by-client"}}};
}

}  // namespace

EngineProtocolSession::EngineProtocolSession(EventSink eventSink, Dispatch dispatch)
    : eventSink(std::move(eventSink)), dispatch(std::move(dispatch)) {}

EngineProtocolSession::~EngineProtocolSession() = default;

void EngineProtocolSession::handle(const Envelope& request) {
    bool isNew = false;
    {
        std::lock_guard guard(stateLock);
        // Lookup and insertion are one step under the lock. The ID stays used even when the
        // request is then refused as busy, so a retry needs a new one.
        isNew = seenRequestIDs.insert(request.requestID).second;
    }
    if (!isNew) {
        eventSink(failureEvents(request.requestID, "duplicate-request",
                                "The request ID was already used in this engine session."));
        return;
    }
    if (isJobType(request.type)) {
        auto token = std::make_shared<ConversionCancellationToken>();
        {
            std::lock_guard guard(stateLock);
            if (activeJob) {
                // Written after the lock is released: the output lock never nests inside it.
                token.reset();
            } else {
                // The slot is taken before the job is queued, so a cancel can already reach a job
                // that has not started.
                activeJob = ActiveJob{request.requestID, token};
            }
        }
        if (!token) {
            eventSink(failureEvents(request.requestID, "engine-busy", "Another engine job is already active."));
            return;
        }
        // Counted before it is submitted: otherwise a quick job could leave first and take the
        // count below zero, or a waiter could return too early.
        jobGroup.enter();
        // The request and token are captured by copy, because the job may run after this call has
        // returned.
        jobQueue.submit([this, request, token] { runJob(request, token); });
        return;
    }
    if (request.type == "cancel") {
        cancelJob(request.requestID, request.payload);
        return;
    }
    eventSink(dispatchGuarded(request, nullptr));
}

void EngineProtocolSession::waitForJobs() {
    jobGroup.wait();
}

EngineProtocolSession::Events EngineProtocolSession::dispatchGuarded(
    const Envelope& request, const std::shared_ptr<ConversionCancellationToken>& token) {
    // The dispatcher answers every failure itself; this only keeps a fault in it
    // from taking the job thread, and the engine, down with it.
    try {
        return dispatch(request, token);
    } catch (const std::exception& error) {
        return failureEvents(request.requestID, "request-failed", error.what());
    } catch (...) {
        return failureEvents(request.requestID, "request-failed", "The engine request failed.");
    }
}

void EngineProtocolSession::runJob(const Envelope& request, const std::shared_ptr<ConversionCancellationToken>& token) {
    eventSink({progressEvent(request.requestID, request.type, 0, 1)});
    Events events = dispatchGuarded(request, token);

    bool cancelled = false;
    {
        // The cancel flag is read and the slot freed under one lock. A cancel accepted earlier is
        // therefore seen here, and a later one finds no active job and is answered as stale.
        std::lock_guard guard(stateLock);
        cancelled = token->isCancelled();
        if (activeJob && activeJob->requestID == request.requestID)
            activeJob.reset();
    }

    Events batch;
    const bool succeeded = std::any_of(events.begin(), events.end(), isSucceededResult);
    // A job that finished despite a cancel keeps its success; a failure after a cancel is replaced
    // by the cancelled result, its own events dropped.
    if (!succeeded && cancelled) {
        batch.push_back(cancelledResult(request.requestID));
    } else {
        batch.push_back(progressEvent(request.requestID, request.type, 1, 1));
        batch.insert(batch.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
    }
    eventSink(batch);
    // Left only after the batch is written, since waitForJobs promises that the output is out.
    jobGroup.leave();
}

void EngineProtocolSession::cancelJob(const std::string& requestID, const Object& payload) {
    const VantrelEngineProtocol::Value* target = VantrelEngineProtocol::member(payload, "targetRequestID");
    if (!target || !target->asString()) {
        eventSink(failureEvents(requestID, "invalid-cancel-target", "The cancellation target is invalid."));
        return;
    }
    const std::string& targetID = *target->asString();
    bool accepted = false;
    {
        std::lock_guard guard(stateLock);
        if (activeJob && activeJob->requestID == targetID) {
            activeJob->token->cancel();
            accepted = true;
        }
    }
    if (!accepted) {
        eventSink(failureEvents(requestID, "stale-cancel-target", "The target job is not active."));
        return;
    }
    // Success here means the job was told to stop, not that it has; the job still sends its own
    // result under its own ID.
    eventSink({successResult(requestID, std::nullopt, std::nullopt, Object{{"targetRequestID", targetID}})});
}
