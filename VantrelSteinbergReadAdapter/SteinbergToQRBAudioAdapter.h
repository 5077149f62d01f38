#pragma once

#include "VantrelSteinbergRead/CPRAudioEventModel.h"
#include "VantrelSteinbergRead/CPRTrackVersions.h"

#include "VantrelCore/Model/QRBColor.h"
#include "VantrelCore/Model/QRBNestedClip.h"
#include "VantrelCore/Rules/QRBReadClip.h"
#include "VantrelCore/Rules/QRBReadFade.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The audio events of one track (and of its Track Versions) as the document's clip and
// fade records: lanes, stacked takes, lane-set comps, Track Versions and crossfades.
// Event starts are ticks (480 per quarter note) on a musical track and seconds
// otherwise; lengths and offsets are samples. Every rounding is half away from zero; a
// value that does not fit the document's integers throws CPRError naming it.
namespace SteinbergToQRBAudioAdapter {

struct MediaReference {
    std::string path;                        // empty when the event's source is unknown
    std::optional<std::string> fileName;     // last component of the path
    std::optional<std::string> poolIdentity;
};

// What the bridge supplies for one track (or one Track Version).
struct TrackFunctions {
    double sampleRate = 48000.0;
    bool isMusical = false;
    std::function<double(double)> startSeconds;       // an event start -> seconds
    std::function<double(double)> secondsToPosition;  // seconds -> an event start
    std::function<MediaReference(const CPRAudioEventModel&)> mediaReference;
    std::function<std::optional<QRBColor>(std::optional<std::int64_t>)> colour;
};

struct EventProjectionInput {
    CPRAudioEventModel event;
    std::optional<std::string> laneName;
    MediaReference media;
    double startSeconds = 0.0;
    std::optional<QRBClipAlternatives> takes;
    std::optional<std::int64_t> sourceLane;
    std::optional<bool> muted;  // true or none
    std::optional<QRBColor> colour;
    bool isMusical = false;
};

struct VersionProjectionEvent {
    std::string label;
    CPRAudioEventModel event;
    std::optional<QRBClipAlternatives> takes;
    std::optional<std::int64_t> sourceLane;
    std::optional<bool> muted;
};

struct StackedTakes {
    std::map<std::size_t, QRBClipAlternatives> takesByEvent;
    std::set<std::size_t> excludedEvents;
    std::map<std::size_t, std::int64_t> sourceLanes;
};

struct LaneSetComp {
    std::vector<CPRAudioEventModel> events;
    std::vector<std::string> laneNames;  // the track name, then one ".Take n" name per lane
    std::vector<std::pair<std::string, CPRAudioEventModel>> takes;
};

struct PreparedEvents {
    std::vector<CPRAudioEventModel> events;
    bool laneSetComp = false;
    // The events' stacks (groupStackedEvents), where telling the comp needed them.
    std::optional<std::vector<std::vector<std::size_t>>> stacks;
};

struct MainPlan {
    std::vector<CPRAudioEventModel> events;
    std::map<std::size_t, QRBClipAlternatives> takesByEvent;
    std::set<std::size_t> excludedEvents;
    std::map<std::size_t, std::int64_t> sourceLanes;
    std::optional<std::vector<std::string>> laneNames;
    std::vector<std::string> extraLaneNames;
    std::map<std::string, bool> musicalByLaneName;
    std::vector<VersionProjectionEvent> laneSetEvents;
};

struct VersionProjection {
    std::vector<VersionProjectionEvent> versionEvents;
    std::optional<std::vector<std::string>> names;
    std::vector<std::string> processedNames;
    std::map<std::string, bool> musicalByName;
    std::optional<std::int64_t> activeIndex;
    std::vector<std::pair<std::string, std::string>> idPairs;
};

struct FadeProjection {
    struct JunctionClip {
        double exactStart = 0.0;
        double length = 0.0;
        std::int64_t startSample = 0;
        std::int64_t endSample = 0;
        // What the clip after it asks of the event: a copy of the whole event for each clip
        // of a large track was most of the fades' cost.
        bool isNested = false;
        std::optional<CPRFadeModel> fadeOut;
        std::optional<std::size_t> fadeOutIndex;
        // A fade-out still to be made (deferFadeOuts): what its record is made of.
        struct Deferred {
            const std::string* trackName = nullptr;
            const CPRAudioEventModel* event = nullptr;
            const std::optional<std::string>* laneName = nullptr;
        };
        std::optional<Deferred> deferredFadeOut;
    };
    std::vector<QRBReadFade> readFades;
    std::set<std::size_t> replacedFadeOuts;
    // Looked up by a lane's name as it stands, not by a copy of it made for each clip.
    std::map<std::string, std::vector<JunctionClip>, std::less<>> junctionsByLane;
    // With it set, the fade-out of a clip on the first lane holds its place in readFades
    // but is made only at finishDeferredFadeOuts, and only where no crossfade replaced it:
    // a crossfade replaces most fade-outs of a large arrangement's clips, each made only
    // to be dropped. The track names, events and lane names handed in must then outlive
    // that call, which comes before readFades is read.
    bool deferFadeOuts = false;

    // Makes the fade-outs still deferred: readFades is then what it is without deferring.
    void finishDeferredFadeOuts();

    // Fades of a clip on another lane than the first; lane 0 goes to projectFadesWithJunction.
    void appendLaneFades(const std::string& trackName, const CPRAudioEventModel& event,
                         const std::optional<std::string>& playlistName, std::int64_t start, std::int64_t length,
                         double exactStart);
    // Fades of a clip on the first lane, with a crossfade where its fade-in meets the
    // matching fade-out of the lane's previous clip.
    void projectFadesWithJunction(const std::string& trackName, const CPRAudioEventModel& event,
                                  const std::optional<std::string>& laneName, std::int64_t start, std::int64_t length,
                                  double exactStart);
    // The most records the fades of one event make: its fade-in (or the crossfade in its
    // place) and its fade-out, each where it counts.
    static std::size_t recordBound(const CPRAudioEventModel& event);
    // The fade records of one clip; returns the position of its fade-out record.
    std::optional<std::size_t> projectPlainFades(const std::string& trackName, const CPRAudioEventModel& event,
                                                 const std::optional<std::string>& laneName, std::int64_t start,
                                                 std::int64_t length, double exactStart, bool skipFadeIn);
};

struct MappedFadeShape {
    std::optional<std::string> curveSlope;
    double shape = 0.0;
    std::optional<std::int64_t> crossfadeForm;
    std::optional<std::string> presetType;
};

struct RegistryCandidate {
    std::optional<std::string> playlistName;
    QRBNestedClip clip;
};

struct MainAudio {
    std::vector<QRBReadClip> readClips;
    std::vector<QRBReadFade> readFades;
    std::vector<RegistryCandidate> candidates;
    std::vector<std::string> skipped;  // one message per event that could not be placed
};

// Rebases the lanes so the lowest is 0, gives events without a colour the track's, and
// tells whether the lane-set comp applies (RIF2, no inactive Track Version, two lanes).
PreparedEvents prepareTrackEvents(std::vector<CPRAudioEventModel> events, std::int64_t trackColorIndex,
                                  const std::string& container, bool hasInactiveVersion);

// The input of one plan event, or none when the event lives on only as a take.
std::optional<EventProjectionInput> makeEventProjectionInput(std::size_t index, const CPRAudioEventModel& event,
                                                             const MainPlan& plan, const std::string& trackName,
                                                             const TrackFunctions& functions);
// The same with the event moved into the input (a plan's events are read once).
std::optional<EventProjectionInput> makeEventProjectionInput(std::size_t index, CPRAudioEventModel&& event,
                                                             const MainPlan& plan, const std::string& trackName,
                                                             const TrackFunctions& functions);
// The same appended to `inputs`, made where it is kept; false, with nothing appended, when
// the event lives on only as a take.
bool appendEventProjectionInput(std::vector<EventProjectionInput>& inputs, std::size_t index, CPRAudioEventModel&& event,
                                const MainPlan& plan, const std::string& trackName, const TrackFunctions& functions);

QRBNestedClip projectTakeClip(const CPRAudioEventModel& event, const TrackFunctions& functions);
QRBNestedClip makeTakeClip(const CPRAudioEventModel& event, std::optional<std::string> fileName,
                           std::optional<std::string> poolIdentity, std::int64_t startSample,
                           std::optional<QRBColor> colour);

// Stacks of equal events on distinct lanes become one clip with takes; other events move to lane 0.
StackedTakes collapseStackedTakes(std::vector<CPRAudioEventModel>& events, const std::string& baseID,
                                  const TrackFunctions& functions);
// The same with the events' stacks found before (groupStackedEvents of `events`).
StackedTakes collapseStackedTakes(std::vector<CPRAudioEventModel>& events, const std::vector<std::vector<std::size_t>>& stacks,
                                  const std::string& baseID, const TrackFunctions& functions);
// The comp of a RIF2 lane set: per time segment the covering event of highest priority plays.
LaneSetComp compLaneSet(const std::vector<CPRAudioEventModel>& events, const std::string& trackName,
                        const TrackFunctions& functions);

// Inactive Track Versions as playlists. `functionsFor` gives the functions of a version's timebase.
VersionProjection projectTrackVersions(const std::string& trackName, const std::vector<CPRTrackVersionModel>& versions,
                                       const std::string& trackTimebase,
                                       const std::optional<std::vector<std::string>>& laneNames,
                                       const std::function<TrackFunctions(bool isMusical)>& functionsFor);

std::string versionLabel(const CPRTrackVersionModel& version);

MappedFadeShape mapFadeShape(CPRFadeShape shape, std::optional<std::int64_t> presetIndex);
// `fades` without the ones at `positions`, in their order.
std::vector<QRBReadFade> dropReplacedFades(std::vector<QRBReadFade> fades, const std::set<std::size_t>& positions);

MainPlan makeMainPlan(const std::string& trackName, std::vector<CPRAudioEventModel> events, bool laneSetComp,
                      const TrackFunctions& functions);
// The same of prepared events, whose stacks are not looked for again where the
// preparation found them.
MainPlan makeMainPlan(const std::string& trackName, PreparedEvents prepared, const TrackFunctions& functions);

// Clips, fades and alternatives candidates of the track's inputs, in input order. An
// input whose positions do not fit the document's integers is skipped and named in `skipped`.
MainAudio projectMainAudio(const std::string& trackName, double sampleRate, std::vector<EventProjectionInput> inputs);
// The same with the clips and fades appended to `clips` and `fades` (a session's, track
// after track) instead of returned; the result holds the track's skipped and, where
// `withCandidates` is set, its candidates.
MainAudio projectMainAudio(const std::string& trackName, double sampleRate, std::vector<EventProjectionInput> inputs,
                           std::vector<QRBReadClip>& clips, std::vector<QRBReadFade>& fades, bool withCandidates);

}  // namespace SteinbergToQRBAudioAdapter
