#pragma once

#include "VantrelPTXRead/ContainerAReader.h"

// The MIDI read graph: a placement per timeline item placing a MIDI region,
// a pool source per region no item places.

namespace PTXMIDIReader {

ContainerAReader::MIDIReadGraph readMIDIGraph(const ContainerAReader& reader,
                                              const std::map<std::string, PTXTrack>& tracks);

}  // namespace PTXMIDIReader
