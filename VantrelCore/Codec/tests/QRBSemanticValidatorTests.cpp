/*
 * Exercises two semantic passes over a .qrb session, validateRanges for values that must lie
 * within bounds and validateReferences for identifiers, links and combinations of state. Tests
 * start from one session that satisfies both passes, break it in a small way, and compare the
 * message of the resulting QRBError, JSON path included, with the text they expect. The rule
 * tables go through expectRule, while the output connection rules and the pool id sweeps run loops
 * of their own. A fresh session is built for every case, so cases share nothing but constants and
 * can be reordered freely. Since paths and messages are matched as text, rewording a message or
 * changing the order of checks inside a pass shows up here.
 */
#include "VantrelCore/Codec/QRBSemanticValidator.h"
#include "VantrelCore/Codec/QRBSerialization.h"
#include "VantrelCore/Platform/UnicodeText.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

// A known false positive of GCC 12: a std::string member of an aggregate, destroyed on the exception path of the
// aggregate's initialisation, "may be used uninitialized" (-O3 inlining of the string's destructor).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

using QRBSerialization::QRBError;

// The infinities have two roles: -inf is the accepted silence value for volumes and gains, while
// +inf is refused everywhere the tables use it.
constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN compares false with everything, so a check written only as "less than zero" would let it
// through. The NaN cases therefore expect the finiteness message and not a bounds message.
const double kNaN = std::nan("");

// Lane indices run from first to first + count - 1. A call with 14 gives 0 to 13, the full set an
// owner needs, and a call with 14 and first = 1 gives 1 to 14, which has the right count but the
// wrong indices.
QRBSurroundSourceOwner ownerWithLanes(QRBSurroundSourceOwner::Side side, int count, int first = 0) {
    QRBSurroundSourceOwner owner{.side = side};
    for (int index = first; index < first + count; ++index) {
        // One point at position 0 with value 0 lies inside both the position and the value bounds,
        // so a case can push a single number out of range and be sure that nothing else in the
        // lane is refused.
        owner.lanes.push_back({.index = index, .points = {{.position = 0, .value = 0}}});
    }
    return owner;
}

// A session that passes both passes, with one of every record the cases touch.
QRBSession validSession() {
    QRBSession session = makeDefaultQRBSession();
    // A concrete mode is needed here: a track set to inherit takes its mode from the session, and
    // the tick-based conflict case relies on that resolving to time.
    session.projectTimebaseMode = QRBTimebaseMode{QRBTimebaseMode::time};
    session.frameRate = QRBFrameRate{.num = 25, .den = 1};
    session.tempoMap = {{.tick = 0, .bpm = 120.0}};
    session.meterMap = {{}};
    session.masterInserts = {QRBInsert{.slot = 3}};
    // The parents form a chain, 3 to 2 to 1, with bus 1 as its root. Giving bus 1 a parent of 2 is
    // then enough to close a loop.
    session.buses = {QRBBus{.name = "A", .id = 1}, QRBBus{.name = "B", .id = 2, .parentBusId = 1},
                     QRBBus{.name = "C", .id = 3, .parentBusId = 2}};
    session.hardwareBuses = {QRBHardwareBus{.name = "Out", .channels = {1, 2}}};
    // With a single path, hwPathIndex 0 is the only index in range and 1 is the first one past the
    // end.
    session.hardwarePaths = {QRBHardwarePath{.name = "1-2", .channels = {1, 2}}};
    // The second id holds a composed accented letter, which lets cases refer to it in decomposed
    // form and expect both spellings to count as the same id.
    session.poolFiles = {QRBPoolFile{.id = "A", .path = "a.wav"}, QRBPoolFile{.id = "Caf\xC3\xA9", .path = "b.wav"}};
    // The plain marker has no end and the range has one after its position, 20 against 10. The
    // marker cases break this pairing from both sides.
    session.markers = {QRBMarker{.name = "M"}, QRBMarker{.name = "R", .position = 10, .kind = "range", .end = 20}};
    session.videoClips = {QRBVideoClip{.trackName = "V", .sourceFile = "v.mov", .sourcePoolID = "A"}};
    // The source length is given in ticks and in samples, 960 and 100, and the track's MIDI clip
    // below covers both in full. An offset of 1 in either unit is then enough to run past the
    // source.
    session.midiSources = {QRBMIDISource{.id = "S", .lengthTick = 960, .lengthSamples = 100,
                                         .notes = {QRBMIDINote{.tick = 0, .lengthTick = 10}}}};

    QRBTrack track{.name = "T"};
    track.outputEdges = {QRBOutputEdge{.bus = "A", .isMain = true}};
    // The parameter carries a normalized lane and no raw points. Adding points in a case produces
    // the two competing carriers that the reference pass refuses.
    track.inserts = {QRBInsert{.slot = 0, .params = {QRBInsertParam{.index = 0, .lane = std::vector<QRBBreakpoint>{{0, 0.5}}}}}};
    QRBNestedClip clip{.sourcePoolID = "A", .start = 0, .end = 10};
    clip.fades = {QRBFade{.duration = 5}};
    // The takes copy the clip before its own alternatives are assigned, so no take holds a nested
    // take graph. Building them from the finished clip would break the rule that takes are flat.
    clip.alternatives = QRBClipAlternatives{.takes = {QRBTake{.id = "t1", .clip = clip}, QRBTake{.id = "t2", .clip = clip}}};
    track.clips = {clip};
    // This clip names no pool file, and a missing reference is not an error. The pool reference
    // tests rely on that when they replace the whole pool.
    track.playlists = {QRBPlaylist{.name = "P", .clips = {QRBNestedClip{.start = 0, .end = 1}}}};
    track.sends = {QRBSend{.slot = 0, .bus = "B", .surround = QRBSurroundPan{}}};
    // FX slot 5 is free because the track's only insert sits in slot 0. Inserts and panners of a
    // track draw on the same slots, so moving the panner to 0 collides.
    QRBSurroundPan panner{.sourceFXSlot = 5, .isStereo = true};
    // A stereo panner needs a left and a right owner, once each, with lanes 0 to 13 in order.
    // Cases that alter owners or lanes start from this complete state.
    panner.sourceState = QRBSurroundSourceState{
        .destinationFormat = "5.1",
        .owners = {ownerWithLanes(QRBSurroundSourceOwner::Side::left, 14),
                   ownerWithLanes(QRBSurroundSourceOwner::Side::right, 14)}};
    track.surroundPan = {panner};
    // The window is exactly as long as the source: 0 + 960 ticks and 0 + 100 samples. Raising
    // either offset to 1 gives 961 or 101 and crosses the limit, unless the clip loops.
    track.midiClips = {QRBMIDIClip{.sourceID = "S", .lengthTick = 960, .sourceOffsetSamples = 0, .lengthSamples = 100}};
    // Playback index 1 picks the second of two identities, and the audio and video payloads each
    // refer to a registered id. Removing or renaming an identity therefore also affects the
    // payloads that name it.
    track.alternatives = QRBTrackAlternatives{
        .identities = {{.id = "v1", .name = "One"}, {.id = "v2", .name = "Two"}},
        .playback = QRBAlternativePlayback::single(1),
        .audio = {{.identityID = "v1", .clips = {QRBNestedClip{.start = 0, .end = 1}}}},
        .video = {{.identityID = "v2", .clips = {QRBVideoClip{.sourcePoolID = "A"}}}}};
    session.tracks = {track};
    return session;
}

// One row of a rule table: an edit applied to a fresh valid session and the complete message that
// the pass must then raise.
struct Case {
    const char* name;
    // The rows pass generic lambdas, which are instantiated for QRBSession& when stored here. An
    // edit has to change the session in place, since its return value is not used.
    std::function<void(QRBSession&)> corrupt;
    std::string want;  // empty: the session must pass
};

// Runs one pass over every case and reports mismatches under the case's name. The pass is a plain
// function pointer, which works because both passes take a const session and signal failure only
// by throwing. Non-fatal expectations let the remaining cases run after a mismatch, but an
// exception of another type than QRBError leaves the loop and ends the test.
void expectRule(void (*pass)(const QRBSession&), const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilt for every case, so an edit cannot carry over and mask or cause an error in the
        // next one.
        QRBSession session = validSession();
        c.corrupt(session);
        try {
            pass(session);
            // Reached only when the pass accepted the session. A case that wanted an error fails
            // here and prints the message that was never raised.
            EXPECT_EQ(c.want, "") << "no fault";
        } catch (const QRBError& e) {
            // The code is checked apart from the text, so a rule error cannot turn into another
            // kind of QRBError unnoticed. A case that should pass but throws also fails in this
            // branch, because its wanted text is empty.
            EXPECT_EQ(e.code, QRBError::Code::ruleViolation);
            EXPECT_EQ(e.what(), c.want);
        }
    }
}

// Returns a reference, so edits made through it reach the session under test. It needs at least
// one track, which validSession provides.
QRBTrack& track0(QRBSession& s) {
    return s.tracks[0];
}

// Message prefix for anything on the first track. The cases append the rest of the path, a colon
// and the rule text, so a change to the common prefix is made once.
const std::string T = "Invalid .qrb value at $.session.tracks[0]";

// The baseline for all other tests: if the unedited session were refused, a failing case would say
// nothing about its own edit. The default session is put through the range pass as well, so a new
// document has to satisfy it without any setup.
TEST(QRBSemanticValidator, TheValidSessionPassesBothPasses) {
    const QRBSession session = validSession();
    EXPECT_NO_THROW(QRBSerialization::validateRanges(session));
    EXPECT_NO_THROW(QRBSerialization::validateReferences(session));
    EXPECT_NO_THROW(QRBSerialization::validateRanges(makeDefaultQRBSession()));
}

// Most refused values sit just past a limit: 5 for 0...4, 16 for 0...15, 256 for 0...255. A range
// marker whose end equals its start, 10 and 10, is refused, so a range cannot be empty. For a
// video clip, a start at the largest 64-bit integer with a duration of 1 has no representable end,
// and the error is placed on the start.
TEST(QRBSemanticValidator, RangePassChecksSessionAndRecords) {
    // The first case breaks the session's sample rate and a track's MIDI channel together and
    // wants the sample rate, which fixes that order. A length of -0.0 passes because it does not
    // compare less than zero. The case with 256 sets both channel counts, since one count alone
    // would stop at the rule that they occur together.
    expectRule(QRBSerialization::validateRanges, {
        {"sample rate first", [](auto& s) { s.sampleRate = 0; track0(s).midiChannel = 0; },
         "Invalid .qrb value at $.session.sampleRate: must be greater than zero"},
        {"frame rate den", [](auto& s) { s.frameRate->den = 0; },
         "Invalid .qrb value at $.session.frameRate.den: must be greater than zero"},
        {"pan depth", [](auto& s) { s.panLaw = QRBSessionPanLaw::depthOf(kNaN); },
         "Invalid .qrb value at $.session.panDepthDB: must be finite"},
        {"length -0.0 passes", [](auto& s) { s.lengthSeconds = -0.0; }, ""},
        {"length negative", [](auto& s) { s.lengthSeconds = -1.0; },
         "Invalid .qrb value at $.session.lengthSeconds: must not be negative"},
        {"length NaN", [](auto& s) { s.lengthSeconds = kNaN; },
         "Invalid .qrb value at $.session.lengthSeconds: must be finite"},
        {"time scale", [](auto& s) { s.mainTimeScale = 5; },
         "Invalid .qrb value at $.session.mainTimeScale: must be in 0...4"},
        // The reader refuses it, so the writer must not write it.
        {"transport time scale", [](auto& s) { s.transportTimeScale = -1; },
         "Invalid .qrb value at $.session.transportTimeScale: must be in 0...4"},
        {"MIDI clip length in samples", [](auto& s) { track0(s).midiClips[0].lengthSamples = -1; },
         "Invalid .qrb value at $.session.tracks[0].midiClips[0].lengthSamples: must not be negative"},
        // Lanes carry their markers as documents hold them.
        {"range marker without end in a lane passes",
         [](auto& s) { s.markerLanes = {QRBMarkerLane{.name = "L", .markers = {QRBMarker{.name = "R", .kind = "range"}}}}; },
         ""},
        {"tempo NaN", [](auto& s) { s.tempo = kNaN; }, "Invalid .qrb value at $.session.tempo: must be finite"},
        {"tempo point bpm", [](auto& s) { s.tempoMap[0].bpm = 0; },
         "Invalid .qrb value at $.session.tempoMap[0].bpm: must be greater than zero"},
        {"meter denom", [](auto& s) { s.meterMap[0].denom = 0; },
         "Invalid .qrb value at $.session.meterMap[0].denom: must be greater than zero"},
        {"insert declares one count", [](auto& s) { s.masterInserts[0].declaredInputChannels = 2; },
         "Invalid .qrb value at $.session.masterInserts[0]: declared input and output channel counts must occur together"},
        {"insert count 256", [](auto& s) { s.masterInserts[0].declaredInputChannels = 2; s.masterInserts[0].declaredOutputChannels = 256; },
         "Invalid .qrb value at $.session.masterInserts[0].declaredOutputChannels: must be in 0...255"},
        {"insert slot", [](auto& s) { s.masterInserts[0].slot = 16; },
         "Invalid .qrb value at $.session.masterInserts[0].slot: must be in 0...15"},
        {"insert lane value", [](auto& s) { track0(s).inserts[0].params[0].lane->at(0).value = 1.5; },
         T + ".inserts[0].params[0].lane[0][1]: must be in 0...1"},
        {"bus device slot", [](auto& s) { s.buses[1].deviceSlots = {1, 0}; },
         "Invalid .qrb value at $.session.buses[1].deviceSlots[1]: must be greater than zero"},
        {"hardware bus channel", [](auto& s) { s.hardwareBuses[0].channels = {0}; },
         "Invalid .qrb value at $.session.hardwareBuses[0].channels[0]: must be greater than zero"},
        {"pool file hint", [](auto& s) { s.poolFiles[0].channelsHint = 0; },
         "Invalid .qrb value at $.session.poolFiles[0].channelsHint: must be greater than zero"},
        {"range end equals start", [](auto& s) { s.markers[1].end = 10; },
         "Invalid .qrb value at $.session.markers[1].end: must follow the range start"},
        {"marker with end", [](auto& s) { s.markers[0].end = 5; },
         "Invalid .qrb value at $.session.markers[0].end: is only valid for a range marker kind"},
        {"range without end", [](auto& s) { s.markers[1].end.reset(); },
         "Invalid .qrb value at $.session.markers[1].end: is required for a range marker"},
        {"cycle kind in a session value", [](auto& s) { s.markers[1].kind = "cycle"; },
         "Invalid .qrb value at $.session.markers[1].kind: must be marker or range"},
        {"end tick without tick", [](auto& s) { s.markers[0].endTickPosition = 5; },
         "Invalid .qrb value at $.session.markers[0].endTickPosition: requires tickPosition"},
        {"equal ticks", [](auto& s) { s.markers[0].tickPosition = 5; s.markers[0].endTickPosition = 5; },
         "Invalid .qrb value at $.session.markers[0].endTickPosition: must follow tickPosition"},
        {"video end overflows", [](auto& s) { s.videoClips[0].timelineStartSamples = std::numeric_limits<std::int64_t>::max(); s.videoClips[0].durationSamples = 1; },
         "Invalid .qrb value at $.session.videoClips[0].timelineStartSamples: end position exceeds the supported integer range"},
        {"negative video start passes", [](auto& s) { s.videoClips[0].timelineStartSamples = -5; }, ""},
    });
}

// Covers the range rules for a track and what it holds. In a path such as volume[1][1] the first
// index picks the point and the second picks its value, so the good point in front of the bad one
// shows that the position in the curve is reported properly.
TEST(QRBSemanticValidator, RangePassChecksTracksClipsAndRouting) {
    // Volumes and gains accept -inf as silence but refuse +inf and NaN. Curve pans are integers in
    // -100...100, whereas a clip's own pan is a real number in -1...1. The colour case also sets
    // an end before the start and still expects the colour message, so that check has to come
    // first. When two panners claim slot 5, the error belongs to the later one, surroundPan[1].
    expectRule(QRBSerialization::validateRanges, {
        {"output with disconnected main", [](auto& s) { track0(s).output = ""; track0(s).mainOutputDisconnected = true; },
         T + ".mainOutputDisconnected: cannot be true when output is assigned"},
        {"volume -inf passes", [](auto& s) { track0(s).volume = std::vector<QRBBreakpoint>{{0, -kInf}}; }, ""},
        {"volume +inf", [](auto& s) { track0(s).volume = std::vector<QRBBreakpoint>{{0, 0}, {1, kInf}}; },
         T + ".volume[1][1]: must be finite or the -inf silence sentinel"},
        {"pan point", [](auto& s) { track0(s).pan = std::vector<QRBIntegerPoint>{{0, 101}}; },
         T + ".pan[0][1]: must be in -100...100"},
        {"midi channel", [](auto& s) { track0(s).midiChannel = 17; }, T + ".midiChannel: must be in 1...16"},
        {"track pan law depth", [](auto& s) { track0(s).panLaw = QRBTrackPanLaw::depth(kInf); },
         T + ".panLaw.depthDB: must be finite"},
        {"colour intent before positions", [](auto& s) { auto& c = track0(s).clips[0]; c.color = QRBColor{}; c.colorIntent = QRBClipColorIntent::sourceDefault; c.end = -1; },
         T + ".clips[0].colorIntent: must not accompany an explicit color"},
        {"clip end", [](auto& s) { track0(s).clips[0].end = -1; }, T + ".clips[0].end: must not precede start"},
        {"clip gain +inf", [](auto& s) { track0(s).clips[0].gainDB = kInf; },
         T + ".clips[0].gainDB: must be finite or the -inf silence sentinel"},
        {"clip gain -inf passes", [](auto& s) { track0(s).clips[0].gainDB = -kInf; }, ""},
        {"gain breakpoint", [](auto& s) { track0(s).clips[0].gainBreakpoints = std::vector<QRBBreakpoint>{{0, kNaN}}; },
         T + ".clips[0].gainBreakpoints[0][1]: must be finite or the -inf silence sentinel"},
        {"play rate", [](auto& s) { track0(s).clips[0].playRate = kNaN; }, T + ".clips[0].playRate: must be finite"},
        {"clip pan", [](auto& s) { track0(s).clips[0].clipPan = -1.5; }, T + ".clips[0].clipPan: must be in -1...1"},
        {"fade shape", [](auto& s) { track0(s).clips[0].fades[0].shape = 3.5; }, T + ".clips[0].fades[0].shape: must be in -3...3"},
        {"fade mid", [](auto& s) { track0(s).clips[0].fades[0].crossfadeMid = kNaN; },
         T + ".clips[0].fades[0].crossfadeMid: must be finite"},
        {"playlist clip", [](auto& s) { track0(s).playlists[0].clips[0].end = -1; },
         T + ".playlists[0].clips[0].end: must not precede start"},
        {"send slot", [](auto& s) { track0(s).sends[0].slot = 10; }, T + ".sends[0].slot: must be in 0...9"},
        {"send pan", [](auto& s) { track0(s).sends[0].panR = std::vector<QRBIntegerPoint>{{0, -101}}; },
         T + ".sends[0].panR[0][1]: must be in -100...100"},
        {"send surround curve", [](auto& s) { track0(s).sends[0].surround->size = std::vector<QRBIntegerPoint>{{0, 101}}; },
         T + ".sends[0].surround.size[0][1]: must be in 0...100"},
        {"FX slot owned by an insert", [](auto& s) { track0(s).surroundPan[0].sourceFXSlot = 0; },
         T + ".surroundPan[0].sourceFXSlot: FX slot 0 is already owned by another insert or panner"},
        {"FX slot claimed twice", [](auto& s) { track0(s).surroundPan.push_back(QRBSurroundPan{.sourceFXSlot = 5}); },
         T + ".surroundPan[1].sourceFXSlot: FX slot 5 is already owned by another insert or panner"},
        {"two main connections", [](auto& s) { track0(s).outputEdges.push_back(QRBOutputEdge{.bus = "", .isMain = true}); },
         T + ".outputEdges: at most one output connection may be main"},
    });
}

// These rules are checked by the reference pass, although several of them concern numbers. They
// share one message for the whole connection, so a row only states whether the connection is
// valid, and its name is what tells a failure apart.
TEST(QRBSemanticValidator, OutputConnectionRules) {
    // Edits a single connection instead of a whole session, which keeps the rows short. The loop
    // below applies the edit to the first track's main connection.
    struct EdgeCase {
        const char* name;
        std::function<void(QRBOutputEdge&)> change;
        bool valid;
    };
    // Widths do not form a plain range: 1, 6 and 2046 pass, while 0, 3 and 2048 do not. A source
    // width of 0 is accepted with the start left alone but refused once the start is 4. Pre-FX
    // needs pre-fader as well. A gain of 0 and a pan of exactly 1 are still valid, so those bounds
    // are inclusive.
    const EdgeCase kCases[] = {
        {"widths 1", [](auto& e) { e.destinationWidth = 1; e.sourceWidth = 1; }, true},
        {"width 6", [](auto& e) { e.destinationWidth = 6; }, true},
        {"width 2046", [](auto& e) { e.destinationWidth = 2046; }, true},
        {"width 3", [](auto& e) { e.destinationWidth = 3; }, false},
        {"width 0", [](auto& e) { e.destinationWidth = 0; }, false},
        {"width 2048", [](auto& e) { e.destinationWidth = 2048; }, false},
        {"source width 0 from 0", [](auto& e) { e.sourceWidth = 0; }, true},
        {"source width 0 from 4", [](auto& e) { e.sourceWidth = 0; e.sourceStart = 4; }, false},
        {"start 1024", [](auto& e) { e.destinationStart = 1024; }, false},
        {"pre-FX without pre-fader", [](auto& e) { e.preFX = true; }, false},
        {"pre-FX and pre-fader", [](auto& e) { e.preFX = true; e.preFader = true; }, true},
        {"gain 0", [](auto& e) { e.gain = 0; }, true},
        {"gain -0.5", [](auto& e) { e.gain = -0.5; }, false},
        {"pan 1", [](auto& e) { e.pan = 1; }, true},
        {"pan 1.5", [](auto& e) { e.pan = 1.5; }, false},
        {"empty bus", [](auto& e) { e.bus = ""; }, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        QRBSession session = validSession();
        // The fixture's connection is valid as it stands, so the verdict depends only on this
        // edit.
        c.change(track0(session).outputEdges[0]);
        try {
            QRBSerialization::validateReferences(session);
            // Runs only if nothing was thrown, so an invalid row that slips through fails here.
            EXPECT_TRUE(c.valid);
        } catch (const QRBError& e) {
            EXPECT_FALSE(c.valid);
            // The path stops at the connection and names no field, because the message covers its
            // state and channel range as a whole.
            EXPECT_EQ(e.what(), T + ".outputEdges[0]: invalid output connection state or channel range");
        }
    }
}

// Covers the stored source state of a surround panner, then its depth and curves. Owners must
// match the panner's width: left and right for stereo, and for mono a single right owner is not
// accepted. Each owner needs fourteen lanes numbered 0 to 13 in order, so both a missing last lane
// and a set shifted to 1 to 14 are refused.
TEST(QRBSemanticValidator, SurroundSourceStateRules) {
    using Side = QRBSurroundSourceOwner::Side;
    // Prefix for the first panner's messages, built on the track prefix.
    const std::string S = T + ".surroundPan[0]";
    // Positions must fit 32 unsigned bits, so 4294967295 passes and 4294967296 does not. Values
    // must fit 16 signed bits, so -32768 passes and 32768 does not. The position cases use lane 3,
    // which shows that the path carries the real lane index. The centre curve has a good point at
    // 100 before the bad one at 101, hence centerPercent[1][1].
    expectRule(QRBSerialization::validateRanges, {
        {"empty format", [](auto& s) { track0(s).surroundPan[0].sourceState->destinationFormat = ""; },
         S + ".sourceState.destinationFormat: must not be empty"},
        {"stereo with left only", [](auto& s) { track0(s).surroundPan[0].sourceState->owners.pop_back(); },
         S + ".sourceState.owners: must contain each applicable owner side exactly once"},
        {"two left owners", [](auto& s) { track0(s).surroundPan[0].sourceState->owners[1].side = Side::left; },
         S + ".sourceState.owners: must contain each applicable owner side exactly once"},
        {"mono with a right owner", [](auto& s) {
             auto& p = track0(s).surroundPan[0];
             // Only the width and the owners change. The right owner still has its full set of
             // lanes, so the side is the only thing left to refuse.
             p.isStereo = false;
             p.sourceState->owners = {ownerWithLanes(Side::right, 14)};
         },
         S + ".sourceState.owners: must contain each applicable owner side exactly once"},
        {"thirteen lanes", [](auto& s) { track0(s).surroundPan[0].sourceState->owners[0].lanes.pop_back(); },
         S + ".sourceState.owners[0].lanes: must contain ordered lane indices 0...13"},
        {"lanes 1 to 14", [](auto& s) { track0(s).surroundPan[0].sourceState->owners[1] = ownerWithLanes(Side::right, 14, 1); },
         S + ".sourceState.owners[1].lanes: must contain ordered lane indices 0...13"},
        {"position 4294967295 passes", [](auto& s) { track0(s).surroundPan[0].sourceState->owners[0].lanes[3].points[0].position = 4294967295LL; }, ""},
        {"position 4294967296", [](auto& s) { track0(s).surroundPan[0].sourceState->owners[0].lanes[3].points[0].position = 4294967296LL; },
         S + ".sourceState.owners[0].lanes[3].points[0][0]: must fit unsigned 32-bit sample position"},
        {"value -32768 passes", [](auto& s) { track0(s).surroundPan[0].sourceState->owners[0].lanes[0].points[0].value = -32768; }, ""},
        {"value 32768", [](auto& s) { track0(s).surroundPan[0].sourceState->owners[0].lanes[0].points[0].value = 32768; },
         S + ".sourceState.owners[0].lanes[0].points[0][1]: must fit signed 16-bit source value"},
        {"pan depth", [](auto& s) { track0(s).surroundPan[0].panDepthDB = kNaN; }, S + ".panDepthDB: must be finite"},
        {"centre percent 101", [](auto& s) { track0(s).surroundPan[0].centerPercent = std::vector<QRBIntegerPoint>{{0, 100}, {1, 101}}; },
         S + ".centerPercent[1][1]: must be in 0...100"},
        {"front pan -101", [](auto& s) { track0(s).surroundPan[0].frontPan = std::vector<QRBIntegerPoint>{{0, -101}}; },
         S + ".frontPan[0][1]: must be in -100...100"},
        {"lfe +inf", [](auto& s) { track0(s).surroundPan[0].lfeR = std::vector<QRBBreakpoint>{{0, kInf}}; },
         S + ".lfeR[0][1]: must be finite or the -inf silence sentinel"},
    });
}

// Pool ids are compared in canonical form, so composed and decomposed spellings are equal, but
// they are not trimmed: "A " is a different id from "A", and " A" does not resolve to it. White
// space matters only for the emptiness rule, which refuses an id made of nothing else. A blank
// reference is reported as empty on a session video clip but as unresolved inside a track's video
// alternatives.
TEST(QRBSemanticValidator, ReferencePassChecksIdentifiersAndLinks) {
    // Indices count from zero, so with two takes an active index of 2 is already outside, and with
    // no takes even the default 0 is. The duplicate identity case renames v2 to v1, which also
    // leaves the video payload for v2 dangling; the expected message shows that duplicates are
    // looked for before payloads. A nested alternatives value is refused inside a take even when
    // it is empty.
    expectRule(QRBSerialization::validateReferences, {
        {"inherit at session scope", [](auto& s) { s.projectTimebaseMode = QRBTimebaseMode{QRBTimebaseMode::inherit}; },
         "Invalid .qrb value at $.session.projectTimebaseMode: inherit is not valid at session scope"},
        {"duplicate pool id", [](auto& s) { s.poolFiles[1].id = "A"; },
         "Invalid .qrb value at $.session.poolFiles[1].id: must be unique within session.poolFiles"},
        {"decomposed duplicate pool id", [](auto& s) { s.poolFiles.push_back(QRBPoolFile{.id = "Cafe\xCC\x81"}); },
         "Invalid .qrb value at $.session.poolFiles[2].id: must be unique within session.poolFiles"},
        {"blank pool id", [](auto& s) { s.poolFiles[1].id = " \n\t"; },
         "Invalid .qrb value at $.session.poolFiles[1].id: must not be empty"},
        {"trailing blank is another id", [](auto& s) { s.poolFiles[1].id = "A "; }, ""},
        {"video clip unresolved", [](auto& s) { s.videoClips[0].sourcePoolID = " A"; },
         "Invalid .qrb value at $.session.videoClips[0].sourcePoolID: does not resolve to session.poolFiles"},
        {"video clip blank", [](auto& s) { s.videoClips[0].sourcePoolID = ""; },
         "Invalid .qrb value at $.session.videoClips[0].sourcePoolID: must not be empty"},
        {"video alternative blank is unresolved", [](auto& s) { track0(s).alternatives->video[0].clips[0].sourcePoolID = ""; },
         T + ".alternatives.video[0].clips[0].sourcePoolID: does not resolve to session.poolFiles"},
        {"clip pool id", [](auto& s) { track0(s).clips[0].sourcePoolID = " A"; },
         T + ".clips[0].sourcePoolID: does not resolve to session.poolFiles"},
        {"canonically equal pool id resolves", [](auto& s) { track0(s).clips[0].sourcePoolID = "Cafe\xCC\x81"; }, ""},
        {"take pool id", [](auto& s) { track0(s).clips[0].alternatives->takes[1].clip.sourcePoolID = "X"; },
         T + ".clips[0].alternatives.takes[1].clip.sourcePoolID: does not resolve to session.poolFiles"},
        {"duplicate take", [](auto& s) { track0(s).clips[0].alternatives->takes[1].id = "t1"; },
         T + ".clips[0].alternatives.takes[1].id: qrb.take.dup_id: duplicate take id 't1'"},
        {"nested takes", [](auto& s) { track0(s).clips[0].alternatives->takes[0].clip.alternatives = QRBClipAlternatives{}; },
         T + ".clips[0].alternatives.takes[0].clip.alternatives: qrb.take.flattened: clip-take graph nested inside a take"},
        {"active take 2 of 2", [](auto& s) { track0(s).clips[0].alternatives->activeTakeIndex = 2; },
         T + ".clips[0].alternatives.activeTakeIndex: qrb.take.out_of_range: active take index 2 outside 2 takes"},
        {"no takes", [](auto& s) { track0(s).clips[0].alternatives = QRBClipAlternatives{}; },
         T + ".clips[0].alternatives.activeTakeIndex: qrb.take.out_of_range: active take index 0 outside 0 takes"},
        {"duplicate identity", [](auto& s) { track0(s).alternatives->identities[1].id = "v1"; },
         T + ".alternatives.identities[1].id: qrb.alt.duplicate_id: duplicate alternative id 'v1' in track 'T'"},
        {"dangling payload", [](auto& s) { track0(s).alternatives->midi = {{.identityID = "v9"}}; },
         T + ".alternatives.midi[0].identityID: qrb.alt.dangling_payload: payload references unknown identity id 'v9'"},
        {"lane set", [](auto& s) { track0(s).alternatives->playback = QRBAlternativePlayback::laneSet({"v1", "zz"}); },
         T + ".alternatives.playback.laneSet: qrb.alt.laneset_unknown_id: playing id 'zz' not in registry"},
        {"empty registry", [](auto& s) { track0(s).alternatives = QRBTrackAlternatives{}; },
         T + ".alternatives.playback.single: qrb.alt.active_out_of_range: active index 0 outside registry of 0"},
    });
}

// Pool ids of every length up to 40 with a composed "\xC3\xA9" at each place, or
// with no byte beyond ASCII, referenced by a clip in the decomposed form (or as
// they are): an id is composed before it is looked up exactly when it holds a
// byte beyond ASCII, wherever that byte lies.
TEST(QRBSemanticValidator, PoolIdsBeyondASCIIAtEveryPlaceResolveCanonically) {
    // The length counts only the filler around the tested letter, which adds one byte when plain
    // and two when composed. Lengths 0 to 40 give 861 placements, each tried with and without the
    // accent, so 1722 sessions are built.
    for (std::size_t length = 0; length <= 40; ++length) {
        // Runs up to and including length, so the letter is also tried as the very last character,
        // with an empty tail.
        for (std::size_t at = 0; at <= length; ++at) {
            const std::string head(at, 'p');
            const std::string tail(length - at, 'q');
            for (const bool beyondASCII : {false, true}) {
                SCOPED_TRACE(::testing::Message() << length << " bytes, at " << at << (beyondASCII ? ", composed" : ""));
                QRBSession session = validSession();
                // Added as a third file. The fixture's own ids stay in the pool because its other
                // clips and takes still refer to them.
                session.poolFiles.push_back(QRBPoolFile{.id = head + (beyondASCII ? "\xC3\xA9" : "e") + tail});
                // With the accent, the reference spells the letter as e plus a combining mark,
                // three bytes against the pool's two. A bytewise comparison fails, so the lookup
                // succeeds only if the reference is composed first.
                track0(session).clips[0].sourcePoolID = head + (beyondASCII ? "e\xCC\x81" : "e") + tail;
                EXPECT_NO_THROW(QRBSerialization::validateReferences(session));
                // The decomposed form alone does not stand for the plain letter.
                track0(session).clips[0].sourcePoolID = head + (beyondASCII ? "e" : "e\xCC\x81") + tail;
                // Here just one side has the accent: either the pool holds it and the clip has a
                // plain e, or the other way round. Composition must not make those two equal.
                EXPECT_THROW(QRBSerialization::validateReferences(session), QRBError);
            }
        }
    }
}

// Pool ids that start with every byte value, alone and before text, white
// space or a line break: an id is refused as empty exactly when the whole
// trim of white space leaves nothing of it.
TEST(QRBSemanticValidator, PoolIdsStartingWithEveryByteAreBlankAsTheTrimFindsThem) {
    // Counts in int because a byte-sized counter could not reach 256 and the loop would never end.
    for (int first = 0; first < 256; ++first) {
        // No tail starts with a UTF-8 continuation byte, so every first byte from 0x80 upwards
        // gives an id that is not valid UTF-8. The last tail ends in a letter after its white
        // space, so an id can begin with blanks and still not be blank.
        for (const std::string tail : {"", "a", " ", "\n\t", "\xC2\xA0", "\xE3\x80\x80x"}) {
            // The constructor with a count keeps a zero byte as a real character of the id; going
            // through a C string would end the text there.
            const std::string id = std::string(1, static_cast<char>(first)) + tail;
            SCOPED_TRACE(::testing::Message() << "first byte " << first << ", tail of " << tail.size());
            QRBSession session = validSession();
            // The same id goes into the pool and into both references, so an accepted id also
            // resolves. With first byte 65 and an empty tail the id is "A", which duplicates the
            // first file: the pass throws, but not with the emptiness message, and the check below
            // allows for that.
            session.poolFiles[1].id = id;
            track0(session).clips[0].sourcePoolID = id;
            session.videoClips[0].sourcePoolID = id;
            // The expected verdict comes from the trim itself, so the validator's idea of blank
            // cannot drift away from it for any of these ids.
            const bool blank = UnicodeText::trimWhitespace(id).empty();
            try {
                QRBSerialization::validateReferences(session);
                EXPECT_FALSE(blank) << "a blank id passed";
            } catch (const std::exception& e) {
                // Every standard exception is caught, not just QRBError, because an id that is not
                // UTF-8 may fail in some other way. A blank id must be reported at the pool entry,
                // ahead of the references that carry the same blank text.
                if (blank) {
                    EXPECT_EQ(std::string(e.what()), "Invalid .qrb value at $.session.poolFiles[1].id: must not be empty");
                } else {
                    // Ids beyond ASCII that are not UTF-8 fail otherwise, never as empty.
                    EXPECT_THAT(e.what(), ::testing::Not(::testing::HasSubstr("must not be empty")));
                }
            }
        }
    }
}

// Seeded sessions whose pool ids share a long head, some with a composed
// letter and some files with no id, named by clips and their takes in the
// pool's order, backwards, repeated and at random, among ids that are no pool
// file's, that differ in their last byte or that are the decomposed form of
// one: the pass resolves a reference (comparing it with the file the last one
// resolved to and the next one before it looks its key up) exactly when its
// composed form is a pool id's, and refuses the first that is not, at its path.
TEST(QRBSemanticValidator, PoolReferencesResolveAsTheirComposedFormsAreLookedUp) {
    // The seed is fixed and numbers are taken with a plain remainder, not a library distribution,
    // whose results may differ between implementations. A failing round can thus be repeated by
    // its number. Adding or removing a draw changes everything drawn after it.
    std::mt19937 rng(0x5eed);
    const std::string head = "rpp:path:/media/session/Audio/recording-take-";
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        QRBSession session = validSession();
        // The session's video clips and the video alternatives below name pool file "A", which is
        // about to disappear. Without clearing both, their unresolved references could be reported
        // in place of the ones under test.
        session.videoClips.clear();
        track0(session).alternatives->video.clear();
        // Between 0 and 11 files, so an empty pool occurs too.
        const std::size_t fileCount = rng() % 12;
        session.poolFiles.clear();
        for (std::size_t f = 0; f < fileCount; ++f) {
            // The file's number is part of the id, so ids never repeat within a round and the
            // uniqueness rule stays out of the way. About one in four ends in the composed letter.
            std::optional<std::string> id = head + std::to_string(f) + (rng() % 4 == 0 ? "-caf\xC3\xA9" : ".wav");
            // A file without an id is legal and cannot be referred to, yet it keeps its place in
            // the list, leaving gaps between the files that references do resolve to.
            if (rng() % 6 == 0) id.reset();
            session.poolFiles.push_back(QRBPoolFile{.id = id});
        }
        // The model against which the pass is judged: a plain set of composed ids, with no memory
        // of earlier references.
        std::unordered_set<std::string> composed;
        for (const QRBPoolFile& file : session.poolFiles) {
            if (file.id) composed.insert(UnicodeText::toNFC(*file.id));
        }
        std::size_t walk = rng() % 4;  // 0 in order, 1 backwards, 2 repeating, 3 at random
        // The place is moved before it is used. Going backwards it starts one past the end, so
        // with 5 files the order is 4, 3, 2, 1, 0 and then 4 again; going forwards it is 1, 2, 3,
        // 4, 0.
        std::size_t place = walk == 1 ? fileCount : 0;
        // Produces the next reference and advances the place as a side effect, so the order of
        // calls below determines which clip or take gets which file.
        const auto reference = [&]() -> std::optional<std::string> {
            // Must come before the steps below, which take a remainder by the file count and would
            // divide by zero with an empty pool. It also mixes in absent references and a name
            // that no file has.
            if (fileCount == 0 || rng() % 10 == 0) {
                return rng() % 2 == 0 ? std::optional<std::string>() : head + "missing.wav";
            }
            if (walk == 0) place = (place + 1) % fileCount;
            if (walk == 1) place = (place + fileCount - 1) % fileCount;
            // Moves on in about a third of the calls, which gives runs of references to the same
            // file.
            if (walk == 2 && rng() % 3 == 0) place = (place + 1) % fileCount;
            if (walk == 3) place = rng() % fileCount;
            // If the chosen file has no id, the name is made up in the same pattern. No pool file
            // has it, so the reference must be refused although it looks like its neighbours.
            std::string id = session.poolFiles[place].id.value_or(head + std::to_string(place) + ".wav");
            switch (rng() % 8) {
            // Flips the lowest bit, so ".wav" becomes ".waw". In an id ending in the accented
            // letter only the second of its two bytes changes, which gives another accented letter
            // and still valid UTF-8. The id is never empty because of the long head, so back() is
            // defined.
            case 0: id.back() = static_cast<char>(id.back() ^ 1); break;  // differs in its last byte
            case 1: {
                const std::size_t at = id.find("\xC3\xA9");
                // Still expected to resolve, since it composes back to the pool's spelling. Ids
                // without the accented letter are left as they are.
                if (at != std::string::npos) id.replace(at, 2, "e\xCC\x81");  // the decomposed form
                break;
            }
            default: break;
            }
            return id;
        };
        std::vector<QRBNestedClip>& clips = track0(session).clips;
        clips.clear();
        const std::size_t clipCount = 1 + rng() % 10;
        for (std::size_t c = 0; c < clipCount; ++c) {
            QRBNestedClip clip{.sourcePoolID = reference(), .start = 0, .end = 10};
            if (rng() % 4 == 0) {
                clip.alternatives = QRBClipAlternatives{};
                // At least one take, because the active index defaults to 0 and an empty list
                // would be refused for that reason instead of a pool reference.
                const std::size_t takeCount = 1 + rng() % 3;
                for (std::size_t t = 0; t < takeCount; ++t) {
                    // Take ids are numbered within their clip, so they are unique there and the
                    // duplicate rule does not interfere.
                    clip.alternatives->takes.push_back(
                        QRBTake{.id = "t" + std::to_string(t), .clip = QRBNestedClip{.sourcePoolID = reference()}});
                }
            }
            clips.push_back(clip);
        }
        // The first reference, in the order of the walk, whose composed form is no pool id.
        std::string want;
        // An absent reference counts as resolved. A present one is composed first and then looked
        // up, just as the pool's ids were when the set was built.
        const auto resolves = [&](const std::optional<std::string>& id) {
            return !id || composed.contains(UnicodeText::toNFC(*id));
        };
        // Computes the message the pass should raise, visiting a clip's own reference first, then
        // its takes, then the next clip. It stops at the first miss because the pass reports one
        // error and ends.
        for (std::size_t c = 0; c < clips.size() && want.empty(); ++c) {
            const std::string clipPath = T + ".clips[" + std::to_string(c) + "]";
            if (!resolves(clips[c].sourcePoolID)) {
                want = clipPath + ".sourcePoolID: does not resolve to session.poolFiles";
            }
            // The conditional mixes an existing list with a temporary, so its result is a new
            // vector, and binding it to a const reference keeps that vector alive to the end of
            // the loop body.
            const auto& takes = clips[c].alternatives ? clips[c].alternatives->takes : std::vector<QRBTake>{};
            for (std::size_t t = 0; t < takes.size() && want.empty(); ++t) {
                if (!resolves(takes[t].clip.sourcePoolID)) {
                    want = clipPath + ".alternatives.takes[" + std::to_string(t) +
                           "].clip.sourcePoolID: does not resolve to session.poolFiles";
                }
            }
        }
        // Both directions are checked: with an empty want the pass has to stay silent, otherwise
        // it must raise precisely the first miss at its path.
        try {
            QRBSerialization::validateReferences(session);
            EXPECT_EQ(want, "") << "no fault";
        } catch (const QRBError& e) {
            EXPECT_EQ(e.what(), want);
        }
    }
}

// Slot numbers are unique within one list only: master and track may both use insert slot 0, and
// sends without a slot never collide. Bus parents must exist and must not form a loop. With bus 1
// pointing to 2 and bus 2 back to 1, the error is expected on buses[1], whose link closes the loop
// when the walk starts at bus 1.
TEST(QRBSemanticValidator, ReferencePassChecksBusesInsertsMIDIAndTracks) {
    // The inherit case with isTickBased resolves to the session's time mode and so conflicts,
    // while beats agrees with it. Inherit without a session mode has nothing to resolve to and is
    // refused. A MIDI window of 1 + 960 ticks exceeds the 960 of the source, but a looping clip
    // may run past it. A note starting at the largest integer with a length of 10 has no
    // representable end.
    expectRule(QRBSerialization::validateReferences, {
        {"duplicate bus id", [](auto& s) { s.buses[2].id = 1; }, "Invalid .qrb value at $.session.buses[2].id: duplicate bus ID 1"},
        {"hardware path index", [](auto& s) { s.buses[0].hwPathIndex = 1; },
         "Invalid .qrb value at $.session.buses[0].hwPathIndex: index 1 exceeds hardwarePaths"},
        {"hardware path index in range", [](auto& s) { s.buses[0].hwPathIndex = 0; }, ""},
        {"two monitors", [](auto& s) { s.buses[0].isDefaultMonitor = true; s.buses[2].isDefaultMonitor = true; },
         "Invalid .qrb value at $.session.buses[2].isDefaultMonitor: only one default monitor bus is allowed"},
        {"dangling parent", [](auto& s) { s.buses[2].parentBusId = 9; },
         "Invalid .qrb value at $.session.buses[2].parentBusId: dangling parent bus ID 9"},
        {"own parent", [](auto& s) { s.buses[1].parentBusId = 2; s.buses[0].parentBusId = 1; },
         "Invalid .qrb value at $.session.buses[0].parentBusId: bus parent graph contains a cycle"},
        {"loop of two", [](auto& s) { s.buses[0].parentBusId = 2; },
         "Invalid .qrb value at $.session.buses[1].parentBusId: bus parent graph contains a cycle"},
        {"duplicate insert slot", [](auto& s) { track0(s).inserts.push_back(QRBInsert{.slot = 0}); },
         T + ".inserts[1].slot: duplicate insert slot 0"},
        {"same slot on master and track", [](auto& s) { s.masterInserts[0].slot = 0; }, ""},
        {"duplicate parameter", [](auto& s) { track0(s).inserts[0].params.push_back(QRBInsertParam{.index = 0}); },
         T + ".inserts[0].params[1].index: duplicate insert parameter index 0"},
        {"competing carriers", [](auto& s) { track0(s).inserts[0].params[0].points = {{0, 1}}; },
         T + ".inserts[0].params[0].lane: raw points and normalized lane are competing carriers"},
        {"empty source id", [](auto& s) { s.midiSources[0].id = ""; },
         "Invalid .qrb value at $.session.midiSources[0].id: source ID must not be empty"},
        {"duplicate source", [](auto& s) { s.midiSources.push_back(s.midiSources[0]); },
         "Invalid .qrb value at $.session.midiSources[1].id: duplicate MIDI source ID 'S'"},
        {"note end overflow", [](auto& s) { s.midiSources[0].notes[0].tick = std::numeric_limits<std::int64_t>::max(); },
         "Invalid .qrb value at $.session.midiSources[0].notes[0]: note end exceeds the supported integer range"},
        {"note with half its samples", [](auto& s) { s.midiSources[0].notes[0].positionSamples = 0; },
         "Invalid .qrb value at $.session.midiSources[0].notes[0]: startSamples and durationSamples must be present together"},
        {"samples on some notes", [](auto& s) {
             // The first note gets both sample fields, since only one of them would be refused by
             // the rule for a single note before the source as a whole is judged.
             s.midiSources[0].notes[0].positionSamples = 0;
             s.midiSources[0].notes[0].lengthSamples = 5;
             // This note has no sample fields, so one of two notes carries them. Sample positions
             // are all or nothing within a source, and the error is placed on the source's
             // noteSamples, not on a note.
             s.midiSources[0].notes.push_back(QRBMIDINote{});
         },
         "Invalid .qrb value at $.session.midiSources[0].noteSamples: sample positions must be present for every note or omitted"},
        {"breakpoint samples count", [](auto& s) { s.midiSources[0].controllers = {QRBMIDIController{.breakpoints = {{0, 0}}, .breakpointSamples = std::vector<std::int64_t>{}}}; },
         "Invalid .qrb value at $.session.midiSources[0].controllers[0].breakpointSamples: sample positions must match breakpoint count"},
        {"inherit without project mode", [](auto& s) { s.projectTimebaseMode.reset(); track0(s).timebaseMode = QRBTimebaseMode{QRBTimebaseMode::inherit}; },
         T + ".timebaseMode: inherit requires session.projectTimebaseMode"},
        {"tick based against time", [](auto& s) { track0(s).timebaseMode = QRBTimebaseMode{QRBTimebaseMode::inherit}; track0(s).isTickBased = true; },
         T + ".isTickBased: conflicts with resolved timebaseMode"},
        {"beats and tick based", [](auto& s) { track0(s).timebaseMode = QRBTimebaseMode{QRBTimebaseMode::beatsPositionOnly}; track0(s).isTickBased = true; }, ""},
        {"duplicate send slot", [](auto& s) { track0(s).sends.push_back(QRBSend{.slot = 0, .bus = "A"}); },
         T + ".sends[1].slot: duplicate send slot 0"},
        {"sends without slots", [](auto& s) { track0(s).sends = {QRBSend{.bus = "A"}, QRBSend{.bus = "B"}}; }, ""},
        {"dangling MIDI source", [](auto& s) { track0(s).midiClips[0].sourceID = "Z"; },
         T + ".midiClips[0].sourceID: dangling MIDI source ID 'Z'"},
        {"empty MIDI source reference", [](auto& s) { track0(s).midiClips[0].sourceID = ""; },
         T + ".midiClips[0].sourceID: source ID must not be empty"},
        {"window past the source", [](auto& s) { track0(s).midiClips[0].sourceOffsetTick = 1; },
         T + ".midiClips[0]: source window exceeds MIDI source length"},
        {"looping window may pass the source", [](auto& s) { track0(s).midiClips[0].sourceOffsetTick = 1; track0(s).midiClips[0].loop = true; }, ""},
        {"sample window past the source", [](auto& s) { track0(s).midiClips[0].sourceOffsetSamples = 1; },
         T + ".midiClips[0]: sample source window exceeds MIDI source length"},
        {"MIDI playlist clip", [](auto& s) { track0(s).midiPlaylists = {QRBMIDIPlaylist{.name = "P", .clips = {QRBMIDIClip{.sourceID = "Q"}}}}; },
         T + ".midiPlaylists[0].clips[0].sourceID: dangling MIDI source ID 'Q'"},
    });
}

}  // namespace
