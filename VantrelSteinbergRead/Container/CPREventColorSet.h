#pragma once

#include "VantrelSteinbergRead/Container/CPRArchiveRecords.h"
#include "VantrelSteinbergRead/Container/CPRArrangementElements.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

struct CPRPaletteColor {
    std::int64_t red = 0;
    std::int64_t green = 0;
    std::int64_t blue = 0;
    friend bool operator==(const CPRPaletteColor&, const CPRPaletteColor&) = default;
};

// The project's event colour set ("Event Colors").
struct CPRPaletteAuthority {
    std::int64_t payloadStart = 0;
    std::int64_t payloadEnd = 0;
    std::int64_t activeCountOffset = 0;
    std::int64_t defaultCountOffset = 0;
    std::vector<CPRPaletteColor> activeColors;
    friend bool operator==(const CPRPaletteAuthority&, const CPRPaletteAuthority&) = default;
};

namespace CPREventColorSet {

// The colour set of the "oCvE" record of kind 18, or none when the project has none.
// Throws CPRError when the record breaks its shape.
std::optional<CPRPaletteAuthority> readEventColorSet(std::span<const std::byte> bytes,
                                                     const std::vector<CPRArrangementRecordSpan>& records,
                                                     const std::vector<CPRClassDecl>& declarations);

}  // namespace CPREventColorSet
