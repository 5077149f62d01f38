#pragma once

#include "VantrelCore/Model/QRBPoolFile.h"
#include "VantrelRPPRead/RPPSideRecord.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The REAPER project model: what the reader keeps of one .rpp file, as plain
// values. REAPER's own codes (folder flags, pan mode, timebase, send modes,
// channel codes) stay plain integers and times stay in seconds; what they mean
// for a conversion is the import adapter's business.

// One point of an envelope: time in seconds, value in the envelope's own unit,
// shape code of the segment that starts here.
struct RPPEnvPoint {
    double position = 0.0;
    double value = 0.0;
    std::int64_t shape = 0;
    friend bool operator==(const RPPEnvPoint&, const RPPEnvPoint&) = default;
};

using RPPEnvelope = std::vector<RPPEnvPoint>;

// One RULERLANE line.
struct RPPRulerLane {
    std::int64_t index = 0;
    std::int64_t flags = 0;
    std::string name;
    std::int64_t fourthValue = 0;
    std::int64_t timebase = 0;
    friend bool operator==(const RPPRulerLane&, const RPPRulerLane&) = default;
};

// One MASTERHWOUT or HWOUT line: a direct output to hardware channels.
// A value of the project text that the conversion cannot carry, where it stands.
struct RPPUnsupportedValue {
    std::uint64_t line = 0;  // 1-based line of the text
    std::string text;        // that line, trimmed and cut to at most 120 bytes
    std::string reason;      // the value and what it would have to be
    friend bool operator==(const RPPUnsupportedValue&, const RPPUnsupportedValue&) = default;
};

struct RPPHWOut {
    std::int64_t destination = 0;
    std::int64_t sendMode = 0;
    double volume = 1.0;
    double pan = 0.0;
    std::int64_t mute = 0;
    std::int64_t phase = 0;
    std::int64_t sourceChannels = -1;
    friend bool operator==(const RPPHWOut&, const RPPHWOut&) = default;
};

// One MARKER line. A region is two lines of the same number, both with the
// region bit; they are kept apart here and paired by the adapter.
struct RPPMarker {
    std::int64_t number = 0;
    double position = 0.0;
    std::string name;
    std::int64_t color = 0;
    bool isRegion = false;
    // Ruler lane; REAPER 7.16 and later write it after the marker's GUID.
    std::int64_t lane = 1;
    friend bool operator==(const RPPMarker&, const RPPMarker&) = default;
};

// One point of the project tempo envelope.
struct RPPTempoPoint {
    double position = 0.0;
    double bpm = 0.0;
    std::int64_t numerator = 0;    // 0: no time-signature change here
    std::int64_t denominator = 0;  // 0: no time-signature change here
    bool linear = false;
    friend bool operator==(const RPPTempoPoint&, const RPPTempoPoint&) = default;
};

struct RPPFXBypass {
    bool bypassed = false;
    bool offline = false;
    friend bool operator==(const RPPFXBypass&, const RPPFXBypass&) = default;
};

// A receive: this track takes audio from another track of the project.
struct RPPAuxRecv {
    std::int64_t sourceTrackIndex = 0;
    std::int64_t mode = 0;
    double volume = 1.0;
    double pan = 0.0;
    std::int64_t sourceChannel = 0;
    std::int64_t destChannel = 0;
    bool muted = false;
    RPPEnvelope volEnvelope;
    RPPEnvelope panEnvelope;
    RPPEnvelope muteEnvelope;
    friend bool operator==(const RPPAuxRecv&, const RPPAuxRecv&) = default;
};

// A paired MIDI note; ticks are absolute within the source.
struct RPPMIDINote {
    std::int64_t start = 0;
    std::int64_t length = 1;
    std::int64_t pitch = 0;
    std::int64_t velocity = 0;
    std::int64_t channel = 0;
    friend bool operator==(const RPPMIDINote&, const RPPMIDINote&) = default;
};

// Kinds of RPPMIDICC::kind.
enum class RPPMIDIControllerKind : std::int64_t {
    pitchBend = 1,
    controlChange = 2,
    programChange = 3,
    channelPressure = 4,
    polyPressure = 5,
};

// A controller-type MIDI event.
struct RPPMIDICC {
    std::int64_t tick = 0;
    std::int64_t kind = 0;  // an RPPMIDIControllerKind code
    std::int64_t number = 0;
    std::int64_t value = 0;
    std::int64_t channel = 0;
    friend bool operator==(const RPPMIDICC&, const RPPMIDICC&) = default;
};

// A complete SysEx message (F0 ... F7).
struct RPPMIDISysEx {
    std::int64_t tick = 0;
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const RPPMIDISysEx&, const RPPMIDISysEx&) = default;
};

// A MIDI meta event (track name, text, lyric ...) as REAPER stores it in an
// "X" block: FF, the meta type, then the event's data without a length.
struct RPPMIDIMetaEvent {
    std::int64_t tick = 0;
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const RPPMIDIMetaEvent&, const RPPMIDIMetaEvent&) = default;
};

// A fade line: shape (token 6), curve type (token 1) and length in seconds.
struct RPPFade {
    double shape = 0.0;
    double curveType = 0.0;
    double time = 0.0;
    friend bool operator==(const RPPFade&, const RPPFade&) = default;
};

// One take of an item.
struct RPPTake {
    std::string sourceFile;
    std::string name;
    std::string guid;
    double soffs = 0.0;
    double volume = 1.0;
    double pan = 0.0;
    std::int64_t chanMode = 0;
    bool reversed = false;
    bool polarityInverted = false;
    QRBMediaAvailability mediaAvailability = QRBMediaAvailability::unknown;
    friend bool operator==(const RPPTake&, const RPPTake&) = default;
};

// The FX chain of an item's playing take: parallel lists with one entry per plug-in.
struct RPPItemTakeFX {
    std::vector<std::string> names;
    std::vector<std::string> states;
    std::vector<std::string> headers;
    std::vector<RPPFXBypass> bypass;
    // Serialized JS state of each plug-in ("" when none).
    std::vector<std::string> serializedStates;
    friend bool operator==(const RPPItemTakeFX&, const RPPItemTakeFX&) = default;
};

// The MIDI source of an item's playing take.
struct RPPItemMIDI {
    bool pooled = false;  // a MIDIPOOL source
    std::int64_t ticksPerQN = 960;
    std::vector<RPPMIDINote> notes;
    std::vector<RPPMIDICC> ccs;
    std::vector<RPPMIDISysEx> sysEx;
    std::int64_t droppedSysExCount = 0;
    std::string poolGUID;
    std::int64_t endTick = 0;
    // Meta events, in file order.
    std::vector<RPPMIDIMetaEvent> metaEvents;
    // Notes ended by a later note-on of their own key (pitch and channel),
    // note-ons of a key already begun in the same instant (one note with it),
    // and notes still sounding at the source's last event, which end there.
    std::int64_t retriggeredNoteCount = 0;
    std::int64_t doubledNoteCount = 0;
    std::int64_t unendedNoteCount = 0;
    friend bool operator==(const RPPItemMIDI&, const RPPItemMIDI&) = default;
};

// One media item. Besides every take, the playing take's properties are
// copied to item level, where the adapter reads them.
struct RPPItem {
    double position = 0.0;
    double length = 0.0;
    double soffs = 0.0;
    std::optional<double> snapOffs;
    std::optional<std::int64_t> beat;
    RPPFade fadeIn;
    RPPFade fadeOut;
    bool mute = false;
    bool loop = true;
    std::string name;
    std::string iguid;
    double volume = 1.0;
    double pan = 0.0;
    std::int64_t color = 0;
    std::string sourceFile;
    QRBMediaAvailability mediaAvailability = QRBMediaAvailability::unknown;
    bool isVideo = false;
    // REAPER also writes VIDEO sources around audio-only files (.m4a): those play as audio.
    bool audioInVideoSource = false;
    RPPEnvelope volumeEnvelope;
    std::vector<RPPTake> takes;
    std::int64_t activeTakeIndex = 0;  // may lie outside `takes`
    double ypos = 0.0;
    std::int64_t laneIndex = 0;
    double playRate = 1.0;
    double pitchOffset = 0.0;
    std::int64_t preservePitch = 0;
    bool hasTakeFX = false;
    bool hasInactiveTakeData = false;
    bool reversed = false;
    bool polarityInverted = false;
    bool hasStretchMarkers = false;
    bool isMIDI = false;
    std::int64_t takeCount = 1;
    std::int64_t chanMode = 0;
    double midiSoffsQN = 0.0;
    // Few items have a MIDI source or a take FX chain: those live beside the
    // item, allocated only for the items that have them.
    RPPSideRecord<RPPItemMIDI> midi;
    RPPSideRecord<RPPItemTakeFX> takeFX;
    // Automation items (POOLEDENVINST lines) found in the take envelopes.
    std::int64_t automationItemCount = 0;
    friend bool operator==(const RPPItem&, const RPPItem&) = default;
};

// One track.
struct RPPTrack {
    std::string name;
    std::optional<std::int64_t> beat;
    std::int64_t peakColor = 0;
    double volume = 1.0;
    double pan = 0.0;
    struct MuteSolo {
        std::int64_t mute = 0;
        std::int64_t solo = 0;
        std::int64_t soloDefeat = 0;
        friend bool operator==(const MuteSolo&, const MuteSolo&) = default;
    } muteSolo;
    bool showInMixer = true;
    bool showInTrackPanel = true;
    std::int64_t isBus = 0;
    std::int64_t busDepth = 0;
    std::optional<std::int64_t> busComp;
    std::int64_t nchan = 2;
    std::int64_t panMode = 0;
    double width = 1.0;
    std::optional<double> panLawGain;
    std::optional<bool> panLawDefault;
    bool hasWidthEnvelope = false;
    struct MainSend {
        std::int64_t enabled = 1;
        std::int64_t parentChannel = 0;
        friend bool operator==(const MainSend&, const MainSend&) = default;
    } mainSend;
    std::vector<RPPHWOut> hwOuts;
    std::vector<RPPAuxRecv> auxRecvs;
    std::vector<RPPItem> items;
    RPPEnvelope volumeEnvelope;
    RPPEnvelope panEnvBalance;
    RPPEnvelope panEnvDualL;
    RPPEnvelope panEnvelopeR;
    RPPEnvelope muteEnvelope;
    std::int64_t freeMode = 0;
    std::vector<std::string> laneNames;
    std::optional<std::int64_t> itemLanes;
    std::uint32_t laneSolo = 1;
    std::string guid;
    std::vector<std::string> fxNames;
    std::map<std::int64_t, std::map<std::int64_t, RPPEnvelope>> fxParmEnvs;
    std::vector<std::string> fxStates;
    std::vector<std::string> fxHeaders;
    std::vector<RPPFXBypass> fxBypass;
    std::vector<std::string> fxIDs;
    std::vector<std::optional<double>> fxWets;
    std::vector<std::string> fxPresetNames;
    std::map<std::int64_t, std::map<std::int64_t, std::string>> fxParmNames;
    // Serialized JS state per plug-in, parallel to fxNames ("" when none).
    std::vector<std::string> fxSerializedStates;
    // FREEZE chunks: the track is frozen and keeps its pre-freeze state there.
    std::int64_t freezeChunkCount = 0;
    // ITEM chunks held in the FREEZE chunks (not read into `items`).
    std::int64_t frozenItemCount = 0;
    // Automation items (POOLEDENVINST lines) in the track, receive and FX envelopes.
    std::int64_t automationItemCount = 0;
    friend bool operator==(const RPPTrack&, const RPPTrack&) = default;
};

// The envelope that drives the track's pan (dual-pan lists first in mode 6).
const RPPEnvelope& effectivePanEnvelope(const RPPTrack& track);

// What an FX chain chunk holds: parallel lists with one entry per plug-in.
struct FXChainParseResult {
    std::vector<std::string> names;
    std::vector<std::map<std::int64_t, RPPEnvelope>> parmEnvs;
    std::vector<std::string> states;
    std::vector<std::string> headers;
    std::vector<std::map<std::int64_t, std::string>> parmNames;
    std::vector<RPPFXBypass> bypass;
    std::vector<std::string> fxIDs;
    std::vector<std::optional<double>> wets;
    std::vector<std::string> presetNames;
    // The JS_SER block that follows a JS plug-in, its lines joined ("" when none).
    std::vector<std::string> serializedStates;
    // POOLEDENVINST lines in the chain's parameter envelopes.
    std::int64_t automationItemCount = 0;
    friend bool operator==(const FXChainParseResult&, const FXChainParseResult&) = default;
};

// The whole project.
struct RPPProject {
    std::int64_t sampleRate = 48000;
    double tempo = 120.0;
    std::pair<std::int64_t, std::int64_t> timeSignature{4, 4};
    double panLaw = 1.0;
    double projOffs = 0.0;
    std::int64_t projOffsMeasure = 0;
    std::int64_t frameRatePreset = 5;
    std::optional<std::int64_t> frameRateLiteralFPS;
    std::optional<std::int64_t> frameRateModeFlag;
    std::optional<std::int64_t> timeMode;
    std::optional<std::int64_t> timeModeThirdValue;
    std::optional<std::int64_t> timeLockMode;
    std::map<std::int64_t, std::int64_t> rulerLaneTimebases;
    std::vector<RPPRulerLane> rulerLanes;
    std::string version;
    std::vector<RPPMarker> markers;
    std::vector<RPPTempoPoint> tempoEnvelope;
    std::vector<RPPTrack> tracks;
    std::map<std::string, std::string, std::less<>> trackNotes;
    std::vector<RPPHWOut> masterHWOuts;
    std::vector<std::string> masterFXNames;
    std::vector<std::string> masterFXStates;
    std::vector<std::string> masterFXHeaders;
    std::vector<RPPFXBypass> masterFXBypass;
    std::vector<std::string> masterFXIDs;
    std::vector<std::string> masterFXPresetNames;
    std::int64_t masterChannelCount = 2;
    std::optional<double> masterVolume;
    // Serialized JS state per master plug-in ("" when none).
    std::vector<std::string> masterFXSerializedStates;
    // Automation items in the master FX parameter envelopes.
    std::int64_t masterAutomationItemCount = 0;
    // Pooled automation-item sources (POOLEDENV chunks of the project).
    std::int64_t pooledEnvelopeCount = 0;
    // The text ended with chunks still open: the project is read as far as it went.
    bool truncated = false;
    // A line beginning "<REAPER_PROJECT" was found; without it the text holds no project.
    bool hasProjectHeader = false;
    // The first value in text order that the conversion cannot carry; the
    // loader refuses the project naming it.
    std::optional<RPPUnsupportedValue> unsupportedValue;
    friend bool operator==(const RPPProject&, const RPPProject&) = default;
};
