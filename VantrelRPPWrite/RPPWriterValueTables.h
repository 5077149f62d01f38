#pragma once

#include "VantrelCore/Model/QRBTempoPoint.h"
#include "VantrelCore/Tempo/CPRTempoMap.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Lookups and unit conversions that every part of the REAPER writer shares.
namespace RPPWriterValueTables {

// REAPER's time-mode numbers for one frame rate.
struct RPPFrameRateEntry {
    std::int64_t presetNumber = 0;
    std::int64_t frameCount = 0;
    std::int64_t modeFlag = 0;  // 0 whole-number rate, 1 drop frame, 2 a 1000/1001 rate without drop
    friend bool operator==(const RPPFrameRateEntry&, const RPPFrameRateEntry&) = default;
};

// Frame-rate display label ("29.97 fps drop") to REAPER's numbers; built once, shared read-only.
// A label outside the table has no REAPER time mode: the writer then writes none.
const std::map<std::string, RPPFrameRateEntry, std::less<>>& rppFrameRateTable();

// Fade shape name ("standard", "equal_gain", "equal_power", "s_curve") to REAPER's
// fade shape code; built once, shared read-only.
const std::map<std::string, std::int64_t, std::less<>>& rppFadeShapeTable();

// REAPER's shape code of a fade: a fade without a shape is "standard", a name
// outside the table gives 0.
std::int64_t rppFadeShapeCode(const std::optional<std::string>& shapeName);

// The session tempo map made ready for many positions: its anchors are built
// once, not again for every position converted.
struct QRBTempoTimeline {
    bool hasPoints = false;  // an empty map puts every position at 0 seconds
    std::vector<CPRTempoAnchor> anchors;
    double defaultBPM = CPRTempoMap::kFallbackBPM;
};

// Returns the timeline of the tempo map (its points in tick order, ramps included).
QRBTempoTimeline tempoTimelineOf(std::span<const QRBTempoPoint> tempoMap);

// Seconds at a position in document ticks (960,000 per quarter note) on the
// session tempo map, ramps included; 0 for an empty map.
double secondsAtQRBTick(std::int64_t tick, std::span<const QRBTempoPoint> tempoMap);
double secondsAtQRBTick(std::int64_t tick, const QRBTempoTimeline& timeline);

// samples / rate as a double; the rate is not checked.
double secondsFromSamples(std::int64_t samples, std::int64_t sampleRate);

// 10^(dB/20); minus infinity gives 0, not-a-number stays not-a-number.
double linearGainFromDecibels(double decibels);

// The SOURCE type REAPER reads a media file with, by the file's extension (any
// letter case): "MP3", "FLAC", "VORBIS", "OPUS", "WAVPACK", "VIDEO" for files
// its video decoder reads (m4a, mp4, mov, aac, ...) and "WAVE" for the rest
// (WAV, RF64, AIFF and files without an extension).
std::string rppSourceType(std::string_view path);

// True exactly for the layouts the surround panner plug-in is used for:
// "3.0", "5.0", "5.1" and "7.1".
bool isSurroundPannerLayout(std::string_view layout);

}  // namespace RPPWriterValueTables
