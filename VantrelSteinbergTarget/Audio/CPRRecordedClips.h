#pragma once

#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The take regions of a recorded clip: one MRegionMarker object per region in the list
// that follows the PAudioClip's name (the list Cubase also keeps hit points in). A
// marker's body is the region's name wire, its start and length in the file's samples
// and the project time in seconds where it was recorded (three big-endian doubles), then
// 12 zero bytes.
namespace CPRRecordedClips {

// One region as a marker records it.
struct CPRRegionMarkerValues {
    std::string name;
    double start = 0.0;   // samples
    double length = 0.0;  // samples
    double origin = 0.0;  // seconds
    friend bool operator==(const CPRRegionMarkerValues&, const CPRRegionMarkerValues&) = default;
};

// The regions in samples of a file at `sampleRate`: a region's exact sample start and
// length when it carries them, else its seconds times the rate; the origin unscaled.
// Throws CPRError naming the region when a value is not finite, a start or length is
// negative, or the rate is not a positive number.
std::vector<CPRRegionMarkerValues> scaledTakeRegions(const std::vector<CPRTakeRegionSpec>& regions, double sampleRate);

// The position of the region count word of a PAudioClip whose content (its name wire)
// starts at `at`: behind the name wire come u32 10, 8 bytes and the count. Throws
// CPRError "pool clip header lacks the region-count law" (block too short, no u32 10)
// or "pool clip region count is not pristine" (the count is not 0).
std::int64_t poolClipRegionCountOffset(const std::vector<std::byte>& block, std::int64_t at);

// The marker objects, the first at absolute position `recordsBase` of a project counting
// references from 232. `classPosition`: the project's MRegionMarker declaration in front
// of them; none: the first object declares the class (FF FF FF FF, u32 14,
// "MRegionMarker", 00, u16 2) and the others refer to it. `referenceWords` lists the
// offsets (in `bytes`) of the objects headed by a reference word.
struct CPRRegionMarkerRecords {
    std::vector<std::byte> bytes;
    std::vector<std::int64_t> referenceWords;
};
CPRRegionMarkerRecords buildRegionMarkerRecords(std::optional<std::int64_t> classPosition, std::int64_t recordsBase,
                                                const std::vector<CPRRegionMarkerValues>& regions);

}  // namespace CPRRecordedClips
