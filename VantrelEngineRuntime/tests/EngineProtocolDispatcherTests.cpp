/*
 * Checks how dispatch() turns one request into its events: the type selects the operation, and a
 * service's answer or exception becomes payloads. The services are lambdas set in JobServices, so
 * no session or project file is needed and each test decides what a job returns or throws. A
 * service left unset makes its operation fail as unavailable. A failure arrives as two events, the
 * diagnostic with the message and then the result with its status, an order failureMessage()
 * relies on.
 */
#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelEngineProtocol/EngineProtocolCodec.h"
#include "VantrelEngineRuntime/EngineProtocolDispatcher.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace EngineProtocolDispatcher;
using VantrelEngineProtocol::Envelope;
using VantrelEngineProtocol::Object;
using VantrelEngineProtocol::Value;

std::string lines(const Events& events) {
    std::string text;
    // No line break is added here: encodeEventLine() ends each line itself, and the expected texts
    // count on that.
    for (const Envelope& event : events)
        text += VantrelEngineProtocol::encodeEventLine(event);
    return text;
}

Envelope request(std::string type, Object payload) {
    return Envelope{.requestID = "r1", .type = std::move(type), .payload = std::move(payload)};
}

// Takes the message from the first event of a failed answer after checking the status in the
// second. A function that returns a value cannot use ASSERT_EQ, so a wrong count returns an empty
// text instead, which keeps the indexing in range and makes the caller's comparison fail as well.
std::string failureMessage(const Events& events) {
    EXPECT_EQ(events.size(), 2u);
    if (events.size() != 2)
        return {};
    EXPECT_EQ(events[1].payload.at("status"), Value("failed"));
    return *events[0].payload.at("details").asObject()->at("message").asString();
}

TEST(EngineProtocolDispatcher, AnswersHelloAndCapabilitiesWithCanonicalLines) {
    // Both answers are compared byte for byte, with the keys in alphabetical order at each level.
    // Neither request needs a token or a service. The engine version is part of the expected text,
    // so a new version has to be entered here too.
    EXPECT_EQ(lines(dispatch(Envelope{.requestID = "h1", .type = "hello", .payload = {{"supportedVersions", VantrelEngineProtocol::Array{1}}}},
                             nullptr, {})),
              R"({"payload":{"engineVersion":"1.7.50","supportedVersions":[1]},"protocolVersion":1,"requestID":"h1","type":"hello"})"
              "\n");
    EXPECT_EQ(lines(dispatch(Envelope{.requestID = "c1", .type = "capabilities", .payload = {}}, nullptr, {})),
              R"({"payload":{"operations":["inspect","preflight","relinkPreview","convert"],"sourceFormats":["ptx","rpp","cpr","npr"],"targetFormats":["ptx","rpp","cpr","npr"]},"protocolVersion":1,"requestID":"c1","type":"capabilities"})"
              "\n");
}

TEST(EngineProtocolDispatcher, InspectAnswersTheSummaryWithOptionalKeysOnlyWhenPresent) {
    JobServices services;
    std::filesystem::path seenSource;
    services.summarize = [&](const std::filesystem::path& source, const Token& token) {
        seenSource = source;
        // The token given to dispatch() has to reach the service.
        EXPECT_TRUE(token);
        return EngineReadSummary{.sourceFormat = "rpp",
                                 .sourceApp = "REAPER 7.0",
                                 .sampleRate = 48000,
                                 .frameRate = "29.97 fps drop",
                                 .trackCount = 2,
                                 .missingMedia = {EngineRelinkItem{.identity = "id-1", .name = "Kick.wav", .kind = "audio"}}};
    };
    const Events events = dispatch(request("inspect", {{"sourcePath", "/s/Song.rpp"}}),
                                   std::make_shared<ConversionCancellationToken>(), services);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(seenSource, "/s/Song.rpp");
    const Object& details = *events[0].payload.at("details").asObject();
    EXPECT_EQ(details.size(), 19u);  // 17 keys, sourceApp and frameRate
    // Left unset in the summary, so their keys must be absent rather than null or zero.
    EXPECT_FALSE(details.contains("bitDepth"));
    EXPECT_FALSE(details.contains("sourceContainer"));
    EXPECT_EQ(details.at("frameRate"), Value("29.97 fps drop"));
    // An item without candidates still carries the key, with an empty array.
    EXPECT_EQ(details.at("missingMedia"),
              Value(VantrelEngineProtocol::Array{Object{{"identity", "id-1"},
                                                        {"name", "Kick.wav"},
                                                        {"kind", "audio"},
                                                        {"candidates", VantrelEngineProtocol::Array{}}}}));
    EXPECT_FALSE(events[0].payload.contains("outputPath"));
}

TEST(EngineProtocolDispatcher, ErrorsInsideAJobBecomeRequestFailed) {
    JobServices services;
    std::vector<std::filesystem::path> seenFolders;
    services.relinkCandidates = [&](const std::filesystem::path&, const std::vector<std::filesystem::path>& folders,
                                    RelinkMatchKey key, bool, bool, const Token&) {
        seenFolders = folders;
        EXPECT_EQ(key, RelinkMatchKey::nameAndID);
        return std::vector<EngineRelinkItem>{};
    };
    // Four paths go in, but the expected message names just the first three: a, b, c.
    services.convert = [](const std::string&, const Object&, const Token&) -> Events {
        throw DispatchError::mediaDestinationConflict({"a", "b", "c", "d"});
    };
    // Throwing here also proves the order of checks: the bad source paths below must give the path
    // message, and would give the cancellation message if the service were called first.
    services.summarize = [](const std::filesystem::path&, const Token&) -> EngineReadSummary {
        throw ConversionCancellationError();
    };

    // A valid payload: an empty list of folders is accepted. Each faulty payload below copies it
    // and spoils one key, so the refusal can be traced to that key.
    const Object relink{{"sourcePath", "/s/a.ptx"}, {"searchFolders", VantrelEngineProtocol::Array{}},
                        {"matchKey", "nameAndID"}, {"matchFormat", true}, {"matchDuration", false}};
    const Events accepted = dispatch(request("relinkPreview", relink), nullptr, services);
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_EQ(accepted[0].payload.at("details"), Value(Object{{"items", VantrelEngineProtocol::Array{}}}));
    EXPECT_TRUE(seenFolders.empty());

    Object emptyFolder = relink;
    emptyFolder["searchFolders"] = VantrelEngineProtocol::Array{""};
    Object folderWithNUL = relink;
    // The length is given because a literal alone would end at the NUL: 6 bytes, the NUL and 2
    // more make 9. The source path below needs 16 for the same reason: 11 + 1 + 4.
    folderWithNUL["searchFolders"] = VantrelEngineProtocol::Array{std::string("/media\0/x", 9)};
    Object noDuration = relink;
    noDuration.erase("matchDuration");
    struct Case {
        const char* name;
        Envelope request;
        std::string message;
    };
    const Case cases[] = {
        {"number as source path", request("inspect", {{"sourcePath", 7}}),
         "Invalid engine protocol options: $.sourcePath (expected a path: a string without NUL)."},
        {"empty search folder", request("relinkPreview", emptyFolder),
         "Invalid engine protocol options: $.searchFolders[0] (expected a folder path: a non-empty string without NUL)."},
        // The system would open "/etc/passwd", not the file the host named.
        {"NUL inside the source path", request("inspect", {{"sourcePath", std::string("/etc/passwd\0.rpp", 16)}}),
         "Invalid engine protocol options: $.sourcePath (expected a path: a string without NUL)."},
        {"NUL inside a search folder", request("relinkPreview", folderWithNUL),
         "Invalid engine protocol options: $.searchFolders[0] (expected a folder path: a non-empty string without NUL)."},
        {"missing matchDuration", request("relinkPreview", noDuration),
         "Invalid engine protocol options: $.matchDuration (missing)."},
        {"cancelled", request("inspect", {{"sourcePath", "/s/a.ptx"}}), "The conversion job was cancelled."},
        {"conflicting media", request("convert", {}),
         "Standalone media destination conflicts with source media: a, b, c"},
        {"service not provided", request("preflight", {}), "The requested engine operation is unavailable."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Events events = dispatch(c.request, nullptr, services);
        EXPECT_EQ(failureMessage(events), c.message);
        // Bad payloads, cancellation, conflicting media and an absent service share this code and
        // differ in the message.
        EXPECT_EQ(events[0].payload.at("code"), Value("request-failed"));
    }
    // A type that is no known operation gets a code of its own.
    EXPECT_EQ(dispatch(request("shell", {}), nullptr, services)[0].payload.at("code"), Value("unsupported-operation"));
}

TEST(EngineProtocolDispatcher, RelinkCandidatesWhosePathIsNotUTF8AreLeftOutAndNamed) {
    JobServices services;
    // The first and last paths are not valid UTF-8: E9 announces a longer sequence that the slash
    // breaks off, and C3 announces a second byte where the path ends. The middle path is valid and
    // must survive.
    services.relinkCandidates = [](const std::filesystem::path&, const std::vector<std::filesystem::path>&,
                                   RelinkMatchKey, bool, bool, const Token&) {
        return std::vector<EngineRelinkItem>{EngineRelinkItem{
            .identity = "id-1",
            .name = "Kick.wav",
            .kind = "audio",
            .candidates = {EngineRelinkCandidate{.path = "/media/sub\xE9/Kick.wav", .matchedByName = true},
                           EngineRelinkCandidate{.path = "/media/ok/Kick.wav", .matchedByName = true},
                           EngineRelinkCandidate{.path = "/media/cut\xC3", .matchedByName = true}}}};
    };
    const Object relink{{"sourcePath", "/s/a.ptx"}, {"searchFolders", VantrelEngineProtocol::Array{"/media"}},
                        {"matchKey", "name"}, {"matchFormat", false}, {"matchDuration", false}};
    const Events events = dispatch(request("relinkPreview", relink), nullptr, services);
    // One diagnostic for each path left out, then the result. The count is asserted because the
    // events are indexed below.
    ASSERT_EQ(events.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(events[i].type, "diagnostic");
        EXPECT_EQ(events[i].payload.at("code"), Value("relink-candidate-skipped"));
    }
    const auto message = [&](std::size_t i) {
        return *events[i].payload.at("details").asObject()->at("message").asString();
    };
    EXPECT_THAT(message(0), ::testing::HasSubstr("'Kick.wav'"));
    // The doubled backslash stands for one in the text: the bad byte is shown as four plain
    // characters, so the message itself stays valid UTF-8.
    EXPECT_THAT(message(0), ::testing::HasSubstr("/media/sub\\xE9/Kick.wav"));
    EXPECT_THAT(message(1), ::testing::HasSubstr("/media/cut\\xC3"));
    // The media item stays in the result although two of its three candidates are gone.
    const Object& item = *events[2].payload.at("details").asObject()->at("items").asArray()->at(0).asObject();
    const auto& candidates = *item.at("candidates").asArray();
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].asObject()->at("path"), Value("/media/ok/Kick.wav"));
}

TEST(EngineProtocolDispatcher, DiagnosticEventsCarryTrackAndClipOnlyWhenKnown) {
    // The entry has a clip but no track, so the line must hold no track key. The position of 1.5
    // seconds does not appear either. The third argument becomes the event's code.
    const Envelope withClip = reportEntryEvent(
        "r1",
        ConversionReportEntry{.severity = EngineDiagnosticSeverity::error, .category = "Fades", .clipName = "Take 2",
                              .positionSeconds = 1.5, .message = "Fade dropped"},
        "source-preflight");
    EXPECT_EQ(lines({withClip}),
              R"({"payload":{"code":"source-preflight","details":{"category":"Fades","clip":"Take 2","message":"Fade dropped"},"severity":"error"},"protocolVersion":1,"requestID":"r1","type":"diagnostic"})"
              "\n");
    const Envelope withTrack = preflightDiagnosticEvent(
        "r1", EngineReadDiagnostic{.severity = EngineDiagnosticSeverity::info, .category = "c", .message = "m", .track = "Bass"});
    // Comparing the whole object also rules out an empty clip key.
    EXPECT_EQ(*withTrack.payload.at("details").asObject(), (Object{{"category", "c"}, {"message", "m"}, {"track", "Bass"}}));
    EXPECT_EQ(withTrack.payload.at("code"), Value("preflight"));
}

}  // namespace
