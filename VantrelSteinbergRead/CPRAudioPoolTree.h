#pragma once

#include "VantrelSteinbergRead/CPRAudioEventModel.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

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

// The whole pool tree: a root folder "Media" holding one folder per root folder of the
// pool; video files (full leaves and compact RuntimeID entries) and the audio subtrees
// as their children. None when the project has no pool. Throws CPRError from the media
// graph, "Video pool RuntimeID exceeds signed model range", and the audio tree's errors.
std::optional<CPRPoolNode> buildVideoPoolTree(const CPRParsedFile& parsed);

// Moves `children` (in stored order) into the folder's `folders` and `files`, empty
// until then, each list in that stored order.
void placeChildren(CPRPoolNode& folder, std::vector<CPRPoolNode> children);

}  // namespace CPRAudioPoolTree
