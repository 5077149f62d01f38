#pragma once

#include "VantrelCore/Platform/VantrelError.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class ConversionCancellationToken;

// Runs one external media tool as a child process: an argument vector (never a
// shell), standard input from /dev/null, standard output and standard error on
// pipes of their own drained while the tool runs into bounded tails, a time-out
// and the job's cancellation token. A run that fails deletes the caller's
// partial output files.
namespace MediaProcessRunner {

// What every caller keeps of each output stream.
constexpr std::int64_t kDefaultLogBound = 65'536;

// The outcome of a tool that exited with status 0.
struct Result {
    std::int32_t exitStatus = 0;
    std::vector<std::byte> standardOutput;  // the last logBound bytes
    std::vector<std::byte> standardError;   // the last logBound bytes
    std::string standardOutputText() const;  // UTF-8, ill-formed sequences replaced
    std::string standardErrorText() const;
};

// A run that did not give a Result. The message is the description callers show.
struct Failure : VantrelError {
    enum class Code {
        launchFailed,    // the system refused to start the program (`detail`)
        invalidRequest,  // the request was refused before anything started (`detail`)
        timedOut,        // the time-out passed (`timeoutSeconds`); the tool was ended
        exited,          // the tool exited with a status other than 0 (`status`)
        cancelled,       // the token was found cancelled; the tool was ended
        signalled,       // the tool was ended by a signal it did not get from the runner (`signal`)
    };
    Failure(Code code, std::string message);
    Code code;
    std::string detail;
    double timeoutSeconds = 0;
    std::int32_t status = 0;
    int signal = 0;
    std::vector<std::byte> standardOutput;
    std::vector<std::byte> standardError;
};

struct Request {
    std::filesystem::path executable{};
    std::vector<std::string> arguments{};  // without the program name
    double timeoutSeconds = 0;
    const ConversionCancellationToken* cancellation = nullptr;  // optional; not owned
    std::vector<std::filesystem::path> cleanupFiles{};          // deleted whenever the run fails
    std::int64_t logBound = kDefaultLogBound;
};

// Runs the tool and blocks until it has ended and both streams are drained.
// A tool still running at the time-out or at cancellation gets SIGTERM and, two
// seconds later, SIGKILL (its whole process group). Throws Failure.
Result run(const Request& request);

// Seconds as the time-out message writes them: whole numbers as integers ("3600"),
// others with one decimal ("2.5").
std::string formatSeconds(double seconds);

}  // namespace MediaProcessRunner
