#include "VantrelCore/Codec/QRBSerialization.h"
#include "VantrelCore/Codec/QRBSessionObject.h"
#include "VantrelCore/Codec/testsupport/QRBSessionComparison.h"
#include "VantrelCore/Model/testsupport/QRBTestSessions.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <limits>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

// A known false positive of GCC 12: a std::string member of an aggregate, destroyed on the exception path of the
// aggregate's initialisation, "may be used uninitialized" (-O3 inlining of the string's destructor).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

using nlohmann::json;
using QRBSerialization::JSONError;
using QRBSerialization::QRBError;
using testing::HasSubstr;

// A document that passes every check and exercises most record kinds,
// including version-4 content (a panner with its source state).
json richDocument() {
    json lanes = json::array();
    for (int index = 0; index < 14; ++index) {
        lanes.push_back({{"index", index}, {"points", json::array({json::array({index * 10, -index})})}});
    }
    json document = json::parse(R"({
      "qrb": 4, "audioDir": "/Audio Files",
      "session": {
        "sampleRate": 48000, "bitDepth": 24, "frameRate": {"num": 30000, "den": 1001, "drop": true},
        "panDepthDB": -3.0, "lengthSeconds": 12.5, "projectTimebaseMode": "time", "masterVolumeDb": -1.5,
        "clipDefaultColorMode": "trackColor",
        "tempoMap": [{"tick": 0, "bpm": 120.0}, {"tick": 960000, "bpm": 90.5, "linear": true}],
        "meterMap": [{"tick": 0, "bar": 1, "num": 6, "denom": 8}],
        "masterInserts": [{"slot": 0, "name": "EQ", "state": "AAEC",
                           "params": [{"index": 0, "id": "0", "name": "Gain", "lane": [[0, 0.5], [480, 1.0, 2]]}]}],
        "buses": [{"name": "Bus A", "format": "stereo", "id": 1, "channels": 2},
                  {"name": "Bus B", "format": "stereo", "id": 2, "parentBusId": 1, "channels": 2}],
        "poolFiles": [{"id": "P1", "path": "/Audio Files/Kick é.wav", "mediaKind": "audio",
                       "availability": "online", "durationSamples": 480000}],
        "markers": [{"name": "Intro", "position": 0}, {"name": "Loop", "position": 480, "kind": "range", "end": 960}],
        "midiSources": [{"id": "S1", "lengthTick": 1920000, "notes": [[0, 60, 480000, 100]]}],
        "tracks": [{
          "name": "Kick", "kind": "audio", "format": "stereo", "output": "Bus A", "color": [10, 20, 30],
          "volume": [[0, -3.5], [480, "-inf"]], "pan": [[0, -100]], "solo": true,
          "inserts": [{"slot": 1, "name": "Comp"}],
          "clips": [{"name": "Kick 1", "sourcePoolID": "P1", "start": 100, "end": 200, "gainDB": -6.25,
                     "fades": [{"direction": "fade_in", "start": 100, "duration": 10, "shape": 1.5}]}],
          "midiClips": [{"sourceID": "S1", "name": "Riff", "positionTick": 0, "lengthTick": 960000}],
          "sends": [{"bus": "Bus B", "slot": 0, "volume": [[0, -10.0]]}],
          "surroundPan": [{"sourceFXSlot": 2, "frontPan": [[0, 50]]}]
        }]
      }
    })");
    document["session"]["tracks"][0]["surroundPan"][0]["sourceState"] = {
        {"destinationFormat", "5.1"},
        {"owners", json::array({{{"side", "left"}, {"lanes", lanes}}})},
    };
    return document;
}

QRBSerialization::QRBDocument decodeJSON(const json& document) {
    return QRBSerialization::decode(document.dump());
}

std::string messageOf(const std::string& text) {
    try {
        QRBSerialization::decode(text);
    } catch (const QRBError& e) {
        return e.what();
    } catch (const JSONError& e) {
        return std::string("JSONError: ") + e.what();
    }
    return "no fault";
}

TEST(QRBSerializationDecode, ChecksTheTopLevelInOrder) {
    struct Case {
        const char* text;
        std::string want;
    };
    const Case kCases[] = {
        {"[]", "Invalid .qrb value at $ (expected object)"},
        {"{}", "Missing required .qrb field at $.qrb"},
        {R"({"qrb": 3})", "Missing required .qrb field at $.session"},
        {R"({"qrb": "3", "session": {}})", "Invalid .qrb value at $.qrb (expected integer)"},
        {R"({"qrb": 3.5, "session": {}})", "Invalid .qrb value at $.qrb (expected integer)"},
        {R"({"qrb": 2, "session": {}})", "Unsupported .qrb version 2 (this build reads 3...4)"},
        {R"({"qrb": 5, "session": {}})", "Unsupported .qrb version 5 (this build reads 3...4)"},
        {R"({"qrb": -1, "session": {}})", "Unsupported .qrb version -1 (this build reads 3...4)"},
        {R"({"qrb": 5, "session": {}, "audioDir": 1})", "Invalid .qrb value at $.audioDir (expected string)"},
        {R"({"qrb": 3, "session": {}, "audioDir": null})", "Invalid .qrb value at $.audioDir (expected string)"},
        {R"({"qrb": 3, "session": []})", "Invalid .qrb value at $.session (expected object)"},
        {R"({"qrb": 3, "session": {"sampleRate": 0}})",
         "Invalid .qrb value at $.session.sampleRate: must be greater than zero"},
        {R"({"qrb": 3, "session": {"poolFiles": [{"id": "A", "path": "a"}, {"id": "A", "path": "b"}]}})",
         "Invalid .qrb value at $.session.poolFiles[1].id: must be unique within session.poolFiles"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(messageOf(c.text), c.want);
    }
}

TEST(QRBSerializationDecode, RefusesTextThatIsNotAJSONObjectOrArray) {
    for (const char* text : {"", "{\"qrb\": 3,", "42", "\"qrb\"", "{\"qrb\": 1e999, \"session\": {}}"}) {
        SCOPED_TRACE(text);
        EXPECT_THAT(messageOf(text), HasSubstr("JSONError: QRB text is not valid JSON"));
    }
    EXPECT_THAT(messageOf("{\"qrb\": 3,"), HasSubstr("line 1, column 11"));
    // The parser stops at a NUL byte: what follows one must not be ignored.
    EXPECT_EQ(messageOf(std::string("{\"qrb\": 3, \"session\": {}}\0{{{", 29)),
              "JSONError: QRB text is not valid JSON: a NUL byte at byte offset 25");
}

TEST(QRBSerializationDecode, ReportsTheFaultThePassesMeetFirst) {
    // Tracks are checked early for speed, but a fault is always the one the
    // passes in their order meet first.
    const std::string badMIDIClip = R"({"midiClips": [{"sourceID": "S", "name": "x", "positionTick": 0, "lengthTick": -1}]})";
    const std::string badSolo = R"({"solo": 1})";
    struct Case {
        std::string session;
        std::string want;
    };
    const Case kCases[] = {
        {R"({"tracks": [)" + badSolo + R"(], "videoClips": [{}]})",
         "Missing required .qrb field at $.session.videoClips[0].trackName"},
        {R"({"tracks": [)" + badMIDIClip + "," + badSolo + "]}",
         "Invalid .qrb value at $.session.tracks[1].solo (expected boolean)"},
        {R"({"tracks": [{}, 5, {"solo": 1}]})", "Invalid .qrb value at $.session.tracks[1] (expected object)"},
        {R"({"tracks": [)" + badMIDIClip + R"(], "midiSources": [{"id": "S", "notes": [[0, 0, 0, 0]]}]})",
         "Invalid .qrb value at $.session.midiSources[0].notes[0][3]: must be in 1...127"},
        {R"({"sampleRate": 0, "tracks": [)" + badSolo + "]}",
         "Invalid .qrb value at $.session.sampleRate: must be greater than zero"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.session);
        EXPECT_EQ(messageOf(R"({"qrb": 3, "session": )" + c.session + "}"), c.want);
    }
    EXPECT_EQ(messageOf(R"({"session": {"tracks": [)" + badSolo + "]}}"), "Missing required .qrb field at $.qrb");
}

TEST(QRBSerializationDecode, KeepsTheLastOfTwoTrackLists) {
    const auto document =
        QRBSerialization::decode(R"({"qrb": 3, "session": {"tracks": [{"name": "A"}], "tracks": [{"name": "B"}]}})");
    ASSERT_EQ(document.session.tracks.size(), 1u);
    EXPECT_EQ(document.session.tracks[0].name, "B");
}

// Tracks of an earlier "session" member must not survive into the later one.
TEST(QRBSerializationDecode, KeepsOnlyTheLastOfTwoSessions) {
    const auto document = QRBSerialization::decode(
        R"({"qrb": 3, "session": {"tracks": [{"name": "A"}]}, "session": {"sampleRate": 44100}})");
    EXPECT_TRUE(document.session.tracks.empty());
    EXPECT_EQ(document.session.sampleRate, 44100);
}

TEST(QRBSerializationDecode, IgnoresUnknownTopLevelMembersAndFoldsTheSessionTempo) {
    const auto document = QRBSerialization::decode(R"({"qrb": 3, "generator": "x", "session": {"tempo": 120}})");
    ASSERT_EQ(document.session.tempoMap.size(), 1u);
    EXPECT_EQ(document.session.tempoMap[0], (QRBTempoPoint{.tick = 0, .bpm = 120.0, .linear = false}));
    EXPECT_FALSE(document.session.tempo.has_value());
    EXPECT_FALSE(document.audioDir.has_value());
}

TEST(QRBSerializationDecode, RefusesASourceStateInAVersion3Document) {
    json document = richDocument();
    EXPECT_NO_THROW(decodeJSON(document));
    document["qrb"] = 3;
    EXPECT_EQ(messageOf(document.dump()), "Invalid .qrb value at $.session: source state requires QRB v4");
    // The version is judged on the mapped session, before any reference is resolved.
    document["session"]["tracks"][0]["midiClips"][0]["sourceID"] = "Nowhere";
    EXPECT_EQ(messageOf(document.dump()), "Invalid .qrb value at $.session: source state requires QRB v4");
    document["qrb"] = 4;
    EXPECT_EQ(messageOf(document.dump()),
              "Invalid .qrb value at $.session.tracks[0].midiClips[0].sourceID: dangling MIDI source ID 'Nowhere'");
}

TEST(QRBSerializationEncode, ChoosesTheVersionByTheSourceStates) {
    QRBSession session = makeDefaultQRBSession();
    EXPECT_EQ(json::parse(QRBSerialization::encode(session, std::nullopt))["qrb"], 3);

    session.tracks.push_back(QRBTrack{.name = "A"});
    session.tracks[0].sends.push_back(QRBSend{.bus = "B", .surround = QRBSurroundPan{}});
    EXPECT_EQ(json::parse(QRBSerialization::encode(session, std::nullopt))["qrb"], 3);

    QRBSurroundSourceState state{.destinationFormat = "5.1"};
    QRBSurroundSourceOwner owner;
    for (int index = 0; index < 14; ++index) {
        owner.lanes.push_back({.index = index});
    }
    state.owners.push_back(owner);
    session.tracks[0].sends[0].surround->sourceState = state;
    EXPECT_EQ(json::parse(QRBSerialization::encode(session, std::nullopt))["qrb"], 4);
}

TEST(QRBSerializationEncode, WritesTheAudioFolderOnlyWhenGiven) {
    const QRBSession session = makeDefaultQRBSession();
    const json without = json::parse(QRBSerialization::encode(session, std::nullopt));
    EXPECT_EQ(without.size(), 2u);
    EXPECT_TRUE(without.contains("qrb") && without.contains("session"));
    const json empty = json::parse(QRBSerialization::encode(session, std::string()));
    EXPECT_EQ(empty["audioDir"], "");
}

TEST(QRBSerializationEncode, NormalisesTheTempoMapOfACopy) {
    struct Case {
        const char* name;
        std::optional<double> tempo;
        std::vector<QRBTempoPoint> map;
        std::vector<QRBTempoPoint> want;
    };
    const Case kCases[] = {
        {"tempo only", 120.0, {}, {{0, 120.0, false}}},
        {"map starts late", std::nullopt, {{960000, 100.0, true}}, {{0, 100.0, false}, {960000, 100.0, true}}},
        {"late start takes the session tempo", 90.0, {{960000, 100.0, false}},
         {{0, 90.0, false}, {960000, 100.0, false}}},
        {"first point at 0 wins over the tempo", 90.0, {{0, 100.0, false}}, {{0, 100.0, false}}},
        {"sorted, equal ticks keep their order", std::nullopt,
         {{960000, 1.0, false}, {0, 2.0, false}, {960000, 3.0, false}},
         {{0, 2.0, false}, {960000, 1.0, false}, {960000, 3.0, false}}},
        {"bad points dropped", std::nullopt,
         {{-1, 100.0, false}, {0, 0.0, false}, {0, 130.0, false}},
         {{0, 130.0, false}}},
        {"nothing valid", 0.0, {}, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        QRBSession session = makeDefaultQRBSession();
        session.tempo = c.tempo;
        session.tempoMap = c.map;
        // The encoder's range pass refuses what normalisation would drop, so
        // normalise directly for those cases and encode the rest.
        QRBSession normalized = session;
        QRBSerialization::normalizeTempoMap(normalized);
        EXPECT_EQ(normalized.tempoMap, c.want);
        EXPECT_FALSE(normalized.tempo.has_value());
        try {
            const auto decoded = QRBSerialization::decode(QRBSerialization::encode(session, std::nullopt));
            EXPECT_EQ(decoded.session.tempoMap, c.want);
            EXPECT_EQ(session.tempoMap, c.map) << "the caller's session changed";
            EXPECT_EQ(session.tempo, c.tempo);
        } catch (const QRBError& e) {
            EXPECT_THAT(e.what(), HasSubstr("$.session.tempo"));
        }
    }
}

TEST(QRBSerializationEncode, CanonicalTextIsAFixedPointInBothLayouts) {
    const auto document = decodeJSON(richDocument());
    for (const bool pretty : {false, true}) {
        SCOPED_TRACE(pretty ? "pretty" : "compact");
        const std::string text = QRBSerialization::encode(document.session, document.audioDir, pretty);
        const auto decoded = QRBSerialization::decode(text);
        EXPECT_EQ(decoded.audioDir, "/Audio Files");
        EXPECT_EQ(QRBSerialization::encode(decoded.session, decoded.audioDir, pretty), text);
    }
    const std::string compact = QRBSerialization::encode(document.session, document.audioDir, false);
    const std::string pretty = QRBSerialization::encode(document.session, document.audioDir, true);
    EXPECT_NE(compact, pretty);
    EXPECT_EQ(compact.find('\n'), std::string::npos);
    EXPECT_EQ(QRBSerialization::renderDocument(QRBSerialization::decode(pretty).session, "/Audio Files", false),
              compact);
}

TEST(QRBSerializationEncode, EveryFieldSurvivesTheRoundTrip) {
    const QRBSession session = QRBTestSessions::everyField();
    const std::string text = QRBSerialization::encode(session, "/audio", false);
    const auto decoded = QRBSerialization::decode(text);
    EXPECT_EQ(decoded.audioDir, "/audio");
    QRBSession expected = QRBTestSessions::withoutUnwrittenFields(session);
    QRBSerialization::normalizeTempoMap(expected);
    EXPECT_EQ(QRBSessionComparison::firstDifference(expected, decoded.session), std::nullopt);
    EXPECT_EQ(QRBSerialization::encode(decoded.session, decoded.audioDir, false), text);
}

// The interchange hop's proof that the document it decoded encodes to the text
// it wrote: a comparison of sessions when decoding gives back the session that
// encode rendered (its tempo folded into the map), else the decoded session
// rendered against the text, which must then see any change.
TEST(QRBSerializationEncode, ProvesThatTheDecodedDocumentEncodesToTheText) {
    QRBSession sessionTempo = makeDefaultQRBSession();
    sessionTempo.tempo = 100.0;
    sessionTempo.tempoMap = {QRBTempoPoint{.tick = 960'000, .bpm = 90.0}};
    QRBSession unsortedMap = makeDefaultQRBSession();
    unsortedMap.tempoMap = {QRBTempoPoint{.tick = 960'000, .bpm = 90.0}, QRBTempoPoint{.tick = 0, .bpm = 120.0}};
    QRBSession frameRateCode = makeDefaultQRBSession();
    frameRateCode.unknownFrameRateCode = 77;
    struct Case {
        const char* name;
        QRBSession session;
        bool prettyPrinted;
        bool rendersAgain;  // the decoded session differs in more than the tempo encode folds
    };
    const Case kCases[] = {
        {"generated", QRBTestSessions::largeSession({.trackCount = 8, .clipCount = 120, .poolFileCount = 10,
                                                     .markerCount = 3, .tempoPointCount = 4, .midiSourceCount = 3,
                                                     .midiClipCount = 6}),
         false, false},
        {"defaults", makeDefaultQRBSession(), true, false},
        {"a session tempo the encoder folds into the map", sessionTempo, false, false},
        {"a tempo map out of order", unsortedMap, true, false},
        {"a field the document does not carry", frameRateCode, false, true},
        {"every field", QRBTestSessions::everyField(), true, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string text = QRBSerialization::encode(c.session, "/A", c.prettyPrinted);
        const auto decoded = QRBSerialization::decode(text);
        // The proof made while decoding, the session given up to it part by part.
        const auto proved = QRBSerialization::decodeProving(text, QRBSession(c.session), "/A", c.prettyPrinted);
        EXPECT_TRUE(proved.encodesAgain);
        EXPECT_EQ(proved.document.session, decoded.session);
        EXPECT_EQ(proved.document.audioDir, decoded.audioDir);
        EXPECT_TRUE(QRBSerialization::decodeProving(text, QRBSession(c.session), "/B", c.prettyPrinted).encodesAgain);
        EXPECT_NE(QRBSerialization::decodeProving(text + " ", QRBSession(c.session), "/A", c.prettyPrinted).encodesAgain,
                  c.rendersAgain);
        EXPECT_TRUE(QRBSerialization::encodesAgainTo(decoded, c.session, "/A", c.prettyPrinted, text));
        // Another audio folder than the one encoded: the session alone proves nothing.
        EXPECT_TRUE(QRBSerialization::encodesAgainTo(decoded, c.session, "/B", c.prettyPrinted, text));
        std::string changed = text;
        changed[changed.size() / 2] ^= 1;
        EXPECT_NE(QRBSerialization::encodesAgainTo(decoded, c.session, "/A", c.prettyPrinted, changed),
                  c.rendersAgain);
        EXPECT_FALSE(QRBSerialization::encodesAgainTo(decoded, c.session, "/B", c.prettyPrinted, changed));
        if (c.rendersAgain) {
            EXPECT_FALSE(QRBSerialization::encodesAgainTo(decoded, c.session, "/A", c.prettyPrinted, text + " "));
            EXPECT_FALSE(QRBSerialization::encodesAgainTo(decoded, c.session, "/A", c.prettyPrinted,
                                                          std::string_view(text).substr(0, text.size() - 1)));
            EXPECT_FALSE(QRBSerialization::encodesAgainTo(decoded, c.session, "/A", !c.prettyPrinted, text));
        }
    }
    // A decoded session that is not the encoded one is rendered, not trusted,
    // also when it differs beside a tempo that encode folds.
    QRBSession otherMap = sessionTempo;
    otherMap.tempoMap.push_back(QRBTempoPoint{.tick = 1'920'000, .bpm = 95.0});
    QRBSession otherRate = sessionTempo;
    otherRate.sampleRate = 44'100;
    const std::string text = QRBSerialization::encode(sessionTempo, "/A", false);
    std::string changed = text;
    changed[changed.size() / 2] ^= 1;
    for (const QRBSession& other : {otherMap, otherRate}) {
        EXPECT_FALSE(QRBSerialization::encodesAgainTo(QRBSerialization::decode(text), other, "/A", false, changed));
    }
}

// The comparison without the render, for a reader that holds only a window
// of the text: read through a copy that has each byte only once the progress
// has asked for it, and loses every byte the reading said it was done with,
// it gives decode's document, tells whether that came back as the session
// given (then it encodes to the text), and lets go of that session; a document
// that does not, here with a dangling reference, is refused as decode refuses it.
TEST(QRBSerializationEncode, ComparesWhileDecodingATextReadInAsItGoes) {
    const QRBSession session = QRBTestSessions::largeSession(
        {.trackCount = 20, .clipCount = 30'000, .poolFileCount = 2'000, .markerCount = 30, .tempoPointCount = 3,
         .midiSourceCount = 2, .midiClipCount = 4});
    QRBSession otherClip = session;
    otherClip.tracks[7].clips[100].sourceIn += 1;
    QRBSession otherPoolFile = session;
    otherPoolFile.poolFiles[1'500].path += ".2";
    QRBSession frameRateCode = session;
    frameRateCode.unknownFrameRateCode = 77;
    // The pool files read into the places of the session's own list: past its
    // end by more than a piece of the rest, or cut short by as many.
    QRBSession fewerPoolFiles = session;
    fewerPoolFiles.poolFiles.resize(500);
    QRBSession morePoolFiles = session;
    morePoolFiles.poolFiles.insert(morePoolFiles.poolFiles.end(), session.poolFiles.begin(),
                                   session.poolFiles.begin() + 1'500);
    const std::string text = QRBSerialization::encode(session, "/A", false);
    ASSERT_GT(text.size(), std::size_t{9} << 20) << "the reading moves on past several of its steps";
    const QRBSerialization::QRBDocument decoded = QRBSerialization::decode(text);
    constexpr std::size_t kStep = std::size_t{4} << 20;
    constexpr std::size_t kToken = std::size_t{64} << 10;

    struct Case {
        const char* name;
        const QRBSession* given;
        std::optional<std::string> audioDir;
        bool asEncoded;
    };
    const Case kCases[] = {
        {"the session encoded", &session, "/A", true},
        {"another audio folder", &session, "/B", false},
        {"a clip that differs", &otherClip, "/A", false},
        {"a pool file that differs", &otherPoolFile, "/A", false},
        {"fewer pool files", &fewerPoolFiles, "/A", false},
        {"more pool files", &morePoolFiles, "/A", false},
        {"a field the document does not carry", &frameRateCode, "/A", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string window(text.size(), '\0');
        std::size_t readIn = 0;
        std::size_t lost = 0;
        const auto readTo = [&](std::size_t end) {
            end = std::min(end, text.size());
            if (end > readIn) std::copy(text.begin() + readIn, text.begin() + end, window.begin() + readIn);
            readIn = std::max(readIn, end);
        };
        readTo(kStep + kToken);
        std::size_t calls = 0;
        QRBSession given = *c.given;
        const auto compared = QRBSerialization::decodeComparing(
            window, [&](std::size_t doneWith, std::size_t reached) {
                ++calls;
                EXPECT_LE(doneWith, reached);
                EXPECT_LE(reached, readIn);
                std::fill(window.begin() + lost, window.begin() + doneWith, '\0');
                lost = std::max(lost, doneWith);
                readTo(reached + kStep + kToken);
            },
            std::move(given), c.audioDir);
        EXPECT_GE(calls, 2u);
        EXPECT_GT(lost, std::size_t{0});
        EXPECT_EQ(compared.asEncoded, c.asEncoded);
        EXPECT_EQ(compared.document.session, decoded.session);
        EXPECT_EQ(compared.document.audioDir, decoded.audioDir);
        EXPECT_EQ(given, QRBSession{});
    }

    json document = json::parse(text);
    document["session"]["tracks"][9]["midiClips"][0]["sourceID"] = "Nowhere";
    const std::string dangling = document.dump();
    std::string refused;
    try {
        QRBSerialization::decode(dangling);
        FAIL() << "decode took a dangling reference";
    } catch (const QRBError& error) {
        refused = error.what();
    }
    try {
        QRBSerialization::decodeComparing(dangling, nullptr, QRBSession(session), "/A");
        FAIL() << "the comparison took a dangling reference";
    } catch (const QRBError& error) {
        EXPECT_EQ(error.what(), refused);
    }
}

// A text in memory whose bytes are readable only once revealed: the pages past
// them cannot be read at all, so that a reading that looks past the bytes it
// was given stops the test. The text ends at a page's end.
class RevealedText {
public:
    explicit RevealedText(const std::string& text)
        : page_(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))),
          mappedSize_(((text.size() + page_ - 1) / page_ + 1) * page_), size_(text.size()) {
        void* memory = ::mmap(nullptr, mappedSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) throw std::bad_alloc();
        mapped_ = static_cast<char*>(memory);
        // The page after the text stays unreadable too.
        start_ = mapped_ + mappedSize_ - page_ - size_;
        std::copy(text.begin(), text.end(), start_);
        ::mprotect(mapped_, mappedSize_, PROT_NONE);
    }
    ~RevealedText() { ::munmap(mapped_, mappedSize_); }
    RevealedText(const RevealedText&) = delete;
    RevealedText& operator=(const RevealedText&) = delete;

    const char* start() const { return start_; }
    // Reveals the bytes up to `end` and on to the end of its page, and returns how many are revealed.
    std::size_t revealTo(std::size_t end) {
        if (end >= size_) {
            end = size_;
        } else {
            const auto at = reinterpret_cast<std::uintptr_t>(start_ + end);
            end += (page_ - at % page_) % page_;
        }
        ::mprotect(mapped_, static_cast<std::size_t>(start_ + end - mapped_), PROT_READ);
        return end;
    }

private:
    std::size_t page_;
    std::size_t mappedSize_;
    std::size_t size_;
    char* mapped_ = nullptr;
    char* start_ = nullptr;
};

// The comparison of a text still being written reads only the bytes it is told
// are there: with a lead of a step and a token, it gives decodeComparing's
// document and answer; with a shorter lead it meets the end of the bytes there
// inside a token and fails as decode fails for a cut text, or reads on as far
// as it is given, but never past; and a document whose end meets the end of the
// bytes there is asked on, so that one followed by more is refused, as decode
// refuses it, and not read as the text's whole.
TEST(QRBSerializationEncode, ComparesWhileDecodingATextStillBeingWritten) {
    const QRBSession session = QRBTestSessions::largeSession(
        {.trackCount = 20, .clipCount = 30'000, .poolFileCount = 2'000, .markerCount = 30, .tempoPointCount = 3,
         .midiSourceCount = 2, .midiClipCount = 4});
    QRBSession otherClip = session;
    otherClip.tracks[7].clips[100].sourceIn += 1;
    const std::string text = QRBSerialization::encode(session, "/A", false);
    ASSERT_GT(text.size(), std::size_t{9} << 20) << "the reading moves on past several of its steps";
    constexpr std::size_t kStep = std::size_t{4} << 20;
    constexpr std::size_t kToken = std::size_t{64} << 10;

    struct Case {
        const char* name;
        const QRBSession* given;
        std::size_t lead;
        bool mayFail;
    };
    const Case kCases[] = {
        {"the session encoded, a step and a token ahead", &session, kStep + kToken, false},
        {"a clip that differs, a step and a token ahead", &otherClip, kStep + kToken, false},
        {"the whole text there from the start", &session, text.size(), false},
        {"a lead shorter than a step", &session, kToken, true},
        {"a lead of a byte", &session, 1, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const QRBSerialization::ComparedDocument expected =
            QRBSerialization::decodeComparing(text, nullptr, QRBSession(*c.given), "/A");
        RevealedText revealed(text);
        std::size_t given = revealed.revealTo(c.lead);
        std::size_t calls = 0;
        QRBSession letGo = *c.given;
        try {
            const auto compared = QRBSerialization::decodeComparingAsWritten(
                revealed.start(), given,
                [&](std::size_t reached) {
                    ++calls;
                    EXPECT_LE(reached, given);
                    given = revealed.revealTo(reached + c.lead);
                    return given;
                },
                std::move(letGo), "/A");
            EXPECT_EQ(given, text.size());
            EXPECT_EQ(compared.asEncoded, expected.asEncoded);
            EXPECT_EQ(compared.document.session, expected.document.session);
            EXPECT_EQ(compared.document.audioDir, expected.document.audioDir);
            EXPECT_EQ(letGo, QRBSession{});
        } catch (const JSONError& error) {
            EXPECT_TRUE(c.mayFail) << error.what();
        }
        if (!c.mayFail && c.lead < text.size()) {
            EXPECT_GE(calls, 2u);
        }
    }

    // A document, then a page of whitespace and one byte more: the bytes there
    // first end where the document does.
    const std::string followed = text + std::string(4095, ' ') + "x";
    RevealedText revealed(followed);
    std::size_t given = revealed.revealTo(followed.size() - 4096);
    ASSERT_EQ(given, text.size());
    EXPECT_THROW(QRBSerialization::decode(followed), JSONError);
    EXPECT_THROW(QRBSerialization::decodeComparingAsWritten(
                     revealed.start(), given,
                     [&](std::size_t reached) {
                         given = revealed.revealTo(reached < text.size() ? text.size() : followed.size());
                         return given;
                     },
                     QRBSession(session), "/A"),
                 JSONError);
    EXPECT_EQ(given, followed.size());
}

// Where the value of the first member `key` of the text ends (after its closing bracket).
std::size_t endOfFirstMember(const std::string& text, const std::string& key) {
    std::size_t at = text.find("\"" + key + "\":");
    if (at == std::string::npos) return at;
    bool inString = false;
    int depth = 0;
    for (at += key.size() + 3; at < text.size(); ++at) {
        const char c = text[at];
        if (inString) {
            if (c == '\\') ++at;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if ((c == ']' || c == '}') && --depth == 0) {
            return at + 1;
        }
    }
    return std::string::npos;
}

// A text is proved by comparing what it decodes to with the session it was
// encoded from only while every member is read once: a member written again
// (the last one counts) is not what was compared, and the text is then not a
// canonical one. Each list is written a second time, empty, right after itself;
// the first one is the session's own, which the proof compares and lets go of.
TEST(QRBSerializationEncode, ProvesATextWithAMemberWrittenTwiceByRenderingIt) {
    const QRBSession session = QRBTestSessions::largeSession(
        {.trackCount = 3, .clipCount = 0, .poolFileCount = 4, .markerCount = 2, .tempoPointCount = 1,
         .midiSourceCount = 0, .midiClipCount = 0});
    const std::string text = QRBSerialization::encode(session, "/A", false);
    for (const std::string key : {"tracks", "poolFiles", "markers"}) {
        SCOPED_TRACE(key);
        const std::size_t end = endOfFirstMember(text, key);
        ASSERT_NE(end, std::string::npos);
        const std::string twice = text.substr(0, end) + ",\"" + key + "\":[]" + text.substr(end);
        const auto decoded = QRBSerialization::decode(twice);
        ASSERT_NE(decoded.session, session);
        const auto proved = QRBSerialization::decodeProving(twice, QRBSession(session), "/A", false);
        EXPECT_FALSE(proved.encodesAgain);
        EXPECT_EQ(proved.document.session, decoded.session);
    }
    // A second session, whose members are read once each.
    const std::string secondSession = text.substr(0, text.size() - 1) + R"(,"session":{"sampleRate":48000}})";
    EXPECT_FALSE(QRBSerialization::decodeProving(secondSession, QRBSession(session), "/A", false).encodesAgain);
}

// Given another session than the one the text was encoded from, the proof
// must see the difference, in a track, in a member read apart or in one read
// as a tree, and render the decoded session: a canonical text is proved so, a
// text that is not (a space after it) is not.
TEST(QRBSerializationEncode, ProvesByRenderingWhenTheSessionGivenIsAnother) {
    const QRBSession session = QRBTestSessions::largeSession(
        {.trackCount = 3, .clipCount = 12, .poolFileCount = 4, .markerCount = 2, .tempoPointCount = 1,
         .midiSourceCount = 1, .midiClipCount = 1});
    QRBSession otherTrack = session;
    otherTrack.tracks.back().name += " 2";
    QRBSession otherPoolFile = session;
    otherPoolFile.poolFiles.front().path += ".wav";
    QRBSession onePoolFileMore = session;
    onePoolFileMore.poolFiles.push_back(onePoolFileMore.poolFiles.back());
    QRBSession onePoolFileLess = session;
    onePoolFileLess.poolFiles.pop_back();
    QRBSession otherRate = session;
    otherRate.sampleRate = 44'100;
    const std::string text = QRBSerialization::encode(session, "/A", false);
    for (const auto& [name, other] :
         {std::pair{"a track", &otherTrack}, std::pair{"a pool file", &otherPoolFile},
          std::pair{"one pool file more", &onePoolFileMore}, std::pair{"one pool file less", &onePoolFileLess},
          std::pair{"the sample rate", &otherRate}}) {
        SCOPED_TRACE(name);
        // The list read into the places of the session's holds what the text
        // gives, shorter or longer than the session's.
        const auto proved = QRBSerialization::decodeProving(text, QRBSession(*other), "/A", false);
        EXPECT_TRUE(proved.encodesAgain);
        EXPECT_EQ(proved.document.session, session);
        EXPECT_FALSE(QRBSerialization::decodeProving(text + " ", QRBSession(*other), "/A", false).encodesAgain);
    }
    EXPECT_TRUE(QRBSerialization::decodeProving(text + " ", QRBSession(session), "/A", false).encodesAgain);
}

// A list read apart is read into the places of the session's own list. When an
// element then does not read quickly (a member the schema ignores), the list is
// left to the tree, which gives back the session; but the session's list was
// handed to the reading and no longer holds what was compared, so the text,
// not a canonical one, must be proved by rendering, and fail.
TEST(QRBSerializationEncode, ProvesByRenderingAListLeftToTheTreeAfterItsElementsTookTheSessionsPlaces) {
    const QRBSession session = QRBTestSessions::largeSession(
        {.trackCount = 3, .clipCount = 12, .poolFileCount = 40, .markerCount = 20, .tempoPointCount = 1,
         .midiSourceCount = 1, .midiClipCount = 1});
    const std::string text = QRBSerialization::encode(session, "/A", false);
    for (const std::string key : {"poolFiles", "markers"}) {
        SCOPED_TRACE(key);
        const std::size_t end = endOfFirstMember(text, key);
        ASSERT_NE(end, std::string::npos);
        ASSERT_EQ(text.substr(end - 2, 2), "}]");
        // The last element, after every other has taken its place.
        const std::string ignored = text.substr(0, end - 2) + R"(,"unknownMember":1)" + text.substr(end - 2);
        const auto decoded = QRBSerialization::decode(ignored);
        ASSERT_EQ(decoded.session, session);
        const auto proved = QRBSerialization::decodeProving(ignored, QRBSession(session), "/A", false);
        EXPECT_FALSE(proved.encodesAgain);
        EXPECT_EQ(proved.document.session, decoded.session);
    }
}

// The proof made while decoding leaves the reference validation out only for a
// document that came back as the session given, which encode validated: a text
// that does not, with a reference to nothing, is refused as decode refuses it.
TEST(QRBSerializationEncode, ProvingStillRefusesADanglingReferenceOfAnotherText) {
    // The tenth track holds the MIDI clips.
    const QRBSession session = QRBTestSessions::largeSession(
        {.trackCount = 10, .clipCount = 12, .poolFileCount = 4, .markerCount = 2, .tempoPointCount = 1,
         .midiSourceCount = 1, .midiClipCount = 1});
    json document = json::parse(QRBSerialization::encode(session, "/A", false));
    json* midiClip = nullptr;
    for (json& track : document["session"]["tracks"]) {
        if (track.contains("midiClips") && !track["midiClips"].empty()) midiClip = &track["midiClips"][0];
    }
    ASSERT_NE(midiClip, nullptr);
    (*midiClip)["sourceID"] = "Nowhere";
    const std::string text = document.dump();
    std::string refused;
    try {
        QRBSerialization::decode(text);
        FAIL() << "decode took a dangling reference";
    } catch (const QRBError& error) {
        refused = error.what();
    }
    EXPECT_THAT(refused, testing::HasSubstr("dangling MIDI source ID 'Nowhere'"));
    try {
        QRBSerialization::decodeProving(text, QRBSession(session), "/A", false);
        FAIL() << "the proof took a dangling reference";
    } catch (const QRBError& error) {
        EXPECT_EQ(error.what(), refused);
    }
}

TEST(QRBSerializationEncode, WritesExactlyTheTreeOfTheObjectMapping) {
    // The renderer writes the tracks one by one; the text must still be the
    // session object that the mapping makes of the whole session.
    for (QRBSession session : {QRBTestSessions::everyField(), makeDefaultQRBSession()}) {
        const json written = json::parse(QRBSerialization::renderDocument(session, "/a", false));
        const json whole = {{"qrb", QRBSerialization::requiresVersion4(session) ? 4 : 3},
                            {"session", encodeSessionObject(session)},
                            {"audioDir", "/a"}};
        EXPECT_EQ(written, whole);
    }
}

TEST(QRBSerializationEncode, ReachesTheFixedPointFromNonCanonicalInput) {
    // Unsorted keys, blanks, a session tempo, ticks out of order, a cycle marker
    // and a whole number written as a float.
    const std::string input = R"({ "session" : { "tempoMap": [ {"tick": 960000, "bpm": 100}, {"bpm": 80, "tick": 0} ],
        "tempo": 120, "sampleRate": 44100, "markers": [{"position": 0, "name": "C", "kind": "cycle", "end": 10}],
        "masterVolumeDb": 2 }, "qrb": 3, "generator": "hand" })";
    const auto first = QRBSerialization::decode(input);
    const std::string canonical = QRBSerialization::encode(first.session, first.audioDir, false);
    EXPECT_EQ(canonical,
              R"({"qrb":3,"session":{"markers":[{"end":10,"kind":"range","name":"C","position":0}],)"
              R"("masterVolumeDb":2.0,"sampleRate":44100,"tempoMap":[{"bpm":80.0,"tick":0},{"bpm":100.0,"tick":960000}]}})");
    const auto second = QRBSerialization::decode(canonical);
    EXPECT_EQ(QRBSerialization::encode(second.session, second.audioDir, false), canonical);
}

// encodeInto hands on encode's text in pieces: every byte, in order, with the
// same normalisation and the same refusals, and never more than about a
// megabyte at once (the interchange hop writes them as they come).
TEST(QRBSerializationEncode, TextHandedOnInPiecesIsTheEncodedText) {
    QRBSession sessionTempo = makeDefaultQRBSession();
    sessionTempo.tempo = 100.0;
    sessionTempo.tempoMap = {QRBTempoPoint{.tick = 960'000, .bpm = 90.0}};
    QRBSession notANumber = makeDefaultQRBSession();
    notANumber.poolFiles.push_back(QRBPoolFile{.path = "a.wav", .originSeconds = std::nan("")});
    QRBSession notUTF8 = makeDefaultQRBSession();
    notUTF8.tracks.push_back(QRBTrack{.name = "Bad \xFF name"});
    QRBSession refused = makeDefaultQRBSession();
    refused.sampleRate = 0;
    struct Case {
        const char* name;
        QRBSession session;
        bool severalPieces;
    };
    const Case kCases[] = {
        {"defaults", makeDefaultQRBSession(), false},
        {"a session tempo the encoder folds into the map", sessionTempo, false},
        {"every field", QRBTestSessions::everyField(), false},
        {"several megabytes", QRBTestSessions::largeSession({.trackCount = 20, .clipCount = 8'000}), true},
        {"a number JSON cannot carry", notANumber, false},
        {"text that is not UTF-8", notUTF8, false},
        {"a value out of range", refused, false},
    };
    constexpr std::size_t kPieceBound = (std::size_t{1} << 20) + (std::size_t{64} << 10);
    for (const auto& c : kCases) {
        for (const bool pretty : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (pretty ? ", pretty" : ", compact"));
            std::string whole;
            std::string wholeFault = "no fault";
            try {
                whole = QRBSerialization::encode(c.session, "/A", pretty);
            } catch (const std::exception& e) {
                wholeFault = e.what();
            }
            std::string pieces;
            std::size_t count = 0;
            std::size_t largest = 0;
            std::string piecesFault = "no fault";
            try {
                QRBSerialization::encodeInto(c.session, "/A", pretty, [&](std::string_view piece) {
                    pieces += piece;
                    ++count;
                    largest = std::max(largest, piece.size());
                });
            } catch (const std::exception& e) {
                piecesFault = e.what();
            }
            EXPECT_EQ(piecesFault, wholeFault);
            if (wholeFault != "no fault") {
                continue;
            }
            EXPECT_EQ(pieces, whole);
            EXPECT_LE(largest, kPieceBound);
            EXPECT_EQ(count >= 2, c.severalPieces) << count << " pieces of " << whole.size() << " bytes";
        }
    }
}

TEST(QRBSerializationEncode, RefusesNumbersJSONCannotCarry) {
    QRBSession session = makeDefaultQRBSession();
    // No validator rule covers a pool file's origin.
    session.poolFiles.push_back(QRBPoolFile{.path = "a.wav", .originSeconds = std::nan("")});
    try {
        QRBSerialization::encode(session, std::nullopt);
        FAIL() << "no fault";
    } catch (const QRBError& e) {
        EXPECT_EQ(e.code, QRBError::Code::nonFiniteNumber);
        EXPECT_STREQ(e.what(), "Session contains a non-finite number the .qrb encoding can't carry");
    }
    // A rule that covers the value reports it with its path first.
    session = makeDefaultQRBSession();
    session.masterVolumeDb = std::numeric_limits<double>::infinity();
    EXPECT_THROW(
        try { QRBSerialization::encode(session, std::nullopt); } catch (const QRBError& e) {
            EXPECT_STREQ(e.what(), "Invalid .qrb value at $.session.masterVolumeDb: must be finite");
            throw;
        },
        QRBError);
}

TEST(QRBSerializationEncode, NamesTextThatIsNotUTF8) {
    QRBSession session = makeDefaultQRBSession();
    session.tracks.push_back(QRBTrack{.name = "Ok"});
    session.tracks.push_back(QRBTrack{.name = "Bad \xFF name"});
    try {
        QRBSerialization::encode(session, std::nullopt);
        FAIL() << "no fault";
    } catch (const JSONError& e) {
        EXPECT_THAT(e.what(), HasSubstr("QRB document cannot be written as JSON"));
        EXPECT_THAT(e.what(), HasSubstr("at $.session.tracks[1].name"));
    }
}

}  // namespace
