/*
 * Runs short shell scripts through MediaProcessRunner and checks the result, or the Failure
 * thrown, for refused requests, launch errors, exits, signals, time-outs and cancellation. A test
 * typically writes a script into its own TemporaryFolder, builds a request around it, and lets
 * runFailing turn the expected exception into a value it can inspect. Where a cleanup file is
 * named, the test first fills it and then checks that the failed run removed it. The time limits
 * are real elapsed seconds, so the time-out and cancellation tests depend on the machine not being
 * badly overloaded.
 */
#include "VantrelMediaCore/MediaProcessRunner.h"

#include "VantrelMediaCore/testsupport/WaveTestFiles.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

namespace {

using namespace WaveTestFiles;
using MediaProcessRunner::Failure;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

// A fake tool: a small shell script, made executable.
std::filesystem::path fakeTool(const TemporaryFolder& folder, const std::string& name, const std::string& body) {
    const auto path = folder / name;
    {
        // The inner block closes the stream before the path is returned. That flushes the script,
        // and Linux refuses to execute a file that is still open for writing.
        std::ofstream out(path);
        out << "#!/bin/sh\n" << body << "\n";
    }
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

std::string text(const std::vector<std::byte>& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Returns the caught Failure by value so that callers can check its fields in plain sequence.
// ADD_FAILURE is non-fatal and does not leave the function, so a run that succeeds still needs
// something to return: an invalidRequest failure with an empty message. Exceptions of other types
// pass through to GoogleTest.
Failure runFailing(const MediaProcessRunner::Request& request) {
    try {
        MediaProcessRunner::run(request);
    } catch (const Failure& failure) {
        return failure;
    }
    ADD_FAILURE() << "the run did not fail";
    return Failure(Failure::Code::invalidRequest, "");
}

TEST(MediaProcessRunner, RefusesInvalidRequestsBeforeStarting) {
    TemporaryFolder folder;
    // The shell sets $0 to the script's path, so a run would leave tool.started beside the tool.
    // Its absence below shows that the request was refused before launch.
    const auto tool = fakeTool(folder, "tool", "touch \"$0.started\"");
    const auto partial = folder / "out.partial";
    ConversionCancellationToken cancelled;
    cancelled.cancel();
    struct Case {
        const char* name;
        double timeout;
        std::int64_t logBound;
        const ConversionCancellationToken* token;
        Failure::Code code;
        std::string message;
    };
    const std::string badTimeout = "The media helper request is invalid: timeout must be finite and positive";
    // The large time-out is finite and positive yet still refused: 20,000,000,000 seconds is 2e19
    // nanoseconds, above 2^64, which is about 1.845e19. The other requests fail for a single
    // reason each, so the expected code and message are unambiguous.
    const Case cases[] = {
        {"zero time-out", 0, 65536, nullptr, Failure::Code::invalidRequest, badTimeout},
        {"negative time-out", -1, 65536, nullptr, Failure::Code::invalidRequest, badTimeout},
        {"NaN time-out", std::nan(""), 65536, nullptr, Failure::Code::invalidRequest, badTimeout},
        {"infinite time-out", std::numeric_limits<double>::infinity(), 65536, nullptr, Failure::Code::invalidRequest, badTimeout},
        {"beyond 2^64 nanoseconds", 20'000'000'000.0, 65536, nullptr, Failure::Code::invalidRequest, badTimeout},
        {"log bound 0", 10, 0, nullptr, Failure::Code::invalidRequest,
         "The media helper request is invalid: log bound must be positive"},
        {"token already cancelled", 10, 65536, &cancelled, Failure::Code::cancelled, "The media operation was cancelled."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written again for each case because the previous refusal deleted it. Cleanup is expected
        // even though no process was started.
        writeFile(partial, ascii("half"));
        const auto failure = runFailing({.executable = tool, .timeoutSeconds = c.timeout, .cancellation = c.token,
                                         .cleanupFiles = {partial}, .logBound = c.logBound});
        EXPECT_EQ(failure.code, c.code);
        EXPECT_EQ(std::string(failure.what()), c.message);
        EXPECT_FALSE(std::filesystem::exists(partial));
        EXPECT_FALSE(std::filesystem::exists(folder / "tool.started"));
    }
}

TEST(MediaProcessRunner, ReportsAProgramThatCannotStart) {
    TemporaryFolder folder;
    const auto failure = runFailing({.executable = folder / "no-such-tool", .timeoutSeconds = 5});
    EXPECT_EQ(failure.code, Failure::Code::launchFailed);
    EXPECT_THAT(failure.what(), HasSubstr("The media helper could not be started: "));
    EXPECT_THAT(failure.what(), HasSubstr("no-such-tool"));
}

TEST(MediaProcessRunner, PassesArgumentsWithoutAShellAndGivesNoInput) {
    // The shell's printf repeats its format until the arguments run out, so four arguments print
    // four bracketed lines and the empty one shows up as []. A runner that went through a shell
    // would expand $(touch hacked) and split at the semicolon.
    TemporaryFolder folder;
    // `cat` ends at once only when standard input is /dev/null.
    const auto tool = fakeTool(folder, "tool", "cat\nprintf '[%s]\\n' \"$@\"\necho warned >&2");
    const auto result = MediaProcessRunner::run(
        {.executable = tool, .arguments = {"two words", "$(touch hacked)", "a;b", ""}, .timeoutSeconds = 10});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutputText(), "[two words]\n[$(touch hacked)]\n[a;b]\n[]\n");
    EXPECT_EQ(result.standardErrorText(), "warned\n");
    EXPECT_FALSE(std::filesystem::exists("hacked"));
}

TEST(MediaProcessRunner, ReportsExitStatusWithTheEndOfStandardError) {
    TemporaryFolder folder;
    struct Case {
        const char* name;
        std::string script;
        std::int32_t status;
        std::string message;
    };
    // Standard error is trimmed before it joins the message. Text that remains follows a colon,
    // while blank or missing output leaves a sentence ending in a full stop.
    const Case cases[] = {
        {"one line", "echo 'Invalid data found when processing input' >&2; exit 1", 1,
         "The media helper exited with status 1: Invalid data found when processing input"},
        {"only blanks", "printf '  \\n\\n\\t' >&2; exit 2", 2, "The media helper exited with status 2."},
        {"nothing printed", "exit 3", 3, "The media helper exited with status 3."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto partial = folder / "out.wav";
        writeFile(partial, ascii("half"));
        const auto failure = runFailing({.executable = fakeTool(folder, "tool", c.script), .timeoutSeconds = 10,
                                         .cleanupFiles = {partial}});
        EXPECT_EQ(failure.code, Failure::Code::exited);
        EXPECT_EQ(failure.status, c.status);
        EXPECT_EQ(std::string(failure.what()), c.message);
        EXPECT_FALSE(std::filesystem::exists(partial));
    }
}

TEST(MediaProcessRunner, KeepsOnlyTheLastBytesOfAFloodOnBothStreams) {
    TemporaryFolder folder;
    // 3 MB on each stream, far more than a pipe holds: both must be drained while the tool runs.
    const auto tool = fakeTool(folder, "tool",
                               "yes 0123456789 | head -c 3300000 >&2 &\n"
                               "yes abcdefghij | head -c 3300000\n"
                               "wait\n"
                               "printf 'END' >&2; exit 1");
    const auto failure = runFailing({.executable = tool, .timeoutSeconds = 30, .logBound = 65'536});
    // These checks are fatal because the substr calls below compute positions from the sizes, and
    // substr throws when the position lies past the end.
    ASSERT_EQ(failure.code, Failure::Code::exited);
    ASSERT_EQ(failure.standardError.size(), 65'536U);
    ASSERT_EQ(failure.standardOutput.size(), 65'536U);
    const auto err = text(failure.standardError);
    // The 14 bytes are one 11-byte line plus the three letters of END.
    EXPECT_EQ(err.substr(err.size() - 14), "0123456789\nEND");
    EXPECT_EQ(text(failure.standardOutput).substr(65'536 - 11), "abcdefghij\n");
    const std::string message = failure.what();
    EXPECT_EQ(message.substr(0, 39), "The media helper exited with status 1: ");
    // The prefix is 39 characters and the whole kept tail follows it. Trimming takes nothing away
    // here: 65,536 less END is 65,533 bytes, or 5,957 lines and 6 bytes, so the tail begins with
    // the digit 5 and ends with D.
    EXPECT_EQ(message.size(), 39 + 65'536U);
}

TEST(MediaProcessRunner, EndsAToolThatOutlivesItsTimeOut) {
    TemporaryFolder folder;
    struct Case {
        const char* name;
        std::string script;
        double timeout;
        std::string message;
        double atMostSeconds;
    };
    // The upper limits leave room for ending the process. An ignored SIGTERM is inherited by the
    // sleep child as well, so that case gets 4 seconds beyond its time-out, against 1.5 for the
    // others. The flood case shows that steady output does not postpone the deadline.
    const Case cases[] = {
        {"sleeping tool", "sleep 30", 1, "The media helper did not finish within 1 seconds.", 2.5},
        {"tool that ignores SIGTERM is killed after the grace", "trap '' TERM\nsleep 30", 0.5,
         "The media helper did not finish within 0.5 seconds.", 4.5},
        {"tool that floods its output", "yes flood", 2.5, "The media helper did not finish within 2.5 seconds.", 4.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto partial = folder / "out.wav";
        writeFile(partial, ascii("half"));
        const auto started = Clock::now();
        const auto failure = runFailing({.executable = fakeTool(folder, "tool", c.script),
                                         .timeoutSeconds = c.timeout, .cleanupFiles = {partial}});
        const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
        EXPECT_EQ(failure.code, Failure::Code::timedOut);
        EXPECT_EQ(std::string(failure.what()), c.message);
        // The lower bound catches a runner that gives up early, the upper one a runner that waits
        // for the 30-second sleep.
        EXPECT_GE(elapsed, c.timeout);
        EXPECT_LT(elapsed, c.atMostSeconds);
        EXPECT_FALSE(std::filesystem::exists(partial));
    }
}

TEST(MediaProcessRunner, EndsAToolWhenTheJobIsCancelled) {
    TemporaryFolder folder;
    ConversionCancellationToken token;
    // Cancels from a second thread while run blocks this one; the 200 ms give the tool time to
    // start. The lambda holds the token by reference, so the thread is joined before the token
    // goes out of scope.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        token.cancel();
    });
    const auto started = Clock::now();
    const auto failure = runFailing({.executable = fakeTool(folder, "tool", "sleep 30"), .timeoutSeconds = 60,
                                     .cancellation = &token});
    canceller.join();
    EXPECT_EQ(failure.code, Failure::Code::cancelled);
    EXPECT_EQ(std::string(failure.what()), "The media operation was cancelled.");
    // The script would take 30 seconds and the time-out is 60, so finishing within 3 shows that
    // the cancellation ended the run.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - started).count(), 3.0);
}

TEST(MediaProcessRunner, ReportsAToolEndedByASignal) {
    TemporaryFolder folder;
    // $$ is the shell's own process id, so the script kills itself. SIGKILL cannot be trapped,
    // which makes signal 9 the certain outcome.
    const auto failure = runFailing({.executable = fakeTool(folder, "tool", "echo dying >&2; kill -KILL $$"),
                                     .timeoutSeconds = 10});
    EXPECT_EQ(failure.code, Failure::Code::signalled);
    EXPECT_EQ(failure.signal, 9);
    EXPECT_THAT(failure.what(), HasSubstr("The media helper was ended by signal 9"));
    // echo adds a newline after the word, so this ending also shows that the quoted standard error
    // is trimmed.
    EXPECT_THAT(failure.what(), ::testing::EndsWith(": dying"));
}

}  // namespace
