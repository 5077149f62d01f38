/*
 * Checks the session around the dispatcher: which requests it refuses, how it admits and cancels a
 * job, and in which batches it writes events. The session gets two callbacks: one records each
 * written batch as short texts, the other stands in for the dispatcher and holds a job until
 * letJobFinish(). While a job is held the test can send further requests, which makes the order of
 * batches predictable. A test sets jobAnswer before the job starts and calls waitForJobs() before
 * it reads the batches.
 */
#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelEngineRuntime/EngineProtocolEvents.h"
#include "VantrelEngineRuntime/EngineProtocolSession.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

namespace {

using VantrelEngineProtocol::Envelope;
using VantrelEngineProtocol::Object;
using Events = EngineProtocolSession::Events;

// The lines a host would see: type, request ID and the payload's status, code or phase.
struct Recorder {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::vector<std::string>> batches;

    void write(const Events& events) {
        std::vector<std::string> batch;
        for (const Envelope& event : events)
            batch.push_back(describe(event));
        // Taken only once the texts are built. A job's events may be written from another thread
        // than the one handling requests.
        std::lock_guard guard(lock);
        batches.push_back(std::move(batch));
        changed.notify_all();
    }

    static std::string describe(const Envelope& event) {
        std::string text = event.type + " " + event.requestID;
        // The fixed order of keys shapes the text, and absent keys are skipped: phase "convert"
        // with completed 0 reads "progress c1 convert 0".
        for (const char* key : {"phase", "completed", "status", "code"}) {
            if (const auto* value = VantrelEngineProtocol::member(event.payload, key)) {
                if (value->asString())
                    text.append(" ").append(*value->asString());
                else if (value->asInteger())
                    text.append(" ").append(std::to_string(*value->asInteger()));
            }
        }
        return text;
    }

    void waitForBatches(std::size_t count) {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return batches.size() >= count; });
    }
};

// A dispatcher whose jobs wait until the test lets them go, so the test decides
// what happens while a job runs.
struct ControlledDispatch {
    std::mutex lock;
    std::condition_variable released;
    bool release = false;
    std::promise<void> jobStarted;
    Events jobAnswer;

    Events operator()(const Envelope& request, const std::shared_ptr<ConversionCancellationToken>& token) {
        if (!token)
            return {Envelope{.requestID = request.requestID, .type = request.type, .payload = {}}};
        // A promise can be set only once, so a second job in the same test needs a new one.
        jobStarted.set_value();
        std::unique_lock guard(lock);
        released.wait(guard, [&] { return release; });
        Events answer = jobAnswer;
        // The prepared answers carry an empty request ID, which is filled in here on the copy.
        for (Envelope& event : answer)
            event.requestID = request.requestID;
        return answer;
    }

    void letJobFinish() {
        std::lock_guard guard(lock);
        release = true;
        released.notify_all();
    }
};

Envelope request(std::string type, std::string requestID, Object payload = {}) {
    return Envelope{.requestID = std::move(requestID), .type = std::move(type), .payload = std::move(payload)};
}

class EngineProtocolSessionTest : public testing::Test {
protected:
    // Declared before the session, whose callbacks use both: members are destroyed in reverse
    // order, so the session goes first.
    Recorder recorder;
    ControlledDispatch dispatch;
    EngineProtocolSession session{[this](const Events& events) { recorder.write(events); },
                                  [this](const Envelope& r, const std::shared_ptr<ConversionCancellationToken>& t) {
                                      return dispatch(r, t);
                                  }};

    // Starts a job and returns once its body is inside the dispatcher.
    void startJob(const std::string& type, const std::string& requestID) {
        // Waiting on this future ensures that a following cancel or second job meets a running
        // one.
        auto started = dispatch.jobStarted.get_future();
        session.handle(request(type, requestID, {}));
        started.wait();
    }
};

TEST_F(EngineProtocolSessionTest, RefusesRepeatedRequestIDsAndASecondJob) {
    dispatch.jobAnswer = EngineProtocolDispatcher::failureEvents("", "request-failed", "no reader");
    session.handle(request("hello", "h1"));
    session.handle(request("hello", "h1"));
    startJob("convert", "c1");
    session.handle(request("preflight", "p1"));
    // p1 was refused as busy, yet its ID is spent: sending it again is a duplicate, not a second
    // busy answer.
    session.handle(request("preflight", "p1"));
    // This cancel reuses the job's own ID, so it is refused and the job later ends as failed, not
    // cancelled.
    session.handle(request("cancel", "c1", {{"targetRequestID", "c1"}}));
    session.handle(request("capabilities", "k1"));
    dispatch.letJobFinish();
    session.waitForJobs();

    const std::vector<std::vector<std::string>> expected{
        {"hello h1"},
        {"diagnostic h1 duplicate-request", "result h1 failed duplicate-request"},
        {"progress c1 convert 0"},
        {"diagnostic p1 engine-busy", "result p1 failed engine-busy"},
        {"diagnostic p1 duplicate-request", "result p1 failed duplicate-request"},
        {"diagnostic c1 duplicate-request", "result c1 failed duplicate-request"},
        {"capabilities k1"},
        {"progress c1 convert 1", "diagnostic c1 request-failed", "result c1 failed request-failed"},
    };
    EXPECT_EQ(recorder.batches, expected);
}

TEST_F(EngineProtocolSessionTest, CancelledJobWritesOnlyTheCancelledResult) {
    // This failure must not be written: one cancelled result replaces it, without the closing
    // progress event.
    dispatch.jobAnswer = EngineProtocolDispatcher::failureEvents("", "request-failed", "The conversion job was cancelled.");
    startJob("inspect", "i1");
    // Answered while the job is still held: success means the cancel was accepted, not that the
    // job has ended.
    session.handle(request("cancel", "x1", {{"targetRequestID", "i1"}}));
    session.handle(request("cancel", "x2", {{"targetRequestID", "other"}}));
    dispatch.letJobFinish();
    session.waitForJobs();
    // The job has ended by now, so the ID that x1 could cancel is stale.
    session.handle(request("cancel", "x3", {{"targetRequestID", "i1"}}));

    const std::vector<std::vector<std::string>> expected{
        {"progress i1 inspect 0"},
        {"result x1 succeeded"},
        {"diagnostic x2 stale-cancel-target", "result x2 failed stale-cancel-target"},
        {"result i1 cancelled cancelled-by-client"},
        {"diagnostic x3 stale-cancel-target", "result x3 failed stale-cancel-target"},
    };
    EXPECT_EQ(recorder.batches, expected);
}

TEST_F(EngineProtocolSessionTest, SuccessIsWrittenEvenWhenCancelledLate) {
    dispatch.jobAnswer = {Envelope{.type = "diagnostic", .payload = {{"severity", "info"}, {"code", "note"}}},
                          EngineProtocolDispatcher::successResult("", std::nullopt, std::nullopt, {})};
    startJob("convert", "c1");
    session.handle(request("cancel", "x1", {{"targetRequestID", "c1"}}));
    dispatch.letJobFinish();
    session.waitForJobs();

    ASSERT_EQ(recorder.batches.size(), 3u);
    EXPECT_EQ(recorder.batches[2],
              (std::vector<std::string>{"progress c1 convert 1", "diagnostic c1 note", "result c1 succeeded"}));
}

TEST_F(EngineProtocolSessionTest, NextJobIsAdmittedOnceTheFirstHasEnded) {
    dispatch.jobAnswer = {EngineProtocolDispatcher::successResult("", std::nullopt, std::nullopt, {})};
    // Released in advance; the flag stays set, so both jobs pass through without waiting.
    dispatch.letJobFinish();
    session.handle(request("inspect", "i1"));
    session.waitForJobs();
    // Replaced only after waitForJobs(), when the first job is done with the old promise.
    dispatch.jobStarted = {};
    session.handle(request("inspect", "i2"));
    session.waitForJobs();
    // Two batches for each job: its start and its end.
    ASSERT_EQ(recorder.batches.size(), 4u);
    EXPECT_EQ(recorder.batches[3].back(), "result i2 succeeded");
}

}  // namespace
