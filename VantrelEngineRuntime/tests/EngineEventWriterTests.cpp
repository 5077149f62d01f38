/*
 * Runs the engine's line output and input over real pipes and checks the bytes that come through.
 * The writer tests send events into a pipe, drain it and compare or decode the lines, including an
 * answer that is too long and a pipe without a reader. The framer test feeds text in pieces and
 * takes whole lines out; the reader test checks the chunk sizes and the error for a descriptor
 * that is not open.
 */
#include "VantrelEngineProtocol/EngineProtocolCodec.h"
#include "VantrelEngineRuntime/EngineError.h"
#include "VantrelEngineRuntime/EngineEventWriter.h"
#include "VantrelEngineRuntime/EngineInputReader.h"
#include "VantrelEngineRuntime/EngineProtocolEvents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

using VantrelEngineProtocol::Envelope;
using VantrelEngineProtocol::Object;

// Owns both ends of a pipe. -1 marks an end that is closed or was never opened, so closing twice
// does nothing.
struct Pipe {
    int readEnd = -1;
    int writeEnd = -1;
    Pipe() {
        int fds[2];
        if (::pipe(fds) == 0) {
            readEnd = fds[0];
            writeEnd = fds[1];
        }
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    void closeRead() {
        if (readEnd >= 0)
            ::close(readEnd);
        // Without this the destructor would close the number again, which by then may belong to
        // another open file.
        readEnd = -1;
    }
    void closeWrite() {
        if (writeEnd >= 0)
            ::close(writeEnd);
        writeEnd = -1;
    }
    std::string drain() {
        // read reports the end of the data when no write end is open; with this one open the loop
        // would wait forever. A writer on this pipe cannot be used after draining. Nothing reads
        // earlier, so all output has to fit in the pipe's buffer.
        closeWrite();
        std::string all;
        char buffer[65536];
        ssize_t got;
        // Ends at 0, the end of the data, and at -1, an error.
        while ((got = ::read(readEnd, buffer, sizeof buffer)) > 0)
            all.append(buffer, static_cast<std::size_t>(got));
        return all;
    }
};

std::vector<Envelope> decodedLines(const std::string& output) {
    std::vector<Envelope> events;
    std::size_t start = 0;
    // The newline stays part of the line. For "ab\ncd\n" the pieces are substr(0, 3) and substr(3,
    // 3), and `start` ends at 6, the size.
    for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
        events.push_back(VantrelEngineProtocol::decodeEventLine(output.substr(start, end - start + 1)));
    // Text after the last newline leaves `start` short of the size. Empty output passes and gives
    // no events.
    EXPECT_EQ(start, output.size()) << "output does not end with a whole line";
    return events;
}

TEST(EngineEventWriter, WritesTheProtocolFailurePairAsCanonicalLines) {
    Pipe pipe;
    EngineEventWriter writer(pipe.writeEnd, [] { FAIL() << "output failed"; });
    // nullopt means that the pair was written; a failure comes back as text.
    EXPECT_EQ(writer.writeProtocolFailure("malformed-request", "Engine protocol request was rejected."), std::nullopt);
    EXPECT_EQ(pipe.drain(),
              R"({"payload":{"code":"malformed-request","details":{"message":"Engine protocol request was rejected."},"severity":"error"},"protocolVersion":1,"requestID":"protocol","type":"diagnostic"})"
              "\n"
              R"({"payload":{"code":"malformed-request","status":"failed"},"protocolVersion":1,"requestID":"protocol","type":"result"})"
              "\n");
}

TEST(EngineEventWriter, AnswerThatCannotBeEncodedBecomesRequestFailed) {
    Pipe pipe;
    bool outputFailed = false;
    EngineEventWriter writer(pipe.writeEnd, [&] { outputFailed = true; });
    // The string alone has 1,100,000 bytes, more than the 1,048,576 a line may hold.
    const Envelope oversized = EngineProtocolDispatcher::successResult(
        "i1", std::nullopt, std::nullopt, Object{{"missingMedia", std::string(1'100'000, 'x')}});
    writer.write({EngineProtocolDispatcher::progressEvent("i1", "inspect", 1, 1), oversized});
    // A second request shows that the writer still works after an answer it could not encode.
    writer.write({EngineProtocolDispatcher::progressEvent("i2", "inspect", 0, 1)});

    // Failing to encode is not a failure of the output, so the handler must stay silent.
    EXPECT_FALSE(outputFailed);
    const std::vector<Envelope> events = decodedLines(pipe.drain());
    // One progress event, two events in place of the oversized answer, and the progress event of
    // i2.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].type, "progress");
    EXPECT_EQ(events[1].type, "diagnostic");
    EXPECT_EQ(events[1].payload.at("code"), VantrelEngineProtocol::Value("request-failed"));
    EXPECT_THAT(*events[1].payload.at("details").asObject()->at("message").asString(),
                testing::HasSubstr("engine protocol line exceeds the size limit"));
    EXPECT_EQ(events[2].payload.at("status"), VantrelEngineProtocol::Value("failed"));
    EXPECT_EQ(events[2].requestID, "i1");
    EXPECT_EQ(events[3].requestID, "i2");
}

TEST(EngineEventWriter, FailedWriteCallsTheOutputFailureHandler) {
    // Writing to a pipe without a reader raises SIGPIPE, which ends the process by default.
    // Ignored, it lets the write return an error that the writer can report.
    std::signal(SIGPIPE, SIG_IGN);
    Pipe pipe;
    pipe.closeRead();
    int failures = 0;
    EngineEventWriter writer(pipe.writeEnd, [&] { ++failures; });
    writer.write({EngineProtocolDispatcher::progressEvent("i1", "inspect", 0, 1),
                  EngineProtocolDispatcher::progressEvent("i1", "inspect", 1, 1)});
    // Two events go in with one call, yet the handler runs once, not once per event.
    EXPECT_EQ(failures, 1);
    // value_or turns a missing error into an empty string, which fails the match instead of
    // throwing.
    EXPECT_THAT(writer.writeProtocolFailure("line-too-large", "x").value_or(""),
                testing::HasSubstr("could not write to standard output"));
}

TEST(EngineLineFramer, CutsLinesInOrderAndMeasuresTheRemainder) {
    EngineLineFramer framer;
    // The second line is cut in the middle, so it must be held back until its newline arrives.
    framer.append("{\"a\":1}\n{\"b\"");
    EXPECT_EQ(framer.nextLine(), "{\"a\":1}\n");
    EXPECT_EQ(framer.nextLine(), std::nullopt);
    framer.append(":2}\r\n\n");
    // Joined from two appends. The terminator is returned as received, "\r\n" included, and a
    // blank line counts as a line.
    EXPECT_EQ(framer.nextLine(), "{\"b\":2}\r\n");
    EXPECT_EQ(framer.nextLine(), "\n");
    EXPECT_EQ(framer.nextLine(), std::nullopt);

    // A remainder of exactly the limit is still allowed; the single byte added next takes it over.
    framer.append(std::string(VantrelEngineProtocol::maximumLineBytes, 'x'));
    EXPECT_EQ(framer.nextLine(), std::nullopt);
    EXPECT_FALSE(framer.remainderExceedsLimit());
    framer.append("x");
    EXPECT_EQ(framer.nextLine(), std::nullopt);
    EXPECT_TRUE(framer.remainderExceedsLimit());
    // Hands over the unterminated bytes, which nextLine never returns without a newline.
    EXPECT_EQ(framer.takeRemainder().size(), VantrelEngineProtocol::maximumLineBytes + 1);
}

TEST(EngineInputReader, ReadsOneByteThenWhatThePipeHolds) {
    Pipe pipe;
    const std::string sent(10'000, 'q');
    ASSERT_EQ(::write(pipe.writeEnd, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    // Lets the loop below end: once the data is read, the closed write end makes readChunk return
    // nothing.
    pipe.closeWrite();
    EngineInputReader reader(pipe.readEnd);
    std::string received;
    std::vector<std::size_t> sizes;
    while (auto chunk = reader.readChunk()) {
        sizes.push_back(chunk->size());
        received += *chunk;
    }
    EXPECT_EQ(received, sent);
    // 4,096 + 4,096 + 1,808 = 10,000: full chunks first, then what is left.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{4'096, 4'096, 1'808}));

    // An unusable descriptor has to raise an EngineError and not look like the end of the input.
    EngineInputReader closed(-1);
    try {
        closed.readChunk();
        FAIL() << "no error";
    } catch (const EngineError& error) {
        EXPECT_STREQ(error.what(), "Vantrel.Engine internal input is unavailable.");
    }
}

}  // namespace
