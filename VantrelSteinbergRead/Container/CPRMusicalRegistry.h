#pragma once

#include "VantrelSteinbergRead/Container/CPRArchiveRecords.h"
#include "VantrelSteinbergRead/Container/CPRArrangementTail.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// The check of the tempo ("MTempoTrackEvent") and signature ("MSignatureTrackEvent")
// registries, which first declare the classes "MTrackVariationCollection",
// "MTrackVariation" and "FAttributes".
namespace CPRMusicalRegistry {

// The three inline declarations of the registries, or none when `enabled` is false,
// the container is RIF2, either owner is absent, or the tempo registry holds a single
// block. Throws CPRError when the registries break their fixed shape.
std::vector<CPRClassDecl> readMusicalRegistryDeclarations(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                                          const CPRIndexedOwnerTable& indexedOwners, bool enabled);

// The base declaration of `className` (revision 0) at `position`; returns the offset after it.
std::int64_t readMusicalBaseDeclaration(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                        std::int64_t position, std::int64_t end, std::string_view className);

// The string `text` with the 00 EF BB BF trailer at `position`; returns the offset after it.
std::int64_t readMusicalRegistryString(std::span<const std::byte> bytes, std::int64_t position, std::int64_t end,
                                       std::string_view text);

}  // namespace CPRMusicalRegistry
