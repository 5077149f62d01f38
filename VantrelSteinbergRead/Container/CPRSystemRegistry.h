#pragma once

#include "VantrelSteinbergRead/Container/CPRArchiveRecords.h"
#include "VantrelSteinbergRead/Container/CPRArrangementElements.h"
#include "VantrelSteinbergRead/Container/CPRArrangementTail.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

struct CPRSystemRegistryFrame {
    std::int64_t sizeOffset = 0;
    std::int64_t payloadStart = 0;
    std::int64_t payloadEnd = 0;
    std::string className;
    std::uint16_t revision = 0;
    std::int64_t ownerStart = 0;
    friend bool operator==(const CPRSystemRegistryFrame&, const CPRSystemRegistryFrame&) = default;
};

// The system outputs folder ("Input/Output Channels", or that name in the language of
// Cubase's interface) and the tempo and signature owners that an output's node can carry.
namespace CPRSystemRegistry {

// An owner at `position` declaring `className` inline with a revision in `revisions`. Throws CPRError.
CPRSystemRegistryFrame readSystemRegistryDeclaration(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                                     std::int64_t position, std::int64_t end,
                                                     std::string_view className,
                                                     const std::set<std::uint16_t>& revisions);

// A name with the 00 EF BB BF trailer, without 00 inside, valid UTF-8. Throws CPRError.
std::string readSystemRegistryName(std::span<const std::byte> bytes, std::int64_t position, std::int64_t end,
                                   std::int64_t* next = nullptr);

// The owners of a table grouped by class name, each list in table order.
std::map<std::string, std::vector<CPRIndexedOwner>> groupIndexedOwnersByClass(const CPRIndexedOwnerTable& table);

// The tempo and signature owners of the system outputs folder, keyed by size-field
// offset: empty, or exactly one of each. Throws CPRError.
CPRIndexedOwnerTable readSystemRegistry(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                        std::int64_t trackListDeclaration, std::int64_t listNodeDeclaration,
                                        const std::vector<CPRArrangementChildSpan>& children,
                                        const std::vector<CPRClassDecl>& knownDeclarations);

}  // namespace CPRSystemRegistry
