/*
 * Runs the engine as a child process, writes request lines to its input and checks the events it
 * answers with, its exit code, its standard error and the files it leaves in its home folder. A
 * request carries an ID, and its events are read until the result with that ID arrives; small
 * helpers turn events into short texts, so that a whole sequence can be compared at once. An ID
 * serves once per engine, so loops count theirs up. Tests that need a job still running share one
 * large generated project and wait for its first progress event before they interfere.
 */
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelEngine/testsupport/EngineProcess.h"
#include "VantrelEngineProtocol/EngineProtocolCodec.h"
#include "VantrelRPPRead/testsupport/RPPLargeProject.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <functional>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using VantrelEngineProtocol::Envelope;
using VantrelEngineProtocol::Value;
using VantrelEngineProtocol::Object;

// One event as a short text: type, request ID, then those of the four payload members that are
// present, in this fixed order. A refused cancel reads "result x1 failed stale-cancel-target" and
// a job's start "progress j1 convert 0". Members that are neither string nor integer are skipped,
// and a diagnostic's message is left to failureMessage.
std::string describe(const Envelope& event) {
    std::string text = event.type + " " + event.requestID;
    for (const char* key : {"phase", "completed", "status", "code"}) {
        if (const Value* value = VantrelEngineProtocol::member(event.payload, key)) {
            if (value->asString())
                text.append(" ").append(*value->asString());
            else if (value->asInteger())
                text.append(" ").append(std::to_string(*value->asInteger()));
        }
    }
    return text;
}

// Keeps the order of the events, so comparing the list also proves that no event is extra, absent
// or out of turn.
std::vector<std::string> describeAll(const std::vector<Envelope>& events) {
    std::vector<std::string> texts;
    for (const Envelope& event : events)
        texts.push_back(describe(event));
    return texts;
}

// Message of the first diagnostic, or an empty string when there is none. A diagnostic is taken to
// hold a "details" object with a string "message".
std::string failureMessage(const std::vector<Envelope>& events) {
    for (const Envelope& event : events) {
        if (event.type == "diagnostic")
            return *event.payload.at("details").asObject()->at("message").asString();
    }
    return {};
}

// What the engine writes for a line it cannot accept: a diagnostic, then a result, both under the
// fixed ID "protocol" and not under the line's own. Tests compare it byte for byte, so the order
// of the keys and the line feeds count.
const std::string kMalformedPair =
    R"({"payload":{"code":"malformed-request","details":{"message":"Engine protocol request was rejected."},"severity":"error"},"protocolVersion":1,"requestID":"protocol","type":"diagnostic"})"
    "\n"
    R"({"payload":{"code":"malformed-request","status":"failed"},"protocolVersion":1,"requestID":"protocol","type":"result"})"
    "\n";

// googletest builds a new fixture for each test, so each has its own home folder, and what is
// found there afterwards comes from that test and its engines.
class EngineProcessTest : public testing::Test {
protected:
    // Some tests write to an engine that may already have exited. Without this the first such
    // write would end the whole test program.
    void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }
    TemporaryFolder home;
    // The engine is built directly in the caller's variable, so no second object ever owns the
    // process.
    EngineProcess start() { return EngineProcess({"--internal-protocol-v1"}, home.path); }
};

TEST_F(EngineProcessTest, RefusesAnInvocationWithoutTheProtocolArgument) {
    // The second differs from the accepted argument only in letter case, and the third has the
    // right argument behind another one; both count as no authorization.
    const std::vector<std::vector<std::string>> invocations{{}, {"--INTERNAL-PROTOCOL-V1"}, {"--help", "--internal-protocol-v1"}};
    for (const auto& arguments : invocations) {
        SCOPED_TRACE(arguments.empty() ? "no argument" : arguments.front());
        EngineProcess engine(arguments, home.path);
        // The engine may have refused and closed its input before the line arrives.
        engine.offerLine(requestLine("h1", "hello", R"({"supportedVersions":[1]})"));
        // A refusal uses its own exit code and speaks only on standard error; the protocol output
        // stays empty, so a host never takes the text for an event.
        EXPECT_EQ(engine.waitForExit(), 64);
        EXPECT_EQ(engine.readRemainingOutput(), "");
        EXPECT_EQ(engine.standardError(), "Vantrel.Engine requires an internal authorized invocation.\n");
    }
}

TEST_F(EngineProcessTest, AnswersHelloCapabilitiesAndRefusesARepeatedRequestID) {
    EngineProcess engine = start();
    // Two requests in one write, the second split over two writes.
    const std::string capabilities = requestLine("c1", "capabilities", "{}") + "\r\n";
    // The first write ends 20 bytes into the second request. The engine has to cut its input at
    // line feeds and not at reads, and to accept the carriage return before the line feed.
    engine.send(requestLine("h1", "hello", R"({"supportedVersions":[1],"client":"Host"})") + "\n" +
                capabilities.substr(0, 20));
    engine.send(capabilities.substr(20));
    // A used ID is refused under that same ID, and the engine goes on: the request after it is
    // still answered.
    engine.sendLine(requestLine("h1", "hello", R"({"supportedVersions":[1]})"));
    engine.send(requestLine("c2", "capabilities", "{}"));  // the last line needs no line feed
    engine.closeInput();

    // The whole output is compared as bytes, which pins the order of the answers and of the keys
    // within each.
    EXPECT_EQ(engine.readRemainingOutput(),
              R"({"payload":{"engineVersion":"1.7.50","supportedVersions":[1]},"protocolVersion":1,"requestID":"h1","type":"hello"})"
              "\n"
              R"({"payload":{"operations":["inspect","preflight","relinkPreview","convert"],"sourceFormats":["ptx","rpp","cpr","npr"],"targetFormats":["ptx","rpp","cpr","npr"]},"protocolVersion":1,"requestID":"c1","type":"capabilities"})"
              "\n"
              R"({"payload":{"code":"duplicate-request","details":{"message":"The request ID was already used in this engine session."},"severity":"error"},"protocolVersion":1,"requestID":"h1","type":"diagnostic"})"
              "\n"
              R"({"payload":{"code":"duplicate-request","status":"failed"},"protocolVersion":1,"requestID":"h1","type":"result"})"
              "\n"
              R"({"payload":{"operations":["inspect","preflight","relinkPreview","convert"],"sourceFormats":["ptx","rpp","cpr","npr"],"targetFormats":["ptx","rpp","cpr","npr"]},"protocolVersion":1,"requestID":"c2","type":"capabilities"})"
              "\n");
    // A repeated ID is a failed request and not a protocol failure, so the exit code is still 0.
    EXPECT_EQ(engine.waitForExit(), 0);
}

TEST_F(EngineProcessTest, RefusedLinesEndTheEngineWithTheProtocolPair) {
    const std::string hello = requestLine("h1", "hello", R"({"supportedVersions":[1]})");
    std::string exactLimit = requestLine("h2", "hello", R"({"supportedVersions":[1]})");
    // Pads the request with spaces, which JSON allows after a value, to one byte below the limit;
    // the line feed added in the table brings it to the limit exactly. The subtraction is
    // unsigned, so the bare request must be shorter than the limit.
    exactLimit.append(VantrelEngineProtocol::maximumLineBytes - 1 - exactLimit.size(), ' ');
    struct Case {
        const char* name;
        std::string input;
        std::string before;  // output expected ahead of the pair
        // Empty in the cases the engine accepts; the output must then be "before" alone.
        std::string pair;
        int exitCode;
    };
    // Expected only for input that passes the limit without any line feed. A line one byte too
    // long that does end in a line feed gets the malformed pair instead.
    const std::string lineTooLarge =
        R"({"payload":{"code":"line-too-large","details":{"message":"Engine protocol input exceeded its line limit."},"severity":"error"},"protocolVersion":1,"requestID":"protocol","type":"diagnostic"})"
        "\n"
        R"({"payload":{"code":"line-too-large","status":"failed"},"protocolVersion":1,"requestID":"protocol","type":"result"})"
        "\n";
    // Carries the ID h2, that of the padded request.
    const std::string helloAnswer =
        R"({"payload":{"engineVersion":"1.7.50","supportedVersions":[1]},"protocolVersion":1,"requestID":"h2","type":"hello"})"
        "\n";
    // In the first case a good request follows the empty line and gets no answer: the engine stops
    // at the first line it refuses. The fourth case shows that a readable ID, x1, is not used in
    // the pair either. The fifth shows that a last line without a line feed is still decoded and
    // judged.
    const Case cases[] = {
        {"lone line feed", "\n" + hello + "\n", "", kMalformedPair, 65},
        {"unknown type", requestLine("s1", "shell", "{}") + "\n", "", kMalformedPair, 65},
        {"extra envelope member", R"({"protocolVersion":1,"requestID":"x","type":"capabilities","payload":{},"extra":true})" "\n",
         "", kMalformedPair, 65},
        {"readable ID, payload against its rule", requestLine("x1", "inspect", R"({"sourcePath":""})") + "\n", "",
         kMalformedPair, 65},
        {"unterminated last line that does not decode", "{\"protocolVersion\":1", "", kMalformedPair, 65},
        {"line at the limit with its line feed", exactLimit + "\n", helloAnswer, "", 0},
        {"one byte over the limit with its line feed", exactLimit + " \n", "", kMalformedPair, 65},
        {"remainder over the limit", std::string(VantrelEngineProtocol::maximumLineBytes + 1, ' '), "", lineTooLarge, 65},
        {"no input at all", "", "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineProcess engine = start();
        // Sent as it is, since each input brings its own line feeds and two of them must have
        // none.
        engine.send(c.input);
        engine.closeInput();
        EXPECT_EQ(engine.readRemainingOutput(), c.before + c.pair);
        EXPECT_EQ(engine.waitForExit(), c.exitCode);
        // Once the protocol runs, refusals are told through it alone and standard error stays
        // empty.
        EXPECT_EQ(engine.standardError(), "");
    }
}

TEST_F(EngineProcessTest, HostileLinesAreRefusedOrAnsweredNeverACrash) {
    const std::string envelope = R"({"protocolVersion":1,"requestID":"h1","type":"hello","payload":)";
    // Closes both the payload and the envelope, which was left open above. The members are pasted
    // in as raw text, so a case can hold bytes and numbers that an encoder would never write.
    const auto hello = [&](const std::string& payloadMembers) { return envelope + "{" + payloadMembers + "}}"; };
    const std::string answer =
        R"({"payload":{"engineVersion":"1.7.50","supportedVersions":[1]},"protocolVersion":1,"requestID":"h1","type":"hello"})"
        "\n";
    struct Case {
        const char* name;
        std::string line;
        std::string output;
        int exitCode;
    };
    // Several cases lie just on either side of a rule. 9223372036854775807 is accepted and
    // 9223372036854775808, one more, is refused. A NUL written as an escape is accepted within a
    // string, the raw byte is not. The raw NULs are added as characters or by count, because a
    // string built from a plain literal would end at the NUL and the case would test a shorter
    // line.
    const Case cases[] = {
        {"nesting 400,000 levels deep",
         hello(R"("supportedVersions":[1],"client":)" + std::string(400'000, '[') + std::string(400'000, ']')),
         kMalformedPair, 65},
        {"a number beyond any double", hello(R"("supportedVersions":[1e999999])"), kMalformedPair, 65},
        {"an integer of 600,000 digits", hello(R"("supportedVersions":[1)" + std::string(600'000, '0') + "]"),
         kMalformedPair, 65},
        {"a whole number past the 64-bit range", hello(R"("supportedVersions":[9223372036854775808])"), kMalformedPair,
         65},
        {"the 64-bit extremes", hello(R"("supportedVersions":[-9223372036854775808,9223372036854775807])"), answer, 0},
        {"invalid UTF-8 inside a string", hello(R"("supportedVersions":[1],"client":")" "\xFF\xFE\xC0\xAF" R"(")"),
         kMalformedPair, 65},
        {"invalid UTF-8 inside a key", hello(R"("supportedVersions":[1],")" "\xED\xA0\x80" R"(":1)"), kMalformedPair,
         65},
        {"a lone surrogate escape", hello(R"("supportedVersions":[1],"client":"\ud800")"), kMalformedPair, 65},
        {"a raw NUL inside a string", hello(std::string(R"("supportedVersions":[1],"client":"a)") + '\0' + "b\""),
         kMalformedPair, 65},
        {"a raw NUL before the object", std::string(1, '\0') + hello(R"("supportedVersions":[1])"), kMalformedPair, 65},
        {"an escaped NUL inside a string", hello(R"("supportedVersions":[1],"client":"a\u0000b")"), answer, 0},
        {"a key of a million bytes", hello(R"("supportedVersions":[1],")" + std::string(1'000'000, 'k') + R"(":1)"),
         kMalformedPair, 65},
        {"a request ID of a million bytes",
         R"({"protocolVersion":1,"requestID":")" + std::string(1'000'000, 'r') +
             R"(","type":"capabilities","payload":{}})",
         kMalformedPair, 65},
    };
    // Each line gets an engine of its own, because a refused line ends the process that read it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineProcess engine = start();
        engine.sendLine(c.line);
        engine.closeInput();
        EXPECT_EQ(engine.readRemainingOutput(), c.output);
        EXPECT_EQ(engine.waitForExit(), c.exitCode);
        EXPECT_EQ(engine.standardError(), "");
    }
}

// A generated project whose inspection or load takes long enough (about a
// second per 20 MB, more on a loaded machine) for requests sent meanwhile to
// reach a running job. Written once per test program.
const fs::path& largeProject() {
    // The folder lies outside every test's home, so the checks for leftover files do not see the
    // project. Being static it stays until the program ends; it is declared before the path and
    // therefore outlives it.
    static const TemporaryFolder folder;
    // The first caller waits for the file to be generated, about 20 MB; a test that measures time
    // must have called this before its clock starts.
    static const fs::path file = [] {
        const fs::path path = folder.path / "large.rpp";
        std::ofstream(path, std::ios::binary) << RPPLargeProject::generate(20u << 20);
        return path;
    }();
    return file;
}

// The options are pasted in as raw JSON, so that a test can send an object with unknown or absent
// keys. The paths are not escaped either and must hold no quotation mark or backslash.
std::string convertPayload(const fs::path& source, const fs::path& target, int version = 1,
                           const std::string& options = "{}") {
    return R"({"sourcePath":")" + source.string() + R"(","targetPath":")" + target.string() +
           R"(","optionsVersion":)" + std::to_string(version) + R"(,"options":)" + options + "}";
}

TEST_F(EngineProcessTest, OneJobAtATimeAndCancelOfTheRunningJob) {
    EngineProcess engine = start();
    engine.sendLine(requestLine("j1", "convert", convertPayload(largeProject(), home.path / "target.ptx")));
    // Waiting for this event makes sure that the job is running; the requests below depend on it.
    EXPECT_EQ(describe(engine.readEvent()), "progress j1 convert 0");

    // The path does not exist, yet the answer is about the busy engine: a second job is turned
    // away before its source is looked at.
    engine.sendLine(requestLine("j2", "inspect", R"({"sourcePath":"/nowhere/a.rpp"})"));
    EXPECT_EQ(describeAll(engine.readUntilResult("j2")),
              (std::vector<std::string>{"diagnostic j2 engine-busy", "result j2 failed engine-busy"}));
    // No request had the ID j9, so there is nothing to cancel, and the running job is left alone.
    engine.sendLine(requestLine("x1", "cancel", R"({"targetRequestID":"j9"})"));
    EXPECT_EQ(describeAll(engine.readUntilResult("x1")),
              (std::vector<std::string>{"diagnostic x1 stale-cancel-target", "result x1 failed stale-cancel-target"}));
    engine.sendLine(requestLine("x2", "cancel", R"({"targetRequestID":"j1"})"));
    // The cancel has its own result, which names its target and comes before the end of the job
    // itself.
    const Envelope accepted = engine.readEvent();
    EXPECT_EQ(describe(accepted), "result x2 succeeded");
    EXPECT_EQ(accepted.payload.at("details"), Value(VantrelEngineProtocol::Object{{"targetRequestID", "j1"}}));

    // A cancelled job ends with its result alone: there is no closing progress event and no
    // diagnostic.
    EXPECT_EQ(describeAll(engine.readUntilResult("j1")), (std::vector<std::string>{"result j1 cancelled cancelled-by-client"}));
    // The same target as before, but the job has ended meanwhile, which makes it as stale as one
    // that never was.
    engine.sendLine(requestLine("x3", "cancel", R"({"targetRequestID":"j1"})"));
    EXPECT_EQ(describe(engine.readUntilResult("x3").back()), "result x3 failed stale-cancel-target");
    // The ID j2 belonged to the request refused as busy. It counts as used all the same, whatever
    // type the new request has.
    engine.sendLine(requestLine("j2", "capabilities", "{}"));
    EXPECT_EQ(describe(engine.readUntilResult("j2").back()), "result j2 failed duplicate-request");
    EXPECT_EQ(engine.waitForExit(), 0);
    // The target and the scratch files would all be here, since the target was in the home folder
    // too.
    EXPECT_TRUE(fs::is_empty(home.path)) << "the cancelled job left a file behind";
}

TEST_F(EngineProcessTest, EndOfInputWaitsForTheRunningJob) {
    EngineProcess engine = start();
    engine.sendLine(requestLine("j1", "inspect", R"({"sourcePath":")" + largeProject().string() + R"("})"));
    EXPECT_EQ(describe(engine.readEvent()), "progress j1 inspect 0");
    // The end of input means that no more requests will come; it does not cancel the job, which
    // still reports its end and succeeds.
    engine.closeInput();
    EXPECT_EQ(describeAll(engine.readUntilResult("j1")),
              (std::vector<std::string>{"progress j1 inspect 1", "result j1 succeeded"}));
    EXPECT_EQ(engine.readRemainingOutput(), "");
    EXPECT_EQ(engine.waitForExit(), 0);
}

// The path goes into the JSON unescaped, as in convertPayload.
std::string inspectPayload(const fs::path& source) { return R"({"sourcePath":")" + source.string() + R"("})"; }

// Taken from the steady clock, so a change of the system time cannot distort a measured span.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Names in the folder that an engine's scratch files carry.
std::vector<std::string> scratchFilesIn(const fs::path& folder) {
    // Looks only at the folder's direct entries. A finished target such as "target.ptx" matches
    // none of the patterns and is not listed.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find("Vantrel.Engine.Read.") != std::string::npos || name.ends_with(".vantrel.qrb") ||
            name.ends_with(".partial"))
            names.push_back(name);
    }
    return names;
}

// A source that is no regular file would have the engine read for ever (a
// device), wait for ever (a pipe whose writer writes nothing) or fail late: each
// is refused at once. The bound is generous for loaded machines; the refusal
// takes milliseconds.
TEST_F(EngineProcessTest, SourcesThatAreNotFilesAreRefusedAtOnce) {
    const fs::path device = home.path / "zero.rpp";
    fs::create_symlink("/dev/zero", device);
    const fs::path pipe = home.path / "silent.rpp";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Opening a pipe for writing alone would block here until a reader came; on Linux, opening it
    // for both does not. Closing on exec keeps the descriptor out of the engine, and this test
    // holds it until the engine has exited, so the pipe never reaches its end.
    const int silentWriter = ::open(pipe.c_str(), O_RDWR | O_CLOEXEC);  // holds the pipe open, writes nothing
    ASSERT_GE(silentWriter, 0);
    const fs::path folder = home.path / "folder.rpp";
    fs::create_directory(folder);
    struct Case {
        const char* name;
        std::string type;
        std::string payload;
        std::string message;
    };
    // The messages name the path that was asked for, here the link and not the device behind it,
    // and say what kind of thing it is. A conversion is refused with the same words as an
    // inspection.
    const Case cases[] = {
        {"link to a device", "inspect", inspectPayload(device),
         "Could not read file: " + device.string() + ": it is a device, not a regular file"},
        {"pipe with a silent writer", "inspect", inspectPayload(pipe),
         "Could not read file: " + pipe.string() + ": it is a named pipe, not a regular file"},
        {"pipe converted", "convert", convertPayload(pipe, home.path / "out.ptx"),
         "Could not read file: " + pipe.string() + ": it is a named pipe, not a regular file"},
        {"folder", "inspect", inspectPayload(folder),
         "Could not read file: " + folder.string() + ": it is a folder, not a regular file"},
    };
    // One engine takes all the cases, so each refusal also has to leave it able to answer the next
    // request.
    EngineProcess engine = start();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "s" + std::to_string(++n);
        const auto sent = std::chrono::steady_clock::now();
        engine.sendLine(requestLine(id, c.type, c.payload));
        const std::vector<Envelope> events = engine.readUntilResult(id);
        const double seconds = secondsSince(sent);
        EXPECT_EQ(describe(events.back()), "result " + id + " failed request-failed");
        EXPECT_EQ(failureMessage(events), c.message);
        EXPECT_LT(seconds, 10.0);
        std::printf("%s refused after %.1f ms\n", c.name, seconds * 1000.0);
    }
    // The exit is timed as well: an engine still held up by the device or the pipe would answer
    // quickly and then be slow to end.
    const auto closed = std::chrono::steady_clock::now();
    EXPECT_EQ(engine.waitForExit(), 0);
    EXPECT_LT(secondsSince(closed), 10.0);
    ::close(silentWriter);
}

// A cancel reaches the job in whatever step it is: the bounds are generous for
// loaded machines; EngineCancelBenchmark measures the real figure.
TEST_F(EngineProcessTest, ACancelEndsALargeInspectionInAnyStepAndLeavesNothing) {
    // The cancels land at fractions of how long an inspection of the project
    // takes on this machine, so that they reach the job in every step whether
    // the machine is fast or loaded.
    double jobSeconds = 0;
    {
        // The project is written before the clock starts: the first call makes it,
        // and timing that too put every cancel after the end of the job.
        const std::string payload = inspectPayload(largeProject());
        EngineProcess engine = start();
        const auto begun = std::chrono::steady_clock::now();
        engine.sendLine(requestLine("i0", "inspect", payload));
        engine.readUntilResult("i0");
        // The span from sending the request to its result, the base for the delays below.
        jobSeconds = secondsSince(begun);
        EXPECT_EQ(engine.waitForExit(), 0);
    }
    int cancelled = 0;
    // The first run reads a cold file and is the slowest, so the later fractions may
    // come after a warm job has ended; the three earliest leave room for that.
    for (const double fraction : {0.0, 0.05, 0.1, 0.2, 0.3, 0.4}) {
        // With a job of 1.2 seconds, for example, the fraction 0.1 gives a delay of 120
        // milliseconds.
        const auto delayMilliseconds = static_cast<int>(fraction * jobSeconds * 1000);
        SCOPED_TRACE(delayMilliseconds);
        EngineProcess engine = start();
        engine.sendLine(requestLine("i1", "inspect", inspectPayload(largeProject())));
        // The delay counts from this event, so even the fraction 0 cancels a job that has started.
        EXPECT_EQ(describe(engine.readEvent()), "progress i1 inspect 0");
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMilliseconds));
        const auto sent = std::chrono::steady_clock::now();
        engine.sendLine(requestLine("c1", "cancel", R"({"targetRequestID":"i1"})"));
        const Envelope answer = engine.readEvent();
        // The next event tells which came first. If the job was still known, it is the cancel's
        // acceptance; if the job had ended, it is one of the job's own last events.
        if (describe(answer) == "result c1 succeeded") {
            const std::vector<std::string> ended = describeAll(engine.readUntilResult("i1"));
            // Counted from the sending of the cancel, so it covers both the acceptance and the
            // time the job took to stop.
            EXPECT_LT(secondsSince(sent), 5.0);
            // A job already past its last look at the token finishes and says so.
            const bool finished = ended == std::vector<std::string>{"progress i1 inspect 1", "result i1 succeeded"};
            if (!finished) {
                EXPECT_EQ(ended, (std::vector<std::string>{"result i1 cancelled cancelled-by-client"}));
                ++cancelled;
            }
        }  // else the job had ended: its result came before the stale cancel's answer
        EXPECT_EQ(engine.waitForExit(), 0);
        // Checked after every run, whether the job was cancelled or finished first.
        EXPECT_EQ(scratchFilesIn(home.path), std::vector<std::string>{});
    }
    // At least half of the six cancels must have stopped a job; otherwise the test would pass
    // without having tried what it is about.
    EXPECT_GE(cancelled, 3) << "the jobs ended before most cancels";
}

// Waits for the interchange file of a running conversion into the folder and
// stops the engine there (SIGSTOP); true when the file still existed then.
bool stopEngineAtItsInterchangeFile(EngineProcess& engine, const fs::path& folder) {
    // The watch is set before the request goes out, so a file that appears at once is not missed.
    // It reports both created and renamed files, as the interchange file may arrive under its
    // final name either way.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ::inotify_add_watch(watch, folder.c_str(), IN_MOVED_TO | IN_CREATE);
    engine.sendLine(requestLine("j1", "convert", convertPayload(largeProject(), folder / "target.ptx")));
    // The events are read in place from this buffer, so it needs their alignment.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        // A timeout or an error ends the wait without stopping the engine; the look into the
        // folder at the end then decides the answer.
        pollfd descriptor{.fd = watch, .events = POLLIN, .revents = 0};
        if (::poll(&descriptor, 1, EngineProcess::kTimeoutMilliseconds) <= 0)
            break;
        const ssize_t got = ::read(watch, buffer, sizeof buffer);
        bool found = false;
        // One read can return several events of different lengths. Each is a fixed part followed
        // by "len" bytes of name, so the next one begins after both.
        for (ssize_t offset = 0; offset < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // An event about the watched folder itself has no name, and its length is 0.
            if (event->len > 0 && std::string_view(event->name).ends_with(".vantrel.qrb"))
                found = true;
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        if (found) {
            ::kill(engine.processID(), SIGSTOP);
            break;
        }
    }
    ::close(watch);
    // Seeing the event does not prove that the file is still there: the engine ran on until the
    // signal reached it. So the folder is looked at again now.
    return !scratchFilesIn(folder).empty();
}

TEST_F(EngineProcessTest, AProtocolFailureOrASignalDuringAJobLeavesNoScratchFile) {
    struct Case {
        const char* name;
        // How the job is brought to its end while the engine stands still.
        std::function<void(EngineProcess&)> end;
        int exitCode;
    };
    // After a signal the expected exit code is 128 plus its number: 143 for SIGTERM, which is 15,
    // and 130 for SIGINT, which is 2.
    const Case cases[] = {
        {"malformed line", [](EngineProcess& engine) { engine.sendLine("{"); }, 65},
        {"SIGTERM", [](EngineProcess& engine) { ::kill(engine.processID(), SIGTERM); }, 128 + SIGTERM},
        {"SIGINT", [](EngineProcess& engine) { ::kill(engine.processID(), SIGINT); }, 128 + SIGINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file lives for a few milliseconds of the job; the engine is stopped
        // inside them, which may take many tries on a busy machine.
        bool caught = false;
        // A try that missed the file is repeated with a new engine. Its exit code and its folder
        // are checked all the same, so each try tests the ending at some moment of the job.
        for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
            EngineProcess engine = start();
            caught = stopEngineAtItsInterchangeFile(engine, home.path);
            // The engine is stopped, so the line or the signal waits. It takes effect once the
            // engine is continued, at the point where the interchange file exists.
            c.end(engine);
            ::kill(engine.processID(), SIGCONT);
            EXPECT_EQ(engine.waitForExit(), c.exitCode);
            EXPECT_EQ(scratchFilesIn(home.path), std::vector<std::string>{});
        }
        EXPECT_TRUE(caught) << "the engine was never stopped while its interchange file existed";
    }
}

// Every file below the folder with its size and time of last change.
std::map<fs::path, std::pair<std::uintmax_t, fs::file_time_type>> filesBelow(const fs::path& folder) {
    // Folders are entered too, with size 0 and their own time of change, so one that was added,
    // removed or written into makes two maps differ.
    std::map<fs::path, std::pair<std::uintmax_t, fs::file_time_type>> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        files[entry.path()] = {entry.is_regular_file() ? entry.file_size() : 0, entry.last_write_time()};
    return files;
}

// The read-only requests read the source and answer; they leave no file, not
// for a moment: neither in the temporary folder (the engine's home here) nor
// beside the source, nor a folder for a preflight's target.
TEST_F(EngineProcessTest, InspectAndPreflightCreateNoFile) {
    const fs::path sourceFolder = home.path / "Song";
    fs::create_directories(sourceFolder / "Audio");
    const fs::path source = sourceFolder / "Song.rpp";
    std::ofstream(source, std::ios::binary) << RPPLargeProject::generateSession(
        {.audioTracks = 3, .midiTracks = 1, .itemsPerTrack = 4, .markers = 2, .tempoPoints = 2, .sharedMediaFile = std::nullopt});
    std::ofstream(sourceFolder / "Audio" / "track 0 take 0.wav") << "not audio";
    // Deliberately not created: the preflights below name targets in it, and it must still not
    // exist at the end.
    const fs::path targets = home.path / "Out";

    EngineProcess engine = start();
    // Non-blocking, so that the loop that empties the queue ends when no event is left instead of
    // waiting for more. A watch covers one folder and not those below it, which is why each of the
    // three gets its own.
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    for (const fs::path& folder : {home.path, sourceFolder, sourceFolder / "Audio"})
        ::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_DELETE);
    // Taken before the first request and compared at the end. It covers sizes and times for the
    // whole tree, while the watches catch what came and went in between.
    const auto before = filesBelow(home.path);
    int n = 0;
    // Sends one request under a new ID and waits for its result, so the engine is never busy when
    // the next one comes.
    const auto ask = [&](const std::string& type, const std::string& payload) {
        const std::string id = "r" + std::to_string(++n);
        engine.sendLine(requestLine(id, type, payload));
        const std::vector<Envelope> events = engine.readUntilResult(id);
        EXPECT_EQ(statusOf(events.back()), "succeeded") << type << " " << payload << "\n" << eventLines(events);
    };
    ask("inspect", inspectPayload(source));
    // The last target has the same format as the source. A conversion refuses that, but a
    // preflight is expected to succeed.
    for (const char* target : {"Song.ptx", "Song.cpr", "Song.npr", "Song.rpp"})
        ask("preflight", R"({"sourcePath":")" + source.string() + R"(","targetPath":")" + (targets / target).string() +
                             R"(","optionsVersion":1,"options":{}})");
    // The kernel has queued the events since the watches were set, so a file that existed only for
    // a moment during a request still shows up here.
    std::vector<std::string> seen;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (ssize_t offset = 0; offset < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // An event without a name concerns the folder itself; it gets a text of its own so
            // that it is not lost from the list.
            seen.push_back(event->len > 0 ? event->name : "(the folder itself)");
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    ::close(watch);
    EXPECT_EQ(seen, std::vector<std::string>{}) << "files were created, changed or deleted";
    EXPECT_EQ(filesBelow(home.path), before);
    EXPECT_FALSE(fs::exists(targets)) << "a preflight made its target's folder";
    EXPECT_EQ(engine.waitForExit(), 0);
}

TEST_F(EngineProcessTest, ScratchFilesOfEnginesNoLongerRunningAreRemovedAtStart) {
    // Yields the ID of a process that has certainly ended. The child leaves at once, without
    // running the exit handlers it shares with the test program, and is waited for, because an
    // unreaped child would still count as existing.
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    // The process ID within the name is what tells an abandoned file from one in use. The second
    // name carries the ID of this test program, which is running.
    const std::string dead = "Vantrel.Engine.Read." + std::to_string(gone) + ".6F1C2B9A-0000-4000-8000-000000000001";
    const std::string alive = "Vantrel.Engine.Read." + std::to_string(::getpid()) + ".6F1C2B9A-0000-4000-8000-000000000002";
    // Both forms a scratch file takes: the interchange file with one leading dot, and its partial
    // copy with two and a longer ending.
    const std::vector<std::string> removed = {"." + dead + ".0E9D6F3C-0000-4000-8000-000000000003.vantrel.qrb",
                                              ".." + dead + ".0E9D6F3C-0000-4000-8000-000000000004.vantrel.qrb." +
                                                  "0E9D6F3C-0000-4000-8000-000000000005.partial"};
    // Each name misses the pattern in one way or another: its process is running, it holds no
    // process ID, its dots and ending differ, or it is no scratch file at all.
    const std::vector<std::string> kept = {"." + alive + ".0E9D6F3C-0000-4000-8000-000000000006.vantrel.qrb",
                                           ".Vantrel.Engine.Read.6F1C2B9A.vantrel.qrb", "..." + dead + ".qrb",
                                           "notes.txt"};
    for (const auto& names : {removed, kept})
        for (const std::string& name : names)
            std::ofstream(home.path / name) << "x";
    // Named like a dead engine's scratch entry, but a folder; only files may be removed.
    fs::create_directory(home.path / ("." + dead + ".folder"));

    EngineProcess engine = start();
    // Once the engine has exited, its clean-up at the start is over, so the folder can be checked.
    EXPECT_EQ(engine.waitForExit(), 0);
    for (const std::string& name : removed)
        EXPECT_FALSE(fs::exists(home.path / name)) << name;
    for (const std::string& name : kept)
        EXPECT_TRUE(fs::exists(home.path / name)) << name;
    EXPECT_TRUE(fs::is_directory(home.path / ("." + dead + ".folder")));
}

// Messages a user can act on: about the file, not about the engine's own document.
TEST_F(EngineProcessTest, FailuresOfASourceAreToldInItsOwnTerms) {
    // The content is a proper project, so the refusal can only come from the name.
    const fs::path noExtension = home.path / "Song";
    std::ofstream(noExtension) << "<REAPER_PROJECT 0.1 \"7.0\"\n>\n";
    const fs::path rateZero = home.path / "rate.rpp";
    std::ofstream(rateZero) << "<REAPER_PROJECT 0.1 \"7.0\"\n  SAMPLERATE 0 0 0\n>\n";
    // The velocity is written in hexadecimal: 80 is 128, one above the highest MIDI data value.
    // The event stands on the eighth line of the text, the line the message has to give.
    const fs::path loud = home.path / "loud.rpp";
    std::ofstream(loud) << "<REAPER_PROJECT 0.1 \"7.0\"\n  <TRACK\n    <ITEM\n      POSITION 0\n      LENGTH 1\n"
                           "      <SOURCE MIDI\n        HASDATA 1 960 QN\n        E 0 90 3c 80\n        E 960 80 3c 00\n"
                           "      >\n    >\n  >\n>\n";
    const std::pair<fs::path, std::string> cases[] = {
        {noExtension, "Unsupported production source format: the file name has no extension; the engine reads "
                      ".rpp, .ptx, .cpr and .npr files."},
        {rateZero, "The REAPER project " + rateZero.string() +
                       " holds a value the conversion cannot carry at line 2: \"SAMPLERATE 0 0 0\" (sample rate 0; a "
                       "sample rate must be at least 1 Hz)."},
        {loud, "The REAPER project " + loud.string() +
                   " holds a value the conversion cannot carry at line 8: \"E 0 90 3c 80\" (MIDI note velocity 128; "
                   "MIDI data values are 0 to 127)."},
    };
    // One engine for all three: a source that cannot be read fails its request and not the engine.
    EngineProcess engine = start();
    int n = 0;
    for (const auto& [source, message] : cases) {
        SCOPED_TRACE(source.filename().string());
        const std::string id = "m" + std::to_string(++n);
        engine.sendLine(requestLine(id, "inspect", inspectPayload(source)));
        const std::vector<Envelope> events = engine.readUntilResult(id);
        EXPECT_EQ(describe(events.back()), "result " + id + " failed request-failed");
        EXPECT_EQ(failureMessage(events), message);
    }
    EXPECT_EQ(engine.waitForExit(), 0);
}

TEST_F(EngineProcessTest, RunningOutOfMemoryNamesTheFileAndTheStep) {
    const fs::path project = home.path / "four.rpp";
    std::ofstream(project, std::ios::binary) << RPPLargeProject::generate(4u << 20);
    EngineProcess engine = start();
    // The answer shows that the engine is up before its memory is limited, so that the limit is
    // set on a process already at work and not on one still starting.
    engine.sendLine(requestLine("h1", "hello", R"({"supportedVersions":[1]})"));
    EXPECT_EQ(describe(engine.readEvent()), "hello h1");
    // Room for the file's bytes, not for the project parsed from them.
    engine.limitMemoryToCurrentPlus(fs::file_size(project) * 3 / 2);
    engine.sendLine(requestLine("i1", "inspect", inspectPayload(project)));
    const std::vector<Envelope> events = engine.readUntilResult("i1");
    // Running out of memory fails this one request; the engine still tells why and later exits
    // with 0.
    EXPECT_EQ(describe(events.back()), "result i1 failed request-failed");
    // Two parts of the message are left open: the exact size, which begins with 4, and the step,
    // which depends on where the memory gave out.
    EXPECT_THAT(failureMessage(events),
                testing::AllOf(testing::StartsWith("Not enough memory to load " + project.string() + " (4."),
                               testing::HasSubstr(" MB): the engine ran out while ")));
    EXPECT_EQ(engine.waitForExit(), 0);
}

TEST_F(EngineProcessTest, ConvertRefusesPathsFormatsAndOptions) {
    const fs::path folder = home.path;
    // The switches that the cases for versions 3 to 5 share, as bare members without braces, so
    // that each case can add its own "alternativesProjection" after them.
    const std::string switches =
        R"("clipsAndMedia":true,"clipGain":true,"clipMute":true,"fadeSettings":true,"mainVolumeAutomation":true,)"
        R"("mainPanAutomation":true,"mainMuteAutomation":true,"mainRoutingAssignments":true,"sendVolumeAutomation":true,)"
        R"("sendPanAutomation":true,"sendMuteAutomation":true,"sendRoutingAssignments":true,"clipColors":true,)"
        R"("trackColors":true,"trackNotes":true,"soloState":true,"soloSafe":true,"skipHiddenTracks":false,)"
        R"("skipInactiveTracks":false,"skipMutedTracks":false,"hardwareOutputBuses":true,"playlists":true,)"
        R"("playlistsFromLanes":true,"playlistsFromTakes":true,"trackMarkers":true,"tempoMapAndTimeSignature":true,)"
        R"("routingFolderNesting":true,"trimOverlappingClips":false)";
    struct Case {
        const char* name;
        std::string payload;
        std::string code;
        std::string message;
    };
    // The start common to all messages about options; what follows names the place within the
    // payload and the rule it breaks.
    const std::string options = "Invalid engine protocol options: ";
    // None of the sources exists, so each message also shows that the request is refused before
    // its source is read. From version 3 on, each case satisfies the rules of the versions before
    // it and breaks one of its own. The NUL is written as an escape: the line itself is then
    // accepted, and it is the path that is refused.
    const Case cases[] = {
        {"same paths", convertPayload(folder / "a.rpp", folder / "a.rpp"), "invalid-target-path",
         "The source and target paths must be different."},
        {"same format in another case", convertPayload(folder / "a.rpp", folder / "b.RPP"), "invalid-target-format",
         "The source and target formats must be different."},
        {"format no writer has", convertPayload(folder / "a.ptx", folder / "b.wav"), "unsupported-target-format",
         "This engine stage cannot write the requested project format."},
        {"NUL inside the source path",
         R"({"sourcePath":"/etc/passwd\u0000.rpp","targetPath":")" + (folder / "b.ptx").string() +
             R"(","optionsVersion":1,"options":{}})",
         "request-failed", options + "$.sourcePath (expected a path: a string without NUL)."},
        {"version 1 with a second key", convertPayload(folder / "a.ptx", folder / "b.rpp", 1,
                                                       R"({"copyMedia":true,"copyVideo":true})"),
         "request-failed", options + "$.options.copyVideo (not a key of options version 1)."},
        {"version 2 with a missing switch", convertPayload(folder / "a.ptx", folder / "b.rpp", 2,
                                                           R"({"copyMedia":true,"copyVideo":true,"trackData":{"playlistsFromLanes":true}})"),
         "request-failed", options + "$.options.trackData.hardwareOutputBuses (missing; options version 2 requires it)."},
        {"version 3 with an unknown projection",
         convertPayload(folder / "a.ptx", folder / "b.rpp", 3,
                        R"({"copyMedia":true,"copyVideo":true,"trackData":{)" + switches +
                            R"(,"alternativesProjection":"takesToTracks"}})"),
         "request-failed",
         options + R"($.options.trackData.alternativesProjection (expected "versionsToPlaylists", "takesToPlaylists" or "off").)"},
        {"version 4 without folder names",
         convertPayload(folder / "a.ptx", folder / "b.rpp", 4,
                        R"({"copyMedia":true,"copyVideo":true,"trackData":{)" + switches +
                            R"(,"alternativesProjection":"off"}})"),
         "request-failed", options + "$.options.audioFolderName (missing; options version 4 requires it)."},
        {"version 5 with an empty override",
         convertPayload(folder / "a.ptx", folder / "b.rpp", 5,
                        R"({"copyMedia":true,"copyVideo":true,"audioFolderName":"A","videoFolderName":"V",)"
                        R"("mediaPathOverrides":{"id-1":""},"trackData":{)" + switches +
                            R"(,"alternativesProjection":"off"}})"),
         "request-failed",
         options + "$.options.mediaPathOverrides.id-1 (expected the path of a file: a non-empty string without NUL)."},
    };
    // All cases run on one engine, as a refused conversion leaves it ready for the next.
    EngineProcess engine = start();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string requestID = std::string("v").append(std::to_string(++n));
        engine.sendLine(requestLine(requestID, "convert", c.payload));
        const std::vector<Envelope> events = engine.readUntilResult(requestID);
        // A refused conversion still counts as a job: it reports its start and its end before the
        // diagnostic and the result, which carry the same code.
        EXPECT_EQ(describeAll(events),
                  (std::vector<std::string>{"progress " + requestID + " convert 0", "progress " + requestID + " convert 1",
                                            "diagnostic " + requestID + " " + c.code,
                                            "result " + requestID + " failed " + c.code}));
        EXPECT_EQ(failureMessage(events), c.message);
    }
    EXPECT_EQ(engine.waitForExit(), 0);
    EXPECT_FALSE(fs::exists(folder / "data")) << "a failed job wrote a receipt";
}

// Every real REAPER project is inspected through the program itself; the counts
// of three of them are pinned (counted from the project texts: every TRACK is a
// track, plus the "MASTER" routing folder when tracks feed the master; fades are
// one per item edge, a crossfade counted once; a region is one marker; the media
// files are not beside the projects, so every pool file is missing).
TEST_F(EngineProcessTest, InspectsEveryRealREAPERProjectAndLeavesNoInterchangeFile) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Counts {
        // The table below fills these by position, so their order must not change without it.
        std::int64_t tracks, audioClips, midiClips, fades, markers, tempoPoints, poolFiles, missingMedia;
    };
    // The fades follow from the clips: 2 audio clips give 4 fades and 3 give 6, two edges each. In
    // those two projects every audio clip also has a pool file of its own, and the missing media
    // equal the pool files.
    const std::map<std::string, Counts> pinned = {
        {"shreyasgune-reaper_projects__dukh-central.rpp", {4, 2, 0, 4, 0, 1, 2, 2}},
        {"12spk-measure__audio.rpp", {5, 3, 0, 6, 2, 1, 3, 3}},
        {"shreyasgune-reaper_projects__jeevs-in-peril-prog.rpp", {1, 0, 61, 0, 0, 5, 0, 0}},
    };
    const std::vector<fs::path> projects = SharedFixtures::corpusFiles("rpp", ".rpp");
    // Without a lower bound, an empty or misplaced collection would let the loop pass with nothing
    // inspected.
    ASSERT_GE(projects.size(), 30u);

    EngineProcess engine = start();
    int request = 0;
    std::size_t countsChecked = 0;
    for (const fs::path& project : projects) {
        SCOPED_TRACE(project.filename().string());
        const std::string id = "i" + std::to_string(++request);
        engine.sendLine(requestLine(id, "inspect", R"({"sourcePath":")" + project.string() + R"("})"));
        const std::vector<Envelope> events = engine.readUntilResult(id);
        // Stops the test on failure, because the details read below exist only in a successful
        // result.
        ASSERT_EQ(describe(events.back()), "result " + id + " succeeded");
        const auto found = pinned.find(project.filename().string());
        // Projects without pinned counts only have to be inspected successfully.
        if (found == pinned.end()) continue;
        const VantrelEngineProtocol::Object& details = *events.back().payload.at("details").asObject();
        const Counts& want = found->second;
        EXPECT_EQ(details.at("sourceFormat"), Value("rpp"));
        EXPECT_EQ(details.at("trackCount"), Value(want.tracks));
        EXPECT_EQ(details.at("audioClipCount"), Value(want.audioClips));
        EXPECT_EQ(details.at("midiClipCount"), Value(want.midiClips));
        EXPECT_EQ(details.at("fadeCount"), Value(want.fades));
        EXPECT_EQ(details.at("markerCount"), Value(want.markers));
        EXPECT_EQ(details.at("tempoPointCount"), Value(want.tempoPoints));
        EXPECT_EQ(details.at("poolFileCount"), Value(want.poolFiles));
        EXPECT_EQ(details.at("unavailableMediaCount"), Value(want.missingMedia));
        ++countsChecked;
    }
    // Shows that each pinned project was really met; a renamed file would otherwise drop its
    // counts unnoticed.
    EXPECT_EQ(countsChecked, pinned.size());
    engine.closeInput();
    EXPECT_EQ(engine.waitForExit(), 0);
    // Checked after the engine has exited, for all the inspections together.
    EXPECT_TRUE(fs::is_empty(home.path)) << "a scratch interchange file was left in the temporary folder";
}

// A REAPER project whose missing media make the "inspect" answer longer than a
// protocol line may be.
fs::path projectWithManyMissingFiles(const fs::path& folder) {
    // The number at the start of each file name makes the 3,000 names different, so none are
    // merged into one pool file. The 200 letters after it bring the names alone to more than
    // 600,000 bytes.
    std::string text = "<REAPER_PROJECT 0.1 \"6.29/linux\" 1\n  SAMPLERATE 48000 0 0\n  <TRACK\n    NAME \"T\"\n";
    for (int i = 0; i < 3'000; ++i) {
        text += "    <ITEM\n      POSITION " + std::to_string(i) + "\n      LENGTH 1\n      <SOURCE WAVE\n        FILE \"" +
                std::to_string(i) + std::string(200, 'x') + ".wav\"\n      >\n    >\n";
    }
    text += "  >\n>\n";
    const fs::path project = folder / "many.rpp";
    std::ofstream(project, std::ios::binary) << text;
    return project;
}

TEST_F(EngineProcessTest, AnAnswerOverTheLineLimitListsWhatFitsAndSaysWhatWasLeftOut) {
    const fs::path project = projectWithManyMissingFiles(home.path);
    EngineProcess engine = start();
    engine.sendLine(requestLine("i1", "inspect", R"({"sourcePath":")" + project.string() + R"("})"));
    const std::vector<Envelope> events = engine.readUntilResult("i1");
    // The shortened answer still counts as a success; the diagnostic before the result only tells
    // that something was left out.
    EXPECT_EQ(describeAll(events), (std::vector<std::string>{"progress i1 inspect 0", "progress i1 inspect 1",
                                                             "diagnostic i1 answer-truncated",
                                                             "result i1 succeeded"}));
    const Object& details = *events.back().payload.at("details").asObject();
    // The counts are not shortened with the list: they still give all 3,000 files.
    EXPECT_EQ(details.at("unavailableMediaCount"), Value(3'000));
    EXPECT_EQ(details.at("poolFileCount"), Value(3'000));
    const std::size_t listed = details.at("missingMedia").asArray()->size();
    // The exact number depends on the length of the project's path, so only a range is pinned: a
    // good part of the list has to fit, but not all of it.
    EXPECT_GT(listed, 1'000u);
    EXPECT_LT(listed, 3'000u);
    // The number left out has to agree with the list itself: with 2,400 entries listed, the
    // message must say 600.
    EXPECT_THAT(failureMessage(events),
                testing::HasSubstr("\"missingMedia\": " + std::to_string(3'000 - listed) + " of its 3000 entries were left out"));

    // The engine goes on after a shortened answer; the protocol was kept, so there is nothing to
    // end it for.
    engine.sendLine(requestLine("h1", "hello", R"({"supportedVersions":[1]})"));
    EXPECT_EQ(describe(engine.readEvent()), "hello h1");
    EXPECT_EQ(engine.waitForExit(), 0);
    EXPECT_EQ(engine.standardError(), "");
}

TEST_F(EngineProcessTest, ClosedOutputEndsTheEngineWithExitCode66) {
    EngineProcess engine = start();
    // Closed before the request is sent, so the engine finds out when it tries to write its
    // answer.
    engine.closeOutput();
    engine.sendLine(requestLine("h1", "hello", R"({"supportedVersions":[1]})"));
    // A code of its own, apart from 64 for a refused invocation and 65 for a refused line. With
    // the output gone, standard error is the only place left for the reason.
    EXPECT_EQ(engine.waitForExit(), 66);
    EXPECT_EQ(engine.standardError(), "Vantrel.Engine protocol output failed.\n");
}

}  // namespace
