#pragma once

#include "VantrelSteinbergRead/Container/CPRArchiveRecords.h"
#include "VantrelSteinbergRead/Container/CPRArrangementTail.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRPoolRegistry.h"

#include <cstddef>
#include <span>

// Where the project recorded that it lives: the spans of its folder and file strings.
struct CPRLocationAuthority {
    CPRByteRange folderPath;           // the path owner's payload
    CPRByteRange folderNameWire;       // length field included
    CPRByteRange folderDirectoryWire;  // ends at the path payload end
    CPRByteRange descriptorPayload;
    CPRByteRange fileNameWire;
    CPRByteRange extensionWire;        // "cpr" or "npr"
    CPRByteRange extensionEchoWire;    // the extension again; empty where the carrier has none
    CPRByteRange projectTypeWire;      // "Cubase Project File", "Nuendo Project File", translated
    CPRByteRange projectDirectoryWire;  // ends at the descriptor payload end
    friend bool operator==(const CPRLocationAuthority&, const CPRLocationAuthority&) = default;
};

namespace CPRProjectLocation {

// The project folder (path owner) and the project-file descriptor after the pool
// registry. Throws CPRError; the top-level parse keeps that failure's message
// instead of a location.
CPRLocationAuthority readProjectFileDescriptor(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                               const CPRArrangementTailAuthorities& tail, const CPRPoolAuthority& pool);

}  // namespace CPRProjectLocation
