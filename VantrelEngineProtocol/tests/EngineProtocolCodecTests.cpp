/*
 * Pins down the line codec from both ends: which lines the decoder refuses and with which
 * ContractError, and which exact bytes the encoder writes. Tests with many variants run a table of
 * named cases through one loop, and SCOPED_TRACE puts the case name into the failure message. The
 * calls bound to a direction, such as decodeRequestLine and encodeEventLine, are expected to
 * enforce the message rules, while plain decodeLine and encodeLine also let through messages
 * outside them. The tests share no state, so their order does not matter.
 */
#include "VantrelEngineProtocol/ContractError.h"
#include "VantrelEngineProtocol/EngineProtocolCodec.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace VantrelEngineProtocol;
using Code = ContractError::Code;

// Type and payload are pasted in raw, without escaping or checking, so a case can put broken JSON
// or ill-formed UTF-8 into an otherwise correct line. The request ID is "r1" and the line ends
// with a line feed.
std::string requestLine(std::string_view type, std::string_view payload) {
    return std::string(R"({"protocolVersion":1,"requestID":"r1","type":")") + std::string(type) +
           R"(","payload":)" + std::string(payload) + "}\n";
}

ContractError decodeError(std::string_view line) {
    try {
        decodeRequestLine(line);
    } catch (const ContractError& error) {
        return error;
    }
    // ADD_FAILURE marks the test as failed but lets it go on, which FAIL could not do in a
    // function that returns a value. The error returned below only gives the caller something to
    // compare; even a case that expects emptyLine still fails. The line is cut to 200 bytes
    // because some cases are as long as the line limit.
    ADD_FAILURE() << "line was accepted: " << line.substr(0, 200);
    return ContractError::emptyLine();
}

TEST(EngineProtocolCodec, RefusesMalformedLinesWithTheirOwnError) {
    // The brackets balance, so this is well-formed JSON and only its depth can get it refused.
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    struct Case {
        const char* name;
        std::string line;
        Code code;
        const char* message;
    };
    // Several cases also fix the order of the checks. The over-long line is all spaces and would
    // be malformed JSON if it were parsed, so its size must be checked first. The version 2 line
    // also has a bad request ID and an unknown type, yet the version must be the error reported.
    // The repeated member line has four entries but no payload, so counting entries alone would
    // not catch it. The NUL is added as a one-character std::string because a literal would end
    // there, and the text after it must still count.
    const Case cases[] = {
        {"no bytes", "", Code::emptyLine, "engine protocol line is empty"},
        {"lone line feed", "\n", Code::emptyLine, "engine protocol line is empty"},
        {"one byte over the limit", std::string(maximumLineBytes + 1, ' '), Code::lineTooLarge,
         "engine protocol line exceeds the size limit"},
        {"carriage return only", "\r\n", Code::malformedJSON, "engine protocol line is malformed JSON"},
        {"spaces", "     \n", Code::malformedJSON, "malformed JSON"},
        {"array root", "[1,2]\n", Code::malformedJSON, "malformed JSON"},
        {"bare string", "\"hello\"\n", Code::malformedJSON, "malformed JSON"},
        {"fifth member",
         R"({"protocolVersion":1,"requestID":"x","type":"capabilities","payload":{},"extra":true})", Code::malformedJSON,
         "malformed JSON"},
        {"payload missing", R"({"protocolVersion":1,"requestID":"x","type":"capabilities"})", Code::malformedJSON,
         "malformed JSON"},
        {"payload null", requestLine("capabilities", "null"), Code::malformedJSON, "malformed JSON"},
        {"payload array", requestLine("capabilities", "[]"), Code::malformedJSON, "malformed JSON"},
        {"version as string", R"({"protocolVersion":"1","requestID":"x","type":"capabilities","payload":{}})",
         Code::malformedJSON, "malformed JSON"},
        {"version as fraction", R"({"protocolVersion":1.5,"requestID":"x","type":"capabilities","payload":{}})",
         Code::malformedJSON, "malformed JSON"},
        {"type as number", R"({"protocolVersion":1,"requestID":"x","type":7,"payload":{}})", Code::malformedJSON,
         "malformed JSON"},
        {"repeated member", R"({"protocolVersion":1,"protocolVersion":1,"requestID":"x","type":"capabilities"})",
         Code::malformedJSON, "malformed JSON"},
        {"number beyond double", requestLine("hello", R"({"supportedVersions":[1],"client":1e400})"),
         Code::malformedJSON, "malformed JSON"},
        {"nesting too deep", requestLine("hello", std::string(R"({"supportedVersions":[1],"client":)") + deep + "}"),
         Code::malformedJSON, "malformed JSON"},
        {"ill-formed UTF-8", requestLine("inspect", "{\"sourcePath\":\"a\xC3(.rpp\"}"), Code::malformedJSON,
         "malformed JSON"},
        {"trailing garbage", requestLine("capabilities", "{}") + "x", Code::malformedJSON, "malformed JSON"},
        {"NUL after the object", requestLine("capabilities", "{}") + std::string(1, '\0') + "x", Code::malformedJSON,
         "malformed JSON"},
        {"version 2", R"({"protocolVersion":2,"requestID":"a/b","type":"shell","payload":{}})",
         Code::unsupportedProtocolVersion, "unsupported engine protocol version 2"},
        {"bad request ID", R"({"protocolVersion":1,"requestID":"a/b","type":"capabilities","payload":{}})",
         Code::invalidRequestID, "invalid engine protocol request ID"},
        {"unknown type", requestLine("shell", "{}"), Code::unknownMessage, "unknown engine protocol message shell"},
        {"payload against its rule", requestLine("capabilities", R"({"extra":true})"), Code::invalidPayload,
         "invalid capabilities payload"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ContractError error = decodeError(c.line);
        EXPECT_EQ(error.code, c.code);
        // A substring is enough, so most cases give only the telling part of the message.
        EXPECT_THAT(error.what(), testing::HasSubstr(c.message));
    }
}

// Builds a valid line of exactly the limit, then one a single byte longer, so that an off-by-one
// in either direction shows.
TEST(EngineProtocolCodec, LineLimitCountsTheLineFeed) {
    const std::string body = requestLine("capabilities", "{}");
    std::string exact = body.substr(0, body.size() - 1);
    // Spaces after the object are JSON whitespace, so the padding changes the size and not the
    // meaning. One byte is held back for the line feed added next.
    exact.append(maximumLineBytes - 1 - exact.size(), ' ');
    exact += '\n';
    ASSERT_EQ(exact.size(), maximumLineBytes);
    EXPECT_EQ(decodeRequestLine(exact).type, "capabilities");

    // The line feed gives way to a space and a new line feed, one byte more in total. Without its
    // line feed this line is exactly at the limit, so a check that left the line feed out would
    // accept it.
    std::string over = exact.substr(0, exact.size() - 1) + " \n";
    EXPECT_EQ(decodeError(over).code, Code::lineTooLarge);
}

TEST(EngineProtocolCodec, DecodesEnvelopeAndValueKinds) {
    const std::string line =
        R"({"protocolVersion":1,"requestID":"x","type":"hello","payload":{"supportedVersions":[3,2.5,9223372036854775808,-4],"client":"C:/Media \u00e9"}})";
    // The line end may be absent, a line feed or a carriage return with line feed, and spaces
    // around the object are allowed. All four forms must give the same envelope.
    for (const std::string& variant : {line, line + "\n", line + "\r\n", std::string("  ").append(line).append("  \n")}) {
        const Envelope envelope = decodeLine(variant);
        EXPECT_EQ(envelope.protocolVersion, 1);
        EXPECT_EQ(envelope.requestID, "x");
        EXPECT_EQ(envelope.type, "hello");
        const Array& versions = *envelope.payload.at("supportedVersions").asArray();
        EXPECT_EQ(versions[0], Value(3));
        EXPECT_EQ(versions[1], Value(2.5));
        // 9223372036854775808 is 2 to the power of 63, one more than the largest std::int64_t. It
        // must become a number instead of wrapping round or being refused.
        EXPECT_EQ(versions[2].kind(), Value::Kind::number);
        EXPECT_EQ(versions[3], Value(-4));
        EXPECT_EQ(envelope.payload.at("client"), Value("C:/Media \xC3\xA9"));
    }
    // Type "t" has no rule in either direction, so decodeLine must accept an envelope without
    // looking at its type. The values show that true does not turn into 1 and that 1.0 stays a
    // number although it has no fraction.
    const Envelope kinds = decodeLine(R"({"protocolVersion":1,"requestID":"x","type":"t","payload":{"a":true,"b":null,"c":1.0}})");
    EXPECT_EQ(kinds.payload.at("a"), Value(true));
    EXPECT_NE(kinds.payload.at("a"), Value(1));
    EXPECT_TRUE(kinds.payload.at("b").isNull());
    EXPECT_NE(kinds.payload.at("c"), Value(1));
}

TEST(EngineProtocolCodec, WritesCanonicalLines) {
    // The keys are given out of order on purpose: severity comes first here but last in the
    // written payload. The protocol version is left to its default, which the expected line shows
    // as 1.
    const Envelope diagnostic{.requestID = "protocol",
                              .type = "diagnostic",
                              .payload = {{"severity", "error"},
                                          {"code", "malformed-request"},
                                          {"details", Object{{"message", "Engine protocol request was rejected."}}}}};
    EXPECT_EQ(encodeEventLine(diagnostic),
              R"({"payload":{"code":"malformed-request","details":{"message":"Engine protocol request was rejected."},"severity":"error"},"protocolVersion":1,"requestID":"protocol","type":"diagnostic"})"
              "\n");

    const Envelope result{.requestID = "r",
                          .type = "result",
                          .payload = {{"targetRequestID", "b"},
                                      {"targetPath", "a"},
                                      {"status", "succeeded"},
                                      {"details", Object{{"text", "C:/Media\n\"q\" \\ \x01\t"},
                                                         {"numbers", Array{1, -2, 2.5, true, nullptr}}}}}};
    EXPECT_EQ(encodeLine(result),
              R"({"payload":{"details":{"numbers":[1,-2,2.5,true,null],"text":"C:/Media\n\"q\" \\ \u0001\t"},"status":"succeeded","targetPath":"a","targetRequestID":"b"},"protocolVersion":1,"requestID":"r","type":"result"})"
              "\n");
}

// The encoder repairs text that the decoder would refuse, so a file name in another encoding can
// still be reported in a valid line.
TEST(EngineProtocolCodec, CarriesIllFormedUTF8AsReplacementCharacters) {
    struct Case {
        const char* name;
        std::string text;
        std::string written;
    };
    // The number of replacement characters matters. E2 82 is the start of a valid sequence and
    // becomes one replacement as a whole. In ED A0 80 the second byte may not follow ED, and C0
    // can start no sequence, so there each byte is replaced by itself: three and two replacements.
    const Case cases[] = {
        {"Latin-1 byte in a file name", "/Sessions/Caf\xE9.rpp", "/Sessions/Caf\xEF\xBF\xBD.rpp"},
        {"truncated sequence at the end", "a\xE2\x82", "a\xEF\xBF\xBD"},
        {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"well-formed text stays", "\xE2\x82\xAC \xF0\x9F\x8E\xB5", "\xE2\x82\xAC \xF0\x9F\x8E\xB5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Envelope event{.requestID = "r", .type = "result", .payload = {{"status", "failed"}, {"code", c.text}}};
        const std::string line = encodeEventLine(event);
        EXPECT_THAT(line, testing::HasSubstr("\"code\":\"" + c.written + "\""));
        EXPECT_EQ(*decodeEventLine(line).payload.at("code").asString(), c.written);
    }
}

// Plain bytes are written in runs: each byte that is written otherwise, at
// every place within a run, ends the run before it and starts one after it.
TEST(EngineProtocolCodec, WritesEveryOtherByteAtEveryPlaceOfAPlainRun) {
    struct Case {
        const char* name;
        std::string text;
        std::string written;
    };
    // Delete and the well-formed sequence are expected unchanged: they check that a byte outside
    // printable ASCII is neither escaped nor replaced without need.
    const Case cases[] = {
        {"quote", "\"", "\\\""},
        {"backslash", "\\", "\\\\"},
        {"newline", "\n", "\\n"},
        {"control byte", "\x1f", "\\u001f"},
        {"delete", "\x7f", "\x7f"},
        {"well-formed sequence", "\xC3\xA9", "\xC3\xA9"},
        {"ill-formed byte", "\xE9", "\xEF\xBF\xBD"},
    };
    const std::string run = "Audio/take 1.wav";
    for (const Case& c : cases) {
        // The bound is inclusive, so the byte also lands before the first and after the last plain
        // byte: 17 places for this run of 16.
        for (std::size_t at = 0; at <= run.size(); ++at) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(at));
            const std::string text = run.substr(0, at) + c.text + run.substr(at);
            const Envelope event{.requestID = "r", .type = "result", .payload = {{"status", "failed"}, {"code", text}}};
            // The closing quote and comma are part of the match, so bytes lost or repeated at the
            // end of the last run show up too. The comma is there because code sorts before
            // status.
            EXPECT_THAT(encodeEventLine(event),
                        testing::HasSubstr("\"code\":\"" + run.substr(0, at) + c.written + run.substr(at) + "\","));
        }
    }
}

TEST(EngineProtocolCodec, EventLineLimitAndNonFiniteNumbers) {
    // {"payload":{"status":"failed","code":"…"},"protocolVersion":1,"requestID":"r","type":"result"} + LF
    const std::size_t overhead = encodeLine(Envelope{.requestID = "r",
                                                     .type = "result",
                                                     .payload = {{"status", "failed"}, {"details", Object{{"m", ""}}}}})
                                     .size();
    const auto eventOfSize = [&](std::size_t bytes) {
        return Envelope{.requestID = "r",
                        .type = "result",
                        .payload = {{"status", "failed"}, {"details", Object{{"m", std::string(bytes - overhead, 'x')}}}}};
    };
    EXPECT_EQ(encodeEventLine(eventOfSize(maximumLineBytes)).size(), maximumLineBytes);
    try {
        encodeEventLine(eventOfSize(maximumLineBytes + 1));
        FAIL() << "over-long line was written";
    } catch (const ContractError& error) {
        EXPECT_EQ(error.code, Code::lineTooLarge);
    }

    // JSON has no way to write infinity, so the encoder must throw and not produce a line that no
    // reader could parse.
    const Envelope infinite{.requestID = "r",
                            .type = "result",
                            .payload = {{"status", "failed"},
                                        {"details", Object{{"x", std::numeric_limits<double>::infinity()}}}}};
    EXPECT_THROW(encodeEventLine(infinite), ProtocolEncodingError);
}

TEST(EngineProtocolCodec, RefusesSensitiveKeysInEvents) {
    struct Case {
        const char* name;
        Object details;
        const char* key;
    };
    // The case with two sensitive keys expects "secret", since the search goes down into "a"
    // before it looks at "b". The literal with the Kelvin sign is split in two because "e" is a
    // hexadecimal digit and would otherwise be read as part of the escape before it.
    const Case cases[] = {
        {"direct", Object{{"token", "abc"}}, "token"},
        {"nested arrays", Object{{"items", Array{Array{Object{{"secret", "s"}}}}}}, "secret"},
        {"capitals kept as written", Object{{"Authorization", "Bearer"}}, "Authorization"},
        {"first in key order, depth first", Object{{"a", Object{{"secret", 1}}}, {"b", Object{{"token", 1}}}}, "secret"},
        // The Kelvin sign lower-cases to "k": the key is longer than "token" in bytes.
        {"a letter outside ASCII that lower-cases into a name", Object{{"to\xE2\x84\xAA" "en", 1}},
         "to\xE2\x84\xAA" "en"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Envelope event{.requestID = "r",
                             .type = "diagnostic",
                             .payload = {{"severity", "error"}, {"code", "denied"}, {"details", c.details}}};
        try {
            encodeEventLine(event);
            FAIL() << "sensitive event was written";
        } catch (const ContractError& error) {
            EXPECT_EQ(error.code, Code::sensitiveField);
            EXPECT_EQ(error.what(), "sensitive field " + std::string(c.key) + " is forbidden in engine output");
        }
        try {
            // encodeLine writes the event that encodeEventLine has just refused, which gives the
            // reading side a line to refuse on its own.
            decodeEventLine(encodeLine(event));
            FAIL() << "sensitive event line was accepted";
        } catch (const ContractError& error) {
            EXPECT_EQ(error.carried, c.key);
        }
    }
    // Only whole key names count. The word "token" as a value, and the longer keys "tokens" and
    // "secrets", must pass.
    const Envelope harmless{.requestID = "r",
                            .type = "diagnostic",
                            .payload = {{"severity", "info"},
                                        {"code", "c"},
                                        {"details", Object{{"word", "token"}, {"tokens", 1}, {"secrets", 1}}}}};
    EXPECT_NO_THROW(encodeEventLine(harmless));
}

TEST(EngineProtocolCodec, RoundTripsTheMessagesOfBothDirections) {
    const Object options{{"copyMedia", false}};
    // One request of each type, so a new type needs an entry here. The backslashes in the inspect
    // path also send escaping through both directions.
    const Envelope requests[] = {
        {.requestID = "h1", .type = "hello", .payload = {{"supportedVersions", Array{1}}, {"client", "Vantrel"}}},
        {.requestID = "c1", .type = "capabilities", .payload = {}},
        {.requestID = "i1", .type = "inspect", .payload = {{"sourcePath", "C:\\Sessions\\source.ptx"}}},
        {.requestID = "l1",
         .type = "relinkPreview",
         .payload = {{"sourcePath", "/s/a.ptx"},
                     {"searchFolders", Array{"/m"}},
                     {"matchKey", "name"},
                     {"matchFormat", true},
                     {"matchDuration", false}}},
        {.requestID = "p1",
         .type = "preflight",
         .payload = {{"sourcePath", "a.ptx"}, {"targetPath", "a.rpp"}, {"optionsVersion", 1}, {"options", options}}},
        {.requestID = "v1",
         .type = "convert",
         .payload = {{"sourcePath", "a.ptx"}, {"targetPath", "a.rpp"}, {"optionsVersion", 1}, {"options", options}}},
        {.requestID = "x1", .type = "cancel", .payload = {{"targetRequestID", "v1"}}},
    };
    for (const Envelope& request : requests) {
        SCOPED_TRACE(request.type);
        // Equality includes the kind of each value, so an integer that came back as a number would
        // fail here.
        EXPECT_EQ(decodeRequestLine(encodeRequestLine(request)), request);
    }
    // One event of each type, again with an empty array among the values. Several share the ID
    // "i1", as the events of one request do; each line is coded by itself.
    const Envelope events[] = {
        {.requestID = "h1", .type = "hello", .payload = {{"engineVersion", "1.7.50"}, {"supportedVersions", Array{1}}}},
        {.requestID = "c1",
         .type = "capabilities",
         .payload = {{"sourceFormats", Array{"ptx"}}, {"targetFormats", Array{"rpp"}}, {"operations", Array{}}}},
        {.requestID = "i1",
         .type = "progress",
         .payload = {{"phase", "read-source"}, {"completed", 1}, {"total", 4}, {"code", "source-read"}}},
        {.requestID = "i1",
         .type = "diagnostic",
         .payload = {{"severity", "warning"}, {"code", "media-offline"}, {"details", Object{{"count", 2}}}}},
        {.requestID = "i1",
         .type = "result",
         .payload = {{"status", "succeeded"}, {"outputPath", "/out/t.rpp"}, {"details", Object{{"trackCount", 3}}}}},
    };
    for (const Envelope& event : events) {
        SCOPED_TRACE(event.type);
        EXPECT_EQ(decodeEventLine(encodeEventLine(event)), event);
    }
}

}  // namespace
