#include "VantrelCore/Codec/QRBSerialization.h"
#include "VantrelCore/Codec/QRBSessionObject.h"
#include "VantrelCore/Codec/testsupport/QRBInOrderReading.h"
#include "VantrelCore/Codec/testsupport/QRBSessionComparison.h"
#include "VantrelCore/Model/testsupport/QRBTestSessions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// Decodes `text` and compares the result with the reading of the whole tree in
// order, down to the sign of a zero.
void expectSameAsWholeTree(const std::string& text) {
    const QRBSerialization::QRBDocument expected = QRBInOrderReading::decode(text);
    const QRBSerialization::QRBDocument actual = QRBSerialization::decode(text);
    EXPECT_EQ(QRBSessionComparison::firstDifference(expected.session, actual.session), std::nullopt);
    EXPECT_EQ(encodeSessionObject(actual.session).dump(), encodeSessionObject(expected.session).dump());
    EXPECT_EQ(actual.audioDir, expected.audioDir);
}

std::string messageOf(const std::string& text) {
    try {
        QRBSerialization::decode(text);
    } catch (const QRBSerialization::QRBError& e) {
        return e.what();
    } catch (const QRBSerialization::JSONError& e) {
        return std::string("JSONError: ") + e.what();
    }
    return "no fault";
}

// A document whose second track holds `clip` and then a plain clip.
std::string documentWithClip(const std::string& clip, const std::string& sessionMembers = "",
                             const std::string& firstTrack = R"({"name": "A"})") {
    return R"({"qrb": 3, "session": {)" + sessionMembers + R"("poolFiles": [{"id": "P1", "path": "a.wav"}], )" +
           R"("tracks": [)" + firstTrack + R"(, {"name": "B", "clips": [)" + clip + R"(, {"start": 200, "end": 300}]}]}})";
}

TEST(QRBTrackReader, ReadsRichSessionsAsTheWholeTreeDoes) {
    const QRBSession large = QRBTestSessions::largeSession({.trackCount = 12, .clipCount = 120, .poolFileCount = 30,
                                                            .markerCount = 5, .midiSourceCount = 4,
                                                            .midiClipCount = 8});
    for (const bool pretty : {false, true}) {
        SCOPED_TRACE(pretty ? "indented" : "compact");
        expectSameAsWholeTree(QRBSerialization::encode(large, "/Audio Files", pretty));
    }
    // Every field set, takes and all.
    expectSameAsWholeTree(QRBSerialization::encode(QRBTestSessions::everyField(), "/Audio Files", true));
}

TEST(QRBTrackReader, ReadsUnusualClipsAsTheWholeTreeDoes) {
    const char* const kClips[] = {
        // Escapes, surrogate pairs and raw UTF-8 in texts and keys.
        R"({"name": "K\u00e9\ud83d\ude00 \"x\"\\\/\n\u0000", "sourceFile": "Kick é 中.wav", "st\u0061rt": 0, "end": 1})",
        // Number spellings: the kind of each literal decides what the mapping keeps.
        R"({"start": -0, "end": 0, "exactStartSamples": -0.0, "pitchSemis": 1e2, "playRate": 0.5E+1, "clipPan": -1,
            "gainDB": "-inf", "exactEndSamples": 18446744073709551616, "exactSourceInSamples": 5e-324,
            "exactSyncOffsetSamples": 123456789.123456789012, "syncOffsetSamples": -9223372036854775808})",
        R"({"start": 0, "end": 9, "gainBreakpoints": [[0, 1, 0], [5, "-inf", 3], [9, -0.0]], "fades": [],
            "color": [0, 128, 255], "muted": false, "loop": true, "preservePitch": true, "chanTargetLane": 0,
            "chanSourceStart": 1, "chanSourceCount": 2, "tickPosition": -5, "sourceIn": 7, "playlistName": "P"})",
        R"({"start": 0, "end": 9, "gainBreakpoints": [], "colorIntent": "sourceDefault", "timebaseMode": "bogus",
            "sourceLane": 3, "compFreshness": 4})",
        R"({"start": 0, "end": 9, "fades": [{"direction": "crossfade", "start": 0, "duration": 0, "sourceIndex": 3,
            "curveSlope": "s_curve", "shape": -3, "curvature": 0.25, "crossfadeMid": 1, "exactDurationSamples": 0.5,
            "crossfadeForm": 2, "presetType": "t", "region": "r"}, {"direction": "up", "start": 9, "duration": 1}]})",
        // Clips the direct reading leaves to the tree: a repeated key (the last
        // wins), an unknown member, takes, values only the lenient mapping reads.
        R"({"start": 5, "end": 9, "start": 0, "fades": [{"direction": "a", "start": 0, "duration": 1, "start": 2}]})",
        R"({"start": 0, "end": 1, "vendor": {"x": [1, {"y": null}]}})",
        R"({"start": 0, "end": 1, "alternatives": {"takes": [{"id": "t", "clip": {"start": 0, "end": 1}}]}})",
        R"({"start": 0, "end": 1, "sourceLane": true, "compFreshness": 2.7, "timebaseMode": 5})",
        "\t{ \"start\" :\r\n 0 , \"end\" : 1 , \"gainBreakpoints\" : [ [ 0 , 1 ] ] }\n",
    };
    for (const char* clip : kClips) {
        SCOPED_TRACE(clip);
        expectSameAsWholeTree(documentWithClip(clip));
    }
    // A "clips" key spelt with an escape is the same member.
    expectSameAsWholeTree(R"({"qrb": 3, "session": {"tracks": [{"cl\u0069ps": [{"start": 0, "end": 1}]}]}})");
}

TEST(QRBTrackReader, FaultsInsideClipsKeepTheirMessageAndPath) {
    const std::string kFades = R"("fades": [{"direction": "fade_in", "start": 0, "duration": 10},
                                            {"direction": "fade_out", "start": 100, "duration": 10}])";
    const auto clip = [&](const std::string& members) {
        return R"({"name": "c0", "start": 0, "end": 100, )" + members + "}";
    };
    const auto fade = [&](const std::string& members) {
        return clip(R"("fades": [{"direction": "fade_in", "start": 0, "duration": 10, )" + members + "}]");
    };
    const std::string kAt = "Invalid .qrb value at $.session.tracks[1].clips[0].";
    struct Case {
        std::string document;
        std::string want;
    };
    const Case kCases[] = {
        {documentWithClip(R"({"start": 0, "end": -1})"), kAt + "end: must not precede start"},
        {documentWithClip(R"({"end": 1, )" + kFades + "}"),
         "Missing required .qrb field at $.session.tracks[1].clips[0].start"},
        {documentWithClip(R"({"start": 1.5, "end": 2})"), kAt + "start (expected integer)"},
        {documentWithClip(R"({"start": 9223372036854775808, "end": 2})"), kAt + "start: integer is out of range"},
        {documentWithClip(clip(R"("name": 5)")), kAt + "name (expected string)"},
        {documentWithClip(clip(R"("muted": 1)")), kAt + "muted (expected boolean)"},
        {documentWithClip(clip(R"("color": [1, 2, 256])")), kAt + "color[2]: must be in 0...255"},
        {documentWithClip(clip(R"("color": [1, 2, 3], "colorIntent": "sourceDefault")")),
         kAt + "colorIntent: must not accompany an explicit color"},
        {documentWithClip(clip(R"("chanSourceCount": 0)")), kAt + "chanSourceCount: must be greater than zero"},
        {documentWithClip(clip(R"("clipPan": 1.5)")), kAt + "clipPan: must be in -1...1"},
        {documentWithClip(clip(R"("playRate": 0)")), kAt + "playRate: must be greater than zero"},
        {documentWithClip(clip(R"("gainBreakpoints": [[0]])")),
         kAt + "gainBreakpoints[0]: must contain exactly 2 or 3 values"},
        {documentWithClip(clip(R"("gainBreakpoints": [[0, "loud"]])")),
         kAt + "gainBreakpoints[0][1]: only the -inf silence sentinel is allowed as a string"},
        {documentWithClip(fade(R"("shape": 3.5)")), kAt + "fades[0].shape: must be in -3...3"},
        {documentWithClip(fade(R"("crossfadeMid": 2)")), kAt + "fades[0].crossfadeMid: must be in 0...1"},
        {documentWithClip(clip(R"("fades": [{"direction": "a", "start": 0, "duration": 1}, {"direction": "b", "start": 0, "duration": -1}])")),
         kAt + "fades[1].duration: must not be negative"},
        {documentWithClip(clip(R"("fades": [{"start": 0, "duration": 1}])")),
         "Missing required .qrb field at $.session.tracks[1].clips[0].fades[0].direction"},
        {documentWithClip(fade(R"("midiNotes": 1)")),
         kAt + "fades[0].midiNotes: inline MIDI payload is not permitted in QRB v2"},
        {documentWithClip("5"), "Invalid .qrb value at $.session.tracks[1].clips[0] (expected object)"},
        // The passes' order decides between two faults: the session's settings
        // come first, and a clip (session pass) beats a MIDI clip (MIDI pass)
        // of an earlier track.
        {documentWithClip(R"({"start": 0, "end": -1})", R"("sampleRate": 0, )"),
         "Invalid .qrb value at $.session.sampleRate: must be greater than zero"},
        {documentWithClip(R"({"start": 0, "end": -1})", "",
                          R"({"midiClips": [{"sourceID": "S", "name": "x", "positionTick": 0, "lengthTick": -1}]})"),
         kAt + "end: must not precede start"},
        {documentWithClip(R"({"start": 0, "end": 3 00})"),
         "JSONError: QRB text is not valid JSON: [json.exception.parse_error.101] parse error at line 1, column 142: "
         "syntax error while parsing object - unexpected number literal; expected '}'"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.document);
        EXPECT_EQ(messageOf(c.document), c.want);
    }
}

// The direct reading of clips and fades repeats the schema's rules for them.
// Generated documents with clip and fade members set to values of every kind
// (valid, out of range, of the wrong kind, oddly spelt) must come out of decode
// exactly as the whole tree's passes and mapping give them: the same document,
// or the same message. A rule changed on one side only shows up here.
TEST(QRBTrackReader, GeneratedClipsDecodeAsTheWholeTreeDoes) {
    const json base = json::parse(R"({"qrb": 3, "audioDir": "/A", "session": {
        "poolFiles": [{"id": "P1", "path": "/A/k.wav"}],
        "tracks": [{"name": "K", "volume": [[0, -3.5]],
          "clips": [{"name": "K1", "sourcePoolID": "P1", "start": 100, "end": 200, "gainDB": -6.25,
                     "fades": [{"direction": "fade_in", "start": 100, "duration": 10, "shape": 1.5}]},
                    {"start": 300, "end": 400, "color": [1, 2, 3], "gainBreakpoints": [[0, 1.5], [10, "-inf", 2]],
                     "fades": [{"direction": "crossfade", "start": 300, "duration": 10, "crossfadeMid": 0.5,
                                "exactDurationSamples": 10.25, "curveSlope": "s_curve", "sourceIndex": 2}]}]}]}})");
    const std::vector<std::string> kValues = {
        "0", "-1", "1", "255", "256", "-0.0", "0.5", "1.0", "3.0", "3.5", "-3.01", "1e300", "5e-324", "1E2", "-0",
        "9223372036854775807", "9223372036854775808", "-9223372036854775809", "18446744073709551616", "\"\"",
        "\"-inf\"", "\"inf\"", "\"sourceDefault\"", "\"time\"", "\"x\\u00e9\"", "true", "false", "null", "[]",
        "[1, 2, 3]", "[0, 0, 256]", "[1, 2]", "[[0, 1]]", "[[0, \"-inf\"]]", "[[0, 1, 2]]", "[[0, 1, 2, 3]]",
        "[[0]]", "[[0.5, 1]]", "[[0, true]]", "{}", "{\"a\": 1}",
        "[{\"direction\": \"fade_in\", \"start\": 0, \"duration\": 1}]",
        "[{\"direction\": \"fade_out\", \"start\": 0, \"duration\": -1}]", "[{\"direction\": \"fade_in\", \"start\": 0}]",
        "[5]", "{\"takes\": [{\"id\": \"t\", \"clip\": {\"start\": 0, \"end\": 1}}], \"activeTakeIndex\": 0}"};
    const std::vector<std::string> kClipKeys = {
        "name", "sourceFile", "sourcePoolID", "start", "end", "sourceIn", "exactStartSamples", "exactEndSamples",
        "exactSourceInSamples", "syncOffsetSamples", "exactSyncOffsetSamples", "tickPosition", "timebaseMode",
        "muted", "loop", "color", "colorIntent", "chanTargetLane", "chanSourceStart", "chanSourceCount", "gainDB",
        "gainBreakpoints", "fades", "playlistName", "playRate", "preservePitch", "pitchSemis", "clipPan",
        "alternatives", "sourceLane", "compFreshness", "unknown", "midiNotes"};
    const std::vector<std::string> kFadeKeys = {"direction", "start", "duration", "sourceIndex", "curveSlope",
                                                "shape", "curvature", "crossfadeMid", "exactDurationSamples",
                                                "crossfadeForm", "presetType", "region", "unknown", "midiControllers"};
    std::mt19937 random(20261216);
    const auto pick = [&](const auto& list) -> const auto& {
        return list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(random)];
    };
    int decoded = 0;
    for (int round = 0; round < 3000; ++round) {
        json document = base;
        json& clips = document["session"]["tracks"][0]["clips"];
        for (int change = 0; change < 1 + round % 3; ++change) {
            json& clip = clips[random() % 2];
            const bool inFade = random() % 3 == 0 && clip["fades"].is_array() && !clip["fades"].empty() &&
                                clip["fades"][0].is_object();
            json& target = inFade ? clip["fades"][0] : clip;
            const std::string& key = pick(inFade ? kFadeKeys : kClipKeys);
            if (random() % 5 == 0) {
                target.erase(key);
            } else {
                target[key] = json::parse(pick(kValues));
            }
        }
        const std::string text = document.dump();
        SCOPED_TRACE(text);
        std::string expected;
        std::optional<QRBSerialization::QRBDocument> whole;
        try {
            whole = QRBInOrderReading::decode(text);
        } catch (const QRBSerialization::QRBError& e) {
            expected = e.what();
            whole.reset();
        }
        try {
            const QRBSerialization::QRBDocument actual = QRBSerialization::decode(text);
            ASSERT_TRUE(whole.has_value()) << "decoded what the passes refuse: " << expected;
            EXPECT_EQ(QRBSessionComparison::firstDifference(whole->session, actual.session), std::nullopt);
            EXPECT_EQ(encodeSessionObject(actual.session).dump(), encodeSessionObject(whole->session).dump());
            ++decoded;
        } catch (const QRBSerialization::QRBError& e) {
            EXPECT_EQ(std::string(e.what()), expected);
        }
    }
    // Both outcomes must be well represented for the comparison to mean much.
    EXPECT_GT(decoded, 300);
    EXPECT_LT(decoded, 2700);
}

}  // namespace

namespace {

// The message of the reading of the whole tree in order, as messageOf words it.
std::string inOrderMessageOf(const std::string& text) {
    try {
        QRBInOrderReading::decode(text);
    } catch (const QRBSerialization::QRBError& e) {
        return e.what();
    } catch (const QRBSerialization::JSONError& e) {
        return std::string("JSONError: ") + e.what();
    }
    return "no fault";
}

// A track's MIDI clips are read straight into records when every member is
// one the description lists, of its kind: clips of every form, valid or with
// a fault of the session pass, of the MIDI pass, a payload key that belongs to
// the source, an inline MIDI key, an unknown, repeated or missing member, or
// with blanks, in a track before another track's faulty clip, come out of
// decode as the reading of the whole tree gives them: the same document, or
// the same message.
TEST(QRBTrackReader, MIDIClipsReadApartDecodeAsTheWholeTreeDoes) {
    const std::string kClip = R"("sourceID": "S", "name": "m", "positionTick": 0, "lengthTick": 10)";
    const std::vector<std::string> kClipLists = {
        "[{" + kClip + "}]",
        "[{" + kClip + R"(, "color": [17, 34, 51], "timebaseMode": "beats", "muted": true, "loop": false,
            "positionSamples": 5, "lengthSamples": 7, "sourceOffsetTick": 3, "sourceOffsetSamples": 1}, {)" + kClip + "}]",
        "[]", "[{}]", "5", "[5]", "[{" + kClip + R"(, "notes": [[0, 60, 10, 100]]}])",
        "[{" + kClip + R"(, "controllers": []}])", "[{" + kClip + R"(, "sysex": []}])",
        "[{" + kClip + R"(, "midiNotes": 1}])", "[{" + kClip + R"(, "vendor": {"midiSysex": 1}}])",
        "[{" + kClip + R"(, "name": "again"}])", R"([{"sourceID": "S", "positionTick": 0, "lengthTick": 10}])",
        "[{" + kClip + R"(, "lengthSamples": -1}])", R"([{"sourceID": "S", "name": "m", "positionTick": 0, "lengthTick": -1}])",
        "[{" + kClip + R"(, "color": [1, 2, 256]}])", "[{" + kClip + R"(, "timebaseMode": 4}])",
        "[{" + kClip + R"(, "muted": 1}])", "[{" + kClip + R"(, "positionTick": 1.5}])",
        R"([ { "sourceID" : "S" , "name" : "m" , "positionTick" : 0 , "lengthTick" : 10 } ])",
    };
    const std::vector<std::string> kLaterTracks = {"", R"(, {"name": "C", "clips": [{"start": 0, "end": -1}]})"};
    std::size_t decoded = 0;
    for (const std::string& clips : kClipLists) {
        for (const std::string& later : kLaterTracks) {
            const std::string text = R"({"qrb": 3, "session": {"midiSources": [{"id": "S", "notes": [[0, 60, 10, 100]]}],
                "tracks": [{"name": "A"}, {"name": "B", "midiClips": )" + clips + "}" + later + "]}}";
            SCOPED_TRACE(text);
            const std::string expected = inOrderMessageOf(text);
            EXPECT_EQ(messageOf(text), expected);
            if (expected == "no fault") {
                expectSameAsWholeTree(text);
                ++decoded;
            }
        }
    }
    EXPECT_GT(decoded, 2u);
}

// Documents with two or more faults in different passes and places, read once:
// each must report the fault the passes in their order meet first, wherever the
// faults stand in the text (tracks are checked as they are read, the rest of the
// session after them).
TEST(QRBTrackReader, ReportsTheFaultThePassesInTheirOrderMeetFirst) {
    const std::string kBadSolo = R"({"solo": 1})";  // session pass
    const std::string kBadState = R"({"inserts": [{"slot": 0, "state": "!"}]})";  // insert-payload pass
    const std::string kInlineNotes = R"({"vendor": {"midiNotes": []}})";  // MIDI pass, the walk
    const std::string kBadMIDIClip =
        R"({"midiClips": [{"sourceID": "S", "name": "x", "positionTick": 0, "lengthTick": -1}]})";  // MIDI pass, clips
    const std::string kAt = "Invalid .qrb value at $.session.";
    const auto document = [](const std::string& session, const std::string& after = "") {
        return R"({"qrb": 3, "session": {)" + session + "}" + after + "}";
    };
    const auto tracks = [](std::initializer_list<std::string> elements) {
        std::string list = R"("tracks": [)";
        for (const std::string& element : elements) {
            list += (list.back() == '[' ? "" : ", ") + element;
        }
        return list + "]";
    };
    struct Case {
        const char* name;
        std::string text;
        std::string want;
    };
    const Case kCases[] = {
        // The text's own faults come before any of its values'.
        {"a syntax fault after a faulty track", document(tracks({kBadSolo}), ", ]"),
         "JSONError: QRB text is not valid JSON: [json.exception.parse_error.101] parse error at line 1, column 50: "
         "syntax error while parsing object key - unexpected ']'; expected string literal"},
        {"a syntax fault in a track read past", document(tracks({kBadSolo, R"({"name": tru})"})),
         "JSONError: QRB text is not valid JSON: [json.exception.parse_error.101] parse error at line 1, column 60: "
         "syntax error while parsing value - invalid literal; last read: '\"name\": tru}'"},
        {"a number too large in a track read past", document(tracks({kBadSolo, R"({"volume": 1e400})"})),
         "JSONError: QRB text is not valid JSON: [json.exception.out_of_range.406] number overflow parsing '1e400'"},
        {"a NUL byte after the document", std::string(document(tracks({kBadSolo}))) + std::string(1, '\0'),
         "JSONError: QRB text is not valid JSON: a NUL byte at byte offset 48"},
        {"the top level after the tracks", document(tracks({kBadSolo}), R"(, "audioDir": 5)"),
         "Invalid .qrb value at $.audioDir (expected string)"},
        // The session pass: the session's own values, then the tracks in order.
        {"a session value after the tracks", document(tracks({kBadSolo}) + R"(, "sampleRate": 0)"),
         kAt + "sampleRate: must be greater than zero"},
        {"a session record after the tracks", document(tracks({kBadSolo}) + R"(, "markers": [5])"),
         kAt + "markers[0] (expected object)"},
        {"an earlier track in the session pass", document(tracks({"{}", kBadSolo, R"({"solo": "x"})"})),
         kAt + "tracks[1].solo (expected boolean)"},
        {"a later track's session pass before earlier tracks' other passes",
         document(tracks({kBadState, kInlineNotes, kBadMIDIClip, "7"})), kAt + "tracks[3] (expected object)"},
        // The insert-payload pass: the master inserts, then the tracks.
        {"master inserts after the tracks",
         document(tracks({kBadState}) + R"(, "masterInserts": [{"slot": 1, "ptSlotBody": "?"}])"),
         kAt + "masterInserts[0].ptSlotBody: invalid Base64"},
        {"a track's payload before an earlier track's MIDI",
         document(tracks({kInlineNotes, kBadMIDIClip, kBadState})), kAt + "tracks[2].inserts[0].state: invalid Base64"},
        // The MIDI pass: the walk in key order (tracks between the keys before
        // and after "tracks"), the MIDI sources, then the tracks' MIDI clips.
        {"a member before \"tracks\" in key order", document(tracks({kInlineNotes}) + R"(, "aside": {"midiSysex": 1})"),
         "Invalid .qrb value at $.session.aside.midiSysex: inline MIDI payload is not permitted in QRB v2"},
        {"a member after \"tracks\" in key order", document(R"("zone": {"midiSysex": 1}, )" + tracks({"{}", kInlineNotes})),
         "Invalid .qrb value at $.session.tracks[1].vendor.midiNotes: inline MIDI payload is not permitted in QRB v2"},
        {"the walk before the MIDI sources",
         document(tracks({kBadMIDIClip, kInlineNotes}) + R"(, "midiSources": [{"id": 5}])"),
         "Invalid .qrb value at $.session.tracks[1].vendor.midiNotes: inline MIDI payload is not permitted in QRB v2"},
        {"the MIDI sources before the tracks' MIDI clips",
         document(tracks({kBadMIDIClip}) + R"(, "midiSources": [{"id": 5}])"),
         kAt + "midiSources[0].id (expected string)"},
        // Within a track, the order of the track's description and of its keys.
        {"a clip before a later field of its track",
         document(tracks({R"({"activePlaylistIndex": -1, "clips": [{"start": 0, "end": 1}, {"start": 0, "end": -1}]})"})),
         kAt + "tracks[0].clips[1].end: must not precede start"},
        {"an earlier field of the track before its clips",
         document(tracks({R"({"clips": [{"start": 0, "end": 1}, {"start": 0, "end": -1}], "volume": 5})"})),
         kAt + "tracks[0].volume (expected array)"},
        {"the walk into clips before later keys of the track",
         document(tracks({R"({"inserts": [{"slot": 0, "midiSysex": 1}], "clips": [{"start": 0, "end": 1}, {"start": 0, "end": 2, "midiNotes": 1}]})"})),
         "Invalid .qrb value at $.session.tracks[0].clips[1].midiNotes: inline MIDI payload is not permitted in QRB v2"},
        {"hostile nesting in a track, then a later track's session pass",
         document(tracks({R"({"vendor": )" + std::string(300, '[') + std::string(300, ']') + "}", kBadSolo})),
         kAt + "tracks[1].solo (expected boolean)"},
        {"hostile nesting in a track",
         document(tracks({R"({"vendor": )" + std::string(300, '[') + std::string(300, ']') + "}"})),
         "Invalid .qrb value at $.session.tracks[0].vendor" + [] {
             std::string path;
             for (int i = 0; i < 254; ++i) path += "[0]";
             return path;
         }() + ": nesting deeper than 256 levels is not supported"},
        // Only the last of repeated members counts, faults and all.
        {"a faulty first track list", document(tracks({kBadSolo}) + ", " + tracks({"{}", kBadState})),
         kAt + "tracks[1].inserts[0].state: invalid Base64"},
        {"a track list that is not a list", document(tracks({"{}"}) + R"(, "tracks": 5)"), kAt + "tracks (expected array)"},
        {"a faulty first session", R"({"qrb": 3, "session": {)" + tracks({kBadSolo}) + R"(}, "session": {"bitDepth": 0}})",
         kAt + "bitDepth: must be greater than zero"},
        {"a faulty first clip list",
         document(tracks({R"({"clips": [{"start": 0, "end": -1}], "clips": [{"start": 0, "end": 1}, 5]})"})),
         kAt + "tracks[0].clips[1] (expected object)"},
        {"a byte order mark", "\xEF\xBB\xBF" + document(tracks({kBadState, kBadSolo})), kAt + "tracks[1].solo (expected boolean)"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messageOf(c.text), c.want);
        EXPECT_EQ(inOrderMessageOf(c.text), c.want);
    }
}

}  // namespace

namespace {

// The session's members in a random order: the order of the text must not
// change which fault a document reports.
std::string documentText(const json& document, std::mt19937& random) {
    std::vector<std::pair<std::string, const json*>> members;
    for (const auto& [key, value] : document["session"].items()) {
        members.emplace_back(key, &value);
    }
    std::shuffle(members.begin(), members.end(), random);
    std::string session = "{";
    for (const auto& [key, value] : members) {
        session += (session.size() > 1 ? ", " : "") + json(key).dump() + ": " + value->dump();
    }
    session += "}";
    return R"({"qrb": 3, "audioDir": "/A", "session": )" + session + "}";
}

// Generated documents with faults of every pass in the session's values, its
// tracks and their clips, inserts and MIDI clips, with the session's members in
// any order: decode must give what the reading of the whole tree in order gives,
// the same document or the same message.
TEST(QRBTrackReader, GeneratedFaultsAcrossPassesDecodeAsTheWholeTreeDoes) {
    const json base = json::parse(R"({"qrb": 3, "session": {
        "sampleRate": 48000, "poolFiles": [{"id": "P1", "path": "/A/k.wav"}],
        "markers": [{"name": "M", "position": 10}],
        "masterInserts": [{"slot": 0, "name": "EQ", "state": "AAEC"}],
        "midiSources": [{"id": "S", "notes": [[0, 60, 10, 100]]}],
        "tracks": [{"name": "A", "inserts": [{"slot": 1, "state": "AAEC"}],
                    "clips": [{"start": 0, "end": 10}, {"start": 20, "end": 30, "gainDB": -3}]},
                   {"name": "B", "midiClips": [{"sourceID": "S", "name": "m", "positionTick": 0, "lengthTick": 10}]},
                   {"name": "C", "clips": [{"start": 5, "end": 6}]}]}})");
    const std::vector<std::string> kValues = {
        "0", "-1", "1.5", "\"!\"", "\"AAEC\"", "true", "null", "[]", "{}", "[5]", "{\"midiNotes\": 1}",
        "[{\"midiSysex\": 1}]", "[{\"slot\": 0, \"state\": \"?\"}]", "[{\"start\": 0, \"end\": -1}]",
        "[{\"sourceID\": \"S\", \"name\": \"m\", \"positionTick\": 0, \"lengthTick\": -1}]", "[{\"id\": 5}]"};
    const std::vector<std::string> kSessionKeys = {"sampleRate", "markers", "masterInserts", "midiSources",
                                                   "poolFiles", "aside", "zone", "midiNotes"};
    const std::vector<std::string> kTrackKeys = {"name", "solo", "volume", "inserts", "clips", "midiClips",
                                                 "activePlaylistIndex", "vendor", "midiControllers"};
    const std::vector<std::string> kInnerKeys = {"start", "end", "state", "slot", "lengthTick", "midiNotes", "gainDB"};
    std::mt19937 random(20261219);
    const auto pick = [&](const auto& list) -> const auto& {
        return list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(random)];
    };
    int decoded = 0;
    for (int round = 0; round < 1500; ++round) {
        json document = base;
        json& session = document["session"];
        for (int change = 0; change < 1 + round % 3; ++change) {
            json* target = &session;
            const std::vector<std::string>* keys = &kSessionKeys;
            const int where = static_cast<int>(random() % 6);
            json& track = session["tracks"][random() % 3];
            if (where >= 2) {
                target = &track;
                keys = &kTrackKeys;
            }
            if (where >= 4) {
                // An element of one of the track's lists, or of the master inserts.
                json* list = &session["masterInserts"];
                for (const char* key : {"clips", "inserts", "midiClips"}) {
                    if (track.contains(key) && track[key].is_array() && !track[key].empty() && random() % 2 == 0) {
                        list = &track[key];
                    }
                }
                if (!list->is_array() || list->empty()) continue;
                target = &(*list)[random() % list->size()];
                keys = &kInnerKeys;
            }
            if (!target->is_object()) continue;
            const std::string& key = pick(*keys);
            if (random() % 6 == 0) {
                target->erase(key);
            } else {
                (*target)[key] = json::parse(pick(kValues));
            }
        }
        const std::string text = documentText(document, random);
        SCOPED_TRACE(text);
        std::optional<QRBSerialization::QRBDocument> whole;
        std::string expected;
        try {
            whole = QRBInOrderReading::decode(text);
        } catch (const QRBSerialization::QRBError& e) {
            expected = e.what();
        }
        try {
            const QRBSerialization::QRBDocument actual = QRBSerialization::decode(text);
            ASSERT_TRUE(whole.has_value()) << "decoded what the passes refuse: " << expected;
            EXPECT_EQ(QRBSessionComparison::firstDifference(whole->session, actual.session), std::nullopt);
            ++decoded;
        } catch (const QRBSerialization::QRBError& e) {
            EXPECT_EQ(std::string(e.what()), expected);
        }
    }
    EXPECT_GT(decoded, 150);
    EXPECT_LT(decoded, 1350);
}

// A track's volume lane is read straight into its record when every row is one
// the schema accepts, and into the track's tree otherwise. Lanes of every form
// (valid, faulty, of the wrong kind, oddly spelt), given once or twice (the last
// wins, whichever way each is read), in a track beside faults of its own, of
// its clips or of an earlier track, must decode as the whole tree in order
// does: the same document, or the same message and path.
TEST(QRBTrackReader, VolumeLanesDecodeAsTheWholeTreeDoes) {
    const std::vector<std::string> kLanes = {
        R"([[0, 1], [5, "-inf", 3], [9, -0.0]])", "[]", R"([[0, 1.5e-3], [1, 2E+1, -7]])", "[[-5, 1]]",
        " [ [ 0 , 1 ] ,\n[ 2 , 0.5 ] ] ", "[[0]]", R"([[0, "loud"]])", "[[1.5, 1]]", "[[0, 1, 2.5]]",
        "[[0, 1], [2]]", "[[9223372036854775808, 1]]", "[[0, 1, 2, 3]]", R"([{"midiNotes": 1}])", "5", "null",
        "{}", R"("-inf")", "[[0, true]]", "[[0, null]]"};
    // Members beside the lane in the same track, before or after it.
    const std::vector<std::string> kNeighbours = {
        "", R"("solo": 1, )", R"("name": 5, )", R"("clips": [{"start": 0, "end": -1}], )",
        R"("inserts": [{"slot": 0, "state": "?"}], )", R"("midiNotes": 1, )", R"("pan": [[0, 101]], )"};
    const std::vector<std::string> kFirstTracks = {R"({"name": "A"})", R"({"name": "A", "mute": [[0, 2]]})"};
    int decoded = 0;
    int refused = 0;
    for (const std::string& firstTrack : kFirstTracks) {
        for (const std::string& neighbour : kNeighbours) {
            for (std::size_t lane = 0; lane < kLanes.size(); ++lane) {
                // The lane alone, then given twice with another lane after it.
                for (const std::size_t again : {kLanes.size(), (lane + 3) % kLanes.size(), (lane + 5) % kLanes.size()}) {
                    std::string track = R"({"name": "B", )" + neighbour + R"("volume": )" + kLanes[lane];
                    if (again < kLanes.size()) track += R"(, "kind": "audio", "volume": )" + kLanes[again];
                    track += R"(, "clips": [{"start": 0, "end": 10}]})";
                    const std::string text = R"({"qrb": 3, "session": {"tracks": [)" + firstTrack + ", " + track +
                                             R"(, {"name": "C", "volume": [[0, 1]]}]}})";
                    SCOPED_TRACE(text);
                    const std::string expected = inOrderMessageOf(text);
                    EXPECT_EQ(messageOf(text), expected);
                    if (expected != "no fault") {
                        ++refused;
                        continue;
                    }
                    ++decoded;
                    expectSameAsWholeTree(text);
                }
            }
        }
    }
    // Both ways are taken: lanes read apart and mapped, and faults reported.
    EXPECT_GT(decoded, 30);
    EXPECT_GT(refused, 300);
}

// Long lists are read element by element into pieces and joined once, and the
// rows of each MIDI source pass through buffers kept from source to source.
// Lists of every length around the pieces' bounds, sources whose rows differ
// in count from the one before (none, one, many; sample rows or not), and a
// refused element first, in the middle or last, must decode as the whole tree
// does: every element once, in its order, with its own rows.
TEST(QRBTrackReader, LongListsDecodeEveryElementOnceInItsOrder) {
    const auto named = [](std::string text, std::size_t i) { return text += std::to_string(i); };
    const auto poolFile = [&](std::size_t i) {
        json file = {{"id", named("P", i)}, {"path", named("/A/f", i) += ".wav"}};
        if (i % 3 == 0) file["channelsHint"] = static_cast<int>(1 + i % 8);
        if (i % 5 == 0) file["regions"] = json::array({{{"name", named("r", i)}, {"startSamples", i}, {"lengthSamples", 7}}});
        return file;
    };
    const auto marker = [&](std::size_t i) { return json{{"name", named("M", i)}, {"position", i * 10}}; };
    const auto midiSource = [&](std::size_t i) {
        json source = {{"id", named("S", i)}, {"lengthTick", 960 + i}};
        const std::size_t count = std::vector<std::size_t>{0, 1, 40, 3, 17}[i % 5];
        json notes = json::array();
        json samples = json::array();
        for (std::size_t n = 0; n < count; ++n) {
            notes.push_back({n * 10 + i, static_cast<int>(30 + (n + i) % 90), 5, static_cast<int>(1 + n % 127)});
            samples.push_back({n * 50 + i, 25});
        }
        source["notes"] = notes;
        if (i % 2 == 0) source["noteSamples"] = samples;
        if (i % 4 == 1) {
            json points = json::array();
            json pointSamples = json::array();
            for (std::size_t p = 0; p < i % 13; ++p) {
                points.push_back({p, static_cast<int>((p + i) % 128)});
                pointSamples.push_back(p * 3);
            }
            source["controllers"] = json::array({{{"ctrlType", 2}, {"ctrlNum", 7}, {"breakpoints", points},
                                                  {"breakpointSamples", pointSamples}},
                                                 {{"ctrlType", 3}, {"ctrlNum", static_cast<int>(i % 128)}}});
        }
        return source;
    };
    struct Case {
        std::size_t count;
        std::optional<std::size_t> refused;  // the element given a value no quick reading takes
    };
    const std::vector<Case> cases = {{1, {}},    {16, {}},   {17, {}},    {1008, {}}, {1009, {}},
                                     {2340, {}}, {2341, {}}, {4700, {}},  {4700, 0},  {4700, 2345},
                                     {4700, 4699}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << ", refused " << c.refused.value_or(c.count));
        json document = {{"qrb", 3}, {"session", {{"sampleRate", 48000}}}};
        json& session = document["session"];
        session["poolFiles"] = json::array();
        session["markers"] = json::array();
        session["midiSources"] = json::array();
        for (std::size_t i = 0; i < c.count; ++i) {
            session["poolFiles"].push_back(poolFile(i));
            session["markers"].push_back(marker(i));
            session["midiSources"].push_back(midiSource(i));
        }
        std::string text = document.dump();
        if (c.refused) {
            // A key given twice: the tree takes the last, the quick reading none,
            // and the whole list is read again as a tree.
            for (const std::string key : {"\"id\":\"P", "\"name\":\"M", "\"id\":\"S"}) {
                const std::string member = named(key, *c.refused) += "\"";
                const std::size_t at = text.find(member + ",");
                ASSERT_NE(at, std::string::npos) << member;
                text.insert(at, member + ",");
            }
        }
        const QRBSerialization::QRBDocument whole = QRBInOrderReading::decode(text);
        const QRBSerialization::QRBDocument actual = QRBSerialization::decode(text);
        ASSERT_EQ(actual.session.poolFiles.size(), c.count);
        ASSERT_EQ(actual.session.midiSources.size(), c.count);
        EXPECT_EQ(QRBSessionComparison::firstDifference(whole.session, actual.session), std::nullopt);
        EXPECT_EQ(encodeSessionObject(actual.session).dump(), encodeSessionObject(whole.session).dump());
    }
}

// The session's pool files, markers, video clips, MIDI sources and text map of
// audio paths are read straight into records when every element reads as the
// schema accepts it, and fall back to the tree otherwise. Generated documents with
// those members' elements set to values of every kind, repeated members, and
// the members in any order must decode exactly as the whole tree in order
// does: the same document, or the same message and path.
TEST(QRBTrackReader, GeneratedSessionListsDecodeAsTheWholeTreeDoes) {
    const json base = json::parse(R"({"qrb": 3, "session": {
        "sampleRate": 48000,
        "poolFiles": [{"id": "P1", "path": "/A/k.wav", "name": "k", "channelsHint": 2, "mediaKind": "audio"},
                      {"id": "P2", "path": "/A/v.mov", "mediaKind": "video", "durationFrames": 10,
                       "regions": [{"name": "r", "startSamples": 0, "lengthSamples": 10, "originSeconds": 1.5}]},
                      {"path": "/A/n.wav", "availability": "offline", "originSeconds": 2.25}],
        "audioAbsPaths": {"k": "/A/k.wav", "n": "/A/n.wav"},
        "markers": [{"name": "M", "position": 10}, {"name": "R", "position": 20, "kind": "range", "end": 30}],
        "videoClips": [{"trackName": "V", "sourceFile": "v.mov", "timelineStartFrames": 0, "timelineStartSamples": 0,
                        "sourceInFrames": 0, "sourceInSamples": 0, "durationFrames": 10, "durationSamples": 100}],
        "midiSources": [{"id": "S", "name": "m", "lengthTick": 960, "notes": [[0, 60, 10, 100], [5, 62, 10, 90, 3]],
                         "noteSamples": [[0, 50], [25, 50]], "sysex": [],
                         "controllers": [{"ctrlType": 2, "ctrlNum": 7, "channel": 1, "breakpoints": [[0, 100], [9, 90]],
                                          "breakpointSamples": [0, 45]}],
                         "provenance": {"rppPoolGUID": "{G}"}},
                        {"id": "T", "notes": []}],
        "tracks": [{"name": "A", "clips": [{"start": 0, "end": 10, "sourceFile": "k"}],
                    "midiClips": [{"sourceID": "S", "name": "m", "positionTick": 0, "lengthTick": 10}]}]}})");
    const std::vector<std::string> kValues = {
        "0", "-1", "2", "1.5", "1e300", "\"!\"", "\"audio\"", "\"video\"", "\"online\"", "\"range\"", "\"caf\\u00e9\"",
        "true", "null", "[]", "{}", "[5]", "{\"midiNotes\": 1}", "[{\"name\": \"r\", \"startSamples\": \"x\"}]",
        "9223372036854775807", "9223372036854775808", "[[0, 60, 10, 100]]", "[[0, 60, 10, 100, 16]]",
        "[[0, 128, 1, 1]]", "[[0, 60, 10, 0]]", "[[1, 2]]", "[[1, 2], [3, 4]]", "[[1, -2], [3, 4]]", "[[1, 2, 3]]",
        "[{\"ctrlType\": 2, \"ctrlNum\": 7, \"breakpoints\": [[0, 1]]}]", "[{\"tick\": 0, \"data\": \"8H8=\"}]",
        "[{\"ctrlType\": 1, \"ctrlNum\": 0, \"breakpoints\": [[0, -8192], [5, 8191]], \"breakpointSamples\": [0, 9]}]",
        "[{\"ctrlType\": 1, \"ctrlNum\": 0, \"breakpoints\": [[0, -8193]]}]",
        "[{\"ctrlType\": 2, \"ctrlNum\": 7, \"breakpoints\": [[0, 128]]}]", "[{\"ctrlType\": 6, \"ctrlNum\": 7}]",
        "[{\"ctrlType\": 2, \"ctrlNum\": 128}]", "[{\"ctrlNum\": 7}]",
        "[{\"ctrlType\": 2, \"ctrlNum\": 7, \"channel\": 16, \"breakpoints\": []}]",
        "[{\"ctrlType\": 2, \"ctrlNum\": 7, \"breakpoints\": [[0, 1]], \"breakpointSamples\": []}]",
        "[{\"ctrlType\": 2, \"ctrlNum\": 7, \"breakpointSamples\": [1]}]",
        "[{\"ctrlType\": 2, \"ctrlNum\": 7, \"breakpoints\": [[-1, 1]], \"breakpointSamples\": [-1]}]"};
    const std::vector<std::string> kInnerKeys = {"id",   "path",     "name",          "mediaKind",      "channelsHint",
                                                 "end",  "position", "durationFrames", "regions",       "kind",
                                                 "zone", "midiNotes", "sourceFile",   "timelineStartSamples",
                                                 "notes", "noteSamples", "controllers", "sysex", "lengthTick",
                                                 "lengthSamples", "provenance", "ctrlType", "breakpoints"};
    const std::vector<std::string> kListKeys = {"poolFiles", "markers", "videoClips", "audioAbsPaths", "midiSources"};
    std::mt19937 random(20261217);
    const auto pick = [&](const auto& list) -> const auto& {
        return list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(random)];
    };
    int decoded = 0;
    for (int round = 0; round < 1500; ++round) {
        json document = base;
        json& session = document["session"];
        for (int change = 0; change < 1 + round % 3; ++change) {
            const std::string& list = pick(kListKeys);
            json& members = session[list];
            if (random() % 8 == 0) {
                // The whole member of another kind.
                members = json::parse(pick(kValues));
                continue;
            }
            if (members.is_object()) {
                members[pick(kInnerKeys)] = json::parse(pick(kValues));
                continue;
            }
            if (!members.is_array() || members.empty()) continue;
            json& element = members[random() % members.size()];
            if (!element.is_object()) continue;
            const std::string& key = pick(kInnerKeys);
            if (random() % 6 == 0) {
                element.erase(key);
            } else {
                element[key] = json::parse(pick(kValues));
            }
        }
        std::string text = documentText(document, random);
        if (round % 5 == 0) {
            // A member given twice: the last one counts, whichever reads apart.
            const std::string& list = pick(kListKeys);
            const std::string earlier = json(list).dump() + ": " + (random() % 2 ? "[{\"path\": 5}]" : "{\"a\": \"b\"}") + ", ";
            text.insert(text.find("\"session\": {") + 12, earlier);
        }
        SCOPED_TRACE(text);
        std::optional<QRBSerialization::QRBDocument> whole;
        std::string expected;
        try {
            whole = QRBInOrderReading::decode(text);
        } catch (const QRBSerialization::QRBError& e) {
            expected = e.what();
        }
        try {
            const QRBSerialization::QRBDocument actual = QRBSerialization::decode(text);
            ASSERT_TRUE(whole.has_value()) << "decoded what the passes refuse: " << expected;
            EXPECT_EQ(QRBSessionComparison::firstDifference(whole->session, actual.session), std::nullopt);
            EXPECT_EQ(encodeSessionObject(actual.session).dump(), encodeSessionObject(whole->session).dump());
            ++decoded;
        } catch (const QRBSerialization::QRBError& e) {
            EXPECT_EQ(std::string(e.what()), expected);
        }
    }
    EXPECT_GT(decoded, 150);
    EXPECT_LT(decoded, 1350);
}

}  // namespace

namespace {

// What decode makes of a text: the session's document, or the fault's words.
std::string outcomeOf(const std::string& text, const QRBSerialization::DecodeProgress& progress = nullptr) {
    try {
        const QRBSerialization::QRBDocument document = QRBSerialization::decode(text, progress);
        return QRBSerialization::renderDocument(document.session, document.audioDir, false);
    } catch (const QRBSerialization::QRBError& e) {
        return std::string("QRBError: ") + e.what();
    } catch (const QRBSerialization::JSONError& e) {
        return std::string("JSONError: ") + e.what();
    }
}

}  // namespace

// A caller may let go of the bytes decode's progress reports done with, and
// read the text in only as far ahead of what it reports read as a step and a
// token (the file hop does both). Members longer than a progress step whose
// reading goes back to their start (a list element the quick reading leaves to
// the tree, a MIDI source with SysEx, a faulty clip whose track's clips are
// read again as trees) must decode as from the whole text.
TEST(QRBTrackReader, BytesReportedDoneWithAreNeverReadAgain) {
    const std::size_t kLong = std::size_t{5} << 20;  // more than a progress step
    const auto repeated = [&](const std::string& element, const std::string& last) {
        std::string list = "[";
        for (int i = 0; list.size() < kLong; ++i) {
            std::string one = element;
            one.replace(one.find('#'), 1, std::to_string(i));
            list += one + ", ";
        }
        return list + last + "]";
    };
    const std::string kTrack = R"({"name": "T", "clips": [{"start": 0, "end": 10}]})";
    const std::string kPoolFile = R"({"id": "P#", "path": "/Audio/file #.wav", "name": "file", "channelsHint": 2})";
    const std::string kClip = R"({"name": "c#", "start": 0, "end": 100, "sourceFile": "a.wav", "gainDB": 0})";
    const std::string kSource = R"({"id": "S#", "lengthTick": 960, "notes": [[0, 60, 10, 100], [5, 62, 10, 90]]})";
    const auto document = [&](const std::string& members) {
        return R"({"qrb": 3, "session": {"sampleRate": 48000, )" + members + "}}";
    };
    struct Case {
        const char* name;
        std::string text;
    };
    const Case kCases[] = {
        {"pool files read quickly throughout",
         document(R"("poolFiles": )" + repeated(kPoolFile, R"({"id": "L", "path": "/l.wav"})") +
                  R"(, "tracks": [)" + kTrack + "]")},
        {"pool files whose last one takes the tree",
         document(R"("poolFiles": )" + repeated(kPoolFile, R"({"id": "L", "path": "/l.wav", "vendor": {"x": 1}})") +
                  R"(, "tracks": [)" + kTrack + "]")},
        {"pool files whose last one is faulty",
         document(R"("poolFiles": )" + repeated(kPoolFile, R"({"id": "L", "path": 5})") + R"(, "tracks": [)" +
                  kTrack + "]")},
        {"MIDI sources whose last one has SysEx",
         document(R"("midiSources": )" +
                  repeated(kSource, R"({"id": "X", "notes": [], "sysex": [{"tick": 0, "data": [240, 127, 247]}]})") +
                  R"(, "tracks": [)" + kTrack + "]")},
        {"a long track whose last clip takes the tree",
         document(R"("tracks": [)" + kTrack + R"(, {"name": "L", "clips": )" +
                  repeated(kClip, R"({"start": 0, "end": 1, "vendor": [1]})") + "}, " + kTrack + "]")},
        {"a long track whose last clip is faulty",
         document(R"("tracks": [)" + kTrack + R"(, {"name": "L", "clips": )" +
                  repeated(kClip, R"({"start": "x", "end": 1, "vendor": [1]})") + "}, " + kTrack + "]")},
        {"many tracks",
         QRBSerialization::encode(QRBTestSessions::largeSession({.trackCount = 40, .clipCount = 40'000}),
                                  std::nullopt, false)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.text.size(), std::size_t{4} << 20);
        const std::string whole = outcomeOf(c.text);
        // Read in: a step and a small token's room ahead of what was reached.
        const std::size_t kAhead = (std::size_t{4} << 20) + 4096;
        std::string text(c.text.size(), '\0');
        std::size_t readIn = 0;
        const auto readInTo = [&](std::size_t end) {
            end = std::min(end, text.size());
            if (end > readIn) std::copy(c.text.begin() + static_cast<std::ptrdiff_t>(readIn),
                                        c.text.begin() + static_cast<std::ptrdiff_t>(end),
                                        text.begin() + static_cast<std::ptrdiff_t>(readIn));
            readIn = std::max(readIn, end);
        };
        readInTo(kAhead);
        std::size_t letGo = 0;
        const std::string released = outcomeOf(text, [&](std::size_t doneWith, std::size_t reached) {
            ASSERT_LE(doneWith, reached);
            ASSERT_LE(reached, text.size());
            // What is reported done with is gone: here, overwritten.
            std::fill(text.begin() + static_cast<std::ptrdiff_t>(letGo),
                      text.begin() + static_cast<std::ptrdiff_t>(std::max(letGo, doneWith)), '\0');
            letGo = std::max(letGo, doneWith);
            readInTo(reached + kAhead);
        });
        EXPECT_EQ(released.substr(0, 300), whole.substr(0, 300));
        EXPECT_TRUE(released == whole) << "differs from decoding the whole text";
        EXPECT_GT(letGo, std::size_t{0}) << "nothing was let go: the case shows nothing";
    }
}
