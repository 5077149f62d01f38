#pragma once

#include "VantrelPTXWrite/Blocks/PTXRandomSource.h"
#include "VantrelPTXWrite/Registry/PTXRegistry.h"
#include "VantrelPTXWrite/Session/PTXSessionBuilder.h"
#include "VantrelPTXWrite/Spec/PTXSessionSpec.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Gives audio tracks their further playlists: per playlist a timeline row per
// channel, a catalogue row and the ordinal in the track's attachment list; then
// the playlist singleton owner's binding rows and the registry's rosters of the
// new rows. The track's own playlist stays its active one.
namespace PTXPlaylistWriter {

// (name of the track's own playlist, names of its further playlists), in track order.
using TrackPlaylists = std::pair<std::string, std::vector<std::string>>;

// The tracks of the session description that carry further playlists: every track but a video
// track whose playlist list is not empty, by the name of the playlist it plays (the
// track's name unless it plays a named one), with the further names in order.
std::vector<TrackPlaylists> playlistTracks(const PTXSessionSpec& spec);

// Writes the further playlists of `tracks` and returns how many it added (0
// leaves the session as it was). `sites` locates the owner blocks and is moved
// along with the insertions. Throws BuildFailure (expand, invalid template) naming
// the block or field that is not as expected, "playlist attachment ordinal"
// for a track whose row has no attachment list, "playlist limit: ..." for a
// count or index its field cannot hold (all checked before the first change);
// the registry fix-up's failures pass through.
std::int64_t writePlaylists(std::vector<std::byte>& session, const std::vector<TrackPlaylists>& tracks,
                            PTXPlaylistOwnerSites& sites, PTXRandomSource& random);

// Adds the offsets of new child rows (content type `childType`) of the owner at
// `ownerOffset` to the owner's address roster: the one registry row whose first
// field holds the owner and whose further fields hold child rows inside it.
// Throws BuildFailure (expand) "playlist address owner" (no registry at
// `registryOffset`), "playlist address child roster" (no such row or several),
// "playlist address roster" (the grown registry does not parse); the session
// is unchanged then.
void extendAddressRoster(std::vector<std::byte>& session, std::int64_t ownerOffset, std::int64_t ownerSize,
                         std::uint16_t childType, const std::vector<std::int64_t>& children, std::int64_t registryOffset);

// The session builder's playlist step: the further playlists of the session description's
// tracks, at the owner sites the track phase recorded; a track the session
// holds no playlist of is named in a note. Throws BuildFailure (expand)
// ("playlist owner plan") when there are none, and as writePlaylists.
std::function<void(const PTXPlaylistStep&, PTXRandomSource&)> hook();

}  // namespace PTXPlaylistWriter
