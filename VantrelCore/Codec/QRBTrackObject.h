#pragma once

#include "VantrelCore/Model/QRBOutputEdge.h"
#include "VantrelCore/Model/QRBPlaylist.h"
#include "VantrelCore/Model/QRBSend.h"
#include "VantrelCore/Model/QRBTrack.h"

#include <nlohmann/json_fwd.hpp>

// JSON objects of tracks and of what they hold without an object of their own:
// output edges, sends, playlists, MIDI playlists, the pan law and the lanes.
// Decoders never fail: an absent key or a value of the wrong kind leaves the
// field's default. Lanes: an absent lane writes no key, an empty one [].

// "name", "kind" and "format" always; the rest when set or not at its default.
nlohmann::json encodeTrackObject(const QRBTrack& track);
// Starts from a track named by "name" (the empty text without one).
QRBTrack decodeTrackObject(const nlohmann::json& object);

// All twelve keys, always.
nlohmann::json encodeOutputEdgeObject(const QRBOutputEdge& edge);
QRBOutputEdge decodeOutputEdgeObject(const nlohmann::json& object);

// "bus" always; "active" only when false; the rest when set.
nlohmann::json encodeSendObject(const QRBSend& send);
QRBSend decodeSendObject(const nlohmann::json& object);

// "name" and "clips" (possibly empty) always; "timebaseMode" when set.
nlohmann::json encodePlaylistObject(const QRBPlaylist& playlist);
QRBPlaylist decodePlaylistObject(const nlohmann::json& object);

// As the playlist object, with MIDI clips. Read inside decodeTrackObject.
nlohmann::json encodeMIDIPlaylistObject(const QRBMIDIPlaylist& playlist);
