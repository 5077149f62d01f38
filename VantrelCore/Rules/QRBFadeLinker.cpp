#include "VantrelCore/Rules/QRBFadeLinker.h"

#include "VantrelCore/Platform/SaturatingArithmetic.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <string_view>
#include <utility>

namespace QRBFadeLinker {
namespace {

constexpr std::string_view kFadeIn = "fade_in";
constexpr std::string_view kFadeOut = "fade_out";
constexpr std::string_view kCrossfade = "crossfade";

void pullStartBack(QRBNestedClip& clip, std::int64_t crossfadeStart) {
    const std::int64_t shift = detail::saturatingSubtract(clip.start, crossfadeStart);
    const std::int64_t oldSourceIn = clip.sourceIn;
    clip.start = crossfadeStart;
    clip.sourceIn = std::max<std::int64_t>(detail::saturatingSubtract(oldSourceIn, shift), 0);
    // The sync point stays on the same source sample: it moves by what the source
    // offset actually moved, which is less than the shift when sourceIn hit 0.
    const std::int64_t moved = detail::saturatingSubtract(oldSourceIn, clip.sourceIn);
    if (clip.syncOffsetSamples) {
        clip.syncOffsetSamples = detail::saturatingAdd(*clip.syncOffsetSamples, moved);
    }
    if (clip.exactSyncOffsetSamples) {
        *clip.exactSyncOffsetSamples += static_cast<double>(moved);
    }
}

// The position maps of `fades` as buildPositionMaps makes them, holding the
// fades where they lie instead of copies of them.
struct FadeViews {
    std::map<std::int64_t, const QRBReadFade*> fadeIns;
    std::map<std::int64_t, const QRBReadFade*> fadeOuts;
};

FadeViews viewPositionMaps(std::span<const QRBReadFade> fades) {
    FadeViews maps;
    for (const QRBReadFade& fade : fades) {
        if (fade.direction == kFadeIn) {
            maps.fadeIns.insert_or_assign(fade.start, &fade);
        } else if (fade.direction == kFadeOut) {
            // A fade-out is anchored at the end of the clip it closes.
            maps.fadeOuts.insert_or_assign(fade.start, &fade);
        } else if (fade.direction == kCrossfade) {
            maps.fadeIns.insert_or_assign(fade.start, &fade);
            maps.fadeOuts.insert_or_assign(fade.resolvedEnd(), &fade);
        }
    }
    return maps;
}

// trimOverlappingClips over fade-outs by position, whatever the map holds for each.
template <class FadeOutMap>
std::int64_t trimByFadeOuts(std::vector<QRBNestedClip>& clips, const FadeOutMap& fadeOuts) {
    std::map<std::string_view, std::vector<std::size_t>> byPlaylist;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        byPlaylist[clips[i].playlistName ? std::string_view(*clips[i].playlistName) : std::string_view()].push_back(i);
    }

    std::int64_t trims = 0;
    for (auto& [playlist, indices] : byPlaylist) {
        std::stable_sort(indices.begin(), indices.end(), [&](std::size_t a, std::size_t b) {
            if (clips[a].start != clips[b].start) return clips[a].start < clips[b].start;
            return clips[a].end > clips[b].end;
        });
        for (std::size_t k = 1; k < indices.size(); ++k) {
            QRBNestedClip& a = clips[indices[k - 1]];
            const QRBNestedClip& b = clips[indices[k]];
            if (b.start >= a.end) continue;
            const auto fadeOut = fadeOuts.lower_bound(b.start);
            if (fadeOut != fadeOuts.end() && fadeOut->first <= a.end) continue;  // a fade covers the overlap
            // Clips that start together (or a successor that starts before its
            // predecessor can end at all) would leave a clip of no length; keep it whole.
            if (b.start <= a.start) continue;
            a.end = b.start;
            ++trims;
        }
    }
    return trims;
}

}  // namespace

std::int64_t snapClipsToCrossfades(std::vector<QRBNestedClip>& clips, std::span<const QRBReadFade> fades) {
    const auto isCrossfade = [](const QRBReadFade& fade) { return fade.direction == kCrossfade; };
    if (std::none_of(fades.begin(), fades.end(), isCrossfade)) return 0;
    // The clips by their ends and by their starts, kept up to date as they move: each crossfade, in the list's
    // order, finds the edges it moves without walking the whole track.
    std::multimap<std::int64_t, std::size_t> byEnd;
    std::multimap<std::int64_t, std::size_t> byStart;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        byEnd.emplace(clips[i].end, i);
        byStart.emplace(clips[i].start, i);
    }
    std::vector<std::size_t> moved;
    std::int64_t moves = 0;
    for (const QRBReadFade& fade : fades) {
        if (!isCrossfade(fade)) continue;
        const std::int64_t s = fade.start;
        const std::int64_t e = fade.resolvedEnd();
        if (e <= s) continue;
        // All ends first, then all starts, so each crossfade sees one consistent pass. An edge moved lies outside
        // the range it was found in, so no edge moves twice for one crossfade.
        moved.clear();
        const auto endsFrom = byEnd.lower_bound(s);
        const auto endsTo = byEnd.lower_bound(e);
        for (auto it = endsFrom; it != endsTo; ++it) moved.push_back(it->second);
        byEnd.erase(endsFrom, endsTo);
        for (const auto index : moved) {
            clips[index].end = e;
            byEnd.emplace(e, index);
            ++moves;
        }
        moved.clear();
        const auto startsFrom = byStart.upper_bound(s);
        const auto startsTo = byStart.upper_bound(e);
        for (auto it = startsFrom; it != startsTo; ++it) moved.push_back(it->second);
        byStart.erase(startsFrom, startsTo);
        for (const auto index : moved) {
            pullStartBack(clips[index], s);
            byStart.emplace(s, index);
            ++moves;
        }
    }
    return moves;
}

PositionMaps buildPositionMaps(std::span<const QRBReadFade> fades) {
    const FadeViews views = viewPositionMaps(fades);
    PositionMaps maps;
    for (const auto& [position, fade] : views.fadeIns) maps.fadeIns.emplace_hint(maps.fadeIns.end(), position, *fade);
    for (const auto& [position, fade] : views.fadeOuts) maps.fadeOuts.emplace_hint(maps.fadeOuts.end(), position, *fade);
    return maps;
}

std::int64_t trimOverlappingClips(std::vector<QRBNestedClip>& clips, const PositionMap& fadeOuts) {
    return trimByFadeOuts(clips, fadeOuts);
}

Linked link(std::span<const QRBNestedClip> clips, std::span<const QRBReadFade> fades, bool trimOverlaps) {
    return link(std::vector<QRBNestedClip>(clips.begin(), clips.end()), fades, trimOverlaps);
}

Linked link(std::vector<QRBNestedClip>&& clips, std::span<const QRBReadFade> fades, bool trimOverlaps) {
    Linked linked{.clips = std::move(clips)};
    linked.crossfadeEdgeAdjustments = snapClipsToCrossfades(linked.clips, fades);
    const FadeViews maps = viewPositionMaps(fades);
    if (trimOverlaps) {
        linked.overlapTrims = trimByFadeOuts(linked.clips, maps.fadeOuts);
    }
    // Clip indices rise: each match goes in at the end of its map.
    for (std::size_t i = 0; i < linked.clips.size(); ++i) {
        const auto index = static_cast<std::int64_t>(i);
        if (const auto in = maps.fadeIns.find(linked.clips[i].start); in != maps.fadeIns.end()) {
            linked.fadeInByClip.emplace_hint(linked.fadeInByClip.end(), index, in->second);
        }
        if (const auto out = maps.fadeOuts.find(linked.clips[i].end); out != maps.fadeOuts.end()) {
            linked.fadeOutByClip.emplace_hint(linked.fadeOutByClip.end(), index, out->second);
        }
    }
    return linked;
}

}  // namespace QRBFadeLinker
