/*
 * Pins the mapping between a QRBSession and its JSON object in both directions.
 * encodeSessionObject and decodeSessionObject act as the reference, and the element-by-element
 * array reader and the streaming text writer are held to the same results. Sessions are compared
 * through firstDifference, which gives nullopt for equal sessions and otherwise a text naming the
 * first differing field, so a failure points at its cause. Two tables start from a default session
 * and pin one write rule or read rule per row, while the broader tests run on the everyField
 * session.
 */
#include "VantrelCore/Codec/QRBSessionObject.h"
#include "VantrelCore/Codec/detail/QRBJSONWriter.h"
#include "VantrelCore/Codec/testsupport/QRBSessionComparison.h"
#include "VantrelCore/Model/testsupport/QRBTestSessions.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using nlohmann::json;
using QRBSessionComparison::firstDifference;

// Writes, prints, parses and reads a session back, as a document round trip does.
QRBSession throughText(const QRBSession& session) {
    // The detour through text matters: numbers and strings have to survive printing and parsing,
    // which handing the in-memory tree straight to the decoder would not prove.
    return decodeSessionObject(json::parse(encodeSessionObject(session).dump()));
}

TEST(QRBSessionObject, EverySessionFieldSurvivesTheRoundTrip) {
    const QRBSession original = QRBTestSessions::everyField();
    const QRBSession decoded = throughText(original);

    // Some fields are never written, so they cannot come back. They are cleared from the expected
    // side first, or the comparison would report them as lost.
    EXPECT_EQ(firstDifference(QRBTestSessions::withoutUnwrittenFields(original), decoded), std::nullopt);
    // This check can use the untouched original, because unwritten fields leave no trace in either
    // object. It also shows that writing what was read gives the same object again.
    EXPECT_EQ(encodeSessionObject(decoded), encodeSessionObject(original));
}

TEST(QRBSessionObject, EveryFieldSessionLeavesNoFieldAtItsDefault) {
    // Guards the builder: a field left at its default everywhere would make the
    // round trip above prove nothing about that field.
    // The one exception: a take's clip never has takes of its own in a valid document.
    EXPECT_EQ(QRBSessionComparison::fieldsNeverSet(QRBTestSessions::everyField()),
              (std::vector<std::string>{
                  "session.tracks[].alternatives.audio[].clips[].alternatives.takes[].clip.alternatives",
                  "session.tracks[].clips[].alternatives.takes[].clip.alternatives",
                  "session.tracks[].playlists[].clips[].alternatives.takes[].clip.alternatives",
              }));
}

// sampleRate is written even at its default, so the smallest object is not empty. Reading asks for
// less still: an object without keys also gives the default session.
TEST(QRBSessionObject, DefaultSessionIsTheMinimalObject) {
    EXPECT_EQ(encodeSessionObject(QRBSession{}), json::parse(R"({"sampleRate": 48000})"));
    EXPECT_EQ(firstDifference(QRBSession{}, decodeSessionObject(json::object())), std::nullopt);
}

// Each row changes a default session and compares the whole object, so a key that should have
// stayed out fails the row just as a missing one does. The rate of 48000 recurs because the
// default session writes it.
TEST(QRBSessionObject, WriteRules) {
    struct Case {
        const char* name;
        std::function<void(QRBSession&)> change;
        json want;  // the whole object written
    };
    // nlohmann::json turns a braced list into an object when its elements are all pairs starting
    // with a string, and into an array otherwise. So {{"num", 25}, {"den", 1}} is an object, and
    // the extra pair of braces around a marker lane or a meter point makes an array holding one
    // object.
    const Case cases[] = {
        {"showComments only when false", [](QRBSession& s) { s.showComments = false; },
         {{"sampleRate", 48000}, {"showComments", false}}},
        {"Booleans only when true",
         [](QRBSession& s) { s.transportFollowsRuler = s.interleaved = s.originIsProTools = s.hasRoutingData = true; },
         {{"sampleRate", 48000}, {"transportFollowsRuler", true}, {"interleaved", true}, {"originIsProTools", true},
          {"hasRoutingData", true}}},
        {"depth pan law as panDepthDB", [](QRBSession& s) { s.setPanDepthDB(-4.5); },
         {{"sampleRate", 48000}, {"panDepthDB", -4.5}}},
        {"equal power as the panLaw object", [](QRBSession& s) { s.panLaw = QRBSessionPanLaw::equalPower(); },
         {{"sampleRate", 48000}, {"panLaw", {{"mode", "equalPower"}}}}},
        {"tempo is never written", [](QRBSession& s) { s.tempo = 100.0; }, {{"sampleRate", 48000}}},
        {"unknown frame-rate code has no key", [](QRBSession& s) { s.unknownFrameRateCode = 9; }, {{"sampleRate", 48000}}},
        {"bar display offset 0 is not written", [](QRBSession& s) { s.barDisplayOffset = 0; }, {{"sampleRate", 48000}}},
        {"frame rate without drop", [](QRBSession& s) { s.frameRate = QRBFrameRate{.num = 25, .den = 1, .drop = false}; },
         {{"sampleRate", 48000}, {"frameRate", {{"num", 25}, {"den", 1}}}}},
        {"colour mode and timebase as raw texts",
         [](QRBSession& s) {
             // Here none is a chosen mode, not a missing one: it is written as the text "none",
             // while a session that leaves the field alone gets no key.
             s.clipDefaultColorMode = QRBClipDefaultColorMode::none;
             s.projectTimebaseMode = QRBTimebaseMode{QRBTimebaseMode::time};
         },
         {{"sampleRate", 48000}, {"clipDefaultColorMode", "none"}, {"projectTimebaseMode", "time"}}},
        {"hints at their defaults write nothing", [](QRBSession& s) { s.ptHints = QRBPTWriterHints{}; },
         {{"sampleRate", 48000}}},
        {"one hint writes the hints object", [](QRBSession& s) { s.ptHints.removeControlRoom = true; },
         {{"sampleRate", 48000}, {"ptHints", {{"removeControlRoom", true}}}}},
        {"marker lane without markers keeps an empty array",
         [](QRBSession& s) { s.markerLanes = {QRBMarkerLane{.name = "Cues"}}; },
         {{"sampleRate", 48000}, {"markerLanes", {{{"name", "Cues"}, {"linear", false}, {"markers", json::array()}}}}}},
        {"tempo point linear only when true", [](QRBSession& s) { s.tempoMap = {QRBTempoPoint{.tick = 0, .bpm = 90.5}}; },
         {{"sampleRate", 48000}, {"tempoMap", {{{"tick", 0}, {"bpm", 90.5}}}}}},
        {"meter point with all four keys", [](QRBSession& s) { s.meterMap = {QRBMeterPoint{}}; },
         {{"sampleRate", 48000}, {"meterMap", {{{"tick", 0}, {"bar", 1}, {"num", 4}, {"denom", 4}}}}}},
        {"override maps keep empty keys and texts",
         [](QRBSession& s) {
             s.pathOverrides = {{"", ""}};
             // The result of make is dereferenced without a check, so the literal has to be a text
             // that make accepts.
             s.setMediaPathOverride(*QRBMediaIdentity::make("p1"), "/a/b.wav");
         },
         {{"sampleRate", 48000}, {"pathOverrides", {{"", ""}}}, {"mediaPathOverrides", {{"p1", "/a/b.wav"}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QRBSession session;
        c.change(session);
        EXPECT_EQ(encodeSessionObject(session), c.want);
    }
}

// Reading is lenient: a value of the wrong kind or an unknown text leaves the field at its default
// and does not throw. Each row gives an object and the changes it should make to a default
// session, so an empty lambda states that the input leaves no trace.
TEST(QRBSessionObject, ReadRules) {
    struct Case {
        const char* name;
        const char* object;
        std::function<void(QRBSession&)> want;  // applied to the default session
    };
    // Several rows pin that a faulty part takes its surroundings with it. A frame rate with num 30
    // but no den gives no frame rate at all, the number 3 beside track "A" empties the track list,
    // and the number 1 under "b" discards the good path under "a" as well.
    const Case cases[] = {
        {"tempo is read", R"({"tempo": 100})", [](QRBSession& s) { s.tempo = 100.0; }},
        {"bar display offset 0 reads as present", R"({"barDisplayOffset": 0})", [](QRBSession& s) { s.barDisplayOffset = 0; }},
        {"frame rate needs num and den", R"({"frameRate": {"num": 30}})", [](QRBSession&) {}},
        {"drop flag as a number", R"({"frameRate": {"num": 30000, "den": 1001, "drop": 1}})",
         [](QRBSession& s) { s.frameRate = QRBFrameRate{.num = 30000, .den = 1001, .drop = true}; }},
        {"equal power wins over a depth", R"({"panLaw": {"mode": "equalPower"}, "panDepthDB": -3})",
         [](QRBSession& s) { s.panLaw = QRBSessionPanLaw::equalPower(); }},
        {"another mode falls back to the depth", R"({"panLaw": {"mode": "linear"}, "panDepthDB": -3})",
         [](QRBSession& s) { s.setPanDepthDB(-3.0); }},
        {"colour mode in other letter case", R"({"clipDefaultColorMode": "TrackColor"})", [](QRBSession&) {}},
        {"unknown project timebase", R"({"projectTimebaseMode": "Time"})", [](QRBSession&) {}},
        {"media overrides drop empty texts, path overrides keep them",
         R"({"mediaPathOverrides": {"a": "", "": "/x", "b": "/y"}, "pathOverrides": {"a": ""}})",
         [](QRBSession& s) {
             // Of the three media overrides just "b" survives, since "a" has an empty path and the
             // second entry an empty key. The same empty path under "a" is kept in pathOverrides.
             s.setMediaPathOverride(*QRBMediaIdentity::make("b"), "/y");
             s.pathOverrides = {{"a", ""}};
         }},
        {"text map with a number is empty", R"({"audioAbsPaths": {"a": "/a", "b": 1}})", [](QRBSession&) {}},
        {"hints that are not an object", R"({"ptHints": true})", [](QRBSession&) {}},
        {"sub-path of the hints with defaults", R"({"ptHints": {"crSubPaths": [{}]}})",
         [](QRBSession& s) { s.ptHints.crSubPaths = {QRBSubPath{.format = "stereo"}}; }},
        {"marker lane without a name", R"({"markerLanes": [{}]})",
         [](QRBSession& s) { s.markerLanes = {QRBMarkerLane{.name = "Markers"}}; }},
        {"tempo point defaults", R"({"tempoMap": [{}]})", [](QRBSession& s) { s.tempoMap = {QRBTempoPoint{.tick = 0, .bpm = 120.0}}; }},
        {"one element that is not an object empties the array", R"({"tracks": [{"name": "A"}, 3]})", [](QRBSession&) {}},
        {"wrong kinds keep the defaults", R"({"sampleRate": "44100", "showComments": "no", "bitDepth": null})",
         [](QRBSession&) {}},
        {"Booleans read numbers", R"({"showComments": 0, "interleaved": 2})",
         [](QRBSession& s) {
             // The two fields have opposite defaults, true for showComments and false for
             // interleaved, so 0 and 2 each cause a visible change. The text "no" in the row above
             // is not taken as a Boolean.
             s.showComments = false;
             s.interleaved = true;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QRBSession want;
        c.want(want);
        // Compares sessions and not re-encoded objects, because a field such as tempo is read but
        // never written and a comparison of objects would miss it.
        EXPECT_EQ(firstDifference(want, decodeSessionObject(json::parse(c.object))), std::nullopt);
    }
}

// Each call hands over one element of the named array, and the session collects them, so the order
// of the calls becomes the order of the list.
TEST(QRBSessionObject, DecodeSessionArraysAppendsOneElement) {
    QRBSession session;
    decodeSessionArrays("tracks", json::parse(R"({"name": "Bass"})"), session);
    decodeSessionArrays("tracks", json::parse(R"({"name": "Keys"})"), session);
    // Just this element is skipped, and the two tracks read before it stay. The whole-object read
    // instead empties the list over such an element, so the two routes agree on arrays whose
    // elements are objects, not on this input.
    decodeSessionArrays("tracks", json(3), session);                               // not an object
    decodeSessionArrays("track", json::parse(R"({"name": "Typo"})"), session);     // unknown key
    // An empty object still counts as an element: it adds a 4/4 meter point at bar 1, and below a
    // lane named "Markers".
    decodeSessionArrays("meterMap", json::object(), session);
    decodeSessionArrays("markerLanes", json::object(), session);

    ASSERT_EQ(session.tracks.size(), 2u);
    EXPECT_EQ(session.tracks[0].name, "Bass");
    EXPECT_EQ(session.tracks[1].name, "Keys");
    ASSERT_EQ(session.meterMap.size(), 1u);
    EXPECT_EQ(session.meterMap[0], (QRBMeterPoint{.tick = 0, .bar = 1, .num = 4, .denom = 4}));
    ASSERT_EQ(session.markerLanes.size(), 1u);
    EXPECT_EQ(session.markerLanes[0].name, "Markers");
}

TEST(QRBSessionObject, ElementByElementReadEqualsTheWholeRead) {
    // The file reader takes the arrays apart; the result must not depend on that.
    const json object = encodeSessionObject(QRBTestSessions::everyField());
    json scalars = object;
    QRBSession pieced;
    // Each key removed here is fed back by the loop below. An array left in scalars would be read
    // whole by decodeSessionObject and then, if decodeSessionArrays knows its key, appended a
    // second time.
    for (const char* key : {"buses", "masterInserts", "hardwareBuses", "poolFiles", "midiSources", "tracks", "tempoMap",
                            "meterMap", "markers", "markerLanes", "groups", "hardwarePaths", "videoClips"}) {
        scalars.erase(key);
    }
    // Has to come before the loop, as the assignment replaces the whole session and would wipe
    // elements already appended.
    pieced = decodeSessionObject(scalars);
    // nlohmann::json iterates its keys in sorted order, so the arrays arrive alphabetically.
    // Elements within one array keep their order, which is what the result depends on.
    for (const auto& [key, value] : object.items()) {
        if (!value.is_array()) continue;
        for (const json& element : value) decodeSessionArrays(key, element, pieced);
    }
    EXPECT_EQ(firstDifference(decodeSessionObject(object), pieced), std::nullopt);
}

TEST(QRBSessionObject, TheStreamedSessionHasTheBytesOfItsTree) {
    // The document writer streams the session without a tree; any byte that
    // differs from the tree's text shows here with its surroundings.
    QRBSession session = QRBTestSessions::everyField();
    for (const bool pretty : {false, true}) {
        SCOPED_TRACE(pretty ? "indented" : "compact");
        QRBSerialization::detail::JSONWriter writer(pretty);
        const QRBJSONPath root;
        QRBSerialization::detail::writeSessionText(writer, session, root / "session", 0);
        const std::string streamed = writer.take();
        const std::string tree = QRBSerialization::detail::writeJSON(encodeSessionObject(session), pretty);
        // The four-iterator form stops at the end of the shorter text, so offset never exceeds
        // either size and both substr calls below stay in range. For equal texts it is the full
        // length and two empty strings are compared. For a difference at byte 500, bytes 500 to
        // 579 of each text are shown.
        const auto [at, _] = std::mismatch(streamed.begin(), streamed.end(), tree.begin(), tree.end());
        const std::size_t offset = static_cast<std::size_t>(at - streamed.begin());
        EXPECT_EQ(streamed.size(), tree.size());
        EXPECT_EQ(streamed.substr(offset, 80), tree.substr(offset, 80)) << "first difference at byte " << offset;
    }
}

TEST(QRBSessionObject, DescribedRecordsWriteTheirKeysInOrderWithoutBeingChecked) {
    // A described record's object skips the check of its keys' order, which its
    // description fixes: with every order checked, the same sessions must give
    // the same bytes and no fault (a kind writing a member out of its place
    // throws here).
    const QRBSession sessions[] = {
        QRBTestSessions::everyField(),
        QRBTestSessions::largeSession({.trackCount = 20, .clipCount = 200, .poolFileCount = 20, .markerCount = 10,
                                       .tempoPointCount = 5, .midiSourceCount = 5, .notesPerMIDISource = 8,
                                       .midiClipCount = 20})};
    for (const QRBSession& session : sessions) {
        for (const bool pretty : {false, true}) {
            SCOPED_TRACE(pretty ? "indented" : "compact");
            // Writes the same session with just the order check differing. A new writer for each
            // call keeps the two outputs independent.
            const auto write = [&](bool checkEveryOrder) {
                QRBSerialization::detail::JSONWriter writer(pretty);
                // Set before the first write, so that the setting covers the whole text.
                writer.checkEveryKeyOrder(checkEveryOrder);
                const QRBJSONPath root;
                QRBSerialization::detail::writeSessionText(writer, session, root / "session", 0);
                return writer.take();
            };
            // Declared outside the macro, which puts its statement in a scope of its own. The
            // assertion is fatal because without the checked text there is nothing to compare
            // with.
            std::string checked;
            ASSERT_NO_THROW(checked = write(true));
            EXPECT_EQ(write(false), checked);
        }
    }
}

}  // namespace
