#pragma once

#include "VantrelSteinbergRead/Container/CPRArchiveRecords.h"
#include "VantrelSteinbergRead/Container/CPRArrangementElements.h"
#include "VantrelSteinbergRead/Container/CPRArrangementGraph.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The path ("FNPath") and library ("PPool") owners after the Arrangement records.
struct CPRArrangementTailAuthorities {
    std::int64_t tailStart = 0;
    std::vector<CPRByteRange> leadingOwnerRanges;  // (frame start, body start)
    std::int64_t pathStart = 0;
    std::int64_t pathPayloadStart = 0;
    std::int64_t pathEnd = 0;
    std::optional<std::int64_t> pathReferenceTarget;
    std::int64_t libraryStart = 0;
    std::int64_t libraryPayloadStart = 0;
    std::int64_t libraryEnd = 0;
    std::int64_t libraryRevision = 0;
    std::vector<CPRClassDecl> declarations;
    friend bool operator==(const CPRArrangementTailAuthorities&, const CPRArrangementTailAuthorities&) = default;
};

// Owners keyed by the offset of their size field.
using CPRIndexedOwnerTable = std::map<std::int64_t, CPRIndexedOwner>;

struct CPRTailOwners {
    CPRIndexedOwnerTable indexedOwners;  // the given table with inline tempo and signature owners added
    CPRIndexedOwnerTable markerOwners;   // the marker track owner under its ownerStart, or empty
};

namespace CPRArrangementTail {

// Locates the path and library owners that follow the records. Throws CPRError.
CPRArrangementTailAuthorities readArrangementTailAuthorities(std::span<const std::byte> bytes,
                                                             const CPRGeometry& geometry,
                                                             const CPRArrangementListOwner& listOwner,
                                                             const std::vector<CPRArrangementRecordSpan>& records);

// One owner of the tail at `position`: inherited base declarations in order, then the
// full declaration of `className` with a revision in `revisions`. Throws CPRError.
CPRIndexedOwner readTailOwner(std::span<const std::byte> bytes, const CPRGeometry& geometry, std::int64_t position,
                              std::int64_t end, std::string_view className, const std::set<std::uint16_t>& revisions,
                              const std::vector<std::pair<std::string, std::uint16_t>>& inherited);

// The marker, tempo, signature and auto-fade owners at the end of the Arrangement,
// the tempo and signature slots either inline or locators into `indexed`. Throws CPRError.
CPRTailOwners readArrangementTailOwners(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                        std::int64_t tailStart, std::int64_t end, const CPRIndexedOwnerTable& indexed);

// The first owner of the table (in key order) whose class is `className`.
std::optional<CPRIndexedOwner> findIndexedOwnerByClass(const CPRIndexedOwnerTable& table, std::string_view className);

// A string with the 00 EF BB BF trailer at [position, end); `label` names it in the messages.
std::string readLabelledWire(std::span<const std::byte> bytes, std::int64_t position, std::int64_t end,
                             std::string_view label, std::int64_t* next = nullptr);

// The inline "FNPath" declaration (revision 0) at `position`. Throws CPRError.
CPRClassDecl readPathDeclaration(std::span<const std::byte> bytes, std::int64_t position, const CPRGeometry& geometry);

}  // namespace CPRArrangementTail
