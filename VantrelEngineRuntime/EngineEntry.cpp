#include "VantrelEngineRuntime/EngineEntry.h"

#include "VantrelEngineProtocol/ContractError.h"
#include "VantrelEngineProtocol/EngineProtocolCodec.h"
#include "VantrelEngineRuntime/EngineError.h"
#include "VantrelEngineRuntime/EngineEventWriter.h"
#include "VantrelEngineRuntime/EngineInputReader.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace EngineEntry {
namespace {

[[noreturn]] void exitWithText(int code, const std::string& text) {
    writeAllBytes(STDERR_FILENO, text + "\n");
    ::_exit(code);
}

[[noreturn]] void exitRefusingLine(EngineEventWriter& writer, std::string_view code, std::string_view message) {
    if (auto failure = writer.writeProtocolFailure(code, message))
        exitWithText(64, *failure);
    // A running job is abandoned with its unwritten events, and input after the
    // refused line is never read.
    ::_exit(65);
}

// Keeps protocol lines the only thing on standard output: the event writer gets
// its own descriptor, and descriptor 1 is pointed at standard error, so progress
// text that other code (or a media tool it starts) prints to standard output
// lands on standard error instead of inside a protocol line.
int takeProtocolOutput() {
    const int protocolOutput = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (devNull >= 0) {
            ::dup2(devNull, STDOUT_FILENO);
            ::close(devNull);
        }
    }
    return protocolOutput;  // -1 when there was no standard output: the first event write fails with 66
}

void handleLine(EngineEventWriter& writer, EngineProtocolSession& session, std::string_view line) {
    VantrelEngineProtocol::Envelope request;
    try {
        request = VantrelEngineProtocol::decodeRequestLine(line);
    } catch (const VantrelEngineProtocol::ContractError&) {
        // The host is told only that the line was refused, never the decoder's text.
        exitRefusingLine(writer, "malformed-request", "Engine protocol request was rejected.");
    }
    session.handle(request);
}

void readLoop(EngineEventWriter& writer, EngineProtocolSession& session) {
    EngineInputReader reader(STDIN_FILENO);
    EngineLineFramer framer;
    for (;;) {
        std::optional<std::string> chunk;
        try {
            chunk = reader.readChunk();
        } catch (const EngineError& error) {
            exitWithText(64, error.what());
        }
        if (!chunk)
            break;
        framer.append(*chunk);
        while (auto line = framer.nextLine())
            handleLine(writer, session, *line);
        if (framer.remainderExceedsLimit())
            exitRefusingLine(writer, "line-too-large", "Engine protocol input exceeded its line limit.");
    }
    const std::string last = framer.takeRemainder();
    if (!last.empty())
        handleLine(writer, session, last);
}

}  // namespace

int runEngine(std::span<char* const> arguments, const EngineProtocolSession::Dispatch& dispatch) {
    if (arguments.size() < 2 || std::strcmp(arguments[1], kProtocolArgument) != 0) {
        writeAllBytes(STDERR_FILENO, std::string(EngineError(EngineError::Code::invalidInvocation).what()) + "\n");
        return 64;
    }
    // A host that closes its end of the pipe must give exit code 66, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    EngineEventWriter writer(takeProtocolOutput());
    EngineProtocolSession session([&writer](const EngineProtocolSession::Events& events) { writer.write(events); },
                                  dispatch);
    readLoop(writer, session);
    session.waitForJobs();
    return 0;
}

}  // namespace EngineEntry
