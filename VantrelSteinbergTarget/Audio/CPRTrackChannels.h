#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The mixer channel of a saved audio track (the attribute tree of its "MAudioTrack"
// object, "VST Multitrack") rewritten in a copy of the project that holds it.
//
// A mono and a stereo audio track of one saved project (the Cubase 12 project
// "Tabidatinotoki" holds both) differ in their channel in these fields only, and in
// nothing else of the track object: the speaker lists ("Type") of the input filter's
// input and output arrangement, of the channel strip plug-ins' input and output
// arrangement, of the panner's input arrangement and of the own input bus's input and
// output arrangement (mono: [0]; stereo: [1, 2], left and right); the channel strip
// plug-ins' patcher connections (one connection of speaker 0; two of speakers 1 and 2);
// and the panner type (mono 4, stereo 2). Send, foldback and direct-routing panners of
// slots that send nowhere hold a stereo input on a mono track too and stay.
//
// Insert plug-ins are the saved project's own mixing, never a written track's: they
// are taken out (each slot keeps its RuntimeID and becomes an empty slot, State 0 and
// SlotType -1, as a track's free slots are saved) and "hasAudioInserts" goes with them
// (a saved track without inserts has none).
namespace CPRTrackChannels {

struct CPRChannelRewrite {
    bool toStereo = false;       // the channel must be mono; it becomes stereo
    bool removeInserts = true;
    // The channel must be mono; it becomes a channel of these speaker codes (as toStereo
    // does for [1, 2]), its panner of type 5, the type of a surround channel's panner.
    // No project at hand holds a surround audio track, so only test support widens a
    // channel past two speakers; the harvest takes a surround track's brick as saved.
    std::vector<std::int64_t> toSpeakers{};
    friend bool operator==(const CPRChannelRewrite&, const CPRChannelRewrite&) = default;
};

struct CPRChannelRewriteResult {
    std::vector<std::byte> project;
    std::vector<std::string> edits;  // what changed, in words (for a template's provenance)
};

// The project with the channel of the track [trackStart, trackEnd) rewritten; the
// enclosing objects' and chunks' sizes and the references behind it follow. Throws
// CPRError naming the byte when the track holds no inline channel whose attributes
// read and encode again to their own bytes, or (to stereo) when the channel is not
// the mono channel described above (a speaker list other than [0], a panner type
// other than 4, a patcher connection list of another shape).
CPRChannelRewriteResult rewriteTrackChannel(std::span<const std::byte> project, std::int64_t trackStart,
                                            std::int64_t trackEnd, const CPRChannelRewrite& rewrite);

}  // namespace CPRTrackChannels
