#pragma once

#include "VantrelSteinbergRead/CPRAudioEventModel.h"
#include "VantrelSteinbergRead/CPRParsedArchive.h"

#include <cstddef>
#include <cstdint>
#include <span>

// The audio part of a project's pool: folder records whose leaves are clip objects
// owning their "AudioFile" descriptors.
namespace CPRAudioPoolTree {

// The node stored at [start, start + length): a folder or entry record (its children
// each opened by `childMarker` and a size), or a clip object. A clip object may own
// several AudioFile objects (an edited clip keeps its original and its edit files): the
// first is the clip's file. Throws CPRError "Audio pool AudioFile reference precedes
// base" for a descriptor before the archive base; a child's failure fails the tree.
CPRPoolNode buildAudioPoolTree(std::int64_t start, std::int64_t length, const CPRParsedFile& parsed,
                               std::span<const std::byte> childMarker);

}  // namespace CPRAudioPoolTree
