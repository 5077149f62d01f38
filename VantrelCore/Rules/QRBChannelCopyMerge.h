#pragma once

#include "VantrelCore/Model/QRBFade.h"
#include "VantrelCore/Model/QRBNestedClip.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Some sources hold one multichannel clip as single-channel copies: each copy
// plays one source channel (chanSourceStart) into one channel lane of the track
// (chanTargetLane) and is otherwise the same clip. Target writers fold complete
// sets of such copies back into one clip before they place clips.
namespace QRBChannelCopyMerge {

// Folds every complete set of channel copies (lanes 0...n-1 reading consecutive
// source channels, n >= 2, otherwise equal in position, source, mute, ticks,
// playlist, fades, gain and name without a short extension) into its lane-0
// copy, placed where the earliest copy stood. The merged clip plays the source
// as it is when it covers all `channelCount` channels from channel 0, else it
// names its first source channel and channel count. Every other clip comes back
// unchanged and in order. Never fails.
std::vector<QRBNestedClip> mergeChannelCopyClips(std::span<const QRBNestedClip> clips, std::int64_t channelCount);

// A text equal for equal fade lists (direction, start, duration, shape, curvature
// and curve slope of each fade); only for comparing.
std::string fadeListKey(std::span<const QRBFade> fades);

// The name without an extension of one to three characters ("Kick.wav" gives
// "Kick", ".wav" gives ""); a longer extension, a trailing "." or no "." keeps
// the name; nothing stays nothing.
std::optional<std::string> stripShortExtension(const std::optional<std::string>& name);

}  // namespace QRBChannelCopyMerge
