/*
 * Starts the engine as a child process with pipes on its three standard streams and exchanges
 * protocol lines with it. Bytes read ahead wait in pending until a line feed completes a line; the
 * child's error text gathers in errorText until standardError takes it. A pipe end set to -1
 * counts as closed, which lets the closing calls and the destructor follow one another. The free
 * functions build request lines and take time, memory and fault figures from /proc or from the
 * wait for a child.
 */
#include "VantrelEngine/testsupport/EngineProcess.h"

#include "VantrelEngineProtocol/EngineProtocolCodec.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/resource.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using VantrelEngineProtocol::Envelope;

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "VantrelEngineTest.XXXXXX").string();
    // mkdtemp overwrites the X's in place, so it needs the string's own writable buffer.
    path = ::mkdtemp(pattern.data());
}

TemporaryFolder::~TemporaryFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the test program.
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

EngineProcess::EngineProcess(std::vector<std::string> arguments, const fs::path& home, std::vector<std::string> extra) {
    int in[2], out[2], err[2];
    // Close-on-exec keeps the child from inheriting the parent's ends. With a copy of its own
    // input's write end it would never see end of file after closeInput. The copies dup2 puts on
    // 0, 1 and 2 lose the flag and stay open.
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);

    // The child sees these variables and the extra ones, nothing of the test program's own
    // environment.
    std::vector<std::string> environment{"TMPDIR=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string(),
                                         "HOME=" + home.string()};
    environment.insert(environment.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    // The pointers lead into the strings, so they are gathered after the last insert; a growing
    // vector would move its strings.
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    arguments.insert(arguments.begin(), VANTREL_ENGINE_EXECUTABLE);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid, VANTREL_ENGINE_EXECUTABLE, &actions, nullptr, argv.data(), envp.data()), 0);
    // The parent's copies of the child's ends must go after the spawn: while a write end stays
    // open here, reading output would not end when the engine exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    input = in[1];
    output = out[0];
    errors = err[0];
}

EngineProcess::~EngineProcess() {
    closeInput();
    // A child already waited for is skipped, since its pid may by now belong to another process.
    if (pid > 0 && !exited) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    if (output >= 0)
        ::close(output);
    if (errors >= 0)
        ::close(errors);
}

// Reports a closed pipe as false instead of failing the test. SIGPIPE must be ignored, or the
// write ends the test program before it can return an error.
bool EngineProcess::offerLine(std::string_view line) {
    std::string bytes = std::string(line) + "\n";
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const ssize_t written = ::write(input, rest.data(), rest.size());
        if (written < 0) return false;
        // A pipe may take just part of the bytes; the loop offers the remainder.
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Sends the bytes as they are, without adding a line feed, and counts a closed pipe as a test
// failure.
void EngineProcess::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(input, bytes.data(), bytes.size());
        if (written < 0) {
            ADD_FAILURE() << "engine input closed: " << std::strerror(errno);
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

void EngineProcess::closeInput() {
    if (input >= 0)
        ::close(input);
    input = -1;
}

void EngineProcess::closeOutput() {
    ::close(output);
    output = -1;
}

// Gives the next line without its line feed: pending "a\nb" yields "a" and keeps "b". The answer
// is empty at the end of output and, with a test failure, after a timeout. The timeout restarts
// with each wait, so error text arriving also prolongs it.
std::optional<std::string> EngineProcess::readLine(int timeoutMilliseconds) {
    for (;;) {
        if (const std::size_t lineFeed = pending.find('\n'); lineFeed != std::string::npos) {
            std::string line = pending.substr(0, lineFeed);
            pending.erase(0, lineFeed + 1);
            return line;
        }
        // Standard error is drained while waiting: a session that lists hundreds of
        // missing files fills its pipe, and an engine blocked on it answers nothing.
        pollfd descriptors[2] = {{.fd = output, .events = POLLIN, .revents = 0},
                                 {.fd = errors, .events = POLLIN, .revents = 0}};
        if (::poll(descriptors, errors >= 0 ? 2 : 1, timeoutMilliseconds) <= 0) {
            ADD_FAILURE() << "no engine output in time";
            return std::nullopt;
        }
        char buffer[65536];
        if (errors >= 0 && (descriptors[1].revents & (POLLIN | POLLHUP)) != 0) {
            const ssize_t got = ::read(errors, buffer, sizeof buffer);
            if (got > 0) errorText.append(buffer, static_cast<std::size_t>(got));
            if (got <= 0) {
                ::close(errors);
                // Left in the poll, an ended pipe would report its hang-up at once each time and
                // turn the wait into a busy loop.
                errors = -1;
            }
        }
        // Just standard error had news; reading output now could block past the timeout.
        if ((descriptors[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const ssize_t got = ::read(output, buffer, sizeof buffer);
        if (got <= 0)
            return std::nullopt;
        pending.append(buffer, static_cast<std::size_t>(got));
    }
}

Envelope EngineProcess::readEvent() {
    const std::optional<std::string> line = readLine();
    if (!line) {
        ADD_FAILURE() << "engine output ended";
        return {};
    }
    return VantrelEngineProtocol::decodeEventLine(*line + "\n");
}

// Events of other requests are kept in the list too. An envelope with an empty type, as readEvent
// returns when output ends, also stops the loop, so the last element need not be a result.
std::vector<Envelope> EngineProcess::readUntilResult(const std::string& requestID) {
    std::vector<Envelope> events;
    for (;;) {
        events.push_back(readEvent());
        if (events.back().type.empty() || (events.back().type == "result" && events.back().requestID == requestID))
            return events;
    }
}

std::string EngineProcess::readRemainingOutput() {
    // Text already read comes first, so a line cut in two is rejoined: "ab" pending and "c\n"
    // still to come give "abc\n".
    std::string rest = pending;
    pending.clear();
    while (auto line = readLine())
        rest += *line + "\n";
    return rest;
}

// Closes the input first, so that an engine reading to end of file can finish. Death by a signal
// is returned as 128 plus its number: SIGKILL, 9, gives 137.
int EngineProcess::waitForExit() {
    closeInput();
    int status = 0;
    ::waitpid(pid, &status, 0);
    exited = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void EngineProcess::limitMemoryToCurrentPlus(std::uint64_t bytes) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    std::uint64_t kilobytes = 0;
    while (status >> key) {
        if (key == "VmSize:") {
            status >> kilobytes;
            break;
        }
    }
    ASSERT_GT(kilobytes, 0u) << "no VmSize for the engine";
    // VmSize is in kB: 1000 kB and 4096 extra bytes give a limit of 1028096 bytes of address
    // space.
    const rlimit limit{.rlim_cur = kilobytes * 1024 + bytes, .rlim_max = kilobytes * 1024 + bytes};
    ASSERT_EQ(::prlimit(pid, RLIMIT_AS, &limit, nullptr), 0) << std::strerror(errno);
}

// Reads until the pipe ends, so it blocks while the engine still holds its standard error open.
std::string EngineProcess::standardError() {
    std::string text = std::move(errorText);
    errorText.clear();
    char buffer[4096];
    ssize_t got;
    while (errors >= 0 && (got = ::read(errors, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

std::string statusOf(const VantrelEngineProtocol::Envelope& event) {
    const auto* status = VantrelEngineProtocol::member(event.payload, "status");
    return status && status->asString() ? *status->asString() : std::string();
}

std::string eventLines(const std::vector<VantrelEngineProtocol::Envelope>& events) {
    std::string all;
    for (const auto& e : events) all += VantrelEngineProtocol::encodeEventLine(e);
    return all;
}

// The payload goes in as it is and must already be JSON; the ID and type are not escaped.
std::string requestLine(const std::string& requestID, const std::string& type, const std::string& payload) {
    return R"({"protocolVersion":1,"requestID":")" + requestID + R"(","type":")" + type + R"(","payload":)" + payload +
           "}";
}

// Returns -1 if there is no VmHWM line, as for a process that is gone.
long peakResidentKB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

double processorSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The process name stands in parentheses and may itself hold blanks or parentheses, so fields
    // are counted from the last one. Eleven are skipped to reach user and system time, both in
    // clock ticks: at 100 a second, 250 and 50 make 3.0 s.
    std::istringstream in(text.substr(text.rfind(')') + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) in >> skip;  // state ... cmajflt
    long long user = 0, system = 0;
    in >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

ProcessKernelFigures kernelFigures(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos) return {};
    std::istringstream in(text.substr(nameEnd + 2));
    std::string skip;
    for (int i = 0; i < 7; ++i) in >> skip;  // state ... flags
    long long minorFaults = -1, childMinor = 0, major = 0, childMajor = 0, user = 0, system = 0;
    in >> minorFaults >> childMinor >> major >> childMajor >> user >> system;
    // A missing or short stat text gives default figures instead of half-read ones.
    if (!in) return {};
    return {.systemSeconds = static_cast<double>(system) / static_cast<double>(sysconf(_SC_CLK_TCK)),
            .minorFaults = minorFaults};
}

// Runs a program to its end and measures it. The first argument must be its path, as posix_spawn
// does not search PATH; standard output stays the caller's.
QuietChildFigures runQuietChild(const std::vector<std::string>& argumentList) {
    std::vector<char*> arguments;
    for (const auto& argument : argumentList) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    QuietChildFigures figures;
    if (posix_spawn(&pid, arguments[0], &actions, nullptr, arguments.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        // wait4 gives the usage of this one child, not a sum over earlier ones; a wait broken by a
        // signal is repeated.
        while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        const auto seconds = [](const timeval& t) {
            return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
        };
        figures.started = true;
        figures.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        figures.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        figures.processor = seconds(usage.ru_utime) + seconds(usage.ru_stime);
        figures.system = seconds(usage.ru_stime);
        // Linux gives ru_maxrss in kB, so 51200 becomes 50.
        figures.peakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
        figures.minorFaults = usage.ru_minflt;
    }
    posix_spawn_file_actions_destroy(&actions);
    return figures;
}

std::string jsonString(const std::filesystem::path& path) {
    std::string out = "\"";
    for (const char c : path.string()) {
        // A quote or backslash gets a backslash before it: a"b becomes "a\"b".
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}
