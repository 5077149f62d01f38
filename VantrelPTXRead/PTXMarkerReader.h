#pragma once

#include "VantrelPTXRead/ContainerAReader.h"

// The meter map, the markers (memory locations) and the names of the 0x271A rows.

namespace PTXMarkerReader {

// Meter map, markers and the names of the 0x271A rows.
std::vector<ContainerAReader::PTXMeterEntry> readMeterMap(const ContainerAReader& reader);
std::vector<ContainerAReader::PTXMarker> readMarkers(ContainerAReader& reader);
std::vector<std::string> readRowNames271A(const ContainerAReader& reader);

}  // namespace PTXMarkerReader
