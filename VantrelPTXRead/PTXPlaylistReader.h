#pragma once

#include "VantrelPTXRead/PTXReader.h"

// The playlist catalogue, the playlist of each timeline row and the playlists
// of the audio tracks.

namespace PTXPlaylistReader {

// Playlists: the catalogue's names, the playlist of each timeline row and
// the playlists of every audio track.
std::vector<std::string> readPlaylistEntries(const PTXReader& reader);
std::vector<std::string> readPlaylistCatalogueNames(const PTXReader& reader);
std::map<std::int64_t, std::string> readPlaylistNamesByTimelineRow(const PTXReader& reader);
std::map<std::string, TrackPlaylistLayout> readTrackPlaylists(const PTXReader& reader,
                                                              const std::vector<std::string>& playlistNames,
                                                              const std::set<std::string>& trackNames);
std::map<std::string, std::vector<std::string>> readAlternatePlaylistNames(
    const PTXReader& reader, const std::vector<std::string>& playlistNames,
    const std::set<std::string>& trackNames);

}  // namespace PTXPlaylistReader
