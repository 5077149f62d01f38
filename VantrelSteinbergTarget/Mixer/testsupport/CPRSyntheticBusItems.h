#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Test support: output items of formats no saved project at hand holds, made from a saved
// stereo output item. Every speaker list of the bus (its own input, output and recorder
// buses, their input and output arrangements) becomes the format's codes, and the
// automatic child buses become one per speaker (a copy of the first child with that
// speaker). Made at test time only, never shipped in a pack.
namespace CPRSyntheticBusItems {

// Throws CPRError for an item that is no output item or a format without speaker codes.
std::vector<std::byte> itemOfFormat(const std::vector<std::byte>& stereoItem, const std::string& format);

// A "VST MultiPanner" Panner attribute for a channel of `source` format, made from a
// saved channel's "Standard Panner" attribute: the MultiPanner's plug-in identifier and
// name, panner type 5, the source's speakers in and 5.1 out, and a state laid out as the
// MultiPanner's (header, one record per parameter the session description can set plus
// the scale, tilt and bypass parameters, the output mask last). No saved project at hand
// holds a MultiPanner: test support only, never in a pack.
std::vector<std::byte> multiPannerOf(const std::vector<std::byte>& standardPanner, const std::string& source);

}  // namespace CPRSyntheticBusItems
