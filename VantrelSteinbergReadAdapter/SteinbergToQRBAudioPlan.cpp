#include "VantrelSteinbergReadAdapter/SteinbergToQRBAudioAdapter.h"

#include "VantrelSteinbergReadAdapter/detail/SteinbergImportNumbers.h"
#include "VantrelCore/Model/QRBTicks.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace SteinbergToQRBAudioAdapter {

using SteinbergImportNumbers::requireRounded;
using SteinbergImportNumbers::requireSum;

MainPlan makeMainPlan(const std::string& trackName, std::vector<CPRAudioEventModel> events, bool laneSetComp,
                      const TrackFunctions& functions) {
    MainPlan plan;
    if (laneSetComp) {
        auto comp = compLaneSet(events, trackName, functions);
        plan.events = std::move(comp.events);
        plan.extraLaneNames.assign(comp.laneNames.begin() + 1, comp.laneNames.end());
        plan.laneNames = std::move(comp.laneNames);
        for (const auto& name : plan.extraLaneNames) plan.musicalByLaneName[name] = functions.isMusical;
        for (auto& [name, event] : comp.takes) {
            VersionProjectionEvent out{.label = name, .event = std::move(event)};
            if (out.event.muted) out.muted = true;
            plan.laneSetEvents.push_back(std::move(out));
        }
        return plan;
    }
    auto stacked = collapseStackedTakes(events, trackName, functions);
    plan.events = std::move(events);
    plan.takesByEvent = std::move(stacked.takesByEvent);
    plan.excludedEvents = std::move(stacked.excludedEvents);
    plan.sourceLanes = std::move(stacked.sourceLanes);
    std::optional<std::int64_t> largest;
    for (std::size_t i = 0; i < plan.events.size(); ++i)
        if (!plan.excludedEvents.contains(i)) largest = std::max(largest.value_or(INT64_MIN), plan.events[i].laneIndex);
    if (largest && *largest >= 1) {
        for (std::int64_t n = 2; n <= *largest + 1; ++n) plan.extraLaneNames.push_back(trackName + " Lane " + std::to_string(n));
        plan.laneNames = std::vector<std::string>{trackName};
        plan.laneNames->insert(plan.laneNames->end(), plan.extraLaneNames.begin(), plan.extraLaneNames.end());
    }
    return plan;
}

namespace {

struct Placement {
    QRBReadClip readClip;
    QRBNestedClip clip;
    std::int64_t start = 0;
    std::int64_t length = 0;
    double exactStart = 0.0;
};

// The clip takes the input's media names and takes, which nothing reads after.
Placement place(const std::string& trackName, double sampleRate, EventProjectionInput& input) {
    const auto& e = input.event;
    const auto what = [&](const char* field) {
        return [&e, &trackName, field] { return std::string(field) + " of \"" + e.name + "\" on \"" + trackName + "\""; };
    };
    const double exactStart = input.startSeconds * sampleRate;
    const auto start = requireRounded(exactStart, what("start"));
    const auto length = requireRounded(e.length, what("length"));
    const auto end = requireSum(start, length, what("end"));
    const auto sourceIn = requireRounded(e.offset, what("source offset"));
    std::optional<std::vector<ClipGainBreakpoint>> breakpoints;
    if (!e.volumeCurve.empty()) {
        breakpoints.emplace();
        for (const auto& point : e.volumeCurve)
            breakpoints->push_back({requireRounded(point.x, what("gain envelope position")),
                                    point.y > 0 ? 20.0 * std::log10(point.y) : -144.0});
    }
    std::optional<std::int64_t> syncOffset;
    std::optional<double> exactSyncOffset;
    if (e.syncPoint) {
        syncOffset = requireRounded(*e.syncPoint - e.offset, what("sync point"));
        exactSyncOffset = *e.syncPoint - e.offset;
    }
    std::optional<std::int64_t> tick;
    if (input.isMusical) tick = requireRounded(e.start * kQRBTicksPerCPRTick, what("tick position"));

    Placement p{.start = start, .length = length, .exactStart = exactStart};
    auto& r = p.readClip;
    r.track = trackName;
    if (!e.name.empty()) r.region = e.name;
    r.start = start;
    r.duration = length;
    r.end = end;
    r.sourceFile = input.media.path.empty() ? std::nullopt : input.media.fileName;
    r.sourceIn = sourceIn;
    r.clipGainDB = e.gainDB;
    r.clipGainBreakpoints = breakpoints;
    r.muted = input.muted;
    if (input.colour) r.clipColorR = input.colour->red, r.clipColorG = input.colour->green, r.clipColorB = input.colour->blue;
    r.playlistName = input.laneName;
    r.exactStartSamples = exactStart;
    r.exactEndSamples = exactStart + e.length;
    r.exactSourceInSamples = e.offset;
    r.sourcePoolID = input.media.poolIdentity;
    r.syncOffsetSamples = syncOffset;
    r.exactSyncOffsetSamples = exactSyncOffset;
    r.tickPosition = tick;
    r.alternatives = input.takes;
    r.sourceLane = input.sourceLane;
    if (input.takes || input.sourceLane) r.compFreshness = e.recordStamp;

    auto& c = p.clip;
    if (!e.name.empty()) c.name = e.name;
    c.sourceFile = std::move(input.media.fileName);
    c.sourcePoolID = std::move(input.media.poolIdentity);
    c.start = start;
    c.end = end;
    c.sourceIn = sourceIn;
    c.exactStartSamples = exactStart;
    c.exactEndSamples = exactStart + e.length;
    c.exactSourceInSamples = e.offset;
    c.syncOffsetSamples = syncOffset;
    c.exactSyncOffsetSamples = exactSyncOffset;
    c.tickPosition = tick;
    c.muted = e.muted;
    c.color = input.colour;
    c.gainDB = e.gainDB;
    c.alternatives = std::move(input.takes);
    c.sourceLane = input.sourceLane;
    return p;
}

}  // namespace

MainAudio projectMainAudio(const std::string& trackName, double sampleRate, std::vector<EventProjectionInput> inputs) {
    MainAudio result;
    FadeProjection fades;
    for (auto& input : inputs) {
        Placement placement;
        try {
            placement = place(trackName, sampleRate, input);
        } catch (const SteinbergImportNumbers::RangeError& error) {
            result.skipped.push_back(std::string("Audio event skipped: ") + error.what());
            continue;
        }
        result.readClips.push_back(std::move(placement.readClip));
        if (input.laneName || input.event.laneIndex == 0)
            result.candidates.push_back({input.laneName, std::move(placement.clip)});
        fades.appendLaneFades(trackName, input.event, input.laneName, placement.start, placement.length, placement.exactStart);
    }
    result.readFades = dropReplacedFades(std::move(fades.readFades), fades.replacedFadeOuts);
    return result;
}

}  // namespace SteinbergToQRBAudioAdapter
