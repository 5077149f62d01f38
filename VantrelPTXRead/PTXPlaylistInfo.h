#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One audio track's playlists and the session's playlist map.

struct TrackPlaylistLayout {
    std::vector<std::string> playlistNames;  // stored order
    std::int64_t activeIndex = 0;            // the playlist named like the track
    std::vector<std::int64_t> playlistIndexes;
    friend bool operator==(const TrackPlaylistLayout&, const TrackPlaylistLayout&) = default;
};

struct PlaylistInfo {
    std::map<std::string, std::vector<std::string>> playlistsByTrack;  // tracks with two or more playlists
    std::map<std::string, std::string> trackByPlaylist;                // audio and video tracks only
};

// Merges the audio, video and MIDI playlist lists (track name -> names), in that
// order; later inputs replace earlier ones. Entries are visited in name order.
PlaylistInfo buildTrackPlaylistLayouts(const std::map<std::string, std::vector<std::string>>& audio,
                                       const std::map<std::string, std::vector<std::string>>& video,
                                       const std::map<std::string, std::vector<std::string>>& midi);
