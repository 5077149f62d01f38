#pragma once

#include "VantrelCore/Model/QRBBus.h"
#include "VantrelCore/Model/QRBFrameRate.h"
#include "VantrelCore/Model/QRBGroup.h"
#include "VantrelCore/Model/QRBInsert.h"
#include "VantrelCore/Model/QRBMIDI.h"
#include "VantrelCore/Model/QRBMarker.h"
#include "VantrelCore/Model/QRBMediaIdentity.h"
#include "VantrelCore/Model/QRBPoolFile.h"
#include "VantrelCore/Model/QRBTempoPoint.h"
#include "VantrelCore/Model/QRBTimebaseMode.h"
#include "VantrelCore/Model/QRBTrack.h"
#include "VantrelCore/Model/QRBVideoClip.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The session pan law: a pan depth in decibels, or equal power.
struct QRBSessionPanLaw {
    std::optional<double> depth{};  // none is equal power

    static QRBSessionPanLaw depthOf(double decibels) { return {.depth = decibels}; }
    static QRBSessionPanLaw equalPower() { return {}; }
    bool isEqualPower() const { return !depth.has_value(); }

    // The depth a target uses: the depth, or -3.0 for equal power.
    double depthDB() const { return depth.value_or(-3.0); }

    // Depths compare as doubles, so a not-a-number depth equals nothing.
    friend bool operator==(const QRBSessionPanLaw&, const QRBSessionPanLaw&) = default;
};

// How clips without a colour of their own are coloured.
enum class QRBClipDefaultColorMode { none, trackColor };

// "none" or "trackColor".
std::string_view rawText(QRBClipDefaultColorMode mode);

// The mode whose raw text equals `text` exactly (no trimming, case-sensitive), else nothing.
std::optional<QRBClipDefaultColorMode> clipDefaultColorModeFromRawText(std::string_view text);

// Hints for the Pro Tools target writer about the control room and bus sub-paths.
struct QRBPTWriterHints {
    bool removeCRSubPaths = false;
    std::optional<std::string> crFormat{};   // channel format of the control-room path
    std::vector<QRBSubPath> crSubPaths{};
    bool emitBusSubPaths = false;
    bool removeControlRoom = false;
    friend bool operator==(const QRBPTWriterHints&, const QRBPTWriterHints&) = default;
};

// The root of the interchange document. Positions and lengths anywhere in it
// count samples at `sampleRate` unless a field says ticks (960,000 per quarter
// note), seconds or frames. The record checks nothing itself; document
// validation enforces the ranges.
struct QRBSession {
    std::optional<std::string> sourceApp{};        // "REAPER 7.0", ...
    std::optional<std::string> sourceContainer{};  // "RPP", "PTX"
    std::optional<std::string> sourceFormat{};     // "cpr", "npr"
    std::int64_t sampleRate = 48000;
    std::optional<std::int64_t> bitDepth{};
    std::optional<QRBFrameRate> frameRate{};
    // Not in the document: the source's frame-rate code when no frame rate was found for it.
    std::optional<std::int64_t> unknownFrameRateCode{};
    std::optional<QRBSessionPanLaw> panLaw{};      // none: no pan law set
    bool interleaved = false;
    std::optional<double> lengthSeconds{};
    std::optional<std::int64_t> mainTimeScale{};       // source code, 0...4
    std::optional<std::int64_t> transportTimeScale{};  // same code space
    bool transportFollowsRuler = false;
    std::optional<QRBClipDefaultColorMode> clipDefaultColorMode{};
    std::optional<QRBTimebaseMode> projectTimebaseMode{};
    bool showComments = true;
    std::vector<QRBBus> buses{};
    std::vector<QRBInsert> masterInserts{};
    std::optional<double> masterVolumeDb{};
    std::vector<QRBHardwareBus> hardwareBuses{};
    std::vector<QRBPoolFile> poolFiles{};
    std::vector<QRBMIDISource> midiSources{};
    std::vector<QRBTrack> tracks{};
    std::vector<QRBTempoPoint> tempoMap{};
    std::vector<QRBMeterPoint> meterMap{};
    std::vector<QRBMarkerLane> markerLanes{};
    std::vector<QRBMarker> markers{};
    std::vector<QRBGroup> groups{};
    QRBPTWriterHints ptHints{};
    std::optional<double> tempo{};                 // read from documents, never written
    std::optional<double> startTcSeconds{};
    std::optional<std::int64_t> barDisplayOffset{};
    std::optional<std::string> ptVersion{};
    std::optional<std::string> ptProduct{};
    std::optional<std::string> ptPlatform{};
    bool originIsProTools = false;
    std::map<std::string, std::string> audioAbsPaths{};  // media name to absolute path
    std::vector<QRBHardwarePath> hardwarePaths{};
    bool hasRoutingData = false;
    std::vector<QRBVideoClip> videoClips{};
    // The identity of a pool file (its id) to the path that relinking found for it.
    std::map<QRBMediaIdentity, std::string> mediaPathOverrides{};
    std::map<std::string, std::string> pathOverrides{};

    // The pan depth when the pan law is a depth; nothing when absent or equal power.
    std::optional<double> panDepthDB() const;
    // A value sets a depth pan law; nothing removes the pan law (equal power included).
    void setPanDepthDB(std::optional<double> depth);

    // Records the path found for a pool file's identity, replacing an earlier one.
    void setMediaPathOverride(const QRBMediaIdentity& identity, std::string path);
    // Applies the recorded overrides to the pool files (path, online, no probed
    // facts), to the session's video clips and to the video clips of track
    // alternatives (absolutePath). Clips of tracks, playlists and takes keep their sources.
    void applyMediaPathOverrides();
    friend bool operator==(const QRBSession&, const QRBSession&) = default;
};
