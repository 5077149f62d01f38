#include "VantrelSteinbergTarget/Projection/CPRAudioClipProjection.h"

#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelCore/Platform/SaturatingArithmetic.h"
#include "VantrelCore/Tempo/CPRTempoMap.h"
#include "VantrelMediaProcessing/WAVMerger.h"
#include "VantrelMediaCore/MediaHeaderMemo.h"
#include "VantrelSteinbergTarget/Media/CPRMediaPreparation.h"
#include "VantrelSteinbergTarget/Projection/CPRTrackHeaderProjection.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <span>
#include <type_traits>

namespace QRBToSteinbergAudioAdapter {
namespace {

namespace fs = std::filesystem;

constexpr double kTicksPerProjectTick = 2000.0;

// Asked once a job for a file that is there: a session's clips name the same
// files again in the media plan and the writer.
bool isFile(const std::string& path) {
    return MediaHeaderMemo::isRegularFile(path);
}

std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string clipLabel(const QRBNestedClip& clip, const std::string& fallback) {
    return clip.name && !clip.name->empty() ? *clip.name : fallback;
}

// The clips of a sequence are the track's own, which a track handed over gives up to it.
template <class Clip>
struct Sequence {
    std::string name;
    std::vector<Clip*> clips;
};

// The track's sequences by playlist name: the names of `playlistOrder` first, then the
// others in order of first use. Clips without a playlist name play in the active one.
// Every clip of the track lies in one sequence at most.
template <class Clip>
struct SequencePlan {
    std::vector<Sequence<Clip>> sequences;
    std::size_t active = 0;
    std::vector<const QRBPlaylist*> besideTheClips;  // the playlists taken as takes of the clips
};

// The track's clips with the playlist each belongs to: the flat form (each clip names its
// playlist, none: the active one); the complete playlist records when the track has no
// clips of its own, or when its own clips name no playlist and `playlistOrder` lists the
// playlists (the clips are then the active playlist's, as alternatives turned into
// playlists leave a track; playlists beside clips without an order are the takes of
// those clips, written as the clips' takes where the clips carry them, else named).
template <class Track>
auto planSequences(Track& track) {
    using Clip = std::conditional_t<std::is_const_v<Track>, const QRBNestedClip, QRBNestedClip>;
    SequencePlan<Clip> plan;
    std::vector<std::pair<Clip*, std::optional<std::string>>> all;
    for (Clip& clip : track.clips)
        all.push_back({&clip, clip.playlistName});
    const bool flatNamesPlaylists = std::any_of(track.clips.begin(), track.clips.end(),
                                                [](const QRBNestedClip& clip) { return clip.playlistName.has_value(); });
    const bool ordered = track.playlistOrder && track.playlistOrder->size() >= 2;
    if (track.clips.empty() || (!flatNamesPlaylists && ordered)) {
        for (auto& playlist : track.playlists)
            for (Clip& clip : playlist.clips)
                all.push_back({&clip, clip.playlistName ? clip.playlistName : std::optional<std::string>(playlist.name)});
    } else {
        for (const QRBPlaylist& playlist : track.playlists)
            plan.besideTheClips.push_back(&playlist);
    }
    std::vector<std::string> names;
    if (track.playlistOrder)
        names = *track.playlistOrder;
    for (const auto& [clip, name] : all)
        if (name && std::find(names.begin(), names.end(), *name) == names.end())
            names.push_back(*name);
    if (names.size() <= 1) {
        plan.sequences.push_back({.name = names.empty() ? std::string() : names.front()});
        for (const auto& entry : all)
            plan.sequences.front().clips.push_back(entry.first);
        return plan;
    }
    const std::size_t active =
        track.activePlaylistIndex && *track.activePlaylistIndex >= 0 &&
                static_cast<std::size_t>(*track.activePlaylistIndex) < names.size()
            ? static_cast<std::size_t>(*track.activePlaylistIndex)
            : 0;
    for (const std::string& name : names)
        plan.sequences.push_back({.name = name});
    for (const auto& [clip, name] : all) {
        const auto at = name ? std::find(names.begin(), names.end(), *name) : names.end();
        plan.sequences[at == names.end() ? active : static_cast<std::size_t>(at - names.begin())].clips.push_back(clip);
    }
    plan.active = active;
    return plan;
}

// Each clip of `playlists` whose span is a clip's of `clips` (the first such clip without
// a take from that playlist yet) becomes a take of it after the clip itself, which keeps
// playing; the clips of the playlists that find no clip are counted in a note.
void takePlaylistsBesideTheClips(std::vector<QRBNestedClip>& clips, const std::vector<const QRBPlaylist*>& playlists,
                                 const std::string& trackName, std::vector<std::string>& notes) {
    if (playlists.empty())
        return;
    std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::size_t>> bySpan;
    for (std::size_t i = 0; i < clips.size(); ++i)
        if (clips[i].sourceFile && !clips[i].alternatives)
            bySpan[{clips[i].start, clips[i].end}].push_back(i);
    std::map<std::size_t, std::vector<QRBTake>> takes;
    std::size_t unplayed = 0;
    std::string names;
    for (const QRBPlaylist* playlist : playlists) {
        std::set<std::size_t> taken;
        std::size_t left = 0;
        for (const QRBNestedClip& clip : playlist->clips) {
            const auto span = bySpan.find({clip.start, clip.end});
            std::optional<std::size_t> owner;
            if (span != bySpan.end() && clip.sourceFile)
                for (const std::size_t i : span->second)
                    if (!taken.contains(i)) {
                        owner = i;
                        break;
                    }
            if (!owner) {
                ++left;
                continue;
            }
            taken.insert(*owner);
            QRBTake take{.id = playlist->name + "/" + std::to_string(takes[*owner].size() + 1), .name = playlist->name,
                         .clip = clip};
            take.clip.playlistName.reset();
            takes[*owner].push_back(std::move(take));
        }
        if (left > 0) {
            unplayed += left;
            names += (names.empty() ? "'" : ", '") + playlist->name + "'";
        }
    }
    for (auto& [i, others] : takes) {
        QRBClipAlternatives alternatives;
        alternatives.activeTakeIndex = 0;
        QRBNestedClip playing = clips[i];
        alternatives.takes.push_back(QRBTake{.id = "playing", .clip = std::move(playing)});
        for (QRBTake& take : others)
            alternatives.takes.push_back(std::move(take));
        clips[i].alternatives = std::move(alternatives);
    }
    if (unplayed > 0)
        notes.push_back("Track '" + trackName + "': " + std::to_string(unplayed) + " clip(s) of the playlists " + names +
                        " beside the clips that play are not written (no clip of their span to be a take of); the "
                        "project holds the clips that play");
}

std::string envelopeKey(const std::string& mediaPath, const std::vector<QRBBreakpoint>& points) {
    std::string key = PortableFilePath::normalize(mediaPath);
    key += '\x1f';
    key += "vClV:";
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 0)
            key += ',';
        key += std::to_string(points[i].position);
        key += ':';
        key += std::to_string(std::bit_cast<std::uint64_t>(points[i].value));
        key += ':';
        key += std::to_string(points[i].extra);
    }
    return key;
}

std::optional<std::int64_t> colourOf(const QRBNestedClip& clip, const QRBSession* session, ColourRegistry& colours) {
    if (clip.color)
        return colours.colourIndex(clip.color->red, clip.color->green, clip.color->blue);
    if (clip.colorIntent && session && session->clipDefaultColorMode == QRBClipDefaultColorMode::none)
        return colours.colourIndex(130, 130, 130);
    return std::nullopt;
}

// The pool files of the session whose `id` is the clip's, in pool order: the index's own
// list (each clip asks for its files more than once, and a copy per ask would cost more
// than the lookup), or the files found by a walk, kept in `walked`.
std::span<const QRBPoolFile* const> poolFilesOf(const QRBNestedClip& clip, const Context& context,
                                                std::vector<const QRBPoolFile*>& walked) {
    if (!clip.sourcePoolID || !context.session)
        return {};
    if (context.pool)
        return context.pool->filesOf(*clip.sourcePoolID);
    walked.clear();
    for (const QRBPoolFile& pool : context.session->poolFiles)
        if (pool.id == clip.sourcePoolID)
            walked.push_back(&pool);
    return walked;
}

}  // namespace

static_assert(sizeof(std::size_t) == 8, "a hash is scaled to the array through its 64 bits");

std::size_t PoolIndex::slotOf(std::string_view id, std::size_t hash) const {
    // The hash scaled to the array (its high bits choose the slot): the array is as long
    // as its fill asks, not rounded up to a power of two.
    const std::size_t home =
        static_cast<std::size_t>((static_cast<unsigned __int128>(hash) * slots.size()) >> 64);
    for (std::size_t at = home;; at = at + 1 == slots.size() ? 0 : at + 1) {
        const Slot& slot = slots[at];
        if (slot.count == 0)
            return at;
        if (slot.hash == hash && slot.length == id.size() && (id.empty() || std::memcmp(slot.id, id.data(), id.size()) == 0))
            return at;
    }
}

std::span<const QRBPoolFile* const> PoolIndex::filesOf(std::string_view id) const {
    if (files.empty())
        return {};
    const Slot& slot = slots[slotOf(id, std::hash<std::string_view>{}(id))];
    return std::span<const QRBPoolFile* const>(files).subspan(slot.first, slot.count);
}

PoolIndex indexPool(const QRBSession& session) {
    PoolIndex index;
    std::size_t named = 0;
    for (const QRBPoolFile& pool : session.poolFiles)
        named += pool.id ? 1 : 0;
    if (named == 0)
        return index;
    // One id a file, mostly: the array is at most seven tenths full, a lookup reads a slot or two.
    index.slots.resize(named * 10 / 7 + 1);
    std::vector<std::size_t> slotOfFile;  // by pool file, for the files that have an id
    slotOfFile.reserve(named);
    for (const QRBPoolFile& pool : session.poolFiles) {
        if (!pool.id)
            continue;
        const std::size_t hash = std::hash<std::string_view>{}(*pool.id);
        const std::size_t at = index.slotOf(*pool.id, hash);
        PoolIndex::Slot& slot = index.slots[at];
        if (slot.count == 0)
            slot = {.hash = hash, .id = pool.id->data(), .length = pool.id->size()};
        ++slot.count;
        slotOfFile.push_back(at);
    }
    // Each id's files from its place on, in pool order: `first` is moved on as they are placed.
    std::uint32_t placed = 0;
    for (PoolIndex::Slot& slot : index.slots) {
        slot.first = placed;
        placed += slot.count;
    }
    index.files.resize(named);
    std::size_t next = 0;
    for (const QRBPoolFile& pool : session.poolFiles)
        if (pool.id)
            index.files[index.slots[slotOfFile[next++]].first++] = &pool;
    for (PoolIndex::Slot& slot : index.slots)
        slot.first -= slot.count;
    return index;
}

PoolFilesByName indexRecordedPoolFiles(const QRBSession& session) {
    PoolFilesByName index;
    for (const QRBPoolFile& pool : session.poolFiles)
        if (!pool.regions.empty() || (pool.originSeconds && *pool.originSeconds != 0.0))
            index[PortableFilePath::lastComponent(pool.path)].push_back(&pool);
    return index;
}

namespace {

// Two searches for one character each (find_first_of looks up every character of the
// text in the set).
bool holdsSeparator(std::string_view text) {
    return text.find('/') != std::string_view::npos || text.find('\\') != std::string_view::npos;
}

// regionsForSource, of the clip's pool files (as poolFilesOf gives them).
std::optional<SourceRegions> regionsAmong(std::span<const QRBPoolFile* const> poolFiles, const std::string& sourceFile,
                                          const Context& context) {
    const QRBPoolFile* withRegions = nullptr;
    const QRBPoolFile* withOrigin = nullptr;
    const auto hasOrigin = [](const QRBPoolFile* file) { return file->originSeconds && *file->originSeconds != 0.0; };
    std::vector<const QRBPoolFile*> walked;
    for (const QRBPoolFile* file : poolFiles) {
        if (!file->regions.empty())
            withRegions = file;
        if (hasOrigin(file))
            withOrigin = file;
    }
    // Most sessions record neither regions nor times: with the index of such files
    // empty, no clip's file name is made to look it up.
    const bool noneRecorded = context.recordedByFileName && context.recordedByFileName->empty();
    if ((!withRegions || !withOrigin) && context.session && !noneRecorded) {
        const std::string fileName = PortableFilePath::lastComponent(sourceFile);
        std::span<const QRBPoolFile* const> named;
        if (context.recordedByFileName) {
            if (const auto hit = context.recordedByFileName->find(fileName); hit != context.recordedByFileName->end())
                named = hit->second;
        } else {
            walked.clear();
            for (const QRBPoolFile& pool : context.session->poolFiles)
                if (PortableFilePath::lastComponent(pool.path) == fileName)
                    walked.push_back(&pool);
            named = walked;
        }
        for (const QRBPoolFile* file : named) {
            if (!withRegions && !file->regions.empty())
                withRegions = file;
            if (!withOrigin && hasOrigin(file))
                withOrigin = file;
        }
    }
    if (!withRegions && !withOrigin)
        return std::nullopt;
    SourceRegions result;
    if (withOrigin)
        result.recordingTime = *withOrigin->originSeconds;
    if (withRegions) {
        result.regionFile = withRegions;
        // Region values count the file's own samples; the file plays at the session's
        // rate once prepared, so sample values are carried only when the rates agree.
        double fileRate = context.sampleRate;
        if (withRegions->sampleRateHint && *withRegions->sampleRateHint > 0)
            fileRate = static_cast<double>(*withRegions->sampleRateHint);
        else if (withRegions->audioInfo && withRegions->audioInfo->sampleRate > 0)
            fileRate = static_cast<double>(withRegions->audioInfo->sampleRate);
        const bool sameRate = fileRate == context.sampleRate;
        const auto exact = [&](double samples) -> std::optional<std::int64_t> {
            if (!sameRate || !std::isfinite(samples) || samples != std::round(samples) || std::fabs(samples) > 9.0e15)
                return std::nullopt;
            return static_cast<std::int64_t>(samples);
        };
        for (const QRBPoolFileRegion& region : withRegions->regions)
            result.regions.push_back({.name = region.name,
                                      .regionStart = region.startSamples / fileRate,
                                      .regionLength = region.lengthSamples / fileRate,
                                      .anchor = region.originSeconds,
                                      .regionExtraA = exact(region.startSamples),
                                      .regionExtraB = exact(region.lengthSamples)});
    }
    return result;
}

}  // namespace

std::optional<SourceRegions> regionsForSource(const QRBNestedClip& clip, const std::string& sourceFile,
                                              const Context& context) {
    std::vector<const QRBPoolFile*> walked;
    return regionsAmong(poolFilesOf(clip, context, walked), sourceFile, context);
}

bool overridesNameSeparatedPaths(const QRBSession& session) {
    return std::any_of(session.pathOverrides.begin(), session.pathOverrides.end(),
                       [](const auto& entry) { return holdsSeparator(entry.first); });
}

LaneLayout layOutLanes(std::vector<QRBNestedClip> clips, const std::string& trackName,
                       std::vector<std::string>& notes) {
    const auto takesOf = [](const QRBNestedClip& clip) {
        return clip.alternatives ? clip.alternatives->takes.size() : std::size_t{0};
    };
    LaneLayout layout;
    std::vector<std::size_t> comps;
    std::size_t deepest = 0;  // the most takes of a clip, less one
    for (std::size_t i = 0; i < clips.size(); ++i)
        if (takesOf(clips[i]) >= 2) {
            comps.push_back(i);
            deepest = std::max(deepest, takesOf(clips[i]) - 1);
        }
    if (comps.empty()) {
        layout.lanes.assign(clips.size(), 0);
        layout.clips = std::move(clips);
        return layout;
    }
    const auto overlaps = [](const QRBNestedClip& a, const QRBNestedClip& b) { return a.start < b.end && b.start < a.end; };

    // Each clip of fewer than two takes under a clip's takes belongs to the first such clip:
    // one that lies within the takes' span or was recorded on a lane. A clip that only
    // crosses the span's edge (a crossfade into or out of the takes) stays on the main lane.
    const auto within = [](const QRBNestedClip& inner, const QRBNestedClip& outer) {
        return outer.start <= inner.start && inner.end <= outer.end;
    };
    std::vector<std::optional<std::size_t>> under(clips.size());
    for (std::size_t i = 0; i < clips.size(); ++i) {
        if (takesOf(clips[i]) >= 2)
            continue;
        for (const std::size_t comp : comps)
            if (overlaps(clips[i], clips[comp]) && (clips[i].sourceLane || within(clips[i], clips[comp]))) {
                under[i] = comp;
                break;
            }
    }

    // The recorded lanes are kept when every take and every clip under takes records one
    // (a lane below 0 is none) and no two of them hold one lane at the same time.
    struct Claim {
        std::int64_t lane, start, end;
    };
    std::vector<Claim> claims;
    bool complete = true;
    for (const std::size_t comp : comps)
        for (const QRBTake& take : clips[comp].alternatives->takes) {
            if (take.sourceLane && *take.sourceLane >= 0)
                claims.push_back({*take.sourceLane, clips[comp].start, clips[comp].end});
            else
                complete = false;
        }
    for (std::size_t i = 0; i < clips.size(); ++i) {
        if (!under[i] || clips[i].alternatives)
            continue;
        if (clips[i].sourceLane && *clips[i].sourceLane >= 0)
            claims.push_back({*clips[i].sourceLane, clips[i].start, clips[i].end});
        else
            complete = false;
    }
    bool clash = false;
    for (std::size_t a = 0; a < claims.size() && !clash; ++a)
        for (std::size_t b = a + 1; b < claims.size() && !clash; ++b)
            clash = claims[a].lane == claims[b].lane && claims[a].start < claims[b].end && claims[b].start < claims[a].end;
    const bool recorded = complete && !clash;
    if (!recorded && !claims.empty())
        notes.push_back("Track '" + trackName + "': comp lane provenance was incomplete or conflicting \xE2\x80\x94 lanes "
                        "were compacted (original layout not restored)");

    // The lanes of the clips under takes: recorded, or packed below the takes first-fit.
    std::vector<std::int64_t> underLane(clips.size(), 0);
    const auto firstTakeLane = static_cast<std::int64_t>(deepest) + 1;
    if (recorded) {
        for (std::size_t i = 0; i < clips.size(); ++i)
            if (under[i])
                underLane[i] = clips[i].sourceLane.value_or(firstTakeLane);
    } else {
        std::vector<std::size_t> grouped;
        for (std::size_t i = 0; i < clips.size(); ++i)
            if (under[i])
                grouped.push_back(i);
        std::stable_sort(grouped.begin(), grouped.end(),
                         [&](std::size_t a, std::size_t b) { return clips[a].start < clips[b].start; });
        std::vector<std::int64_t> slotEnds;
        for (const std::size_t i : grouped) {
            std::size_t slot = 0;
            while (slot < slotEnds.size() && slotEnds[slot] > clips[i].start)
                ++slot;
            if (slot == slotEnds.size())
                slotEnds.push_back(clips[i].end);
            else
                slotEnds[slot] = clips[i].end;
            underLane[i] = firstTakeLane + static_cast<std::int64_t>(slot);
        }
    }

    // The takes and the main-lane clips in order of start; each clip's takes, then the
    // clips under them. Each clip and take goes to the layout once, so each is moved there.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < clips.size(); ++i)
        if (!under[i])
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return clips[a].start < clips[b].start; });
    for (const std::size_t i : order) {
        QRBNestedClip& clip = clips[i];
        if (takesOf(clip) < 2) {
            layout.clips.push_back(std::move(clip));
            layout.lanes.push_back(0);
            continue;
        }
        auto& takes = clip.alternatives->takes;
        const std::size_t playing = clip.alternatives->activeTakeIndex < 1
                                        ? 0
                                        : std::min(static_cast<std::size_t>(clip.alternatives->activeTakeIndex),
                                                   takes.size() - 1);
        for (std::size_t t = 0; t < takes.size(); ++t) {
            QRBNestedClip take = std::move(takes[t].clip);
            take.alternatives.reset();
            take.start = clip.start;
            take.end = clip.end;
            take.exactStartSamples = clip.exactStartSamples;
            take.exactEndSamples = clip.exactEndSamples;
            if (!take.name && takes[t].name)
                take.name = takes[t].name;
            // Only the take that plays sounds; the others wait on their lanes.
            take.muted = t != playing || clip.muted;
            layout.clips.push_back(std::move(take));
            layout.lanes.push_back(recorded && takes[t].sourceLane ? *takes[t].sourceLane : static_cast<std::int64_t>(t));
        }
        for (std::size_t j = 0; j < clips.size(); ++j)
            if (under[j] == i) {
                layout.clips.push_back(std::move(clips[j]));
                layout.lanes.push_back(underLane[j]);
            }
    }
    return layout;
}

std::map<std::size_t, Crossfade> pairCrossfades(std::vector<QRBNestedClip>& clips, bool inactivePlaylist,
                                               const std::vector<std::int64_t>* lanes) {
    // How far a crossfade's ends may lie from the clip edges it joins, in samples.
    constexpr std::int64_t kReach = 2000;
    const auto within = [](std::int64_t value, std::int64_t low, std::int64_t high) {
        return low <= value && value <= high;
    };
    const auto onMainLane = [&](std::size_t i) { return !lanes || (i < lanes->size() && (*lanes)[i] == 0); };
    std::map<std::size_t, Crossfade> paired;
    for (std::size_t i = 0; i + 1 < clips.size(); ++i) {
        if (!onMainLane(i) || !onMainLane(i + 1))
            continue;
        QRBNestedClip& left = clips[i];
        QRBNestedClip& right = clips[i + 1];
        // Only the first crossfade that fits is weighed; a rejected one is not replaced by another.
        const auto candidate = std::find_if(left.fades.begin(), left.fades.end(), [&](const QRBFade& fade) {
            return fade.direction == "crossfade" &&
                   (inactivePlaylist ||
                    within(right.start, detail::saturatingSubtract(fade.start, kReach),
                           detail::saturatingAdd(detail::saturatingAdd(fade.start, fade.duration), kReach)));
        });
        if (candidate == left.fades.end())
            continue;
        const std::int64_t s = candidate->start;
        const std::int64_t e = detail::saturatingAdd(s, candidate->duration);
        const std::int64_t low = detail::saturatingSubtract(s, kReach);
        const std::int64_t high = detail::saturatingAdd(e, kReach);
        if (!(s < e) || !within(left.end, low, high) || !within(right.start, low, high))
            continue;
        if (std::none_of(right.fades.begin(), right.fades.end(),
                         [&](const QRBFade& fade) { return fade.direction == "crossfade" && fade.start == s; }))
            continue;
        const std::int64_t backwards = right.start > s ? right.start - s : 0;
        const auto hasSource = [](const QRBNestedClip& clip) { return clip.sourceFile && !clip.sourceFile->empty(); };
        if (!hasSource(left) || !hasSource(right) || right.sourceIn < backwards)
            continue;
        // The exact positions move with the whole ones, or the clips would be placed where they were.
        if (left.end < e) {
            left.end = e;
            if (left.exactEndSamples)
                left.exactEndSamples = std::max(*left.exactEndSamples, static_cast<double>(e));
        }
        if (backwards > 0) {
            right.start = s;
            right.sourceIn -= backwards;
            if (right.exactStartSamples) {
                const double moved = *right.exactStartSamples - static_cast<double>(s);
                right.exactStartSamples = static_cast<double>(s);
                if (right.exactSourceInSamples)
                    right.exactSourceInSamples = *right.exactSourceInSamples - moved;
            } else if (right.exactSourceInSamples) {
                right.exactSourceInSamples = *right.exactSourceInSamples - static_cast<double>(backwards);
            }
        }
        Crossfade crossfade{.form = candidate->crossfadeForm, .start = s};
        if (candidate->crossfadeForm || candidate->curveSlope == "equal_gain") {
            crossfade.curve = "equal_gain";
        } else {
            const double mid = candidate->crossfadeMid.value_or(0.5);
            crossfade.mid = std::isnan(mid) || mid < 0 ? 0.0 : std::min(mid, 1.0);
        }
        paired[i + 1] = crossfade;
    }
    return paired;
}

void applyClipFades(const QRBNestedClip& clip, double sampleRate, bool inVersion, CPRClipAttrs& attributes) {
    for (const QRBFade& fade : clip.fades) {
        const bool in = fade.direction == "fade_in";
        if (!in && fade.direction != "fade_out")
            continue;
        const double length = fade.exactDurationSamples.value_or(static_cast<double>(fade.duration)) / sampleRate;
        const std::string shape = fade.presetType.value_or("spline");
        const std::string curve = !inVersion && fade.curveSlope == "equal_power" ? "equal_power" : "linear";
        std::optional<std::int64_t> preset;
        if (!inVersion && curve == "equal_power") {
            preset.reset();
        } else if (fade.crossfadeForm) {
            preset = *fade.crossfadeForm;
        } else if (fade.curveSlope == "s_curve") {
            preset = 5;
        } else if (!std::isnan(fade.shape) && std::fabs(fade.shape) < 0.15) {
            preset.reset();
        } else if (fade.shape >= 1.5) {
            preset = 8;
        } else if (fade.shape >= 0.75) {
            preset = 7;
        } else if (fade.shape > 0) {
            preset = 6;
        } else if (fade.shape <= -1.5) {
            preset = 1;
        } else if (fade.shape <= -0.75) {
            preset = 2;
        } else {
            preset = 3;
        }
        if (in) {
            attributes.fadeInLength = length;
            attributes.fadeInShapeType = shape;
            attributes.fadeInCurve = curve;
            attributes.fadeInShape = preset;
        } else {
            attributes.fadeOutLength = length;
            attributes.fadeOutShapeType = shape;
            attributes.fadeOutCurve = curve;
            attributes.fadeOutShape = preset;
        }
    }
}

namespace {

// locateMedia, among the clip's pool files (as poolFilesOf gives them).
MediaLocation locateAmong(std::span<const QRBPoolFile* const> poolFiles, const std::string& sourceFile,
                          const Context& context) {
    const auto exists = [&](const std::string& path) {
        if (!context.fileChecks) return isFile(path);
        // One lookup of the long path whether it was asked before or not.
        const auto [known, added] = context.fileChecks->try_emplace(path, false);
        if (added) known->second = isFile(path);
        return known->second;
    };
    // Each candidate is asked about as it is found, and the first that exists ends the
    // search before the later ones are looked up: every clip asks, and a prepared
    // session's overrides name its file at once. The candidates are the session's own
    // texts, not copies of them.
    const std::string* first = nullptr;  // named when no candidate exists
    std::optional<MediaLocation> found;
    std::string made;
    // A candidate whose text was asked about before in the same search is not asked again:
    // it would give the same answer, none (a clip's pool file and the clip itself mostly
    // record one text).
    std::array<const std::string*, 8> asked{};
    std::size_t askedCount = 0;
    const auto foundAt = [&](const std::string& candidate) {
        if (!first)
            first = &candidate;
        if (std::any_of(asked.begin(), asked.begin() + static_cast<std::ptrdiff_t>(askedCount),
                        [&](const std::string* earlier) { return *earlier == candidate; }))
            return false;
        if (askedCount < asked.size())
            asked[askedCount++] = &candidate;
        if (PortableFilePath::isAbsolute(candidate)) {
            if (exists(candidate))
                found = MediaLocation{.path = candidate, .found = true};
        } else if (context.audioFolder) {
            std::string inFolder =
                QrbCprMediaPrep::appendedPath(*context.audioFolder, PortableFilePath::normalize(candidate, made));
            if (exists(inFolder))
                found = MediaLocation{.path = std::move(inFolder), .found = true};
        }
        return found.has_value();
    };
    std::string madeName;
    std::string madeStem;
    const auto [nameView, stemView] = PortableFilePath::lastComponentAndStem(sourceFile, madeName, madeStem);
    if (const QRBSession* session = context.session) {
        // The overrides, a pool file or two, the absolute paths. A table that is empty is
        // not asked (nor are its keys made).
        const bool overrides = !session->pathOverrides.empty();
        const bool absolutes = !session->audioAbsPaths.empty();
        const std::string fileName = overrides || absolutes ? std::string(nameView) : std::string();
        const std::string stem = overrides || absolutes ? std::string(stemView) : std::string();
        const std::array<const std::string*, 3> keys{&sourceFile, &fileName, &stem};
        // A key that holds a separator is not looked for among overrides that name none so.
        if (overrides)
            for (const std::string* key : keys) {
                if (!context.separatedOverrideNames && holdsSeparator(*key))
                    continue;
                if (const auto hit = session->pathOverrides.find(*key);
                    hit != session->pathOverrides.end() && foundAt(hit->second))
                    return std::move(*found);
            }
        for (const QRBPoolFile* pool : poolFiles)
            if (foundAt(pool->path))
                return std::move(*found);
        if (absolutes)
            for (const std::string* key : keys)
                if (const auto hit = session->audioAbsPaths.find(*key);
                    hit != session->audioAbsPaths.end() && foundAt(hit->second))
                    return std::move(*found);
    }
    std::string inAudioFolder;
    if (context.audioFolder) {
        inAudioFolder = QrbCprMediaPrep::appendedPath(*context.audioFolder, nameView);
        if (foundAt(inAudioFolder))
            return std::move(*found);
    }
    if (foundAt(sourceFile))
        return std::move(*found);
    return {.path = *first, .found = false};
}

}  // namespace

MediaLocation locateMedia(const QRBNestedClip& clip, const std::string& sourceFile, const Context& context) {
    std::vector<const QRBPoolFile*> walked;
    return locateAmong(poolFilesOf(clip, context, walked), sourceFile, context);
}

namespace {

// The clips of a track, read from a track kept as it is, or taken from one handed over.
template <class Track>
Result projectClips(Track& track, const std::string& trackName, const std::string& format, const Context& context,
                    ColourRegistry& colours) {
    Result result;
    const double rate = context.sampleRate;
    const std::string shownTrack = track.name.empty() ? "Track" : track.name;
    const auto plan = planSequences(track);
    // The playlists left beside the clips are those clips' takes (REAPER item takes come
    // so). Unless the clips carry them as takes already, a playlist clip of a clip's very
    // span becomes a take of that clip, written on a lane below it; the rest is named.
    const bool carriedAsTakes = std::any_of(track.clips.begin(), track.clips.end(), [](const QRBNestedClip& clip) {
        return clip.alternatives && clip.alternatives->takes.size() >= 2;
    });
    const std::vector<const QRBPlaylist*> besideTheClips =
        carriedAsTakes ? std::vector<const QRBPlaylist*>{} : plan.besideTheClips;
    std::vector<std::vector<CPRClipSpec>> placed(plan.sequences.size());
    std::vector<const QRBPoolFile*> walked;  // a clip's pool files, when the pool has no index

    for (std::size_t s = 0; s < plan.sequences.size(); ++s) {
        const bool active = s == plan.active;
        // The source of the nearest earlier clip, in the active sequence: a clip of `sequence`,
        // which holds its clips until the sequence is placed.
        const std::string* carried = nullptr;
        std::vector<QRBNestedClip> sequence;
        sequence.reserve(plan.sequences[s].clips.size());
        for (auto* clip : plan.sequences[s].clips) {
            if constexpr (std::is_const_v<Track>)
                sequence.push_back(*clip);
            else
                sequence.push_back(std::move(*clip));  // no sequence but this one holds it
        }
        // The takes of the sequence that plays lie on lanes; a version that does not play
        // keeps each clip as it plays.
        std::vector<std::int64_t> lanes(sequence.size(), 0);
        if (active) {
            takePlaylistsBesideTheClips(sequence, besideTheClips, shownTrack, result.notes);
            LaneLayout layout = layOutLanes(std::move(sequence), trackName, result.notes);
            sequence = std::move(layout.clips);
            lanes = std::move(layout.lanes);
        }
        const std::map<std::size_t, Crossfade> crossfades = pairCrossfades(sequence, !active, &lanes);
        // The clip placed last: a crossfade joins a clip to it only when it is the one before
        // in the sequence and neither was trimmed.
        std::optional<std::size_t> previousPlaced;
        bool previousTrimmed = false;
        placed[s].reserve(sequence.size());
        for (std::size_t index = 0; index < sequence.size(); ++index) {
            const QRBNestedClip& clip = sequence[index];
            const double start = clip.exactStartSamples.value_or(static_cast<double>(clip.start));
            const double end = clip.exactEndSamples.value_or(static_cast<double>(clip.end));
            double offset = clip.exactSourceInSamples.value_or(static_cast<double>(clip.sourceIn));
            double length = end - start;

            if (clip.sourceFile && length >= 0 && std::round(length) < 1) {
                const std::string fileFallback = PortableFilePath::lastComponent(*clip.sourceFile);
                result.notes.push_back("Clip '" + clipLabel(clip, fileFallback) + "' on '" + shownTrack + "' spans " +
                                       formatted("%.2f", length) + " samples at " + formatted("%.0f", rate) +
                                       " Hz — less than one sample, so it carries no audio and cannot be placed; skipped");
                continue;
            }
            const std::string* source = nullptr;
            if (clip.sourceFile && !clip.sourceFile->empty()) {
                source = &*clip.sourceFile;
                if (active)
                    carried = source;
            } else if (active && carried) {
                source = carried;
            } else {
                result.notes.push_back("Clip '" + clip.name.value_or("?") + "' on '" + trackName +
                                       "' has no source file — skipped");
                continue;
            }
            const std::string& sourceFile = *source;
            // The clip's pool files, found once for the search, its regions and its name.
            const std::span<const QRBPoolFile* const> clipPool = poolFilesOf(clip, context, walked);
            const MediaLocation media = locateAmong(clipPool, sourceFile, context);
            const std::string fileName = PortableFilePath::lastComponent(sourceFile);
            // Made for a note only: most clips get none.
            const auto label = [&] { return clipLabel(clip, fileName); };

            bool trimmed = false;
            if (media.found && active) {
                try {
                    const WAVMerger::WAVInfo header = WAVMerger::readWAVInfo(media.path);
                    const double ratio = static_cast<double>(header.sampleRate) / rate;
                    const double available = static_cast<double>(header.frameCount) - offset * ratio;
                    if (available <= -0.5) {
                        result.notes.push_back("Clip '" + label() + "' on '" + trackName +
                                               "': source window starts past the end of " + fileName + " — skipped");
                        continue;
                    }
                    if (length * ratio - available > 0.5) {
                        length = std::max(available, 0.0) / ratio;
                        trimmed = true;
                        result.notes.push_back("Clip '" + label() + "' on '" + trackName + "' overruns " + fileName +
                                               " — trimmed to the available source length");
                    }
                } catch (const std::exception&) {
                    // Not a WAV-family file: no window to check.
                }
            }
            if (!media.found) {
                const std::int64_t needed = clip.end - clip.start + clip.sourceIn;
                result.missingMedia.push_back(
                    {.version = s,
                     .clip = placed[s].size(),
                     .placeholder = {.channels = QRBToSteinbergTrackAdapter::channelCountForFormat(format),
                                     .sampleRate = rate,
                                     .bitDepth = context.session && context.session->bitDepth ? *context.session->bitDepth : 24,
                                     .sampleCount = needed},
                     .activeSequence = active});
            }

            if (const auto recorded = regionsAmong(clipPool, sourceFile, context)) {
                const std::string key = PortableFilePath::normalize(media.path);
                for (const CPRTakeRegionSpec& region : recorded->regions)
                    CPRSessionSpecs::registerTakeRegion(result.takeRegions, key, region);
                if (recorded->regionFile)
                    result.recordedFiles.insert(recorded->regionFile);
                if (recorded->recordingTime)
                    result.recordingTimes.try_emplace(key, *recorded->recordingTime);
            }

            // Made in its place: nothing below skips the clip.
            CPRClipSpec& spec = placed[s].emplace_back();
            spec.mediaPath = media.path;
            spec.clipName = [&] {
                for (const QRBPoolFile* pool : clipPool)
                    if (pool->name && !pool->name->empty())
                        return PortableFilePath::fileStem(*pool->name);
                return PortableFilePath::fileStem(fileName);
            }();
            spec.startSeconds = start / rate;
            spec.durationSeconds = length / rate;
            spec.sourceInSeconds = offset / rate;
            if (clip.exactSyncOffsetSamples)
                spec.syncOffsetSeconds = *clip.exactSyncOffsetSamples / rate;
            else if (clip.syncOffsetSamples)
                spec.syncOffsetSeconds = static_cast<double>(*clip.syncOffsetSamples) / rate;
            spec.gainDb = clip.gainDB.value_or(0.0);
            if (clip.name && !clip.name->empty())
                spec.documentClipName = *clip.name;
            if (track.isTickBased) {
                if (clip.tickPosition)
                    spec.startTicks = static_cast<double>(*clip.tickPosition) / kTicksPerProjectTick;
                else if (context.timeline)
                    spec.startTicks = CPRTempoMap::tickAtSeconds(start / rate, context.timeline->tempoAnchors,
                                                                 context.timeline->initialTempo);
            }

            CPRClipAttrs attributes;
            attributes.muted = clip.muted;
            attributes.colorIndex = colourOf(clip, context.session, colours);
            if (clip.name && !clip.name->empty())
                attributes.name = clip.name;
            applyClipFades(clip, rate, !active, attributes);
            if (clip.gainBreakpoints && !clip.gainBreakpoints->empty()) {
                std::vector<CPRAutomationPoint> envelope;
                for (const QRBBreakpoint& point : *clip.gainBreakpoints)
                    envelope.push_back({.seconds = static_cast<double>(point.position) / rate, .value = point.value});
                attributes.volumeEnvelope = std::move(envelope);
                spec.poolKey = envelopeKey(media.path, *clip.gainBreakpoints);
            }
            // The crossfade from the clip before, nested in that clip's event by the writer.
            const auto into = crossfades.find(index);
            const auto outOf = crossfades.find(index + 1);
            const bool joined = into != crossfades.end() && index > 0 && previousPlaced == index - 1 &&
                                !previousTrimmed && !trimmed;
            if (joined) {
                attributes.crossfadeCurve = into->second.curve;
                attributes.crossfadeMid = into->second.mid;
                attributes.crossfadeForm = into->second.form;
                // Inside a chain only the crossfade shapes a fade; a preset stays on an outer edge.
                bool dropped = attributes.fadeInShape.has_value();
                attributes.fadeInShape.reset();
                if (outOf != crossfades.end() && !trimmed && attributes.fadeOutShape) {
                    attributes.fadeOutShape.reset();
                    dropped = true;
                }
                if (dropped)
                    result.notes.push_back("Clip '" + clip.name.value_or("?") + "' on '" + trackName +
                                           "': fade preset next to a crossfade downgraded to the default shape because "
                                           "it is inside the crossfade chain rather than on an outer edge");
            } else if (into != crossfades.end()) {
                result.notes.push_back("Clip '" + label() + "' on '" + trackName + "': its crossfade with the clip before " +
                                       (trimmed || previousTrimmed ? "is not written because a clip of the pair was "
                                                                     "trimmed to the end of its media"
                                                                   : "is not written because the clip before was skipped") +
                                       "; the clips overlap with their own fades");
            }
            const auto carriedCrossfade = [&](const QRBFade& fade) {
                return (joined && fade.start == into->second.start) ||
                       (outOf != crossfades.end() && !trimmed && fade.start == outOf->second.start);
            };
            if (std::any_of(clip.fades.begin(), clip.fades.end(), [&](const QRBFade& fade) {
                    return fade.direction == "crossfade" && !carriedCrossfade(fade);
                }))
                result.notes.push_back("Clip '" + label() + "' on '" + trackName +
                                       "': its crossfade is written as an overlap without the crossfade's curve");
            if (clip.alternatives && clip.alternatives->takes.size() > 1)
                result.notes.push_back("Clip '" + label() + "' on '" + trackName + "': " +
                                       std::to_string(clip.alternatives->takes.size() - 1) +
                                       " take(s) besides the one that plays are not written (a Track Version that "
                                       "does not play holds no lanes)");
            attributes.tailSlotValue = lanes[index];
            if (!CPRSessionSpecs::isDefault(attributes) || attributes.name)
                spec.attributes = std::move(attributes);
            previousPlaced = index;
            previousTrimmed = trimmed;
        }
    }

    if (plan.sequences.size() <= 1) {
        result.clips = placed.empty() ? std::vector<CPRClipSpec>{} : std::move(placed.front());
        return result;
    }
    for (std::size_t s = 0; s < plan.sequences.size(); ++s)
        result.versions.push_back(
            {.name = plan.sequences[s].name, .isActive = s == plan.active, .clips = std::move(placed[s])});
    return result;
}

}  // namespace

Result projectAudioClips(const QRBTrack& track, const std::string& trackName, const std::string& format,
                         const Context& context, ColourRegistry& colours) {
    return projectClips(track, trackName, format, context, colours);
}

Result projectAudioClips(QRBTrack&& track, const std::string& trackName, const std::string& format,
                         const Context& context, ColourRegistry& colours) {
    return projectClips(track, trackName, format, context, colours);
}

}  // namespace QRBToSteinbergAudioAdapter
