#include "VantrelCore/Rules/QRBFadeLinker.h"

#include "VantrelCore/Platform/SaturatingArithmetic.h"

#include <algorithm>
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
    std::int64_t moves = 0;
    for (const QRBReadFade& fade : fades) {
        if (fade.direction != kCrossfade) continue;
        const std::int64_t s = fade.start;
        const std::int64_t e = fade.resolvedEnd();
        // All ends first, then all starts, so each crossfade sees one consistent pass.
        for (QRBNestedClip& clip : clips) {
            if (clip.end >= s && clip.end < e) {
                clip.end = e;
                ++moves;
            }
        }
        for (QRBNestedClip& clip : clips) {
            if (clip.start > s && clip.start <= e) {
                pullStartBack(clip, s);
                ++moves;
            }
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
            linked.fadeInByClip.emplace_hint(linked.fadeInByClip.end(), index, *in->second);
        }
        if (const auto out = maps.fadeOuts.find(linked.clips[i].end); out != maps.fadeOuts.end()) {
            linked.fadeOutByClip.emplace_hint(linked.fadeOutByClip.end(), index, *out->second);
        }
    }
    return linked;
}

}  // namespace QRBFadeLinker
