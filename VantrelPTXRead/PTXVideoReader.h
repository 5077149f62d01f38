#pragma once

#include "VantrelPTXRead/ContainerAReader.h"

// The video side of a session: video files, the playlists of the video tracks
// and the video clips placed on them.

namespace PTXVideoReader {

std::vector<PTXVideoFile> readVideoFiles(const ContainerAReader& reader);
PTXVideoPlaylistLayout readVideoPlaylistLayouts(const ContainerAReader& reader,
                                                const std::vector<std::string>& videoTrackNames);
std::vector<PTXVideoRegion> readVideoRegionRecords(const ContainerAReader& reader);
std::vector<QRBVideoClip> readVideoRegions(const ContainerAReader& reader, const std::vector<PTXVideoFile>& files,
                                           const std::vector<PTXVideoPlaylistLayout::Lane>& lanes);

}  // namespace PTXVideoReader
