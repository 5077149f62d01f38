// Pins the document text and the fault messages of the document codec, so that
// a rework of the codec shows every byte it changes. The digests were taken
// from the codec as it stood when this file was written; a change that means to
// alter the text must say so by updating them.

#include "VantrelCore/Codec/QRBSerialization.h"
#include "VantrelCore/Platform/SHA256Digest.h"
#include "VantrelCore/Model/testsupport/QRBTestSessions.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// One session and the SHA-256 of its encoded text. The layout belongs to the case, because
// indented and compact text of the same session have different digests.
struct SessionCase {
    const char* name;
    QRBSession session;
    bool prettyPrinted;
    const char* wantSHA256;
};

// If only the digest check fails for a case, its text has changed but still reads back to itself.
// If the second check fails too, decoding loses or alters something.
TEST(QRBDocumentPin, EncodedSessionsKeepTheirBytes) {
    const QRBTestSessions::LargeSessionParameters small{.trackCount = 12, .clipCount = 240, .poolFileCount = 30,
                                                        .markerCount = 7, .tempoPointCount = 9,
                                                        .midiSourceCount = 5, .midiClipCount = 11};
    // Copies the shared parameters and changes only the seed, so the three generated sessions ask
    // for the same counts.
    auto seeded = [&](std::uint64_t seed) {
        auto parameters = small;
        parameters.seed = seed;
        return QRBTestSessions::largeSession(parameters);
    };
    const SessionCase kCases[] = {
        {"every field, indented", QRBTestSessions::everyField(), true, "b300aca926331b398e5e61036496c0d606c2153002380689a3d63cef19aa48c6"},
        {"every field, compact", QRBTestSessions::everyField(), false, "499b1a56244264e7031b329a932d3a9e33a643d58148075b46fdbdda4df9c674"},
        {"defaults", QRBSession{}, true, "0cfa46a1c5131e628692428170de65fb88e7705b4b8d6cc185996d5169ddb9b3"},
        {"generated, seed 1", seeded(1), false, "92688cdd79aac9a7d45641c63c25f9513309e962ea39e68739c12eac700ed4a5"},
        {"generated, seed 2", seeded(2), true, "b99b6f5bec3b14397bbcc24dd6f6a147736fdb791432252952b6dc300c219038"},
        {"generated, seed 3", seeded(3), false, "580e7dc4972fc9ce76a09f9c6a704910f3ae84141697720c5ec446bfcb153aca"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string text = QRBSerialization::encode(c.session, "/Audio Files", c.prettyPrinted);
        EXPECT_EQ(SHA256Digest::hex(text), c.wantSHA256);
        // The decoded document encodes to the same bytes.
        const auto decoded = QRBSerialization::decode(text);
        EXPECT_EQ(QRBSerialization::encode(decoded.session, decoded.audioDir, c.prettyPrinted), text);
    }
}

// Documents with one to three values of a clip, a fade, a track or the session
// replaced by values of every kind: the outcome of decoding each (its
// re-encoded text, or the fault's message) is folded into one digest.
TEST(QRBDocumentPin, GeneratedFaultyDocumentsKeepTheirOutcomes) {
    // The code below reaches into this shape by index: two tracks, the first with two clips,
    // either clip with a fade. The first clip names pool file P1 by its id, so a change to
    // poolFiles alone can leave that reference with nothing to resolve to.
    const json base = json::parse(R"({"qrb": 3, "audioDir": "/A", "session": {
        "sampleRate": 48000, "poolFiles": [{"id": "P1", "path": "/A/k.wav"}],
        "markers": [{"name": "M", "position": 10}],
        "tracks": [{"name": "K", "volume": [[0, -3.5]], "pan": [[0, 10]],
          "clips": [{"name": "K1", "sourcePoolID": "P1", "start": 100, "end": 200, "gainDB": -6.25,
                     "fades": [{"direction": "fade_in", "start": 100, "duration": 10, "shape": 1.5}]},
                    {"start": 300, "end": 400, "color": [1, 2, 3], "gainBreakpoints": [[0, 1.5], [10, "-inf", 2]],
                     "fades": [{"direction": "crossfade", "start": 300, "duration": 10, "crossfadeMid": 0.5,
                                "exactDurationSamples": 10.25, "curveSlope": "s_curve", "sourceIndex": 2}]}]},
          {"name": "L", "clips": [{"start": 0, "end": 5}]}]}})");
    // Kept as JSON source and parsed when used. The codec sees them as the library writes them
    // back, not as spelled here: 1E2 arrives as 100.0, and 18446744073709551616, one above the
    // largest unsigned 64-bit integer, as a floating-point number. Entries are drawn by position,
    // so adding or reordering one changes the digest.
    const std::vector<std::string> kValues = {
        "0", "-1", "1", "255", "256", "-0.0", "0.5", "1.0", "3.0", "3.5", "-3.01", "1e300", "5e-324", "1E2", "-0",
        "9223372036854775807", "9223372036854775808", "-9223372036854775809", "18446744073709551616", "\"\"",
        "\"-inf\"", "\"inf\"", "\"sourceDefault\"", "\"time\"", "\"x\\u00e9\"", "true", "false", "null", "[]",
        "[1, 2, 3]", "[0, 0, 256]", "[1, 2]", "[[0, 1]]", "[[0, \"-inf\"]]", "[[0, 1, 2]]", "[[0, 1, 2, 3]]",
        "[[0]]", "[[0.5, 1]]", "[[0, true]]", "{}", "{\"a\": 1}",
        "[{\"direction\": \"fade_in\", \"start\": 0, \"duration\": 1}]",
        "[{\"direction\": \"fade_out\", \"start\": 0, \"duration\": -1}]", "[{\"direction\": \"fade_in\", \"start\": 0}]",
        "[5]", "{\"takes\": [{\"id\": \"t\", \"clip\": {\"start\": 0, \"end\": 1}}], \"activeTakeIndex\": 0}",
        "{\"takes\": [{\"id\": \"t\", \"clip\": {\"start\": 5, \"end\": 1}}], \"activeTakeIndex\": 0}",
        "{\"takes\": [], \"activeTakeIndex\": 3}"};
    // Position counts in the key lists too. For a name the object does not have, assigning adds
    // the member and erasing does nothing.
    const std::vector<std::string> kClipKeys = {
        "name", "sourceFile", "sourcePoolID", "start", "end", "sourceIn", "exactStartSamples", "exactEndSamples",
        "exactSourceInSamples", "syncOffsetSamples", "exactSyncOffsetSamples", "tickPosition", "timebaseMode",
        "muted", "loop", "color", "colorIntent", "chanTargetLane", "chanSourceStart", "chanSourceCount", "gainDB",
        "gainBreakpoints", "fades", "playlistName", "playRate", "preservePitch", "pitchSemis", "clipPan",
        "alternatives", "sourceLane", "compFreshness", "unknown", "midiNotes"};
    const std::vector<std::string> kFadeKeys = {"direction", "start", "duration", "sourceIndex", "curveSlope",
                                                "shape", "curvature", "crossfadeMid", "exactDurationSamples",
                                                "crossfadeForm", "presetType", "region", "unknown", "midiControllers"};
    const std::vector<std::string> kTrackKeys = {"name", "kind", "format", "solo", "color", "midiChannel",
                                                 "panStaticL", "clips", "volume", "pan", "timebaseMode",
                                                 "activePlaylistIndex", "children", "notes"};
    const std::vector<std::string> kSessionKeys = {"sampleRate", "bitDepth", "tracks", "markers", "tempoMap",
                                                   "lengthSeconds", "mainTimeScale", "poolFiles"};
    // The fixed seed makes the rounds repeat. Adding, dropping or reordering a draw changes the
    // documents that follow, and so the digest. The engine's numbers are fixed by the C++
    // standard, while their mapping to a range is left to the standard library.
    std::mt19937 random(20261217);
    const auto pick = [&](const auto& list) -> const auto& {
        // The upper bound is inclusive; for an empty list it would wrap round to the largest
        // size_t, so the lists must hold something.
        return list[std::uniform_int_distribution<std::size_t>(0, list.size() - 1)(random)];
    };
    SHA256Digest::Stream digest;
    int decoded = 0;
    for (int round = 0; round < 2000; ++round) {
        json document = base;
        json& session = document["session"];
        // Rounds 0, 1 and 2 make up to one, two and three changes, then the cycle repeats. A later
        // change acts on the document as the earlier ones left it.
        for (int change = 0; change < 1 + round % 3; ++change) {
            // Picks the depth: 0 and 1 aim at a fade, 2 to 5 at a clip, 6 to 8 at a track, 9 at
            // the session. Where an earlier change destroyed the shape needed, the choice falls
            // back to an outer object, in the end the session.
            const int where = static_cast<int>(random() % 10);
            json* target = &session;
            const std::vector<std::string>* keys = &kSessionKeys;
            // These lookups are not read-only: operator[] on a non-const object adds a missing
            // member as null. After tracks is erased, this test puts a null tracks into the
            // document, so rewriting it with find() would change the digest.
            if (where < 6 && session["tracks"].is_array() && session["tracks"][0].is_object() &&
                session["tracks"][0]["clips"].is_array() && session["tracks"][0]["clips"].size() == 2 &&
                session["tracks"][0]["clips"][random() % 2].is_object()) {
                json& clip = session["tracks"][0]["clips"][random() % 2];
                const bool inFade = where < 2 && clip.is_object() && clip["fades"].is_array() &&
                                    !clip["fades"].empty() && clip["fades"][0].is_object();
                target = inFade ? &clip["fades"][0] : &clip;
                keys = inFade ? &kFadeKeys : &kClipKeys;
            } else if (where < 9 && session["tracks"].is_array() && session["tracks"][1].is_object()) {
                target = &session["tracks"][random() % 2];
                keys = &kTrackKeys;
            }
            if (!target->is_object()) continue;
            const std::string& key = pick(*keys);
            // About one change in five erases. A value is drawn only otherwise, so the two
            // branches use up different numbers of draws.
            if (random() % 5 == 0) {
                target->erase(key);
            } else {
                (*target)[key] = json::parse(pick(kValues));
            }
        }
        // Even rounds give compact text, odd ones text indented by one space.
        const std::string text = document.dump(round % 2 == 0 ? -1 : 1);
        std::string outcome;
        // Encoding sits inside the try as well, so a document counts as decoded only if it also
        // encodes again. Message and path enter the digest word for word; an exception of another
        // type is left to fail the test.
        try {
            const auto read = QRBSerialization::decode(text);
            outcome = QRBSerialization::encode(read.session, read.audioDir, false);
            ++decoded;
        } catch (const QRBSerialization::QRBError& e) {
            outcome = std::string("QRBError ") + e.what() + " @ " + e.path;
        } catch (const QRBSerialization::JSONError& e) {
            outcome = std::string("JSONError ") + e.what();
        }
        // Keeps neighbouring outcomes apart: "ab" then "c" gives other bytes than "a" then "bc".
        outcome += '\n';
        digest.update(std::as_bytes(std::span(outcome.data(), outcome.size())));
    }
    // These bounds keep the mix useful: with nearly all of the 2000 rounds refused, the digest
    // would pin little but fault messages.
    EXPECT_GT(decoded, 200);
    EXPECT_LT(decoded, 1800);
    EXPECT_EQ(digest.finishHex(), "de53eaecc2cf06ac0df38d0a73866d0150f12d0a4b8fe77f2d386ad7319eaa06");
}

// The every-field document with one to three members of any of its objects
// (session records, track records, nested lists) erased or replaced by values
// of every kind: the outcome of decoding each is folded into one digest.
TEST(QRBDocumentPin, FaultsInEveryRecordKeepTheirOutcomes) {
    const json base = json::parse(QRBSerialization::encode(QRBTestSessions::everyField(), "/Audio Files", false));
    // An object's place in base and its member names, after "unknown", which gives even an empty
    // object a key to draw.
    struct Target {
        json::json_pointer pointer;
        std::vector<std::string> keys;
    };
    std::vector<Target> targets;
    // Takes itself as an argument, since a lambda cannot name its own auto variable in its body.
    // Nested objects are stored before the one that holds them: {"a": [{"b": 1}]} gives /a/0, then
    // the root. Members come in key order, as the library's default object keeps them, so
    // positions in targets are stable.
    const auto collect = [&](const auto& self, const json& value, const json::json_pointer& pointer) -> void {
        if (value.is_object()) {
            Target target{pointer, {"unknown"}};
            for (const auto& [key, member] : value.items()) {
                target.keys.push_back(key);
                self(self, member, pointer / key);
            }
            targets.push_back(std::move(target));
        } else if (value.is_array()) {
            for (std::size_t i = 0; i < value.size(); ++i) self(self, value[i], pointer / i);
        }
    };
    collect(collect, base, json::json_pointer());
    // Ends the test if the walk found too little; with no targets the index draw below would have
    // no valid range.
    ASSERT_GT(targets.size(), 50u);
    const std::vector<std::string> kValues = {
        "0", "-1", "1", "101", "-101", "17", "0.5", "-0.0", "1e300", "9223372036854775807", "9223372036854775808",
        "\"\"", "\"-inf\"", "\"x\"", "\"range\"", "\"selection\"", "\"video\"", "\"online\"", "\"inherit\"",
        "\"time\"", "true", "false", "null", "[]", "[1, 2, 3]", "[0, 0, 256]", "[[0, 1]]", "[[0, 1, 2]]", "[5]",
        "{}", "{\"a\": 1}", "[{}]", "[{\"name\": \"n\"}]"};
    std::mt19937 random(20261218);
    const auto index = [&](std::size_t size) { return std::uniform_int_distribution<std::size_t>(0, size - 1)(random); };
    SHA256Digest::Stream digest;
    int decoded = 0;
    for (int round = 0; round < 1200; ++round) {
        json document = base;
        for (int change = 0; change < 1 + round % 3; ++change) {
            // The four draws come before the skip below, so a change that is not applied still
            // uses up its draws.
            const Target& target = targets[index(targets.size())];
            const std::string& key = target.keys[index(target.keys.size())];
            const std::string& value = kValues[index(kValues.size())];
            const bool erase = index(5) == 0;
            // An earlier change in the round may have removed the target: once /session/tracks is
            // 5, /session/tracks/0 is gone. The contains test must come first, because the
            // non-const lookup by pointer can create what is missing.
            if (!document.contains(target.pointer) || !document[target.pointer].is_object()) continue;
            json& object = document[target.pointer];
            if (erase) {
                object.erase(key);
            } else {
                object[key] = json::parse(value);
            }
        }
        const std::string text = document.dump();
        std::string outcome;
        try {
            const auto read = QRBSerialization::decode(text);
            outcome = QRBSerialization::encode(read.session, read.audioDir, false);
            ++decoded;
        } catch (const QRBSerialization::QRBError& e) {
            outcome = std::string("QRBError ") + e.what() + " @ " + e.path;
        } catch (const QRBSerialization::JSONError& e) {
            outcome = std::string("JSONError ") + e.what();
        }
        outcome += '\n';
        digest.update(std::as_bytes(std::span(outcome.data(), outcome.size())));
    }
    // The same balance for 1200 rounds: from 101 to 1099 of them must decode and encode again.
    EXPECT_GT(decoded, 100);
    EXPECT_LT(decoded, 1100);
    EXPECT_EQ(digest.finishHex(), "d82c2c7d95c218f6ad2c024bd40e6ee29e8abb8b3243b1ce7c6d13ce087a7637");
}

}  // namespace
