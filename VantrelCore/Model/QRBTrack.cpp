/*
 * Builds the playlists that are not playing from a track's flat form: clips are grouped by
 * playlist name, then the ordered names are walked and the active position is left out.
 */
#include "VantrelCore/Model/QRBTrack.h"

#include <algorithm>
#include <string_view>

std::vector<QRBPlaylist> QRBTrack::inactivePlaylists() const {
    if (!playlistOrder || playlistOrder->size() < 2) return {};

    // Keys view the clips' own names and values point into `clips`, so the map is valid only while
    // `clips` is unchanged.
    std::map<std::string_view, std::vector<const QRBNestedClip*>> clipsByPlaylist;
    for (const QRBNestedClip& clip : clips) {
        clipsByPlaylist[clip.playlistName ? std::string_view(*clip.playlistName) : std::string_view()].push_back(&clip);
    }

    const auto lastPosition = static_cast<std::int64_t>(playlistOrder->size()) - 1;
    // A missing or negative index means the first playlist, one past the end the last: with 3
    // names, 7 becomes 2.
    const std::int64_t activePosition =
        (!activePlaylistIndex || *activePlaylistIndex < 1) ? 0 : std::min(*activePlaylistIndex, lastPosition);

    std::vector<QRBPlaylist> result;
    for (std::int64_t position = 0; position <= lastPosition; ++position) {
        if (position == activePosition) continue;
        const std::string& name = (*playlistOrder)[static_cast<std::size_t>(position)];
        QRBPlaylist playlist{.name = name};
        // The group is copied, not moved, so a name listed twice gets its clips both times.
        if (const auto group = clipsByPlaylist.find(name); group != clipsByPlaylist.end()) {
            for (const QRBNestedClip* clip : group->second) playlist.clips.push_back(*clip);
        }
        if (const auto timebase = playlistTimebase.find(name); timebase != playlistTimebase.end()) {
            playlist.timebaseMode = timebase->second;
        }
        result.push_back(std::move(playlist));
    }
    return result;
}
