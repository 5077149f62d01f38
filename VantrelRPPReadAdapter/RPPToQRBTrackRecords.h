#pragma once

#include "VantrelRPPRead/RPPProject.h"

#include "VantrelCore/Model/QRBTempoPoint.h"
#include "VantrelCore/Model/QRBTrack.h"
#include "VantrelCore/Model/QRBTrackPanLaw.h"
#include "VantrelCore/Tempo/CPRTempoMap.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct RPPPreflightReport;

// One point of the project's tempo list: position in seconds, tempo, and whether
// the segment after it ramps linearly.
struct RPPTempoListPoint {
    double position = 0.0;
    double bpm = 120.0;
    bool linear = false;
    friend bool operator==(const RPPTempoListPoint&, const RPPTempoListPoint&) = default;
};

// The tempo list of a project: one element per tempo envelope point, in envelope order.
std::vector<RPPTempoListPoint> rppTempoList(std::span<const RPPTempoPoint> envelope);

// Seconds to QRB ticks (960,000 per quarter note) through a fixed tempo list,
// with the anchors built once for many conversions.
struct RPPTickConverter {
    std::vector<CPRTempoAnchor> anchors;  // empty: constant project tempo
    double tempo = 120.0;

    static RPPTickConverter make(std::span<const RPPTempoListPoint> tempoList, double projectTempo);
    std::int64_t ticksAt(double seconds) const;
};

// The base QRB track, the per-track instances, the hidden-track filter, musical
// time (ticks, tempo and meter maps) and the frame-rate label of a REAPER project.
namespace RPPToQRBTrackRecords {

struct TrackInstances {
    std::vector<QRBTrack> tracks;  // audio instances in name order, then the video track
    std::int64_t videoIndex = 0;   // number of audio instances
    bool hasNoVideo = true;
    std::int64_t effectiveTimebaseCode = 0;
    std::map<std::string, std::int64_t> formatIndex;  // format to audio instance position
};

struct InstanceRequest {
    const QRBTrack* baseTrack = nullptr;
    const RPPTrack* track = nullptr;
    std::string uniqueName;               // for the report
    std::int64_t projectTimebaseCode = 0;
    std::vector<std::string> audioNames;
    std::vector<std::string> formats;     // at least as many as audioNames
    std::optional<std::string> videoName;
    std::string videoFormat;
    bool separateVideo = false;
};

struct TempoProjection {
    std::vector<QRBTempoPoint> tempoMap;
    std::vector<QRBMeterPoint> meterMap;
    std::optional<std::int64_t> mainTimeScale;
    std::optional<std::int64_t> transportTimeScale;
    bool transportFollowsRuler = false;
};

// Returns the track record every QRB track of the REAPER track starts from:
// name, kind, format, colour, folder state, solo, visibility, pan law and notes
// (lines equal to one of `markerLines` left out).
QRBTrack makeBaseTrack(const RPPTrack& track, std::string_view name, std::string_view kindText,
                       std::string_view format, const std::optional<std::string>& notes,
                       std::span<const std::string_view> markerLines);

// Returns one QRB track per audio name and the video track; reports items whose
// own timebase overrides the track's ("Mixed item timebase").
TrackInstances makeTrackInstances(const InstanceRequest& request, RPPPreflightReport& report);

// Removes the hidden tracks other than routing folders from the list, from
// every `children` list and from the top-level names; returns their names sorted.
std::vector<std::string> removeHiddenTracks(std::vector<QRBTrack>& tracks, std::vector<std::string>& topLevelNames);

// QRB ticks at a position in seconds.
std::int64_t ticksAtSeconds(double seconds, std::span<const RPPTempoListPoint> tempoList, double projectTempo);

// The session's tempo map, meter map and time-display settings.
TempoProjection projectTempoMap(std::span<const RPPTempoPoint> envelope, double projectTempo, std::int64_t numerator,
                                std::int64_t denominator, std::optional<std::int64_t> timeMode,
                                std::optional<std::int64_t> timeModeThirdValue, bool tempoMapWanted);

// The compact frame-rate label of a project ("25", "29.97drop", "59.94", ...).
std::string frameRateLabel(std::int64_t preset, std::optional<std::int64_t> literalFPS,
                           std::optional<std::int64_t> modeFlag);

// The track's own pan law: inherit, a depth in dB, or none.
std::optional<QRBTrackPanLaw> trackPanLaw(const RPPTrack& track);

}  // namespace RPPToQRBTrackRecords
