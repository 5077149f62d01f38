#pragma once

#include "VantrelSteinbergRead/CPRAudioEventModel.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

struct CPRClusterSegmentRecord {
    std::uint32_t reference = 0;
    std::array<std::uint64_t, 3> values{};  // file offset, length, clip position
};

// The clip ("PAudioClip") of an audio event and the references it carries: its FNPath,
// its region markers, the value before its "AUID" attribute, its cluster segments. None
// of these fails; what does not read leaves the event unchanged.
namespace CPRClipReferences {

// The event's clip reference (clip size field - archive base), or none.
std::optional<std::int64_t> readEventClipReference(const CPRParsedFile& parsed, std::int64_t bodyStart, std::int64_t bodySize);
// Whether the event body holds its clip object.
bool eventHoldsAudioClip(const CPRParsedFile& parsed, std::int64_t bodyStart, std::int64_t bodySize);
// fnPathRef and hasInlineFNPath of an event whose clip slot refers to the clip class.
void readEventFNPathReference(const CPRParsedFile& parsed, std::int64_t bodyStart, std::int64_t bodySize,
                              CPRAudioEventModel& event);
// regionValue and regionMarkers of the event's clip.
void readClipRegionMarkers(const CPRParsedFile& parsed, std::int64_t bodyStart, std::int64_t bodySize,
                           CPRAudioEventModel& event);
// The four reads above from one read of the clip slot: the event's clipRef, its region
// markers, and its FNPath reference when it holds its clip; returns whether it does.
bool readEventClip(const CPRParsedFile& parsed, std::int64_t bodyStart, std::int64_t bodySize, CPRAudioEventModel& event);

// A cluster segment record of 28 or 16 bytes at [position, position + length).
std::optional<CPRClusterSegmentRecord> readClusterSegmentRecord(std::span<const std::byte> bytes, std::int64_t position,
                                                                std::int64_t length);

}  // namespace CPRClipReferences
