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

// The classes the reads of an event's clip look up: the first declaration of each name,
// looked up once for a read of many events instead of at each event (none where the file
// declares no such class). They point into the parsed file they came from, and hold while
// that file is neither changed nor copied.
struct CPRClipClasses {
    const CPRClassDecl* audioClip = nullptr;     // "PAudioClip"
    const CPRClassDecl* fnPath = nullptr;        // "FNPath"
    const CPRClassDecl* regionMarker = nullptr;  // "MRegionMarker"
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
// The same with the classes looked up already.
bool readEventClip(const CPRParsedFile& parsed, const CPRClipClasses& classes, std::int64_t bodyStart, std::int64_t bodySize,
                   CPRAudioEventModel& event);
// The clip classes of the file.
CPRClipClasses clipClassesOf(const CPRParsedFile& parsed);

// A cluster segment record of 28 or 16 bytes at [position, position + length).
std::optional<CPRClusterSegmentRecord> readClusterSegmentRecord(std::span<const std::byte> bytes, std::int64_t position,
                                                                std::int64_t length);

}  // namespace CPRClipReferences
