#include "VantrelRPPReadAdapter/RPPToQRBAdapter.h"

#include <algorithm>

namespace RPPToQRBAdapter {
namespace {

const QRBFade* firstFade(const QRBNestedClip& clip, std::string_view direction) {
    const auto found = std::find_if(clip.fades.begin(), clip.fades.end(),
                                    [&](const QRBFade& fade) { return fade.direction == direction; });
    return found == clip.fades.end() ? nullptr : &*found;
}

QRBFade crossfadeBetween(const QRBNestedClip& previous, const QRBNestedClip& current, std::int64_t overlap) {
    const QRBFade* neighbour = firstFade(previous, "fade_out");
    if (neighbour == nullptr) neighbour = firstFade(current, "fade_in");
    QRBFade crossfade;
    crossfade.sourceIndex = -1;
    crossfade.direction = "crossfade";
    crossfade.start = current.start;
    crossfade.duration = overlap;
    if (neighbour == nullptr) {
        crossfade.curveSlope = "equal_power";
    } else {
        const bool power = neighbour->curveSlope == "equal_power" || neighbour->curveSlope == "s_curve";
        crossfade.curveSlope = power ? "equal_power" : "equal_gain";
        crossfade.curvature = std::clamp(neighbour->curvature, -2.0, 2.0);
    }
    crossfade.shape = 0.0;
    return crossfade;
}

}  // namespace

std::vector<QRBNestedClip> linkCrossfades(std::vector<QRBNestedClip> clips) {
    if (clips.size() < 2) return clips;
    std::stable_sort(clips.begin(), clips.end(),
                     [](const QRBNestedClip& a, const QRBNestedClip& b) { return a.start < b.start; });
    for (std::size_t u = 1; u < clips.size(); ++u) {
        QRBNestedClip& previous = clips[u - 1];
        QRBNestedClip& current = clips[u];
        const std::int64_t overlap = std::min(current.end, previous.end) - current.start;
        if (overlap <= 0) continue;
        const QRBFade crossfade = crossfadeBetween(previous, current, overlap);
        std::erase_if(previous.fades, [](const QRBFade& fade) { return fade.direction == "fade_out"; });
        std::erase_if(current.fades, [](const QRBFade& fade) { return fade.direction == "fade_in"; });
        previous.fades.push_back(crossfade);
        current.fades.push_back(crossfade);
    }
    return clips;
}

}  // namespace RPPToQRBAdapter
