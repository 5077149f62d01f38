#pragma once

#include "VantrelSteinbergRead/Container/CPRAutomationPoint.h"
#include "VantrelSteinbergRead/CPRAudioEventModel.h"
#include "VantrelSteinbergRead/Container/CPREventColorSet.h"
#include "VantrelSteinbergRead/CPRMarkers.h"
#include "VantrelSteinbergRead/CPRMidi.h"
#include "VantrelCore/Tempo/CPRTempoMap.h"
#include "VantrelSteinbergRead/CPRTrackVersions.h"
#include "VantrelSteinbergRead/CPRVideoModel.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The parsed form of one Cubase or Nuendo project. Plain values throughout: copying a
// model copies everything in it, and nothing is shared with the parsed file.

using CPRAutomationLane = std::vector<CPRAutomationPoint>;

struct CPRSendModel {
    std::int64_t slot = 0;           // from 0
    std::int64_t destinationID = 0;  // bus identifier of the target, never 0
    double level = 0.0;              // dB, rounded to 4 decimals
    bool isPreFader = false;
    bool isEnabled = false;
    std::optional<double> pan;  // -1..1
    std::optional<std::int64_t> pannerType;
    std::optional<double> panY;  // -1..1
    std::string destinationName;  // resolved after the track list
    CPRAutomationLane levelAutomation;  // dB
    CPRAutomationLane muteAutomation;   // 1 where the send is switched off
    CPRAutomationLane panAutomation;
    CPRAutomationLane pan2Automation;
    friend bool operator==(const CPRSendModel&, const CPRSendModel&) = default;
};

struct CPRSubPath {
    std::string name;
    std::string format;  // with the count fallback
    std::vector<std::int64_t> speakers;
    std::int64_t busUID = 0;
    friend bool operator==(const CPRSubPath&, const CPRSubPath&) = default;
};

struct CPROutputBus {
    std::string name;
    std::string format;  // speaker layout name; empty when the list has none
    std::vector<std::int64_t> speakers;
    std::vector<std::string> connections;
    bool isDefault = false;
    std::int64_t busUID = 0;
    std::vector<CPRSubPath> subPaths;
    friend bool operator==(const CPROutputBus&, const CPROutputBus&) = default;
};

// One track of any kind, with the byte range of its object in the file. Folder
// membership is not stored: a folder's members are the tracks whose objects lie inside
// the folder's [objectStart, objectEnd).
struct CPRTrackModel {
    std::string name;
    std::string kind;       // "Audio", "MIDI", "Instrument", "Folder", "Group", "FXChannel", "OutputBus" ...
    std::string className;  // e.g. "MAudioTrackEvent"
    std::int64_t objectStart = -1;
    std::int64_t objectEnd = -1;
    std::int64_t headerStart = -1;
    bool declaresClassInline = false;
    std::int64_t namePosition = -1;  // first byte of the stored name
    std::string timebase = "musical";  // or "linear"
    bool muted = false;
    bool solo = false;
    bool soloDefeat = false;
    bool hidden = false;
    bool flagTion = false;
    std::int64_t colorIndex = -1;
    std::string notes;
    std::int64_t notesID = -1;  // tracks sharing a notepad: all but one hold -1
    bool hasVolume = false;
    double volume = 0.0;  // dB
    std::optional<double> pan;
    std::optional<std::int64_t> pannerType;
    std::optional<double> pannerX;
    std::optional<double> pannerY;
    std::string channelFormat;
    std::string outputName;
    std::int64_t outputBusID = 0;
    std::int64_t busUID = 0;
    std::string groupName;
    std::string groupToControl;
    std::vector<CPRSendModel> sends;
    std::map<std::string, double> pannerParameters;  // surround panner, by parameter key
    std::vector<CPRAudioEventModel> audioEvents;     // not those of Track Versions
    std::vector<CPRVideoEventModel> videoEvents;
    std::map<std::string, CPRAutomationLane> automationLanes;  // "volume", "pan", "mute" ...
    std::vector<CPRMidiPartModel> midiParts;
    std::optional<std::int64_t> midiChannel;  // 1..16
    std::vector<CPRTrackVersionModel> trackVersions;
    std::optional<bool> expdFlag;     // folders: shown open
    std::optional<bool> soloTagBit0;  // folders
    std::optional<bool> soloTagBit2;  // folders: muted
    friend bool operator==(const CPRTrackModel&, const CPRTrackModel&) = default;
};

// One "AudioFile" object of the project with the path resolved for it.
struct CPRAudioFileEntry {
    std::int64_t id = 0;  // position of the object's size field minus the archive base
    std::string path;     // normalised, or a "__SteinbergVirtualAudio__/" placeholder
    CPRAudioFileModel file;
    friend bool operator==(const CPRAudioFileEntry&, const CPRAudioFileEntry&) = default;
};

struct CPRSignatureModel {
    std::int64_t bar = 1;  // the first bar is 1
    std::int64_t numerator = 4;
    std::int64_t denominator = 4;
    friend bool operator==(const CPRSignatureModel&, const CPRSignatureModel&) = default;
};

// The 16 colours of the default event colour set.
const std::vector<CPRPaletteColor>& cprColorPalette();

struct CPRProjectModel {
    std::string container = "RIFF";  // or "RIF2"
    double sampleRate = 48000.0;
    std::int64_t bitDepth = 24;
    std::int64_t frameRateCode = 2;
    std::int64_t displayFormatCode = 0;
    std::optional<std::int64_t> mainTimeScale;
    std::optional<std::int64_t> layoutTimeScale;
    double displayOffsetSeconds = 0.0;
    std::int64_t barDisplayOffset = 0;
    double startSeconds = 0.0;
    double tempoBPM = 120.0;
    double lengthSeconds = 86400.0;
    std::int64_t stereoPanLawCode = 2;
    bool plus12Scale = true;  // fader scale reaching +12 dB (else +6 dB)
    std::optional<double> mainOutputVolume;
    std::string creator;
    std::string creatorVersion;
    std::string creatorDate;
    std::vector<CPRPaletteColor> eventColors = cprColorPalette();
    std::vector<CPRMarkerLaneModel> markerLanes;
    std::vector<CPRTempoAnchor> tempoAnchors;
    std::vector<CPRSignatureModel> signatures;
    std::vector<CPROutputBus> outputBuses;
    std::vector<CPRTrackModel> tracks;  // file order
    // The arrangement's events that play a clip, in file order. The pool's resolution
    // reads their files, segments, region markers and descriptions and lets go of them:
    // after a whole parse only their paths, references and region values are left.
    std::vector<CPRPoolClipModel> poolClips;
    std::vector<CPRAudioFileEntry> audioPool;
    std::optional<CPRPoolNode> videoPoolRoot;
    std::vector<CPRVideoPoolEntryModel> videoPoolEntries;
    // What the readers skipped or refused and the import must report (a MIDI part that
    // cannot be read, a tempo of 0, media left offline ...). Each message is complete;
    // `offset` is the byte concerned, or -1 for a finding about the whole project.
    std::vector<CPRReadDiagnostic> diagnostics;
    friend bool operator==(const CPRProjectModel&, const CPRProjectModel&) = default;
};
