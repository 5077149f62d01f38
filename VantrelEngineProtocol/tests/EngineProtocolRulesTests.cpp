/*
 * Runs hand-written JSON payloads through the line decoder and then `validate`, and checks which
 * ones pass in each direction. The payload tests are tables: each row becomes an envelope, and
 * `expectRules` demands either no exception or one exact error. A last test leaves the tables to
 * check request ID spelling, the precedence of the version check, and a request type sent as an
 * event.
 */
#include "VantrelEngineProtocol/ContractError.h"
#include "VantrelEngineProtocol/EngineProtocolCodec.h"
#include "VantrelEngineProtocol/EngineProtocolRules.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// A known false positive of GCC 12: std::operator+(const char*, std::string&&) inlined here "may overlap" in memcpy
// (GCC bug 105651).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

using namespace VantrelEngineProtocol;

// Splices the arguments into the line unescaped, so `payload` must already be JSON text and
// `requestID` must need no escaping. An envelope that should break a rule the decoder might also
// enforce is better altered after this call, as the version test does.
Envelope envelope(std::string_view type, std::string_view payload, std::string_view requestID = "r1") {
    return decodeLine(std::string(R"({"protocolVersion":1,"requestID":")") + std::string(requestID) + R"(","type":")" +
                      std::string(type) + R"(","payload":)" + std::string(payload) + "}");
}

// `payload` is an owned string because some rows are assembled at run time; `type` only ever
// points at a literal.
struct Case {
    const char* type;
    std::string payload;
    bool passes;
};

// A refused row must fail for the right reason: `{"cancel", {"targetRequestID":7}, false}` passes
// only if a ContractError with code `invalidPayload` and the text "invalid cancel payload" is
// thrown. Decoding happens inside the same checks, so a row whose JSON does not decode fails the
// test too.
void expectRules(Direction direction, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        // Some payloads exceed 16 KiB, so the trace shows just the first 120 bytes.
        SCOPED_TRACE(std::string(c.type) + " " + c.payload.substr(0, 120));
        if (c.passes) {
            EXPECT_NO_THROW(validate(envelope(c.type, c.payload), direction));
            continue;
        }
        try {
            validate(envelope(c.type, c.payload), direction);
            // Records a failure without leaving the function, so the remaining rows still run.
            ADD_FAILURE() << "payload was accepted";
        } catch (const ContractError& error) {
            EXPECT_EQ(error.code, ContractError::Code::invalidPayload);
            EXPECT_EQ(error.what(), "invalid " + std::string(c.type) + " payload");
        }
    }
}

// `bytes` counts the text between the quotes, which is what the length limits measure:
// `quoted(128)` is 130 characters of JSON but a 128-byte value.
std::string quoted(std::size_t bytes) {
    return "\"" + std::string(bytes, 'a') + "\"";
}

// Limits are pinned from both sides: 16,384 bytes pass for `client` and 16,385 do not, 128 pass
// for `targetRequestID` and 129 do not, and `optionsVersion` 5 passes while 0 and 6 do not. When a
// limit moves, both of its rows must move.
TEST(EngineProtocolRules, RequestPayloads) {
    // Object members without the braces, so that rows can add `searchFolders` or leave it out. The
    // row that closes the object straight away shows the member is required, though its list may
    // be empty. The doubled backslashes are JSON escapes, since a raw literal keeps both.
    const std::string relink =
        R"("sourcePath":"C:\\Sessions\\source.ptx","matchKey":"name","matchFormat":true,"matchDuration":true)";
    // The inside of the `options` object; in the row using it, the closing "}}" ends first
    // `options` and then the payload.
    const std::string v4 =
        R"("copyMedia":true,"copyVideo":true,"audioFolderName":"A","videoFolderName":"V","trackData":{"alternativesProjection":"takesToPlaylists"})";
    expectRules(Direction::request,
                {
                    {"hello", R"({"supportedVersions":[1],"client":"Vantrel"})", true},
                    {"hello", R"({"supportedVersions":[0]})", true},
                    {"hello", R"({"supportedVersions":[]})", false},
                    {"hello", R"({"supportedVersions":[1,2.5]})", false},
                    {"hello", R"({"supportedVersions":[1],"client":""})", false},
                    {"hello", R"({"supportedVersions":[1],"client":)" + quoted(16'384) + "}", true},
                    {"hello", R"({"supportedVersions":[1],"client":)" + quoted(16'385) + "}", false},
                    {"hello", R"({"supportedVersions":[1],"extra":1})", false},
                    {"capabilities", "{}", true},
                    {"capabilities", R"({"extra":true})", false},
                    {"inspect", R"({"sourcePath":"C:\\Sessions\\source.ptx"})", true},
                    {"inspect", R"({"sourcePath":)" + quoted(16'385) + "}", false},
                    {"relinkPreview", "{" + relink + R"(,"searchFolders":["C:\\Media"]})", true},
                    {"relinkPreview", "{" + relink + R"(,"searchFolders":[]})", true},
                    {"relinkPreview", "{" + relink + "}", false},
                    {"relinkPreview", "{" + relink + R"(,"searchFolders":[""]})", false},
                    {"relinkPreview",
                     R"({"sourcePath":"s","searchFolders":[],"matchKey":"Name","matchFormat":true,"matchDuration":true})",
                     false},
                    {"relinkPreview",
                     R"({"sourcePath":"s","searchFolders":[],"matchKey":"name","matchFormat":"true","matchDuration":true})",
                     false},
                    {"preflight", R"({"sourcePath":"a.ptx","targetPath":"a.rpp","optionsVersion":1,"options":{"copyMedia":false}})", true},
                    {"convert", R"({"sourcePath":"a.ptx","targetPath":"a.rpp","optionsVersion":1,"options":{"copyMedia":false}})", true},
                    {"preflight", R"({"sourcePath":"a.ptx","targetPath":"a.rpp","optionsVersion":4,"options":{)" + v4 + "}}", true},
                    {"preflight", R"({"sourcePath":"a.ptx","targetPath":"a.rpp","optionsVersion":5,"options":{}})", true},
                    {"preflight", R"({"sourcePath":"a.ptx","targetPath":"a.rpp","optionsVersion":6,"options":{}})", false},
                    {"preflight", R"({"sourcePath":"a.ptx","targetPath":"a.rpp","optionsVersion":0,"options":{}})", false},
                    {"preflight", R"({"sourcePath":"a.ptx","targetPath":"a.rpp","optionsVersion":1,"options":[]})", false},
                    {"convert", R"({"sourcePath":"a.ptx","targetPath":"","optionsVersion":1,"options":{}})", false},
                    {"cancel", R"({"targetRequestID":"w3-convert"})", true},
                    {"cancel", R"({"targetRequestID":"w3 convert"})", false},
                    {"cancel", R"({"targetRequestID":)" + quoted(128) + "}", true},
                    {"cancel", R"({"targetRequestID":)" + quoted(129) + "}", false},
                    {"cancel", R"({"targetRequestID":7})", false},
                });
}

// `hello` and `capabilities` carry other members here than as requests, so the direction selects
// the rules. For `progress`, `completed` may equal `total`, even at 0 of 0, but not exceed it: 5
// of 4 is refused. `outputPath` may be missing from a `result` but not empty.
TEST(EngineProtocolRules, EventPayloads) {
    expectRules(Direction::event,
                {
                    {"hello", R"({"engineVersion":"1.7.50","supportedVersions":[1]})", true},
                    {"capabilities", R"({"sourceFormats":["ptx"],"targetFormats":[],"operations":["inspect"]})", true},
                    {"capabilities", R"({"sourceFormats":["ptx"],"targetFormats":[""],"operations":[]})", false},
                    {"progress", R"({"phase":"read-source","completed":1,"total":4,"code":"source-read"})", true},
                    {"progress", R"({"phase":"p","completed":1,"total":1})", true},
                    {"progress", R"({"phase":"p","completed":0,"total":0})", true},
                    {"progress", R"({"phase":"p","completed":5,"total":4})", false},
                    {"progress", R"({"phase":"p","completed":-1,"total":4})", false},
                    {"progress", R"({"phase":"p","completed":1.5,"total":4})", false},
                    {"diagnostic", R"({"severity":"warning","code":"media-offline","details":{"count":2}})", true},
                    {"diagnostic", R"({"severity":"fatal","code":"c"})", false},
                    {"diagnostic", R"({"severity":"info","code":"c","details":"text"})", false},
                    {"result", R"({"status":"succeeded","outputPath":"C:\\t.rpp","receiptPath":"r.json","details":{}})", true},
                    {"result", R"({"status":"ok"})", false},
                    {"result", R"({"status":"failed","outputPath":""})", false},
                    {"result", R"({"status":"cancelled"})", true},
                });
}

TEST(EngineProtocolRules, ChecksVersionThenRequestIDThenType) {
    struct IDCase {
        const char* requestID;
        bool passes;
    };
    // The bytes C3 A9 are "é" in UTF-8: a letter outside ASCII is refused, as are a slash and an
    // empty ID.
    for (const IDCase& c : {IDCase{"x", true}, IDCase{"A-z_0.9", true}, IDCase{"a/b", false},
                            IDCase{"caf\xC3\xA9", false}, IDCase{"", false}}) {
        SCOPED_TRACE(c.requestID);
        EXPECT_EQ(isRequestID(c.requestID), c.passes);
    }
    // Built valid and then spoiled, so the faults reach `validate` without passing the decoder.
    // Version, request ID and type are all unacceptable at once; whichever error comes out shows
    // which check ran first.
    Envelope wrongVersion = envelope("shell", "{}", "a_b");
    wrongVersion.protocolVersion = 2;
    wrongVersion.requestID = "a/b";
    EXPECT_THROW(
        {
            try {
                validate(wrongVersion, Direction::request);
            } catch (const ContractError& error) {
                EXPECT_EQ(error, ContractError::unsupportedProtocolVersion(2));
                // Rethrown because EXPECT_THROW must see the exception leave the block.
                throw;
            }
        },
        ContractError);
    // The payload suits an `inspect` request, so the direction alone causes the refusal, and it is
    // reported as an unknown message rather than an invalid payload.
    try {
        validate(envelope("inspect", R"({"sourcePath":"a"})"), Direction::event);
        FAIL() << "a request type passed as an event";
    } catch (const ContractError& error) {
        EXPECT_STREQ(error.what(), "unknown engine protocol message inspect");
    }
}

}  // namespace
