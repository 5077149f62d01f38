#pragma once

#include "VantrelEngineProtocol/EngineProtocolEnvelope.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The engine program as a host drives it, for the end-to-end tests and the
// benchmarks. Failures are reported through GoogleTest's non-fatal assertions.

// A fresh folder under the system's temporary folder, removed with its content.
struct TemporaryFolder {
    std::filesystem::path path;
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
};

// The engine as a host starts it: a child process with pipes on its three
// standard streams, `home` as its temporary, home and data folder, and the
// entries of `environment` ("NAME=value") besides.
class EngineProcess {
public:
    static constexpr int kTimeoutMilliseconds = 20'000;

    EngineProcess(std::vector<std::string> arguments, const std::filesystem::path& home,
                  std::vector<std::string> environment = {});
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;
    ~EngineProcess();

    void send(std::string_view bytes);
    void sendLine(std::string_view line) { send(std::string(line) + "\n"); }
    // Writes the line when the engine still reads its input; false (no failure)
    // when it has closed it, as an engine that refuses its invocation may have.
    bool offerLine(std::string_view line);
    void closeInput();
    void closeOutput();

    // Returns the next line of standard output without its line feed, or nothing
    // at end of output or after the time-out (a failure then).
    std::optional<std::string> readLine(int timeoutMilliseconds = kTimeoutMilliseconds);
    VantrelEngineProtocol::Envelope readEvent();
    // Reads events up to and including the result of the request.
    std::vector<VantrelEngineProtocol::Envelope> readUntilResult(const std::string& requestID);
    std::string readRemainingOutput();

    // Closes the input and returns the exit code, or 128 + the signal that ended the engine.
    int waitForExit();
    // Limits the engine's address space to what it uses now plus `bytes`.
    void limitMemoryToCurrentPlus(std::uint64_t bytes);
    pid_t processID() const { return pid; }
    std::string standardError();

private:
    pid_t pid = -1;
    bool exited = false;
    int input = -1;
    int output = -1;
    int errors = -1;
    std::string pending;
    std::string errorText;  // standard error read while waiting for output
};

// The status of a result event ("" when it has none).
std::string statusOf(const VantrelEngineProtocol::Envelope& event);
// The events as the engine wrote them, one line each (for failure messages).
std::string eventLines(const std::vector<VantrelEngineProtocol::Envelope>& events);

// One request line (without its line feed).
std::string requestLine(const std::string& requestID, const std::string& type, const std::string& payload);

// What a child process has used so far, read from /proc: its peak resident size in
// KiB (-1 when it cannot be read) and its user plus system processor time in seconds.
long peakResidentKB(pid_t pid);
double processorSeconds(pid_t pid);

// The part of a child's work the kernel does for its memory, read from /proc: its
// system processor time in seconds and its minor page faults (each a page the
// kernel had to map, most of them fresh pages it cleared first); -1 faults when
// they cannot be read. Unlike the time on the clock, both stay steady on a busy machine.
struct ProcessKernelFigures {
    double systemSeconds = 0;
    long long minorFaults = -1;
};
ProcessKernelFigures kernelFigures(pid_t pid);

// A program run to its end with /dev/null as its input and error output (its output
// stays this process's), and what wait4 said of it: the time on the clock, its user
// plus system and its system processor time, its peak resident size and its minor
// page faults. `started` is false when it could not be started (every figure zero).
struct QuietChildFigures {
    bool started = false;
    bool succeeded = false;  // exited with status 0
    double wall = 0;
    double processor = 0;
    double system = 0;
    double peakMB = 0;
    long long minorFaults = 0;
};
QuietChildFigures runQuietChild(const std::vector<std::string>& arguments);

// The path as a JSON string, quoted, with its quotes and backslashes escaped.
std::string jsonString(const std::filesystem::path& path);
