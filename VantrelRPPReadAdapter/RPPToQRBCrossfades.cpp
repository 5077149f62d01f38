#include "VantrelRPPReadAdapter/RPPToQRBAdapter.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace RPPToQRBAdapter {
namespace {

// True when the fade goes in the direction named by the literal. Its length
// is known here, so the bytes are compared in place rather than through a call,
// as every clip of a session has its fades looked through several times.
template <std::size_t N>
bool goes(const QRBFade& fade, const char (&direction)[N]) {
    return fade.direction.size() == N - 1 && std::memcmp(fade.direction.data(), direction, N - 1) == 0;
}

template <std::size_t N>
const QRBFade* firstFade(const QRBNestedClip& clip, const char (&direction)[N]) {
    const auto found =
        std::find_if(clip.fades.begin(), clip.fades.end(), [&](const QRBFade& fade) { return goes(fade, direction); });
    return found == clip.fades.end() ? nullptr : &*found;
}

// What a crossfade between two neighbours holds. Both neighbouring fades exist
// when it is made (see classify); the earlier item's fade-out gives the
// crossfade its shape family and curvature.
struct Crossfade {
    std::int64_t start = 0;
    std::int64_t duration = 0;
    bool power = false;
    double curvature = 0.0;
};

Crossfade crossfadeBetween(const QRBFade& fadeOut, std::int64_t start, std::int64_t overlap) {
    return Crossfade{.start = start,
                     .duration = overlap,
                     .power = fadeOut.curveSlope == "equal_power" || fadeOut.curveSlope == "s_curve",
                     .curvature = std::clamp(fadeOut.curvature, -2.0, 2.0)};
}

// The record of `crossfade`, as a fresh one would hold it. A record made over
// keeps its texts' room (a session has a crossfade for nearly every item, and
// each clip of a pair has its own record): every field is set, none left from
// the fade it was.
void makeCrossfade(QRBFade& fade, const Crossfade& crossfade) {
    fade.sourceIndex = -1;
    fade.direction.assign("crossfade");
    fade.start = crossfade.start;
    fade.duration = crossfade.duration;
    const std::string_view family = crossfade.power ? "equal_power" : "equal_gain";
    if (fade.curveSlope) {
        fade.curveSlope->assign(family);
    } else {
        fade.curveSlope.emplace(family);
    }
    fade.shape = 0.0;
    fade.curvature = crossfade.curvature;
    fade.crossfadeMid.reset();
    fade.exactDurationSamples.reset();
    fade.crossfadeForm.reset();
    fade.presetType.reset();
    fade.region.reset();
}

// The fades of `direction` taken out and `crossfade` put last, as erasing them
// and appending it would. Nearly every clip of a session that crossfades has
// one such fade: its record is made over into the crossfade, instead of one
// record destroyed and another copied in.
template <std::size_t N>
void replaceWithCrossfade(std::vector<QRBFade>& fades, const char (&direction)[N], const Crossfade& crossfade) {
    const auto kept =
        std::remove_if(fades.begin(), fades.end(), [&](const QRBFade& fade) { return goes(fade, direction); });
    if (kept == fades.end()) {
        makeCrossfade(fades.emplace_back(), crossfade);
        return;
    }
    makeCrossfade(*kept, crossfade);
    fades.erase(kept + 1, fades.end());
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
        const Crossfade crossfade = crossfadeBetween(*firstFade(previous, "fade_out"), current.start, overlap);
        replaceWithCrossfade(previous.fades, "fade_out", crossfade);
        replaceWithCrossfade(current.fades, "fade_in", crossfade);
    }
    return clips;
}

}  // namespace RPPToQRBAdapter
