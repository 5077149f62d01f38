#pragma once

#include "VantrelCore/Model/QRBNestedClip.h"
#include "VantrelPTXWrite/Spec/PTXClipSpecs.h"

#include <cstdint>
#include <vector>

// Clips of one document playlist as a Pro Tools playlist holds them: duplicates
// removed, overlaps resolved (neighbours joined by a crossfade keep their
// overlap, every other overlap is cut into pieces won by one clip), then each
// clip and fade as the writer's records. Pure functions.

// The writer's fade: "fade_out" is out, "crossfade" is crossfade, any other
// direction in; a curve named by its exact raw text, else standard; the shape
// rounded; a crossfade's zone starts at the fade's start.
PTXFadeSpec projectPTXFadeSpec(const QRBFade& fade);

// The clip gain envelope confined to sample positions 0 ... 4294967295, with
// points interpolated onto the edges it crosses; sorted by position (stable).
std::vector<QRBBreakpoint> normalizeClipGainEnvelope(std::vector<QRBBreakpoint> points);

// The writer's clip of one document clip.
PTXClipSpec projectPTXClipSpec(const QRBNestedClip& clip);

// The fades a piece [a, b) of the clip keeps: a fade-out when the piece ends
// with the clip, or, fitted to the piece and ending with it, when the piece is
// the last of the clip that is heard (its tail under a later clip); never a
// crossfade; any other fade when the piece starts with the clip, or, fitted to
// the piece and starting with it, when the piece is the first of the clip that
// is heard (its head under another clip).
std::vector<QRBFade> segmentFades(const QRBNestedClip& clip, std::int64_t a, std::int64_t b, bool lastPiece = false,
                                  bool firstPiece = false);

// True when both clips play on one channel row of the track each, and not the
// same: such clips share no row, whatever their times.
bool onDistinctChannelLanes(const QRBNestedClip& a, const QRBNestedClip& b);

// The clips of one playlist without overlaps other than crossfaded neighbours:
// empty clips dropped, one crossfade fade kept per crossfaded pair, other
// overlaps cut into segments won by chain members, then unmuted clips, then the
// fresher comp clip, then the later-listed clip.
std::vector<QRBNestedClip> preparePTXPlaylistClips(std::vector<QRBNestedClip> clips);

// The clips with every complete set of channel copies (one clip per channel
// lane, each playing the next source channel) folded into one clip, without
// those whose content (positions, media, fades, gain, name without a short
// extension, source channels) repeats an earlier clip's; clips that differ only
// in the channel lane they were read from are one clip, on every lane. The
// channel count is the track's.
std::vector<QRBNestedClip> dedupeIdenticalClips(const std::vector<QRBNestedClip>& clips, std::int64_t channelCount);
