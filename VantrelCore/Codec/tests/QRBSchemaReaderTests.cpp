/*
 * Checks that the session reader's passes accept well-formed sessions and stop at the expected
 * fault, with the expected path and wording, on malformed ones. Fault cases start from one valid
 * JSON session, and each changes or removes a single member of a fresh copy. Such a copy goes
 * through the three passes as a tree and then, where JSON text can carry it, through the decoder
 * as a whole document, and both must report the same message. Accepted cases go through the passes
 * only. Tests that put two faults into one session fix which is reported first, so the order of
 * passes and of visits within a pass is part of what is tested.
 */
#include "VantrelCore/Codec/QRBError.h"
#include "VantrelCore/Codec/QRBSchemaReader.h"
#include "VantrelCore/Codec/QRBSerialization.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using QRBSerialization::QRBError;

// A small session that passes all three passes and has one of every record
// the cases below corrupt.
const char* const kValidSession = R"({
  "sampleRate": 48000, "bitDepth": 24,
  "frameRate": {"num": 30000, "den": 1001, "drop": true},
  "panLaw": {"mode": "equalPower"},
  "lengthSeconds": 12.5, "mainTimeScale": 2, "clipDefaultColorMode": "trackColor",
  "projectTimebaseMode": "time", "masterVolumeDb": -1.5, "tempo": 120,
  "masterInserts": [{"slot": 0, "name": "EQ", "state": "AAEC",
                     "params": [{"index": 0, "id": "g", "name": "Gain", "points": [[0, 1]],
                                 "lane": [[0, 0.5], [10.0, 1, 2]], "opaqueID": "Zm9v"}]}],
  "tempoMap": [{"tick": 0, "bpm": 120, "linear": false}],
  "meterMap": [{"tick": 0, "bar": 1, "num": 4, "denom": 4}],
  "buses": [{"name": "Bus A", "format": "stereo", "id": 1, "channels": 2, "deviceSlots": [1, 2],
             "subPaths": [{"name": "L", "format": "mono", "channels": [0]}]}],
  "hardwareBuses": [{"name": "Out", "format": "stereo", "outputName": "Out 1-2", "channels": [1, 2]}],
  "poolFiles": [{"id": "P1", "path": "/audio/a.wav", "mediaKind": "audio", "availability": "online",
                 "durationSamples": 480000, "channelsHint": 2}],
  "markers": [{"name": "Intro", "position": 0, "kind": "cycle", "end": 480}],
  "markerLanes": [{"name": "Lane", "markers": [{"name": "M", "position": 10}]}],
  "groups": [{"name": "G", "tracks": ["Kick"]}],
  "ptHints": {"crFormat": "stereo", "crSubPaths": [{"name": "CR", "format": "stereo", "channels": [1, 2]}]},
  "pathOverrides": {"Drums/Kick.wav": "/new/Kick.wav"},
  "hardwarePaths": [{"name": "Analog 1-2", "channels": [1, 2]}],
  "videoClips": [{"trackName": "Video", "sourceFile": "v.mov", "timelineStartFrames": 0,
                  "timelineStartSamples": 0, "sourceInFrames": 0, "sourceInSamples": 0,
                  "durationFrames": 10, "durationSamples": 16000}],
  "midiSources": [{"id": "S1", "lengthTick": 1920, "notes": [[0, 60, 480, 100], [480, 62, 480, 90, 1]],
                   "noteSamples": [[0, 24000], [24000, 24000]],
                   "controllers": [{"ctrlType": 1, "ctrlNum": 0, "breakpoints": [[0, -8192]],
                                    "breakpointSamples": [0]}],
                   "sysex": [{"tick": 0, "data": [240, 247]}],
                   "provenance": {"tool": "test"}}],
  "tracks": [{
    "name": "Kick", "color": [10, 20, 30], "timebaseMode": "inherit",
    "panLaw": {"mode": "depthDB", "depthDB": -3},
    "solo": false, "children": ["Snare"],
    "outputEdges": [{"bus": "Bus A", "isMain": true, "gain": 1, "pan": 0, "sourceStart": 0,
                     "sourceWidth": 2, "destinationStart": 0, "destinationWidth": 2}],
    "volume": [[0, -3.0], [480, "-inf"]], "mute": [[0, 0]], "pan": [[0, -100]],
    "panStaticL": -100, "midiChannel": 16,
    "inserts": [{"slot": 1, "declaredInputChannels": 2, "declaredOutputChannels": 2}],
    "clips": [{"name": "Kick 1", "start": 100, "end": 200, "gainDB": "-inf",
               "gainBreakpoints": [[0, -6], [10, -3, 1]], "clipPan": -1, "playRate": 1.0,
               "fades": [{"direction": "in", "start": 100, "duration": 10, "shape": -3,
                          "crossfadeMid": 1}]}],
    "midiClips": [{"sourceID": "S1", "name": "Riff", "positionTick": -960, "lengthTick": 960,
                   "color": [1, 2, 3]}],
    "activePlaylistIndex": 0,
    "playlists": [{"name": "Take 1", "clips": [{"start": 0, "end": 0}]}],
    "midiPlaylists": [{"name": "MIDI 1", "clips": []}],
    "sends": [{"bus": "Bus A", "slot": 9, "surround": {"sourceFXSlot": 0}}],
    "surroundPan": [{"sourceFXSlot": 2, "isStereo": true, "frontPan": [[0, 100]], "centerPercent": [[0, 0]],
                     "lfe": [[0, "-inf"]],
                     "sourceState": {"destinationFormat": "5.1",
                                     "owners": [{"side": "left", "lanes": [{"index": 0, "points": [[0, 5]]}]}]}}]
  }]
})";

// Runs the three passes in the decoder's order.
void checkAllPasses(const json& session) {
    // The first fault leaves by exception, so the order of these three calls decides which message
    // a session with several faults gets. Tests below depend on it: a slot of 99 in a track
    // insert, found here, must be reported ahead of broken Base64 in a master insert, which is
    // left to the next call.
    QRBSchemaReader::checkSessionSchema(session);
    QRBSchemaReader::checkInsertPayloads(session);
    // Comes last, so a fault inside a MIDI source is reported only when the two passes before it
    // found nothing, even if the source is wrong in a simpler way.
    QRBSchemaReader::checkMIDISchema(session);
}

// One corruption of the valid session: a value set at a JSON pointer, or (no
// value) the member removed.
struct Case {
    // Shown through SCOPED_TRACE when an expectation fails, which is how one case is told from the
    // others in a list.
    std::string name;
    // Relative to the session object, not to the document: "/tracks/0/clips/0/end" here is
    // "$.session.tracks[0].clips[0].end" in a message.
    std::string pointer;
    // An empty optional and a JSON null mean different things. The first removes the member and
    // tests its absence; the second keeps the member with the value null, which tests a wrong
    // kind.
    std::optional<json> value;
    // The complete text of the error, compared for equality, so any rewording in the reader has to
    // be repeated here. Accepted cases leave it blank because expectAccepted does not read it.
    std::string wantMessage;
};

Case set(std::string pointer, json value, std::string want) {
    // Elements of a braced list are evaluated from left to right, so the name is built from the
    // value before the value is moved out. Putting the name after the moved value would label
    // cases with a moved-from value.
    return {pointer + " = " + value.dump(), pointer, std::move(value), std::move(want)};
}
Case setText(std::string pointer, const char* jsonText, std::string want) {
    // Parsing keeps the distinctions that JSON spelling makes. "48000.0" becomes a floating-point
    // value where 48000 would be an integer, and "9223372036854775808" becomes an unsigned integer
    // one above the largest signed 64-bit value, which a signed C++ literal cannot hold.
    return set(std::move(pointer), json::parse(jsonText), std::move(want));
}
Case remove(std::string pointer, std::string want) {
    return {pointer + " removed", pointer, std::nullopt, std::move(want)};
}

// Builds the tree for one case. The text is parsed anew on each call, so a corruption cannot carry
// over into the next case.
json corrupted(const Case& c) {
    json session = json::parse(kValidSession);
    const json::json_pointer pointer(c.pointer);
    if (c.value) {
        // Indexing with a JSON pointer adds an object member that is not there yet, so a case can
        // introduce a key as well as overwrite one: "/panDepthDB" and "/interleaved" do not occur
        // in the valid session.
        session[pointer] = *c.value;
    } else {
        // Erasing by name works on objects only, so the last part of a removal pointer must be a
        // member name and not an array index. For "/tracks" the parent pointer is the root, that
        // is, the session itself. Erasing a name that is not present does nothing and raises no
        // error.
        session[pointer.parent_pointer()].erase(pointer.back());
    }
    return session;
}

// The decoder reads the tracks of a document apart from the rest of the
// session; whatever route it takes, the fault it reports must be the one the
// passes meet first in their order.
void expectDecoderReports(const json& session, const std::string& wantMessage) {
    // The session has to sit under the "session" key, because the expected messages give paths
    // that begin with "$.session".
    const std::string text = json{{"qrb", 4}, {"session", session}}.dump();
    // The library writes an infinity as null, so after the round trip the trees differ. Without
    // this test the infinite masterVolumeDb case would reach the decoder as a null and give a
    // message about the wrong kind instead of "must be finite".
    if (json::parse(text)["session"] != session) {
        return;  // a value JSON text cannot spell (an infinity); only the tree can hold it
    }
    try {
        QRBSerialization::decode(text);
        // Records a failure without leaving the function, so the remaining cases of the list still
        // run. A fault thrown as some type other than QRBError is not caught here and ends the
        // whole test as failed.
        ADD_FAILURE() << "decode: no fault, expected: " << wantMessage;
    } catch (const QRBError& e) {
        EXPECT_EQ(e.what(), wantMessage) << "decode";
    }
}

// Runs each case by two routes: the passes on the tree, then the decoder on the text of the same
// tree. A case is met only when both give exactly wantMessage, so a difference between the routes
// shows up even if each of them does find a fault.
void expectFaults(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const json session = corrupted(c);
        try {
            checkAllPasses(session);
            ADD_FAILURE() << "no fault, expected: " << c.wantMessage;
        } catch (const QRBError& e) {
            EXPECT_EQ(e.what(), c.wantMessage);
        }
        expectDecoderReports(session, c.wantMessage);
    }
}

// Expects the passes not to throw, and does not call the decoder, so acceptance here says nothing
// about later stages of decoding. Spell the pointers with care: a misspelt member at session level
// would be added as an unknown key, which the passes let through, and the case would succeed
// without testing its field.
void expectAccepted(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NO_THROW(checkAllPasses(corrupted(c)));
    }
}

const std::string kSession = "$.session";
// Start of the path in messages about the one track of the valid session. Messages use this dotted
// form with bracketed indexes, while the pointers of the cases use slashes, so the same place is
// written in two ways within a case.
const std::string kTrack = "$.session.tracks[0]";
const std::string kClip = "$.session.tracks[0].clips[0]";

// The empty object matters as much as the full session: it shows that the passes require no member
// at session level. The "Missing required" messages below therefore concern members of records
// that are present.
TEST(QRBSchemaReader, AcceptsTheValidSessionAndAnEmptyOne) {
    EXPECT_NO_THROW(checkAllPasses(json::parse(kValidSession)));
    EXPECT_NO_THROW(checkAllPasses(json::object()));
}

// Integer fields refuse 48000.0 although its value is whole, while number fields take an integer
// such as 7. A null counts as a value of the wrong kind and not as an absent field. Names of map
// entries go into the path unquoted, so the single key "x.y[0]" under pathOverrides reads as if it
// were nested.
TEST(QRBSchemaReader, KeepsIntegersNumbersBooleansAndNullApart) {
    expectFaults({
        setText("/sampleRate", "48000.0", "Invalid .qrb value at $.session.sampleRate (expected integer)"),
        set("/sampleRate", "48000", "Invalid .qrb value at $.session.sampleRate (expected integer)"),
        set("/sampleRate", true, "Invalid .qrb value at $.session.sampleRate (expected integer)"),
        set("/sampleRate", nullptr, "Invalid .qrb value at $.session.sampleRate (expected integer)"),
        setText("/sampleRate", "9223372036854775808",
                "Invalid .qrb value at $.session.sampleRate: integer is out of range"),
        // The parser refuses 1e999 itself; a tree built otherwise can still hold an infinity.
        set("/masterVolumeDb", std::numeric_limits<double>::infinity(),
            "Invalid .qrb value at $.session.masterVolumeDb: must be finite"),
        set("/masterVolumeDb", false, "Invalid .qrb value at $.session.masterVolumeDb (expected number)"),
        set("/interleaved", 1, "Invalid .qrb value at $.session.interleaved (expected boolean)"),
        set("/tempo", "120", "Invalid .qrb value at $.session.tempo (expected number)"),
        set("/audioAbsPaths", json{{"a", 1}}, "Invalid .qrb value at $.session.audioAbsPaths.a (expected string)"),
        set("/pathOverrides", json{{"x.y[0]", 1}},
            "Invalid .qrb value at $.session.pathOverrides.x.y[0] (expected string)"),
    });
    // The lowest signed 64-bit value is still an integer in range, the counterpart to
    // 9223372036854775808 being refused above. The other entries show keys whose content these
    // passes do not judge: sourceApp may be a number, and an unknown key may hold null.
    expectAccepted({
        setText("/barDisplayOffset", "-9223372036854775808", ""),
        set("/masterVolumeDb", 7, ""),
        set("/sourceApp", 42, ""),
        set("/unknownKey", nullptr, ""),
    });
}

// A session's panLaw allows only the mode equalPower with no depth, the reverse of a track's,
// where equalPower is refused. The panDepthDB case needs no second change because the valid
// session already has a panLaw to clash with. Names are matched with their case, so "Time" and
// "TrackColor" fail. Both time scales run from 0 to 4, tested one step beyond either end.
TEST(QRBSchemaReader, ChecksSessionSettings) {
    expectFaults({
        set("/sampleRate", 0, "Invalid .qrb value at $.session.sampleRate: must be greater than zero"),
        set("/frameRate", json{{"num", 30}, {"den", 0}},
            "Invalid .qrb value at $.session.frameRate.den: must be greater than zero"),
        set("/frameRate", json{{"num", -1}}, "Missing required .qrb field at $.session.frameRate.den"),
        set("/frameRate/drop", 0, "Invalid .qrb value at $.session.frameRate.drop (expected boolean)"),
        set("/panDepthDB", -3, "Invalid .qrb value at $.session.panLaw: must not coexist with panDepthDB"),
        set("/panLaw", json{{"mode", "equalPower"}, {"depthDB", -3}},
            "Invalid .qrb value at $.session.panLaw: equalPower must not carry numeric fields"),
        set("/panLaw", json{{"mode", "depthDB"}}, "Invalid .qrb value at $.session.panLaw.mode: must be equalPower"),
        set("/panLaw", json::object(), "Missing required .qrb field at $.session.panLaw.mode"),
        set("/lengthSeconds", -0.5, "Invalid .qrb value at $.session.lengthSeconds: must not be negative"),
        set("/mainTimeScale", 5, "Invalid .qrb value at $.session.mainTimeScale: must be in 0...4"),
        set("/transportTimeScale", -1, "Invalid .qrb value at $.session.transportTimeScale: must be in 0...4"),
        set("/clipDefaultColorMode", "TrackColor",
            "Invalid .qrb value at $.session.clipDefaultColorMode: unsupported clip default colour mode"),
        set("/projectTimebaseMode", "inherit",
            "Invalid .qrb value at $.session.projectTimebaseMode: inherit is not valid at session scope"),
        set("/projectTimebaseMode", "Time",
            "Invalid .qrb value at $.session.projectTimebaseMode: must be inherit, time, beatsPositionLengthRate, "
            "or beatsPositionOnly"),
        set("/tempo", 0, "Invalid .qrb value at $.session.tempo: must be greater than zero"),
        set("/ptHints", json::array(), "Invalid .qrb value at $.session.ptHints (expected object)"),
        set("/buses", json::object(), "Invalid .qrb value at $.session.buses (expected array)"),
    });
    // Zero is the lowest length allowed, whereas a tempo or sample rate of zero is refused. The
    // timebase modes are the same names a track uses, except that inherit has no meaning for the
    // session and is refused there.
    expectAccepted({
        set("/lengthSeconds", 0, ""),
        set("/projectTimebaseMode", "beatsPositionOnly", ""),
        remove("/tracks", ""),
    });
}

// Puts two faults into one session and expects the earlier one alone. The sample rate is checked
// before the tracks, so the text in "solo" is not mentioned.
TEST(QRBSchemaReader, ReportsTheFirstFaultInVisitingOrder) {
    json session = json::parse(kValidSession);
    session["sampleRate"] = 0;
    session["tracks"][0]["solo"] = "yes";
    try {
        checkAllPasses(session);
        FAIL() << "no fault";
    } catch (const QRBError& e) {
        EXPECT_STREQ(e.what(), "Invalid .qrb value at $.session.sampleRate: must be greater than zero");
        // The error also carries its category and its path as separate fields, so a caller need
        // not take the message apart. The path field has to equal the path inside the text.
        EXPECT_EQ(e.code, QRBError::Code::ruleViolation);
        EXPECT_EQ(e.path, "$.session.sampleRate");
    }
    // The session pass runs before the MIDI pass, so a bad MIDI clip colour is
    // reported by the session pass even though a MIDI source fault comes first
    // in the MIDI pass.
    session = json::parse(kValidSession);
    session["midiSources"][0]["lengthTick"] = -1;
    // The third component is 256, one above the limit, so the message must point at index 2. The
    // negative lengthTick set on the source is a second fault, present only to show that it is not
    // the one reported.
    session["tracks"][0]["midiClips"][0]["color"] = json::array({0, 0, 256});
    EXPECT_THROW(
        try { checkAllPasses(session); } catch (const QRBError& e) {
            EXPECT_STREQ(e.what(), "Invalid .qrb value at $.session.tracks[0].midiClips[0].color[2]: must be in 0...255");
            // EXPECT_THROW needs to see the exception itself. The inner handler compares the
            // message and then throws the same error on; without that the outer check would fail
            // for want of an exception.
            throw;
        },
        QRBError);
}

// Numbering differs between lists: deviceSlots and hardware path channels start at 1, subPaths
// channels at 0. A marker lane without its markers is reported as "expected array", unlike most
// absent fields here, which are "Missing required". For video, start plus length must fit a signed
// 64-bit integer: 9223372036854759808 + 16000 is 9223372036854775808, one too many.
TEST(QRBSchemaReader, ChecksSessionRecords) {
    expectFaults({
        set("/tempoMap/0/tick", -1, "Invalid .qrb value at $.session.tempoMap[0].tick: must not be negative"),
        set("/tempoMap/0/bpm", 0, "Invalid .qrb value at $.session.tempoMap[0].bpm: must be greater than zero"),
        remove("/tempoMap/0/tick", "Missing required .qrb field at $.session.tempoMap[0].tick"),
        set("/meterMap/0/bar", 0, "Invalid .qrb value at $.session.meterMap[0].bar: must be greater than zero"),
        remove("/buses/0/name", "Missing required .qrb field at $.session.buses[0].name"),
        set("/buses/0/id", 0, "Invalid .qrb value at $.session.buses[0].id: must be greater than zero"),
        set("/buses/0/deviceSlots", json::array({1, 0}),
            "Invalid .qrb value at $.session.buses[0].deviceSlots[1]: must be in 1...9223372036854775807"),
        set("/buses/0/subPaths/0/channels", json::array({0, -1}),
            "Invalid .qrb value at $.session.buses[0].subPaths[0].channels[1]: must be in 0...9223372036854775807"),
        remove("/buses/0/subPaths/0/channels", "Missing required .qrb field at $.session.buses[0].subPaths[0].channels"),
        set("/buses/0/subPaths/0/isRouted", "yes",
            "Invalid .qrb value at $.session.buses[0].subPaths[0].isRouted (expected boolean)"),
        remove("/hardwareBuses/0/outputName", "Missing required .qrb field at $.session.hardwareBuses[0].outputName"),
        remove("/hardwareBuses/0/channels", "Missing required .qrb field at $.session.hardwareBuses[0].channels"),
        set("/poolFiles/0/mediaKind", "Audio",
            "Invalid .qrb value at $.session.poolFiles[0].mediaKind: must be unknown, audio, or video"),
        set("/poolFiles/0/availability", "missing",
            "Invalid .qrb value at $.session.poolFiles[0].availability: must be unknown, online, or offline"),
        set("/poolFiles/0/sampleRateHint", 0,
            "Invalid .qrb value at $.session.poolFiles[0].sampleRateHint: must be greater than zero"),
        set("/markers/0/kind", "loop", "Invalid .qrb value at $.session.markers[0].kind: must be marker or range"),
        set("/markers/0/number", 0, "Invalid .qrb value at $.session.markers[0].number: must be greater than zero"),
        remove("/markerLanes/0/markers", "Invalid .qrb value at $.session.markerLanes[0].markers (expected array)"),
        remove("/markerLanes/0/markers/0/position",
               "Missing required .qrb field at $.session.markerLanes[0].markers[0].position"),
        set("/groups/0/tracks", json::array({"A", 3}), "Invalid .qrb value at $.session.groups[0].tracks[1] (expected string)"),
        set("/ptHints/crSubPaths/0", json::array(), "Invalid .qrb value at $.session.ptHints.crSubPaths[0] (expected object)"),
        set("/hardwarePaths/0/channels/0", 0,
            "Invalid .qrb value at $.session.hardwarePaths[0].channels[0]: must be in 1...9223372036854775807"),
        set("/videoClips/0/sourceInSamples", -1,
            "Invalid .qrb value at $.session.videoClips[0].sourceInSamples: must not be negative"),
        setText("/videoClips/0/timelineStartSamples", "9223372036854759808",
                "Invalid .qrb value at $.session.videoClips[0].timelineStartSamples: end position exceeds the "
                "supported integer range"),
    });
    // Shows the near side of the limits above. Channel and marker lists may be empty though they
    // may not be absent, and a video clip may start at a negative frame on the timeline although
    // its position in the source may not be negative.
    expectAccepted({
        set("/markers/0/timebaseMode", "inherit", ""),
        set("/markerLanes/0/markers", json::array(), ""),
        set("/hardwareBuses/0/channels", json::array(), ""),
        setText("/videoClips/0/timelineStartSamples", "9223372036854759807", ""),  // sum is exactly the maximum
        set("/videoClips/0/timelineStartFrames", -5, ""),
    });
}

// With mode inherit the mere presence of depthDB is refused, even as null, while mode depthDB
// requires it. The valid track already sits on several limits, such as MIDI channel 16 and send
// slot 9, so the cases only need to step one beyond them. The playlist clip starts at 0, which
// makes an end of -1 precede its start.
TEST(QRBSchemaReader, ChecksTrackObjects) {
    expectFaults({
        set("/tracks/0", json::array(), "Invalid .qrb value at $.session.tracks[0] (expected object)"),
        set("/tracks/0/timebaseMode", "Time",
            "Invalid .qrb value at " + kTrack +
                ".timebaseMode: must be inherit, time, beatsPositionLengthRate, or beatsPositionOnly"),
        set("/tracks/0/panLaw", json{{"mode", "inherit"}, {"depthDB", -3}},
            "Invalid .qrb value at " + kTrack + ".panLaw.depthDB: must be absent when mode is inherit"),
        set("/tracks/0/panLaw", json{{"mode", "inherit"}, {"depthDB", nullptr}},
            "Invalid .qrb value at " + kTrack + ".panLaw.depthDB: must be absent when mode is inherit"),
        set("/tracks/0/panLaw", json{{"mode", "depthDB"}}, "Missing required .qrb field at " + kTrack + ".panLaw.depthDB"),
        set("/tracks/0/panLaw", json{{"mode", "equalPower"}},
            "Invalid .qrb value at " + kTrack + ".panLaw.mode: must be inherit or depthDB"),
        set("/tracks/0/panLaw", json::object(), "Missing required .qrb field at " + kTrack + ".panLaw.mode"),
        set("/tracks/0/solo", "yes", "Invalid .qrb value at " + kTrack + ".solo (expected boolean)"),
        set("/tracks/0/children", json::array({"A", 3}), "Invalid .qrb value at " + kTrack + ".children[1] (expected string)"),
        remove("/tracks/0/outputEdges/0/gain", "Missing required .qrb field at " + kTrack + ".outputEdges[0].gain"),
        setText("/tracks/0/outputEdges/0/sourceWidth", "2.0",
                "Invalid .qrb value at " + kTrack + ".outputEdges[0].sourceWidth (expected integer)"),
        set("/tracks/0/pan", json::parse("[[0, 101]]"), "Invalid .qrb value at " + kTrack + ".pan[0][1]: must be in -100...100"),
        set("/tracks/0/panStaticL", -101, "Invalid .qrb value at " + kTrack + ".panStaticL: must be in -100...100"),
        set("/tracks/0/midiChannel", 0, "Invalid .qrb value at " + kTrack + ".midiChannel: must be in 1...16"),
        set("/tracks/0/midiChannel", 17, "Invalid .qrb value at " + kTrack + ".midiChannel: must be in 1...16"),
        set("/tracks/0/activePlaylistIndex", -1,
            "Invalid .qrb value at " + kTrack + ".activePlaylistIndex: must not be negative"),
        remove("/tracks/0/playlists/0/name", "Missing required .qrb field at " + kTrack + ".playlists[0].name"),
        set("/tracks/0/playlists/0/clips/0/end", -1,
            "Invalid .qrb value at " + kTrack + ".playlists[0].clips[0].end: must not precede start"),
        set("/tracks/0/sends/0/slot", 10, "Invalid .qrb value at " + kTrack + ".sends[0].slot: must be in 0...9"),
        remove("/tracks/0/sends/0/bus", "Missing required .qrb field at " + kTrack + ".sends[0].bus"),
        // A send reads its mute lane before its volume lane.
        set("/tracks/0/sends/0", json::parse(R"({"bus": "B", "volume": [[0, "loud"]], "mute": [[0, 2]]})"),
            "Invalid .qrb value at " + kTrack + ".sends[0].mute[0][1]: must be 0 or 1"),
        set("/tracks/0/sends/0/surround/sourceFXSlot", -1,
            "Invalid .qrb value at " + kTrack + ".sends[0].surround.sourceFXSlot: must not be negative"),
        set("/tracks/0/surroundPan", json::object(), "Invalid .qrb value at " + kTrack + ".surroundPan (expected array)"),
        set("/tracks/0/midiClips/0/color", json::array({0, 0, 256}),
            "Invalid .qrb value at " + kTrack + ".midiClips[0].color[2]: must be in 0...255"),
    });
    // Only a negative activePlaylistIndex is a fault for the passes. It is not compared with the
    // number of playlists, so 99 passes here although the track has one.
    expectAccepted({
        set("/tracks/0/panLaw", json{{"mode", "inherit"}}, ""),
        set("/tracks/0/activePlaylistIndex", 99, ""),
        set("/tracks/0/name", 5, ""),  // not examined by the schema reader
    });
}

// A colour's length is checked before its components, and the first bad component ends the check:
// [10, 300, 999] reports index 1 and says nothing of 999. Volume points have a position, a level
// and an optional third integer; the level may be the text "-inf" but no other text. Pan points
// may also have three values, while mute points must have exactly two.
TEST(QRBSchemaReader, ChecksLeafShapes) {
    expectFaults({
        set("/tracks/0/color", json::array({255, 0}), "Invalid .qrb value at " + kTrack + ".color: must contain exactly 3 components"),
        set("/tracks/0/color", json::array({10, 300, 999}), "Invalid .qrb value at " + kTrack + ".color[1]: must be in 0...255"),
        set("/tracks/0/color", json::array({-1, 0, 0}), "Invalid .qrb value at " + kTrack + ".color[0]: must be in 0...255"),
        set("/tracks/0/volume", json::parse(R"([["0", -3]])"), "Invalid .qrb value at " + kTrack + ".volume[0][0] (expected integer)"),
        set("/tracks/0/volume", json::parse(R"([[0, "inf"]])"),
            "Invalid .qrb value at " + kTrack + ".volume[0][1]: only the -inf silence sentinel is allowed as a string"),
        set("/tracks/0/volume", json::parse("[[0, -6, 1.5]]"), "Invalid .qrb value at " + kTrack + ".volume[0][2] (expected integer)"),
        set("/tracks/0/volume", json::parse("[[0]]"), "Invalid .qrb value at " + kTrack + ".volume[0]: must contain exactly 2 or 3 values"),
        set("/tracks/0/mute", json::parse("[[480, 2]]"), "Invalid .qrb value at " + kTrack + ".mute[0][1]: must be 0 or 1"),
        set("/tracks/0/mute", json::parse("[[480, 1, 0]]"), "Invalid .qrb value at " + kTrack + ".mute[0]: must contain exactly 2 integers"),
        set("/tracks/0/pan", json::parse("[[0, 1, 2, 3]]"), "Invalid .qrb value at " + kTrack + ".pan[0]: must contain exactly 2 or 3 integers"),
    });
}

// The clip runs from 100 to 200, so an end of 99 is refused and an end of 100, a clip of no
// length, is accepted further down. The fade in the valid session already uses the extremes -3 for
// shape and 1 for crossfadeMid, which keeps those limits inclusive.
TEST(QRBSchemaReader, ChecksClipsAndFades) {
    expectFaults({
        set("/tracks/0/clips/0/end", 99, "Invalid .qrb value at " + kClip + ".end: must not precede start"),
        remove("/tracks/0/clips/0/end", "Missing required .qrb field at " + kClip + ".end"),
        set("/tracks/0/clips/0/colorIntent", "trackColor", "Invalid .qrb value at " + kClip + ".colorIntent: unsupported clip colour intent"),
        set("/tracks/0/clips/0/colorIntent", 1, "Invalid .qrb value at " + kClip + ".colorIntent (expected string)"),
        set("/tracks/0/clips/0/chanSourceCount", 0, "Invalid .qrb value at " + kClip + ".chanSourceCount: must be greater than zero"),
        set("/tracks/0/clips/0/chanTargetLane", -1, "Invalid .qrb value at " + kClip + ".chanTargetLane: must not be negative"),
        set("/tracks/0/clips/0/playRate", 0, "Invalid .qrb value at " + kClip + ".playRate: must be greater than zero"),
        set("/tracks/0/clips/0/clipPan", 1.01, "Invalid .qrb value at " + kClip + ".clipPan: must be in -1...1"),
        set("/tracks/0/clips/0/fades", json::object(), "Invalid .qrb value at " + kClip + ".fades (expected array)"),
        set("/tracks/0/clips/0/fades/0/duration", -1, "Invalid .qrb value at " + kClip + ".fades[0].duration: must not be negative"),
        set("/tracks/0/clips/0/fades/0/shape", 3.5, "Invalid .qrb value at " + kClip + ".fades[0].shape: must be in -3...3"),
        set("/tracks/0/clips/0/fades/0/crossfadeMid", 1.2, "Invalid .qrb value at " + kClip + ".fades[0].crossfadeMid: must be in 0...1"),
        set("/tracks/0/clips/0/fades/0/exactDurationSamples", -0.5,
            "Invalid .qrb value at " + kClip + ".fades[0].exactDurationSamples: must not be negative"),
        remove("/tracks/0/clips/0/fades/0/direction", "Missing required .qrb field at " + kClip + ".fades[0].direction"),
    });
    // "sourceDefault" is refused beside an explicit colour, whatever its value.
    json session = json::parse(kValidSession);
    // Gives the clip two possible complaints at once, the intent beside a colour and a colour of
    // the wrong kind, so that the order in which the two fields are read becomes visible.
    session["tracks"][0]["clips"][0]["colorIntent"] = "sourceDefault";
    session["tracks"][0]["clips"][0]["color"] = nullptr;
    try {
        checkAllPasses(session);
        FAIL() << "no fault";
    } catch (const QRBError& e) {
        // The colour is read first and null is the wrong kind for it.
        EXPECT_STREQ(e.what(), ("Invalid .qrb value at " + kClip + ".color (expected array)").c_str());
    }
    // The same session goes on with its intent still set. Now that the colour is well formed its
    // own check passes, and the clash between the two fields is the fault left to report.
    session["tracks"][0]["clips"][0]["color"] = json::array({1, 2, 3});
    try {
        checkAllPasses(session);
        FAIL() << "no fault";
    } catch (const QRBError& e) {
        EXPECT_STREQ(e.what(), ("Invalid .qrb value at " + kClip + ".colorIntent: must not accompany an explicit color").c_str());
    }
    // The intent sourceDefault is fine by itself because the valid clip has no colour. The
    // remaining values lie on or inside their limits, with 1 as the highest clipPan.
    expectAccepted({
        set("/tracks/0/clips/0/end", 100, ""),
        set("/tracks/0/clips/0/clipPan", 1, ""),
        set("/tracks/0/clips/0/chanSourceStart", 0, ""),
        set("/tracks/0/clips/0/playRate", 0.5, ""),
        set("/tracks/0/clips/0/colorIntent", "sourceDefault", ""),
    });
}

// The two declared channel counts may both be absent, as on the master insert, but not just one of
// them. Lane positions follow a looser rule than integer fields elsewhere: 10.0 in the valid
// session passes because its value is whole, while 10.5 does not. Blanks and line breaks inside
// Base64 are refused and not skipped.
TEST(QRBSchemaReader, ChecksInsertsAndTheirPayloads) {
    const std::string master = "$.session.masterInserts[0]";
    const std::string trackInsert = kTrack + ".inserts[0]";
    expectFaults({
        remove("/masterInserts/0/slot", "Missing required .qrb field at " + master + ".slot"),
        set("/masterInserts/0/slot", 16, "Invalid .qrb value at " + master + ".slot: must be in 0...15"),
        set("/masterInserts/0/slot", -1, "Invalid .qrb value at " + master + ".slot: must be in 0...15"),
        remove("/tracks/0/inserts/0/declaredOutputChannels",
               "Invalid .qrb value at " + trackInsert + ": declared input and output channel counts must occur together"),
        set("/tracks/0/inserts/0/declaredOutputChannels", 256,
            "Invalid .qrb value at " + trackInsert + ".declaredOutputChannels: must be in 0...255"),
        remove("/masterInserts/0/params/0/id", "Missing required .qrb field at " + master + ".params[0].id"),
        set("/masterInserts/0/params/0/index", -1, "Invalid .qrb value at " + master + ".params[0].index: must not be negative"),
        set("/masterInserts/0/params/0/points", json::parse("[[0, 1, 2]]"),
            "Invalid .qrb value at " + master + ".params[0].points[0]: must contain exactly 2 integers"),
        set("/masterInserts/0/params/0/lane", json::parse("[[0, 1.5]]"),
            "Invalid .qrb value at " + master + ".params[0].lane[0][1]: must be in 0...1"),
        set("/masterInserts/0/params/0/lane", json::parse("[[10.5, 0.5]]"),
            "Invalid .qrb value at " + master + ".params[0].lane[0][0] (expected integral number)"),
        set("/masterInserts/0/params/0/lane", json::parse("[[false, 0.5]]"),
            "Invalid .qrb value at " + master + ".params[0].lane[0][0] (expected number)"),
        set("/masterInserts/0/state", 5, "Invalid .qrb value at " + master + ".state (expected Base64 string)"),
        set("/masterInserts/0/state", "AA*C", "Invalid .qrb value at " + master + ".state: invalid Base64"),
        set("/masterInserts/0/state", "AA C", "Invalid .qrb value at " + master + ".state: invalid Base64"),
        set("/masterInserts/0/ptSettingsEntry", "A\nBC", "Invalid .qrb value at " + master + ".ptSettingsEntry: invalid Base64"),
        set("/masterInserts/0/params/0/opaqueID", "**", "Invalid .qrb value at " + master + ".params[0].opaqueID: invalid Base64"),
        set("/tracks/0/inserts/0/state", "!", "Invalid .qrb value at " + trackInsert + ".state: invalid Base64"),
    });
    // A kind fault of the session pass wins over a payload fault met earlier in
    // document order.
    json session = json::parse(kValidSession);
    session["masterInserts"][0]["state"] = "***";
    // Slot 99 lies outside 0...15 and is found by the session pass. The expected message names
    // this slot, so slots on tracks must be checked before the Base64 of any insert is looked at,
    // including that of the master inserts.
    session["tracks"][0]["inserts"][0]["slot"] = 99;
    try {
        checkAllPasses(session);
        FAIL() << "no fault";
    } catch (const QRBError& e) {
        EXPECT_STREQ(e.what(), ("Invalid .qrb value at " + trackInsert + ".slot: must be in 0...15").c_str());
    }
}

// The ranges depend on the curve: frontPan takes -100 to 100, centerPercent only 0 to 100. Points
// in an owner's lanes must be pairs, without the optional third value that volume points may have.
// An absent owners list is reported as "expected array".
TEST(QRBSchemaReader, ChecksSurroundPanners) {
    const std::string panner = kTrack + ".surroundPan[0]";
    expectFaults({
        set("/tracks/0/surroundPan/0/sourceFXSlot", -1, "Invalid .qrb value at " + panner + ".sourceFXSlot: must not be negative"),
        remove("/tracks/0/surroundPan/0/sourceState/owners",
               "Invalid .qrb value at " + panner + ".sourceState.owners (expected array)"),
        set("/tracks/0/surroundPan/0/sourceState/owners/0/side", "Left",
            "Invalid .qrb value at " + panner + ".sourceState.owners[0].side: must be left or right"),
        remove("/tracks/0/surroundPan/0/sourceState/owners/0/side",
               "Missing required .qrb field at " + panner + ".sourceState.owners[0].side"),
        set("/tracks/0/surroundPan/0/sourceState/owners/0/lanes/0/points", json::parse("[[0, 5, 1]]"),
            "Invalid .qrb value at " + panner + ".sourceState.owners[0].lanes[0].points[0]: must contain position and value"),
        set("/tracks/0/surroundPan/0/frontPan", json::parse("[[0, 101]]"),
            "Invalid .qrb value at " + panner + ".frontPan[0][1]: must be in -100...100"),
        set("/tracks/0/surroundPan/0/centerPercent", json::parse("[[0, -1]]"),
            "Invalid .qrb value at " + panner + ".centerPercent[0][1]: must be in 0...100"),
        set("/tracks/0/surroundPan/0/lfe", json::parse(R"([[0, "loud"]])"),
            "Invalid .qrb value at " + panner + ".lfe[0][1]: only the -inf silence sentinel is allowed as a string"),
    });
    // The right-hand front pan is visited before every divergence curve.
    json session = json::parse(kValidSession);
    // Both curves get the same bad value, so the name in the message shows which one was visited
    // first. The library keeps object members sorted by key, where divergenceFront precedes
    // frontPanR; a reader that simply walked the members would report the wrong one.
    session["tracks"][0]["surroundPan"][0]["divergenceFront"] = json::parse("[[0, 500]]");
    session["tracks"][0]["surroundPan"][0]["frontPanR"] = json::parse("[[0, 500]]");
    try {
        checkAllPasses(session);
        FAIL() << "no fault";
    } catch (const QRBError& e) {
        EXPECT_STREQ(e.what(), ("Invalid .qrb value at " + panner + ".frontPanR[0][1]: must be in -100...100").c_str());
    }
    // An empty owners list passes where an absent one is a fault.
    expectAccepted({set("/tracks/0/surroundPan/0/sourceState/owners", json::array(), "")});
}

// The key alone is the fault, whatever it holds: an empty array and a null are both refused. The
// search also goes into members and list entries that no other check here describes, as the entry
// below "alternatives" on a track shows.
TEST(QRBSchemaReader, RefusesInlineMIDIPayloadAnywhere) {
    expectFaults({
        set("/tracks/0/clips/0/midiNotes", json::array(),
            "Invalid .qrb value at " + kClip + ".midiNotes: inline MIDI payload is not permitted in QRB v2"),
        set("/midiSources/0/midiSysex", nullptr,
            "Invalid .qrb value at $.session.midiSources[0].midiSysex: inline MIDI payload is not permitted in QRB v2"),
        set("/tracks/0/alternatives", json{{"audio", json::array({json{{"midiLengthTicks", 1}}})}},
            "Invalid .qrb value at " + kTrack +
                ".alternatives.audio[0].midiLengthTicks: inline MIDI payload is not permitted in QRB v2"),
    });
    // An object's own forbidden key is reported before a nested one.
    json session = json::parse(kValidSession);
    // The key "a" sorts before "midiControllers", so a plain walk down the members would come to
    // the nested midiNotes first. The expected message requires an object's own keys to be
    // examined before its children are entered.
    session["tracks"][0]["a"] = json{{"midiNotes", 1}};
    session["tracks"][0]["midiControllers"] = 1;
    try {
        checkAllPasses(session);
        FAIL() << "no fault";
    } catch (const QRBError& e) {
        EXPECT_STREQ(e.what(), ("Invalid .qrb value at " + kTrack +
                                ".midiControllers: inline MIDI payload is not permitted in QRB v2").c_str());
    }
}

TEST(QRBSchemaReader, RefusesHostileNestingWithoutRunningOutOfStack) {
    json session = json::parse(kValidSession);
    json deep = json::array();
    for (int level = 0; level < 100000; ++level) {
        // Builds the nesting from the inside out. The move matters: copying the tree at each step
        // would repeat the work for all the levels made so far and would itself recurse through
        // them.
        deep = json::array({std::move(deep)});
    }
    // Hangs the nested arrays under a key the schema does not know, since the search for forbidden
    // keys goes there too. The tree is handed straight to the passes and not written out as text
    // for the decoder, as expectFaults would do.
    session["tracks"][0]["unknown"] = std::move(deep);
    try {
        checkAllPasses(session);
        FAIL() << "no fault";
    } catch (const QRBError& e) {
        // Only the two ends of the message are compared, because the path between them repeats
        // "[0]" for each level down to the limit of 256.
        EXPECT_THAT(e.what(), testing::StartsWith("Invalid .qrb value at " + kTrack + ".unknown[0][0]"));
        EXPECT_THAT(e.what(), testing::EndsWith(": nesting deeper than 256 levels is not supported"));
    }
}

// In a note, the kinds of the values are checked before their ranges: [0, 200, 480, 1.5] reports
// the 1.5 and not the 200. Ranges then go from left to right, so [-1, 200, 480, 100] reports index
// 0. The range of a controller's values depends on its ctrlType: changing it from 1 to 2 makes the
// unchanged -8192 a fault, reported at the breakpoint and not at the type.
TEST(QRBSchemaReader, ChecksMIDIClipsAndSources) {
    const std::string midiClip = kTrack + ".midiClips[0]";
    const std::string source = "$.session.midiSources[0]";
    expectFaults({
        set("/tracks/0/midiClips/0/notes", json::array(),
            "Invalid .qrb value at " + midiClip + ".notes: MIDI payload belongs in $.session.midiSources"),
        remove("/tracks/0/midiClips/0/name", "Missing required .qrb field at " + midiClip + ".name"),
        set("/tracks/0/midiClips/0/name", nullptr, "Invalid .qrb value at " + midiClip + ".name (expected string)"),
        set("/tracks/0/midiClips/0/lengthTick", -1, "Invalid .qrb value at " + midiClip + ".lengthTick: must not be negative"),
        set("/tracks/0/midiClips/0/lengthSamples", -1, "Invalid .qrb value at " + midiClip + ".lengthSamples: must not be negative"),
        set("/tracks/0/midiClips/0/muted", 1, "Invalid .qrb value at " + midiClip + ".muted (expected boolean)"),
        remove("/tracks/0/midiPlaylists/0/clips", "Missing required .qrb field at " + kTrack + ".midiPlaylists[0].clips"),
        remove("/tracks/0/midiPlaylists/0/name", "Missing required .qrb field at " + kTrack + ".midiPlaylists[0].name"),
        remove("/midiSources/0/id", "Missing required .qrb field at " + source + ".id"),
        set("/midiSources/0/notes/0", json::parse("[0, 60, 480, 0]"), "Invalid .qrb value at " + source + ".notes[0][3]: must be in 1...127"),
        set("/midiSources/0/notes/0", json::parse("[0, 128, 480, 100]"), "Invalid .qrb value at " + source + ".notes[0][1]: must be in 0...127"),
        set("/midiSources/0/notes/0", json::parse("[0, 60, 480, 100, 16]"), "Invalid .qrb value at " + source + ".notes[0][4]: must be in 0...15"),
        set("/midiSources/0/notes/0", json::parse("[0, 60, 480]"), "Invalid .qrb value at " + source + ".notes[0]: must contain exactly 4 or 5 integers"),
        set("/midiSources/0/notes/0", json::parse("[-1, 200, 480, 100]"), "Invalid .qrb value at " + source + ".notes[0][0]: must not be negative"),
        set("/midiSources/0/notes/0", json::parse("[0, 200, 480, 1.5]"), "Invalid .qrb value at " + source + ".notes[0][3] (expected integer)"),
        set("/midiSources/0/noteSamples", json::parse("[[0, 1]]"), "Invalid .qrb value at " + source + ".noteSamples: must match notes count"),
        remove("/midiSources/0/notes", "Invalid .qrb value at " + source + ".noteSamples: requires a matching notes array"),
        set("/midiSources/0/noteSamples/0", json::parse("[0, -1]"), "Invalid .qrb value at " + source + ".noteSamples[0][1]: must not be negative"),
        set("/midiSources/0/controllers/0/breakpoints/0", json::parse("[0, 8192]"),
            "Invalid .qrb value at " + source + ".controllers[0].breakpoints[0][1]: must be in -8192...8191"),
        set("/midiSources/0/controllers/0/ctrlType", 2,
            "Invalid .qrb value at " + source + ".controllers[0].breakpoints[0][1]: must be in 0...127"),
        set("/midiSources/0/controllers/0/ctrlType", 6, "Invalid .qrb value at " + source + ".controllers[0].ctrlType: must be in 1...5"),
        remove("/midiSources/0/controllers/0/breakpoints",
               "Invalid .qrb value at " + source + ".controllers[0].breakpoints (expected array)"),
        set("/midiSources/0/controllers/0/breakpointSamples", json::array({0, 1}),
            "Invalid .qrb value at " + source + ".controllers[0].breakpointSamples: must match breakpoints count"),
        remove("/midiSources/0/sysex/0/data", "Missing required .qrb field at " + source + ".sysex[0].data"),
        set("/midiSources/0/sysex/0/data/1", 256, "Invalid .qrb value at " + source + ".sysex[0].data[1]: must be in 0...255"),
        set("/midiSources/0/provenance/tool", 3, "Invalid .qrb value at " + source + ".provenance.tool (expected string)"),
    });
    // A source needs nothing but its id. The sample lists depend on their partners in one
    // direction only: noteSamples without notes is a fault, notes without noteSamples is not. An
    // offset into the source may be negative, unlike the clip's lengths.
    expectAccepted({
        set("/midiSources/0", json{{"id", "only"}}, ""),
        set("/tracks/0/midiClips/0/sourceOffsetSamples", -1, ""),
        set("/tracks/0/midiClips", json::array(), ""),
        remove("/midiSources/0/noteSamples", ""),
        remove("/midiSources/0/controllers/0/breakpointSamples", ""),
    });
}

}  // namespace
