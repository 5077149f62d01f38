#include "VantrelSteinbergReadAdapter/SteinbergToQRBAudioAdapter.h"

#include "VantrelSteinbergReadAdapter/detail/SteinbergImportNumbers.h"
#include "VantrelSteinbergRead/CPRAudioEvents.h"

#include <algorithm>

namespace SteinbergToQRBAudioAdapter {

using SteinbergImportNumbers::requireRounded;
using SteinbergImportNumbers::requireSum;

namespace {

// True when events of equal start and length lie on distinct lanes.
bool hasStackedTakes(const std::vector<CPRAudioEventModel>& events, const std::vector<std::vector<std::size_t>>& stacks) {
    for (const auto& members : stacks) {
        std::set<std::int64_t> lanes;
        for (const auto i : members) lanes.insert(events[i].laneIndex);
        if (lanes.size() == members.size()) return true;
    }
    return false;
}

}  // namespace

PreparedEvents prepareTrackEvents(std::vector<CPRAudioEventModel> events, std::int64_t trackColorIndex,
                                  const std::string& container, bool hasInactiveVersion) {
    std::set<std::int64_t> lanes;
    for (const auto& event : events) lanes.insert(event.laneIndex);
    if (!lanes.empty() && !lanes.contains(0) && *lanes.begin() > 0) {
        const auto lowest = *lanes.begin();
        for (auto& event : events) event.laneIndex -= lowest;
    }
    if (trackColorIndex >= 0)
        for (auto& event : events)
            if (!event.colorIndex) event.colorIndex = trackColorIndex;
    std::set<std::int64_t> rebased;
    for (const auto& event : events) rebased.insert(event.laneIndex);
    // Older projects ("RIFF") play their lanes as the newer ones do: where lanes
    // overlap, the event on top is heard, and an event alone on a lower lane is
    // heard too. Their lanes are cut into a comp the same way unless they hold
    // stacked takes, which become the takes of one clip instead.
    // The stacks found here are kept for the plan, which looks for the same ones.
    std::optional<std::vector<std::vector<std::size_t>>> stacks;
    if (container != "RIF2") stacks = CPRAudioEvents::groupStackedEvents(events);
    const bool comped = !stacks || !hasStackedTakes(events, *stacks);
    const bool laneSet = comped && !hasInactiveVersion && rebased.size() >= 2;
    return {std::move(events), laneSet, std::move(stacks)};
}

std::optional<EventProjectionInput> makeEventProjectionInput(std::size_t index, const CPRAudioEventModel& event,
                                                             const MainPlan& plan, const std::string& trackName,
                                                             const TrackFunctions& functions) {
    if (plan.excludedEvents.contains(index)) return std::nullopt;
    return makeEventProjectionInput(index, CPRAudioEventModel(event), plan, trackName, functions);
}

namespace {

// The input of the plan's event at `index`, its event already in it.
void completeInput(EventProjectionInput& input, std::size_t index, const MainPlan& plan, const std::string& trackName,
                   const TrackFunctions& functions) {
    input.isMusical = functions.isMusical;
    const auto& event = input.event;
    if (const auto takes = plan.takesByEvent.find(index); takes != plan.takesByEvent.end()) input.takes = takes->second;
    if (event.laneIndex >= 1) input.laneName = trackName + " Lane " + std::to_string(event.laneIndex + 1);
    input.media = functions.mediaReference(event);
    input.startSeconds = functions.startSeconds(event.start);
    if (!input.takes)
        if (const auto lane = plan.sourceLanes.find(index); lane != plan.sourceLanes.end()) input.sourceLane = lane->second;
    if (event.laneIndex < 1 && event.muted) input.muted = true;
    input.colour = functions.colour(event.colorIndex);
}

}  // namespace

std::optional<EventProjectionInput> makeEventProjectionInput(std::size_t index, CPRAudioEventModel&& taken,
                                                             const MainPlan& plan, const std::string& trackName,
                                                             const TrackFunctions& functions) {
    if (plan.excludedEvents.contains(index)) return std::nullopt;
    EventProjectionInput input{.event = std::move(taken)};
    completeInput(input, index, plan, trackName, functions);
    return input;
}

bool appendEventProjectionInput(std::vector<EventProjectionInput>& inputs, std::size_t index, CPRAudioEventModel&& taken,
                                const MainPlan& plan, const std::string& trackName, const TrackFunctions& functions) {
    if (plan.excludedEvents.contains(index)) return false;
    // Every event of a large arrangement passes here: the input is made in its place
    // instead of in a record moved twice on its way there. A throw leaves the list as it was.
    auto& input = inputs.emplace_back();
    input.event = std::move(taken);
    try {
        completeInput(input, index, plan, trackName, functions);
    } catch (...) {
        inputs.pop_back();
        throw;
    }
    return true;
}

QRBNestedClip makeTakeClip(const CPRAudioEventModel& event, std::optional<std::string> fileName,
                           std::optional<std::string> poolIdentity, std::int64_t startSample,
                           std::optional<QRBColor> colour) {
    QRBNestedClip clip;
    if (!event.name.empty()) clip.name = event.name;
    clip.sourceFile = std::move(fileName);
    clip.sourcePoolID = std::move(poolIdentity);
    clip.start = startSample;
    const auto what = [&event](const char* field) {
        return [&event, field] { return std::string(field) + " of \"" + event.name + "\""; };
    };
    clip.end = requireSum(startSample, requireRounded(event.length, what("take length")), what("take end"));
    clip.sourceIn = requireRounded(event.offset, what("take source offset"));
    if (event.syncPoint) {
        clip.syncOffsetSamples = requireRounded(*event.syncPoint - event.offset, what("take sync point"));
        clip.exactSyncOffsetSamples = *event.syncPoint - event.offset;
    }
    clip.timebaseMode = QRBTimebaseMode{QRBTimebaseMode::inherit};
    clip.muted = event.muted;
    clip.color = colour;
    clip.gainDB = event.gainDB;
    return clip;
}

QRBNestedClip projectTakeClip(const CPRAudioEventModel& event, const TrackFunctions& functions) {
    const auto media = functions.mediaReference(event);
    const auto start = requireRounded(functions.startSeconds(event.start) * functions.sampleRate,
                                      [&event] { return "take start of \"" + event.name + "\""; });
    return makeTakeClip(event, media.fileName, media.poolIdentity, start, functions.colour(event.colorIndex));
}

}  // namespace SteinbergToQRBAudioAdapter
