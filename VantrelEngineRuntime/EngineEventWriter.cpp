#include "VantrelEngineRuntime/EngineEventWriter.h"

#include "VantrelCore/Platform/PlatformScratchFiles.h"
#include "VantrelEngineProtocol/ContractError.h"
#include "VantrelEngineProtocol/EngineProtocolCodec.h"
#include "VantrelEngineRuntime/EngineProtocolEvents.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <unistd.h>

using VantrelEngineProtocol::Envelope;

namespace {

constexpr std::string_view kOutputFailedText = "Vantrel.Engine protocol output failed.\n";

// The answer to a request whose events could not be put into lines. Its
// progress events are kept so the host still sees the job's phases close.
std::vector<Envelope> replacementBatch(const std::vector<Envelope>& events, const Envelope& refused,
                                       std::string_view reason) {
    std::vector<Envelope> replacement;
    for (const Envelope& event : events) {
        if (event.type == "progress" && event.requestID == refused.requestID)
            replacement.push_back(event);
    }
    const std::string message = "The engine could not send its answer to this request: " + std::string(reason) + ".";
    for (Envelope& event : EngineProtocolDispatcher::failureEvents(refused.requestID, "request-failed", message))
        replacement.push_back(std::move(event));
    return replacement;
}

void warnOnStandardError(const std::string& text) {
    const std::string line = "WARNING: [Protocol] " + text + "\n";
    writeAllBytes(STDERR_FILENO, line);
}

}  // namespace

int writeAllBytes(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

EngineEventWriter::EngineEventWriter(int outputDescriptor, OutputFailureHandler onOutputFailure)
    : output(outputDescriptor), onOutputFailure(std::move(onOutputFailure)) {}

void EngineEventWriter::exitWithOutputFailure() {
    writeAllBytes(STDERR_FILENO, kOutputFailedText);
    // Ends the process without unwinding: the running job's scratch files go first.
    PlatformScratchFiles::removeAllBeforeExit();
    ::_exit(66);
}

std::vector<std::string> EngineEventWriter::encodeBatch(const std::vector<Envelope>& events) {
    std::vector<std::string> lines;
    lines.reserve(events.size());
    for (const Envelope& event : events) {
        try {
            lines.push_back(VantrelEngineProtocol::encodeEventLine(event));
        } catch (const VantrelError& error) {
            // Only the content of this answer is at fault; the engine goes on.
            warnOnStandardError("An answer to request " + event.requestID + " could not be encoded: " + error.what());
            lines.clear();
            for (const Envelope& replacement : replacementBatch(events, event, error.what()))
                lines.push_back(VantrelEngineProtocol::encodeEventLine(replacement));
            return lines;
        }
    }
    return lines;
}

void EngineEventWriter::write(const std::vector<Envelope>& events) {
    std::lock_guard guard(outputLock);
    std::vector<std::string> lines;
    try {
        lines = encodeBatch(events);
    } catch (const std::exception&) {
        // Even the failure pair did not encode, or memory ran out: the batch is
        // broken beyond its content. An exception must not leave the writer
        // either, since it would end the engine with a signal instead of 66.
        onOutputFailure();
        return;
    }
    for (const std::string& line : lines) {
        if (writeAllBytes(output, line) != 0) {
            onOutputFailure();
            return;
        }
    }
}

std::optional<std::string> EngineEventWriter::writeProtocolFailure(std::string_view code, std::string_view message) {
    std::lock_guard guard(outputLock);
    for (const Envelope& event : EngineProtocolDispatcher::failureEvents("protocol", code, message)) {
        std::string line;
        try {
            line = VantrelEngineProtocol::encodeEventLine(event);
        } catch (const VantrelError& error) {
            return std::string(error.what());
        }
        if (const int error = writeAllBytes(output, line); error != 0)
            return "Vantrel.Engine could not write to standard output: " + std::string(std::strerror(error));
    }
    return std::nullopt;
}
