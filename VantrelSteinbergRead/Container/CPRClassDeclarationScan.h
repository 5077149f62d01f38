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

// How a large file's scan is shared out: at least `fromBytes` bytes are scanned in windows
// of pieces of `pieceBytes`, the pieces of a window at once on up to `threads` threads
// (none: as many as the machine has, at most four). The same declarations, the same
// positions told to `reaching` in the same order, and the same cancellation as one scan in
// order; a mapped file holds one window of pages more.
struct ScanThreading {
    std::size_t fromBytes = std::size_t{16} << 20;
    std::int64_t pieceBytes = std::int64_t{4} << 20;
    unsigned threads = 0;
};

std::vector<CPRClassDecl> scanClassDeclarations(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                                const ScanThreading& threading,
                                                const ConversionCancellationToken* token = nullptr,
                                                const std::function<void(std::int64_t position)>& reaching = {});

// The declarations in ascending offset order; equal offsets keep their order.
std::vector<CPRClassDecl> sortClassDeclarations(std::vector<CPRClassDecl> declarations);

std::optional<CPRClassDecl> classDeclarationAtOffset(std::int64_t offset,
                                                     const std::map<std::int64_t, CPRClassDecl>& classesByOffset);
std::optional<CPRClassDecl> classDeclarationNamed(const std::string& name,
                                                  const std::map<std::string, CPRClassDecl, std::less<>>& classesByName);

}  // namespace CPRClassDeclarationScan
