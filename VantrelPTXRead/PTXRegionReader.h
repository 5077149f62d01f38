#pragma once

#include "VantrelPTXRead/ContainerAReader.h"

// The audio region lists of the later generations and the fields of a region record.

namespace PTXRegionReader {

// Region lists: the oldest generation's strict reader (nothing on any bad
// row) and the two lenient readers of the later generations.
std::optional<std::vector<PTXRegion>> readRegionLists(const ContainerAReader& reader, std::int64_t poolEntryCount);
std::vector<PTXRegion> readPlaylistRegionRows(const ContainerAReader& reader);
std::vector<PTXRegion> readPlaylistRegionLists(const ContainerAReader& reader);
std::pair<std::int64_t, std::int64_t> decodeRegionRecordValues(const ContainerAReader& reader,
                                                               const ContainerAReader::BlockHeader& region);
std::optional<std::string> readRegionRecordName(const ContainerAReader& reader,
                                                const ContainerAReader::BlockHeader& row);
ContainerAReader::RegionRecordValues readRegionRecordValues(const ContainerAReader& reader,
                                                            const ContainerAReader::BlockHeader& row);

}  // namespace PTXRegionReader
