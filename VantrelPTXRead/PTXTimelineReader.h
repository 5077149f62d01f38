#pragma once

#include "VantrelPTXRead/PTXReader.h"

// The audio clips of the first timeline owner: rows per track and every placed
// clip, clip groups expanded into their members.

namespace PTXTimelineReader {

// Clips of the first timeline owner: rows per track (the channel count) and
// every placed clip, clip groups expanded into their members.
std::map<std::string, std::int64_t> readClipNames(const PTXReader& reader,
                                                  const std::map<std::string, PTXTrack>& tracks);
std::vector<PTXClipPlacement> readClipPlacements(
    PTXReader& reader, const std::map<std::string, PTXTrack>& tracks, const std::vector<PTXRegion>& regions,
    std::optional<std::map<std::int64_t, std::int64_t>> clipGainIndex = std::nullopt);

}  // namespace PTXTimelineReader
