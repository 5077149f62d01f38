/*
 * Spreads a track whose clips overlap other than as crossfaded neighbours over several tracks, one
 * per lane. splitPTXLaneTracks passes each plain track through dedupeIdenticalClips, has
 * assignPTXClipLanes give every clip a lane, and turns crossfades into single fades, because
 * crossfaded partners are placed on different lanes. Tracks without such a conflict pass through
 * as they came. isPTXCrossfadePair, which tells a crossfade from a conflict, also drives the
 * overlap cutting in the clip projection, so a change to it affects both.
 */
#include "VantrelPTXTargetProjection/PTXLaneTracks.h"

#include "VantrelCore/Model/QRBChannelFormats.h"
#include "VantrelPTXTargetProjection/PTXClipProjection.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <numeric>
#include <set>
#include <string>

namespace {

bool isSplitCandidate(const QRBTrack& track) {
    // Only a track with one flat clip list qualifies. Video, MIDI, playlists or alternatives rule
    // it out, and so does a single clip that carries a source lane, comp freshness, playlist name
    // or alternatives of its own.
    if (track.kind == QRBTrackKind::video || !track.midiClips.empty() || !track.midiPlaylists.empty() ||
        !track.playlists.empty() || track.alternatives)
        return false;
    if (track.playlistOrder && track.playlistOrder->size() >= 2)
        return false;
    if (track.clips.size() < 2)
        return false;
    return std::none_of(track.clips.begin(), track.clips.end(), [](const QRBNestedClip& clip) {
        return clip.alternatives || clip.sourceLane || clip.compFreshness || clip.playlistName;
    });
}

std::string laneName(const std::string& name, std::int64_t lane) {
    // At least two digits: lane 2 of "Gtr" is "Gtr_Lane02", lane 100 is "Gtr_Lane100".
    char digits[24];
    std::snprintf(digits, sizeof digits, "%02lld", static_cast<long long>(lane));
    return name + "_Lane" + digits;
}

// a * r / (a + b) without overflow, truncated toward zero.
std::int64_t scaled(std::int64_t a, std::int64_t r, std::int64_t sum) {
    return static_cast<std::int64_t>(static_cast<__int128>(a) * r / sum);
}

}  // namespace

bool hasCrossfadeFade(const QRBNestedClip& clip) {
    return std::any_of(clip.fades.begin(), clip.fades.end(),
                       [](const QRBFade& fade) { return fade.direction == "crossfade"; });
}

std::vector<std::size_t> sortedClipIndicesByStart(const std::vector<QRBNestedClip>& clips) {
    // Sorts indices and not clips, so results can be stored by the clip's place in the input;
    // clips with equal starts keep their list order.
    std::vector<std::size_t> order(clips.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return clips[a].start < clips[b].start; });
    return order;
}

namespace {

// True when one of the clip's crossfade fades lies (at least in part) where
// the two clips overlap, from `from` to `to`: a crossfade with another
// neighbour joins nothing here.
bool crossfadesWithin(const QRBNestedClip& clip, std::int64_t from, std::int64_t to) {
    // Both edges count: for an overlap of 900-1000, a fade that ends exactly at 900 or starts at
    // 1000 is accepted. A negative duration is treated as zero.
    return std::any_of(clip.fades.begin(), clip.fades.end(), [&](const QRBFade& fade) {
        return fade.direction == "crossfade" && fade.start <= to && fade.start + std::max<std::int64_t>(fade.duration, 0) >= from;
    });
}

}  // namespace

bool isPTXCrossfadePair(const std::vector<QRBNestedClip>& clips, const std::vector<std::size_t>& order, std::size_t i) {
    // Expects `order` sorted by start and i + 1 within it. The crossfade may sit on either clip,
    // but neither clip may be muted.
    const QRBNestedClip& a = clips[order[i]];
    const QRBNestedClip& b = clips[order[i + 1]];
    if (!(b.start < a.end) || a.muted || b.muted)
        return false;
    const auto overlapEnd = std::min(a.end, b.end);
    if (!crossfadesWithin(a, b.start, overlapEnd) && !crossfadesWithin(b, b.start, overlapEnd))
        return false;
    // The clips next to the pair must stay out of its overlap. With crossfaded A 0-1000, B
    // 900-2000 and C 950-3000, A-B fails because C starts before 1000, and B-C fails because A
    // ends after 950.
    if (i > 0 && b.start < clips[order[i - 1]].end)
        return false;
    if (i + 2 < order.size())
        return clips[order[i + 2]].start >= a.end;
    return true;
}

namespace {

// True when the clips in `order` (one channel row's, by start) overlap other than
// as crossfaded neighbours.
bool overlapOnOneRow(const std::vector<QRBNestedClip>& clips, const std::vector<std::size_t>& order) {
    const std::size_t n = order.size();
    std::vector<bool> crossfade(n, false);
    for (std::size_t i = 0; i + 1 < n; ++i)
        crossfade[i] = isPTXCrossfadePair(clips, order, i);
    // Compares every pair on the row, since a long clip can reach past its direct neighbour. Only
    // direct neighbours can be excused as a crossfade.
    for (std::size_t i = 1; i < n; ++i) {
        const QRBNestedClip& a = clips[order[i - 1]];
        for (std::size_t j = i; j < n; ++j) {
            const QRBNestedClip& b = clips[order[j]];
            if (a.start < b.end && b.start < a.end && !(j == i && crossfade[i - 1]))
                return true;
        }
    }
    return false;
}

}  // namespace

std::optional<std::vector<std::int64_t>> assignPTXClipLanes(const std::vector<QRBNestedClip>& clips) {
    // Gives one lane number per clip, counted from 0 and stored by the clip's place in the input.
    // No value means that one track is enough: fewer than two clips, or no overlap beyond
    // crossfaded neighbours.
    const std::size_t n = clips.size();
    if (n < 2)
        return std::nullopt;
    const auto order = sortedClipIndicesByStart(clips);
    // Each channel row on its own: clips of one row each (split-mono pairs) crossfade
    // with the next clips of their rows, and a clip of every row plays on each.
    std::set<std::int64_t> rows;
    for (const QRBNestedClip& clip : clips)
        if (clip.chanTargetLane)
            rows.insert(*clip.chanTargetLane);
    if (rows.empty())
        rows.insert(0);
    bool conflict = false;
    for (const std::int64_t row : rows) {
        std::vector<std::size_t> onRow;
        for (const std::size_t index : order)
            if (!clips[index].chanTargetLane || *clips[index].chanTargetLane == row)
                onRow.push_back(index);
        if (overlapOnOneRow(clips, onRow)) {
            conflict = true;
            break;
        }
    }
    if (!conflict)
        return std::nullopt;
    // First fit in start order: a clip joins the first lane none of whose clips
    // still plays on one of its channel rows when it starts.
    std::vector<std::int64_t> lanes(n, 0);
    std::vector<std::vector<std::size_t>> members;
    for (const std::size_t index : order) {
        const QRBNestedClip& clip = clips[index];
        const auto fits = [&](const std::vector<std::size_t>& lane) {
            return std::none_of(lane.begin(), lane.end(), [&](std::size_t other) {
                // The clips already in a lane start no later than this one, so their ends decide.
                // Crossfades are not excused here: A 0-1000, B 900-2000 and C 950-3000 take lanes
                // 0, 1 and 2, and a clip starting at 2500 goes back to lane 0.
                return clips[other].end > clip.start && !onDistinctChannelLanes(clips[other], clip);
            });
        };
        std::size_t lane = 0;
        while (lane < members.size() && !fits(members[lane]))
            ++lane;
        if (lane == members.size())
            members.emplace_back();
        members[lane].push_back(index);
        lanes[index] = static_cast<std::int64_t>(lane);
    }
    return lanes;
}

QRBNestedClip convertLaneClipCrossfades(QRBNestedClip clip) {
    if (!hasCrossfadeFade(clip))
        return clip;
    const std::int64_t length = clip.end - clip.start;
    // Fades may fill at most the clip's length less one sample. A clip of one sample has no room,
    // so its crossfades are dropped.
    const std::int64_t room = length < 1 ? 0 : length - 1;
    // The clip's own fades come first, so that on equal length they win over converted ones below.
    std::vector<QRBFade> working;
    for (const QRBFade& fade : clip.fades)
        if (fade.direction != "crossfade")
            working.push_back(fade);
    for (const QRBFade& fade : clip.fades) {
        if (fade.direction != "crossfade")
            continue;
        const std::int64_t n = std::min(room, fade.duration);
        if (n < 1)
            continue;
        QRBFade converted = fade;
        converted.crossfadeMid.reset();
        converted.exactDurationSamples.reset();
        converted.crossfadeForm.reset();
        converted.duration = n;
        // A crossfade that starts at or before the clip covers its head and becomes a fade-in; one
        // that starts later covers its tail. A crossfade at 900 of 100 samples becomes a fade-out
        // at 900-1000 on a clip 0-1000 and a fade-in at 900-1000 on a clip 900-2000.
        if (clip.start >= fade.start) {
            converted.direction = "fade_in";
            converted.start = clip.start;
        } else {
            converted.direction = "fade_out";
            converted.start = clip.end - n;
        }
        working.push_back(converted);
    }
    std::vector<QRBFade> kept;  // one per direction, in the order directions first appear
    for (const QRBFade& fade : working) {
        auto same = std::find_if(kept.begin(), kept.end(),
                                 [&](const QRBFade& k) { return k.direction == fade.direction; });
        if (same == kept.end())
            kept.push_back(fade);
        else if (fade.duration > same->duration)
            *same = fade;
    }
    auto in = std::find_if(kept.begin(), kept.end(), [](const QRBFade& f) { return f.direction == "fade_in"; });
    auto out = std::find_if(kept.begin(), kept.end(), [](const QRBFade& f) { return f.direction == "fade_out"; });
    // Fades that would meet are shrunk in proportion. On a clip of 1000 samples the room is 999,
    // so a fade-in of 800 and a fade-out of 400 become 800 * 999 / 1200 = 666 and 333.
    if (in != kept.end() && out != kept.end() && in->duration + out->duration > room) {
        const std::int64_t a = in->duration;
        const std::int64_t b = out->duration;
        const std::int64_t a2 = scaled(a, room, a + b);
        const std::int64_t b2 = room - a2;
        // When one share shrinks to nothing, only the longer fade stays; if both are equally long,
        // the fade-in stays.
        if (a2 < 1 || b2 < 1) {
            kept.erase(a < b ? in : out);
        } else {
            in->duration = a2;
            in->start = clip.start;
            out->duration = b2;
            out->start = clip.end - b2;
        }
    }
    clip.fades = std::move(kept);
    return clip;
}

PTXLaneSplit splitPTXLaneTracks(const std::vector<QRBTrack>& tracks) {
    PTXLaneSplit split;
    std::map<std::string, std::vector<std::string>> laneNames;
    for (const QRBTrack& track : tracks) {
        if (!isSplitCandidate(track)) {
            split.tracks.push_back(track);
            continue;
        }
        // The folded list serves the lanes only. A track that turns out to need no split is passed
        // on below with its original clips.
        const auto working = dedupeIdenticalClips(track.clips, QRBChannelFormats::channelCountOrOne(track.format));
        const auto lanes = assignPTXClipLanes(working);
        const std::int64_t laneCount =
            lanes ? *std::max_element(lanes->begin(), lanes->end()) + 1 : std::int64_t{0};
        if (laneCount < 2) {
            split.tracks.push_back(track);
            continue;
        }
        std::vector<std::vector<QRBNestedClip>> byLane(static_cast<std::size_t>(laneCount));
        for (std::size_t i = 0; i < working.size(); ++i)
            byLane[static_cast<std::size_t>((*lanes)[i])].push_back(convertLaneClipCrossfades(working[i]));
        // The first lane keeps the track's name, children and other settings. The further lanes
        // follow directly after it as copies without children, so no child is listed under two
        // tracks.
        QRBTrack first = track;
        first.clips = byLane[0];
        split.tracks.push_back(std::move(first));
        std::vector<std::string> names;
        for (std::int64_t j = 2; j <= laneCount; ++j) {
            QRBTrack lane = track;
            lane.name = laneName(track.name, j);
            lane.clips = byLane[static_cast<std::size_t>(j - 1)];
            lane.children.clear();
            lane.midiClips.clear();
            lane.midiPlaylists.clear();
            lane.playlistOrder.reset();
            lane.activePlaylistIndex.reset();
            names.push_back(lane.name);
            split.tracks.push_back(std::move(lane));
        }
        laneNames[track.name] = std::move(names);
        split.expansions.push_back(PTXTrackExpansion{.trackName = track.name, .laneCount = laneCount});
    }
    if (laneNames.empty())
        return split;
    // A second pass, because a parent can come before its children in the list and the lane names
    // are known only now. With three lanes for "Gtr", the children "Gtr", "Bass" become "Gtr",
    // "Gtr_Lane02", "Gtr_Lane03", "Bass".
    for (QRBTrack& track : split.tracks) {
        std::vector<std::string> children;
        for (const std::string& child : track.children) {
            children.push_back(child);
            if (const auto found = laneNames.find(child); found != laneNames.end())
                children.insert(children.end(), found->second.begin(), found->second.end());
        }
        track.children = std::move(children);
    }
    return split;
}
