#pragma once

#include "VantrelPTXRead/PTXReader.h"

// The meter map, the markers (memory locations) and the names of the 0x271A rows.

namespace PTXMarkerReader {

// Meter map, markers and the names of the 0x271A rows.
std::vector<PTXReader::PTXMeterEntry> readMeterMap(const PTXReader& reader);
std::vector<PTXReader::PTXMarker> readMarkers(PTXReader& reader);
std::vector<std::string> readRowNames271A(const PTXReader& reader);

}  // namespace PTXMarkerReader
