#include "VantrelRPPReadAdapter/RPPToQRBAdapter.h"

#include <algorithm>

namespace RPPToQRBAdapter {
namespace {

const QRBFade* firstFade(const QRBNestedClip& clip, std::string_view direction) {
    const auto found = std::find_if(clip.fades.begin(), clip.fades.end(),
                                    [&](const QRBFade& fade) { return fade.direction == direction; });
    return found == clip.fades.end() ? nullptr : &*found;
}

// Both neighbouring fades exist when this is called (see classify); the
// earlier item's fade-out gives the crossfade its shape family and curvature.
QRBFade crossfadeBetween(const QRBFade& fadeOut, std::int64_t start, std::int64_t overlap) {
    QRBFade crossfade;
    crossfade.sourceIndex = -1;
    crossfade.direction = "crossfade";
    crossfade.start = start;
    crossfade.duration = overlap;
    const bool power = fadeOut.curveSlope == "equal_power" || fadeOut.curveSlope == "s_curve";
    crossfade.curveSlope = power ? "equal_power" : "equal_gain";
    crossfade.curvature = std::clamp(fadeOut.curvature, -2.0, 2.0);
    crossfade.shape = 0.0;
    return crossfade;
}

// Items whose ends meet in REAPER can still overlap by a fraction of a sample
// (their times are written with six decimals); REAPER plays no crossfade there,
// so an overlap shorter than one sample of the unrounded spans is none.
bool overlapsByLessThanOneSample(const QRBNestedClip& previous, const QRBNestedClip& current) {
    if (!previous.exactEndSamples || !current.exactStartSamples || !current.exactEndSamples) return false;
    return std::min(*previous.exactEndSamples, *current.exactEndSamples) - *current.exactStartSamples < 1.0;
}

bool liesWithin(const QRBNestedClip& inner, const QRBNestedClip& outer) {
    return outer.start <= inner.start && inner.end <= outer.end;
}

enum class Overlap { none, nested, ownFades, crossfade };

// A fade spans an overlap when its length is the overlap's, within the sample
// that rounding the item times and the fade length apart can cost.
bool spans(const QRBFade* fade, std::int64_t overlap) {
    return fade != nullptr && fade->duration >= overlap - 1 && fade->duration <= overlap + 1;
}

// How a clip meets its predecessor in start order. REAPER has no crossfade
// object: it plays an overlap as the two items' own fades laid over each other.
// One crossfade stands for that only where it sounds the same: the earlier item
// fades out and the later one fades in, each over exactly the overlap (what
// REAPER's own crossfade leaves). Anywhere else (no fade, a fade on one side,
// fades shorter or longer than the overlap) each clip keeps its own fades and
// the overlap stays as it is. A clip inside another is no crossfade either: the
// outer clip plays on around it with its own fades.
Overlap classify(const QRBNestedClip& previous, const QRBNestedClip& current) {
    const std::int64_t overlap = std::min(current.end, previous.end) - current.start;
    if (overlap <= 0 || overlapsByLessThanOneSample(previous, current)) return Overlap::none;
    if (liesWithin(current, previous) || liesWithin(previous, current)) return Overlap::nested;
    const bool matched = spans(firstFade(previous, "fade_out"), overlap) && spans(firstFade(current, "fade_in"), overlap);
    return matched ? Overlap::crossfade : Overlap::ownFades;
}

}  // namespace

std::vector<std::size_t> nestedClips(const std::vector<QRBNestedClip>& linked) {
    std::vector<std::size_t> positions;
    for (std::size_t u = 1; u < linked.size(); ++u) {
        if (classify(linked[u - 1], linked[u]) == Overlap::nested) positions.push_back(u);
    }
    return positions;
}

std::vector<QRBNestedClip> linkCrossfades(std::vector<QRBNestedClip> clips) {
    if (clips.size() < 2) return clips;
    const auto byStart = [](const QRBNestedClip& a, const QRBNestedClip& b) { return a.start < b.start; };
    // Items usually come in time order; a stable sort of a sorted list changes
    // nothing, so only a list out of order pays for moving its large records.
    if (!std::is_sorted(clips.begin(), clips.end(), byStart)) std::stable_sort(clips.begin(), clips.end(), byStart);
    for (std::size_t u = 1; u < clips.size(); ++u) {
        QRBNestedClip& previous = clips[u - 1];
        QRBNestedClip& current = clips[u];
        if (classify(previous, current) != Overlap::crossfade) continue;
        const std::int64_t overlap = std::min(current.end, previous.end) - current.start;
        const QRBFade crossfade = crossfadeBetween(*firstFade(previous, "fade_out"), current.start, overlap);
        std::erase_if(previous.fades, [](const QRBFade& fade) { return fade.direction == "fade_out"; });
        std::erase_if(current.fades, [](const QRBFade& fade) { return fade.direction == "fade_in"; });
        previous.fades.push_back(crossfade);
        current.fades.push_back(crossfade);
    }
    return clips;
}

}  // namespace RPPToQRBAdapter
