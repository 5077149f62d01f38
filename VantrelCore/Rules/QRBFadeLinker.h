#pragma once

#include "VantrelCore/Model/QRBNestedClip.h"
#include "VantrelCore/Rules/QRBReadFade.h"

#include <cstdint>
#include <map>
#include <span>
#include <vector>

// Attaches flat fade records to the clips of one track and makes the clips agree
// with their crossfades. A fade takes part only when its direction is exactly
// "fade_in", "fade_out" or "crossfade"; its end is QRBReadFade::resolvedEnd().
namespace QRBFadeLinker {

// Position (samples) to the fade anchored there; a later fade replaces an earlier one.
using PositionMap = std::map<std::int64_t, QRBReadFade>;

// The fades by clip are the fades given to link where they lie (no copies), so
// those must outlive the result.
struct Linked {
    std::vector<QRBNestedClip> clips{};  // the input clips, same order, snapped and trimmed
    std::map<std::int64_t, const QRBReadFade*> fadeInByClip{};   // clip index to the fade that opens it
    std::map<std::int64_t, const QRBReadFade*> fadeOutByClip{};  // clip index to the fade that closes it
    std::int64_t crossfadeEdgeAdjustments = 0;  // clip edges moved by crossfade snapping
    std::int64_t overlapTrims = 0;              // clip ends moved by overlap trimming
};

// Snaps the clips to the crossfades, builds the position maps, trims
// overlapping clips of one playlist when `trimOverlaps` is set, and matches
// each clip with the fade-in at its start and the fade-out at its end.
Linked link(std::span<const QRBNestedClip> clips, std::span<const QRBReadFade> fades, bool trimOverlaps);
// The same, working on the given clips in place of a copy of them.
Linked link(std::vector<QRBNestedClip>&& clips, std::span<const QRBReadFade> fades, bool trimOverlaps);

// Extends every clip that ends inside a crossfade to the crossfade's end and
// pulls every clip that starts inside it back to its start (taking the source
// offset and sync offsets with it), crossfade by crossfade in input order.
// Returns the number of clip edges moved.
std::int64_t snapClipsToCrossfades(std::vector<QRBNestedClip>& clips, std::span<const QRBReadFade> fades);

// The fade-in and fade-out maps of `fades`: a crossfade opens at its start and
// closes at its end.
struct PositionMaps {
    PositionMap fadeIns{};
    PositionMap fadeOuts{};
};
PositionMaps buildPositionMaps(std::span<const QRBReadFade> fades);

// Within each playlist, ends a clip where its successor (by start, longer
// first) begins when the two overlap and no fade-out lies inside the overlap.
// A trim that would leave the clip without length is skipped, so the clip and
// its fade pairing stay as they were. Returns the number of clip ends moved.
std::int64_t trimOverlappingClips(std::vector<QRBNestedClip>& clips, const PositionMap& fadeOuts);

}  // namespace QRBFadeLinker
