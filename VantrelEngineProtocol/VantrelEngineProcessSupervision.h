#pragma once

#include "VantrelEngineProtocol/EngineProtocolEnvelope.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

// The host's watch over the engine process: it remembers which request still
// waits for its result and, when the engine ends or its pipe breaks, says once
// what was lost. Nothing in the engine itself uses it.
namespace VantrelEngineProcessSupervision {

// How the engine was lost.
struct Loss {
    enum class Kind { exited, terminated, transportLost };
    Kind kind = Kind::exited;
    std::int32_t status = 0;  // exit or termination status; 0 for transportLost

    static Loss exited(std::int32_t status) { return {Kind::exited, status}; }
    static Loss terminated(std::int32_t status) { return {Kind::terminated, status}; }
    static Loss transportLost() { return {Kind::transportLost, 0}; }
    friend bool operator==(const Loss&, const Loss&) = default;
};

// What a loss means for the host.
struct Incident {
    std::optional<std::string> requestID{};  // the request left without a result
    std::string code{};  // "engine-exited-before-result", "engine-process-terminated" or "engine-transport-lost"
    bool terminal = true;
    bool reportable = true;
    friend bool operator==(const Incident&, const Incident&) = default;
};

// Shared by the threads that send requests, read events and wait on the process.
class Tracker {
public:
    // The request ID becomes the outstanding one, replacing any earlier one.
    void begin(std::string requestID);

    // A "result" event for the outstanding request clears it; other events change nothing.
    void observe(const VantrelEngineProtocol::Envelope& event);

    // Returns the incident of the first loss since creation or reset; later losses,
    // and a clean exit with nothing outstanding, give nothing.
    std::optional<Incident> recordLoss(const Loss& loss);

    // Forgets the outstanding request and the reported loss.
    void reset();

private:
    std::mutex lock;
    std::optional<std::string> outstandingRequestID;
    bool lossReported = false;
};

}  // namespace VantrelEngineProcessSupervision
