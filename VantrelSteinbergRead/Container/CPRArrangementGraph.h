#pragma once

#include "VantrelSteinbergRead/Container/CPRArchiveRecords.h"
#include "VantrelSteinbergRead/Container/CPRArrangementElements.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

// The track list owner ("MTrackList") of the Arrangement graph.
struct CPRArrangementListOwner {
    std::int64_t archSizeOffset = 0;   // size field of the Arrangement ARCH chunk
    std::int64_t ownerSizeOffset = 0;  // size field of the MTrackList owner
    std::int64_t payloadStart = 0;
    std::int64_t payloadEnd = 0;
    std::int64_t countOffset = 0;
    std::int64_t firstChildOffset = 0;
    std::int64_t childCount = 0;
    std::int64_t rootPayloadEnd = 0;  // end of the MRoot payload: the PArrangeSetup declaration
    friend bool operator==(const CPRArrangementListOwner&, const CPRArrangementListOwner&) = default;
};

// The proved outer shape of the Arrangement archive.
struct CPRArrangementGraph {
    std::pair<std::int64_t, std::int64_t> sizeFieldOffsets;  // (ARCH size, MTrackList size)
    CPRArrangementListOwner listOwner;
    CPRIndexedOwner configuration;                // the "PArrangeSetup" owner
    std::vector<CPRByteRange> structuralSpans;    // five spans of the fixed prelude and the configuration
    std::vector<CPRClassDecl> classDeclarations;  // the twelve declarations of the fixed shape
    friend bool operator==(const CPRArrangementGraph&, const CPRArrangementGraph&) = default;
};

namespace CPRArrangementGraphReader {

// Proves the fixed outer shape of the "Arrangement1" archive. Throws CPRError.
CPRArrangementGraph parseArrangementGraph(std::span<const std::byte> bytes, const CPRGeometry& geometry);

// The children of the track list, one span each; `reaching`, when given, is told where each
// child starts before it is read (a read of a mapped file lets go of its pages behind the
// walk, which reads a header of each child all over the file). Throws CPRError.
std::vector<CPRArrangementChildSpan> readArrangementChildren(std::span<const std::byte> bytes,
                                                             const CPRGeometry& geometry,
                                                             const CPRArrangementListOwner& listOwner,
                                                             const std::function<void(std::int64_t position)>& reaching = {});

// The counted records after the track list. Throws CPRError.
std::vector<CPRArrangementRecordSpan> readArrangementRecords(std::span<const std::byte> bytes,
                                                             const CPRGeometry& geometry,
                                                             const CPRArrangementListOwner& listOwner);

}  // namespace CPRArrangementGraphReader
