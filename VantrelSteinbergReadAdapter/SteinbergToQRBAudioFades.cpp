/*
 * Turns the fade-ins and fade-outs of audio clips into fade records, and joins neighbouring fades
 * on the first lane into crossfades. Clips must arrive in lane order, because each is compared
 * only with the clip last remembered for its lane. A crossfade does not remove the earlier
 * fade-out record; it notes the record's position, and the list is closed up afterwards. Positions
 * in the record list must therefore stay fixed until any deferred fade-outs have been made and the
 * replaced ones dropped.
 */
#include "VantrelSteinbergReadAdapter/SteinbergToQRBAudioAdapter.h"

#include "VantrelSteinbergReadAdapter/detail/SteinbergImportNumbers.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace SteinbergToQRBAudioAdapter {

using SteinbergImportNumbers::rounded;

namespace {

double presetShape(std::int64_t preset) {
    static constexpr double kShapes[] = {-2.0, -1.0, -0.5, 0.0, 0.0, 0.5, 1.0, 2.0};
    // Presets count from 1, so preset 2 reads the second entry, -1.0; a number outside 1 to 8
    // gives a neutral 0.0 instead of reading past the table.
    return preset >= 1 && preset <= 8 ? kShapes[preset - 1] : 0.0;
}

// The rounded length of a fade that counts: present, finite, and longer than 0 once rounded.
std::optional<std::int64_t> countingLength(const std::optional<CPRFadeModel>& fade) {
    // This one test decides everywhere whether a fade exists: a length of 0.4 rounds to 0 and
    // makes no record, while 0.5 rounds to 1 and does.
    if (!fade) return std::nullopt;
    const auto n = rounded(fade->length);
    if (!n || *n <= 0) return std::nullopt;
    return n;
}

// The record of a fade, made in `out` (a new record where it is kept in the track's list,
// instead of made apart and moved there: every clip of a large arrangement makes one).
void fillRecord(QRBReadFade& out, const std::string& trackName, const CPRAudioEventModel& event,
                const std::optional<std::string>& laneName, std::int64_t start, std::int64_t n, const char* direction,
                const CPRFadeModel& fade) {
    auto mapped = mapFadeShape(fade.shape, fade.presetIndex);
    out.track = trackName;
    // An unnamed event leaves the region as the new record had it.
    if (!event.name.empty()) out.region = event.name;
    out.playlist = laneName;
    out.start = start;
    out.end = start + n;
    out.duration = n;
    out.direction = direction;
    out.curveSlope = std::move(mapped.curveSlope);
    out.shape = mapped.shape;
    // The unrounded length is kept beside the rounded duration, so a fade of 100.4 samples has
    // duration 100 and exact length 100.4.
    out.exactDurationSamples = fade.length;
    out.crossfadeForm = mapped.crossfadeForm;
    out.presetType = std::move(mapped.presetType);
}

// Compares unrounded values, so lengths 100.2 and 100.4 do not match though both round to 100.
// Shape and preset must be equal exactly; the tolerances absorb floating-point noise only.
bool matchingFades(const CPRFadeModel& out, const CPRFadeModel& in) {
    return std::abs(out.length - in.length) < 1e-7 && out.shape == in.shape && out.presetIndex == in.presetIndex &&
           std::abs(out.curvature - in.curvature) < 1e-9;
}

}  // namespace

MappedFadeShape mapFadeShape(CPRFadeShape shape, std::optional<std::int64_t> presetIndex) {
    // Equal power is settled first, so a preset on such a fade is ignored.
    if (shape == CPRFadeShape::equalPower) return {"equal_power", 0.0, std::nullopt, std::nullopt};
    const bool spline = shape == CPRFadeShape::spline || shape == CPRFadeShape::dampedSpline;
    // Without a preset, a spline still keeps its type name, while other shapes give an empty
    // mapping with no slope.
    if (!presetIndex)
        return spline ? MappedFadeShape{"equal_gain", 0.0, std::nullopt, std::string(cprFadeShapeName(shape))}
                      : MappedFadeShape{};
    const auto p = *presetIndex;
    // With a preset a linear fade is typed "linear", a spline by its own name.
    return {p == 5 ? "s_curve" : "equal_gain", presetShape(p), p, std::string(cprFadeShapeName(shape))};
}

std::vector<QRBReadFade> dropReplacedFades(std::vector<QRBReadFade> fades, const std::set<std::size_t>& positions) {
    // The kept fades close up in place: a track's fades are not copied to drop a few.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < fades.size(); ++i) {
        if (positions.contains(i)) continue;
        // The test avoids moving a record onto itself while nothing has been dropped yet. With
        // four fades and position 1 dropped, records 2 and 3 move to 1 and 2, and the last slot is
        // erased.
        if (kept != i) fades[kept] = std::move(fades[i]);
        ++kept;
    }
    fades.erase(fades.begin() + static_cast<std::ptrdiff_t>(kept), fades.end());
    return fades;
}

std::size_t FadeProjection::recordBound(const CPRAudioEventModel& event) {
    return (countingLength(event.fadeIn) ? 1 : 0) + (countingLength(event.fadeOut) ? 1 : 0);
}

namespace {

// The clips met so far on the lane of `laneName`: none names the first playlist, as an empty name does.
std::vector<FadeProjection::JunctionClip>& junctionsOf(FadeProjection& projection, const std::optional<std::string>& laneName) {
    // A view is enough for the lookup because the map compares transparently; a string is made
    // only when a lane is new.
    const std::string_view lane = laneName ? std::string_view(*laneName) : std::string_view();
    auto& lanes = projection.junctionsByLane;
    auto at = lanes.lower_bound(lane);
    if (at == lanes.end() || at->first != lane) at = lanes.emplace_hint(at, std::string(lane), std::vector<FadeProjection::JunctionClip>{});
    return at->second;
}

// projectPlainFades of a clip of the lane whose clips are `junctions`, which the caller has found.
std::optional<std::size_t> plainFadesOn(FadeProjection& projection, std::vector<FadeProjection::JunctionClip>& junctions,
                                        const std::string& trackName, const CPRAudioEventModel& event,
                                        const std::optional<std::string>& laneName, std::int64_t start, std::int64_t length,
                                        double exactStart, bool skipFadeIn) {
    auto& readFades = projection.readFades;
    if (const auto n = countingLength(event.fadeIn); n && !skipFadeIn)
        fillRecord(readFades.emplace_back(), trackName, event, laneName, start, *n, "fade_in", *event.fadeIn);
    std::optional<std::size_t> fadeOutIndex;
    std::optional<FadeProjection::JunctionClip::Deferred> deferred;
    if (const auto n = countingLength(event.fadeOut)) {
        // Taken before the record is added, so it is the index that record will have.
        fadeOutIndex = readFades.size();
        if (projection.deferFadeOuts) {
            // The blank record holds the place, so later positions are the same with or without
            // deferring.
            readFades.emplace_back();
            deferred = FadeProjection::JunctionClip::Deferred{&trackName, &event, &laneName};
        } else {
            fillRecord(readFades.emplace_back(), trackName, event, laneName, start + length, *n, "fade_out", *event.fadeOut);
        }
    }
    // Remembered even for a clip without fades, so that the next clip meets its direct predecessor
    // and not an older one.
    junctions.push_back({exactStart, event.length, start, start + length, event.isNested, event.fadeOut, fadeOutIndex, deferred});
    return fadeOutIndex;
}

}  // namespace

std::optional<std::size_t> FadeProjection::projectPlainFades(const std::string& trackName, const CPRAudioEventModel& event,
                                                             const std::optional<std::string>& laneName, std::int64_t start,
                                                             std::int64_t length, double exactStart, bool skipFadeIn) {
    return plainFadesOn(*this, junctionsOf(*this, laneName), trackName, event, laneName, start, length, exactStart, skipFadeIn);
}

namespace {

// The deferred fade-out of `clip`, made in its place.
void makeDeferredFadeOut(std::vector<QRBReadFade>& fades, FadeProjection::JunctionClip& clip) {
    const auto& [trackName, event, laneName] = *clip.deferredFadeOut;
    // The length is present here because a deferral is recorded only for a fade-out that counted.
    fillRecord(fades[*clip.fadeOutIndex], *trackName, *event, *laneName, clip.endSample, *countingLength(event->fadeOut),
               "fade_out", *event->fadeOut);
    // Clearing the mark makes a second finishing pass do nothing.
    clip.deferredFadeOut.reset();
}

}  // namespace

void FadeProjection::finishDeferredFadeOuts() {
    // Lane order does not matter, since each record is filled at its stored position. This must
    // run before dropReplacedFades, which shifts the positions. Fade-outs taken by a crossfade are
    // no longer marked and stay blank until dropped.
    for (auto& [lane, clips] : junctionsByLane)
        for (auto& clip : clips)
            if (clip.deferredFadeOut) makeDeferredFadeOut(readFades, clip);
}

void FadeProjection::projectFadesWithJunction(const std::string& trackName, const CPRAudioEventModel& event,
                                              const std::optional<std::string>& laneName, std::int64_t start,
                                              std::int64_t length, double exactStart) {
    auto& junctions = junctionsOf(*this, laneName);
    const auto fadeIn = countingLength(event.fadeIn);
    bool consumed = false;
    // The unrounded positions must overlap: a clip that starts exactly where the previous one ends
    // gets a plain fade-in.
    if (fadeIn && !junctions.empty() && exactStart < junctions.back().exactStart + junctions.back().length) {
        auto& previous = junctions.back();
        // Two nested clips cross without their fades being compared; any other pair needs a
        // fade-out that matches this fade-in.
        const bool crossfade = (event.isNested && previous.isNested) ||
                               (previous.fadeOut && matchingFades(*previous.fadeOut, *event.fadeIn));
        const auto overlap = std::min(previous.endSample, start + length) - std::max(previous.startSample, start);
        if (crossfade && overlap >= 0 && std::min(overlap, *fadeIn) >= 1) {
            // The crossfade is no longer than the shared stretch. With the previous clip at 0 to
            // 1000, this one at 800 to 1800 and a fade-in of 300, the overlap is 200, so it runs
            // from 800 to 1000.
            const auto k = std::min(overlap, *fadeIn);
            auto mapped = mapFadeShape(event.fadeIn->shape, event.fadeIn->presetIndex);
            // Made where it is kept, as fillRecord makes a plain fade.
            auto& out = readFades.emplace_back();
            out.track = trackName;
            if (!event.name.empty()) out.region = event.name;
            out.playlist = laneName;
            out.start = std::max(previous.startSample, start);
            out.end = out.start + k;
            out.duration = k;
            out.direction = "crossfade";
            // A crossfade always carries a slope, so an empty mapping becomes equal gain here,
            // while a plain fade leaves it unset.
            out.curveSlope = mapped.curveSlope ? std::move(*mapped.curveSlope) : std::string("equal_gain");
            out.shape = mapped.shape;
            if (event.fadeIn->shape == CPRFadeShape::equalPower) out.crossfadeMid = event.fadeIn->curvature;
            out.exactDurationSamples = static_cast<double>(k);
            out.crossfadeForm = mapped.crossfadeForm;
            out.presetType = std::move(mapped.presetType);
            // The position is noted whether the fade-out was already made or is still a blank;
            // either way the caller has to drop it.
            if (previous.fadeOutIndex) replacedFadeOuts.insert(*previous.fadeOutIndex);
            // The crossfade takes the place of the fade-out, which is never made.
            previous.deferredFadeOut.reset();
            consumed = true;
        }
    }
    // Runs last because it adds this clip to the junctions; any earlier, the clip would be
    // compared with itself. When a crossfade was made, the fade-in is skipped so that it is not
    // recorded twice.
    plainFadesOn(*this, junctions, trackName, event, laneName, start, length, exactStart, consumed);
}

void FadeProjection::appendLaneFades(const std::string& trackName, const CPRAudioEventModel& event,
                                     const std::optional<std::string>& playlistName, std::int64_t start, std::int64_t length,
                                     double exactStart) {
    if (event.laneIndex == 0) return projectFadesWithJunction(trackName, event, playlistName, start, length, exactStart);
    // Without a playlist name, lanes are numbered from 1: lane index 2 of "Vox" becomes "Vox Lane
    // 3".
    const auto playlist = playlistName.value_or(trackName + " Lane " + std::to_string(event.laneIndex + 1));
    // These clips are not remembered as junctions, so they never form crossfades, and their
    // fade-outs are made at once even when deferring is on.
    if (const auto n = countingLength(event.fadeIn))
        fillRecord(readFades.emplace_back(), trackName, event, playlist, start, *n, "fade_in", *event.fadeIn);
    if (const auto n = countingLength(event.fadeOut))
        fillRecord(readFades.emplace_back(), trackName, event, playlist, start + length, *n, "fade_out", *event.fadeOut);
}

}  // namespace SteinbergToQRBAudioAdapter
