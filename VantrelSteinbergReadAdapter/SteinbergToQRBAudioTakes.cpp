/*
 * Resolves recordings that lie over each other in one of two ways. Events stacked on distinct
 * lanes are folded into one event that carries the others as alternative takes, while a lane set
 * is cut into a single comp of the parts that win, with its lanes kept as named takes. The
 * inactive track versions go through the same folding, each on its own copy of its events. Events
 * are tied to their results by their index in the list, so the folding changes events in place but
 * neither removes nor reorders them.
 */
#include "VantrelSteinbergReadAdapter/SteinbergToQRBAudioAdapter.h"

#include "VantrelSteinbergReadAdapter/detail/SteinbergImportNumbers.h"
#include "VantrelSteinbergRead/CPRAudioEvents.h"

#include <algorithm>
#include <cmath>

// A known false positive of GCC 12: std::operator+(const char*, std::string&&) inlined here "may overlap" in memcpy
// (GCC bug 105651).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace SteinbergToQRBAudioAdapter {

using SteinbergImportNumbers::requireRounded;
using SteinbergImportNumbers::requireSum;

namespace {

// Samples covered by a whole stack and the newest stamp among its takes, kept so that plain events
// can be compared with it once every stack is known.
struct StackRange {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t recordStamp = 0;
};

// Rounds start and length separately and adds them, as makeTakeClip does, so the range ends on the
// same sample as the take's clip. A position that does not fit throws.
std::pair<std::int64_t, std::int64_t> sampleRange(const CPRAudioEventModel& event, const TrackFunctions& functions) {
    const auto what = [&event](const char* field) {
        return [&event, field] { return std::string(field) + " of \"" + event.name + "\""; };
    };
    const auto start = requireRounded(functions.startSeconds(event.start) * functions.sampleRate, what("event start"));
    const auto end = requireSum(start, requireRounded(event.length, what("event length")), what("event end"));
    return {start, end};
}

}  // namespace

StackedTakes collapseStackedTakes(std::vector<CPRAudioEventModel>& events, const std::string& baseID,
                                  const TrackFunctions& functions) {
    // The groups hold indices into this very list, so they must be found before the events change
    // order or number.
    return collapseStackedTakes(events, CPRAudioEvents::groupStackedEvents(events), baseID, functions);
}

// Writes to the events as well as the result: lanes are flattened to 0 and recorded-over events
// muted, but only if at least one group proves to be a stack.
StackedTakes collapseStackedTakes(std::vector<CPRAudioEventModel>& events, const std::vector<std::vector<std::size_t>>& groups,
                                  const std::string& baseID, const TrackFunctions& functions) {
    StackedTakes result;
    std::vector<StackRange> stacks;
    // Copied because the members are sorted below, while the caller's groups stay as they are.
    for (auto members : groups) {
        std::set<std::int64_t> lanes;
        for (const auto i : members) lanes.insert(events[i].laneIndex);
        // Two members on one lane make the group no stack: lanes 1, 1 and 2 give two distinct
        // lanes for three members, and all three stay plain events.
        if (lanes.size() != members.size()) continue;
        std::stable_sort(members.begin(), members.end(),
                         [&](std::size_t a, std::size_t b) { return events[a].laneIndex < events[b].laneIndex; });
        const auto marked = std::find_if(members.begin(), members.end(), [&](std::size_t i) { return events[i].isActiveTake; });
        // With no take marked active, the one on the lowest lane is used. If several are marked,
        // the lowest marked lane wins.
        const auto activePosition = marked == members.end() ? 0 : marked - members.begin();
        const auto activeIndex = members[static_cast<std::size_t>(activePosition)];
        const auto activeLane = events[activeIndex].laneIndex;
        QRBClipAlternatives alternatives{.activeTakeIndex = activePosition};
        // Starts inverted so that the first member sets all three values.
        StackRange range{INT64_MAX, INT64_MIN, INT64_MIN};
        for (std::size_t k = 0; k < members.size(); ++k) {
            const auto& event = events[members[k]];
            // The id uses the lane the active take had before it is reset below. Base "Gtr" with
            // the active take on lane 2 gives "Gtr/comp2/tk0" for the take on the lowest lane.
            QRBTake take{.id = baseID + "/comp" + std::to_string(activeLane) + "/tk" + std::to_string(k),
                         .origin = QRBIdentityOrigin::synthesized,
                         .sourceToken = std::to_string(event.recordStamp),
                         .sourceLane = event.laneIndex,
                         .clip = projectTakeClip(event, functions)};
            if (!event.name.empty()) take.name = event.name;
            alternatives.takes.push_back(std::move(take));
            const auto [start, end] = sampleRange(event, functions);
            range.start = std::min(range.start, start);
            range.end = std::max(range.end, end);
            range.recordStamp = std::max(range.recordStamp, event.recordStamp);
            if (members[k] != activeIndex) result.excludedEvents.insert(members[k]);
        }
        result.takesByEvent[activeIndex] = std::move(alternatives);
        stacks.push_back(range);
        events[activeIndex].laneIndex = 0;
    }
    // Without a stack the events keep their lanes, and no source lanes are reported.
    if (result.takesByEvent.empty()) return result;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (result.excludedEvents.contains(i)) continue;
        // An active take has already been set to lane 0 here; its real lane survives in its take's
        // sourceLane.
        result.sourceLanes[i] = events[i].laneIndex;
        // Lane 0 also matters for the mute below, since completeInput passes an event's mute on
        // only for lanes below 1.
        events[i].laneIndex = 0;
        if (result.takesByEvent.contains(i)) continue;
        // A plain event under a newer recording of a stack is one the user recorded over.
        const auto [start, end] = sampleRange(events[i], functions);
        std::optional<std::int64_t> newest;
        for (const auto& stack : stacks)
            if (stack.start < end && start < stack.end) newest = std::max(newest.value_or(INT64_MIN), stack.recordStamp);
        // Ranges that merely touch do not overlap. With a stack over samples 0 to 1000 and stamp
        // 7, an event at 500 with stamp 5 is muted; one starting at 1000, or one with stamp 7, is
        // not.
        if (newest && events[i].recordStamp < *newest) events[i].muted = true;
    }
    return result;
}

LaneSetComp compLaneSet(const std::vector<CPRAudioEventModel>& events, const std::string& trackName,
                        const TrackFunctions& functions) {
    LaneSetComp comp;
    std::int64_t maxLane = 0;
    for (const auto& event : events) maxLane = std::max(maxLane, event.laneIndex);
    // The track's own name must come first, as planOf takes everything after it as the extra
    // lanes.
    comp.laneNames.push_back(trackName);
    // Lanes without events get a name too, so take numbers keep following lane numbers.
    for (std::int64_t k = 0; k <= maxLane; ++k) {
        const auto takeName = trackName + ".Take " + std::to_string(k + 1);
        comp.laneNames.push_back(takeName);
        for (const auto& event : events) {
            if (event.laneIndex != k) continue;
            auto copy = event;
            copy.laneIndex = 0;
            comp.takes.emplace_back(takeName, std::move(copy));
        }
    }
    const auto rate = functions.sampleRate;
    std::vector<std::pair<double, double>> spans;
    std::vector<double> boundaries;
    for (const auto& event : events) {
        const auto s = functions.startSeconds(event.start);
        const auto e = s + event.length / rate;
        spans.emplace_back(s, e);
        boundaries.push_back(s);
        boundaries.push_back(e);
    }
    // No event starts or ends between two neighbouring boundaries, so testing the midpoint settles
    // the winner for the whole slice.
    std::sort(boundaries.begin(), boundaries.end());
    struct Segment {
        double a, b;
        std::size_t winner;
    };
    std::vector<Segment> segments;
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        const auto a = boundaries[i], b = boundaries[i + 1];
        // Drops the empty slices that shared boundaries produce, and slivers caused by
        // floating-point error.
        if (!(b - a >= 1e-9)) continue;
        const auto mid = (a + b) * 0.5;
        std::optional<std::size_t> winner;
        for (std::size_t k = 0; k < events.size(); ++k) {
            if (!(spans[k].first <= mid && mid < spans[k].second)) continue;
            const auto priority = static_cast<std::uint32_t>(events[k].compPriority);
            // Priorities compare as unsigned 32-bit values, so -1 ranks highest. On a tie the
            // later event in the list wins.
            if (!winner || priority >= static_cast<std::uint32_t>(events[*winner].compPriority)) winner = k;
        }
        // Nothing plays here, so the comp keeps a gap.
        if (!winner) continue;
        // Rejoins a winner that was split only by the edges of an event beneath it.
        if (!segments.empty() && segments.back().winner == *winner && std::abs(segments.back().b - a) <= 1e-9)
            segments.back().b = b;
        else
            segments.push_back({a, b, *winner});
    }
    for (const auto& segment : segments) {
        auto event = events[segment.winner];
        event.laneIndex = 0;
        // A piece may begin or end in the middle of its event, so the comp carries no fades; the
        // copies in takes keep theirs.
        event.fadeIn.reset();
        event.fadeOut.reset();
        event.length = (segment.b - segment.a) * rate;
        // Moves the source by as much as was cut from the front. At 48000 Hz, an event from 0 to
        // 10 s covered from 4 to 6 s resumes at 6 s with its offset raised by 288000 and a length
        // of 192000.
        event.offset = events[segment.winner].offset + (segment.a - spans[segment.winner].first) * rate;
        event.start = functions.secondsToPosition(segment.a);
        comp.events.push_back(std::move(event));
    }
    return comp;
}

// An unnamed version with ID 3 is labelled "v3".
std::string versionLabel(const CPRTrackVersionModel& version) {
    return version.name.empty() ? "v" + std::to_string(version.versionID) : version.name;
}

// A version flagged isEmpty is taken as the active one: its index is reported and its events are
// passed over here. If no other version exists, the projection stays empty.
VersionProjection projectTrackVersions(const std::string& trackName, const std::vector<CPRTrackVersionModel>& versions,
                                       const std::string& trackTimebase,
                                       const std::optional<std::vector<std::string>>& laneNames,
                                       const std::function<TrackFunctions(bool isMusical)>& functionsFor) {
    VersionProjection projection;
    const bool anyInactive = std::any_of(versions.begin(), versions.end(), [](const auto& v) { return !v.isEmpty; });
    if (!anyInactive) return projection;
    const auto display = [&](const CPRTrackVersionModel& v) { return trackName + " " + versionLabel(v); };
    std::vector<std::string> names;
    const auto active = std::find_if(versions.begin(), versions.end(), [](const auto& v) { return v.isEmpty; });
    if (active != versions.end()) {
        projection.activeIndex = active - versions.begin();
        for (const auto& v : versions) names.push_back(display(v));
    } else {
        // With no active version among them, the list starts from the main lanes' names and the
        // loop below appends each version's name once.
        names = laneNames.value_or(std::vector<std::string>{trackName});
    }
    for (std::size_t i = 0; i < versions.size(); ++i) {
        const auto& version = versions[i];
        if (version.isEmpty) continue;
        const auto name = display(version);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        projection.processedNames.push_back(name);
        // The version's own timebase takes precedence over the track's.
        const bool musical = version.timebase.value_or(trackTimebase) == "musical";
        projection.musicalByName[name] = musical;
        auto events = version.audioEvents;
        const auto functions = functionsFor(musical);
        // The base uses the version's index, not its name, so take ids stay distinct between
        // versions with equal labels; idPairs below repeats the same string.
        const auto stacked = collapseStackedTakes(events, trackName + "/v" + std::to_string(i), functions);
        for (std::size_t k = 0; k < events.size(); ++k) {
            if (stacked.excludedEvents.contains(k)) continue;
            VersionProjectionEvent out{.label = name, .event = events[k]};
            if (const auto takes = stacked.takesByEvent.find(k); takes != stacked.takesByEvent.end()) out.takes = takes->second;
            if (!out.takes)
                if (const auto lane = stacked.sourceLanes.find(k); lane != stacked.sourceLanes.end()) out.sourceLane = lane->second;
            // The separate muted flag is set only in versions that hold a stack; elsewhere the
            // mute stays on the event alone.
            if (!stacked.takesByEvent.empty() && events[k].muted) out.muted = true;
            projection.versionEvents.push_back(std::move(out));
        }
        projection.idPairs.emplace_back(name, trackName + "/v" + std::to_string(i));
    }
    projection.names = std::move(names);
    return projection;
}

}  // namespace SteinbergToQRBAudioAdapter
