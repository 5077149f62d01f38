#pragma once

#include "VantrelEngineProtocol/EngineProtocolEnvelope.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The only writer of protocol lines. Each call writes its list of events as one
// uninterrupted batch under the output lock, every line with one write of all
// its bytes; nothing buffers lines in between.
class EngineEventWriter {
public:
    // Called when a line cannot be written; the engine's handler reports
    // "Vantrel.Engine protocol output failed." on standard error and ends the
    // process with exit code 66. The writer stops the batch if it returns.
    using OutputFailureHandler = std::function<void()>;

    explicit EngineEventWriter(int outputDescriptor, OutputFailureHandler onOutputFailure = exitWithOutputFailure);

    // Writes the events in order. An event that cannot be encoded because of
    // what it carries (an answer over the line limit, a refused key) does not end
    // the engine: the batch is replaced by its progress events and the
    // "request-failed" pair of the request it answers.
    void write(const std::vector<VantrelEngineProtocol::Envelope>& events);

    // Writes the failure pair for the request ID "protocol" under the output lock.
    // Returns the description of the step that failed (encoding or writing), or nothing.
    std::optional<std::string> writeProtocolFailure(std::string_view code, std::string_view message);

    // The handler of the engine: the standard-error text and exit code 66.
    [[noreturn]] static void exitWithOutputFailure();

private:
    std::vector<std::string> encodeBatch(const std::vector<VantrelEngineProtocol::Envelope>& events);

    std::mutex outputLock;
    int output;
    OutputFailureHandler onOutputFailure;
};

// Writes all bytes to the descriptor, continuing after partial writes and
// interruptions. Returns the errno of a failed write, or 0.
int writeAllBytes(int descriptor, std::string_view bytes);
