/*
 * Runs one external tool to its end and returns its output, or throws a Failure saying why there
 * is none. `run` checks the request, starts the tool with both output streams on pipes, and then
 * alternates between draining the pipes and asking whether the tool has exited, been cancelled or
 * run out of time. Draining goes on in every waiting phase, because a tool facing a full pipe
 * blocks and would not exit. Once the tool is reaped and the rest of its output read, the outcome
 * is turned into a Result or a Failure. Failures leave through `fail`, which first deletes the
 * request's cleanup files.
 */
#include "VantrelMediaCore/MediaProcessRunner.h"

#include "VantrelMediaCore/MediaToolText.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Platform/PlatformFileSystem.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

extern char** environ;

namespace MediaProcessRunner {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The longest one poll waits, and so roughly how late an exit, a cancellation or the timeout is
// noticed.
constexpr int kPollIntervalMilliseconds = 10;
// How long a tool has between SIGTERM and SIGKILL to end by itself.
constexpr auto kTerminationGrace = 2s;
// After the tool has ended, its output is already in the pipes; only a process
// it left behind can hold them open longer than this.
constexpr auto kDrainAfterExit = 2s;
// 2^64 nanoseconds.
constexpr double kLongestTimeoutSeconds = 18'446'744'073.709553;
constexpr std::size_t kReadChunk = 65'536;

// The tool's own error text follows the status when there is any; with none, status 1 gives "The
// media helper exited with status 1."
std::string describeExit(std::int32_t status, const std::vector<std::byte>& standardError) {
    const auto text = MediaToolText::trimmed(MediaToolText::lossyUTF8(standardError));
    auto message = "The media helper exited with status " + std::to_string(status);
    return text.empty() ? message + "." : message + ": " + text;
}

std::string describeSignal(int signal, const std::vector<std::byte>& standardError) {
    const auto text = MediaToolText::trimmed(MediaToolText::lossyUTF8(standardError));
    const char* name = ::strsignal(signal);
    auto message = "The media helper was ended by signal " + std::to_string(signal);
    if (name != nullptr) {
        message += std::string(" (") + name + ")";
    }
    return text.empty() ? message + "." : message + ": " + text;
}

// Only a failed launch and an invalid request get a prefix, and they also keep the bare detail in
// its own field. For the other codes the detail is already the whole message.
Failure makeFailure(Failure::Code code, std::string detail) {
    std::string message;
    switch (code) {
        case Failure::Code::launchFailed: message = "The media helper could not be started: " + detail; break;
        case Failure::Code::invalidRequest: message = "The media helper request is invalid: " + detail; break;
        default: message = detail; break;
    }
    Failure failure(code, std::move(message));
    if (code == Failure::Code::launchFailed || code == Failure::Code::invalidRequest) {
        failure.detail = std::move(detail);
    }
    return failure;
}

void removeCleanupFiles(const Request& request) {
    for (const auto& file : request.cleanupFiles) {
        PlatformFileSystem::deleteFileIfPresent(file);
    }
}

// Deletes the cleanup files before throwing, so a failed run does not leave them to its caller. A
// successful run never comes here, and its files stay.
[[noreturn]] void fail(const Request& request, Failure failure) {
    removeCleanupFiles(request);
    throw failure;
}

// The most recent `bound` bytes of one output stream.
class BoundedTail {
public:
    explicit BoundedTail(std::size_t bound) : bound_(bound) {}

    void append(const std::byte* bytes, std::size_t count) {
        // A chunk that fills the bound alone replaces everything held. This also keeps the erase
        // below in range: with count < bound_, it never removes more bytes than data_ has.
        if (count >= bound_) {
            data_.assign(bytes + (count - bound_), bytes + count);
            return;
        }
        // Drops just enough of the oldest bytes: with a bound of 10, 8 held and 5 arriving, 8 + 5
        // - 10 = 3 go, and 10 remain.
        if (data_.size() + count > bound_) {
            data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(data_.size() + count - bound_));
        }
        data_.insert(data_.end(), bytes, bytes + count);
    }

    // Moves the bytes out, so it is meant to be called once, after the last append.
    std::vector<std::byte> take() { return std::move(data_); }

private:
    std::size_t bound_;
    std::vector<std::byte> data_;
};

// Sole owner of a descriptor, with -1 for none. A move leaves -1 behind, so each descriptor is
// closed by one owner only.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        reset();
        fd_ = std::exchange(other.fd_, -1);
        return *this;
    }
    ~FileDescriptor() { reset(); }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);  // a failure to close changes nothing for the run
        }
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    FileDescriptor readEnd;
    FileDescriptor writeEnd;
};

// Close-on-exec keeps these ends out of any other process started meanwhile. The tool still gets
// its output ends, since the copies dup2 makes in the child do not carry the flag.
std::optional<Pipe> makePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    return Pipe{FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

// Both output pipes, read as data arrives, each into its own tail.
class OutputDrain {
public:
    OutputDrain(FileDescriptor out, FileDescriptor err, std::size_t bound)
        : fds_{std::move(out), std::move(err)}, tails_{BoundedTail(bound), BoundedTail(bound)}, buffer_(kReadChunk) {}

    // Both streams are closed, which happens at end of file: when no process holds a write end any
    // more.
    bool finished() const { return fds_[0].get() < 0 && fds_[1].get() < 0; }

    // Waits up to `timeoutMilliseconds` for output and reads what is there.
    void pollOnce(int timeoutMilliseconds) {
        std::array<pollfd, 2> watched{};
        // A closed stream stays in the array as -1, which poll ignores. With both closed, poll
        // simply sleeps for the timeout, so the loops calling this do not spin.
        for (std::size_t i = 0; i < 2; ++i) {
            watched[i] = pollfd{fds_[i].get(), POLLIN, 0};
        }
        const int ready = ::poll(watched.data(), watched.size(), timeoutMilliseconds);
        if (ready <= 0) {
            return;
        }
        for (std::size_t i = 0; i < 2; ++i) {
            if (watched[i].fd >= 0 && (watched[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
                readAvailable(i);
            }
        }
    }

    std::vector<std::byte> takeTail(std::size_t index) { return tails_[index].take(); }

private:
    void readAvailable(std::size_t index) {
        // One read per readiness report: the pipes are blocking, and a second read could wait for
        // data that is not there. What is left is reported by the next poll.
        const ssize_t got = ::read(fds_[index].get(), buffer_.data(), buffer_.size());
        if (got > 0) {
            tails_[index].append(buffer_.data(), static_cast<std::size_t>(got));
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            // End of file or a lasting error ends this stream; after EINTR or EAGAIN it stays open
            // for the next poll.
            fds_[index].reset();
        }
    }

    std::array<FileDescriptor, 2> fds_;
    std::array<BoundedTail, 2> tails_;
    std::vector<std::byte> buffer_;
};

// The started tool, leader of its own process group so that ending it also
// ends whatever it started.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}

    // Asks without blocking, and collects the status at the first call after the exit. ECHILD,
    // meaning there is no such child left to wait for, also counts as ended, as otherwise the
    // callers would go on waiting.
    bool hasExited() {
        if (!reaped_) {
            const pid_t got = ::waitpid(pid_, &waitStatus_, WNOHANG);
            reaped_ = got == pid_ || (got < 0 && errno == ECHILD);
        }
        return reaped_;
    }

    void waitForExit() {
        while (!reaped_) {
            const pid_t got = ::waitpid(pid_, &waitStatus_, 0);
            reaped_ = got == pid_ || (got < 0 && errno != EINTR);
        }
    }

    // A negative pid addresses the whole process group. Nothing is sent once the tool is reaped,
    // as the system may then give its number to another process.
    void signalGroup(int signal) {
        if (!reaped_) {
            ::kill(-pid_, signal);
        }
    }

    // Meaningful only after hasExited has returned true or waitForExit has returned.
    int waitStatus() const { return waitStatus_; }

private:
    pid_t pid_;
    bool reaped_ = false;
    int waitStatus_ = 0;
};

// Pairs the init and destroy calls of both spawn objects, so they are released too when a failed
// launch throws out of startChild.
class SpawnSettings {
public:
    SpawnSettings() {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attributes);
    }
    ~SpawnSettings() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
};

// Starts the tool with empty input and its output on the two pipes. Process group 0 in the
// attributes means a new group numbered as the child's pid, which Child::signalGroup relies on.
// The three flags are needed for the group, default signals and mask to take effect at all.
pid_t startChild(const Request& request, int outWrite, int errWrite) {
    SpawnSettings settings;
    ::posix_spawn_file_actions_addopen(&settings.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&settings.actions, outWrite, STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&settings.actions, errWrite, STDERR_FILENO);
    // Descriptors the engine opened without close-on-exec must not reach the tool.
    ::posix_spawn_file_actions_addclosefrom_np(&settings.actions, STDERR_FILENO + 1);

    // The engine may ignore or block signals such as SIGPIPE; the tool starts with the defaults.
    sigset_t defaults;
    ::sigfillset(&defaults);
    ::sigdelset(&defaults, SIGKILL);
    ::sigdelset(&defaults, SIGSTOP);
    sigset_t noneBlocked;
    ::sigemptyset(&noneBlocked);
    ::posix_spawnattr_setsigdefault(&settings.attributes, &defaults);
    ::posix_spawnattr_setsigmask(&settings.attributes, &noneBlocked);
    ::posix_spawnattr_setpgroup(&settings.attributes, 0);
    ::posix_spawnattr_setflags(&settings.attributes,
                               POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    const std::string program = request.executable.string();
    std::vector<std::string> texts;
    texts.reserve(request.arguments.size() + 1);
    texts.push_back(program);
    texts.insert(texts.end(), request.arguments.begin(), request.arguments.end());
    // argv points into the strings of `texts`, which must therefore stay unchanged until the
    // spawn. The first entry is the program itself, and a null pointer ends the list.
    std::vector<char*> argv;
    for (auto& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawn returns its error instead of setting errno. It takes the program as a path,
    // without searching PATH, and the tool inherits the engine's environment.
    const int error = ::posix_spawn(&pid, program.c_str(), &settings.actions, &settings.attributes, argv.data(), environ);
    if (error != 0) {
        fail(request, makeFailure(Failure::Code::launchFailed, program + ": " + std::strerror(error)));
    }
    return pid;
}

enum class Outcome { finished, cancelled, timedOut };

Outcome watch(const Request& request, Child& child, OutputDrain& drain) {
    const auto start = Clock::now();
    const auto timedOut = [&] {
        return std::chrono::duration<double>(Clock::now() - start).count() >= request.timeoutSeconds;
    };
    // A tool that has already ended counts as finished, even if a cancellation came in meanwhile.
    if (child.hasExited()) {
        return Outcome::finished;
    }
    while (true) {
        // Asked before the timeout, so a run that is both cancelled and overdue is reported as
        // cancelled.
        if (request.cancellation != nullptr && request.cancellation->isCancelled()) {
            return Outcome::cancelled;
        }
        if (timedOut()) {
            return Outcome::timedOut;
        }
        drain.pollOnce(kPollIntervalMilliseconds);
        if (child.hasExited()) {
            return Outcome::finished;
        }
    }
}

void terminate(Child& child, OutputDrain& drain) {
    child.signalGroup(SIGTERM);
    const auto asked = Clock::now();
    // Keeps reading while the tool shuts down, since one blocked on a full pipe could not react by
    // exiting.
    while (!child.hasExited() && Clock::now() - asked < kTerminationGrace) {
        drain.pollOnce(kPollIntervalMilliseconds);
    }
    // Does nothing when the tool ended within the grace period, as signalGroup skips a reaped
    // child.
    child.signalGroup(SIGKILL);
}

// Reads what the pipes still hold after the exit. It normally ends at end of file on both; the
// time limit covers a process that inherited a write end and lives on.
void drainRest(OutputDrain& drain) {
    const auto exited = Clock::now();
    while (!drain.finished() && Clock::now() - exited < kDrainAfterExit) {
        drain.pollOnce(kPollIntervalMilliseconds);
    }
}

void checkRequest(const Request& request) {
    const double timeout = request.timeoutSeconds;
    // Written as !(timeout > 0) so that NaN, for which every comparison is false, is refused along
    // with zero and negative values.
    if (!(timeout > 0) || !std::isfinite(timeout) || timeout > kLongestTimeoutSeconds) {
        fail(request, makeFailure(Failure::Code::invalidRequest, "timeout must be finite and positive"));
    }
    // Must come before `run` converts the bound to std::size_t, where a negative value would
    // become a huge one.
    if (request.logBound < 1) {
        fail(request, makeFailure(Failure::Code::invalidRequest, "log bound must be positive"));
    }
    // A request cancelled beforehand ends here, without a tool being started.
    if (request.cancellation != nullptr && request.cancellation->isCancelled()) {
        fail(request, makeFailure(Failure::Code::cancelled, "The media operation was cancelled."));
    }
}

}  // namespace

Failure::Failure(Code failureCode, std::string message) : VantrelError(std::move(message)), code(failureCode) {}

std::string Result::standardOutputText() const {
    return MediaToolText::lossyUTF8(standardOutput);
}

std::string Result::standardErrorText() const {
    return MediaToolText::lossyUTF8(standardError);
}

// Whole numbers lose their decimals and others are rounded to one: 30.0 gives "30" and 1.26 gives
// "1.3".
std::string formatSeconds(double seconds) {
    char text[64];
    if (std::isfinite(seconds) && std::floor(seconds) == seconds) {
        std::snprintf(text, sizeof text, "%.0f", seconds);
    } else {
        std::snprintf(text, sizeof text, "%.1f", seconds);
    }
    return text;
}

Result run(const Request& request) {
    checkRequest(request);
    auto out = makePipe();
    auto err = makePipe();
    if (!out || !err) {
        fail(request, makeFailure(Failure::Code::launchFailed, std::string("pipe: ") + std::strerror(errno)));
    }
    Child child(startChild(request, out->writeEnd.get(), err->writeEnd.get()));
    // The engine's own copies of the write ends must go before draining. While they are open the
    // pipes never reach end of file, and drainRest would wait out its full limit.
    out->writeEnd.reset();
    err->writeEnd.reset();
    OutputDrain drain(std::move(out->readEnd), std::move(err->readEnd), static_cast<std::size_t>(request.logBound));

    const auto outcome = watch(request, child, drain);
    if (outcome != Outcome::finished) {
        terminate(child, drain);
    }
    // Returns at once for a finished tool. After terminate it blocks until the killed tool is
    // reaped, so no zombie remains.
    child.waitForExit();
    drainRest(drain);

    // The outcome is looked at before the wait status: a tool ended by terminate would otherwise
    // be reported as signalled rather than cancelled or timed out.
    if (outcome == Outcome::cancelled) {
        fail(request, makeFailure(Failure::Code::cancelled, "The media operation was cancelled."));
    }
    if (outcome == Outcome::timedOut) {
        auto failure = makeFailure(Failure::Code::timedOut,
                                   "The media helper did not finish within " + formatSeconds(request.timeoutSeconds) +
                                       " seconds.");
        failure.timeoutSeconds = request.timeoutSeconds;
        fail(request, std::move(failure));
    }
    Result result;
    result.standardOutput = drain.takeTail(0);
    result.standardError = drain.takeTail(1);
    const int status = child.waitStatus();
    if (WIFSIGNALED(status)) {
        // The message is built from the error output before that output is moved into the failure;
        // the exit case below keeps the same order.
        auto failure = makeFailure(Failure::Code::signalled, describeSignal(WTERMSIG(status), result.standardError));
        failure.signal = WTERMSIG(status);
        failure.standardOutput = std::move(result.standardOutput);
        failure.standardError = std::move(result.standardError);
        fail(request, std::move(failure));
    }
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Any status but 0 is a failure, and it carries both output tails so that the caller can still
    // examine them.
    if (result.exitStatus != 0) {
        auto failure = makeFailure(Failure::Code::exited, describeExit(result.exitStatus, result.standardError));
        failure.status = result.exitStatus;
        failure.standardOutput = std::move(result.standardOutput);
        failure.standardError = std::move(result.standardError);
        fail(request, std::move(failure));
    }
    return result;
}

}  // namespace MediaProcessRunner
