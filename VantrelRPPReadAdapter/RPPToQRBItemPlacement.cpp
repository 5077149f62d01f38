#include "VantrelRPPReadAdapter/detail/RPPTrackConversionState.h"

#include "VantrelRPPReadAdapter/RPPToQRBItemProjection.h"
#include "VantrelRPPReadAdapter/detail/RPPAdapterNumbers.h"
#include "VantrelRPPReadAdapter/detail/RPPItemsAhead.h"
#include "VantrelRPPReadAdapter/detail/RPPMediaPaths.h"

#include "VantrelCore/Model/QRBChannelFormats.h"
#include "VantrelCore/Platform/PlatformFileSystem.h"
#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelCore/Model/QRBMediaClassifier.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

using namespace RPPAdapterDetail;

namespace RPPToQRBAdapter {

namespace {

struct DropCounts {
    std::int64_t withoutSource = 0;
    std::int64_t unsupported = 0;
    std::string firstUnsupported;
    std::int64_t withoutTrack = 0;
    std::int64_t alternateLanes = 0;
    // Not dropped: items whose video source holds an audio file (an .m4a, say), which
    // become audio clips; named so that the change of kind is not silent.
    std::int64_t audioInVideoSource = 0;
    std::string firstAudioInVideoSource;
};

struct PoolEntry {
    std::string identity;
    std::string poolName;
    std::string_view ownName;  // held by the media facts
};

double labelFPS(const std::string& label) {
    static const std::map<std::string, double> fps{{"23.976", 23.976}, {"24", 24.0},        {"25", 25.0},
                                                   {"29.97", 29.97},   {"29.97drop", 29.97}, {"30", 30.0},
                                                   {"30drop", 30.0}};
    const auto found = fps.find(label);
    return found == fps.end() ? 24.0 : found->second;
}

void reportFeatures(TrackConversionState& state, const std::string& track, const RPPItem& item, bool video) {
    // Nearly every item reports nothing: its name is copied for an entry only.
    const auto clip = [&] { return std::optional<std::string>(item.name); };
    auto warn = [&](const char* category, std::string message) {
        state.report.addWarning(category, track, clip(), item.position, std::move(message));
    };
    if (item.hasTakeFX) warn("Item FX", "Item-level FX dropped \u2014 apply FX to take in Reaper before exporting");
    if (item.reversed) {
        warn("Reversed clip",
             "Reversed take \u2014 reversed playback isn't carried; render/reverse the take in Reaper before exporting");
    }
    if (item.polarityInverted) {
        warn("Phase invert", "Inverted polarity \u2014 not carried; commit/render the take in Reaper before exporting");
    }
    if (item.hasStretchMarkers) {
        warn("Stretch markers",
             "Stretch markers dropped \u2014 apply/render the time-stretch to the take in Reaper before exporting");
    }
    if (std::fabs(item.playRate - 1.0) > 0.0001) {
        if (video) {
            warn("Video playrate", format("PLAYRATE %.4g", item.playRate) +
                                       " dropped \u2014 video clips can't be retimed; glue the clip in Reaper first to "
                                       "bake the speed change.");
        } else {
            warn("PLAYRATE", format("PLAYRATE %.4g", item.playRate) + " (" +
                                 (item.preservePitch == 1 ? "preserve pitch" : "vary pitch") +
                                 ") dropped \u2014 bake in Reaper");
        }
    }
    if (video && item.mute) {
        warn("Video mute", "Muted video clip placed un-muted \u2014 video clips carry no mute. Delete the clip in "
                           "Reaper if it shouldn't appear.");
    }
    if (std::fabs(item.pitchOffset) > 0.0001) warn("Pitch offset", format("Pitch offset %+.2f semitones dropped", item.pitchOffset));
    if (!video && std::fabs(item.pan) > 0.001) {
        warn("Item pan", format("Item pan %+.0f%%", item.pan * 100.0) +
                             " dropped \u2014 clip pan isn't carried; use track pan or automation instead.");
    }
    if (item.takeCount >= 2) {
        state.report.addInfo("Multi-take", track, clip(), item.position,
                             std::to_string(item.takeCount) +
                                 (state.input.playlistsFromTakes
                                      ? " takes on a fixed-lane track \u2014 active take kept (lanes carry the comping)"
                                      : " takes \u2014 active take kept (Takes \u2192 Playlists disabled in the filter)"));
    }
}

void reconcileAvailability(TrackConversionState& state, QRBPoolFile& file, const RPPItem& item,
                           const std::string& track, std::string_view displayFile) {
    if (state.availabilityWarned.contains(*file.id)) return;
    if (file.availability == QRBMediaAvailability::unknown) {
        file.availability = item.mediaAvailability;
        return;
    }
    if (item.mediaAvailability == QRBMediaAvailability::unknown || item.mediaAvailability == file.availability) return;
    file.availability = QRBMediaAvailability::unknown;
    state.availabilityWarned.insert(*file.id);
    state.report.addWarning("Media availability", track, item.name, item.position,
                            "Source '" + std::string(displayFile) +
                                "' has conflicting online/offline declarations; availability retained as unknown.");
}

std::string uniqueAudioName(TrackConversionState& state, std::string_view name, std::string_view identity,
                            std::string_view resolved, const std::string& track, const RPPItem& item) {
    // The file being registered takes the next position of the pool: a name
    // not yet taken is entered at once, with one look-up.
    const auto [kept, free] = state.poolNameIndex.add(name, state.poolFiles.size());
    if (free) return std::string(name);
    std::string chosen(name);
    const QRBPoolFile* holder = &state.poolFiles[kept];
    if (holder->id == identity) {
        state.poolNameIndex.set(name, state.poolFiles.size());
        return chosen;
    }
    for (std::int64_t n = 2;; ++n) {
        chosen.assign(name).append("-").append(std::to_string(n));
        if (!state.poolNameIndex.find(chosen)) break;
    }
    state.report.addInfo("Duplicate media name", track, item.name, item.position,
                         "Two different source files share the name '" + PortableFilePath::lastComponent(item.sourceFile) +
                             "': '" + std::string(resolved) + "' and '" + holder->path +
                             "'. The neutral source graph registers this file as '" + chosen +
                             "' so name-bound targets keep both identities; identity-aware targets restore the "
                             "physical filename.");
    state.poolNameIndex.set(chosen, state.poolFiles.size());
    return chosen;
}

// What an item's placement asks about its media more than once: whether it is
// video, and its file, looked up once for all the steps.
struct ItemMedia {
    bool video = false;
    RPPMediaFacts::File file;
};

// What the items of one track ask alike, found once for the track: the width
// its channel count and pan mode give a file that tells none (every item of a
// session whose media is missing), and the instance the clips of the width met
// last go on (the items of a track nearly always have one width).
struct TrackItemMemo {
    std::int64_t trackWidth = 1;
    bool hasInstance = false;
    std::optional<std::int64_t> instanceWidth;
    std::int64_t instance = 0;
};

TrackItemMemo memoOf(const RPPTrack& track) {
    return {.trackWidth = QRBChannelFormats::channelCountOrOne(
                RPPToQRBTrackFormatProjection::formatForTrackChannels(track.nchan, track.panMode))};
}

PoolEntry registerMedia(TrackConversionState& state, const TrackItemContext& context, const RPPItem& item,
                        ItemMedia media, const TrackItemMemo& memo) {
    const bool video = media.video;
    const std::string_view resolved = state.media.resolvedPath(media.file);
    const RPPMediaFacts::Names names = state.media.names(media.file);
    const std::string_view identity = names.poolIdentity;
    const std::string_view fileName = names.fileName;
    const std::string_view ownName = video ? fileName : names.fileStem;
    auto count = RPPToQRBTrackFormatProjection::mediaFileChannelCount(media.file, state.media);
    if (!count) {
        count = std::max(RPPToQRBTrackFormatProjection::channelsNeededByChanMode(item.chanMode), memo.trackWidth);
    }
    // A file not met before takes the next position of the pool, entered with
    // the one look-up (each identity entered there has its file made below).
    const auto idAt = [&](std::size_t place) -> const std::string& { return *state.poolFiles[place].id; };
    if (const auto [known, added] = state.poolIndexByID.add(identity, idAt); !added) {
        QRBPoolFile& file = state.poolFiles[known];
        if ((!file.channelsHint && *count >= 2) || (file.channelsHint && *count > *file.channelsHint)) file.channelsHint = count;
        reconcileAvailability(state, file, item, context.uniqueName, video ? fileName : ownName);
        return {std::string(identity), file.name ? *file.name : std::string(ownName), ownName};
    }
    // The name is chosen first, as the choice takes the pool's next position for
    // the file's; the file is then made in its place rather than moved there:
    // every file of a session is registered here.
    std::string name = video ? std::string(ownName) : uniqueAudioName(state, ownName, identity, resolved, context.uniqueName, item);
    QRBPoolFile& file = state.poolFiles.emplace_back();
    file.id = std::string(identity);
    file.path = std::string(resolved);
    file.name = std::move(name);
    file.channelsHint = count;
    file.mediaKind = video ? QRBMediaKind::video : QRBMediaKind::audio;
    file.availability = item.mediaAvailability;
    if (video && !PlatformFileSystem::isReadableAtPath(resolved)) {
        const double fps = labelFPS(state.report.frameRateLabel);
        const auto frames = roundHalfAway(fps * (std::max(0.0, item.soffs) + std::max(0.0, item.length)));
        if (frames >= 1) file.durationFrames = frames;
    }
    return {*file.id, *file.name, ownName};
}

struct ItemSpan {
    std::int64_t start = 0;
    std::int64_t end = 0;
    double exactStart = 0.0;  // the same span before rounding
    double exactEnd = 0.0;
};

// A time in samples rounded to the nearest sample, halves away from zero. The
// product is first rounded to a millionth of a sample: an item ending at
// 70.31361325946635 + 2.81138674053364 s lands a hair below the half sample
// 3224812.5 at 44.1 kHz while the item that starts at 73.125 s lands on it,
// and rounding those two apart would open a one-sample gap REAPER never plays.
double roundedSamples(double samples) { return std::round(std::nearbyint(samples * 1e6) / 1e6); }

// The item's first sample and the sample after its last. The end is the item's
// own end time rounded once, not the rounded start plus the rounded length:
// those two roundings can land one sample past the start of an item that
// follows it seamlessly, and items that touch in REAPER must touch here. An
// item before the timeline's start is moved to 0 with its length kept. An item
// shorter than one sample (REAPER keeps items of 0.00001 s) holds no sample:
// it has no length, whichever way its ends would round.
ItemSpan itemSpan(const RPPItem& item, double rate) {
    const double first = roundedSamples(item.position * rate);
    const bool underOneSample = std::nearbyint(item.length * rate * 1e6) / 1e6 < 1.0;
    const double length =
        underOneSample ? 0.0 : std::max(0.0, roundedSamples((item.position + item.length) * rate) - first);
    const std::int64_t start = std::max<std::int64_t>(0, saturatingInt64(first));
    const double shift = static_cast<double>(start) - first;
    return {.start = start,
            .end = saturatingInt64(static_cast<double>(start) + length),
            .exactStart = item.position * rate + shift,
            .exactEnd = (item.position + item.length) * rate + shift};
}

// The instance is the width's: the format named for it, or the track's first
// when the width is unknown, looked up by name once for each run of one width.
std::int64_t targetInstance(TrackConversionState& state, const TrackItemContext& context, const RPPItem& item,
                            ItemMedia media, TrackItemMemo& memo) {
    if (media.video) return context.instances->videoIndex;
    const auto count = RPPToQRBTrackFormatProjection::itemChannelCount(item, media.file, state.media);
    if (memo.hasInstance && memo.instanceWidth == count) return memo.instance;
    const std::string format = count ? RPPToQRBTrackFormatProjection::formatNameForChannelCount(*count)
                                     : context.format.formats.front();
    const auto found = context.instances->formatIndex.find(format);
    memo.hasInstance = true;
    memo.instanceWidth = count;
    memo.instance = found == context.instances->formatIndex.end() ? 0 : found->second;
    return memo.instance;
}

// Where the clips of a track made ahead stand while its items are converted.
struct AheadCursor {
    TrackClipsAhead* clips = nullptr;  // none: each clip is made here
    std::size_t clip = 0;               // the next clip made ahead
    std::size_t diagnostic = 0;         // the next clip's findings
};

// The item's clip made ahead takes its file's pool names, and what its
// projection found is reported where the projection here would report it.
void takeClipMadeAhead(TrackConversionState& state, const TrackItemContext& context, const RPPItem& item,
                       std::size_t position, PoolEntry pool, AheadCursor& ahead) {
    TrackClipsAhead& made = *ahead.clips;
    if (ahead.clip >= made.clips.size() || made.itemOfClip[ahead.clip] != position) {
        throw std::logic_error("the clips made ahead for track '" + context.uniqueName +
                               "' are not those of its items");
    }
    QRBNestedClip& clip = made.clips[ahead.clip];
    clip.sourceFile = std::move(pool.poolName);
    clip.sourcePoolID = std::move(pool.identity);
    if (ahead.diagnostic < made.diagnostics.size() && made.diagnostics[ahead.diagnostic].first == ahead.clip) {
        for (const auto& diagnostic : made.diagnostics[ahead.diagnostic].second) {
            state.report.addWarning(diagnostic.category, context.uniqueName, item.name, item.position,
                                    diagnostic.message);
        }
        ++ahead.diagnostic;
    }
    ++ahead.clip;
}

void convertItem(TrackConversionState& state, const TrackItemContext& context, const RPPItem& item, ItemMedia media,
                 std::int64_t timebaseCode, TrackItemMemo& memo, TrackItemResult& result, std::size_t position,
                 AheadCursor& ahead) {
    const bool video = media.video;
    auto pool = registerMedia(state, context, item, media, memo);
    if (ahead.clips != nullptr) return takeClipMadeAhead(state, context, item, position, std::move(pool), ahead);
    // The clip is made where it stays: on its instance, or in its lane's list
    // when the lane is an alternative. Where it is looked up asks nothing of
    // the projection, and a clip record is large.
    const std::int64_t instance = targetInstance(state, context, item, media, memo);
    const auto& plan = *context.plan;
    QRBNestedClip& clip =
        plan.alternativesEnabled && item.laneIndex != plan.activeLaneIndex
            ? result.alternateLaneClips[instance][item.laneIndex].emplace_back()
            : context.instances->tracks[static_cast<std::size_t>(instance)].clips.emplace_back();
    const auto extras = projectItemClip({.item = &item,
                                         .sourceFile = std::move(pool.poolName),
                                         .sourcePoolID = std::move(pool.identity),
                                         .fallbackName = pool.ownName,
                                         .sampleRate = state.input.sampleRate,
                                         .video = video,
                                         .useLaneIndex = plan.usesFixedLanes,
                                         .timebaseCode = timebaseCode,
                                         .ticks = &state.ticks,
                                         .projectFolder = &state.input.projectFolder},
                                        clip);
    for (const auto& [name, path] : extras.takeMediaPaths) state.mediaNameMap[name] = path;
    for (const auto& diagnostic : extras.diagnostics) {
        state.report.addWarning(diagnostic.category, context.uniqueName, item.name, item.position, diagnostic.message);
    }
    if (plan.usesFixedLanes && state.input.playlistsFromLanes) result.laneClips[instance][item.laneIndex].push_back(clip);
}

void reportDrops(TrackConversionState& state, const std::string& track, const DropCounts& drops) {
    if (drops.withoutSource > 0) {
        state.report.addInfo("Empty items", track, std::nullopt, std::nullopt,
                             std::to_string(drops.withoutSource) +
                                 " item(s) or take(s) without a media source (empty items, empty takes) are not "
                                 "carried.");
    }
    if (drops.unsupported > 0) {
        state.report.addWarning("Unsupported media", track, std::nullopt, std::nullopt,
                                std::to_string(drops.unsupported) +
                                    " item(s) whose source is not an audio or video file are not carried (first: '" +
                                    drops.firstUnsupported + "').");
    }
    if (drops.withoutTrack > 0) {
        state.report.addWarning("Items not carried", track, std::nullopt, std::nullopt,
                                std::to_string(drops.withoutTrack) +
                                    " item(s) found no track of their media kind and are not carried.");
    }
    if (drops.audioInVideoSource > 0) {
        state.report.addInfo("Audio in a video source", track, std::nullopt, std::nullopt,
                             std::to_string(drops.audioInVideoSource) +
                                 " item(s) whose video source holds an audio file become audio clips (first: '" +
                                 drops.firstAudioInVideoSource + "').");
    }
}

}  // namespace

RPPToQRBItemProjection::Extras projectItemClip(ItemClipRequest request, QRBNestedClip& clip) {
    const RPPItem& item = *request.item;
    const auto rate = static_cast<double>(request.sampleRate);
    const ItemSpan span = itemSpan(item, rate);
    std::int64_t sourceIn = roundHalfAway(item.soffs * rate);
    if (sourceIn < 6) sourceIn = 0;
    RPPToQRBItemProjection::Input input{.item = &item,
                                        .sourceFile = std::move(request.sourceFile),
                                        .sourcePoolID = std::move(request.sourcePoolID),
                                        .fallbackName = request.fallbackName,
                                        .startSamples = span.start,
                                        .endSamples = span.end,
                                        .sourceInSamples = sourceIn,
                                        .sampleRate = request.sampleRate,
                                        .isVideoItem = request.video,
                                        .useLaneIndex = request.useLaneIndex,
                                        .tickPosition = std::nullopt,
                                        .projectFolder = request.projectFolder};
    if (request.timebaseCode >= 1) input.tickPosition = request.ticks->ticksAt(item.position);
    auto extras = RPPToQRBItemProjection::projectInto(std::move(input), clip);
    // Held only until the track's clips are linked (see forgetExactSpans).
    clip.exactStartSamples = span.exactStart;
    clip.exactEndSamples = span.exactEnd;
    return extras;
}

TrackItemResult convertTrackItems(TrackConversionState& state, const TrackItemContext& context) {
    TrackItemResult result;
    DropCounts drops;
    TrackItemMemo memo = memoOf(*context.track);
    const auto& plan = *context.plan;
    // Clips made ahead are taken by a track whose clips all go on its one
    // instance in its items' order, in the time the clips were made in.
    const auto& instances = *context.instances;
    const bool oneInstanceInOrder = instances.tracks.size() == 1 && instances.hasNoVideo && context.hasAudioNames &&
                                    !plan.usesFixedLanes && !plan.usesTakes && !plan.alternativesEnabled &&
                                    plan.items.size() == context.track->items.size();
    TrackClipsAhead* made = context.ahead;
    if (made != nullptr && !(oneInstanceInOrder && made->timebaseCode == instances.effectiveTimebaseCode)) made = nullptr;
    AheadCursor ahead{.clips = made};
    // Clips are large records; a track of one instance takes them all without regrowing.
    if (made == nullptr && instances.tracks.size() == 1) context.instances->tracks.front().clips.reserve(plan.items.size());
    for (std::size_t position = 0; position < plan.items.size(); ++position) {
        const RPPItem& item = *plan.items[position];
        if (item.sourceFile.empty()) {
            ++drops.withoutSource;
            continue;
        }
        const bool video = isVideoMedia(item.isVideo, item.sourceFile);
        if ((video && context.instances->hasNoVideo) || (!video && !context.hasAudioNames)) {
            ++drops.withoutTrack;
            continue;
        }
        const std::int64_t timebase =
            item.beat && *item.beat >= 0 ? *item.beat : context.instances->effectiveTimebaseCode;
        if (item.laneIndex != plan.activeLaneIndex && !state.input.playlistsFromLanes && plan.usesFixedLanes) {
            ++drops.alternateLanes;
            continue;
        }
        reportFeatures(state, context.uniqueName, item, video);
        const RPPMediaFacts::File file = state.media.fileOf(item.sourceFile);
        const std::string_view fileName = state.media.names(file).fileName;
        if (QRBMediaClassifier::mediaExtensionOf(fileName) == QRBMediaClassifier::MediaExtension::none) {
            if (drops.unsupported++ == 0) drops.firstUnsupported = fileName;
            continue;
        }
        if (item.audioInVideoSource && !video && drops.audioInVideoSource++ == 0) drops.firstAudioInVideoSource = fileName;
        convertItem(state, context, item, ItemMedia{.video = video, .file = file}, timebase, memo, result, position,
                    ahead);
    }
    if (made != nullptr) {
        if (ahead.clip != made->clips.size()) {
            throw std::logic_error("the clips made ahead for track '" + context.uniqueName +
                                   "' are more than its items'");
        }
        context.instances->tracks.front().clips = std::move(made->clips);
    }
    reportDrops(state, context.uniqueName, drops);
    result.droppedOnAlternateLanes = drops.alternateLanes;
    return result;
}

}  // namespace RPPToQRBAdapter
