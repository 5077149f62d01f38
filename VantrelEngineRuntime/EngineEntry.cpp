#include "VantrelEngineRuntime/EngineEntry.h"

#include "VantrelCore/Platform/PlatformScratchFiles.h"
#include "VantrelEngineProtocol/ContractError.h"
#include "VantrelEngineProtocol/EngineProtocolCodec.h"
#include "VantrelEngineRuntime/EngineEnvironment.h"
#include "VantrelEngineRuntime/EngineError.h"
#include "VantrelEngineRuntime/EngineEventWriter.h"
#include "VantrelEngineRuntime/EngineInputReader.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace EngineEntry {
namespace {

// Every exit that does not return from runEngine skips the destructors that
// would delete a running job's scratch files (its interchange file above all).
[[noreturn]] void exitAbandoningJobs(int code) {
    PlatformScratchFiles::removeAllBeforeExit();
    ::_exit(code);
}

[[noreturn]] void exitWithText(int code, const std::string& text) {
    writeAllBytes(STDERR_FILENO, text + "\n");
    exitAbandoningJobs(code);
}

[[noreturn]] void exitRefusingLine(EngineEventWriter& writer, std::string_view code, std::string_view message) {
    if (auto failure = writer.writeProtocolFailure(code, message))
        exitWithText(64, *failure);
    // A running job is abandoned with its unwritten events, and input after the
    // refused line is never read.
    exitAbandoningJobs(65);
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

constexpr int kTerminatingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// A signal that ends the engine first deletes the scratch files. The signals
// are blocked in every thread (the mask is inherited by the threads started
// later; media tools start with their own) and taken by one thread with
// sigwait, where the deleting code may take locks, which a handler may not.
void deleteScratchFilesOnTerminatingSignals() {
    sigset_t signals;
    ::sigemptyset(&signals);
    for (const int signal : kTerminatingSignals)
        ::sigaddset(&signals, signal);
    if (::pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0)
        return;
    std::thread([signals] {
        int signal = 0;
        while (::sigwait(&signals, &signal) != 0) {
        }
        PlatformScratchFiles::removeAllBeforeExit();
        // Ends the process by the signal itself, as the host expects of it.
        std::signal(signal, SIG_DFL);
        ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
        ::raise(signal);
        ::_exit(128 + signal);
    }).detach();
}

}  // namespace

int runEngine(std::span<char* const> arguments, const EngineProtocolSession::Dispatch& dispatch) {
    if (arguments.size() < 2 || std::strcmp(arguments[1], kProtocolArgument) != 0) {
        writeAllBytes(STDERR_FILENO, std::string(EngineError(EngineError::Code::invalidInvocation).what()) + "\n");
        return 64;
    }
    // A host that closes its end of the pipe must give exit code 66, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    deleteScratchFilesOnTerminatingSignals();
    // An engine that was killed could not delete its scratch files; a new one does.
    EngineEnvironment::removeStaleScratchFiles(EngineEnvironment::temporaryDirectory());
    EngineEventWriter writer(takeProtocolOutput());
    EngineProtocolSession session([&writer](const EngineProtocolSession::Events& events) { writer.write(events); },
                                  dispatch);
    readLoop(writer, session);
    session.waitForJobs();
    return 0;
}

}  // namespace EngineEntry
