#pragma once

#include "VantrelPTXWrite/Layout/PTXLayoutPlan.h"
#include "VantrelTemplatePack/TemplatePack.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// The session's markers and marker rulers. They are written into the marker
// owner block (0x271A) and the top-level marker list (0x2030) that follows it,
// in the layout that keeps a roster of five rulers in the owner.
namespace PTXMarkerWriter {

inline constexpr std::string_view kMarkerRowTemplate = "ptx.marker.row";

// Returns the bytes of one ruler entry (0x4833): u32 name length, name, 0.
std::vector<std::byte> rulerEntry(std::string_view name);

// One ruler entry found in the owner: offset and end.
struct RulerEntry {
    std::int64_t offset = 0;
    std::int64_t end = 0;
    friend bool operator==(const RulerEntry&, const RulerEntry&) = default;
};

// Returns the five ruler entries between the owner's payload start and its end.
// Throws PTXSessionBuilderError (unknownSessionProfile) naming the marker layout
// the owner lacks: the prefix blocks, the roster count, five entries, its end.
std::vector<RulerEntry> parseRulerRoster(std::span<const std::byte> session, std::int64_t payloadStart,
                                         std::int64_t ownerEnd);

// Writes the plan's marker rulers and markers. Does nothing without rulers.
// Throws PTXLayoutPlan::Fault for more than five rulers, and
// PTXSessionBuilderError (unknownSessionProfile) when the template's marker
// layout is not the one with a ruler roster (Pro Tools 2022.12 sessions keep no
// roster) or the pack has no marker row donor: the build then fails naming the
// missing layout, never writes markers in a layout it does not know.
void writeMarkers(std::vector<std::byte>& session, const PTXLayoutPlan& plan, const TemplatePack& pack);

}  // namespace PTXMarkerWriter
