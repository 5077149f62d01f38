// The project element's own lines: header values, rulers with their markers
// and regions, and the tempo envelope.
#include "VantrelCore/Rules/QRBSessionLookups.h"
#include "VantrelRPPWrite/RPPWriterValueTables.h"
#include "VantrelRPPWrite/detail/RPPRenderContext.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace RPPWriterDetail {
namespace {

// Channel-format table of the project header (a name not listed counts as 2).
std::int64_t headerChannelCount(const std::string& format) {
    static const std::map<std::string, std::int64_t, std::less<>> kCounts{
        {"mono", 1},    {"stereo", 2},  {"3.0", 3},     {"4.0", 4},     {"5.0", 5},     {"5.1", 6},
        {"7.0", 7},     {"7.1", 8},     {"5.0.2", 7},   {"5.1.2", 8},   {"5.0.4", 9},   {"5.1.4", 10},
        {"7.0.2", 9},   {"7.1.2", 10},  {"7.0.4", 11},  {"7.1.4", 12},  {"7.0.6", 13},  {"7.1.6", 14},
        {"9.0.4", 13},  {"9.1.4", 14},  {"9.0.6", 15},  {"9.1.6", 16}};
    const auto found = kCounts.find(format);
    return found == kCounts.end() ? 2 : found->second;
}

std::optional<std::int64_t> timeScaleCode(std::optional<std::int64_t> scale) {
    if (!scale) return std::nullopt;
    switch (*scale) {
    case 0: return 2;
    case 1: return 0;
    case 2: return 5;
    case 4: return 4;
    default: return std::nullopt;
    }
}

void writeTimeMode(RenderContext& context) {
    const auto& session = context.adapter.session;
    if (!session.frameRate) return;
    const auto& table = RPPWriterValueTables::rppFrameRateTable();
    const auto entry = table.find(session.frameRate->displayLabel());
    if (entry == table.end()) return;
    const bool anyTickBased = std::any_of(context.entries.begin(), context.entries.end(),
                                          [](const auto& e) { return e.description.isTickBased; });
    const auto primary = timeScaleCode(session.mainTimeScale).value_or(anyTickBased ? 2 : 5);
    std::int64_t secondary = -1;
    if (!session.transportFollowsRuler) {
        secondary = timeScaleCode(session.transportTimeScale ? session.transportTimeScale : session.mainTimeScale)
                        .value_or(5);
    }
    context.project->addLine({"TIMEMODE", primary, entry->second.presetNumber, secondary, entry->second.frameCount,
                              entry->second.modeFlag, -1, 0, 0});
}

void writeOffsetsAndLevels(RenderContext& context) {
    const auto& session = context.adapter.session;
    const bool noOffset = context.adapter.timelineOffset == 0;
    const std::int64_t bar = noOffset ? session.barDisplayOffset.value_or(0) : 0;
    if (session.startTcSeconds && *session.startTcSeconds != 0.0 && noOffset) {
        context.project->addLine({"PROJOFFS", *session.startTcSeconds, bar, 0});
    } else if (bar != 0) {
        context.project->addLine({"PROJOFFS", 0, bar, 0});
    }
    context.project->addLine({"AUTOXFADE", 1});
    context.project->addLine({"ENVATTACH", 1});
    const double depth = session.panLaw ? session.panLaw->depthDB() : -3.0;
    context.project->addLine({"PANLAW", std::pow(10.0, depth / 20.0)});
    const auto masterDB = session.masterVolumeDb ? session.masterVolumeDb : context.promotedMasterGainDB;
    if (masterDB && *masterDB != 0.0) {
        context.project->addLine({"MASTER_VOLUME", RPPWriterValueTables::linearGainFromDecibels(*masterDB), 0, -1, -1, 1});
    }
    std::int64_t channels = 2;
    for (const auto& bus : session.buses) channels = std::max(channels, headerChannelCount(bus.format));
    if (channels >= 3) context.project->addLine({"MASTER_NCH", channels, channels});
    context.masterChannelCount = channels;
}

struct RulerLane {
    std::string name;
    bool timeBased = false;
    std::vector<const QRBMarker*> markers;
};

bool isWritableMarker(const QRBMarker& marker) { return marker.kind == "marker" && !marker.end; }
bool isWritableRegion(const QRBMarker& marker) { return marker.kind == "range" && marker.end.has_value(); }

std::vector<RulerLane> rulerLanes(const QRBSession& session) {
    std::vector<RulerLane> lanes;
    auto split = [](const std::vector<QRBMarker>& markers, bool musical) {
        std::vector<const QRBMarker*> result;
        for (const auto& marker : markers) {
            if (marker.tickPosition.has_value() == musical) result.push_back(&marker);
        }
        return result;
    };
    if (session.markerLanes.empty()) {
        if (auto musical = split(session.markers, true); !musical.empty()) lanes.push_back({"", false, musical});
        if (auto timed = split(session.markers, false); !timed.empty()) lanes.push_back({"", true, timed});
        return lanes;
    }
    for (const auto& lane : session.markerLanes) {
        auto timed = split(lane.markers, false);
        auto musical = split(lane.markers, true);
        if (lane.markers.empty()) {
            lanes.push_back({lane.name, lane.linear, {}});
            continue;
        }
        if (!timed.empty()) lanes.push_back({lane.name, true, timed});
        if (!musical.empty()) lanes.push_back({timed.empty() ? lane.name : lane.name + " (Musical)", false, musical});
    }
    return lanes;
}

double markerSeconds(const RenderContext& context, std::optional<std::int64_t> tick, std::int64_t samples) {
    const auto& session = context.adapter.session;
    const double rate = static_cast<double>(session.sampleRate);
    const auto offset = context.adapter.timelineOffset;
    // The tick is the marker's musical position; with any tempo map it gives the exact time.
    if (tick && !session.tempoMap.empty()) {
        return RPPWriterValueTables::secondsAtQRBTick(*tick, session.tempoMap) + static_cast<double>(offset) / rate;
    }
    return static_cast<double>(samples + offset) / rate;
}

std::string markerName(const QRBMarker& marker) {
    if (!marker.comments || marker.comments->empty()) return marker.name;
    if (marker.name.empty()) return *marker.comments;
    return marker.name + " \u2014 " + *marker.comments;
}

std::int64_t markerColor(const QRBMarker& marker) {
    if (!marker.color) return 0;
    return 16777216 + marker.color->red * 65536 + marker.color->green * 256 + marker.color->blue;
}

void writeLaneMarkers(RenderContext& context, const RulerLane& lane, std::int64_t laneNumber) {
    for (const auto* marker : lane.markers) {
        const auto number = marker->number.value_or(0);
        const auto start = markerSeconds(context, marker->tickPosition, marker->position);
        if (isWritableRegion(*marker)) {
            const auto end = markerSeconds(context, marker->endTickPosition, *marker->end);
            context.project->addLine({"MARKER", number, start, markerName(*marker), 1, markerColor(*marker), 1, "B",
                                      newGUID(), 0, laneNumber});
            context.project->addLine({"MARKER", number, end, "", 1});
        } else if (isWritableMarker(*marker)) {
            context.project->addLine({"MARKER", number, start, markerName(*marker), 0, markerColor(*marker), 1, "B",
                                      newGUID(), 0, laneNumber});
        }
    }
}

}  // namespace

void writeProjectHeader(RenderContext& context) {
    const auto& session = context.adapter.session;
    auto& project = *context.project;
    project.addLine({"SAMPLERATE", session.sampleRate, 0, 0});
    if (session.projectTimebaseMode) project.addLine({"TIMELOCKMODE", session.projectTimebaseMode->rppCode()});
    if (context.trackData.tempoMapAndTimeSignature) {
        const auto num = session.meterMap.empty() ? 4 : session.meterMap.front().num;
        const auto den = session.meterMap.empty() ? 4 : session.meterMap.front().denom;
        project.addLine({"TEMPO", QRBSessionLookups::initialTempoBPM(session), num, den});
        writeTimeMode(context);
    } else {
        project.addLine({"TEMPO", 120, 4, 4});
    }
    writeOffsetsAndLevels(context);
}

void writeMarkers(RenderContext& context) {
    const auto lanes = rulerLanes(context.adapter.session);
    if (lanes.empty()) return;
    context.project->addLine(
        {"RULERHEIGHT", std::max<std::int64_t>(0, static_cast<std::int64_t>(lanes.size()) - 1) * 21 + 76, 97});
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        const auto& lane = lanes[i];
        const bool hasMarker = std::any_of(lane.markers.begin(), lane.markers.end(), [](auto* m) { return isWritableMarker(*m); });
        const bool hasRegion = std::any_of(lane.markers.begin(), lane.markers.end(), [](auto* m) { return isWritableRegion(*m); });
        const std::int64_t flags = hasMarker ? (hasRegion ? 12 : 4) : (hasRegion ? 8 : 4);
        context.project->addLine({"RULERLANE", static_cast<std::int64_t>(i + 1), flags, lane.name, 0, lane.timeBased ? 0 : 2});
    }
    for (std::size_t i = 0; i < lanes.size(); ++i) writeLaneMarkers(context, lanes[i], static_cast<std::int64_t>(i + 1));
}

void writeTempoEnvelope(RenderContext& context) {
    const auto& session = context.adapter.session;
    if (session.tempoMap.size() < 2 && session.meterMap.size() < 2) return;
    // The first tempo and the first meter point at each position, found once
    // rather than by a search of both maps for every position: the maps are
    // walked backwards, so that the first point at a position is the one kept.
    std::map<std::int64_t, std::pair<const QRBTempoPoint*, const QRBMeterPoint*>> atTick;
    for (auto it = session.tempoMap.rbegin(); it != session.tempoMap.rend(); ++it) atTick[it->tick].first = &*it;
    for (auto it = session.meterMap.rbegin(); it != session.meterMap.rend(); ++it) atTick[it->tick].second = &*it;
    if (session.tempoMap.empty()) atTick.try_emplace(0);
    auto envelope = RPPElement::create("TEMPOENVEX");
    envelope->addLine({"ACT", 1, -1});
    envelope->addLine({"VIS", 1, 0, 1});
    envelope->addLine({"LANEHEIGHT", 0, 0});
    envelope->addLine({"ARM", 1});
    envelope->addLine({"DEFSHAPE", 1, -1, -1});
    double tempo = QRBSessionLookups::initialTempoBPM(session);
    for (const auto& [tick, points] : atTick) {
        const auto [tempoPoint, meterPoint] = points;
        bool linear = false;
        if (tempoPoint) {
            tempo = tempoPoint->bpm;
            linear = tempoPoint->linear;
        }
        const double seconds = projectSecondsAtTick(context, tick);
        if (meterPoint) {
            envelope->addLine({"PT", seconds, tempo, linear ? 0 : 1, meterPoint->num + meterPoint->denom * 65536});
        } else {
            envelope->addLine({"PT", seconds, tempo, linear ? 0 : 1});
        }
    }
    context.project->addChild(envelope);
}

}  // namespace RPPWriterDetail
