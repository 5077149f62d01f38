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

}  // namespace CPRSyntheticBusItems
