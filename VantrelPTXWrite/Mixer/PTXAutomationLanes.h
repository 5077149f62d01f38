#pragma once

#include "VantrelPTXWrite/Spec/PTXRoutingSpecs.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// Automation lane blocks (0x260A): every lane replaces a placeholder lane of the
// track container or send carrier, taking the placeholder's fixed bytes. Record k
// holds the value before its position; the trailing value holds after the last.
namespace PTXAutomationWriter {

enum class SendParam { volume, mute, pan, panR, frontPan, rearPan, frontRear, divergenceFront, divergenceRear, divergenceFR, centerPercent, lfe };
std::string_view rawValue(SendParam p);
std::optional<SendParam> sendParam(std::string_view raw);

struct LanePair {
    std::int64_t value = 0;
    std::int64_t position = 0;
    friend bool operator==(const LanePair&, const LanePair&) = default;
};
struct LanePoints {
    std::vector<LanePair> pairs;
    std::int64_t trailing = 0;
    friend bool operator==(const LanePoints&, const LanePoints&) = default;
};

// The records of a point list, sorted by position (stably), with a copy of the
// first point at position 0 unless the lane counts in ticks of an Instrument
// track. Throws BuildFailure for an empty list.
LanePoints buildLanePoints(std::span<const PTXAutomationPoint> points, bool isInstrument);

// The new lane block on the placeholder's fixed bytes; record 0 keeps the
// placeholder's value (and its position with keepTemplateStart). Values are
// clamped to 16 bits, positions to 0 ... 2^32-1. Throws BuildFailure for no
// records or more than 65,536, or a placeholder shorter than 7 bytes.
std::vector<std::byte> encodeLane(std::span<const std::byte> placeholder, const LanePoints& points, bool keepTemplateStart);

// One pending lane replacement in a container.
struct AutomationTarget {
    std::int64_t offset = 0;
    std::int64_t declaredSize = 0;
    std::int64_t length = 0;
    std::vector<std::byte> bytes;
    std::vector<std::int64_t> ancestorOffsets;
};

// Applies the replacements from the highest offset down, growing every ancestor.
void applyLaneTargets(std::vector<std::byte>& container, std::vector<AutomationTarget> targets);

}  // namespace PTXAutomationWriter
