#pragma once

#include "VantrelCore/Model/QRBNestedClip.h"
#include "VantrelCore/Model/QRBTrack.h"
#include "VantrelPTXWrite/Spec/PTXSessionSpec.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Tracks whose plain clips overlap in a way one Pro Tools playlist cannot hold
// are divided into lane tracks: the first lane stays on the track, each further
// lane becomes a track named after it with "_Lane02", "_Lane03", ...

// True when one of the clip's fades has the direction "crossfade" (exact text).
bool hasCrossfadeFade(const QRBNestedClip& clip);

// The indices 0 ... n-1 ordered by start, equal starts by index.
std::vector<std::size_t> sortedClipIndicesByStart(const std::vector<QRBNestedClip>& clips);

// True when the clips at positions i and i + 1 of the order overlap as a
// crossfade joins them: neither muted, one carrying a crossfade fade, the clip
// before ending before the second begins and the clip after beginning after the
// first ends.
bool isPTXCrossfadePair(const std::vector<QRBNestedClip>& clips, const std::vector<std::size_t>& order, std::size_t i);

// The lane of every clip (first fit in start order) when the clips cannot share
// one playlist; nothing when they can.
std::optional<std::vector<std::int64_t>> assignPTXClipLanes(const std::vector<QRBNestedClip>& clips);

// The clip with each crossfade fade turned into a fade at its head or tail,
// one fade per direction, fade-in and fade-out fitting inside the clip.
QRBNestedClip convertLaneClipCrossfades(QRBNestedClip clip);

struct PTXLaneSplit {
    std::vector<QRBTrack> tracks;
    std::vector<PTXTrackExpansion> expansions;  // one per divided track, in track order
};

// The track list with every divided track followed by its lane tracks; folders
// list the lane tracks after each divided child.
PTXLaneSplit splitPTXLaneTracks(const std::vector<QRBTrack>& tracks);
