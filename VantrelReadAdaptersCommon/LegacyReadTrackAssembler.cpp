#include "VantrelReadAdaptersCommon/LegacyReadTrackAssembler.h"

#include "VantrelCore/Platform/SaturatingArithmetic.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <set>
#include <system_error>
#include <thread>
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

// Lets go of what a track has taken of the automation and playlist tables while other
// tracks are built beside it: the entries' points go, their names stay in the tables (a
// table's shape is not changed while other threads look in it) until every track is built.
void releaseTrackEntries(Input& input, const std::string& name) {
    const auto release = [&](auto& table) {
        if (!table) return;
        if (const auto found = table->find(name); found != table->end())
            std::remove_reference_t<decltype(found->second)>().swap(found->second);
    };
    release(input.volumeByTrack);
    release(input.volumeLevelsByTrack);
    release(input.panByTrack);
    release(input.panRightByTrack);
    release(input.muteByTrack);
    release(input.playlistOrderByTrack);
}

// The threads that build the tracks beside the calling one: none for a small session, or one track.
std::size_t trackWorkers(const Threads& threads, std::size_t tracks, std::size_t clips) {
    if (tracks < 2 || clips < threads.fromClips) return 0;
    constexpr unsigned kMostThreads = 4;
    const unsigned all = threads.threads != 0 ? threads.threads : std::max(1u, std::thread::hardware_concurrency());
    return std::min(all, kMostThreads) - 1;
}

// The tracks of `input`. An assembly that takes its input (`In` is not const) moves each
// read clip's texts into the document clip made of it, since every read clip makes one
// clip only, and lets a group go once no track still takes clips of it: the read clips
// and the document's clips are then never all held side by side, nor their texts twice.
// A large session's tracks are built on several threads, each track into its own slot:
// what a track is built of (its clips, its fades with their places in the fade list, its
// table entries) is found before any is built, and a track reads and lets go of its own
// only, so the tracks are those one thread builds.
template <class In>
std::vector<QRBTrack> assembleTracks(In& input, const Threads& threads) {
    constexpr bool taken = !std::is_const_v<In>;
    using Clip = std::conditional_t<taken, QRBReadClip, const QRBReadClip>;
    std::map<std::string, const QRBReadTrackInfo*> infoByName;
    for (const auto& [name, info] : input.orderedTracks) infoByName.emplace(name, &info);
    std::map<std::string, TrackFadeList> fadesByTrack;
    RunLookup fadesOf(fadesByTrack);
    std::int64_t fadeIndex = 0;
    for (const QRBReadFade& fade : input.readFades) fadesOf[fade.track].fades.push_back({fadeIndex++, &fade});
    // How many tracks still take fades of each group, as for the clip groups.
    std::vector<std::atomic<std::size_t>> fadeGroupUsers(input.fadeGroups.size());
    for (std::size_t g = 0; g < input.fadeGroups.size(); ++g)
        for (const QRBReadFade& fade : input.fadeGroups[g]) {
            TrackFadeList& entry = fadesOf[fade.track];
            if (entry.groups.empty() || entry.groups.back() != g) {
                entry.groups.push_back(g);
                fadeGroupUsers[g].fetch_add(1, std::memory_order_relaxed);
            }
            entry.fades.push_back({fadeIndex++, &fade});
        }
    std::map<std::string, TrackClips<Clip>> clipsByTrack;
    RunLookup clipsOf(clipsByTrack);
    for (Clip& clip : input.readClips) clipsOf[clip.track].clips.push_back(&clip);
    std::size_t clipCount = input.readClips.size();
    // How many tracks still take clips of each group: a group is let go of when none does.
    std::vector<std::atomic<std::size_t>> groupUsers(input.clipGroups.size());
    for (std::size_t g = 0; g < input.clipGroups.size(); ++g) {
        clipCount += input.clipGroups[g].size();
        for (Clip& clip : input.clipGroups[g]) {
            TrackClips<Clip>& entry = clipsOf[clip.track];
            if (entry.groups.empty() || entry.groups.back() != g) {
                entry.groups.push_back(g);
                groupUsers[g].fetch_add(1, std::memory_order_relaxed);
            }
            entry.clips.push_back(&clip);
        }
    }

    // What each track is built of, in the order of the tracks.
    struct Plan {
        const std::string* name = nullptr;
        const QRBReadTrackInfo* info = nullptr;
        TrackFadeList* fades = nullptr;
        TrackClips<Clip>* clips = nullptr;
    };
    const std::vector<std::string> names = trackNames(input);
    std::vector<Plan> plans(names.size());
    for (std::size_t k = 0; k < names.size(); ++k) {
        Plan& plan = plans[k];
        plan.name = &names[k];
        if (const auto info = infoByName.find(names[k]); info != infoByName.end()) plan.info = info->second;
        if (const auto fades = fadesByTrack.find(names[k]); fades != fadesByTrack.end()) plan.fades = &fades->second;
        if (const auto clips = clipsByTrack.find(names[k]); clips != clipsByTrack.end()) plan.clips = &clips->second;
    }

    const std::size_t workers = trackWorkers(threads, names.size(), clipCount);
    const IndexedFades noFades;
    // Builds track `k` into `track`; `alone` where no other thread builds one beside it.
    const auto build = [&](std::size_t k, QRBTrack& track, bool alone) {
        if (threads.beforeTrack) threads.beforeTrack(k);
        const Plan& plan = plans[k];
        track.name = *plan.name;
        applyTrackInfo(track, plan.info);
        if (const auto* order = entryOf(input.playlistOrderByTrack, track.name)) track.playlistOrder = *order;
        applyAutomation(track, input);
        if constexpr (taken) {
            if (alone)
                releaseTrackTables(input, track.name);
            else
                releaseTrackEntries(input, track.name);
        }
        TrackFades trackFades(plan.fades ? plan.fades->fades : noFades);
        // The fade groups that hold this track's fades only go once its clips have taken
        // theirs: a large arrangement's fades were all held until every track was built.
        const auto releaseFades = [&] {
            if (!plan.fades) return;
            if constexpr (taken)
                for (const std::size_t g : plan.fades->groups)
                    if (fadeGroupUsers[g].fetch_sub(1, std::memory_order_acq_rel) == 1)
                        std::vector<QRBReadFade>().swap(input.fadeGroups[g]);
            IndexedFades().swap(plan.fades->fades);
        };
        if (!plan.clips) {
            releaseFades();
            return;
        }
        track.clips.reserve(plan.clips->clips.size());
        for (Clip* read : plan.clips->clips) {
            QRBNestedClip clip = taken ? std::move(*read).toNestedClip() : read->toNestedClip();
            clip.fades = attachFades(clip, trackFades.near(clip.start, clip.end), input.fadesNameTheirClip);
            track.clips.push_back(std::move(clip));
        }
        // A group that holds this track's clips only is let go of once they are built,
        // and its room serves the next track's clips.
        if constexpr (taken)
            for (const std::size_t g : plan.clips->groups)
                if (groupUsers[g].fetch_sub(1, std::memory_order_acq_rel) == 1)
                    std::vector<QRBReadClip>().swap(input.clipGroups[g]);
        std::vector<Clip*>().swap(plan.clips->clips);
        releaseFades();
    };

    std::vector<QRBTrack> tracks(names.size());
    if (workers == 0) {
        for (std::size_t k = 0; k < names.size(); ++k) build(k, tracks[k], true);
        return tracks;
    }
    // Each thread builds the first track none has claimed. A failure ends the claiming of
    // the tracks after it, and the first failing track's failure is the one one thread
    // would meet: every track before it has been claimed and built.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::exception_ptr> failures(names.size());
    const auto work = [&] {
        for (;;) {
            if (failed.load(std::memory_order_acquire)) return;
            const std::size_t k = next.fetch_add(1, std::memory_order_relaxed);
            if (k >= names.size()) return;
            try {
                build(k, tracks[k], false);
            } catch (...) {
                failures[k] = std::current_exception();
                failed.store(true, std::memory_order_release);
            }
        }
    };
    std::vector<std::thread> running;
    running.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i) {
        try {
            running.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        } catch (...) {
            // No thread is left running past the assembly, whatever starting one threw.
            failed.store(true, std::memory_order_release);
            for (auto& thread : running) thread.join();
            throw;
        }
    }
    work();
    for (auto& thread : running) thread.join();
    for (const auto& failure : failures)
        if (failure) std::rethrow_exception(failure);
    if constexpr (taken)
        for (const std::string& name : names) releaseTrackTables(input, name);
    return tracks;
}

}  // namespace

std::vector<QRBTrack> assemble(const Input& input, const Threads& threads) { return assembleTracks(input, threads); }

std::vector<QRBTrack> assemble(Input&& input, const Threads& threads) { return assembleTracks(input, threads); }

}  // namespace LegacyReadTrackAssembler
