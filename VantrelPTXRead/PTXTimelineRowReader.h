#pragma once

#include "VantrelPTXRead/PTXReader.h"

// The rows of the timeline owners: their items, the track a row belongs to, its
// timebase, and the clip an item's record places.

namespace PTXTimelineRowReader {

// The clip that a timeline item's record places on `trackName`, with its region's
// name, length and source and its clip gain; nothing for a fade record or a
// record that is not a clip.
std::optional<PTXClipPlacement> decodePlacementRecord(const PTXReader& reader,
                                                      const PTXReader::BlockHeader& record, std::int64_t itemEnd,
                                                      const std::string& trackName, std::int64_t channelIndex,
                                                      const std::vector<PTXRegion>& regions,
                                                      const std::map<std::int64_t, ClipGainEntry>& clipGains);
// The timeline items of a row: its own 0x1050 blocks, then those inside each
// 0x0031 item group.
std::vector<PTXReader::BlockHeader> timelineRowItems(const PTXReader& reader,
                                                            const PTXReader::BlockHeader& row);
// The track of timeline row `ordinal`: its label when that names a track,
// else the playlist the catalogue gives the row when that names a track.
std::optional<std::string> timelineRowTrack(const PTXReader& reader, const PTXReader::BlockHeader& row,
                                            std::int64_t ordinal, const std::map<std::string, PTXTrack>& tracks,
                                            const std::map<std::int64_t, std::string>& playlistRows);
// True when the byte two before the row's end is 2: positions are ticks.
bool isTickBasedRow(const PTXReader& reader, const PTXReader::BlockHeader& row);

}  // namespace PTXTimelineRowReader
