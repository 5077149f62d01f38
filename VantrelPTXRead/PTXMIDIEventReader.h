#pragma once

#include "VantrelPTXRead/ContainerAReader.h"

// The MIDI event chunks ("MdChun") of the 0x2000 blocks: notes and controller lanes.

namespace PTXMIDIEventReader {

std::vector<ContainerAReader::MIDIClipData> readMIDIClipData(const ContainerAReader& reader);
std::optional<ContainerAReader::MIDIChunkHeader> readMIDIChunkHeader(const ContainerAReader& reader,
                                                                     std::int64_t offset, std::int64_t limit);
std::vector<ContainerAReader::MIDINoteRecord> decodeMIDINotes(const ContainerAReader& reader, std::int64_t dataStart,
                                                              std::int64_t end);
std::optional<ContainerAReader::MIDIControllerLane> decodeMIDIControllerLane(const ContainerAReader& reader,
                                                                             std::int64_t dataStart, std::int64_t end);
bool matchesMIDIChunkTag(const ContainerAReader& reader, std::int64_t offset, std::string_view tag);

}  // namespace PTXMIDIEventReader
