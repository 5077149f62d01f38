/*
 * Builds the records for tracks, tempo, meter and time display that come from a REAPER project.
 * makeBaseTrack fills the settings that the tracks made from one source share, and
 * makeTrackInstances copies a base track once per audio name and once more for video. Seconds
 * become ticks through RPPTickConverter, which sorts the tempo points once and then serves many
 * positions; projectTempoMap uses a single converter for its tempo and meter points.
 * removeHiddenTracks works on a whole list and treats the track name as the identity.
 */
#include "VantrelRPPReadAdapter/RPPToQRBTrackRecords.h"

#include "VantrelRPPReadAdapter/RPPPreflightReport.h"
#include "VantrelRPPReadAdapter/detail/RPPAdapterNumbers.h"
#include "VantrelRPPReadAdapter/detail/RPPTrackColor.h"

#include "VantrelCore/Model/QRBTicks.h"
#include "VantrelCore/Rules/QRBColorMap.h"

#include <algorithm>
#include <cmath>
#include <set>

using RPPAdapterDetail::roundHalfAway;

std::vector<RPPTempoListPoint> rppTempoList(std::span<const RPPTempoPoint> envelope) {
    std::vector<RPPTempoListPoint> list;
    list.reserve(envelope.size());
    for (const auto& point : envelope) {
        list.push_back({.position = point.position, .bpm = point.bpm, .linear = point.linear});
    }
    return list;
}

RPPTickConverter RPPTickConverter::make(std::span<const RPPTempoListPoint> tempoList, double projectTempo) {
    RPPTickConverter converter{.anchors = {}, .tempo = projectTempo};
    // No points leave the anchors empty, which tells ticksAt to use the constant project tempo.
    if (tempoList.empty()) return converter;
    std::vector<RPPTempoListPoint> sorted(tempoList.begin(), tempoList.end());
    // The ramp flag is read from the neighbour, so sorting has to come first; being stable, it
    // keeps points at the same position in their given order. With only the first of three points
    // linear, the flags become false, true, false.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.position < b.position; });
    // A linear point makes the segment after it a ramp, so each anchor takes the
    // ramp flag of the point before it.
    std::vector<CPRSecondsTempoPoint> points;
    points.reserve(sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        points.push_back({.seconds = sorted[i].position,
                          .bpm = sorted[i].bpm,
                          .ramp = i > 0 && sorted[i - 1].linear});
    }
    converter.anchors = CPRTempoMap::buildTempoAnchorsFromSeconds(points, projectTempo);
    return converter;
}

std::int64_t RPPTickConverter::ticksAt(double seconds) const {
    if (anchors.empty()) return roundHalfAway(seconds * tempo / 60.0 * kQRBTicksPerQuarterNote);
    return roundHalfAway(CPRTempoMap::tickAtSeconds(seconds, anchors, tempo) * kQRBTicksPerCPRTick);
}

namespace RPPToQRBTrackRecords {

// An unset default flag gives nothing and a true one means inherit. A false one needs a finite
// gain above 0, since the logarithm has no finite value otherwise; a gain of 0.5 becomes about
// -6.02 dB.
std::optional<QRBTrackPanLaw> trackPanLaw(const RPPTrack& track) {
    if (!track.panLawDefault) return std::nullopt;
    if (*track.panLawDefault) return QRBTrackPanLaw::inherit();
    if (track.panLawGain && std::isfinite(*track.panLawGain) && *track.panLawGain > 0.0) {
        return QRBTrackPanLaw::depth(20.0 * std::log10(*track.panLawGain));
    }
    return std::nullopt;
}

QRBTrack makeBaseTrack(const RPPTrack& track, std::string_view name, std::string_view kindText,
                       std::string_view format, const std::optional<std::string>& notes,
                       std::span<const std::string_view> markerLines) {
    QRBTrack result;
    result.name = std::string(name);
    result.kind = QRBTrackKind::parse(kindText);
    result.format = std::string(format);
    if (auto color = RPPAdapterDetail::customTrackColor(track.peakColor)) result.color = color;
    // folderOpen stays unset on a track that is no folder or has no busComp value; a value of 0
    // means open.
    if (track.isBus == 1 && track.busComp) result.folderOpen = *track.busComp == 0;
    result.solo = track.muteSolo.solo != 0;
    result.soloSafe = track.muteSolo.soloDefeat != 0;
    result.hidden = !track.showInMixer && !track.showInTrackPanel;
    result.panLaw = trackPanLaw(track);
    if (notes && !notes->empty()) {
        std::string kept;
        bool first = true;
        std::size_t start = 0;
        while (start <= notes->size()) {
            const auto end = std::min(notes->find('\n', start), notes->size());
            const std::string_view line(notes->data() + start, end - start);
            if (std::find(markerLines.begin(), markerLines.end(), line) == markerLines.end()) {
                // The flag, not an empty `kept`, decides on the line feed: a blank first line
                // leaves `kept` empty, yet the line after it still needs the feed for the blank to
                // survive. Notes made up of marker lines alone leave result.notes unset.
                if (!first) kept += '\n';
                kept += line;
                first = false;
            }
            start = end + 1;
        }
        if (!kept.empty()) result.notes = kept;
    }
    return result;
}

namespace {

void reportOverridingItems(const RPPTrack& track, std::int64_t effective, const std::string& name,
                           RPPPreflightReport& report) {
    const auto overriding = std::count_if(track.items.begin(), track.items.end(), [&](const RPPItem& item) {
        // An item without a mode, with -1, or naming the effective mode itself is no override:
        // with an effective code of 1, items of -1, 1 and 0 count as one.
        return item.beat && *item.beat != -1 && *item.beat != effective;
    });
    if (overriding == 0) return;
    report.addWarning("Mixed item timebase", name, std::nullopt, std::nullopt,
                      std::to_string(overriding) +
                          " item(s) override the track timebase. QRB/RPP retain the exact item mode; "
                          "PTX/CPR/NPR normalize it to the effective track mode.");
}

// A video track beside audio tracks carries no routing and no mixer state of its own.
void clearRoutingAndMixer(QRBTrack& video) {
    video.output.reset();
    video.input.reset();
    video.extraOutputs.clear();
    video.sends.clear();
    video.inserts.clear();
    video.surroundPan.clear();
    video.volume.reset();
    video.mute.reset();
    video.pan.reset();
    video.panR.reset();
    video.panStaticL.reset();
    video.panStaticR.reset();
}

}  // namespace

TrackInstances makeTrackInstances(const InstanceRequest& request, RPPPreflightReport& report) {
    const RPPTrack& track = *request.track;
    TrackInstances result;
    const bool ownCode = track.beat && *track.beat >= 0;
    const std::int64_t code = track.beat.value_or(-1);
    result.effectiveTimebaseCode = ownCode ? *track.beat : request.projectTimebaseCode;
    // The mode comes from the track's own code, the tick flag from the effective one. A track
    // without a code in a project of code 1 is tick based, yet its mode is looked up from -1.
    const QRBTimebaseMode mode = QRBTimebaseMode::fromRPPCode(code).value_or(QRBTimebaseMode{});
    const bool tickBased = result.effectiveTimebaseCode > 0;
    reportOverridingItems(track, result.effectiveTimebaseCode, request.uniqueName, report);

    auto instance = [&](const std::string& name, const std::string& format) {
        QRBTrack copy = *request.baseTrack;
        copy.name = name;
        copy.format = format;
        copy.clips.clear();
        copy.isTickBased = tickBased;
        copy.timebaseMode = mode;
        return copy;
    };
    for (std::size_t i = 0; i < request.audioNames.size(); ++i) {
        const auto& format = i < request.formats.size() ? request.formats[i] : request.baseTrack->format;
        result.tracks.push_back(instance(request.audioNames[i], format));
    }
    // Set whether or not a video track follows; without one it lies one past the last track, so
    // hasNoVideo has to be read first.
    result.videoIndex = static_cast<std::int64_t>(result.tracks.size());
    if (request.videoName) {
        QRBTrack video = instance(*request.videoName, request.videoFormat);
        video.kind = QRBTrackKind::parse("video");
        if (request.separateVideo) clearRoutingAndMixer(video);
        result.tracks.push_back(std::move(video));
        result.hasNoVideo = false;
    }
    const auto paired = std::min(request.audioNames.size(), request.formats.size());
    for (std::size_t i = 0; i < paired; ++i) result.formatIndex[request.formats[i]] = static_cast<std::int64_t>(i);
    return result;
}

std::vector<std::string> removeHiddenTracks(std::vector<QRBTrack>& tracks, std::vector<std::string>& topLevelNames) {
    std::set<std::string> removed;
    for (const auto& track : tracks) {
        // A hidden routing folder is kept. The names gathered here are then struck from the
        // tracks, the child lists and the top level, so none of these goes on naming a removed
        // track. Tracks sharing a name would go together, so names must be unique.
        if (track.hidden && track.kindRawValue() != "routing_folder") removed.insert(track.name);
    }
    if (removed.empty()) return {};
    std::erase_if(tracks, [&](const QRBTrack& track) { return removed.contains(track.name); });
    for (auto& track : tracks) {
        std::erase_if(track.children, [&](const std::string& name) { return removed.contains(name); });
    }
    std::erase_if(topLevelNames, [&](const std::string& name) { return removed.contains(name); });
    return {removed.begin(), removed.end()};
}

std::int64_t ticksAtSeconds(double seconds, std::span<const RPPTempoListPoint> tempoList, double projectTempo) {
    // Sorts the points and builds the anchors anew on each call; for many positions, keep one
    // RPPTickConverter.
    return RPPTickConverter::make(tempoList, projectTempo).ticksAt(seconds);
}

namespace {

std::optional<std::int64_t> mainTimeScaleOf(std::optional<std::int64_t> timeMode) {
    if (!timeMode) return std::nullopt;
    switch (*timeMode) {
        case 0: return 1;
        case 2: return 0;
        case 4: return 4;
        case 5: return 2;
        case 6: return 0;
        case 11: return 1;
        default: return std::nullopt;
    }
}

// Unlike in mainTimeScaleOf, codes 6 and 11 are not mapped here. A value of -1 gives nothing as
// well and is reported through transportFollowsRuler.
std::optional<std::int64_t> transportTimeScaleOf(std::optional<std::int64_t> third) {
    if (!third) return std::nullopt;
    switch (*third) {
        case 0: return 1;
        case 2: return 0;
        case 5: return 2;
        case 4: return 4;
        default: return std::nullopt;
    }
}

// `ticks` must run parallel to `points`, in rising order. A numerator or denominator of 0 or less
// keeps the running one, and the first point is added at bar 1 in any case, with 4/4 filling in
// what it lacks.
std::vector<QRBMeterPoint> meterMapOf(std::span<const RPPTempoPoint> points, std::span<const std::int64_t> ticks) {
    std::vector<QRBMeterPoint> meters;
    std::int64_t lastTick = 0;
    std::int64_t bar = 1;
    std::int64_t runningNum = 4;
    std::int64_t runningDen = 4;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto& point = points[i];
        const std::int64_t n = point.numerator > 0 ? point.numerator : runningNum;
        const std::int64_t d = point.denominator > 0 ? point.denominator : runningDen;
        const std::int64_t t = ticks[i];
        // 4/4 gives 3840000 ticks and 6/8 gives 2880000. The running signature is used, not the
        // point's own, because the bars to be counted lie before the point.
        const std::int64_t ticksPerBar = std::max<std::int64_t>(1, runningNum * 3840000 / std::max<std::int64_t>(1, runningDen));
        bool add = false;
        if (meters.empty()) {
            add = true;
        } else {
            const std::int64_t span = t - lastTick;
            if (point.numerator > 0) {
                // A repeated signature is dropped if it falls on a bar line; elsewhere it starts a
                // new bar and is kept.
                add = !(n == runningNum && d == runningDen && span % ticksPerBar == 0);
            } else {
                add = d != runningDen;
            }
            // Rounds a part bar up: half a 4/4 bar after bar 1 gives bar 2, and two full bars give
            // bar 3.
            if (add) bar += (span + ticksPerBar - 1) / ticksPerBar;
        }
        if (!add) continue;
        meters.push_back({.tick = t, .bar = meters.empty() ? 1 : bar, .num = n, .denom = d});
        lastTick = t;
        runningNum = n;
        runningDen = d;
    }
    return meters;
}

}  // namespace

TempoProjection projectTempoMap(std::span<const RPPTempoPoint> envelope, double projectTempo, std::int64_t numerator,
                                std::int64_t denominator, std::optional<std::int64_t> timeMode,
                                std::optional<std::int64_t> timeModeThirdValue, bool tempoMapWanted) {
    TempoProjection result;
    result.mainTimeScale = mainTimeScaleOf(timeMode);
    result.transportTimeScale = transportTimeScaleOf(timeModeThirdValue);
    result.transportFollowsRuler = timeModeThirdValue == -1;
    if (!tempoMapWanted) return result;

    std::vector<RPPTempoPoint> points(envelope.begin(), envelope.end());
    std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.position < b.position; });
    // A point within a nanosecond of the start serves as the first entry. Otherwise the project's
    // tempo and signature are put at 0, so an empty envelope still gives one tempo and one meter
    // entry.
    if (points.empty() || points.front().position > 1e-9) {
        points.insert(points.begin(), RPPTempoPoint{.position = 0.0,
                                                    .bpm = projectTempo,
                                                    .numerator = numerator,
                                                    .denominator = denominator,
                                                    .linear = false});
    }
    std::vector<RPPTempoListPoint> list;
    list.reserve(points.size());
    for (const auto& point : points) list.push_back({point.position, point.bpm, point.linear});
    const auto converter = RPPTickConverter::make(list, projectTempo);
    std::vector<std::int64_t> ticks;
    ticks.reserve(points.size());
    for (const auto& point : points) {
        ticks.push_back(converter.ticksAt(point.position));
        result.tempoMap.push_back({.tick = ticks.back(), .bpm = point.bpm, .linear = point.linear});
    }
    result.meterMap = meterMapOf(points, ticks);
    return result;
}

std::string frameRateLabel(std::int64_t preset, std::optional<std::int64_t> literalFPS,
                           std::optional<std::int64_t> modeFlag) {
    // A literal rate counts from 31 up and then outranks the preset, so 30 falls through to the
    // switch. A literal 60 with flag 1 gives "59.94drop", and 50 gives "50" whatever the flag.
    if (literalFPS && *literalFPS >= 31) {
        if (*literalFPS == 60) {
            if (modeFlag == 2) return "59.94";
            if (modeFlag == 1) return "59.94drop";
            return "60";
        }
        if (*literalFPS == 48) return modeFlag == 2 ? "47.952" : "48";
        return std::to_string(*literalFPS);
    }
    switch (preset) {
        case 0: return "23.976";
        case 1: return "24";
        case 2: return "25";
        case 3: return "29.97drop";
        case 4: return "29.97";
        case 5: return "30";
        default: return "24";
    }
}

}  // namespace RPPToQRBTrackRecords
