#pragma once

#include "VantrelPTXRead/PTXReader.h"

// Clip groups: a group clip on a track shows part of an inner timeline whose
// clips lie on the rows of the timeline owners after the first.

namespace PTXClipGroupReader {

// The clip groups of every clip-group owner (0x262C), in order.
std::vector<PTXReader::ClipGroupRegionInfo> readClipGroups(PTXReader& reader);
// One entry per timeline row of the given owners (the owners after the
// first), each the row's member clips in record order.
PTXReader::ClipGroupMemberRows readClipGroupMemberRows(const PTXReader& reader,
                                                              std::span<const PTXReader::BlockHeader> owners,
                                                              const std::vector<PTXRegion>& regions,
                                                              const std::map<std::int64_t, ClipGainEntry>& clipGains);
// Appends the member clips a grouped record shows, moved to the group clip's
// place (or the group clip itself when it names no group and no member row);
// whatever cannot be placed is named in a diagnostic.
void expandGroupedPlacement(const PTXReader& reader, const PTXReader::GroupedRecord& grouped,
                            PTXReader::GroupExpansion& expansion, std::vector<PTXClipPlacement>& placements);

}  // namespace PTXClipGroupReader
