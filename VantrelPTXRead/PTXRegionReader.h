#pragma once

#include "VantrelPTXRead/PTXReader.h"

// The audio region lists of the later generations and the fields of a region record.

namespace PTXRegionReader {

// Region lists: the oldest generation's strict reader (nothing on any bad
// row) and the two lenient readers of the later generations.
std::optional<std::vector<PTXRegion>> readRegionLists(const PTXReader& reader, std::int64_t poolEntryCount);
std::vector<PTXRegion> readPlaylistRegionRows(const PTXReader& reader);
std::vector<PTXRegion> readPlaylistRegionLists(const PTXReader& reader);
std::pair<std::int64_t, std::int64_t> decodeRegionRecordValues(const PTXReader& reader,
                                                               const PTXReader::BlockHeader& region);
std::optional<std::string> readRegionRecordName(const PTXReader& reader,
                                                const PTXReader::BlockHeader& row);
PTXReader::RegionRecordValues readRegionRecordValues(const PTXReader& reader,
                                                            const PTXReader::BlockHeader& row);

}  // namespace PTXRegionReader
