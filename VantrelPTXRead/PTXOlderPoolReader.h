#pragma once

#include "VantrelPTXRead/PTXReader.h"

// The audio pool and region lists of the older generations, and the clip-gain
// binding of their regions.

namespace PTXOlderPoolReader {

std::optional<PTXReader::AudioPoolOwner> readAudioPoolDescriptor(const PTXReader& reader);
std::optional<std::vector<PTXAudioPoolEntry>> readAudioPoolEntries(const PTXReader& reader);
std::optional<std::vector<PTXRegion>> readRegions(const PTXReader& reader, std::int64_t poolCount);
std::vector<PTXRegion> readRegionRows(const PTXReader& reader);
std::map<std::int64_t, std::int64_t> readRegionClipGain(PTXReader& reader);
std::optional<std::string> readRegionName(const PTXReader& reader, const PTXReader::BlockHeader& region);
std::pair<std::uint32_t, std::uint32_t> readRegionExtent(const PTXReader& reader,
                                                         const PTXReader::BlockHeader& region);
// The region's sync offset: the packed value between the source offset and the
// length (the item that places the region lies this many samples after the
// clip's start); nothing when its width is 0 or its bytes pass the payload.
std::optional<std::int64_t> readRegionSyncOffset(const PTXReader& reader, const PTXReader::BlockHeader& region);

}  // namespace PTXOlderPoolReader
