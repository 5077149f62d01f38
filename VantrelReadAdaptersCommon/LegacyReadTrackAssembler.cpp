#include "VantrelReadAdaptersCommon/LegacyReadTrackAssembler.h"

#include "VantrelCore/Platform/SaturatingArithmetic.h"

#include <algorithm>
#include <set>
#include <type_traits>

namespace LegacyReadTrackAssembler {
namespace {

using detail::saturatingAdd;
using detail::saturatingSubtract;

using IndexedFades = std::vector<std::pair<std::int64_t, const QRBReadFade*>>;

// The entry of a map under a name, the last name's entry kept: the clips and fades of a
// track mostly come one after another, and a look-up in the map compares names with
// several others where a run of one track's clips compares with the last name only.
template <class Map>
class RunLookup {
public:
    explicit RunLookup(Map& map) : map_(map) {}

    typename Map::mapped_type& operator[](const std::string& name) {
        if (!lastName_ || name != *lastName_) {
            last_ = &map_[name];
            lastName_ = &name;
        }
        return *last_;
    }

private:
    Map& map_;
    const std::string* lastName_ = nullptr;
    typename Map::mapped_type* last_ = nullptr;
};

// Listed tracks first, then every track that only a clip names, each once.
std::vector<std::string> trackNames(const Input& input) {
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const auto& [name, info] : input.orderedTracks)
        if (seen.insert(name).second) names.push_back(name);
    // A clip of the track before it names no new track.
    const std::string* last = nullptr;
    const auto add = [&](const QRBReadClip& clip) {
        if (last && clip.track == *last) return;
        last = &clip.track;
        if (seen.insert(clip.track).second) names.push_back(clip.track);
    };
    for (const QRBReadClip& clip : input.readClips) add(clip);
    for (const auto& group : input.clipGroups)
        for (const QRBReadClip& clip : group) add(clip);
    return names;
}

void applyTrackInfo(QRBTrack& track, const QRBReadTrackInfo* info) {
    if (!info) {
        track.kind = QRBTrackKind{};
        track.format = "stereo";
        return;
    }
    track.kind = info->type ? QRBTrackKind::parseDisplayName(*info->type) : QRBTrackKind{};
    track.format = info->format.value_or("stereo");
    track.isTickBased = info->isTickBased.value_or(false);
    track.timebaseMode = info->timebaseMode;
    track.typeRaw = info->type;
    track.formatRaw = info->format;
    track.isTickBasedRaw = info->isTickBased;
    track.fromOrderedTracks = true;
}

template <class Table>
const typename Table::mapped_type* entryOf(const std::optional<Table>& table, const std::string& name) {
    if (!table) return nullptr;
    const auto found = table->find(name);
    return found == table->end() ? nullptr : &found->second;
}

// A text level reads as a number ("-inf" is silence); one that does not counts 0.
double levelOf(const QRBReadAutomationPoint& point) {
    if (!point.human) return 0;
    return point.human->doubleValue().value_or(0);
}

void applyAutomation(QRBTrack& track, const Input& input) {
    if (const auto* points = entryOf(input.volumeByTrack, track.name); points && !points->empty()) {
        auto& lane = track.volume.emplace();
        for (const auto& point : *points) lane.push_back({.position = point.pos, .value = levelOf(point), .extra = 0});
    } else if (const auto* levels = entryOf(input.volumeLevelsByTrack, track.name); levels && !levels->empty()) {
        auto& lane = track.volume.emplace();
        lane.reserve(levels->size());
        for (const auto& point : *levels) lane.push_back({.position = point.position, .value = point.level, .extra = 0});
    }
    const auto panLane = [&](const auto& table) -> std::optional<std::vector<QRBIntegerPoint>> {
        const auto* points = entryOf(table, track.name);
        if (!points || points->empty()) return std::nullopt;
        std::vector<QRBIntegerPoint> lane;
        for (const auto& point : *points) lane.push_back({.position = point.position, .value = point.value, .extra = 0});
        return lane;
    };
    track.pan = panLane(input.panByTrack);
    track.panR = panLane(input.panRightByTrack);
    if (const auto* points = entryOf(input.muteByTrack, track.name); points && !points->empty()) {
        auto& lane = track.mute.emplace();
        for (const auto& point : *points) lane.push_back({.position = point.position, .on = point.muted});
    }
}

// Lets go of the track's entries of the automation and playlist tables, which the track
// has taken: a large arrangement's volume points, beside the session's tracks, held the
// read of a written 100,000-item project 26 MB more resident until the last track was built.
void releaseTrackTables(Input& input, const std::string& name) {
    const auto release = [&](auto& table) {
        if (table) table->erase(name);
    };
    release(input.volumeByTrack);
    release(input.volumeLevelsByTrack);
    release(input.panByTrack);
    release(input.panRightByTrack);
    release(input.muteByTrack);
    release(input.playlistOrderByTrack);
}

bool directionMatches(const QRBReadFade& fade, std::int64_t clipStart, std::int64_t clipEnd) {
    if (fade.direction == "fade_in") return fade.start == clipStart;
    if (fade.direction == "fade_out") return fade.start == clipEnd;
    if (fade.direction != "crossfade") return false;
    const std::int64_t fadeEnd = fade.end ? *fade.end : saturatingAdd(fade.start, fade.duration.value_or(0));
    return (clipEnd >= fade.start && saturatingAdd(fadeEnd, kCrossfadeTolerance) >= clipEnd) ||
           (clipStart >= saturatingSubtract(fade.start, kCrossfadeTolerance) && fadeEnd >= clipStart);
}

QRBFade convertFade(std::int64_t index, const QRBReadFade& fade) {
    const std::int64_t duration =
        fade.duration ? *fade.duration : saturatingSubtract(fade.end.value_or(fade.start), fade.start);
    return QRBFade{.sourceIndex = index,
                   .direction = fade.direction,
                   .start = fade.start,
                   .duration = duration,
                   .curveSlope = fade.curveSlope,
                   .shape = std::clamp(fade.shape, -3.0, 3.0),
                   .curvature = fade.curvature,
                   .crossfadeMid = fade.crossfadeMid,
                   .exactDurationSamples = fade.exactDurationSamples,
                   .crossfadeForm = fade.crossfadeForm,
                   .presetType = fade.presetType,
                   .region = fade.region};
}

// A track's fades by start, and how far the longest crossfade reaches past its
// start: the fades a clip may take start within reach of its edges, so a clip
// looks at those only (a track of many clips and fades stays linear).
class TrackFades {
public:
    explicit TrackFades(const IndexedFades& fades) : byStart_(fades) {
        std::stable_sort(byStart_.begin(), byStart_.end(),
                         [](const auto& a, const auto& b) { return a.second->start < b.second->start; });
        for (const auto& [index, fade] : byStart_) {
            if (fade->direction != "crossfade") continue;
            const std::int64_t end = fade->end ? *fade->end : saturatingAdd(fade->start, fade->duration.value_or(0));
            reach_ = std::max(reach_, saturatingSubtract(end, fade->start));
        }
    }

    // The fades that may belong to a clip from `start` to `end`, in the order of the fade list.
    const IndexedFades& near(std::int64_t start, std::int64_t end) {
        const std::int64_t low = saturatingSubtract(saturatingSubtract(std::min(start, end), kCrossfadeTolerance), reach_);
        const std::int64_t high = std::max(end, saturatingAdd(start, kCrossfadeTolerance));
        const auto first = std::lower_bound(byStart_.begin(), byStart_.end(), low,
                                            [](const auto& entry, std::int64_t p) { return entry.second->start < p; });
        near_.clear();
        for (auto at = first; at != byStart_.end() && at->second->start <= high; ++at) near_.push_back(*at);
        std::sort(near_.begin(), near_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        return near_;
    }

private:
    IndexedFades byStart_;
    IndexedFades near_;
    std::int64_t reach_ = 0;
};

}  // namespace

std::vector<QRBFade> attachFades(const QRBNestedClip& clip, const IndexedFades& fades, bool fadesNameTheirClip) {
    std::vector<QRBFade> attached;
    bool haveFadeIn = false;
    bool haveFadeOut = false;
    std::set<std::pair<std::int64_t, std::int64_t>> crossfadeKeys;
    for (const auto& [index, fade] : fades) {
        if (fade->playlist && fade->playlist != clip.playlistName) continue;
        if (!directionMatches(*fade, clip.start, clip.end)) continue;
        if (fadesNameTheirClip && fade->region && fade->direction != "crossfade" && clip.name != fade->region) continue;
        QRBFade converted = convertFade(index, *fade);
        if (converted.direction == "fade_in") {
            if (std::exchange(haveFadeIn, true)) continue;
        } else if (converted.direction == "fade_out") {
            if (std::exchange(haveFadeOut, true)) continue;
        } else if (!crossfadeKeys.insert({converted.start, converted.duration}).second) {
            continue;
        }
        attached.push_back(std::move(converted));
    }
    return attached;
}

namespace {

// A track's read fades (index in the import's fade list, record) and the fade groups
// that hold them.
struct TrackFadeList {
    IndexedFades fades{};
    std::vector<std::size_t> groups{};
};

// A track's read clips, in the order they count, and the groups that hold them.
template <class Clip>
struct TrackClips {
    std::vector<Clip*> clips{};
    std::vector<std::size_t> groups{};
};

// The tracks of `input`. An assembly that takes its input (`In` is not const) moves each
// read clip's texts into the document clip made of it, since every read clip makes one
// clip only, and lets a group go once no track still takes clips of it: the read clips
// and the document's clips are then never all held side by side, nor their texts twice.
template <class In>
std::vector<QRBTrack> assembleTracks(In& input) {
    constexpr bool taken = !std::is_const_v<In>;
    using Clip = std::conditional_t<taken, QRBReadClip, const QRBReadClip>;
    std::map<std::string, const QRBReadTrackInfo*> infoByName;
    for (const auto& [name, info] : input.orderedTracks) infoByName.emplace(name, &info);
    std::map<std::string, TrackFadeList> fadesByTrack;
    RunLookup fadesOf(fadesByTrack);
    std::int64_t fadeIndex = 0;
    for (const QRBReadFade& fade : input.readFades) fadesOf[fade.track].fades.push_back({fadeIndex++, &fade});
    // How many tracks still take fades of each group, as for the clip groups.
    std::vector<std::size_t> fadeGroupUsers(input.fadeGroups.size(), 0);
    for (std::size_t g = 0; g < input.fadeGroups.size(); ++g)
        for (const QRBReadFade& fade : input.fadeGroups[g]) {
            TrackFadeList& entry = fadesOf[fade.track];
            if (entry.groups.empty() || entry.groups.back() != g) {
                entry.groups.push_back(g);
                ++fadeGroupUsers[g];
            }
            entry.fades.push_back({fadeIndex++, &fade});
        }
    std::map<std::string, TrackClips<Clip>> clipsByTrack;
    RunLookup clipsOf(clipsByTrack);
    for (Clip& clip : input.readClips) clipsOf[clip.track].clips.push_back(&clip);
    // How many tracks still take clips of each group: a group is let go of when none does.
    std::vector<std::size_t> groupUsers(input.clipGroups.size(), 0);
    for (std::size_t g = 0; g < input.clipGroups.size(); ++g)
        for (Clip& clip : input.clipGroups[g]) {
            TrackClips<Clip>& entry = clipsOf[clip.track];
            if (entry.groups.empty() || entry.groups.back() != g) {
                entry.groups.push_back(g);
                ++groupUsers[g];
            }
            entry.clips.push_back(&clip);
        }

    const IndexedFades noFades;
    std::vector<QRBTrack> tracks;
    for (const std::string& name : trackNames(input)) {
        QRBTrack& track = tracks.emplace_back();
        track.name = name;
        const auto info = infoByName.find(name);
        applyTrackInfo(track, info == infoByName.end() ? nullptr : info->second);
        if (const auto* order = entryOf(input.playlistOrderByTrack, name)) track.playlistOrder = *order;
        applyAutomation(track, input);
        if constexpr (taken) releaseTrackTables(input, name);
        const auto fades = fadesByTrack.find(name);
        TrackFades trackFades(fades == fadesByTrack.end() ? noFades : fades->second.fades);
        // The fade groups that hold this track's fades only go once its clips have taken
        // theirs: a large arrangement's fades were all held until every track was built.
        const auto releaseFades = [&] {
            if (fades == fadesByTrack.end()) return;
            if constexpr (taken)
                for (const std::size_t g : fades->second.groups)
                    if (--fadeGroupUsers[g] == 0) std::vector<QRBReadFade>().swap(input.fadeGroups[g]);
            fadesByTrack.erase(fades);
        };
        const auto clips = clipsByTrack.find(name);
        if (clips == clipsByTrack.end()) {
            releaseFades();
            continue;
        }
        track.clips.reserve(clips->second.clips.size());
        for (Clip* read : clips->second.clips) {
            QRBNestedClip clip = taken ? std::move(*read).toNestedClip() : read->toNestedClip();
            clip.fades = attachFades(clip, trackFades.near(clip.start, clip.end), input.fadesNameTheirClip);
            track.clips.push_back(std::move(clip));
        }
        // A group that holds this track's clips only is let go of once they are built,
        // and its room serves the next track's clips.
        if constexpr (taken)
            for (const std::size_t g : clips->second.groups)
                if (--groupUsers[g] == 0) std::vector<QRBReadClip>().swap(input.clipGroups[g]);
        clipsByTrack.erase(clips);
        releaseFades();
    }
    return tracks;
}

}  // namespace

std::vector<QRBTrack> assemble(const Input& input) { return assembleTracks(input); }

std::vector<QRBTrack> assemble(Input&& input) { return assembleTracks(input); }

}  // namespace LegacyReadTrackAssembler
