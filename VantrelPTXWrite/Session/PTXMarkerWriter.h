#pragma once

#include "VantrelPTXWrite/Blocks/PTXRandomSource.h"
#include "VantrelPTXWrite/Layout/PTXLayoutPlan.h"
#include "VantrelPTXWrite/Templates/PTXTemplateCatalog.h"
#include "VantrelTemplatePack/TemplatePack.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The session's markers and marker rulers. They live in the marker owner block
// (0x271A) and the top-level marker list (0x2030) that follows it. Two layouts
// of the owner are known:
// - list copy (Pro Tools 2019.6 and 2022.12): the owner holds a 0x2619 block and
//   a copy of the marker list, and ends there; the session has one marker ruler.
//   Rows are built from a marker row harvested from a session of the same
//   version ("ptx.marker.row"), whose layout is checked first.
// - ruler roster (Pro Tools 2024): the owner also holds a roster of five rulers;
//   markers are refused there, naming why: the sessions of those versions at
//   hand hold no marker row to take the rows' layout from.
namespace PTXMarkerWriter {

inline constexpr std::string_view kMarkerRowTemplate = PTXTemplateCatalog::kMarkerRow;

// Returns the bytes of one ruler entry (0x4833): u32 name length, name, 0.
std::vector<std::byte> rulerEntry(std::string_view name);

// One ruler entry found in the owner: offset and end.
struct RulerEntry {
    std::int64_t offset = 0;
    std::int64_t end = 0;
    friend bool operator==(const RulerEntry&, const RulerEntry&) = default;
};

// Returns the five ruler entries between the owner's payload start and its end.
// Throws BuildFailure (sessionBuilder, unknownSessionProfile) naming the marker layout
// the owner lacks: the prefix blocks, the roster count, five entries, its end.
std::vector<RulerEntry> parseRulerRoster(std::span<const std::byte> session, std::int64_t payloadStart,
                                         std::int64_t ownerEnd);

// The pieces of a harvested point-marker row (content type 0x2077) of the list
// copy layout, in row order. Everything but the number, domain, name, positions,
// track counts and the 16-byte identifier is copied as the donor holds it.
struct MarkerRowDonor {
    std::vector<std::byte> head;        // bytes 0-14: block header, number, domain, kind, two flag bytes
    std::vector<std::byte> constants;   // the 50 bytes after the end position
    std::vector<std::byte> detail;      // the 49-byte record after the per-track bytes
    std::vector<std::byte> kindWord;    // 2 bytes
    std::vector<std::byte> trackBlock;  // one 17-byte 0x2506 block; empty when the donor has no track
    std::vector<std::byte> tail;        // 21 zeros, FF FF, the 16-byte identifier, the rest
    friend bool operator==(const MarkerRowDonor&, const MarkerRowDonor&) = default;
};

// Returns the donor's pieces. Throws BuildFailure (sessionBuilder, unknownSessionProfile)
// naming the first part of the row that differs from the known layout (and its
// byte offset in the row).
MarkerRowDonor parseMarkerRowDonor(std::span<const std::byte> row, std::string_view packName);

// Returns one point-marker row for `trackCount` tracks. Throws BuildFailure (layout)
// for a negative tick ("negative musical coordinate") or a sample position
// outside 40 bits ("sample coordinate is out of range").
std::vector<std::byte> markerRow(const PTXLayoutPlan::MarkerRow& marker, std::int64_t trackCount,
                                 const MarkerRowDonor& donor, PTXRandomSource& random);

// The reason the pack cannot write markers (its empty session's marker layout,
// its marker row donor), as writeMarkers would refuse them; nothing when it can,
// or when the pack has no empty session (whose absence is named on its own).
std::optional<std::string> markerFault(const TemplatePack& pack);

// Writes the plan's markers and returns a note for each thing the layout cannot
// carry (a range's end, comments, a colour, a second ruler). Does nothing without
// rulers. Throws BuildFailure (layout) for more than five rulers, and
// BuildFailure (sessionBuilder, unknownSessionProfile) when the template's marker
// layout is not known or is the ruler roster, the pack has no marker row donor,
// or the donor's layout is not the known one: the build then fails naming what
// is missing and why, never writes markers in a layout it does not know, and
// leaves the session as it was.
std::vector<std::string> writeMarkers(std::vector<std::byte>& session, const PTXLayoutPlan& plan,
                                      const TemplatePack& pack, PTXRandomSource& random);

}  // namespace PTXMarkerWriter
