#include "VantrelSteinbergReadAdapter/SteinbergToQRBAudioAdapter.h"

#include "VantrelSteinbergReadAdapter/detail/SteinbergImportNumbers.h"
#include "VantrelCore/Model/QRBTicks.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace SteinbergToQRBAudioAdapter {

using SteinbergImportNumbers::requireRounded;
using SteinbergImportNumbers::requireSum;

namespace {

// makeMainPlan with the events' stacks, where they were found before.
MainPlan planOf(const std::string& trackName, std::vector<CPRAudioEventModel> events, bool laneSetComp,
                const std::vector<std::vector<std::size_t>>* stacks, const TrackFunctions& functions) {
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
    auto stacked = stacks ? collapseStackedTakes(events, *stacks, trackName, functions)
                          : collapseStackedTakes(events, trackName, functions);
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

}  // namespace

MainPlan makeMainPlan(const std::string& trackName, std::vector<CPRAudioEventModel> events, bool laneSetComp,
                      const TrackFunctions& functions) {
    return planOf(trackName, std::move(events), laneSetComp, nullptr, functions);
}

MainPlan makeMainPlan(const std::string& trackName, PreparedEvents prepared, const TrackFunctions& functions) {
    const auto* stacks = prepared.stacks ? &*prepared.stacks : nullptr;
    return planOf(trackName, std::move(prepared.events), prepared.laneSetComp, stacks, functions);
}

namespace {

// An input's positions in the document's samples (and ticks), all refused before any
// record of it is made.
struct Placement {
    std::int64_t start = 0;
    std::int64_t length = 0;
    std::int64_t end = 0;
    std::int64_t sourceIn = 0;
    double exactStart = 0.0;
    std::optional<std::vector<ClipGainBreakpoint>> breakpoints;
    std::optional<std::int64_t> syncOffset;
    std::optional<double> exactSyncOffset;
    std::optional<std::int64_t> tick;
};

// Throws RangeError naming the first position of the input that does not fit.
Placement place(const std::string& trackName, double sampleRate, const EventProjectionInput& input) {
    const auto& e = input.event;
    const auto what = [&](const char* field) {
        return [&e, &trackName, field] { return std::string(field) + " of \"" + e.name + "\" on \"" + trackName + "\""; };
    };
    Placement p{.exactStart = input.startSeconds * sampleRate};
    p.start = requireRounded(p.exactStart, what("start"));
    p.length = requireRounded(e.length, what("length"));
    p.end = requireSum(p.start, p.length, what("end"));
    p.sourceIn = requireRounded(e.offset, what("source offset"));
    if (!e.volumeCurve.empty()) {
        p.breakpoints.emplace();
        for (const auto& point : e.volumeCurve)
            p.breakpoints->push_back({requireRounded(point.x, what("gain envelope position")),
                                      point.y > 0 ? 20.0 * std::log10(point.y) : -144.0});
    }
    if (e.syncPoint) {
        p.syncOffset = requireRounded(*e.syncPoint - e.offset, what("sync point"));
        p.exactSyncOffset = *e.syncPoint - e.offset;
    }
    if (input.isMusical) p.tick = requireRounded(e.start * kQRBTicksPerCPRTick, what("tick position"));
    return p;
}

// With `lastUse` the clip takes the input's media names and takes, which nothing reads
// after (no candidate is made of the input): every clip of a large arrangement copied them.
void fillReadClip(QRBReadClip& r, const std::string& trackName, EventProjectionInput& input, Placement& p, bool lastUse) {
    const auto& e = input.event;
    r.track = trackName;
    if (!e.name.empty()) r.region = e.name;
    r.start = p.start;
    r.duration = p.length;
    r.end = p.end;
    if (!input.media.path.empty()) r.sourceFile = lastUse ? std::move(input.media.fileName) : input.media.fileName;
    r.sourceIn = p.sourceIn;
    r.clipGainDB = e.gainDB;
    r.clipGainBreakpoints = std::move(p.breakpoints);
    r.muted = input.muted;
    if (input.colour) r.clipColorR = input.colour->red, r.clipColorG = input.colour->green, r.clipColorB = input.colour->blue;
    r.playlistName = input.laneName;
    r.exactStartSamples = p.exactStart;
    r.exactEndSamples = p.exactStart + e.length;
    r.exactSourceInSamples = e.offset;
    r.sourcePoolID = lastUse ? std::move(input.media.poolIdentity) : input.media.poolIdentity;
    r.syncOffsetSamples = p.syncOffset;
    r.exactSyncOffsetSamples = p.exactSyncOffset;
    r.tickPosition = p.tick;
    if (input.takes || input.sourceLane) r.compFreshness = e.recordStamp;
    r.alternatives = lastUse ? std::move(input.takes) : input.takes;
    r.sourceLane = input.sourceLane;
}

// The clip takes the input's media names and takes, which nothing reads after.
void fillClip(QRBNestedClip& c, EventProjectionInput& input, const Placement& p) {
    const auto& e = input.event;
    if (!e.name.empty()) c.name = e.name;
    c.sourceFile = std::move(input.media.fileName);
    c.sourcePoolID = std::move(input.media.poolIdentity);
    c.start = p.start;
    c.end = p.end;
    c.sourceIn = p.sourceIn;
    c.exactStartSamples = p.exactStart;
    c.exactEndSamples = p.exactStart + e.length;
    c.exactSourceInSamples = e.offset;
    c.syncOffsetSamples = p.syncOffset;
    c.exactSyncOffsetSamples = p.exactSyncOffset;
    c.tickPosition = p.tick;
    c.muted = e.muted;
    c.color = input.colour;
    c.gainDB = e.gainDB;
    c.alternatives = std::move(input.takes);
    c.sourceLane = input.sourceLane;
}

// A track's fades are laid out once instead of moved at every growth of their list.
std::size_t fadeRecordBound(const std::vector<EventProjectionInput>& inputs) {
    std::size_t bound = 0;
    for (const auto& input : inputs) bound += FadeProjection::recordBound(input.event);
    return bound;
}

}  // namespace

MainAudio projectMainAudio(const std::string& trackName, double sampleRate, std::vector<EventProjectionInput> inputs) {
    MainAudio result;
    auto rest = projectMainAudio(trackName, sampleRate, std::move(inputs), result.readClips, result.readFades, true);
    result.candidates = std::move(rest.candidates);
    result.skipped = std::move(rest.skipped);
    return result;
}

MainAudio projectMainAudio(const std::string& trackName, double sampleRate, std::vector<EventProjectionInput> inputs,
                           std::vector<QRBReadClip>& clips, std::vector<QRBReadFade>& fades, bool withCandidates) {
    // Each record is made where it is kept: a clip, its candidate and a track's fades
    // moved from record to record were a tenth of a large arrangement's bridge.
    MainAudio result;
    FadeProjection projection;
    projection.readFades.reserve(fadeRecordBound(inputs));
    // The inputs, the track's name and the lanes' names stay until the fades are finished.
    projection.deferFadeOuts = true;
    for (auto& input : inputs) {
        Placement placement;
        try {
            placement = place(trackName, sampleRate, input);
        } catch (const SteinbergImportNumbers::RangeError& error) {
            result.skipped.push_back(std::string("Audio event skipped: ") + error.what());
            continue;
        }
        const bool candidate = withCandidates && (input.laneName || input.event.laneIndex == 0);
        fillReadClip(clips.emplace_back(), trackName, input, placement, !candidate);
        if (candidate)
            fillClip(result.candidates.emplace_back(RegistryCandidate{.playlistName = input.laneName}).clip, input, placement);
        projection.appendLaneFades(trackName, input.event, input.laneName, placement.start, placement.length,
                                   placement.exactStart);
    }
    projection.finishDeferredFadeOuts();
    // The fades that stay go to the session's list as dropReplacedFades would leave them,
    // without closing up the track's list first.
    auto replaced = projection.replacedFadeOuts.begin();
    for (std::size_t i = 0; i < projection.readFades.size(); ++i) {
        if (replaced != projection.replacedFadeOuts.end() && *replaced == i) {
            ++replaced;
            continue;
        }
        fades.push_back(std::move(projection.readFades[i]));
    }
    return result;
}

}  // namespace SteinbergToQRBAudioAdapter
