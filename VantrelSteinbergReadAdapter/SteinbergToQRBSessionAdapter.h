#pragma once

#include "VantrelSteinbergReadAdapter/SteinbergToQRBColorAdapter.h"

#include "VantrelReadAdaptersCommon/LegacyReadTrackAssembler.h"
#include "VantrelSteinbergRead/CPRProjectModel.h"

#include "VantrelCore/Model/QRBFrameRate.h"
#include "VantrelCore/Model/QRBSession.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The project-wide facts of a Steinberg project as session settings, the timeline
// (markers, tempo, meter), the project's track order and the state of finished tracks.
namespace SteinbergToQRBSessionAdapter {

struct Plan {
    QRBSession session;
    QRBFrameRate frameRate;  // what frame counts use: the project's rate, or 24/1
};

struct Timeline {
    std::vector<QRBMarker> markers;
    std::vector<QRBMarkerLane> markerLanes;
    std::vector<QRBTempoPoint> tempoMap;
    std::vector<QRBMeterPoint> meterMap;
    std::vector<std::string> skipped;  // markers whose positions do not fit the document
};

using TrackEntry = std::pair<std::string, QRBReadTrackInfo>;

std::optional<std::string> frameRateLabel(std::int64_t code);
// The label, or "Unknown frame rate (code N)".
std::string frameRateDescription(std::int64_t code);

Plan makePlan(const CPRProjectModel& model, const std::string& sourceExtension);
Timeline makeTimeline(const CPRProjectModel& model, double sampleRate, double tempo,
                      const std::vector<CPRPaletteColor>& palette);
QRBReadTrackInfo trackTypeInfo(const std::string& kind, const std::string& format, const CPRTrackModel& track);
// The entries in the project's track order (by the object position of their tracks),
// then the entries of no track, in their order; a repeated key appears once.
std::vector<TrackEntry> orderTrackEntries(const std::vector<TrackEntry>& entries, const std::vector<CPRTrackModel>& tracks,
                                          const std::map<std::int64_t, std::string>& keyByPosition);

struct TrackStateInput {
    const std::vector<CPRTrackModel>* tracks = nullptr;
    const std::map<std::string, CPRTrackModel>* firstNames = nullptr;
    const std::map<std::string, CPRTrackModel>* secondNames = nullptr;
    const std::map<std::string, std::int64_t>* colorIndexByName = nullptr;
    const std::map<std::string, std::int64_t>* midiChannelByName = nullptr;
    const SteinbergToQRBColorAdapter* colors = nullptr;
};
// Solo, visibility, activity, notes, colours, MIDI channels and group kinds of the finished tracks.
std::vector<QRBTrack> applyTrackState(std::vector<QRBTrack> tracks, const TrackStateInput& input);

}  // namespace SteinbergToQRBSessionAdapter
