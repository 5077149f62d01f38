#pragma once

#include "VantrelPTXRead/PTXReader.h"

// The video side of a session: video files, the playlists of the video tracks
// and the video clips placed on them.

namespace PTXVideoReader {

std::vector<PTXVideoFile> readVideoFiles(const PTXReader& reader);
PTXVideoPlaylistLayout readVideoPlaylistLayouts(const PTXReader& reader,
                                                const std::vector<std::string>& videoTrackNames);
std::vector<PTXVideoRegion> readVideoRegionRecords(const PTXReader& reader);
std::vector<QRBVideoClip> readVideoRegions(const PTXReader& reader, const std::vector<PTXVideoFile>& files,
                                           const std::vector<PTXVideoPlaylistLayout::Lane>& lanes);

}  // namespace PTXVideoReader
