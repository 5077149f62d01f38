#pragma once

#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/CPRMediaOwner.h"

#include <cstddef>
#include <cstdint>
#include <span>

// A video file descriptor ("PVideoClip"): clip name, an "FNPath" naming the file and a
// "VideoFile" whose identity points back at the file name. Two file types ("QuickTime
// Movie", "QuickTime Video File") and two ways of declaring the clip class give four
// families; the family of an inline declaration is remembered in the context so that a
// later descriptor referring to it is read the same way.
namespace CPRVideoDescriptors {

// The descriptor at [start, end). Throws CPRError.
CPRMediaItemAuthority readVideoFileDescriptor(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                              CPRMediaOwnerContext& context, std::int64_t start, std::int64_t end);

}  // namespace CPRVideoDescriptors
