/*
 * Checks what `Tracker` reports when the engine is lost, depending on whether a request is still
 * waiting for its result. Each scenario calls `begin`, may feed events to `observe`, then records
 * a loss and compares the incident; `reset` separates the scenarios sharing one tracker.
 */
#include "VantrelEngineProtocol/VantrelEngineProcessSupervision.h"

#include <gtest/gtest.h>

namespace {

using namespace VantrelEngineProcessSupervision;
using VantrelEngineProtocol::Envelope;

// The payload is the same for every type, so the tests differ only in type and request ID.
Envelope event(std::string type, std::string requestID) {
    return Envelope{.requestID = std::move(requestID), .type = std::move(type), .payload = {{"status", "succeeded"}}};
}

TEST(VantrelEngineProcessSupervision, ReportsTheFirstLossOnce) {
    Tracker tracker;
    // With no request begun, an exit with status 0 is no incident.
    EXPECT_EQ(tracker.recordLoss(Loss::exited(0)), std::nullopt);

    tracker.reset();
    tracker.begin("job-1");
    EXPECT_EQ(tracker.recordLoss(Loss::exited(0)),
              (Incident{.requestID = "job-1", .code = "engine-exited-before-result"}));
    // A second loss stays silent even though its kind differs.
    EXPECT_EQ(tracker.recordLoss(Loss::transportLost()), std::nullopt);

    tracker.reset();
    tracker.begin("job-2");
    tracker.observe(event("result", "job-2"));
    // The result has settled job-2, so the termination is still reported but names no request.
    EXPECT_EQ(tracker.recordLoss(Loss::terminated(9)), (Incident{.requestID = std::nullopt, .code = "engine-process-terminated"}));

    tracker.reset();
    tracker.begin("job-3");
    EXPECT_EQ(tracker.recordLoss(Loss::transportLost()), (Incident{.requestID = "job-3", .code = "engine-transport-lost"}));

    tracker.reset();
    tracker.begin("job-4");
    EXPECT_EQ(tracker.recordLoss(Loss::terminated(11))->requestID, "job-4");

    tracker.reset();
    tracker.begin("job-5");
    // A non-zero exit status yields the same code as status 0 while a request is outstanding.
    EXPECT_EQ(tracker.recordLoss(Loss::exited(3))->code, "engine-exited-before-result");
}

TEST(VantrelEngineProcessSupervision, OnlyTheResultOfTheOutstandingRequestClearsIt) {
    Tracker tracker;
    tracker.begin("job-1");
    tracker.observe(event("progress", "job-1"));
    tracker.observe(event("diagnostic", "job-1"));
    // A result for another request must leave job-1 outstanding.
    tracker.observe(event("result", "job-9"));
    EXPECT_EQ(tracker.recordLoss(Loss::exited(0))->requestID, "job-1");
}

}  // namespace
