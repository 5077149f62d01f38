/*
 * Checks how the options object of a request is decoded in versions 1 to 5, how faulty options are
 * refused, and which media folder names result. The helpers write the options as JSON text and
 * payload() runs it through the protocol's own line decoder, so decodeOptions() receives parsed
 * values. Faults in the shape of the options throw a DispatchError that names a JSON path. An
 * unusable folder name is treated more mildly: it is listed in the decoded options, and the
 * warnings are made from that list.
 */
#include "VantrelEngineProtocol/EngineProtocolCodec.h"
#include "VantrelEngineRuntime/EngineProtocolDispatcherError.h"
#include "VantrelEngineRuntime/EngineProtocolDispatcherOptions.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gtest/gtest.h>

namespace {

using namespace EngineProtocolDispatcher;
using VantrelEngineProtocol::Object;

// Splices the options text in unquoted, so it must be valid JSON but need not be an object: "[]"
// passes the line decoder and is left for decodeOptions() to refuse. The protocolVersion stays 1
// whatever the optionsVersion is.
Object payload(std::int64_t version, const std::string& options) {
    return VantrelEngineProtocol::decodeLine(R"({"protocolVersion":1,"requestID":"r","type":"t","payload":{"optionsVersion":)" +
                                             std::to_string(version) + R"(,"options":)" + options + "}}")
        .payload;
}

std::string allSwitches(bool value, const std::string& projection, const std::string& extra = "") {
    std::string text = "{";
    // Every switch ends in a comma, which stays valid JSON because alternativesProjection follows
    // the last one. The keys come from switchKeys(), so a switch added there reaches these texts
    // by itself.
    for (std::string_view key : TrackDataOptions::switchKeys())
        text.append("\"").append(key).append("\":").append(value ? "true" : "false").append(",");
    return text + R"("alternativesProjection":")" + projection + "\"" + extra + "}";
}

// Writes the six track-data keys of version 2, where two flags stand in place of
// alternativesProjection. Of the four fixed keys only tempoMapAndTimeSignature is false, so the
// tests see both values carried over. Text in extra must bring its own leading comma.
std::string version2TrackData(bool lanes, bool takes, const std::string& extra = "") {
    return std::string(R"({"playlistsFromLanes":)") + (lanes ? "true" : "false") + R"(,"playlistsFromTakes":)" +
           (takes ? "true" : "false") +
           R"(,"trackMarkers":true,"tempoMapAndTimeSignature":false,"skipHiddenTracks":true,"hardwareOutputBuses":true)" +
           extra + "}";
}

TEST(EngineProtocolDispatcherOptions, DecodesEachVersion) {
    const Options v1Empty = decodeOptions(payload(1, "{}"));
    EXPECT_EQ(v1Empty, Options{});

    // Version 1 has no copyVideo key, yet the decoded options must carry a value for it: true when
    // copyMedia is true.
    const Options v1Copy = decodeOptions(payload(1, R"({"copyMedia":true})"));
    EXPECT_TRUE(v1Copy.copyMedia);
    EXPECT_TRUE(v1Copy.copyVideo);

    const Options v2Off = decodeOptions(
        payload(2, R"({"copyMedia":true,"copyVideo":false,"trackData":)" + version2TrackData(false, false) + "}"));
    EXPECT_EQ(v2Off.trackData.alternativesProjection, AlternativesProjection::off);
    EXPECT_TRUE(v2Off.trackData.skipHiddenTracks);
    EXPECT_FALSE(v2Off.trackData.tempoMapAndTimeSignature);
    // Version 2 text cannot state these two switches, so the decoder has to supply them: trimming
    // off, clip gain on.
    EXPECT_FALSE(v2Off.trackData.trimOverlappingClips);
    EXPECT_TRUE(v2Off.trackData.clipGain);
    const Options v2Lanes = decodeOptions(
        payload(2, R"({"copyMedia":true,"copyVideo":false,"trackData":)" + version2TrackData(true, false) + "}"));
    EXPECT_EQ(v2Lanes.trackData.alternativesProjection, AlternativesProjection::versionsToPlaylists);

    // From version 3 the projection is named directly instead of through the two flags. Folder
    // names are not yet keys, so audioFolderName has to stay without a value.
    const Options v3 = decodeOptions(
        payload(3, R"({"copyMedia":false,"copyVideo":true,"trackData":)" + allSwitches(false, "takesToPlaylists") + "}"));
    EXPECT_FALSE(v3.trackData.clipsAndMedia);
    EXPECT_FALSE(v3.trackData.routingFolderNesting);
    EXPECT_EQ(v3.trackData.alternativesProjection, AlternativesProjection::takesToPlaylists);
    EXPECT_EQ(v3.audioFolderName, std::nullopt);

    // The folder name is stored without its outer spaces. With both names usable,
    // mediaFolderNames() returns them instead of the ptx defaults.
    const Options v5 = decodeOptions(payload(
        5, R"({"copyMedia":true,"copyVideo":true,"audioFolderName":"  Production Audio  ","videoFolderName":"V",)"
           R"("mediaPathOverrides":{"source-owner-001":"/media/replacement.wav"},"trackData":)" +
               allSwitches(true, "off") + "}"));
    EXPECT_EQ(v5.audioFolderName, "Production Audio");
    EXPECT_EQ(v5.mediaPathOverrides.at("source-owner-001"), std::filesystem::path("/media/replacement.wav"));
    EXPECT_EQ(mediaFolderNames("ptx", v5), (std::pair<std::string, std::string>{"Production Audio", "V"}));
}

// Each refusal names the value at fault by its JSON path in the payload, after the
// message's first words, which hosts match.
TEST(EngineProtocolDispatcherOptions, RefusesEveryFaultOfItsVersionNamingThePath) {
    // Both fragments are open at the end: v3Base stops where the track data must follow and
    // v5Names where the overrides object must follow, so each case adds the value and the closing
    // brace.
    const std::string v3Base = R"("copyMedia":false,"copyVideo":false,"trackData":)";
    const std::string v5Names = R"(,"audioFolderName":"A","videoFolderName":"V","mediaPathOverrides":)";
    struct Case {
        const char* name;
        std::int64_t version;
        std::string options;
        std::string message;  // after "Invalid engine protocol options: "
    };
    // Version 4 lacks both folder names, but the message names audioFolderName alone. The
    // number-for-switch case overwrites the first "true" in the text, the value of the first
    // switch key, so its expected path holds only while clipsAndMedia leads switchKeys(). The NUL
    // is a JSON escape inside a raw string and becomes a real NUL only when the line is decoded.
    // Versions 0 and 6 lie just outside the accepted range.
    const Case cases[] = {
        {"version 1 with a second key", 1, R"({"copyMedia":true,"copyVideo":false})",
         "$.options.copyVideo (not a key of options version 1)."},
        {"version 1 copyMedia as text", 1, R"({"copyMedia":"true"})", "$.options.copyMedia (expected a Boolean)."},
        {"version 2 with a seventh track-data key", 2,
         R"({"copyMedia":true,"copyVideo":false,"trackData":)" + version2TrackData(true, true, R"(,"clipGain":true)") + "}",
         "$.options.trackData.clipGain (not a key of options version 2)."},
        {"version 2 missing copyVideo", 2, R"({"copyMedia":true,"trackData":)" + version2TrackData(true, true) + "}",
         "$.options.copyVideo (missing; options version 2 requires it)."},
        {"version 2 track data as array", 2, R"({"copyMedia":true,"copyVideo":false,"trackData":[]})",
         "$.options.trackData (expected an object)."},
        {"version 3 unknown projection", 3, "{" + v3Base + allSwitches(true, "takesToTracks") + "}",
         R"($.options.trackData.alternativesProjection (expected "versionsToPlaylists", "takesToPlaylists" or "off").)"},
        {"version 3 switch as number", 3,
         "{" + v3Base + allSwitches(true, "off").replace(allSwitches(true, "off").find("true"), 4, "1") + "}",
         "$.options.trackData.clipsAndMedia (expected a Boolean)."},
        {"version 3 with a folder name", 3, "{" + v3Base + allSwitches(true, "off") + R"(,"audioFolderName":"A"})",
         "$.options.audioFolderName (not a key of options version 3)."},
        {"version 4 without folder names", 4, "{" + v3Base + allSwitches(true, "off") + "}",
         "$.options.audioFolderName (missing; options version 4 requires it)."},
        {"version 5 override to an empty path", 5, "{" + v3Base + allSwitches(true, "off") + v5Names + R"({"id":""}})",
         "$.options.mediaPathOverrides.id (expected the path of a file: a non-empty string without NUL)."},
        {"version 5 override to a path with a NUL", 5,
         "{" + v3Base + allSwitches(true, "off") + v5Names + R"({"id":"/m/a.wav\u0000.txt"}})",
         "$.options.mediaPathOverrides.id (expected the path of a file: a non-empty string without NUL)."},
        {"version 5 override to a number", 5, "{" + v3Base + allSwitches(true, "off") + v5Names + R"({"id":3}})",
         "$.options.mediaPathOverrides.id (expected the path of a file: a non-empty string without NUL)."},
        {"version 5 override of an empty identity", 5,
         "{" + v3Base + allSwitches(true, "off") + v5Names + R"({"":"/m/a.wav"}})",
         "$.options.mediaPathOverrides (a pool file identity is empty)."},
        {"version 6", 6, "{}", "$.optionsVersion (version 6 is not one of 1 to 5)."},
        {"version 0", 0, "{}", "$.optionsVersion (version 0 is not one of 1 to 5)."},
        {"options as an array", 1, "[]", "$.options (expected an object)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            decodeOptions(payload(c.version, c.options));
            // Reached only when nothing was thrown; without it an accepted fault would pass
            // unnoticed.
            ADD_FAILURE() << "options were accepted";
        } catch (const DispatchError& error) {
            EXPECT_EQ(error.code, DispatchError::Code::invalidOptions);
            EXPECT_EQ(error.what(), "Invalid engine protocol options: " + c.message);
        }
    }
}

TEST(EngineProtocolDispatcherOptions, FolderNamesThatAreNotKeptFallBackToTheTargetDefaults) {
    struct Case {
        const char* name;
        VantrelEngineProtocol::Value value;
        std::optional<std::string> kept;
    };
    // Whitespace at the ends is trimmed, newline included, but a tab inside refuses the name. The
    // length limit lies between 80 bytes, kept, and 81, refused. Two dots refuse a name even in
    // the middle, as in "a..b".
    const Case cases[] = {
        {"trimmed", "  Stems \n", "Stems"},
        {"80 bytes", std::string(80, 'a'), std::string(80, 'a')},
        {"81 bytes", std::string(81, 'a'), std::nullopt},
        {"only spaces", "   ", std::nullopt},
        {"dot dot", "..", std::nullopt},
        {"home", "~media", std::nullopt},
        {"slash", "a/b", std::nullopt},
        {"backslash", "a\\b", std::nullopt},
        {"colon", "a:b", std::nullopt},
        {"two dots inside", "a..b", std::nullopt},
        {"tab inside", "a\tb", std::nullopt},
        {"not a string", 7, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(validatedFolderName(c.value), c.kept);
    }
    // The names are used as a pair: with only the audio name set, even the usable "Stems" gives
    // way to both defaults of the target. For rpp the two defaults are the same folder.
    Options onlyAudio;
    onlyAudio.audioFolderName = "Stems";
    EXPECT_EQ(mediaFolderNames("ptx", onlyAudio), (std::pair<std::string, std::string>{"Audio Files", "Video Files"}));
    EXPECT_EQ(mediaFolderNames("rpp", onlyAudio), (std::pair<std::string, std::string>{"Media", "Media"}));
    EXPECT_EQ(mediaFolderNames("npr", onlyAudio), (std::pair<std::string, std::string>{"Audio", "Video"}));
}

// A folder name that is not kept is not dropped without a word: the options name it,
// and the warning gives the folders used in its place.
TEST(EngineProtocolDispatcherOptions, AFolderNameNotKeptGivesAWarningNamingIt) {
    const std::string base = R"({"copyMedia":true,"copyVideo":true,"trackData":)" + allSwitches(true, "off");
    const Options kept = decodeOptions(payload(4, base + R"(,"audioFolderName":"Stems","videoFolderName":"Picture"})"));
    EXPECT_TRUE(kept.rejectedFolderNames.empty());
    EXPECT_TRUE(rejectedFolderNameWarnings("rpp", kept).empty());

    // Neither name makes decoding throw. The number 7 has no text to report, so it is recorded
    // under its key with an empty name.
    const Options rejected = decodeOptions(payload(4, base + R"(,"audioFolderName":"../up","videoFolderName":7})"));
    EXPECT_EQ(rejected.rejectedFolderNames,
              (std::vector<RejectedFolderName>{{"audioFolderName", "../up"}, {"videoFolderName", ""}}));
    EXPECT_EQ(rejectedFolderNameWarnings("rpp", rejected),
              (std::vector<std::string>{
                  R"(The media folder name "../up" (audioFolderName) is not a usable folder name; the media folders )"
                  R"(beside the target are "Media" and "Media".)",
                  R"(The media folder name "" (videoFolderName) is not a usable folder name; the media folders )"
                  R"(beside the target are "Media" and "Media".)"}));
    EXPECT_EQ(rejectedFolderNameWarnings("ptx", rejected).front(),
              R"(The media folder name "../up" (audioFolderName) is not a usable folder name; the media folders )"
              R"(beside the target are "Audio Files" and "Video Files".)");
}

}  // namespace
