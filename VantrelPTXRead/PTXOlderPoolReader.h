#pragma once

#include "VantrelPTXRead/ContainerAReader.h"

// The audio pool and region lists of the older generations, and the clip-gain
// binding of their regions.

namespace PTXOlderPoolReader {

std::optional<ContainerAReader::AudioPoolOwner> readAudioPoolDescriptor(const ContainerAReader& reader);
std::optional<std::vector<PTXAudioPoolEntry>> readAudioPoolEntries(const ContainerAReader& reader);
std::optional<std::vector<PTXRegion>> readRegions(const ContainerAReader& reader, std::int64_t poolCount);
std::vector<PTXRegion> readRegionRows(const ContainerAReader& reader);
std::map<std::int64_t, std::int64_t> readRegionClipGain(ContainerAReader& reader);
std::optional<std::string> readRegionName(const ContainerAReader& reader, const ContainerAReader::BlockHeader& region);
std::pair<std::uint32_t, std::uint32_t> readRegionExtent(const ContainerAReader& reader,
                                                         const ContainerAReader::BlockHeader& region);
// The region's sync offset: the packed value between the source offset and the
// length (the item that places the region lies this many samples after the
// clip's start); nothing when its width is 0 or its bytes pass the payload.
std::optional<std::int64_t> readRegionSyncOffset(const ContainerAReader& reader, const ContainerAReader::BlockHeader& region);

}  // namespace PTXOlderPoolReader
