/*
 * Combines per-track playlist lists into a lookup that works both ways, from a track to its
 * playlists and from a playlist back to its track.
 */
#include "VantrelPTXRead/PTXPlaylistInfo.h"

PlaylistInfo buildTrackPlaylistLayouts(const std::map<std::string, std::vector<std::string>>& audio,
                                       const std::map<std::string, std::vector<std::string>>& video,
                                       const std::map<std::string, std::vector<std::string>>& midi) {
    PlaylistInfo info;
    const auto merge = [&](const std::map<std::string, std::vector<std::string>>& input, bool mapsNames) {
        for (const auto& [track, names] : input) {
            // A list with fewer than two names is skipped whole, so it adds to neither map.
            if (names.size() < 2) continue;
            info.playlistsByTrack[track] = names;
            if (mapsNames)
                for (const auto& name : names) info.trackByPlaylist[name] = track;
        }
    };
    merge(audio, true);
    merge(video, true);
    merge(midi, false);
    return info;
}
