#pragma once

#include "VantrelSteinbergRead/Container/CPRArchiveRecords.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

class ConversionCancellationToken;

namespace CPRClassDeclarationScan {

// Every byte run of the file shaped like a class declaration (marker, u32 length 3..79,
// a printable name starting with A-Z), in file order. `reaching`, when given, is told where
// the scan has come to about every MiB, in ascending order (a read of a mapped file lets go
// of its pages behind the scan). Throws only the token's cancellation error.
std::vector<CPRClassDecl> scanClassDeclarations(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                                const ConversionCancellationToken* token = nullptr,
                                                const std::function<void(std::int64_t position)>& reaching = {});

// The declarations in ascending offset order; equal offsets keep their order.
std::vector<CPRClassDecl> sortClassDeclarations(std::vector<CPRClassDecl> declarations);

std::optional<CPRClassDecl> classDeclarationAtOffset(std::int64_t offset,
                                                     const std::map<std::int64_t, CPRClassDecl>& classesByOffset);
std::optional<CPRClassDecl> classDeclarationNamed(const std::string& name,
                                                  const std::map<std::string, CPRClassDecl, std::less<>>& classesByName);

}  // namespace CPRClassDeclarationScan
