#pragma once

#include "VantrelSteinbergRead/Container/CPRArchiveRecords.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// One simple root (an archive beside the Arrangement) that was found and proved.
struct CPRSimpleRoot {
    std::string name;
    CPRByteRange span;                       // ROOT chunk offset to ARCH payload end
    std::vector<CPRClassDecl> declarations;  // the "CmObject" base and the root's class
    friend bool operator==(const CPRSimpleRoot&, const CPRSimpleRoot&) = default;
};

// Container detection and the catalogue of ROOT chunks.
namespace CPRContainer {

// The geometry of a RIFF or RIF2 project, with its archive base taken from the
// file: the payload start of the ARCH chunk that follows the "Arrangement1" ROOT.
// Throws CPRError (notCPRContainer for a foreign header).
CPRGeometry detectCPRGeometry(std::span<const std::byte> bytes);

// The payload start of the ARCH chunk after the first ROOT named "Arrangement1"
// (any letter case); unreadable ROOT names are skipped. `tag` and `sizeWidth`
// describe the container. Throws CPRError.
std::int64_t locateArchiveBase(std::span<const std::byte> bytes, const std::string& tag, std::int64_t sizeWidth,
                               std::int64_t containerHeaderSize);

// Every ROOT chunk in file order with its name and extent. Throws CPRError.
std::vector<CPRRootChunk> listRootChunks(std::span<const std::byte> bytes, const CPRGeometry& geometry);

// Proves the simple roots. "Version", "Devices", "WindowLayouts" and "Metadata" must
// be present exactly once; "ComputerGuid" (or "AppInstanceGuid", which Cubase 8.5
// writes in its place) and "ProjectLayouts" are checked when present (Cubase 7 writes
// neither). Returns the roots found, in table order. Throws CPRError.
std::vector<CPRSimpleRoot> readSimpleRoots(std::span<const std::byte> bytes, const CPRGeometry& geometry);

}  // namespace CPRContainer
