#pragma once

#include "VantrelPTXRead/PTXReader.h"

// The MIDI read graph: a placement per timeline item placing a MIDI region,
// a pool source per region no item places.

namespace PTXMIDIReader {

PTXReader::MIDIReadGraph readMIDIGraph(const PTXReader& reader,
                                              const std::map<std::string, PTXTrack>& tracks);

}  // namespace PTXMIDIReader
