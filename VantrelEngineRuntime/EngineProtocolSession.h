#pragma once

#include "VantrelEngineProtocol/EngineProtocolEnvelope.h"
#include "VantrelEngineRuntime/detail/SerialJobQueue.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

class ConversionCancellationToken;

// The engine's one session: it admits each request ID once, answers "hello",
// "capabilities" and "cancel" at once, and runs "inspect", "relinkPreview",
// "preflight" and "convert" as jobs, one at a time, on a serial queue, each with
// its own cancellation token.
class EngineProtocolSession {
public:
    using Events = std::vector<VantrelEngineProtocol::Envelope>;
    // Writes a list of events as one uninterrupted batch (the event writer).
    using EventSink = std::function<void(const Events&)>;
    // Turns a request into its events; given no token for "hello" and
    // "capabilities" and the job's token for a job. Must not throw.
    using Dispatch =
        std::function<Events(const VantrelEngineProtocol::Envelope&, const std::shared_ptr<ConversionCancellationToken>&)>;

    EngineProtocolSession(EventSink eventSink, Dispatch dispatch);
    // Runs the job already queued to its end, then stops the queue.
    ~EngineProtocolSession();

    // Handles one decoded request on the reader thread; every answer goes through
    // the sink, at once or later from the job queue. Throws nothing.
    void handle(const VantrelEngineProtocol::Envelope& request);

    // Blocks until every admitted job has written its final batch.
    void waitForJobs();

private:
    struct ActiveJob {
        std::string requestID;
        std::shared_ptr<ConversionCancellationToken> token;
    };

    void runJob(const VantrelEngineProtocol::Envelope& request, const std::shared_ptr<ConversionCancellationToken>& token);
    void cancelJob(const std::string& requestID, const VantrelEngineProtocol::Object& payload);
    Events dispatchGuarded(const VantrelEngineProtocol::Envelope& request,
                           const std::shared_ptr<ConversionCancellationToken>& token);

    std::mutex stateLock;  // guards activeJob and seenRequestIDs; taken before a token's own lock
    detail::WaitGroup jobGroup;
    EventSink eventSink;
    Dispatch dispatch;
    std::optional<ActiveJob> activeJob;
    std::unordered_set<std::string> seenRequestIDs;
    detail::SerialJobQueue jobQueue;  // last: destroyed first, so a running job still finds the fields above
};
