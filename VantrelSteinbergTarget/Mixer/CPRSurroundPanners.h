#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The surround panner of a Cubase/Nuendo channel that feeds a bus of more than two
// channels: a complete "Panner" attribute of the "VST MultiPanner" plug-in, made from a
// template attribute of the channel's source format. Its "Audio Output Arrangement" lists
// the destination's speakers, its state ("audioComponent": the bytes 78 56 34 12, the
// little-endian words 2 and 2 and the parameter count, then parameter records — u16
// kind, u32 name length with its NUL, the name, u32 number, the value — and a trailer
// whose last 8 bytes are the output speaker mask) holds the knob values little-endian.
namespace CPRSurroundPanners {

// Whether an automation lane of a channel addresses its surround panner ("pan_x",
// "pan_y", "pan_z", "rot_z", "scale_x", the divergences, "center_distribution",
// "lfe_level"). Such a lane on a channel without one would move its stereo panner: the
// surround axes share the stereo panner's parameter tags.
bool isSurroundLane(std::string_view lane);

// The VST 3 speaker mask of a bus format; none for a format without one.
std::optional<std::uint64_t> speakerMask(const std::string& format);

// Where each parameter's value lies in a MultiPanner state, by parameter name. Throws
// CPRError for a state that is not one (naming the byte where the records stop).
std::map<std::string, std::int64_t> parameterValueOffsets(std::span<const std::byte> state);

// The Panner attribute for a channel of `source` format feeding a `destination` bus: the
// template with the destination's speakers and mask, and the knobs ("x", "y" (stored
// negated), "z", "rot_z", "scale_x", "divergence_front", "divergence_rear",
// "divergence_front_rear", "center_distribution", "lfe_level", "bottom_top_divergence")
// in their parameters. Throws CPRError "routing S → D needs the MixConvert downmixer (no
// genuine template)" when a source speaker is missing from the destination, "no bus mask
// for destination 'D'", "unknown MultiPanner knob 'K'" (a knob without a parameter of the
// template), or for a template that is no MultiPanner attribute.
std::vector<std::byte> makeMultiPannerAttribute(const std::vector<std::byte>& templateAttribute, const std::string& source,
                                                const std::string& destination,
                                                const std::optional<std::map<std::string, double>>& knobs);

// The node's Panner attribute and the bytes to put in its place: [start, end).
struct CPRPannerReplacement {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::vector<std::byte> bytes;
};
CPRPannerReplacement replaceChannelPanner(std::span<const std::byte> bytes, std::int64_t node,
                                          std::vector<std::byte> attribute);

}  // namespace CPRSurroundPanners
