/*
 * Declares the functions that read MIDI clips, chunk headers, notes and controller lanes out of a
 * PTXReader; readMIDIGraph enters through readMIDIClipData.
 */
#pragma once

#include "VantrelPTXRead/PTXReader.h"

// The MIDI event chunks ("MdChun") of the 0x2000 blocks: notes and controller lanes.

namespace PTXMIDIEventReader {

// readMIDIGraph uses a region's stored ordinal as an index into this vector, so dropping or
// reordering clips would join regions to the wrong notes.
std::vector<PTXReader::MIDIClipData> readMIDIClipData(const PTXReader& reader);
std::optional<PTXReader::MIDIChunkHeader> readMIDIChunkHeader(const PTXReader& reader,
                                                                     std::int64_t offset, std::int64_t limit);
std::vector<PTXReader::MIDINoteRecord> decodeMIDINotes(const PTXReader& reader, std::int64_t dataStart,
                                                              std::int64_t end);
std::optional<PTXReader::MIDIControllerLane> decodeMIDIControllerLane(const PTXReader& reader,
                                                                             std::int64_t dataStart, std::int64_t end);
bool matchesMIDIChunkTag(const PTXReader& reader, std::int64_t offset, std::string_view tag);

}  // namespace PTXMIDIEventReader
